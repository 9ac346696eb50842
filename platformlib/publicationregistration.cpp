/*
 * Keeps the process's one table of publications by bare name, together with the names that are
 * merely offered, the global names, the modes and the retention store. Attaching a name creates
 * its publication on first use; finding one never does. The tables share m_mutex, and signals are
 * emitted only after it is released, in the registry's own thread. The store has to be set with
 * AddStorage before UseRetainedData is called, since the store present at that call receives the
 * later changes.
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
} // namespace

PublicationRegistration::PublicationRegistration() : QObject(nullptr)
{
    platform::registerMetaTypes();
    // The registry belongs to the main thread, whoever asks for it first.
    QCoreApplication *app = QCoreApplication::instance();
    // Only the thread an object lives in may push it elsewhere, so the move belongs here, in the
    // creating thread. Without an application object the registry stays in that thread.
    if (app && app->thread() != QThread::currentThread())
        moveToThread(app->thread());
}

PublicationRegistration::~PublicationRegistration() = default;

PublicationRegistration *PublicationRegistration::instance()
{
    QMutexLocker locker(&g_instanceMutex);
    // Built under the lock, so two threads asking first get the same object. The constructor must
    // not call instance() in turn: this mutex is not recursive.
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
    // In the registry's thread the signal goes out before the calling method returns. From another
    // thread it is queued, so by the time a slot runs the tables may have changed again.
    if (QThread::currentThread() == thread())
        emitter();
    else
        QMetaObject::invokeMethod(this, emitter, Qt::QueuedConnection);
}

// Takes off one OwnerSuffix at most. The tables are keyed by the result, so a name with and
// without the suffix means the same publication.
QString PublicationRegistration::bareName(const QString &name)
{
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
    {
        QMutexLocker locker(&m_mutex);
        if (isOwnerClaim(name))
            m_ownerClaims.insert(bare);
        publication = m_publications.value(bare, nullptr);
        if (!publication) {
            publication = new Publication(bare);
            // The publication was built in the calling thread and can only be moved from there,
            // which has to happen before the map makes it visible to others.
            if (publication->thread() != thread())
                publication->moveToThread(thread());
            m_publications.insert(bare, publication);
            created = true;
        }
    }
    // Without the lock, a slot that runs at once can call the registry again. A name offered
    // earlier is announced as possible a second time here, so receivers must bear repeats.
    if (created) {
        inMainThread([this, bare] {
            emit SignalNewPublication(bare);
            emit SignalNewPossiblePublication(bare);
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
    QStringList names;
    {
        QMutexLocker locker(&m_mutex);
        names = m_publications.keys();
    }
    names.sort();
    return names;
}

QStringList PublicationRegistration::GetAllPossibleNames()
{
    QStringList names;
    {
        QMutexLocker locker(&m_mutex);
        names = m_publications.keys();
        for (auto it = m_offeredNames.cbegin(); it != m_offeredNames.cend(); ++it) {
            if (!m_publications.contains(it.key()))
                names.append(it.key());
        }
    }
    names.sort();
    return names;
}

// Counts the sources that offer a name. With two sources the count goes 1, 2 and only the first
// step signals; on removal it goes 1, 0 and only the last step can signal.
void PublicationRegistration::addPossibleName(const QString &name)
{
    const QString bare = bareName(name);
    if (bare.isEmpty())
        return;
    {
        QMutexLocker locker(&m_mutex);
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
        if (--it.value() > 0)
            return;
        m_offeredNames.erase(it);
        // A publication keeps the name possible after its last source has gone, so no loss is
        // signalled.
        if (m_publications.contains(bare))
            return;
    }
    inMainThread([this, bare] { emit SignalLostPossiblePublication(bare); });
}

QMap<QString, int> PublicationRegistration::GetAllPossibleNamesAndInstances()
{
    QMap<QString, int> out;
    for (const QString &name : GetAllPossibleNames())
        out.insert(name, 0);
    return out;
}

QMap<QString, QVariant> PublicationRegistration::GetAllDescriptors()
{
    QList<Publication *> publications;
    {
        QMutexLocker locker(&m_mutex);
        // Only the pointers are copied under the lock; description() and getProperty() then run
        // without it.
        publications = m_publications.values();
    }
    QMap<QString, QVariant> out;
    for (Publication *p : publications) {
        const QString description = p->description();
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
        if (m_global.contains(bare))
            return;
        m_global.insert(bare);
    }
    inMainThread([this, bare] { emit SignalMadeGlobal(bare); });
}

bool PublicationRegistration::isGlobal(const QString &name)
{
    QMutexLocker locker(&m_mutex);
    return m_global.contains(bareName(name));
}

QStringList PublicationRegistration::globalNames()
{
    QStringList names;
    {
        QMutexLocker locker(&m_mutex);
        names = m_global.values();
    }
    names.sort();
    return names;
}

void PublicationRegistration::ReWriteGlobal(QString name, LASTCHANCEMODE mode)
{
    QMutexLocker locker(&m_mutex);
    m_modes.insert(bareName(name), mode);
}

PublicationRegistration::LASTCHANCEMODE PublicationRegistration::TestLastChance(QString name)
{
    QMutexLocker locker(&m_mutex);
    return m_modes.value(bareName(name), NotEntered);
}

void PublicationRegistration::AddStorage(Retain *store)
{
    QMutexLocker locker(&m_mutex);
    m_retention = store;
}

// Writes the start values of a name, the store's if it has some and else the defaults, and then
// keeps the store up to date. Without a store the defaults are still written, but nothing is kept.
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
    if (store && store->HasRetained(name))
        values = store->Retrieve(name);
    subscription->Update(values, 0, g_initTag);
    if (!store)
        return;
    store->Store(name, subscription->RequestAllValues(0));
    {
        QMutexLocker locker(&m_mutex);
        // One pair of connections serves a name. A second subscription of it ends here, or a
        // change would be stored twice.
        if (m_retained.contains(name))
            return;
        m_retained.insert(name);
    }
    // From now on every change of the name is kept.
    Publication *publication = subscription->getPublication();
    // The direct connection runs Store in the thread that made the change, before the emit
    // returns. The store pointer is captured, so it must outlive the connection, and a later
    // AddStorage does not redirect this name.
    connect(publication, &MemoryAtom::SignalUpdateHasOccured, this,
            [store, publication, name](qint16, qint16, QVariant) {
                store->Store(name, publication->readArray(0, 0));
            },
            Qt::DirectConnection);
    connect(publication, &MemoryAtom::SignalDataResetHasOccured, this,
            [store, publication, name](qint16, QVariant) { store->Store(name, publication->readArray(0, 0)); },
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
        QMutexLocker locker(&m_mutex);
        m_retained.remove(subscription->publicationName());
    }
    // The connections go before the stored values; the other way round, a change in between would
    // store the name again.
    disconnect(publication, &MemoryAtom::SignalUpdateHasOccured, this, nullptr);
    disconnect(publication, &MemoryAtom::SignalDataResetHasOccured, this, nullptr);
    Retain *store = nullptr;
    {
        QMutexLocker locker(&m_mutex);
        store = m_retention;
    }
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
    // Null comes back both for an empty pointer and for an object that is no widget.
    return qobject_cast<QWidget *>(m_guiParent.data());
}

void PublicationRegistration::AllowAutoConnectDaemon(bool allow)
{
    QMutexLocker locker(&m_mutex);
    m_autoConnectDaemon = allow;
}

bool PublicationRegistration::autoConnectDaemon() const
{
    QMutexLocker locker(&m_mutex);
    return m_autoConnectDaemon;
}
