#pragma once
// A device or server the code under test talks to, run as a process of its
// own: a script under Debian's system Python (/usr/bin/python3, which has the
// Debian modules such as pymodbus) or under Node.
//
//   tarntest::TestPeer peer;
//   peer.setCommand(TestPeer::python(), {script, "--port", QString::number(port)});
//   peer.setAddress(QHostAddress::LocalHost, port);   // ready when this port answers
//   QVERIFY2(peer.start(), qPrintable(peer.errorString()));
//   peer.send("set hr 0 1 2 3");                       // a command line on its standard input
//   QVERIFY(peer.waitForLog("read hr 0 4"));           // its request log
//   peer.pause(); ... peer.resume();                   // SIGSTOP / SIGCONT
//   peer.kill(); QVERIFY(peer.restart());               // back on the same address
//
// The request log is what the peer prints on standard output, one line per
// request, kept across restarts until clearLog(). A peer with no port (one
// end of a serial line) is ready when it prints the line set with
// setReadyText(). The peer's standard error is kept for failure messages.
// The peer runs with PYTHONUNBUFFERED=1, so Python prints arrive at once.
#include "childprocess.h"

#include <QHostAddress>
#include <QStringList>
#include <memory>

namespace tarntest {

class TestPeer
{
public:
    TestPeer();
    ~TestPeer();
    TestPeer(const TestPeer &) = delete;
    TestPeer &operator=(const TestPeer &) = delete;

    // Debian's system Python, "/usr/bin/python3".
    static QString python();
    // The node program on PATH (empty when there is none).
    static QString node();
    // A script kept with the kit in testsupport/peers.
    static QString kitScript(const QString &name);

    void setCommand(const QString &program, const QStringList &arguments);
    // The TCP address the peer serves; start() waits until it accepts a connection.
    void setAddress(const QHostAddress &host, quint16 port);
    // For peers without a port: start() waits until the output holds this text.
    void setReadyText(const QString &text);

    // Starts the peer and waits until it is ready.
    bool start(int timeoutMs = 10000);
    // SIGTERM (and SIGCONT, should it be paused), then waits for the end.
    void stop(int timeoutMs = 5000);
    // SIGKILL: the peer ends at once, without closing anything.
    void kill();
    void pause();
    void resume();
    // Stops the peer when it runs and starts it again with the same command
    // on the same address.
    bool restart(int timeoutMs = 10000);
    bool isRunning() const;

    QHostAddress host() const { return m_host; }
    quint16 port() const { return m_port; }

    // Writes one line to the peer's standard input.
    void send(const QString &line);
    // Lines of the request log since the last clearLog().
    QStringList log();
    // Log lines that contain part.
    int logCount(const QString &part);
    // Spins the event loop until at least count log lines contain part.
    bool waitForLog(const QString &part, int count = 1, int timeoutMs = 5000);
    void clearLog();

    // Why start() failed, with what the peer wrote on standard error.
    QString errorString() const { return m_error; }
    QString standardError();

private:
    bool ready();
    QStringList currentLines();

    QString m_program;
    QStringList m_arguments;
    QHostAddress m_host;
    quint16 m_port = 0;
    QString m_readyText;
    std::unique_ptr<ChildProcess> m_child;
    QStringList m_earlier;   // log lines of earlier runs
    int m_skip = 0;          // lines dropped by clearLog()
    QString m_error;
    QString m_stderrEarlier;
};

} // namespace tarntest
