/*
 * Turns the bytes and texts of an FTP session into checked values, with no network access of its
 * own. LineBuffer cuts data that arrives in arbitrary pieces into lines, and ReplyReader builds
 * one-line and multi-line replies from them. The port and size functions read reply texts, and
 * parseListLine reads one line of a Unix-style listing. Both classes stay in their failed state
 * until clear(), while the functions answer bad input with 0, -1 or false.
 */
#include "ftpwire.h"

#include <QRegularExpression>
#include <QTime>

namespace ftpwire {

// ---- LineBuffer

bool LineBuffer::feed(const QByteArray &data, QList<QByteArray> *out)
{
    if (m_overflow)
        return false;
    int from = 0;
    while (from < data.size()) {
        const int lf = data.indexOf('\n', from);
        const int end = lf < 0 ? data.size() : lf;
        // Checked before appending, so the kept part never exceeds MaxLine; CR and LF count
        // towards it. Lines completed earlier in the same data are already in out.
        if (m_partial.size() + (end - from) + (lf < 0 ? 0 : 1) > MaxLine) {
            m_overflow = true;
            m_partial.clear();
            return false;
        }
        m_partial.append(data.constData() + from, end - from);
        if (lf < 0)
            break;
        // Tested on the joined line, not on the new data, so a CR that ended one piece is still
        // removed when its LF starts the next.
        if (m_partial.endsWith('\r'))
            m_partial.chop(1);
        out->append(m_partial);
        m_partial.clear();
        from = lf + 1;
    }
    return true;
}

// Hands over a last line that came without a line feed; the result is empty when nothing is
// pending.
QByteArray LineBuffer::takeRest()
{
    QByteArray rest = m_partial;
    m_partial.clear();
    if (rest.endsWith('\r'))
        rest.chop(1);
    return rest;
}

void LineBuffer::clear()
{
    m_partial.clear();
    m_overflow = false;
}

// ---- ReplyReader

namespace {
// Returns 0 for a line that does not start with three digits, the first from 1 to 5. "220 Ready"
// gives 220 and "620 x" gives 0.
int replyCode(const QByteArray &line)
{
    if (line.size() < 3)
        return 0;
    for (int i = 0; i < 3; ++i) {
        if (line[i] < '0' || line[i] > '9')
            return 0;
    }
    if (line[0] < '1' || line[0] > '5')
        return 0;
    return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
}

void appendText(QString *text, const QString &more)
{
    // A long multi-line reply keeps its first lines only.
    if (text->size() >= MaxLine)
        return;
    if (!text->isEmpty())
        text->append(QLatin1Char('\n'));
    text->append(more.left(MaxLine - text->size()));
}
} // namespace

ReplyReader::Result ReplyReader::feed(const QByteArray &data, QList<Reply> *replies)
{
    // After any failure, an overlong line included, later calls report Malformed until clear().
    if (m_failed)
        return Malformed;
    QList<QByteArray> lines;
    const bool fits = m_lines.feed(data, &lines);
    // Lines completed before an overlong one are still handled, so their replies reach the caller
    // together with the error.
    for (const QByteArray &l : qAsConst(lines)) {
        const Result r = line(l, replies);
        if (r != Ok) {
            m_failed = true;
            return r;
        }
    }
    if (!fits) {
        m_failed = true;
        return Overlong;
    }
    return Ok;
}

// m_openCode is nonzero inside a multi-line reply. "211-Features", " SIZE" and "211 End" give one
// reply 211 with the text "Features\n SIZE\nEnd".
ReplyReader::Result ReplyReader::line(const QByteArray &line, QList<Reply> *replies)
{
    const int code = replyCode(line);
    if (m_openCode != 0) {
        // Only the opening code followed by a blank ends the reply; a line with another code is
        // part of its text.
        if (code == m_openCode && line.size() >= 4 && line[3] == ' ') {
            appendText(&m_text, QString::fromUtf8(line.mid(4)));
            replies->append(Reply{m_openCode, m_text});
            m_openCode = 0;
            m_text.clear();
        } else {
            const bool numbered = code == m_openCode && line.size() >= 4 && line[3] == '-';
            appendText(&m_text, QString::fromUtf8(numbered ? line.mid(4) : line));
        }
        return Ok;
    }
    if (code == 0)
        return Malformed;
    // The size is tested first because a bare "220" has no fourth character; its text is empty.
    if (line.size() == 3 || line[3] == ' ') {
        replies->append(Reply{code, QString::fromUtf8(line.mid(4))});
        return Ok;
    }
    if (line[3] == '-') {
        m_openCode = code;
        m_text = QString::fromUtf8(line.mid(4));
        return Ok;
    }
    return Malformed;
}

void ReplyReader::clear()
{
    m_lines.clear();
    m_openCode = 0;
    m_text.clear();
    m_failed = false;
}

// ---- passive mode and size replies

quint16 epsvPort(const QString &text)
{
    // "(|||6446|)" gives 6446: the three leading delimiters and the closing one are removed and
    // the rest is the port. 0 means that no usable port was found.
    const int open = text.indexOf(QLatin1Char('('));
    const int close = text.indexOf(QLatin1Char(')'), open + 1);
    if (open < 0 || close < 0)
        return 0;
    const QString inner = text.mid(open + 1, close - open - 1);
    // d d d port d, with d any one printable character
    if (inner.size() < 5)
        return 0;
    const QChar d = inner[0];
    if (inner[1] != d || inner[2] != d || !inner.endsWith(d))
        return 0;
    bool ok = false;
    const uint port = inner.mid(3, inner.size() - 4).toUInt(&ok);
    // toUInt also accepts a leading sign or blank, so the first character is checked separately.
    if (!ok || port == 0 || port > 65535 || !inner.at(3).isDigit())
        return 0;
    return quint16(port);
}

// The last two numbers are the high and low byte of the port: 19 and 136 give 19 * 256 + 136 =
// 5000. The four before them are checked for range but not returned.
quint16 pasvPort(const QString &text)
{
    static const QRegularExpression six(
        QStringLiteral("(\\d{1,3}),(\\d{1,3}),(\\d{1,3}),(\\d{1,3}),(\\d{1,3}),(\\d{1,3})"));
    const QRegularExpressionMatch m = six.match(text);
    if (!m.hasMatch())
        return 0;
    // The pattern allows up to 999. With each number at most 255, the port cannot exceed 65535 and
    // fits the cast.
    for (int i = 1; i <= 6; ++i) {
        if (m.captured(i).toUInt() > 255)
            return 0;
    }
    const uint port = m.captured(5).toUInt() * 256 + m.captured(6).toUInt();
    return port == 0 ? 0 : quint16(port);
}

// The whole text must be one number: "1024" is accepted, while "1024 bytes" and "-5" give -1.
qint64 sizeReply(const QString &text)
{
    bool ok = false;
    const qint64 size = text.trimmed().toLongLong(&ok);
    return ok && size >= 0 ? size : -1;
}

// ---- listing lines

namespace {
int monthNumber(const QByteArray &name)
{
    static const char *const names[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                        "jul", "aug", "sep", "oct", "nov", "dec"};
    const QByteArray lower = name.toLower();
    for (int i = 0; i < 12; ++i) {
        if (lower == names[i])
            return i + 1;
    }
    return 0;
}

// Empty text is refused too, as are signs, which toInt would accept.
bool allDigits(const QByteArray &text)
{
    if (text.isEmpty())
        return false;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

// The end index lets parseListLine take the name from the original line with its inner blanks
// intact.
struct Field
{
    QByteArray text;
    int end = 0; // index just after the field in the line
};

// The date fields "Mon dd yyyy" or "Mon dd hh:mm"; an invalid time when they
// are no date.
QDateTime listingDate(const QByteArray &month, const QByteArray &day, const QByteArray &yearOrTime,
                      const QDate &today)
{
    const int m = monthNumber(month);
    if (m == 0 || !allDigits(day) || day.size() > 2)
        return QDateTime();
    const int d = day.toInt();
    if (allDigits(yearOrTime) && yearOrTime.size() == 4) {
        const QDate date(yearOrTime.toInt(), m, d);
        return date.isValid() ? QDateTime(date, QTime(0, 0)) : QDateTime();
    }
    const int colon = yearOrTime.indexOf(':');
    // Hours may have one or two digits and minutes need two: "9:05" passes, "9:5" does not.
    if (colon < 1 || colon > 2 || yearOrTime.size() - colon - 1 != 2)
        return QDateTime();
    const QByteArray hh = yearOrTime.left(colon);
    const QByteArray mm = yearOrTime.mid(colon + 1);
    if (!allDigits(hh) || !allDigits(mm))
        return QDateTime();
    const QTime time(hh.toInt(), mm.toInt());
    if (!time.isValid())
        return QDateTime();
    // Recent entries leave out the year: the latest year that does not put
    // the date more than a day after today (zones of server and client may
    // differ by that much).
    for (int year = today.year(); year >= today.year() - 4; --year) {
        const QDate date(year, m, d);
        if (date.isValid() && date <= today.addDays(1))
            return QDateTime(date, time);
    }
    return QDateTime();
}
} // namespace

// Returns false for a line that is no entry, such as "total 12", and leaves *info unchanged then.
bool parseListLine(const QByteArray &line, const QDate &today, QUrlInfo *info)
{
    if (line.size() > MaxLine)
        return false;
    // Split the first nine blank-separated fields, remembering where each ends.
    QList<Field> fields;
    int i = 0;
    while (fields.size() < 9) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        if (i >= line.size())
            break;
        const int start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t')
            ++i;
        fields.append(Field{line.mid(start, i - start), i});
    }
    if (fields.size() < 8)
        return false;
    const QByteArray &mode = fields[0].text;
    if (mode.size() < 10 || QByteArray("-dlbcps").indexOf(mode[0]) < 0)
        return false;
    if (!allDigits(fields[1].text))
        return false;

