/*
 * Holds the process-wide table of publications and records who offers, owns, shares or retains
 * each name. Subscriptions get their publication through attachPublication, while peers report
 * their names through the remote... methods. Names offered here, global uses and owner claims are
 * counted, so signals mark the first use and the last release. State changes under m_mutex and
 * signals go out after the unlock, mostly through inMainThread. Retention hooks into a
 * publication's change signals and copies each change to the registered store.
 */
#include "publicationregistration.h"
#include "publication.h"
#include "retain.h"
#include "subscription.h"

#include <QCoreApplication>
#include <QThread>
#include <QWidget>

namespace {
QBasicMutex g_instanceMutex;
PublicationRegistration *g_instance = nullptr;
const QVariant g_initTag(QStringLiteral("init"));

// The names that read() gives under the lock, sorted.
template <class F>
QStringList sortedUnder(QMutex &mutex, F read)
{
    QStringList names;
    {
        QMutexLocker locker(&mutex);
        // read() runs with the mutex held and must not lock it again; sorting waits until after
        // the unlock to keep the lock short.
        names = read();
    }
    names.sort();
    return names;
}
} // namespace

PublicationRegistration::PublicationRegistration() : QObject(nullptr)
{
    platform::registerMetaTypes();
    // The registry belongs to the main thread, whoever asks for it first.
    QCoreApplication *app = QCoreApplication::instance();
    // inMainThread relies on this: it queues to the registry's own thread. Without an application
    // object yet, the registry stays in the thread that created it.
    if (app && app->thread() != QThread::currentThread())
        moveToThread(app->thread());
}

PublicationRegistration::~PublicationRegistration() = default;

PublicationRegistration *PublicationRegistration::instance()
{
    // Creation happens under the lock, so two threads asking at the same moment get the same
    // registry.
    QMutexLocker locker(&g_instanceMutex);
    if (!g_instance)
        g_instance = new PublicationRegistration();
    return g_instance;
}

PublicationRegistration *InitCloudInstance(QObject *parent)
{
    // The registry lives as long as the process: subscriptions owned by any
    // object may still detach from it late in shut-down, so the caller's
    // object is not made its owner.
    Q_UNUSED(parent)
    return PublicationRegistration::instance();
}

PublicationRegistration *GetCloudInstance()
{
    return PublicationRegistration::instance();
}

QStringList GetAllPublicationNames()
{
    return GetCloudInstance()->GetAllPublicationNames();
}

template <class F>
void PublicationRegistration::inMainThread(F emitter)
{
    // In the registry's own thread the signal goes out before this returns, elsewhere it is
    // queued. A queued emitter outlives its caller, so the lambdas given here must capture their
    // values by copy.
    if (QThread::currentThread() == thread())
        emitter();
    else
        QMetaObject::invokeMethod(this, emitter, Qt::QueuedConnection);
}

QString PublicationRegistration::bareName(const QString &name)
{
    // One suffix is removed at most; the tables for publications, modes and claims are keyed by
    // the name without it.
    if (name.endsWith(QLatin1String(OwnerSuffix)))
        return name.left(name.size() - int(qstrlen(OwnerSuffix)));
    return name;
}

bool PublicationRegistration::isOwnerClaim(const QString &name)
{
    return name.endsWith(QLatin1String(OwnerSuffix));
}

