#include "peerhub.h"
#include "peerlink.h"
#include "peerlinkmanager.h"
#include "publication.h"
#include "publicationregistration.h"
#include "statusreport.h"

#include <QCoreApplication>
#include <QDebug>
#include <QRandomGenerator>
#include <QThread>
#include <QTimer>
#include <QVarLengthArray>

#include <algorithm>
#include <atomic>
#include <memory>

Q_LOGGING_CATEGORY(lcPeer, "tarn.peer")

namespace {

QBasicMutex g_hubMutex;
PeerHub *g_hub = nullptr;

// The write that applies a received frame, so that its own change is not
// sent back to the link it came from. Set and consumed in the main thread.
struct Inbound
{
    Publication *publication = nullptr;
    int link = -1;
    quint16 index = 0;
    quint16 count = 0;
    bool reset = false;
    QVariant tag;
};
thread_local Inbound t_inbound;

// The publication whose own pending changes are being written again over
// content from its server: such writes go nowhere.
thread_local Publication *t_replay = nullptr;

// A numbered change of a subscriber being written here: its Applied goes to
// that subscriber before anything a handler answers to the change, which is
// newer than the change.
struct Answer
{
    Publication *publication = nullptr;
    int link = -1;
    quint64 change = 0;
    QString name;
};
thread_local Answer t_answer;

// Numbers of the changes a subscriber sends to its servers; rising across
// all names of the process.
std::atomic<quint64> g_change{0};

} // namespace

PeerHub *PeerHub::instance()
{
    QMutexLocker locker(&g_hubMutex);
    if (!g_hub)
        g_hub = new PeerHub();
    return g_hub;
}

QVariant PeerHub::snapshotTag()
{
    return QVariant(QStringLiteral("init"));
}

PeerHub::PeerHub()
    : QObject(nullptr), m_registry(GetCloudInstance()), m_node(QRandomGenerator::system()->generate64() | 1)
{
    qRegisterMetaType<PeerMessage>("PeerMessage");
    if (thread() != m_registry->thread())
        moveToThread(m_registry->thread());
    connect(m_registry, &PublicationRegistration::SignalMadeGlobal, this, &PeerHub::reconcile);
    connect(m_registry, &PublicationRegistration::SignalModeChanged, this, &PeerHub::reconcile);
    connect(m_registry, &PublicationRegistration::SignalNewPublication, this, [this](QString name) {
        if (Publication *p = m_registry->findPublication(name))
            observe(p);
        reconcile(name);
    });
    for (const QString &name : m_registry->GetAllPublicationNames()) {
        if (Publication *p = m_registry->findPublication(name))
            observe(p);
    }
}

void PeerHub::setManager(PeerLinkManager *manager)
{
    QMutexLocker locker(&m_routeMutex);
    m_manager = manager;
}

void PeerHub::observe(Publication *publication)
{
    if (m_observed.contains(publication))
        return;
    m_observed.insert(publication);
    connect(publication, &Publication::SignalInterestChanged, this,
            [this](QString name, bool) { reconcile(name); }, Qt::QueuedConnection);
}

bool PeerHub::isLocal(const QString &name) const
{
    return m_registry->TestLastChance(name) == PublicationRegistration::Local;
}

bool PeerHub::announcedHere(const QString &name) const
{
    if (isLocal(name) || !m_registry->findPublication(name))
        return false;
    return m_registry->isGlobal(name) || m_registry->isOwnedHere(name);
}

bool PeerHub::servesHere(const QString &name) const
{
    if (!announcedHere(name))
        return false;
    if (m_registry->isOwnedHere(name))
        return true;
    // A peer that owns the name serves it for the whole bus.
    for (const Link &l : m_links) {
        if (l.announced.value(name, false))
            return false;
    }
    return true;
}

bool PeerHub::wantsHere(const QString &name) const
{
    if (isLocal(name) || servesHere(name))
        return false;
    Publication *p = m_registry->findPublication(name);
    if (!p || p->subscriberCount() == 0)
        return false;
    // A name a peer announces is taken from it. Any other name is asked for
    // only when nothing here has written it: a name that a program of this
    // computer publishes for itself is not replaced by a peer's name.
    for (const Link &l : m_links) {
        if (l.announced.contains(name) || l.subscribed.contains(name))
            return true;
    }
    return p->size() == 0;
}

