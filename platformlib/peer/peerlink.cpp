#include "peerlink.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QHostAddress>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <QtEndian>

#include <QMutex>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/socket.h>
#include <sys/uio.h>
#include <vector>

namespace {
std::atomic<int> g_nextId{1};
std::atomic<quint64> g_dataSent{0};
std::atomic<quint64> g_dataReceived{0};
std::atomic<qint64> g_pending{0};
std::atomic<int> g_handshaking{0};
std::atomic<quint64> g_held{0};

bool isData(quint8 type)
{
    return type == PeerMessage::Update || type == PeerMessage::Reset || type == PeerMessage::Snapshot;
}

// Frames that keep their place behind held values.
bool isHeldInOrder(quint8 type)
{
    return isData(type) || type == PeerMessage::Applied;
}
} // namespace

int PeerLink::nextId()
{
    return g_nextId.fetch_add(1);
}

quint64 PeerLink::dataFramesSent()
{
    return g_dataSent.load();
}

quint64 PeerLink::dataFramesReceived()
{
    return g_dataReceived.load();
}

quint64 PeerLink::dataFramesHeld()
{
    return g_held.load();
}

int PeerLink::handshaking()
{
    return g_handshaking.load();
}

void PeerLink::handshakeOver()
{
    if (m_inHandshake) {
        m_inHandshake = false;
        g_handshaking.fetch_sub(1);
    }
}

qint64 PeerLink::pendingBytes()
{
    return g_pending.load();
}

void PeerLink::handled(const PeerMessage &message)
{
    g_pending -= message.wireSize;
}

QByteArray PeerLink::proof(const QByteArray &key, Role role, const QByteArray &diallerNonce,
                           const QByteArray &answererNonce, quint64 diallerNode, quint64 answererNode)
{
    QMessageAuthenticationCode mac(QCryptographicHash::Sha256, key);
    mac.addData("TRNB-AUTH3");
    const char r = char(role);
    mac.addData(&r, 1);
    mac.addData(diallerNonce);
    mac.addData(answererNonce);
    char node[8];
    qToBigEndian(diallerNode, node);
    mac.addData(node, 8);
    qToBigEndian(answererNode, node);
    mac.addData(node, 8);
    return mac.result();
}

QByteArray PeerLink::expectedProof() const
{
    if (m_outgoing)
        return proof(m_settings.key, Answering, m_nonce, m_theirNonce, m_settings.node, m_remoteNode);
    return proof(m_settings.key, Dialling, m_theirNonce, m_nonce, m_remoteNode, m_settings.node);
}

PeerLink::PeerLink(QTcpSocket *socket, bool outgoing, const Settings &settings, QObject *parent)
    : QObject(parent), m_socket(socket), m_outgoing(outgoing), m_settings(settings), m_id(nextId())
{
    g_handshaking.fetch_add(1);
    m_socket->setParent(this);
    // Until the handshake is over only greetings may come: a small buffer.
    m_socket->setReadBufferSize(HandshakeReadBufferSize);
    m_resume.setSingleShot(true);
    m_resume.setInterval(5);
    connect(&m_resume, &QTimer::timeout, this, &PeerLink::onReadyRead);
    m_nonce.resize(PeerWire::NonceSize);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(m_nonce.data()),
                                          PeerWire::NonceSize / int(sizeof(quint32)));
    connect(m_socket, &QTcpSocket::readyRead, this, &PeerLink::onReadyRead);
    connect(m_socket, &QTcpSocket::bytesWritten, this, &PeerLink::onWritten);
    connect(m_socket, &QTcpSocket::disconnected, this, [this] { close(QStringLiteral("closed by peer")); });
    connect(m_socket, &QAbstractSocket::errorOccurred, this,
            [this](QAbstractSocket::SocketError) { close(m_socket->errorString()); });
    // The socket closes its descriptor right after it leaves the connected
    // state: no other thread may write to it from then on.
    connect(m_socket, &QAbstractSocket::stateChanged, this, [this](QAbstractSocket::SocketState state) {
        if (state != QAbstractSocket::ConnectedState)
            closeGate();
    });
    m_tick.setInterval(qMax(50, m_settings.heartbeatMs / 2));
    connect(&m_tick, &QTimer::timeout, this, &PeerLink::onTick);
    m_tick.start();
    m_started.start();
    m_heard.start();
    if (m_outgoing)
        connect(m_socket, &QTcpSocket::connected, this, &PeerLink::onConnected);
    else
        onConnected();
}

