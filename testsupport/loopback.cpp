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

namespace {
constexpr int First = 16;
constexpr int Span = 254 - First + 1;
} // namespace

LoopbackAddress::LoopbackAddress()
{
    // Start at a place of this process's own, so that parallel tests seldom
    // try the same locks.
    claim(int(QCoreApplication::applicationPid() % Span));
}

LoopbackAddress::~LoopbackAddress()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool LoopbackAddress::claim(int from)
{
    // The lock of the address held now is let go only once another is held,
    // so that the same one is not drawn again.
    for (int i = 0; i < Span; ++i) {
        const int n = First + (from + i) % Span;
        if (m_fd >= 0 && n == m_n)
            continue;
        const QByteArray path = QByteArray("/tmp/tarntest-loopback-") + QByteArray::number(n) + ".lock";
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            if (m_fd >= 0)
                ::close(m_fd);
            m_fd = fd;
            m_n = n;
            m_address = QHostAddress(QStringLiteral("127.0.0.%1").arg(n));
            return true;
        }
        ::close(fd);
    }
    return false;
}

bool LoopbackAddress::drawAnother()
{
    if (m_fd >= 0 && claim(m_n - First + 1))
        return true;
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_address = QHostAddress();
    return false;
}

bool listenOnOwnAddress(LoopbackAddress &own, quint16 port, const std::function<bool(const QHostAddress &)> &start)
{
    // A few addresses: a program that holds the port on every address is
    // not outrun by drawing.
    for (int attempt = 0; attempt < 8 && own.isValid(); ++attempt) {
        QTcpServer probe;
        const bool free = probe.listen(own.address(), port);
        const bool taken = !free && probe.serverError() == QAbstractSocket::AddressInUseError;
        probe.close();
        // Another error (a port below 1024 without root) is start's to tell.
        if (!taken && (!start || start(own.address())))
            return true;
        if (!taken && !free)
            return false;
        own.drawAnother();
    }
    return false;
}

} // namespace tarntest