int PeerHub::chooseUpstream(const QString &name) const
{
    const int current = m_upstream.value(name, -1);
    int owner = -1, any = -1;
    for (const Link &l : m_links) {
        auto it = l.announced.constFind(name);
        if (it == l.announced.cend())
            continue;
        if (it.value() && owner < 0)
            owner = l.id;
        if (any < 0)
            any = l.id;
    }
    if (owner >= 0)
        return m_links.value(current).announced.value(name, false) ? current : owner;
    if (current >= 0 && m_links.contains(current) && m_links.value(current).announced.contains(name))
        return current;
    return any;
}

int PeerHub::nameCount() const
{
    QSet<QString> names = m_relays;
    for (auto it = m_announcedSent.cbegin(); it != m_announcedSent.cend(); ++it)
        names.insert(it.key());
    for (auto it = m_upstream.cbegin(); it != m_upstream.cend(); ++it)
        names.insert(it.key());
    for (const Link &l : m_links) {
        for (auto it = l.announced.cbegin(); it != l.announced.cend(); ++it)
            names.insert(it.key());
        names.unite(l.wants);
        names.unite(l.served);
        names.unite(l.subscribed);
    }
    for (const Lingering &l : m_lingering)
        names.unite(l.names);
    QMutexLocker locker(&m_routeMutex);
    names.unite(m_peerNames);
    for (const Route &r : m_routes)
        names.insert(r.name);
    return names.size();
}

void PeerHub::setFrameSink(FrameSink sink)
{
    QMutexLocker locker(&m_routeMutex);
    m_sink = std::move(sink);
}

void PeerHub::sendTo(int link, const QByteArray &frame)
{
    sendTo(&link, 1, frame.constData(), frame.size());
}

void PeerHub::sendTo(const int *links, int count, const char *frame, int size)
{
    QMutexLocker locker(&m_routeMutex);
    if (m_sink) {
        const FrameSink sink = m_sink;
        locker.unlock();
        const QByteArray bytes(frame, size);
        for (int i = 0; i < count; ++i)
            sink(links[i], bytes);
        return;
    }
    // Under the lock: the manager outlives setManager(nullptr).
    if (m_manager)
        m_manager->post(links, count, frame, size);
}

void PeerHub::sendAll(const QByteArray &frame)
{
    for (const Link &l : qAsConst(m_links))
        sendTo(l.id, frame);
}

