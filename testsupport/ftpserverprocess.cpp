/*
 * Runs pyftpdlib as a child process: start puts the command line and the address into the
 * TestPeer, which then does the launching and waiting.
 */
#include "ftpserverprocess.h"

#include "loopback.h"

namespace tarntest {

bool FtpServerProcess::available()
{
    return runProgram(TestPeer::python(), {QStringLiteral("-c"), QStringLiteral("import pyftpdlib")}, nullptr,
                      nullptr, 20000)
           == 0;
}

bool FtpServerProcess::start(const QString &root, const QString &user, const QString &password,
                             const QHostAddress &host, quint16 port, int timeoutMs)
{
    // The port must be settled before the command is built, because the server and the peer's
    // address have to get the same number.
    if (port == 0)
        port = freePort(host);
    m_peer.setCommand(TestPeer::python(),
                      {QStringLiteral("-m"), QStringLiteral("pyftpdlib"), QStringLiteral("-i"), host.toString(),
                       QStringLiteral("-p"), QString::number(port), QStringLiteral("-d"), root, QStringLiteral("-u"),
                       user, QStringLiteral("-P"), password, QStringLiteral("-w")});
    m_peer.setAddress(host, port);
    return m_peer.start(timeoutMs);
}

} // namespace tarntest
