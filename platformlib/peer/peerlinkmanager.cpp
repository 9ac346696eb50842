/*
 * Keeps a link to each configured peer computer and moves frames onto it. mount() sets up the
 * listener and one connector per valid entry; dialled and accepted sockets both pass through
 * adopt(), after which onUp() settles duplicates and onDown() cleans up and times the next dial.
 * post() runs on the sender's thread and either writes to a duplicated descriptor or fills
 * m_outbox, which drain() swaps out and writes on the manager's own thread. m_outboxMutex covers
 * only that hand-over and the gate state; links, connectors and refusals are used without it, so
 * they belong to the manager's thread.
 */
#include "peerlinkmanager.h"

#include <QHostInfo>
#include <QVarLengthArray>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <chrono>

#include <fcntl.h>
#include <unistd.h>

namespace {
// Steady clock: the gaps measured between two calls are not disturbed when the system time is set.
qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QHostAddress plain(QHostAddress address)
{
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    return mapped ? QHostAddress(v4) : address;
}
} // namespace

PeerLinkManager::Entry PeerLinkManager::Entry::parse(const QString &text)
{
    Entry e;
    const QStringList parts = text.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (parts.size() < 2)
        return e;
    // Set before the port is checked, so that mount() can name an entry that was refused for its
    // port.
    e.host = parts.at(0).trimmed();
    bool ok = false;
    const uint port = parts.at(1).trimmed().toUInt(&ok);
    // Checked while still a uint: 70000 cast to quint16 would turn into 4464 and pass for a port.
    if (!ok || port == 0 || port > 65535 || e.host.isEmpty())
        return e;
    e.port = quint16(port);
    if (parts.size() >= 3) {
        QHostAddress mask(parts.at(2).trimmed());
        // A mask that is not IPv4 stays null; the entry remains valid and admits its exact
        // addresses only.
        if (mask.protocol() == QAbstractSocket::IPv4Protocol)
            e.netmask = mask;
    }
    QHostAddress literal(e.host);
    if (!literal.isNull()) {
        e.addresses.append(literal);
    } else {
        // Blocks the calling thread until the lookup ends. If it finds nothing, the entry is still
        // valid: dial() goes by the host name, but admits() has no address to match, so no
        // incoming link gets in through it.
        const QHostInfo info = QHostInfo::fromName(e.host);
        e.addresses = info.addresses();
    }
    e.valid = true;
    return e;
}

bool PeerLinkManager::Entry::admits(const QHostAddress &address) const
{
    const QHostAddress from = plain(address);
    for (const QHostAddress &a : addresses) {
        if (plain(a) == from)
            return true;
        if (!netmask.isNull() && from.protocol() == QAbstractSocket::IPv4Protocol
            && plain(a).protocol() == QAbstractSocket::IPv4Protocol) {
            const quint32 mask = netmask.toIPv4Address();
            if ((from.toIPv4Address() & mask) == (plain(a).toIPv4Address() & mask))
                return true;
        }
    }
    return false;
}

bool PeerLinkManager::admitted(const QList<Entry> &entries, const QHostAddress &address)
{
    for (const Entry &e : entries) {
        if (e.valid && e.admits(address))
            return true;
    }
    return false;
}

PeerLinkManager::PeerLinkManager(const PeerLink::Settings &settings, QObject *parent)
    : QObject(parent), m_settings(settings)
{
    // Not started here: refuse() starts it with the first refusal and reportRefusals() stops it
    // once none is left.
    m_refusalTimer = new QTimer(this);
    m_refusalTimer->setInterval(RefusalReportMs);
    connect(m_refusalTimer, &QTimer::timeout, this, &PeerLinkManager::reportRefusals);
}

PeerLinkManager::~PeerLinkManager()
{
    unmount();
    // Entries whose onDown() has not run still hold a duplicated descriptor, which no socket
    // object will close.
    for (const Direct &d : qAsConst(m_direct)) {
        if (d.descriptor >= 0)
            ::close(d.descriptor);
    }
}

quint16 PeerLinkManager::serverPort() const
{
    return m_server && m_server->isListening() ? m_server->serverPort() : 0;
}