void PeerHub::reconcile(const QString &name)
{
    Publication *publication = m_registry->findPublication(name);

    // What this process announces: the names it serves. A global name that
    // a peer owns is not announced here; this process takes it from the owner.
    const bool global = announcedHere(name);
    const bool serve = servesHere(name);
    const bool owner = m_registry->isOwnedHere(name);
    if (serve && (!m_announcedSent.contains(name) || m_announcedSent.value(name) != owner)) {
        m_announcedSent.insert(name, owner);
        sendAll(PeerWire::announce(name, owner));
    } else if (!serve && m_announcedSent.remove(name)) {
        sendAll(PeerWire::withdraw(name));
    }

    // Whom it serves.
    QVector<int> fresh;
    QVector<int> downstream;
    for (Link &l : m_links) {
        const bool should = serve && l.wants.contains(name);
        if (should) {
            downstream.append(l.id);
            if (!l.served.contains(name)) {
                l.served.insert(name);
                fresh.append(l.id);
            }
        } else {
            l.served.remove(name);
        }
    }

    // Where it takes the name from.
    const bool want = wantsHere(name);
    const int upstream = want ? chooseUpstream(name) : -1;
    if (upstream >= 0)
        m_upstream.insert(name, upstream);
    else
        m_upstream.remove(name);
    for (Link &l : m_links) {
        // Until a peer announces the name, every peer is asked: one that
        // holds it may then be asked to relay it.
        const bool should = want && (upstream < 0 || l.id == upstream);
        if (should && !l.subscribed.contains(name)) {
            l.subscribed.insert(name);
            sendTo(l.id, PeerWire::subscribe(name));
        } else if (!should && l.subscribed.remove(name)) {
            sendTo(l.id, PeerWire::unsubscribe(name));
        }
    }

    // Relay requests.
    bool wanted = false;
    for (const Link &l : qAsConst(m_links))
        wanted = wanted || l.wants.contains(name);
    if (!m_relays.contains(name)) {
        if (wanted && publication && !isLocal(name) && !global) {
            m_relays.insert(name);
            m_registry->setRelayRequest(name, true);
        }
    } else if (!wanted || !publication || isLocal(name)) {
        m_relays.remove(name);
        m_registry->setRelayRequest(name, false);
    }

    bool peerNamed = false;
    {
        // Names written here before they are taken from the peer serving them.
        // A name of a second link that closed counts until the link that
        // stays announces it again.
        bool byPeer = lingers(name);
        for (const Link &l : qAsConst(m_links))
            byPeer = byPeer || l.announced.contains(name);
        QMutexLocker locker(&m_routeMutex);
        peerNamed = byPeer && !serve && !isLocal(name);
        if (peerNamed)
            m_peerNames.insert(name);
        else
            m_peerNames.remove(name);
    }
    if (!publication)
        return;
    if ((upstream >= 0 || !downstream.isEmpty() || peerNamed) && !m_forwarding.contains(publication)) {
        // Stays connected once made: forward() looks at the route each time.
        m_forwarding.insert(publication);
        connect(publication, &MemoryAtom::SignalUpdateHasOccured, this,
                [this, publication](qint16 index, qint16 count, QVariant src) {
                    forward(publication, quint16(index), quint16(count), src, false);
                },
                Qt::DirectConnection);
        connect(publication, &MemoryAtom::SignalDataResetHasOccured, this,
                [this, publication](qint16 size, QVariant src) { forward(publication, 0, quint16(size), src, true); },
                Qt::DirectConnection);
    }
    bool early = false;
    {
        QMutexLocker locker(&m_routeMutex);
        if (upstream < 0 && downstream.isEmpty()) {
            m_routes.remove(publication);
        } else {
            Route &route = m_routes[publication];
            if (route.nameBytes.isEmpty() || route.name != name) {
                route.name = name;
                route.nameBytes = PeerWire::nameBytes(name);
            }
            if (route.upstream != upstream)
                route.pending.clear(); // a new server has not seen them
            route.upstream = upstream;
            route.downstream = downstream;
        }
        early = upstream >= 0 && m_early.contains(publication);
        // Kept while the name waits for the link that stays to announce it.
        if (upstream < 0 && !lingers(name))
            m_early.remove(publication);
    }
    if (early)
        sendEarly(publication, upstream);
    // The route is in place first: a write after this read reaches the peer
    // as an update, one before it is in the content.
    if (!fresh.isEmpty()) {
        const QByteArray frame = PeerWire::snapshot(name, snapshotTag(), publication->readArray(0, 0));
        for (int id : qAsConst(fresh))
            sendTo(id, frame);
    }
}

void PeerHub::widen(Early &early, bool reset, int index, int count, const QVariant &tag)
{
    if (reset || early.reset) {
        early = Early{true, 0, 0, tag};
    } else if (early.end == 0) {
        early = Early{false, index, index + count, tag};
    } else {
        early.start = qMin(early.start, index);
        early.end = qMax(early.end, index + count);
        early.tag = tag;
    }
}

void PeerHub::sendEarly(Publication *publication, int upstream)
{
    Early early;
    {
        QMutexLocker locker(&m_routeMutex);
        early = m_early.take(publication);
    }
    // The current content of what was written: the server takes it as a
    // change of this computer, after the subscription.
    const ZentVArray values = early.reset ? publication->readArray(0, 0)
                                          : publication->readArray(early.start, early.end - early.start);
    if (!early.reset && values.isEmpty())
        return;
    const QVariant tag = early.tag;
    Pending p{++g_change, early.reset, quint16(early.reset ? 0 : early.start), values, tag};
    {
        QMutexLocker locker(&m_routeMutex);
        auto it = m_routes.find(publication);
        if (it == m_routes.end() || it->upstream != upstream)
            return;
        it->pending.append(p);
    }
    const QString name = publication->name();
    sendTo(upstream, p.reset ? PeerWire::reset(name, tag, values, p.change)
                             : PeerWire::update(name, p.index, tag, values, p.change));
}

