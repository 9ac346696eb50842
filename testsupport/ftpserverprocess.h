#pragma once
// A real FTP server for tests: Debian's pyftpdlib, run by /usr/bin/python3 on
// a loopback address with a throw-away root and a login made up by the test.
// start() returns once the server greets; the server ends with the object.
#include "childprocess.h"

#include <QString>

namespace tarntest {

class FtpServerProcess
{
public:
    FtpServerProcess() = default;
    ~FtpServerProcess();

    // Serves root (writable for user) on address:port; port 0 picks a free
    // one. Returns false, with the server's output in lastError(), when it
    // does not greet within timeoutMs.
    bool start(const QString &root, const QString &user, const QString &password,
               const QString &address = QStringLiteral("127.0.0.1"), quint16 port = 0, int timeoutMs = 15000);
    // Ends the server (SIGTERM) and waits for it.
    void stop();
    // Kills the server at once (SIGKILL), as a crash would.
    void kill();
    bool isRunning() const;

    QString address() const { return m_address; }
    quint16 port() const { return m_port; }
    QString lastError() const { return m_error; }

    // Whether /usr/bin/python3 can import pyftpdlib.
    static bool available();

private:
    ChildProcess *m_process = nullptr;
    QString m_address;
    quint16 m_port = 0;
    QString m_error;
};

// A TCP port on address that nothing listens on at the moment of the call.
quint16 freeTcpPort(const QString &address = QStringLiteral("127.0.0.1"));

} // namespace tarntest