void PeerLinkManager::mount(const QList<Entry> &entries, const QHostAddress &listenAddress, quint16 listenPort)
{
    // Links to the old entries go; the listener stays when nothing changed.
    const bool keepServer = m_server && m_server->isListening() && m_server->serverAddress() == listenAddress
                            && (listenPort == 0 || m_server->serverPort() == listenPort);
    QTcpServer *server = keepServer ? m_server : nullptr;
    // Hidden from unmount(), which would delete it and with it the port that peers dial.
    if (keepServer)
        m_server = nullptr;
    unmount();
    // Only after unmount(), which empties m_entries.
    m_entries = entries;
    if (server) {
        m_server = server;
    } else {
        m_server = new QTcpServer(this);
        connect(m_server, &QTcpServer::newConnection, this, &PeerLinkManager::onIncoming);
        // A failure is only reported: the connectors below dial all the same, and the next mount()
        // tries to listen again because keepServer is then false.
        if (!m_server->listen(listenAddress, listenPort))
            emit report(true, QStringLiteral("Peer links cannot listen on port %1: %2")
                                  .arg(listenPort)
                                  .arg(m_server->errorString()));
    }
    for (const Entry &e : entries) {
        if (!e.valid) {
            emit report(true, QStringLiteral("Peer entry not understood: %1").arg(e.host));
            continue;
        }
        auto *c = new Connector;
        c->entry = e;
        c->timer = new QTimer(this);
        c->timer->setSingleShot(true);
        // The lambda holds a bare pointer, so the timer must never outlive its connector;
        // unmount() deletes the timer first.
        connect(c->timer, &QTimer::timeout, this, [this, c] { dial(c); });
        m_connectors.append(c);
        dial(c);
    }
}

void PeerLinkManager::unmount()
{
    for (Connector *c : qAsConst(m_connectors)) {
        delete c->timer;
        delete c;
    }
    // Emptied before the links are closed, so that onDown() finds no connector to dial again with.
    m_connectors.clear();
    // A copy, because onDown() removes links from m_links.
    const QList<PeerLink *> links = m_links.values();
    for (PeerLink *link : links)
        link->close(QStringLiteral("unmounted"));
    m_links.clear();
    m_entries.clear();
    delete m_server;
    m_server = nullptr;
}

void PeerLinkManager::dial(Connector *connector)
{
    if (connector->link)
        return;
    // A link that the peer opened to us serves already: stay idle.
    if (connector->node != 0 && coveredElsewhere(connector->node, nullptr)) {
        // Looks again after 2000 ms. The back-off is left alone, since no attempt has failed.
        connector->timer->start(LastRetryMs / 2);
        return;
    }
    auto *socket = new QTcpSocket;
    auto *link = new PeerLink(socket, true, m_settings, this);
    // Link and signals are in place before the connect starts, so that onUp() and onDown() can
    // find the connector whatever the outcome.
    connector->link = link;
    adopt(link);
    socket->connectToHost(connector->entry.host, connector->entry.port);
}

void PeerLinkManager::adopt(PeerLink *link)
{
    m_links.insert(link->id(), link);
    link->setGate([this](PeerLink *l, bool open, PeerLink::GateClosed *closed) { gate(l, open, closed); });
    connect(link, &PeerLink::up, this, &PeerLinkManager::onUp);
    connect(link, &PeerLink::down, this, &PeerLinkManager::onDown);
    connect(link, &PeerLink::received, this,
            [this](PeerLink *l, const PeerFrames &frames) { emit received(l->id(), frames); });
    connect(link, &PeerLink::failure, this, [this, link](QString text) { failed(link, text); });
}

void PeerLinkManager::onIncoming()
{
    // One signal may stand for several pending connections, so they are taken until none is left.
    while (m_server && m_server->hasPendingConnections()) {
        QTcpSocket *socket = m_server->nextPendingConnection();
        const QHostAddress from = plain(socket->peerAddress());
        QString refusal;
        // The text leaves out the caller's port, so repeated calls from one address give the same
        // text and refuse() counts them as one.
        if (!admitted(m_entries, from))
            refusal = QStringLiteral("Peer link refused: %1 is not a configured peer").arg(from.toString());
        else if (waiting() >= MaxWaiting)
            refusal = QStringLiteral("Peer link refused: %1: too many links waiting for their greeting").arg(from.toString());
        if (!refusal.isEmpty()) {
            refuse(refusal);
            socket->abort();
            socket->deleteLater();
            continue;
        }
        adopt(new PeerLink(socket, false, m_settings, this));
    }
}

