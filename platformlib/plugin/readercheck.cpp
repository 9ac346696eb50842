/*
 * Judges a socket's peer by its unsent bytes and the time since it last took any. The bytesWritten
 * signal and beforeWrite restart the same clock, which the stall test reads.
 */
#include "readercheck.h"

#include <QAbstractSocket>

namespace tarn {

ReaderCheck::ReaderCheck(QAbstractSocket *socket) : ReaderCheck(socket, Limits()) {}

ReaderCheck::ReaderCheck(QAbstractSocket *socket, const Limits &limits) : m_socket(socket), m_limits(limits)
{
    m_lastTaken.start();
    m_written = QObject::connect(socket, &QIODevice::bytesWritten, [this](qint64) { m_lastTaken.restart(); });
}

ReaderCheck::~ReaderCheck()
{
    // The lambda holds this, and the socket may live longer, so the connection must end here.
    QObject::disconnect(m_written);
}

bool ReaderCheck::beforeWrite()
{
    qint64 waiting = m_socket->bytesToWrite();
    if (waiting == 0) {
        // Everything taken: a new wait starts with this message.
        m_lastTaken.restart();
        return true;
    }
    if (waiting <= m_limits.behind)
        return true;
    // Whatever the peer has made room for since this thread last looked.
    m_socket->flush();
    const qint64 before = waiting;
    waiting = m_socket->bytesToWrite();
    // Bytes taken by the flush count as reading: a backlog falling from 10 MiB to 9 MiB restarts
    // the clock and passes the default stall test.
    if (waiting < before)
        m_lastTaken.restart();
    if (waiting > m_limits.ceiling) {
        m_why = QStringLiteral("does not keep up: %1 bytes unsent").arg(waiting);
        return false;
    }
    if (waiting > m_limits.behind && m_lastTaken.elapsed() >= m_limits.stallMs) {
        m_why = QStringLiteral("does not read: %1 bytes unsent, nothing taken for %2 s")
                    .arg(waiting)
                    .arg(double(m_lastTaken.elapsed()) / 1000.0, 0, 'f', 1);
        return false;
    }
    return true;
}

} // namespace tarn