PeerLink::~PeerLink()
{
    handshakeOver();
}

QString PeerLink::peerText() const
{
    return m_peer;
}

void PeerLink::onConnected()
{
    m_descriptor = int(m_socket->socketDescriptor());
    QHostAddress address = m_socket->peerAddress();
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    if (mapped)
        address = QHostAddress(v4);
    m_peer = QStringLiteral("%1:%2").arg(address.toString()).arg(m_socket->peerPort());
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    if (m_descriptor >= 0 && !m_writable) {
        m_writable = new QSocketNotifier(qintptr(m_descriptor), QSocketNotifier::Write, this);
        m_writable->setEnabled(false);
        connect(m_writable, &QSocketNotifier::activated, this, [this] {
            sendOut();
            if (!m_closed && !m_held.isEmpty())
                releaseHeld();
            openGate();
        });
    }
    m_heard.restart();
    sendHello();
}

void PeerLink::sendHello()
{
    const quint8 flags = m_settings.key.isEmpty() ? 0 : PeerWire::FlagKeyed;
    m_helloSent = true;
    send(PeerWire::hello(m_settings.node, flags, m_nonce));
}

void PeerLink::queue(const char *frame, int size)
{
    m_queueing = true;
    send(frame, size);
}

void PeerLink::flush()
{
    m_queueing = false;
    if (m_closed) {
        m_queued.clear();
        m_queuedBytes = 0;
        return;
    }
    writeQueued();
    // What the socket holds goes off at once rather than at its next turn;
    // may report bytes written (onWritten) and errors (close) before it
    // returns.
    if (!m_closed && m_socket->bytesToWrite() > 0)
        m_socket->flush();
    // Values held for a slow reader go once there is room again; frames
    // that went straight to the kernel bring no bytesWritten.
    if (!m_closed && !m_held.isEmpty())
        releaseHeld();
    openGate();
}

void PeerLink::openGate()
{
    if (m_gateOpen || !m_gate || !m_up || m_closed || m_descriptor < 0 || m_queueing || !m_queued.isEmpty()
        || m_outBytes > 0 || !m_held.isEmpty() || m_socket->bytesToWrite() > 0
        || m_socket->state() != QAbstractSocket::ConnectedState)
        return;
    m_gateOpen = true;
    m_gate(this, true, nullptr);
}

void PeerLink::closeGate()
{
    if (!m_gateOpen)
        return;
    m_gateOpen = false;
    GateClosed closed;
    m_gate(this, false, &closed);
    if (closed.sinceMs >= 0 && closed.sinceMs <= m_settings.readingMs)
        m_taken.start();
    // The rest of a frame a writer began goes before anything else.
    if (!closed.rest.isEmpty() && !m_closed && m_socket->state() == QAbstractSocket::ConnectedState) {
        append(closed.rest.constData(), closed.rest.size());
        sendOut();
    }
}

