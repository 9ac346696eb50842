/*
 * Looks up parameters in text lines and tests values for a word.
 */
#include "smath.h"

namespace algo {
namespace smath {

QVariant DefaultValue(QString key, ZentVArray lines, QVariant defaultValue, bool caseInsensitive)
{
    const Qt::CaseSensitivity cs = caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive;
    const QString wanted = key.trimmed();
    for (const QVariant &line : lines) {
        const QString text = line.toString();
        // Only the first "=" splits the line, so "TLEX=/p/a=b.bin" gives "/p/a=b.bin". A line
        // without "=" is skipped.
        const int equals = text.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        if (QString::compare(text.left(equals).trimmed(), wanted, cs) == 0)
            return QVariant(text.mid(equals + 1));
    }
    return defaultValue;
}

bool Contains(QString word, QVariant value, bool caseInsensitive)
{
    // Works on the text form, so the number 3120 contains "12".
    return value.toString().contains(word, caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive);
}

} // namespace smath
} // namespace algo