Publication *PublicationRegistration::attachPublication(const QString &name)
{
    const QString bare = bareName(name);
    Publication *publication = nullptr;
    bool created = false;
    bool claimed = false;
    {
        QMutexLocker locker(&m_mutex);
        // The count rises with each claim, but only the step from 0 to 1 can announce one, and not
        // when the name's mode is Local. A name without the suffix does not touch the count.
        if (isOwnerClaim(name) && m_ownerClaims[bare]++ == 0)
            claimed = m_modes.value(bare, NotEntered) != Local;
        publication = m_publications.value(bare, nullptr);
        if (!publication) {
            publication = new Publication(bare);
            // An object can only be pushed away from its current thread, so the creating thread
            // moves it, before others can find it in the table.
            if (publication->thread() != thread())
                publication->moveToThread(thread());
            m_publications.insert(bare, publication);
            created = true;
        }
    }
    // The signals wait until the lock is released, since receivers may call the registry again.
    if (created) {
        inMainThread([this, bare] {
            emit SignalNewPublication(bare);
            emit SignalNewPossiblePublication(bare);
        });
    }
    if (claimed) {
        inMainThread([this, bare] {
            emit SignalGlobal(bare, true);
            emit SignalModeChanged(bare);
        });
    }
    return publication;
}

Publication *PublicationRegistration::findPublication(const QString &name)
{
    QMutexLocker locker(&m_mutex);
    return m_publications.value(bareName(name), nullptr);
}

QStringList PublicationRegistration::GetAllPublicationNames()
{
    return sortedUnder(m_mutex, [this] { return m_publications.keys(); });
}

QStringList PublicationRegistration::GetAllPossibleNames()
{
    // QMap keeps its keys in order, so this list is sorted without a further step.
    return GetAllPossibleNamesAndInstances().keys();
}

void PublicationRegistration::addPossibleName(const QString &name)
{
    const QString bare = bareName(name);
    if (bare.isEmpty())
        return;
    {
        QMutexLocker locker(&m_mutex);
        // A new entry starts at 0 and counts the sources that offer the name. Offered twice, it
        // must be removed twice; only the first offer is announced, even if a publication of that
        // name already exists.
        int &sources = m_offeredNames[bare];
        if (sources++ > 0)
            return;
    }
    inMainThread([this, bare] { emit SignalNewPossiblePublication(bare); });
}

void PublicationRegistration::removePossibleName(const QString &name)
{
    const QString bare = bareName(name);
    {
        QMutexLocker locker(&m_mutex);
        auto it = m_offeredNames.find(bare);
        if (it == m_offeredNames.end())
            return;
        // With two sources the first removal goes from 2 to 1 and ends here.
        if (--it.value() > 0)
            return;
        m_offeredNames.erase(it);
        // The offer is gone, but a publication here or a peer still provides the name, so it is
        // not reported as lost.
        if (m_publications.contains(bare) || m_remote.contains(bare))
            return;
    }
    inMainThread([this, bare] { emit SignalLostPossiblePublication(bare); });
}

QMap<QString, int> PublicationRegistration::GetAllPossibleNamesAndInstances()
{
    // Each name with the number of peers that announce it (0: here only).
    QMap<QString, int> out;
    QMutexLocker locker(&m_mutex);
    for (auto it = m_publications.cbegin(); it != m_publications.cend(); ++it)
        out.insert(it.key(), 0);
    // Runs after the local names and replaces their 0: a name published here and announced by
    // peers 3 and 7 ends with 2. Offered names only fill gaps, so they do not reset that number.
    for (auto it = m_remote.cbegin(); it != m_remote.cend(); ++it)
        out.insert(it.key(), it.value().size());
    for (auto it = m_offeredNames.cbegin(); it != m_offeredNames.cend(); ++it) {
        if (!out.contains(it.key()))
            out.insert(it.key(), 0);
    }
    return out;
}

QMap<QString, QVariant> PublicationRegistration::GetAllDescriptors()
{
    QList<Publication *> publications;
    {
        QMutexLocker locker(&m_mutex);
        // Only the pointers are copied under the lock; each publication then locks its own mutex
        // without the registry's being held.
        publications = m_publications.values();
    }
    QMap<QString, QVariant> out;
    for (Publication *p : publications) {
        const QString description = p->description();
        // A description wins over the property; the property is given only while the description
        // is empty.
        out.insert(p->name(), description.isEmpty() ? p->getProperty() : QVariant(description));
    }
    return out;
}

void PublicationRegistration::descriptionChanged(const QString &name, const QString &text)
{
    inMainThread([this, name, text] { emit SignalDescriptorAdded(name, QVariant(text)); });
}