int PeerLinkManager::waiting() const
{
    int n = 0;
    for (const PeerLink *l : m_links) {
        // Closed links stay in m_links until onDown() and must not use up places meant for callers
        // still greeting.
        if (!l->outgoing() && !l->isUp() && !l->isClosed())
            ++n;
    }
    return n;
}

// The first refusal of a key is reported at once, later ones only raise its count. After one
// report and five repeats, the next timer tick tells of 5 more.
void PeerLinkManager::refuse(const QString &text, const QString &key)
{
    const QString &by = key.isEmpty() ? text : key;
    auto it = m_refusals.find(by);
    if (it != m_refusals.end()) {
        ++it->more;
        return;
    }
    m_refusals.insert(by, Refusal{text, 0});
    // A running timer is not restarted, or a steady stream of new refusals would put off the
    // counts for ever.
    if (!m_refusalTimer->isActive())
        m_refusalTimer->start();
    emit report(true, text);
}

void PeerLinkManager::failed(PeerLink *link, const QString &text)
{
    // A link that was up ends once: told each time.
    if (m_reported.contains(link->id())) {
        emit report(true, text);
        return;
    }
    QString key = text;
    const QString peer = link->peerText();
    const int port = peer.lastIndexOf(QLatin1Char(':'));
    if (!link->outgoing() && port > 0)
        key.replace(peer, peer.left(port));
    refuse(text, key);
}

void PeerLinkManager::setRefusalReportInterval(int ms)
{
    m_refusalTimer->setInterval(ms);
}

void PeerLinkManager::reportRefusals()
{
    for (auto it = m_refusals.begin(); it != m_refusals.end();) {
        // No repeat for a whole period: the key is forgotten, and its next refusal is reported at
        // once again.
        if (it->more == 0) {
            it = m_refusals.erase(it);
            continue;
        }
        emit report(true, QStringLiteral("%1 (%2 more times in the last minute)").arg(it->text).arg(it->more));
        it->more = 0;
        ++it;
    }
    if (m_refusals.isEmpty())
        m_refusalTimer->stop();
}

bool PeerLinkManager::coveredElsewhere(quint64 node, const PeerLink *except) const
{
    for (PeerLink *l : m_links) {
        if (l != except && l->isUp() && l->remoteNode() == node)
            return true;
    }
    return false;
}

void PeerLinkManager::onUp(PeerLink *link)
{
    for (Connector *c : qAsConst(m_connectors)) {
        if (c->link == link) {
            c->backoff = FirstRetryMs;
            c->node = link->remoteNode();
        }
    }
    // Both computers may dial each other: of two links between the same
    // pair, both keep the one dialled by the computer with the smaller id.
    const auto dialler = [this](const PeerLink *l) { return l->outgoing() ? m_settings.node : l->remoteNode(); };
    for (PeerLink *other : m_links) {
        if (other == link || !other->isUp() || other->remoteNode() != link->remoteNode())
            continue;
        const quint64 a = dialler(other), b = dialler(link);
        // Two links dialled by the same computer tie here, and the lower id stays.
        if (a < b || (a == b && other->id() < link->id())) {
            // Returns before m_reported is touched, so neither linkUp nor linkDown is emitted for
            // this link.
            link->retire();
            return;
        }
        other->retire();
        break;
    }
    // Recorded before the signal, so that a link ended by a linkUp handler still gets its
    // linkDown.
    m_reported.insert(link->id());
    emit linkUp(link->id(), link->descriptor(), link->peerText());
}

