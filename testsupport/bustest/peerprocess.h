#pragma once
// The test side of the helper program peerlinkpeer: a second computer of the
// bus in a process of its own, driven line by line.
#include "childprocess.h"
#include "signalwaiter.h"

#include <QRegularExpression>
#include <QTcpServer>

class PeerProcess
{
public:
    bool start(const QStringList &commands = QStringList())
    {
        m_mark = 0;
        if (!m_child.start(tarntest::ChildProcess::binary(QStringLiteral("peerlinkpeer")), QStringList()))
            return false;
        if (!expect(QStringLiteral("READY")))
            return false;
        for (const QString &c : commands)
            send(c);
        return true;
    }

    void send(const QString &line)
    {
        m_child.process().write((line + QLatin1Char('\n')).toUtf8());
        m_child.process().waitForBytesWritten(1000);
    }

    // Waits for a line that contains text, after the last line expected, and
    // moves past it.
    bool expect(const QString &text, int timeoutMs = 10000, QString *line = nullptr)
    {
        int at = -1;
        const bool ok = tarntest::waitUntil(
            [&] {
                m_child.process().waitForReadyRead(1);
                at = m_child.standardOutput().indexOf(text, m_mark);
                return at >= 0;
            },
            timeoutMs);
        if (!ok)
            return false;
        const QString out = m_child.standardOutput();
        const int start = out.lastIndexOf(QLatin1Char('\n'), at) + 1;
        int end = out.indexOf(QLatin1Char('\n'), at);
        if (end < 0)
            end = out.size();
        if (line)
            *line = out.mid(start, end - start);
        m_mark = end;
        return true;
    }

    // Whether text appeared anywhere in the output so far.
    bool saw(const QString &text) { return m_child.standardOutput().contains(text); }
    qint64 pid() { return m_child.process().processId(); }

    // Sends a command and returns the first word after the reply's key.
    QString ask(const QString &command, const QString &reply)
    {
        send(command);
        QString line;
        if (!expect(reply + QLatin1Char(' '), 10000, &line) && !expect(reply, 1000, &line))
            return QStringLiteral("<no reply>");
        return line.mid(line.indexOf(reply) + reply.size()).trimmed();
    }

    quint16 mount(const QStringList &entries)
    {
        return quint16(ask(QStringLiteral("mount ") + entries.join(QLatin1Char(' ')), QStringLiteral("MOUNTED")).toUInt());
    }

    QPair<quint64, quint64> frames()
    {
        const QStringList w = ask(QStringLiteral("frames"), QStringLiteral("FRAMES")).split(QLatin1Char(' '));
        return {w.value(0).toULongLong(), w.value(1).toULongLong()};
    }

    // The links the helper's hub holds and those still in their handshake.
    QPair<int, int> links()
    {
        const QStringList w = ask(QStringLiteral("links"), QStringLiteral("LINKS")).split(QLatin1Char(' '));
        return {w.value(0, QStringLiteral("-1")).toInt(), w.value(1, QStringLiteral("-1")).toInt()};
    }

    tarntest::ChildProcess &child() { return m_child; }
    QString output() { return m_child.standardOutput(); }

    static QString entry(quint16 port) { return QStringLiteral("127.0.0.1:%1:255.255.255.255").arg(port); }

    static quint16 freePort()
    {
        QTcpServer s;
        s.listen(QHostAddress::LocalHost, 0);
        return s.serverPort();
    }

private:
    tarntest::ChildProcess m_child;
    int m_mark = 0;
};