void PublicationRegistration::makeGlobal(const QString &name)
{
    const QString bare = bareName(name);
    {
        QMutexLocker locker(&m_mutex);
        // Counts the holders of the global state; makeGlobal and releaseGlobal must be called in
        // pairs.
        if (m_global[bare]++ > 0)
            return;
    }
    inMainThread([this, bare] { emit SignalMadeGlobal(bare); });
}

void PublicationRegistration::releaseGlobal(const QString &name)
{
    const QString bare = bareName(name);
    {
        QMutexLocker locker(&m_mutex);
        auto it = m_global.find(bare);
        // An unknown name is left alone. With two holders the first release goes from 2 to 1 and
        // returns, the second reaches 0 and erases the entry, which isGlobal needs because it
        // tests presence, not the count.
        if (it == m_global.end() || --it.value() > 0)
            return;
        m_global.erase(it);
    }
    inMainThread([this, bare] { emit SignalModeChanged(bare); });
}

void PublicationRegistration::releaseOwnerClaim(const QString &name)
{
    const QString bare = bareName(name);
    {
        QMutexLocker locker(&m_mutex);
        auto it = m_ownerClaims.find(bare);
        // Counts down as releaseGlobal does; the entry must go at 0, since isOwnerClaimed and
        // isOwnedHere look only for its presence.
        if (it == m_ownerClaims.end() || --it.value() > 0)
            return;
        m_ownerClaims.erase(it);
    }
    inMainThread([this, bare] { emit SignalModeChanged(bare); });
}

bool PublicationRegistration::isGlobal(const QString &name)
{
    QMutexLocker locker(&m_mutex);
    return m_global.contains(bareName(name));
}

QStringList PublicationRegistration::globalNames()
{
    return sortedUnder(m_mutex, [this] { return m_global.keys(); });
}

void PublicationRegistration::ReWriteGlobal(QString name, LASTCHANCEMODE mode)
{
    const QString bare = bareName(name);
    {
        QMutexLocker locker(&m_mutex);
        // A name without an entry counts as NotEntered, so setting that mode on a new name changes
        // and announces nothing.
        if (m_modes.value(bare, NotEntered) == mode)
            return;
        m_modes.insert(bare, mode);
    }
    inMainThread([this, bare, mode] {
        // SignalGlobal carries true for Owner and false for the other entered modes; going back to
        // NotEntered sends only SignalModeChanged.
        if (mode != NotEntered)
            emit SignalGlobal(bare, mode == Owner);
        emit SignalModeChanged(bare);
    });
}

bool PublicationRegistration::isOwnerClaimed(const QString &name)
{
    QMutexLocker locker(&m_mutex);
    return m_ownerClaims.contains(bareName(name));
}

bool PublicationRegistration::isOwnedHere(const QString &name)
{
    const QString bare = bareName(name);
    QMutexLocker locker(&m_mutex);
    const LASTCHANCEMODE mode = m_modes.value(bare, NotEntered);
    // An entered mode decides alone, and a claim counts only while none is entered: a claimed name
    // in mode Local is not owned here.
    return mode == Owner || (mode == NotEntered && m_ownerClaims.contains(bare));
}

QString PublicationRegistration::resolveGlobalMarker(const QString &name, bool *global)
{
    static const QString marker = QStringLiteral("GLOBAL@");
    // The marker is found in any letter case, and what stands before it is dropped: in "x
    // global@pump" it starts at 2, and 2 + 7 = 9 is where "pump" begins.
    const int at = name.toUpper().indexOf(marker);
    if (global)
        *global = at >= 0;
    return at >= 0 ? name.mid(at + marker.size()) : name;
}