void PeerLinkManager::onDown(PeerLink *link, const QString &reason)
{
    const bool wasKnown = m_links.remove(link->id()) > 0;
    {
        // Its gate closed as it went down.
        QMutexLocker locker(&m_outboxMutex);
        const Direct d = m_direct.take(link->id());
        if (d.descriptor >= 0)
            ::close(d.descriptor);
    }
    // Deferred, because the link is still emitting the signal that led here and writeBatch() may
    // hold a pointer to it.
    link->deleteLater();
    // Already dropped by unmount(): nothing to report or to dial again.
    if (!wasKnown)
        return;
    // The hub hears of the end of every link that came up, and only of those.
    if (m_reported.remove(link->id()))
        emit linkDown(link->id(), reason);
    for (Connector *c : qAsConst(m_connectors)) {
        if (c->link == link || c->link.isNull()) {
            // A connector that stayed idle while this link served its
            // computer dials again soon, not at its next idle check.
            const bool wasCovering = c->link.isNull() && c->node != 0 && c->node == link->remoteNode()
                && c->timer->isActive() && c->timer->remainingTime() > FirstRetryMs;
            if (link->remoteNode() != 0)
                c->node = link->remoteNode();
            c->link = nullptr;
            // An idle check with 1800 ms to go is replaced by a dial after 250 ms; one with 200 ms
            // left simply runs out.
            if (wasCovering) {
                c->backoff = FirstRetryMs;
                c->timer->stop();
            }
            // Successive failures wait 250, 500, 1000, 2000 and then 4000 ms each time. A timer
            // already running is left alone, so the wait is not doubled without an attempt.
            if (!c->timer->isActive()) {
                c->timer->start(c->backoff);
                c->backoff = qMin(c->backoff * 2, LastRetryMs);
            }
        }
    }
}

void PeerLinkManager::post(int linkId, const QByteArray &frame)
{
    post(&linkId, 1, frame.constData(), frame.size());
}

void PeerLinkManager::gate(PeerLink *link, bool open, PeerLink::GateClosed *closed)
{
    QMutexLocker locker(&m_outboxMutex);
    if (open) {
        Direct &d = m_direct[link->id()];
        // A descriptor of the gate's own: the socket may close its own
        // (a peer that hung up) a moment before the link closes the gate,
        // and a writer must never write into whatever gets that number
        // next. Closed once the link is down.
        if (d.descriptor < 0)
            d.descriptor = ::fcntl(link->descriptor(), F_DUPFD_CLOEXEC, 0);
        // If the duplication failed the gate stays shut, and post() queues every frame for this
        // link.
        d.open = d.descriptor >= 0;
        return;
    }
    // find() rather than [], so that closing a gate that never opened leaves no entry behind.
    auto it = m_direct.find(link->id());
    if (it == m_direct.end())
        return;
    it->open = false;
    if (closed) {
        // The link gets the unsent bytes and how long ago the kernel last took some, in whole
        // milliseconds. sinceMs is left untouched if no direct write ever succeeded.
        closed->rest = std::move(it->rest);
        if (it->sentNs >= 0)
            closed->sinceMs = (nowNs() - it->sentNs) / 1000000;
    }
    // Needed after the move, which promises nothing about what is left, and also when the caller
    // passed no place for the rest.
    it->rest.clear();
}

void PeerLinkManager::post(const int *links, int count, const char *frame, int size)
{
    if (count <= 0)
        return;
    bool wake = false;
    {
        QMutexLocker locker(&m_outboxMutex);
        if (count == 1 && !m_direct.isEmpty()) {
            auto it = m_direct.find(links[0]);
            if (it != m_direct.end()) {
                const qint64 now = nowNs();
                // 50 µs is 50000 ns. The time is noted for queued frames too, so a burst with 20
                // µs between frames stays queued after its first.
                const bool idle = now - it->postedNs > qint64(DirectGapUs) * 1000;
                it->postedNs = now;
                // m_drainQueued stays true while drain() writes a batch, so a direct write cannot
                // overtake frames already taken out of m_outbox.
                if (idle && it->open && !m_drainQueued && m_outbox.frames.empty()) {
                    // Nothing queued or unsent for the link, and nothing on
                    // its way: straight to the kernel.
                    const qint64 sent = PeerLink::sendDirect(it->descriptor, frame, size);
                    if (sent > 0)
                        it->sentNs = now;
                    if (sent == size)
                        return;
                    // The kernel is full or the link broke: the peer-link
                    // thread takes over, a rest first.
                    it->open = false;
                    if (sent > 0) {
                        // If the kernel took 600 of 1000 bytes, the last 400 are kept. If it took
                        // none, the code falls through and queues the whole frame.
                        it->rest = QByteArray(frame + sent, int(size - sent));
                        m_rests.append(links[0]);
                        m_drainQueued = true;
                        locker.unlock();
                        QMetaObject::invokeMethod(this, &PeerLinkManager::drain, Qt::QueuedConnection);
                        return;
                    }
                }
            }
        }
        std::vector<Block> &blocks = m_outbox.blocks;
        // A block is filled only up to its capacity, so it is never reallocated: with 65000 of
        // 65536 bytes used, a 600-byte frame starts a new one.
        if (blocks.empty() || blocks.back().capacity() - blocks.back().size() < size_t(size)) {
            Block block;
            if (!m_spare.empty() && size <= BlockSize) {
                block.swap(m_spare.back());
                m_spare.pop_back();
            } else {
                // A frame above BlockSize gets a block of its own size, which drain() frees
                // instead of keeping.
                block.reserve(size_t(qMax(size, int(BlockSize))));
            }
            blocks.push_back(std::move(block));
        }
        Block &block = blocks.back();
        const int offset = int(block.size());
        block.insert(block.end(), frame, frame + size);
        // One record per link, all pointing at the same bytes.
        for (int i = 0; i < count; ++i)
            m_outbox.frames.push_back(Outbox::Frame{links[i], int(blocks.size()) - 1, offset, size});
        // While a drain is on its way or running, it takes this frame too.
        wake = !m_drainQueued;
        m_drainQueued = true;
    }
    if (wake)
        QMetaObject::invokeMethod(this, &PeerLinkManager::drain, Qt::QueuedConnection);
}