void PeerHub::replayPending(Publication *publication, int link)
{
    QVector<Pending> again;
    {
        QMutexLocker locker(&m_routeMutex);
        auto it = m_routes.constFind(publication);
        if (it != m_routes.cend() && it->upstream == link)
            again = it->pending;
    }
    for (const Pending &p : qAsConst(again)) {
        t_replay = publication;
        if (p.reset)
            publication->resetArray(p.values, p.tag);
        else
            publication->insertArray(p.index, p.values, p.tag);
        t_replay = nullptr;
    }
}

void PeerHub::reconcileAll(const Link *ended)
{
    QSet<QString> names;
    for (const QString &n : m_registry->GetAllPublicationNames())
        names.insert(n);
    const auto add = [&names](const Link &l) {
        for (auto it = l.announced.cbegin(); it != l.announced.cend(); ++it)
            names.insert(it.key());
        names.unite(l.wants);
    };
    for (const Link &l : qAsConst(m_links))
        add(l);
    if (ended)
        add(*ended);
    for (auto it = m_announcedSent.cbegin(); it != m_announcedSent.cend(); ++it)
        names.insert(it.key());
    names.unite(m_relays);
    QStringList sorted = names.values();
    sorted.sort();
    for (const QString &n : qAsConst(sorted))
        reconcile(n);
}

void PeerHub::linkUp(int id, int descriptor, QString peer)
{
    endLingering(descriptor);
    Link link;
    link.id = id;
    link.descriptor = descriptor;
    link.peer = peer;
    m_links.insert(id, link);
    for (auto it = m_announcedSent.cbegin(); it != m_announcedSent.cend(); ++it)
        sendTo(id, PeerWire::announce(it.key(), it.value()));
    reconcileAll();
    report(false, QStringLiteral("Peer link to %1 up").arg(peer));
    // Global subscriptions publish their state again for the new peer.
    for (const QString &name : m_registry->globalNames()) {
        if (Publication *p = m_registry->findPublication(name))
            p->peerConnected();
    }
}

void PeerHub::linkDown(int id, QString reason)
{
    auto it = m_links.find(id);
    if (it == m_links.end())
        return;
    const Link link = it.value();
    m_links.erase(it);
    const bool duplicate = reason == QLatin1String("duplicate");
    {
        QMutexLocker locker(&m_routeMutex);
        for (auto r = m_routes.begin(); r != m_routes.end(); ++r) {
            r->downstream.removeAll(id);
            if (r->upstream != id)
                continue;
            // A second link to the computer closed: the computer dropped
            // what came on it after its farewell, and applied everything
            // before it (its Applied came first). What it did not apply goes
            // to it again over the link that stays, as a change with the
            // current values, like a write made before the name is taken.
            if (duplicate) {
                for (const Pending &p : qAsConst(r->pending))
                    widen(m_early[r.key()], p.reset, p.index, p.values.size(), p.tag);
            }
            r->upstream = -1;
            r->pending.clear();
        }
    }
    // A second link to the same computer ends without a word: the computer
    // stays linked, and its names stay possible while its other link
    // announces them.
    if (duplicate) {
        linger(link);
        reconcileAll(&link);
        return;
    }
    // The computer may be gone as a whole: nothing stands in for it.
    endAllLingering();
    m_registry->remotePeerLost(link.descriptor);
    // Its names go as if withdrawn, unless another link announces them.
    reconcileAll(&link);
    // An unmount is no fault.
    const bool orderly = reason == QLatin1String("unmounted");
    report(!orderly, QStringLiteral("Peer link to %1 lost: %2").arg(link.peer, reason));
}

void PeerHub::linger(const Link &link)
{
    // A descriptor is a socket's: it is given anew once that socket closes.
    endLingering(link.descriptor);
    if (link.announced.isEmpty()) {
        m_registry->remotePeerLost(link.descriptor);
        return;
    }
    Lingering &l = m_lingering[link.descriptor];
    l.token = ++m_lingerToken;
    for (auto it = link.announced.cbegin(); it != link.announced.cend(); ++it)
        l.names.insert(it.key());
    const int descriptor = link.descriptor;
    const quint64 token = l.token;
    QTimer::singleShot(DuplicateGraceMs, this, [this, descriptor, token] {
        auto it = m_lingering.constFind(descriptor);
        if (it != m_lingering.cend() && it->token == token)
            endLingering(descriptor);
    });
}