bool PublicationRegistration::ownSourceLocked(const QString &name) const
{
    // The caller must hold m_mutex. Without a publication here, a mode or a claim alone does not
    // make the name a source.
    if (!m_publications.contains(name))
        return false;
    const LASTCHANCEMODE mode = m_modes.value(name, NotEntered);
    return m_global.contains(name) || mode == Owner || mode == Local
           || (mode == NotEntered && m_ownerClaims.contains(name));
}

void PublicationRegistration::remotePublicationAdded(int peer, const QString &name)
{
    bool wasPossible = false;
    {
        QMutexLocker locker(&m_mutex);
        // Creates an empty set for a name not seen before; it does not stay empty, as the peer is
        // inserted below.
        QSet<int> &peers = m_remote[name];
        if (peers.contains(peer))
            return;
        // Worked out before the peer is inserted; afterwards the set would hold this peer and
        // every name would look known already.
        wasPossible = !peers.isEmpty() || ownSourceLocked(name) || m_offeredNames.contains(name);
        peers.insert(peer);
    }
    // Emitted directly, not through inMainThread, so it leaves from the caller's thread.
    emit SignalNewRemotePublication(peer, name);
    if (!wasPossible)
        emit SignalNewPossiblePublication(name);
}

void PublicationRegistration::remotePublicationRemoved(int peer, const QString &name)
{
    bool stillPossible = false;
    {
        QMutexLocker locker(&m_mutex);
        auto it = m_remote.find(name);
        // A peer that did not announce the name changes nothing, so a repeated removal sends no
        // second signal.
        if (it == m_remote.end() || !it->remove(peer))
            return;
        // An empty set must go, because presence in m_remote means that some peer has the name.
        // With peers 1 and 2, losing 1 keeps the entry and losing 2 erases it.
        if (it->isEmpty())
            m_remote.erase(it);
        // A publication here that only mirrors what peers sent is no source:
        // with the last peer gone its content is stale, and that is told.
        stillPossible = m_remote.contains(name) || ownSourceLocked(name) || m_offeredNames.contains(name);
    }
    emit SignalLostRemotePublication(peer, name);
    if (!stillPossible)
        emit SignalLostPossiblePublication(name);
}

void PublicationRegistration::remotePeerLost(int peer)
{
    QStringList names;
    {
        // The names are gathered first: remotePublicationRemoved takes the same mutex and may
        // erase from the map walked here.
        QMutexLocker locker(&m_mutex);
        for (auto it = m_remote.cbegin(); it != m_remote.cend(); ++it) {
            if (it.value().contains(peer))
                names.append(it.key());
        }
    }
    names.sort();
    for (const QString &name : qAsConst(names))
        remotePublicationRemoved(peer, name);
    // Sent after the peer's names have been removed one by one, and also for a peer that had
    // announced none.
    emit SignalLostRemoteDescriptor(peer);
}

QStringList PublicationRegistration::remotePublicationNames()
{
    return sortedUnder(m_mutex, [this] { return m_remote.keys(); });
}

void PublicationRegistration::setRelayRequest(const QString &name, bool on)
{
    {
        QMutexLocker locker(&m_mutex);
        // Requests are a state, not a count: asking twice adds one entry, and one call with false
        // removes it.
        if (on == m_relayRequests.contains(name))
            return;
        if (on)
            m_relayRequests.append(name);
        else
            m_relayRequests.removeAll(name);
    }
    inMainThread([this, name, on] { emit SignalRequestRelay(name, on ? 1 : 0); });
}

PublicationRegistration::LASTCHANCEMODE PublicationRegistration::TestLastChance(QString name)
{
    QMutexLocker locker(&m_mutex);
    return m_modes.value(bareName(name), NotEntered);
}

void PublicationRegistration::AddStorage(Retain *store)
{
    // Replaces the earlier store without copying its content; names already retained write to the
    // new one from their next change. A null store stops the writing.
    QMutexLocker locker(&m_mutex);
    m_retention = store;
}

