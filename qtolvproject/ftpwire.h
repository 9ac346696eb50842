#pragma once
// The text the FTP client reads from a server, without sockets: lines of at
// most MaxLine bytes, replies (one line or several, RFC 959), the port of a
// passive-mode reply and the entries of a "ls -l" folder listing. Every
// length is checked before anything is kept, so a hostile server cannot make
// the client hold more than a few lines. Used by QFtp in its own thread.
#include "qurlinfo.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>

namespace ftpwire {

// Longest reply or listing line accepted, in bytes, line end included.
constexpr int MaxLine = 8192;

// Cuts a byte stream into lines ended by LF; a CR before the LF is dropped.
// A line longer than MaxLine is an error, after which the buffer takes
// nothing more.
class LineBuffer
{
public:
    // Appends complete lines to out; false once a line is over long.
    bool feed(const QByteArray &data, QList<QByteArray> *out);
    // The unterminated rest, at the end of the stream.
    QByteArray takeRest();
    bool overflowed() const { return m_overflow; }
    void clear();

private:
    QByteArray m_partial;
    bool m_overflow = false;
};

struct Reply
{
    int code = 0;     // 100 to 599
    QString text;     // the text after the code; the lines of a multi-line reply joined by "\n"
    bool isPreliminary() const { return code < 200; }
    bool isPositive() const { return code >= 200 && code < 400; }
};

// Gathers the replies of a control connection. A multi-line reply starts
// with "xyz-" and ends with the first line that starts with "xyz "; the
// lines between may hold anything. Outside a reply every line must start
// with three digits, the first from 1 to 5.
class ReplyReader
{
public:
    enum Result { Ok, Overlong, Malformed };
    Result feed(const QByteArray &data, QList<Reply> *replies);
    void clear();

private:
    Result line(const QByteArray &line, QList<Reply> *replies);
    LineBuffer m_lines;
    int m_openCode = 0; // code of the multi-line reply being read, 0 when none
    QString m_text;
    bool m_failed = false;
};

// The port of a "229 Entering Extended Passive Mode (|||port|)" reply, 0 when
// the reply does not hold one.
quint16 epsvPort(const QString &text);
// The port of a "227 Entering Passive Mode (h1,h2,h3,h4,p1,p2)" reply, 0
// when the reply does not hold one. The address in the reply is not used:
// the client opens its data connections only to the control connection's
// peer.
quint16 pasvPort(const QString &text);
// The size in a "213 n" reply, -1 when none.
qint64 sizeReply(const QString &text);

// Reads one line of a Unix "ls -l" listing: type and permissions, link
// count, owner, group (may be missing), size, a date ("Mar 05 2020" or, for
// recent entries, "Dec 17 01:11" in the year that puts it no later than a day
// after today) and the name; a symbolic link's name is cut before " -> ".
// Returns false for lines that are no entry ("total 12", blank, garbage).
bool parseListLine(const QByteArray &line, const QDate &today, QUrlInfo *info);

} // namespace ftpwire
