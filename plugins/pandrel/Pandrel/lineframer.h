#pragma once
// Line framing of the text-line gateway: bytes from a client in, commands out.
//
// A line ends with a line feed. A line that holds a backslash is a piece of a
// longer command: the text before its first backslash is kept and the rest of
// the line dropped; the next line without a backslash completes the command.
// Carriage returns and line feeds are removed from the completed command.
// A line, or a command gathered from pieces, of more than MaxCommandBytes
// bytes (its line feed not counted) is dropped up to the line feed at which
// it passes the limit and reported as Overlong; what was gathered goes with it.
// Memory stays within about MaxCommandBytes whatever the client sends.
//
// Runs: in the thread of its owner; no Qt objects, no locks.
#include <QByteArray>
#include <QString>
#include <QVector>

namespace pandrel {

class LineFramer
{
public:
    static constexpr int MaxCommandBytes = 64 * 1024;

    struct Item
    {
        enum Kind { Command, Overlong };
        Kind kind = Command;
        QString text; // the command, decoded from UTF-8 (Command only)
    };

    // Takes the next bytes of the stream; returns the items that they
    // complete, in order. A partial line waits for the next call.
    QVector<Item> feed(const QByteArray &bytes);

    // A piece of a command is waiting for the line that completes it.
    bool expectingMore() const { return m_expectingMore; }

private:
    void completeLine(QVector<Item> &out);

    QByteArray m_line;          // the current line so far, without its line feed
    bool m_discarding = false;  // the current line passed the limit
    QByteArray m_gathered;      // pieces of a continued command (the gathered line)
    bool m_expectingMore = false;
};

} // namespace pandrel
