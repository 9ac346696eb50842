#include "peerlink.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QHostAddress>
#include <QTcpSocket>
#include <QtEndian>

#include <QMutex>

#include <atomic>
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

// Received messages are large (their values live in place): the ones the
// bus side is done with are kept for the next ones instead of going back
// to the heap, a few at most.
class MessagePool
{
public:
    ~MessagePool()
    {
        for (PeerMessage *m : m_free)
            delete m;
    }
    std::shared_ptr<PeerMessage> take()
    {
        PeerMessage *m = nullptr;
        {
            QMutexLocker locker(&m_mutex);
            if (!m_free.empty()) {
                m = m_free.back();
                m_free.pop_back();
            }
        }
        if (!m)
            m = new PeerMessage;
        return std::shared_ptr<PeerMessage>(m, [this](PeerMessage *done) { give(done); });
    }

private:
    static constexpr size_t MaxFree = 128;
    void give(PeerMessage *m)
    {
        // Emptied in the thread that is done with it; a message that grew
        // past its values kept in place goes back to the heap.
        if (m->values.capacity() <= 256) {
            *m = PeerMessage();
            QMutexLocker locker(&m_mutex);
            if (m_free.size() < MaxFree) {
                m_free.push_back(m);
                return;
            }
        }
        delete m;
    }
    QMutex m_mutex;
    std::vector<PeerMessage *> m_free;
};
MessagePool g_messages;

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
    m_heard.restart();
    sendHello();
}

void PeerLink::sendHello()
{
    const quint8 flags = m_settings.key.isEmpty() ? 0 : PeerWire::FlagKeyed;
    m_helloSent = true;
    send(PeerWire::hello(m_settings.node, flags, m_nonce));
}

void PeerLink::queue(const QByteArray &frame)
{
    m_queueing = true;
    send(frame);
}

void PeerLink::flush()
{
    m_queueing = false;
    if (m_closed) {
        m_out.clear();
        return;
    }
    if (!m_out.isEmpty()) {
        m_socket->write(m_out.constData(), m_out.size());
        m_out.resize(0); // keeps its room for the next batch
    }
    // Off at once rather than at the socket's next turn; may report bytes
    // written (onWritten) and errors (close) before it returns.
    m_socket->flush();
}

void PeerLink::send(const QByteArray &frame)
{
    if (m_closed || m_socket->state() != QAbstractSocket::ConnectedState)
        return;
    // Values are state: for a peer that reads slowly, what waits is merged
    // per name instead of piling up, and it gets the latest content.
    if (frame.size() > PeerWire::HeaderSize && isHeldInOrder(quint8(frame.at(PeerWire::HeaderSize)))
        && (!m_held.isEmpty() || m_socket->bytesToWrite() + m_out.size() > m_settings.holdAbove)) {
        hold(frame);
        return;
    }
    write(frame);
}

void PeerLink::hold(const QByteArray &frame)
{
    PeerMessage m;
    if (!PeerWire::decode(frame.mid(PeerWire::HeaderSize), m, nullptr))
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
        if (parts.size() >= MaxHeldParts) {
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
        h.changes.clear();
        return;
    }
    if (h.base != 0) {
        if (h.values.size() < int(m.index) + m.values.size())
            h.values.resize(int(m.index) + m.values.size());
        for (int i = 0; i < m.values.size(); ++i)
            h.values[int(m.index) + i] = m.values.at(i);
        return;
    }
    for (int i = 0; i < m.values.size(); ++i)
        h.changes.insert(int(m.index) + i, m.values.at(i));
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
    for (auto c = into.changes.cbegin(); c != into.changes.cend(); ++c) {
        if (merged.base != 0) {
            if (merged.values.size() <= c.key())
                merged.values.resize(c.key() + 1);
            merged.values[c.key()] = c.value();
        } else {
            merged.changes.insert(c.key(), c.value());
        }
    }
    merged.tag = into.tag;
    merged.change = into.change;
    merged.applied = into.applied;
    into = merged;
}

