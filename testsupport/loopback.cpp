#include "loopback.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QUdpSocket>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tarntest {

quint16 freePort(const QHostAddress &host)
{
    QTcpServer probe;
    if (!probe.listen(host, 0))
        return 0;
    return probe.serverPort();
}

quint16 freeUdpPort(const QHostAddress &host)
{
    QUdpSocket probe;
    if (!probe.bind(host, 0, QAbstractSocket::DontShareAddress))
        return 0;
    return probe.localPort();
}

LoopbackAddress::LoopbackAddress()
{
    const int first = 16;
    const int span = 254 - first + 1;
    // Start at a place of this process's own, so that parallel tests seldom
    // try the same locks.
    const int start = int(QCoreApplication::applicationPid() % span);
    for (int i = 0; i < span; ++i) {
        const int n = first + (start + i) % span;
        const QByteArray path = QByteArray("/tmp/tarntest-loopback-") + QByteArray::number(n) + ".lock";
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            m_fd = fd;
            m_address = QHostAddress(QStringLiteral("127.0.0.%1").arg(n));
            return;
        }
        ::close(fd);
    }
}

LoopbackAddress::~LoopbackAddress()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

} // namespace tarntest