void PublicationRegistration::UseRetainedData(Subscription *subscription, ZentVArray &defaults)
{
    if (!subscription)
        return;
    const QString name = subscription->publicationName();
    Retain *store = nullptr;
    {
        QMutexLocker locker(&m_mutex);
        store = m_retention;
    }
    ZentVArray values = defaults;
    // Kept values win over the defaults, even when they are an empty array, because HasRetained
    // decides and not the size.
    if (store && store->HasRetained(name))
        values = store->Retrieve(name);
    // Done before the connections below on a first call, so that this write reaches the store
    // once, through the Store call that follows. The tag "init" is passed as its source.
    subscription->Update(values, 0, g_initTag);
    // Without a store the name is not marked as retained and no connection is made; a store added
    // later gets its changes only after another call.
    if (!store)
        return;
    store->Store(name, subscription->RequestAllValues(0));
    {
        QMutexLocker locker(&m_mutex);
        // One set of connections per name is enough; a second would store each change twice.
        if (m_retained.contains(name))
            return;
        m_retained.insert(name);
    }
    // From now on every change of the name is kept, in the store that is
    // registered when the change happens.
    Publication *publication = subscription->getPublication();
    const auto keep = [this, publication, name] {
        Retain *current = nullptr;
        {
            QMutexLocker locker(&m_mutex);
            // Stops a change that arrives between the removal of the name and the disconnect in
            // UserRemoveRetention.
            if (!m_retained.contains(name))
                return;
            current = m_retention;
        }
        if (current)
            current->Store(name, publication->readArray(0, 0));
    };
    // Direct connection: the values are stored in the thread that changed them, so the store must
    // bear calls from several threads. The whole array is read again, whatever range changed.
    connect(publication, &MemoryAtom::SignalUpdateHasOccured, this, [keep](qint16, qint16, QVariant) { keep(); },
            Qt::DirectConnection);
    connect(publication, &MemoryAtom::SignalDataResetHasOccured, this, [keep](qint16, QVariant) { keep(); },
            Qt::DirectConnection);
}

void PublicationRegistration::UseRetainedData(Subscription *subscription, QVariant defaultValue)
{
    ZentVArray defaults;
    defaults.append(defaultValue);
    UseRetainedData(subscription, defaults);
}

void PublicationRegistration::UserRemoveRetention(Subscription *subscription)
{
    if (!subscription)
        return;
    Publication *publication = subscription->getPublication();
    {
        // The mark goes first, so that keep() already refuses while the connections are being cut;
        // a later UseRetainedData can then connect again.
        QMutexLocker locker(&m_mutex);
        m_retained.remove(subscription->publicationName());
    }
    // The connected lambdas cannot be named here, so a null slot cuts all links from this signal
    // to the registry.
    disconnect(publication, &MemoryAtom::SignalUpdateHasOccured, this, nullptr);
    disconnect(publication, &MemoryAtom::SignalDataResetHasOccured, this, nullptr);
    Retain *store = nullptr;
    {
        QMutexLocker locker(&m_mutex);
        store = m_retention;
    }
    // Comes last, so that changes made after the disconnect do not bring the entry back.
    if (store)
        store->Remove(subscription->publicationName());
}

QStringList PublicationRegistration::GetRelayRequests()
{
    QMutexLocker locker(&m_mutex);
    return m_relayRequests;
}

void PublicationRegistration::SetGuiThread(QWidget *parent)
{
    QMutexLocker locker(&m_mutex);
    m_guiParent = parent;
}

QWidget *PublicationRegistration::GuiThread()
{
    QMutexLocker locker(&m_mutex);
    // Null until SetGuiThread has been given a widget.
    return qobject_cast<QWidget *>(m_guiParent.data());
}

void PublicationRegistration::AllowAutoConnectDaemon(bool allow)
{
    QMutexLocker locker(&m_mutex);
    // Only records the choice; nothing is connected or cut here.
    m_autoConnectDaemon = allow;
}

bool PublicationRegistration::autoConnectDaemon() const
{
    QMutexLocker locker(&m_mutex);
    return m_autoConnectDaemon;
}
