#pragma once
// Whether the peer of a server's connection reads what it is sent, so that a
// server can drop a peer that does not before its output fills memory.
//
//   tarn::ReaderCheck check(socket);
//   ...
//   if (!check.beforeWrite()) { log(who + ": " + check.why()); socket->abort(); return; }
//   if (socket->state() == QAbstractSocket::ConnectedState)
//       socket->write(message);
//
// A peer is judged by the output still unsent from before a message, never
// by the size of the message itself: one large value goes to a peer that
// reads, however large it is. A peer is dropped when
// - more than `behind` bytes wait from before and it has taken nothing for
//   `stallMs` (it stopped reading), or
// - more than `ceiling` bytes wait from before, however it reads (it cannot
//   keep up, and memory stays bounded).
// Before judging a backlog above `behind`, beforeWrite() hands the system
// what it takes now, so a peer that read while this thread was busy is seen
// reading. That may report an error or the close of the connection before
// beforeWrite() returns: check the socket's state before writing.
//
// Runs: in the thread of its socket.
#include "platform_global.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QString>

class QAbstractSocket;

namespace tarn {

class PLATFORM_EXPORT ReaderCheck
{
public:
    struct Limits
    {
        qint64 behind = 8 * 1024 * 1024;
        int stallMs = 5000;
        qint64 ceiling = 32 * 1024 * 1024;
    };

    explicit ReaderCheck(QAbstractSocket *socket);
    ReaderCheck(QAbstractSocket *socket, const Limits &limits);
    ~ReaderCheck();
    ReaderCheck(const ReaderCheck &) = delete;
    ReaderCheck &operator=(const ReaderCheck &) = delete;

    // Call before writing each message: false when the peer is to be
    // dropped; why() then says why.
    bool beforeWrite();
    // "does not read: <n> bytes unsent, nothing taken for <s> s" or
    // "does not keep up: <n> bytes unsent".
    QString why() const { return m_why; }

    const Limits &limits() const { return m_limits; }

private:
    QAbstractSocket *m_socket;
    Limits m_limits;
    QElapsedTimer m_lastTaken; // since the peer last took bytes, or had nothing waiting
    QMetaObject::Connection m_written;
    QString m_why;
};

} // namespace tarn
