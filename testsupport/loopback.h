#pragma once
// Addresses and ports for tests that run side by side on one machine. Tests
// talk only to loopback addresses (127.0.0.0/8).
//
//   quint16 port = tarntest::freePort();          // on 127.0.0.1
//   quint16 udp = tarntest::freeUdpPort();        // a UDP port free on every address
//   tarntest::LoopbackAddress own;                 // 127.0.0.N for this test alone
//   server.listen(own.address(), 102);             // a fixed port without collisions
#include <QHostAddress>
#include <QString>

namespace tarntest {

// A TCP port that is free on host at the moment of the call.
quint16 freePort(const QHostAddress &host = QHostAddress(QHostAddress::LocalHost));
// A UDP port that is free on host at the moment of the call (by default on
// every address, as a device that binds "any" address needs it).
quint16 freeUdpPort(const QHostAddress &host = QHostAddress(QHostAddress::Any));

// A loopback address 127.0.0.N (N from 16 to 254) that no other test process
// holds while this object lives: each is claimed by a lock on
// /tmp/tarntest-loopback-N.lock, which ends with the object or the process.
// Addresses 127.0.0.2 to 127.0.0.15 are never handed out: a test may use them
// as the source of a "foreign" client.
class LoopbackAddress
{
public:
    LoopbackAddress();
    ~LoopbackAddress();
    LoopbackAddress(const LoopbackAddress &) = delete;
    LoopbackAddress &operator=(const LoopbackAddress &) = delete;

    bool isValid() const { return m_fd >= 0; }
    QHostAddress address() const { return m_address; }
    QString text() const { return m_address.toString(); }

private:
    int m_fd = -1;
    QHostAddress m_address;
};

} // namespace tarntest
