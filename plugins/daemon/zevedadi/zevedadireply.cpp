/*
 * Parses the reply texts of a module strictly, so that a damaged or doubled reply is refused
 * instead of read as a plausible number. The three reply parsers first demand a single line, then
 * cut off what stands before their mark, ">" or "+", and check the whole remainder. The output
 * value is written only on success, so callers keep what they had.
 */
#include "zevedadireply.h"

#include <QRegularExpression>

#include <cmath>

namespace ZevedAdiReply {

namespace {

// The one line of a reply: its text without one closing line end; false
// when a line end stands inside it.
bool oneLine(const QString &reply, QString &line, QString &why)
{
    line = reply;
    // Only one line end is forgiven: ">0F3C\n\n" still contains one after the cut and is refused.
    if (line.endsWith(QLatin1Char('\n')))
        line.chop(1);
    if (line.contains(QLatin1Char('\n'))) {
        why = QStringLiteral("more than one line");
        return false;
    }
    return true;
}

// The text after the first ">" of a reply of one line.
bool afterMark(const QString &reply, QString &rest, QString &why)
{
    QString line;
    if (!oneLine(reply, line, why))
        return false;
    const int mark = line.indexOf(QLatin1Char('>'));
    if (mark < 0) {
        why = QStringLiteral("no \">\"");
        return false;
    }
    rest = line.mid(mark + 1).trimmed();
    return true;
}

bool allHex(const QString &text)
{
    for (const QChar c : text) {
        const ushort u = c.unicode();
        const bool digit = (u >= '0' && u <= '9') || (u >= 'A' && u <= 'F') || (u >= 'a' && u <= 'f');
        if (!digit)
            return false;
    }
    return true;
}

} // namespace

bool decimalNumber(const QString &text, double &value)
{
    static const QRegularExpression form(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
    const QString t = text.trimmed();
    if (!form.match(t).hasMatch())
        return false;
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

bool inputBits(int model, const QString &reply, quint16 &bits, QString &why)
{
    QString digits;
    if (!afterMark(reply, digits, why))
        return false;
    if (digits.isEmpty()) {
        why = QStringLiteral("no digits after \">\"");
        return false;
    }
    const bool lengthFits = model == 538 ? (digits.size() == 2 || digits.size() == 4) : digits.size() == 4;
    // Tested before a wrong length is reported, so ">0x3C00" is called not hexadecimal rather than
    // too long.
    if (!allHex(digits)) {
        why = QStringLiteral("digits that are not hexadecimal");
        return false;
    }
    if (!lengthFits) {
        why = QStringLiteral("%1 hexadecimal digits, %2 expected")
                  .arg(digits.size())
                  .arg(model == 538 ? QStringLiteral("2 or 4") : QStringLiteral("4"));
        return false;
    }
    // At most four digits get here, so the number fits 16 bits. "0F3C" gives 0x0F3C for a 516 and
    // 0x3C for the other models.
    const uint number = digits.toUInt(nullptr, 16);
    // A 588 sends its output byte first, then its input byte.
    bits = model == 516 ? quint16(number) : quint16(number & 0xFFu);
    return true;
}

bool analogValue(const QString &reply, double &value, QString &why)
{
    QString rest;
    if (!afterMark(reply, rest, why))
        return false;
    if (rest.isEmpty()) {
        why = QStringLiteral("no value after \">\"");
        return false;
    }
    if (!decimalNumber(rest, value)) {
        why = QStringLiteral("no finite decimal number after \">\"");
        return false;
    }
    return true;
}

bool readBackValue(const QString &reply, double &value, QString &why)
{
    // Cleared because a missing "+" returns false without setting a reason; a text left from an
    // earlier call would make it look like a broken reply.
    why.clear();
    QString line;
    if (!oneLine(reply, line, why))
        return false;
    const int plus = line.indexOf(QLatin1Char('+'));
    if (plus < 0)
        return false;
    const QString rest = line.mid(plus + 1).trimmed();
    if (!decimalNumber(rest, value)) {
        why = QStringLiteral("no finite decimal number after \"+\"");
        return false;
    }
    return true;
}

} // namespace ZevedAdiReply
