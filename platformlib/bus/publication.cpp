/*
 * Passes the change signals of one named value store on to the subscriptions attached to it.
 * attach and detach keep a list of hooks and connect the signals for the first hook and disconnect
 * them after the last. A write then runs dispatchUpdate or dispatchReset, which walk a copy of the
 * list and call each subscription through its hook. The mutex here guards the hooks, the property
 * and the description, and is released before any subscription is called.
 */
#include "publication.h"
#include "subscription.h"

Publication::Publication(const QString &name, QObject *parent) : MemoryAtom(parent), m_name(name) {}

Publication::~Publication() = default;

void Publication::setProperty(QVariant value)
{
    QMutexLocker locker(&m_mutex);
    m_property = value;
}

QVariant Publication::getProperty() const
{
    QMutexLocker locker(&m_mutex);
    return m_property;
}

void Publication::setDescription(const QString &text)
{
    QMutexLocker locker(&m_mutex);
    m_description = text;
}

QString Publication::description() const
{
    QMutexLocker locker(&m_mutex);
    return m_description;
}

void Publication::attach(const SubscriberHookPtr &hook)
{
    bool first = false;
    {
        QMutexLocker locker(&m_mutex);
        first = m_hooks.isEmpty();
        // The change signals are connected only while someone listens, so a
        // write nobody hears costs a lock, a store and an unlock.
        if (first) {
            // Direct connection: subscriptions are called in the thread that emits the change,
            // before the emit returns.
            connect(this, &MemoryAtom::SignalUpdateHasOccured, this, &Publication::dispatchUpdate,
                    Qt::DirectConnection);
            connect(this, &MemoryAtom::SignalDataResetHasOccured, this, &Publication::dispatchReset,
                    Qt::DirectConnection);
        }
        m_hooks.append(hook);
    }
    // Emitted after the unlock, as a directly connected receiver may call back, for example
    // subscriberCount(), and the mutex is not recursive.
    if (first)
        emit SignalInterestChanged(m_name, true);
}

void Publication::detach(const SubscriberHookPtr &hook)
{
    bool last = false;
    {
        QMutexLocker locker(&m_mutex);
        // A hook that is not in the list ends here, so a repeated detach does not announce the
        // loss of interest twice.
        if (!m_hooks.removeOne(hook))
            return;
        if (m_hooks.isEmpty()) {
            last = true;
            disconnect(this, &MemoryAtom::SignalUpdateHasOccured, this, &Publication::dispatchUpdate);
            disconnect(this, &MemoryAtom::SignalDataResetHasOccured, this, &Publication::dispatchReset);
        }
    }
    if (last)
        emit SignalInterestChanged(m_name, false);
}

int Publication::subscriberCount() const
{
    QMutexLocker locker(&m_mutex);
    return m_hooks.size();
}

QVector<SubscriberHookPtr> Publication::snapshot() const
{
    QMutexLocker locker(&m_mutex);
    return m_hooks;
}

void Publication::dispatchUpdate(qint16 index, qint16 count, QVariant src)
{
    // Working on a copy lets a subscription attach or detach while it is being called. One
    // attached during the loop is first served at the next change.
    const QVector<SubscriberHookPtr> hooks = snapshot();
    for (const SubscriberHookPtr &hook : hooks) {
        // A hook that refuses enter() is skipped; after each successful enter() a leave() must
        // follow.
        if (!hook->enter())
            continue;
        hook->subscription()->deliverUpdate(*hook, index, count, src);
        hook->leave();
    }
}

void Publication::dispatchReset(qint16 size, QVariant src)
{
    const QVector<SubscriberHookPtr> hooks = snapshot();
    for (const SubscriberHookPtr &hook : hooks) {
        if (!hook->enter())
            continue;
        hook->subscription()->deliverReset(*hook, size, src);
        hook->leave();
    }
}

void Publication::peerConnected()
{
    const QVector<SubscriberHookPtr> hooks = snapshot();
    for (const SubscriberHookPtr &hook : hooks) {
        if (!hook->enter())
            continue;
        hook->subscription()->PeerConnect();
        hook->leave();
    }
}
