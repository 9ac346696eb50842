#pragma once
// A real FTP server for tests: Debian's pyftpdlib as a TestPeer, serving a
// throw-away root to one login made up by the test, on a loopback address.
//
//   tarntest::FtpServerProcess ftp;
//   QVERIFY2(ftp.start(root.path(), "tester", password), qPrintable(ftp.errorString()));
//   ... connect to ftp.host(), ftp.port() ...
//   ftp.peer().kill(); QVERIFY(ftp.peer().restart());   // a crash and a restart
#include "testpeer.h"

namespace tarntest {

class FtpServerProcess
{
public:
    // Serves root (writable for user) on host:port; port 0 picks a free
    // one. Returns once the server accepts connections.
    bool start(const QString &root, const QString &user, const QString &password,
               const QHostAddress &host = QHostAddress(QHostAddress::LocalHost), quint16 port = 0,
               int timeoutMs = 15000);

    QHostAddress host() const { return m_peer.host(); }
    quint16 port() const { return m_peer.port(); }
    QString errorString() const { return m_peer.errorString(); }
    TestPeer &peer() { return m_peer; }

    // Whether Debian's python3 can import pyftpdlib.
    static bool available();

private:
    TestPeer m_peer;
};

} // namespace tarntest
