#pragma once
// Addresses and ports for tests that run side by side on one machine. Tests
// talk only to loopback addresses (127.0.0.0/8).
//
//   quint16 port = tarntest::freePort();          // on 127.0.0.1
//   quint16 udp = tarntest::freeUdpPort();        // a UDP port free on every address
//   tarntest::LoopbackAddress own;                 // 127.0.0.N for this test alone
//   QVERIFY(tarntest::listenOnOwnAddress(own, 102, [&](const QHostAddress &a) {
//       return server.listen(a, 102);              // a fixed port without collisions
//   }));
#include <QHostAddress>
#include <QString>

#include <functional>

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

    // Gives this address up for the next one that no other test process
    // holds; false (and no address) when there is none.
    bool drawAnother();

private:
    bool claim(int from);

    int m_fd = -1;
    int m_n = 0;
    QHostAddress m_address;
};

// The address of a listener of the test's own at a fixed port: own's
// address, when the port is free there and start(address) succeeds (start
// may be empty: a port where nothing listens). Otherwise own draws another
// address and the same is tried there: the lock files keep only this
// project's tests apart, and another program of the machine may listen on
// the address drawn. False when no address served.
bool listenOnOwnAddress(LoopbackAddress &own, quint16 port,
                        const std::function<bool(const QHostAddress &)> &start = {});

} // namespace tarntest