qint64 PeerLink::sendDirect(int descriptor, const char *frame, int size)
{
    ssize_t sent;
    do {
        sent = ::send(descriptor, frame, size_t(size), MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (sent < 0 && errno == EINTR);
    if (sent > 0 && size > PeerWire::HeaderSize && isData(quint8(frame[PeerWire::HeaderSize])))
        ++g_dataSent;
    return qint64(sent);
}

void PeerLink::writeQueued()
{
    if (m_queued.isEmpty())
        return;
    int first = 0;
    qint64 skip = 0;
    const bool waiting = m_outBytes > 0;
    if (m_descriptor >= 0 && !waiting && m_socket->bytesToWrite() == 0) {
        // Straight to the kernel, without a copy. What the kernel does not
        // take (a full buffer, an error) waits in the link's blocks and
        // goes off from there; an error comes out there too, and the socket
        // reports it.
        QVarLengthArray<iovec, 64> parts;
        for (int i = 0; i < m_queued.size() && i < IOV_MAX; ++i)
            parts.append(iovec{const_cast<char *>(m_queued.at(i).data), size_t(m_queued.at(i).size)});
        msghdr message{};
        message.msg_iov = parts.data();
        message.msg_iovlen = size_t(parts.size());
        ssize_t sent = ::sendmsg(m_descriptor, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0)
            m_taken.start();
        while (sent > 0 && first < m_queued.size()) {
            const qint64 part = m_queued.at(first).size;
            if (sent < part) {
                skip = sent;
                break;
            }
            sent -= part;
            ++first;
        }
    }
    // What the kernel did not take waits behind what waited already.
    for (int i = first; i < m_queued.size() && !m_closed; ++i) {
        const Span &s = m_queued.at(i);
        append(s.data + skip, s.size - skip);
        skip = 0;
    }
    m_queued.clear();
    m_queuedBytes = 0;
    // The kernel has just refused the rest, unless something waited before:
    // then it may have room again.
    if (waiting)
        sendOut();
    else if (m_outBytes > 0 && m_writable)
        m_writable->setEnabled(true);
}

void PeerLink::append(const char *data, qint64 size)
{
    if (m_socket->bytesToWrite() > 0 || m_descriptor < 0 || !m_writable) {
        // The socket holds bytes already (it reports an error soon): behind
        // them.
        m_socket->write(data, size);
        return;
    }
    while (size > 0) {
        if (m_out.empty() || m_out.back().size() == m_out.back().capacity()) {
            OutBlock block;
            if (!m_outSpare.empty()) {
                block.swap(m_outSpare.back());
                m_outSpare.pop_back();
            } else {
                block.reserve(size_t(OutBlockSize));
            }
            m_out.push_back(std::move(block));
        }
        OutBlock &block = m_out.back();
        const qint64 part = qMin<qint64>(size, qint64(block.capacity() - block.size()));
        block.insert(block.end(), data, data + part);
        data += part;
        size -= part;
        m_outBytes += part;
    }
}

bool PeerLink::sendOut()
{
    bool took = false;
    while (m_outBytes > 0 && !m_closed) {
        QVarLengthArray<iovec, 64> parts;
        size_t from = m_outHead;
        size_t offered = 0;
        for (auto it = m_out.begin(); it != m_out.end() && parts.size() < 64; ++it) {
            parts.append(iovec{it->data() + from, it->size() - from});
            offered += it->size() - from;
            from = 0;
        }
        msghdr message{};
        message.msg_iov = parts.data();
        message.msg_iovlen = size_t(parts.size());
        const ssize_t sent = ::sendmsg(m_descriptor, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            // The socket finds the error too and reports it as for any write.
            handToSocket();
            return took;
        }
        if (sent <= 0)
            break;
        took = true;
        m_outBytes -= sent;
        size_t done = size_t(sent);
        while (done > 0) {
            OutBlock &front = m_out.front();
            const size_t left = front.size() - m_outHead;
            if (done < left) {
                m_outHead += done;
                break;
            }
            done -= left;
            m_outHead = 0;
            if (m_outSpare.size() < SpareOutBlocks && front.capacity() == size_t(OutBlockSize)) {
                front.clear();
                m_outSpare.push_back(std::move(front));
            }
            m_out.pop_front();
        }
        // The kernel is full.
        if (size_t(sent) < offered)
            break;
    }
    if (took)
        m_taken.start();
    if (m_writable)
        m_writable->setEnabled(m_outBytes > 0 && !m_closed);
    return took;
}

void PeerLink::dropOut()
{
    // Only switched off: it may be the notifier that called this.
    if (m_writable)
        m_writable->setEnabled(false);
    m_out.clear();
    m_outSpare.clear();
    m_outHead = 0;
    m_outBytes = 0;
}

void PeerLink::handToSocket()
{
    if (m_writable)
        m_writable->setEnabled(false);
    size_t from = m_outHead;
    for (const OutBlock &block : m_out) {
        if (m_socket && !m_closed)
            m_socket->write(block.data() + from, qint64(block.size() - from));
        from = 0;
    }
    m_out.clear();
    m_outHead = 0;
    m_outBytes = 0;
}

qint64 PeerLink::unsent() const
{
    return m_socket->bytesToWrite() + m_queuedBytes + m_outBytes;
}

bool PeerLink::mustHold()
{
    const qint64 waiting = unsent();
    if (waiting <= m_settings.holdAbove)
        return false;
    if (waiting > m_settings.holdAboveReading)
        return true;
    if (m_outBytes == 0 && m_socket->bytesToWrite() == 0) {
        // The kernel took all it was offered; what waits is this hand-over's,
        // not offered yet. A link that stood idle has kept no reader
        // waiting: the time the kernel takes nothing counts from now.
        m_taken.start();
        return false;
    }
    if (m_taken.isValid() && m_taken.elapsed() <= m_settings.readingMs)
        return false;
    // The kernel took nothing that this thread saw for a while; but on a
    // busy machine this thread may have waited for a processor meanwhile.
    // A peer that read since makes room: it is reading, however slowly.
    // One that stopped takes nothing now either.
    if (m_outBytes > 0 && sendOut())
        return unsent() > m_settings.holdAboveReading;
    return true;
}

void PeerLink::send(const QByteArray &frame)
{
    send(frame.constData(), frame.size());
}

void PeerLink::send(const char *frame, int size)
{
    if (m_closed || m_socket->state() != QAbstractSocket::ConnectedState)
        return;
    closeGate();
    // Values are state: for a peer that reads slowly, what waits is merged
    // per name instead of piling up, and it gets the latest content.
    if (size > PeerWire::HeaderSize && isHeldInOrder(quint8(frame[PeerWire::HeaderSize]))
        && (!m_held.isEmpty() || mustHold())) {
        hold(QByteArray::fromRawData(frame, size));
        return;
    }
    write(frame, size);
}

void PeerLink::hold(const QByteArray &frame)
{
    // Decoded into a message kept for it: holding costs no allocation per
    // frame but for the names and values that wait.
    PeerMessage &m = m_holding;
    if (!PeerWire::decode(QByteArray::fromRawData(frame.constData() + PeerWire::HeaderSize,
                                                  frame.size() - PeerWire::HeaderSize),
                          m, nullptr, &m_holdingRecent))
        return;
    QVector<Held> &parts = m_held[m.name];
    if (m.type == PeerMessage::Applied) {
        // Sent after the values held before it.
        if (parts.isEmpty())
            parts.append(Held());
        parts.last().applied = qMax(parts.last().applied, m.change);
        return;
    }
    ++g_held;
    if (m.type != PeerMessage::Update) {
        // A whole content replaces what waits; the Applied among it go first.
        quint64 applied = 0;
        for (const Held &p : qAsConst(parts))
            applied = qMax(applied, p.applied);
        parts.clear();
        if (applied) {
            parts.append(Held());
            parts.last().applied = applied;
        }
    }
    if (parts.isEmpty() || parts.last().applied != 0) {
        if (parts.size() >= m_settings.maxHeldParts) {
            merge(parts[1], parts.at(0));
            parts.removeFirst();
        }
        parts.append(Held());
    }
    Held &h = parts.last();
    h.change = qMax(h.change, m.change);
    h.tag = m.tag;
    if (m.type != PeerMessage::Update) {
        h.base = m.type;
        h.values = m.values;
        h.runs.clear();
        return;
    }
    if (h.base != 0) {
        if (h.values.size() < int(m.index) + m.values.size())
            h.values.resize(int(m.index) + m.values.size());
        for (int i = 0; i < m.values.size(); ++i)
            h.values[int(m.index) + i] = m.values.at(i);
        return;
    }
    put(h.runs, int(m.index), m.values.constData(), m.values.size());
}

void PeerLink::put(Runs &runs, int start, const QVariant *values, int count)
{
    if (count <= 0)
        return;
    const int end = start + count;
    // The runs this one overlaps or touches: from the last that starts at
    // or before it, to the last that starts at or before its end.
    auto first = runs.upperBound(start);
    if (first != runs.begin()) {
        auto before = std::prev(first);
        if (before.key() + before.value().size() >= start)
            first = before;
    }
    auto last = first;
    while (last != runs.end() && last.key() <= end)
        ++last;
    if (first == last) {
        ZentVArray run;
        run.append(values, count);
        runs.insert(start, run);
        return;
    }
    // Written over a run that holds it already (the same values changed
    // again, the usual case): in place.
    if (std::next(first) == last && first.key() <= start && first.key() + first.value().size() >= end) {
        QVariant *to = first.value().data() + (start - first.key());
        for (int i = 0; i < count; ++i)
            to[i] = values[i];
        return;
    }
    // Otherwise one run for all of them, the new values last.
    const int from = qMin(start, first.key());
    int to = end;
    for (auto it = first; it != last; ++it)
        to = qMax(to, it.key() + it.value().size());
    ZentVArray merged(to - from);
    for (auto it = first; it != last;) {
        for (int i = 0; i < it.value().size(); ++i)
            merged[it.key() - from + i] = it.value().at(i);
        it = runs.erase(it);
    }
    for (int i = 0; i < count; ++i)
        merged[start - from + i] = values[i];
    runs.insert(from, merged);
}

void PeerLink::merge(Held &into, const Held &earlier)
{
    // into holds what came after earlier: its values win, and earlier's
    // Applied now goes after both.
    into.applied = qMax(into.applied, earlier.applied);
    into.change = qMax(into.change, earlier.change);
    if (into.base != 0)
        return;
    Held merged = earlier;
    for (auto r = into.runs.cbegin(); r != into.runs.cend(); ++r) {
        if (merged.base != 0) {
            const int end = r.key() + r.value().size();
            if (merged.values.size() < end)
                merged.values.resize(end);
            for (int i = 0; i < r.value().size(); ++i)
                merged.values[r.key() + i] = r.value().at(i);
        } else {
            put(merged.runs, r.key(), r.value().constData(), r.value().size());
        }
    }
    merged.tag = into.tag;
    merged.change = into.change;
    merged.applied = into.applied;
    into = merged;
}

void PeerLink::onWritten()
{
    m_taken.start();
    releaseHeld();
    openGate();
}

void PeerLink::releaseHeld()
{
    if (m_closed || m_held.isEmpty() || m_socket->bytesToWrite() + m_outBytes > m_settings.holdAbove / 2)
        return;
    const QMap<QString, QVector<Held>> held = std::move(m_held);
    m_held.clear();
    for (auto it = held.cbegin(); it != held.cend(); ++it) {
        for (const Held &h : it.value()) {
            if (h.base == PeerMessage::Reset)
                write(PeerWire::reset(it.key(), h.tag, h.values, h.change));
            else if (h.base == PeerMessage::Snapshot)
                write(PeerWire::snapshot(it.key(), h.tag, h.values));
            // Single changes go as runs of neighbouring values.
            for (auto r = h.runs.cbegin(); r != h.runs.cend(); ++r)
                write(PeerWire::update(it.key(), quint16(r.key()), h.tag, r.value(), h.change));
            if (h.applied)
                write(PeerWire::applied(it.key(), h.applied));
        }
    }
}

void PeerLink::write(const QByteArray &frame)
{
    write(frame.constData(), frame.size());
}

void PeerLink::write(const char *frame, int size)
{
    if (m_closed || m_socket->state() != QAbstractSocket::ConnectedState)
        return;
    closeGate();
    if (unsent() > m_settings.maxBacklog) {
        close(QStringLiteral("peer does not read"), QStringLiteral("Peer link %1 dropped: peer does not read").arg(m_peer));
        return;
    }
    if (size > PeerWire::HeaderSize && isData(quint8(frame[PeerWire::HeaderSize])))
        ++g_dataSent;
    if (!m_queueing) {
        // Behind what waits, or straight to the kernel.
        const bool waiting = m_outBytes > 0;
        append(frame, size);
        if (!waiting && m_outBytes > 0)
            sendOut();
        openGate();
        return;
    }
    if (!m_queued.isEmpty() && m_queued.last().data + m_queued.last().size == frame)
        m_queued.last().size += size;
    else
        m_queued.append(Span{frame, size});
    m_queuedBytes += size;
    // A large batch goes off in parts, so that what the link counts as
    // unsent is what the kernel did not take, not what is still to come.
    if (m_queuedBytes >= WriteChunk)
        writeQueued();
}

void PeerLink::close(const QString &reason, const QString &error)
{
    if (m_closed)
        return;
    closeGate();
    // What came before the end is handed on before it.
    deliver();
    m_closed = true;
    m_queued.clear();
    m_queuedBytes = 0;
    dropOut();
    m_tick.stop();
    m_resume.stop();
    m_up = false;
    handshakeOver();
    if (!error.isEmpty())
        emit failure(error);
    m_socket->disconnect(this);
    m_socket->abort();
    emit down(this, reason);
}

void PeerLink::retire()
{
    if (m_closed)
        return;
    if (m_socket->state() != QAbstractSocket::ConnectedState) {
        close(QStringLiteral("duplicate"));
        return;
    }
    closeGate();
    deliver();
    // What waits goes before the farewell.
    handToSocket();
    m_closed = true;
    m_queued.clear();
    m_queuedBytes = 0;
    dropOut();
    m_tick.stop();
    m_resume.stop();
    m_up = false;
    handshakeOver();
    m_socket->disconnect(this);
    // The farewell must reach the peer: the socket outlives the link, takes
    // in (and drops) what still comes, and ends gracefully once written.
    QTcpSocket *socket = m_socket;
    m_socket = nullptr; // a closed link touches its socket no more
    socket->setParent(parent());
    connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(m_settings.handshakeMs, socket, &QObject::deleteLater);
    socket->write(PeerWire::bye(PeerWire::ByeDuplicate));
    socket->disconnectFromHost();
    emit down(this, QStringLiteral("duplicate"));
}

void PeerLink::goUp()
{
    m_up = true;
    handshakeOver();
    m_socket->setReadBufferSize(ReadBufferSize);
    emit up(this);
    openGate();
}

void PeerLink::onTick()
{
    if (m_closed)
        return;
    if (!m_up) {
        if (m_started.elapsed() > m_settings.handshakeMs) {
            const bool connected = m_socket->state() == QAbstractSocket::ConnectedState;
            close(QStringLiteral("no handshake"),
                  connected ? QStringLiteral("Peer link %1 dropped: no handshake").arg(m_peer) : QString());
        }
        return;
    }
    if (m_heard.elapsed() > m_settings.silenceMs) {
        close(QStringLiteral("silent"));
        return;
    }
    send(PeerWire::heartbeat());
}

void PeerLink::onReadyRead()
{
    if (m_closed)
        return;
    if (g_pending.load() > m_settings.maxPending) {
        // Try again shortly; meanwhile the socket's bounded buffer fills and
        // TCP holds the sender back.
        m_resume.start();
        return;
    }
    // Read in pieces into chunks that are used again: no allocation per
    // read, and little held however far behind this thread is.
    while (!m_closed) {
        const qint64 available = m_socket->bytesAvailable();
        if (available <= 0)
            break;
        if (g_pending.load() > m_settings.maxPending) {
            m_resume.start();
            return;
        }
        makeRoom();
        const qint64 room = qint64(m_chunk->size()) - m_used;
        const qint64 got = m_socket->read(m_chunk->data() + m_used, qMin(qMin<qint64>(available, ReadChunk), room));
        if (got <= 0)
            break;
        m_used += int(got);
        takeFrames();
        // Handed on once per read, not once per frame.
        deliver();
    }
}

void PeerLink::makeRoom()
{
    // Links in their handshake stay small.
    const int size = m_up ? ChunkSize : HandshakeChunkSize;
    // What the frame that has begun needs, and some room to read on.
    const int partial = m_used - m_offset;
    int need = partial + qMin(int(ReadChunk), size / 4);
    if (partial >= PeerWire::HeaderSize) {
        const quint32 length = qFromBigEndian<quint32>(m_chunk->data() + m_offset);
        need = int(qMax<qint64>(need, qint64(PeerWire::HeaderSize) + qMin<quint32>(length, PeerWire::MaxFrame)));
    }
    const int have = m_chunk ? int(m_chunk->size()) : 0;
    // A chunk of the size for the link's state is kept while it has room.
    const bool fits = m_chunk && (have == size || have >= need);
    if (fits && have - m_offset >= need && have > m_used)
        return;
    if (fits && have >= need && m_chunk.use_count() == 1) {
        // Nothing handed on lies in it: what has begun moves to its start.
        std::memmove(m_chunk->data(), m_chunk->data() + m_offset, size_t(partial));
        m_used = partial;
        m_offset = 0;
        return;
    }
    // Chunks the bus side has let go of (only this link holds them) are
    // used again.
    while (!m_lent.empty() && m_lent.front().use_count() == 1) {
        std::atomic_thread_fence(std::memory_order_acquire);
        std::shared_ptr<Chunk> done = std::move(m_lent.front());
        m_lent.pop_front();
        if (m_spare.size() < SpareChunks && int(done->size()) == ChunkSize)
            m_spare.push_back(std::move(done));
    }
    std::shared_ptr<Chunk> next;
    if (size == ChunkSize && need <= size && !m_spare.empty()) {
        next = std::move(m_spare.back());
        m_spare.pop_back();
    } else {
        // A frame larger than a chunk gets one of its own size.
        next = std::make_shared<Chunk>(size_t(qMax(need, size)));
    }
    if (partial > 0)
        std::memcpy(next->data(), m_chunk->data() + m_offset, size_t(partial));
    if (m_chunk) {
        if (m_chunk.use_count() > 1)
            m_lent.push_back(std::move(m_chunk));
        else if (m_spare.size() < SpareChunks && int(m_chunk->size()) == ChunkSize)
            m_spare.push_back(std::move(m_chunk));
    }
    m_chunk = std::move(next);
    m_used = partial;
    m_offset = 0;
}

void PeerLink::takeFrames()
{
    bool heard = false;
    while (!m_closed) {
        const int available = m_used - m_offset;
        if (available < PeerWire::HeaderSize)
            break;
        const quint32 length = qFromBigEndian<quint32>(m_chunk->data() + m_offset);
        if (length == 0 || length > PeerWire::MaxFrame) {
            close(QStringLiteral("bad frame"),
                  QStringLiteral("Peer link %1 dropped: bad frame length %2").arg(m_peer).arg(length));
            return;
        }
        // Nothing larger than a greeting is kept for a peer not yet known.
        if (!m_up && length > PeerWire::MaxHandshakeFrame) {
            close(QStringLiteral("bad frame"),
                  QStringLiteral("Peer link %1 dropped: frame of %2 bytes before the handshake").arg(m_peer).arg(length));
            return;
        }
        if (quint32(available - PeerWire::HeaderSize) < length)
            break;
        const int at = m_offset + PeerWire::HeaderSize;
        const QByteArray body = QByteArray::fromRawData(m_chunk->data() + at, int(length));
        m_offset += PeerWire::HeaderSize + int(length);
        if (!heard) {
            m_heard.restart();
            heard = true;
        }
        const quint8 type = quint8(body.at(0));
        if (m_up && type != PeerMessage::Hello && type != PeerMessage::Auth && type != PeerMessage::Heartbeat
            && type != PeerMessage::Bye) {
            // For the bus side: checked here, so that a frame that does not
            // decode ends the link at once, and decoded there, where its
            // values are written; the link does the same small work for
            // every frame, whatever its values.
            QString why;
            if (!PeerWire::check(body, &why)) {
                close(QStringLiteral("bad frame"), QStringLiteral("Peer link %1 dropped: %2").arg(m_peer, why));
                return;
            }
            if (isData(type))
                ++g_dataReceived;
            g_pending += int(length);
            m_arrived.bodies.append(PeerFrames::Body{at, int(length)});
            continue;
        }
        QString why;
        if (!PeerWire::decode(body, m_own, &why)) {
            close(QStringLiteral("bad frame"), QStringLiteral("Peer link %1 dropped: %2").arg(m_peer, why));
            return;
        }
        handle(m_own);
    }
}

void PeerLink::deliver()
{
    if (m_arrived.bodies.isEmpty())
        return;
    m_arrived.bytes = m_chunk;
    emit received(this, m_arrived);
    m_arrived.bytes.reset();
    m_arrived.bodies.clear();
}

void PeerLink::handle(const PeerMessage &message)
{
    const bool keyed = !m_settings.key.isEmpty();
    switch (message.type) {
    case PeerMessage::Hello:
        if (m_helloHeard) {
            close(QStringLiteral("protocol"), QStringLiteral("Peer link %1 dropped: second greeting").arg(m_peer));
            return;
        }
        m_helloHeard = true;
        m_remoteNode = message.node;
        m_theirNonce = message.nonce;
        if (message.version != PeerWire::Version) {
            close(QStringLiteral("version"),
                  QStringLiteral("Peer link refused: %1 speaks peer-link protocol version %2, this computer "
                                 "version %3; both computers need the same version")
                      .arg(m_peer)
                      .arg(message.version)
                      .arg(PeerWire::Version));
            return;
        }
        if (message.node == m_settings.node) {
            close(QStringLiteral("self"));
            return;
        }
        if (bool(message.flags & PeerWire::FlagKeyed) != keyed) {
            close(QStringLiteral("key"), QStringLiteral("Peer link refused: %1 failed authentication").arg(m_peer));
            return;
        }
        if (!keyed) {
            goUp();
            return;
        }
        // The dialling side proves itself first; the answering side waits.
        if (m_outgoing) {
            m_proofSent = true;
            send(PeerWire::auth(proof(m_settings.key, Dialling, m_nonce, m_theirNonce, m_settings.node, m_remoteNode)));
        }
        return;
    case PeerMessage::Auth: {
        if (!keyed || !m_helloHeard || m_up || (m_outgoing && !m_proofSent)) {
            close(QStringLiteral("protocol"), QStringLiteral("Peer link %1 dropped: unexpected proof").arg(m_peer));
            return;
        }
        const QByteArray expected = expectedProof();
        // Compare without an early exit.
        quint8 diff = 0;
        for (int i = 0; i < expected.size(); ++i)
            diff |= quint8(expected.at(i) ^ message.nonce.at(i));
        if (diff != 0) {
            close(QStringLiteral("key"), QStringLiteral("Peer link refused: %1 failed authentication").arg(m_peer));
            return;
        }
        if (!m_outgoing)
            send(PeerWire::auth(proof(m_settings.key, Answering, m_theirNonce, m_nonce, m_remoteNode, m_settings.node)));
        goUp();
        return;
    }
    case PeerMessage::Bye:
        // The peer keeps another link to this computer.
        if (message.flags == PeerWire::ByeDuplicate) {
            close(QStringLiteral("duplicate"));
            return;
        }
        // A farewell for a reason this version does not know: the link ends
        // as for any other fault, and nothing stands in for it.
        close(QStringLiteral("farewell"), QStringLiteral("Peer link %1 dropped: farewell with unknown reason %2")
                                              .arg(m_peer)
                                              .arg(message.flags));
        return;
    case PeerMessage::Heartbeat:
        return;
    default:
        // Everything else goes to the bus side once the link is up.
        close(QStringLiteral("protocol"), QStringLiteral("Peer link %1 dropped: message before handshake").arg(m_peer));
    }
}