void PeerLink::onWritten()
{
    if (m_closed || m_held.isEmpty() || m_socket->bytesToWrite() > m_settings.holdAbove / 2)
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
            int start = -1;
            ZentVArray run;
            for (auto c = h.changes.cbegin(); c != h.changes.cend(); ++c) {
                if (!run.isEmpty() && c.key() != start + run.size()) {
                    write(PeerWire::update(it.key(), quint16(start), h.tag, run, h.change));
                    run.clear();
                }
                if (run.isEmpty())
                    start = c.key();
                run.append(c.value());
            }
            if (!run.isEmpty())
                write(PeerWire::update(it.key(), quint16(start), h.tag, run, h.change));
            if (h.applied)
                write(PeerWire::applied(it.key(), h.applied));
        }
    }
}

void PeerLink::write(const QByteArray &frame)
{
    if (m_closed || m_socket->state() != QAbstractSocket::ConnectedState)
        return;
    if (m_socket->bytesToWrite() + m_out.size() > m_settings.maxBacklog) {
        close(QStringLiteral("peer does not read"), QStringLiteral("Peer link %1 dropped: peer does not read").arg(m_peer));
        return;
    }
    if (frame.size() > PeerWire::HeaderSize && isData(quint8(frame.at(PeerWire::HeaderSize))))
        ++g_dataSent;
    if (m_queueing)
        m_out.append(frame);
    else
        m_socket->write(frame);
}

void PeerLink::close(const QString &reason, const QString &error)
{
    if (m_closed)
        return;
    m_closed = true;
    m_out.clear();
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
    m_closed = true;
    m_out.clear();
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
    // Reserved once up, so that they keep their room when emptied: no
    // allocation per read or batch, and links in their handshake stay small.
    m_buffer.reserve(int(ReadChunk) + 1024);
    m_out.reserve(64 * 1024);
    emit up(this);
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
    if (g_pending.load() > MaxPending) {
        // Try again shortly; meanwhile the socket's bounded buffer fills and
        // TCP holds the sender back.
        m_resume.start();
        return;
    }
    // Read in chunks into a buffer that keeps its room: no allocation per
    // read, and the buffer stays small however far behind this thread is.
    while (!m_closed) {
        const qint64 available = m_socket->bytesAvailable();
        if (available <= 0)
            break;
        if (g_pending.load() > MaxPending) {
            m_resume.start();
            return;
        }
        const int old = m_buffer.size();
        const int chunk = int(qMin<qint64>(available, ReadChunk));
        m_buffer.resize(old + chunk);
        const qint64 got = m_socket->read(m_buffer.data() + old, chunk);
        m_buffer.resize(old + int(qMax<qint64>(got, 0)));
        if (got <= 0)
            break;
        takeFrames();
        if (m_offset > 0) {
            // Only the start of the next frame is left to move.
            m_buffer.remove(0, m_offset);
            m_offset = 0;
        }
    }
}

void PeerLink::takeFrames()
{
    while (!m_closed) {
        const int available = m_buffer.size() - m_offset;
        if (available < PeerWire::HeaderSize)
            break;
        const quint32 length = qFromBigEndian<quint32>(m_buffer.constData() + m_offset);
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
        // Read in place: what the message keeps is copied out of it.
        const QByteArray body =
            QByteArray::fromRawData(m_buffer.constData() + m_offset + PeerWire::HeaderSize, int(length));
        m_offset += PeerWire::HeaderSize + int(length);
        // Kept whole until the bus side is done with it.
        const std::shared_ptr<PeerMessage> message = g_messages.take();
        QString why;
        if (!PeerWire::decode(body, *message, &why)) {
            close(QStringLiteral("bad frame"), QStringLiteral("Peer link %1 dropped: %2").arg(m_peer, why));
            return;
        }
        m_heard.restart();
        handle(message);
    }
}

void PeerLink::handle(const std::shared_ptr<PeerMessage> &incoming)
{
    const PeerMessage &message = *incoming;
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
        close(QStringLiteral("duplicate"));
        return;
    case PeerMessage::Heartbeat:
        return;
    default:
        if (!m_up) {
            close(QStringLiteral("protocol"),
                  QStringLiteral("Peer link %1 dropped: message before handshake").arg(m_peer));
            return;
        }
        if (isData(message.type))
            ++g_dataReceived;
        g_pending += message.wireSize;
        emit received(this, incoming);
    }
}
