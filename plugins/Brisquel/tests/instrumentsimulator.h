#pragma once
// The colour spectrophotometer as the tests play it: a UDP socket on a
// loopback address at a free port that takes down every datagram it receives
// and sends the replies the test gives it. The device under test never waits
// for a reply, so the simulator lives in the test's own thread: it reads
// while the test waits on a condition.
//
//   InstrumentSimulator x9;                          // 127.0.0.1, a free port
//   ... device sends to x9.port() ...
//   QVERIFY(x9.waitFor("C208"));
//   x9.reply("C301;1.5;2;3", deviceLocalPort);       // from 127.0.0.1:x9.port()
//
//   InstrumentSimulator stranger(QHostAddress("127.0.0.2"));  // a foreign sender
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QUdpSocket>

class InstrumentSimulator
{
public:
    explicit InstrumentSimulator(const QHostAddress &host = QHostAddress(QHostAddress::LocalHost));

    bool isBound() const { return m_bound; }
    QHostAddress host() const { return m_host; }
    quint16 port() const { return m_socket.localPort(); }

    // The datagrams received so far, in arrival order, exactly as they came.
    QList<QByteArray> datagrams();
    int count();
    void clear();
    // Spins the event loop until n datagrams came, or one equal to datagram.
    bool waitForCount(int n, int timeoutMs = 5000);
    bool waitFor(const QByteArray &datagram, int timeoutMs = 5000);
    // Everything received before the datagram marker, once the marker came;
    // the marker and what came before it are taken off the log.
    bool takeUntil(const QByteArray &marker, QList<QByteArray> *before, int timeoutMs = 5000);

    // Sends bytes as one datagram to the device's port on 127.0.0.1.
    void reply(const QByteArray &bytes, quint16 devicePort);

private:
    void readAll();

    QHostAddress m_host;
    QUdpSocket m_socket;
    bool m_bound = false;
    QList<QByteArray> m_datagrams;
};