void PeerHub::endLingering(int descriptor)
{
    auto it = m_lingering.find(descriptor);
    if (it == m_lingering.end())
        return;
    const QSet<QString> names = it->names;
    m_lingering.erase(it);
    m_registry->remotePeerLost(descriptor);
    // Names the remaining link did not announce again: no longer taken
    // from the computer (writes kept for it are dropped).
    for (const QString &name : names)
        reconcile(name);
}

bool PeerHub::lingers(const QString &name) const
{
    for (const Lingering &l : m_lingering) {
        if (l.names.contains(name))
            return true;
    }
    return false;
}

void PeerHub::endAllLingering()
{
    const QList<int> descriptors = m_lingering.keys();
    for (int d : descriptors)
        endLingering(d);
}

void PeerHub::lingeringAnnounced(int descriptor, const QString &name)
{
    if (m_lingering.isEmpty())
        return;
    const QList<int> descriptors = m_lingering.keys();
    for (int d : descriptors) {
        if (d == descriptor)
            continue;
        Lingering &l = m_lingering[d];
        if (l.names.remove(name) && l.names.isEmpty())
            endLingering(d);
    }
}

void PeerHub::handOverUp(int id, int descriptor, const QString &peer)
{
    Arrival a;
    a.kind = Arrival::Up;
    a.id = id;
    a.descriptor = descriptor;
    a.text = peer;
    handOver(std::move(a));
}

void PeerHub::handOverDown(int id, const QString &reason)
{
    Arrival a;
    a.kind = Arrival::Down;
    a.id = id;
    a.text = reason;
    handOver(std::move(a));
}

void PeerHub::handOver(int id, const PeerFrames &frames)
{
    bool wake = false;
    {
        QMutexLocker locker(&m_inboxMutex);
        for (const PeerFrames::Body &b : frames.bodies) {
            Arrival a;
            a.id = id;
            a.bytes = frames.bytes;
            a.at = b.at;
            a.size = b.size;
            m_inbox.push_back(std::move(a));
        }
        // While a take is on its way, it takes these too.
        wake = !m_takeQueued;
        m_takeQueued = true;
    }
    if (wake)
        QMetaObject::invokeMethod(this, &PeerHub::takeArrivals, Qt::QueuedConnection);
}

void PeerHub::handOverReport(bool error, const QString &text)
{
    Arrival a;
    a.kind = error ? Arrival::ReportError : Arrival::Report;
    a.text = text;
    handOver(std::move(a));
}

void PeerHub::handOver(Arrival &&arrival)
{
    bool wake = false;
    {
        QMutexLocker locker(&m_inboxMutex);
        m_inbox.push_back(std::move(arrival));
        // While a take is on its way, it takes this one too.
        wake = !m_takeQueued;
        m_takeQueued = true;
    }
    if (wake)
        QMetaObject::invokeMethod(this, &PeerHub::takeArrivals, Qt::QueuedConnection);
}

void PeerHub::takeArrivals()
{
    {
        QMutexLocker locker(&m_inboxMutex);
        // What arrives from now on is taken by the next turn: a handler
        // that runs an event loop of its own still hears of it.
        m_takeQueued = false;
        if (m_next == m_taken.size()) {
            m_taken.clear();
            m_next = 0;
        }
        // The two lists change places when nothing waits here: neither is
        // allocated again.
        if (m_taken.empty()) {
            m_taken.swap(m_inbox);
        } else {
            for (Arrival &a : m_inbox)
                m_taken.push_back(std::move(a));
            m_inbox.clear();
        }
    }
    // Taken one by one, so that an event loop run by a handler goes on
    // with the next one, in order. A frame's bytes are let go as soon as
    // it is handled, so that its link can read into them again.
    while (m_next < m_taken.size()) {
        const Arrival a = std::move(m_taken[m_next++]);
        switch (a.kind) {
        case Arrival::Up:
            linkUp(a.id, a.descriptor, a.text);
            break;
        case Arrival::Down:
            linkDown(a.id, a.text);
            break;
        case Arrival::Message:
            handleFrame(a);
            break;
        case Arrival::Report:
        case Arrival::ReportError:
            report(a.kind == Arrival::ReportError, a.text);
            break;
        }
    }
}