void PeerLinkManager::drain()
{
    // Batches that arrive while one is written are taken in the same turn,
    // a few at most, so that the links' own events are not kept waiting.
    for (int round = 0;; ++round) {
        QVector<int> rests;
        {
            QMutexLocker locker(&m_outboxMutex);
            // The blocks written last are used again.
            for (Block &block : m_batch.blocks) {
                // At most 64 blocks of 64 KiB, 4 MiB in all, are kept; the clear below frees the
                // others.
                if (int(m_spare.size()) < SpareBlocks && block.capacity() == size_t(BlockSize)) {
                    block.clear();
                    m_spare.push_back(std::move(block));
                }
            }
            m_batch.blocks.clear();
            // Emptiness is checked and the flag cleared under one lock. Otherwise a frame posted
            // in between would see a drain on its way and wait with nobody to write it.
            if (m_outbox.frames.empty() && m_rests.isEmpty()) {
                m_drainQueued = false;
                return;
            }
            // Eight batches have been written by now. The flag stays true, so post() neither wakes
            // a second drain nor writes directly before the next turn.
            if (round == MaxDrainRounds) {
                locker.unlock();
                QMetaObject::invokeMethod(this, &PeerLinkManager::drain, Qt::QueuedConnection);
                return;
            }
            rests.swap(m_rests);
            // post() gets the emptied batch to fill, and the writing below needs no lock.
            std::swap(m_outbox, m_batch);
        }
        // The rest of a frame a writer began goes before what was queued
        // after it (the link may have sent it already).
        for (int id : qAsConst(rests)) {
            // Closing the gate is how the link takes over the rest; an id no longer in m_links is
            // passed over.
            if (PeerLink *link = m_links.value(id, nullptr))
                link->closeGate();
        }
        writeBatch(m_batch);
        // The blocks stay until the next round, because m_spare may be touched only under the
        // mutex.
        m_batch.frames.clear();
    }
}

void PeerLinkManager::writeBatch(const Outbox &batch)
{
    // A link closed on the way stays until the event loop deletes it. The
    // links write the frames in place; the batch outlives their flush.
    QVarLengthArray<PeerLink *, 8> touched;
    PeerLink *last = nullptr;
    for (const Outbox::Frame &f : batch.frames) {
        // Runs of frames for one link skip the map lookup.
        PeerLink *link = last && last->id() == f.link ? last : m_links.value(f.link, nullptr);
        // Frames for a link that is gone or not up are dropped without a report.
        if (!link || !link->isUp())
            continue;
        link->queue(batch.blocks[size_t(f.block)].data() + f.offset, f.size);
        last = link;
        if (!touched.contains(link))
            touched.append(link);
    }
    // Flushed only after every frame is queued, so each link sends its share of the batch
    // together.
    for (PeerLink *link : touched)
        link->flush();
}
