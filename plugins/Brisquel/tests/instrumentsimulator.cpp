/*
 * Logs the datagrams that reach its socket and sends the replies a test hands it. No slot is
 * connected to the socket: the log is filled whenever a method asks for it, and the waiting
 * methods repeat that while the event loop runs.
 */
#include "instrumentsimulator.h"
#include "signalwaiter.h"

InstrumentSimulator::InstrumentSimulator(const QHostAddress &host) : m_host(host)
{
    m_bound = m_socket.bind(host, 0, QAbstractSocket::DontShareAddress);
}

void InstrumentSimulator::readAll()
{
    while (m_socket.hasPendingDatagrams()) {
        QByteArray datagram(int(qMax<qint64>(m_socket.pendingDatagramSize(), 0)), '\0');
        const qint64 read = m_socket.readDatagram(datagram.data(), datagram.size());
        if (read >= 0) {
            datagram.resize(int(read));
            m_datagrams.append(datagram);
        }
    }
}

QList<QByteArray> InstrumentSimulator::datagrams()
{
    readAll();
    return m_datagrams;
}

int InstrumentSimulator::count()
{
    readAll();
    return m_datagrams.size();
}

void InstrumentSimulator::clear()
{
    // Reads first, so datagrams already waiting in the socket are dropped too and do not turn up
    // in the next count.
    readAll();
    m_datagrams.clear();
}

bool InstrumentSimulator::waitForCount(int n, int timeoutMs)
{
    return tarntest::waitUntil([&] { return count() >= n; }, timeoutMs);
}

bool InstrumentSimulator::waitFor(const QByteArray &datagram, int timeoutMs)
{
    return tarntest::waitUntil([&] { return datagrams().contains(datagram); }, timeoutMs);
}

bool InstrumentSimulator::takeUntil(const QByteArray &marker, QList<QByteArray> *before, int timeoutMs)
{
    if (!waitFor(marker, timeoutMs))
        return false;
    const int at = m_datagrams.indexOf(marker);
    *before = m_datagrams.mid(0, at);
    // The +1 removes the marker as well. What came after its first copy stays for the next call.
    m_datagrams.erase(m_datagrams.begin(), m_datagrams.begin() + at + 1);
    return true;
}

void InstrumentSimulator::reply(const QByteArray &bytes, quint16 devicePort)
{
    m_socket.writeDatagram(bytes, QHostAddress(QHostAddress::LocalHost), devicePort);
}