void PeerHub::handleFrame(const Arrival &arrival)
{
    if (m_depth == int(m_decoded.size()))
        m_decoded.emplace_back(new PeerMessage);
    PeerMessage &message = *m_decoded[size_t(m_depth)];
    struct Deeper
    {
        int &depth;
        ~Deeper() { --depth; }
    } deeper{++m_depth};
    // The link checked the frame: it decodes.
    if (PeerWire::decode(QByteArray::fromRawData(arrival.bytes->data() + arrival.at, arrival.size), message,
                         nullptr, &m_recent))
        handle(arrival.id, message);
    else
        PeerLink::handled(message);
    // Values beyond those kept in place go back to the heap.
    if (message.values.capacity() > 256)
        m_decoded[size_t(m_depth - 1)].reset(new PeerMessage);
}

void PeerHub::received(int id, PeerMessage message)
{
    handle(id, message);
}

void PeerHub::handle(int id, const PeerMessage &message)
{
    PeerLink::handled(message);
    auto it = m_links.find(id);
    if (it == m_links.end())
        return;
    const QString name = message.name;
    // A name held in mode local takes nothing from the bus.
    if (isLocal(name))
        return;
    switch (message.type) {
    case PeerMessage::Announce:
        if (!roomFor(*it, it->announced.size(), it->announced.contains(name)))
            return;
        it->announced.insert(name, message.owner);
        m_registry->remotePublicationAdded(it->descriptor, name);
        lingeringAnnounced(it->descriptor, name);
        reconcile(name);
        return;
    case PeerMessage::Withdraw:
        if (it->announced.remove(name)) {
            m_registry->remotePublicationRemoved(it->descriptor, name);
            reconcile(name);
        }
        return;
    case PeerMessage::Subscribe:
        if (!roomFor(*it, it->wants.size(), it->wants.contains(name)))
            return;
        it->wants.insert(name);
        reconcile(name);
        return;
    case PeerMessage::Unsubscribe:
        it->wants.remove(name);
        it->served.remove(name);
        reconcile(name);
        return;
    case PeerMessage::Update:
    case PeerMessage::Reset:
    case PeerMessage::Snapshot:
        apply(id, message);
        return;
    case PeerMessage::Applied:
        // The server wrote our changes up to this one: its content from now
        // on holds them.
        if (m_upstream.value(name, -1) == id) {
            if (Publication *p = m_registry->findPublication(name)) {
                QMutexLocker locker(&m_routeMutex);
                auto r = m_routes.find(p);
                if (r != m_routes.end() && r->upstream == id) {
                    auto &pending = r->pending;
                    pending.erase(std::remove_if(pending.begin(), pending.end(),
                                                 [&](const Pending &c) { return c.change <= message.change; }),
                                  pending.end());
                }
            }
        }
        return;
    default:
        return;
    }
}

bool PeerHub::servedTo(int link, const QString &name) const
{
    const auto it = m_links.constFind(link);
    return it != m_links.cend() && it->served.contains(name);
}

bool PeerHub::roomFor(Link &link, int count, bool known)
{
    if (known || count < MaxNamesPerLink)
        return true;
    if (!link.tooMany) {
        link.tooMany = true;
        report(true, QStringLiteral("Peer link %1 sends more than %2 names; further names are ignored")
                         .arg(link.peer)
                         .arg(MaxNamesPerLink));
    }
    return false;
}

void PeerHub::apply(int link, const PeerMessage &message)
{
    const QString &name = message.name;
    const bool fromUpstream = m_upstream.value(name, -1) == link;
    const bool fromDownstream = message.type != PeerMessage::Snapshot
                                && servedTo(link, name) && servesHere(name);
    // A numbered change of a subscriber is answered once it is written (or
    // refused), so that the subscriber stops writing it over our content.
    struct Answering
    {
        PeerHub *hub;
        ~Answering()
        {
            if (t_answer.change != 0)
                hub->sendTo(t_answer.link, PeerWire::applied(t_answer.name, t_answer.change));
            t_answer = Answer();
        }
    };
    Publication *publication = m_registry->findPublication(name);
    std::unique_ptr<Answering> answering;
    if (!fromUpstream && message.change != 0 && message.type != PeerMessage::Snapshot) {
        t_answer = Answer{publication, link, message.change, name};
        answering.reset(new Answering{this});
    }
    if (!fromUpstream && !fromDownstream)
        return;
    if (!publication)
        return;
    const int n = message.values.size();
    const auto write = [&](bool reset, quint16 index) {
        t_inbound = Inbound{publication, link, index, quint16(n), reset, message.tag};
        if (reset)
            publication->resetArray(message.values, message.tag);
        else
            publication->insertArray(index, message.values, message.tag);
        t_inbound = Inbound();
    };
    switch (message.type) {
    case PeerMessage::Update:
        write(false, message.index);
        break;
    case PeerMessage::Reset:
        write(true, 0);
        break;
    case PeerMessage::Snapshot:
        // The content of the serving peer, whole: what it lacks goes here too.
        if (publication->size() > n)
            write(true, 0);
        write(false, 0);
        break;
    default:
        break;
    }
    // Content older than our own changes still on their way: those are
    // written again over it, as the server will have them.
    if (fromUpstream)
        replayPending(publication, link);
}

