/*
 * Splits plugin parameter lines of the form key=value and answers questions about them.
 * ParameterLines holds the lines twice: m_array feeds the lookups by key through DefaultValue, and
 * m_lines serves the scans over whole lines. Both constructors fill the two in step, and a change
 * to one must reach the other.
 */
#include "parameterlines.h"
#include "smath.h"

#include <QVariant>

namespace tarn {

// The first equals sign splits the line, so "A=b=c" has the key "A" and the value "b=c". Without
// one, m_equals is -1.
ParameterLine::ParameterLine(const QString &text) : m_text(text), m_equals(text.indexOf(QLatin1Char('='))) {}

QString ParameterLine::key() const
{
    return hasValue() ? m_text.left(m_equals).trimmed() : QString();
}

// Unlike the key, the value keeps its outer spaces.
QString ParameterLine::value() const
{
    return hasValue() ? m_text.mid(m_equals + 1) : QString();
}

QString ParameterLine::valueWithoutSpaces() const
{
    return value().remove(QLatin1Char(' '));
}

// Drops tabs and other white space too, where valueWithoutSpaces() removes only the plain space.
QString ParameterLine::valueWithoutBlanks() const
{
    QString out;
    for (const QChar c : value()) {
        if (!c.isSpace())
            out.append(c);
    }
    return out;
}

// word must be in upper case, since only the line is raised. The value is searched as well as the
// key.
bool ParameterLine::mentions(const QString &word) const
{
    return m_text.toUpper().contains(word);
}

QString ParameterLine::withoutSecret() const
{
    if (!hasValue())
        return m_text;
    const QString upper = key().toUpper();
    static const char *const secretWords[] = {"PASSWORD", "PASSWD", "SECRET", "KEY", "TOKEN"};
    for (const char *word : secretWords) {
        // A part of the key is enough: "ApiToken=abc" becomes "ApiToken=***", and a harmless
        // "Hotkey=F5" is masked as well.
        if (upper.contains(QLatin1String(word)))
            return m_text.left(m_equals + 1) + QStringLiteral("***");
    }
    return m_text;
}

ParameterLines::ParameterLines(const ZentVArray &lines) : m_array(lines)
{
    for (const QVariant &line : lines)
        m_lines.append(ParameterLine(line.toString()));
}

ParameterLines::ParameterLines(const QStringList &lines)
{
    m_array.reserve(lines.size());
    for (const QString &line : lines) {
        m_array.append(QVariant(line));
        m_lines.append(ParameterLine(line));
    }
}

bool ParameterLines::has(const QString &key) const
{
    // An invalid default comes back only when no line has the key.
    return algo::smath::DefaultValue(key, m_array, QVariant(), true).isValid();
}

QString ParameterLines::text(const QString &key, const QString &fallback) const
{
    return algo::smath::DefaultValue(key, m_array, QVariant(fallback), true).toString();
}

// A missing key gives the fallback with no fault. A bad number also leaves the fallback in value
// but clears valid and sets the fault text. The fallback itself is not checked against the limits.
NumberSetting ParameterLines::number(const QString &key, qlonglong fallback, qlonglong minimum, qlonglong maximum,
                                     const QString &what) const
{
    NumberSetting setting;
    setting.value = fallback;
    const QVariant found = algo::smath::DefaultValue(key, m_array, QVariant(), true);
    if (!found.isValid())
        return setting;
    setting.present = true;
    setting.text = found.toString();
    qlonglong number = 0;
    if (wholeNumber(setting.text, minimum, maximum, &number)) {
        setting.value = number;
        return setting;
    }
    setting.valid = false;
    setting.fault = numberFault(key, setting.text, what, minimum, maximum);
    return setting;
}

QList<ParameterLine> ParameterLines::mentioning(const QString &word) const
{
    QList<ParameterLine> found;
    for (const ParameterLine &line : m_lines) {
        if (line.hasValue() && line.mentions(word))
            found.append(line);
    }
    return found;
}

// Returns the lines nobody claims. A line with a value is claimed by an equal key or by a word
// anywhere in it; takes is asked last, and also about lines without a value.
QStringList ParameterLines::unknownLines(const QStringList &keys, const QStringList &words,
                                         const std::function<bool(const ParameterLine &)> &takes) const
{
    QStringList upperWords;
    for (const QString &word : words) {
        // An empty word is contained in every text and would claim every line that has a value.
        if (!word.isEmpty())
            upperWords << word.toUpper();
    }
    QStringList unknown;
    for (const ParameterLine &line : m_lines) {
        if (line.isBlank())
            continue;
        bool taken = false;
        if (line.hasValue()) {
            const QString key = line.key();
            for (const QString &known : keys)
                taken = taken || QString::compare(key, known.trimmed(), Qt::CaseInsensitive) == 0;
            for (const QString &word : qAsConst(upperWords))
                taken = taken || line.mentions(word);
        }
        if (!taken && takes)
            taken = takes(line);
        if (!taken)
            unknown << line.text();
    }
    return unknown;
}

bool ParameterLines::wholeNumber(const QString &text, qlonglong minimum, qlonglong maximum, qlonglong *number)
{
    const QString t = text.trimmed();
    int at = 0;
    if (at < t.size() && (t.at(at) == QLatin1Char('+') || t.at(at) == QLatin1Char('-')))
        ++at;
    // Catches empty text as well as a lone sign.
    if (at == t.size())
        return false;
    // Only ASCII digits may follow the sign, so "0x10", "1e3" and "1 000" are refused.
    for (int i = at; i < t.size(); ++i) {
        if (t.at(i) < QLatin1Char('0') || t.at(i) > QLatin1Char('9'))
            return false;
    }
    bool ok = false;
    const qlonglong n = t.toLongLong(&ok, 10); // false past the 64-bit range
    // number is written only after this check: "70000" with a maximum of 65535 returns false and
    // leaves it alone.
    if (!ok || n < minimum || n > maximum)
        return false;
    *number = n;
    return true;
}

QString ParameterLines::numberFault(const QString &key, const QString &text, const QString &what, qlonglong minimum,
                                    qlonglong maximum)
{
    // what is worded to fit the sentence, such as "a whole number".
    return QStringLiteral("%1 \"%2\" is not %3 from %4 to %5")
        .arg(key, text.trimmed(), what)
        .arg(minimum)
        .arg(maximum);
}

} // namespace tarn