    // With a group the month is field 5, without one field 4.
    int month = -1;
    // In "-rw-r--r-- 1 root sys 120 Jan 05 2020 a.txt" the month is field 5 and the size field 4.
    // Without "sys" field 5 is the day, which is no month name, so 4 is tried.
    for (int candidate : {5, 4}) {
        if (candidate + 2 < fields.size() && monthNumber(fields[candidate].text) != 0 && allDigits(fields[candidate - 1].text)) {
            month = candidate;
            break;
        }
    }
    if (month < 0)
        return false;
    const QDateTime time =
        listingDate(fields[month].text, fields[month + 1].text, fields[month + 2].text, today);
    if (!time.isValid())
        return false;

    // The name is everything after the blank that follows the date.
    int nameStart = fields[month + 2].end;
    // Just one blank is skipped, so a name that begins with blanks keeps the others.
    if (nameStart < line.size() && (line[nameStart] == ' ' || line[nameStart] == '\t'))
        ++nameStart;
    QByteArray name = line.mid(nameStart);
    if (mode[0] == 'l') {
        // A link shows its target after the name: "lib -> /usr/lib" is reduced to "lib".
        const int arrow = name.indexOf(" -> ");
        if (arrow >= 0)
            name.truncate(arrow);
    }
    if (name.isEmpty())
        return false;

    bool sizeOk = false;
    const qint64 size = fields[month - 1].text.toLongLong(&sizeOk);
    // The field is known to be all digits, so this catches a number too large for 64 bits.
    if (!sizeOk || size < 0)
        return false;

    QUrlInfo entry;
    entry.setName(QString::fromUtf8(name));
    entry.setSize(size);
    entry.setOwner(QString::fromUtf8(fields[2].text));
    entry.setGroup(month == 5 ? QString::fromUtf8(fields[3].text) : QString());
    entry.setLastModified(time);
    entry.setDir(mode[0] == 'd');
    // A link counts as a file, since the mode letter does not tell whether its target is a folder.
    entry.setFile(mode[0] == '-' || mode[0] == 'l');
    *info = entry;
    return true;
}

} // namespace ftpwire