void PeerHub::forward(Publication *publication, quint16 index, quint16 count, const QVariant &src, bool reset)
{
    if (t_replay == publication)
        return;
    QVarLengthArray<int, 8> targets;
    QByteArray nameBytes;
    quint64 change = 0;
    {
        QMutexLocker locker(&m_routeMutex);
        auto it = m_routes.constFind(publication);
        if (it == m_routes.cend()) {
            // Written before this computer takes the name from the peer
            // that serves it: sent to that peer once it is taken.
            if (t_inbound.publication != publication && m_peerNames.contains(publication->name()))
                widen(m_early[publication], reset, int(index), int(count), src);
            return;
        }
        if (!m_manager && !m_sink)
            return;
        int skip = -1;
        Inbound &in = t_inbound;
        // A subscriber that answers the received change with a write of its
        // own (another tag) is heard by the peer; the received change is not
        // sent back. Should a handler repeat the very same write, either
        // change carries the same current values.
        if (in.publication == publication && in.reset == reset && in.index == index && in.count == count
            && in.tag == src) {
            skip = in.link;
            in.publication = nullptr; // one change per received frame
        }
        if (it->upstream >= 0 && it->upstream != skip) {
            targets.append(it->upstream);
            change = ++g_change;
        }
        for (int id : it->downstream) {
            if (id != skip)
                targets.append(id);
        }
        if (targets.isEmpty())
            return;
        nameBytes = it->nameBytes;
    }
    const int start = reset ? 0 : int(index);
    const int span = reset ? 0 : int(count);
    // Encoded into a buffer of this thread that keeps its room, and copied
    // once into the peer-link thread's outbox, whatever the number of links.
    thread_local tarn::ByteWriter frame;
    frame.truncate(0);
    const auto encode = [&](const QVariant *v, int n, quint64 number) {
        if (reset)
            PeerWire::appendReset(frame, nameBytes, src, v, n, number);
        else
            PeerWire::appendUpdate(frame, nameBytes, index, src, v, n, number);
    };
    ZentVArray values;
    if (change) {
        // Kept until the server has applied it.
        values = publication->readArray(start, span);
        encode(values.constData(), values.size(), change);
    } else {
        // Encoded straight from the publication, without a copy.
        publication->lendArray(start, span, [&](const QVariant *v, int n) { encode(v, n, 0); });
    }
    if (t_answer.publication == publication && t_answer.change != 0
        && std::find(targets.cbegin(), targets.cend(), t_answer.link) != targets.cend()) {
        // A handler answers a subscriber's change: the subscriber hears
        // first that its change is written, then the newer answer.
        sendTo(t_answer.link, PeerWire::applied(t_answer.name, t_answer.change));
        t_answer.change = 0;
    }
    if (change) {
        QMutexLocker locker(&m_routeMutex);
        auto it = m_routes.find(publication);
        if (it == m_routes.end() || it->upstream != targets.first())
            return;
        if (it->pending.size() >= MaxPending)
            it->pending.removeFirst();
        it->pending.append(Pending{change, reset, index, values, src});
    }
    sendTo(targets.constData(), targets.size(), frame.data().constData(), frame.size());
}

void PeerHub::report(bool error, QString text)
{
    tarn::reportStatus(error ? tarn::StatusKind::Error : tarn::StatusKind::Message, text, lcPeer());
}
