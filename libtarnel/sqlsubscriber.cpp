#include "sqlsubscriber.h"
#include "sqlbase.h"
#include "trendstoregate.h"

#include "globalsubscription.h"
#include "publicationregistration.h"

namespace {
const QString kClassName = QStringLiteral("SQLBase");
const QVariant kLocalTag(QStringLiteral("local"));
} // namespace

SqlSubscriber::SqlSubscriber(QString name, QObject *parent)
    : Subscription(name, parent, AttachLater), db(nullptr), updateHND(0), confirmationTrigger(nullptr),
      m_mutex(QMutex::Recursive)
{
    construct(name);
    setStore(cloud->FindRegisteredClass(kClassName));
    // Changes are heard only now that every member exists.
    attachToPublication();
}

SqlSubscriber::SqlSubscriber(QString name, SQLBase *dbase, QObject *parent)
    : Subscription(name, parent, AttachLater), db(nullptr), updateHND(0), confirmationTrigger(nullptr),
      m_mutex(QMutex::Recursive)
{
    construct(name);
    setStore(dbase);
    attachToPublication();
}

void SqlSubscriber::construct(const QString &name)
{
    cloud = GetCloudInstance();
    confirmationTrigger = new GlobalSubscription(QStringLiteral("%1.TrendTriggerHND").arg(name),
                                                 QVariant(QStringLiteral("NULL")), nullptr, false);
    confirmationTrigger->Update(QVariant(int(updateHND)), 0, kLocalTag);
    // The counter counts rows stored, in whichever thread stores them.
    m_tally = std::make_shared<TrendTally>([this](int stored) {
        updateHND += stored;
        confirmationTrigger->Update(QVariant(int(updateHND)), 0, kLocalTag);
    });
    connect(cloud, &PublicationRegistration::SignalNewClass, this, &SqlSubscriber::SlotNewClass);
}

SqlSubscriber::~SqlSubscriber()
{
    // No change may reach a half-destroyed recorder.
    detachFromPublication();
    // Rows still waiting in a store count nowhere now.
    m_tally->detach();
    // The counter value itself stays published with its last count.
    delete confirmationTrigger;
}

void SqlSubscriber::setStore(void *store)
{
    QMutexLocker locker(&m_mutex);
    m_gate = TrendStoreGate::of(store);
    db = m_gate ? static_cast<SQLBase *>(store) : nullptr;
}

void SqlSubscriber::UserEventOccured(qint16 index, qint16 count, QVariant src)
{
    Q_UNUSED(index)
    Q_UNUSED(count)
    Q_UNUSED(src)
    std::shared_ptr<TrendStoreGate> gate;
    {
        QMutexLocker locker(&m_mutex);
        gate = m_gate;
    }
    if (!gate)
        return;
    // Content and time are taken now, in the writer's thread; the row is
    // written in the store's thread and counted once stored.
    gate->record(text(), RequestAllValues(0), SQLBase::GetCurrentGMT(), m_tally);
}

QString SqlSubscriber::GetTriggerText()
{
    return confirmationTrigger ? confirmationTrigger->text() : QString();
}

void SqlSubscriber::SlotNewClass(QString className, bool valid)
{
    if (!className.contains(kClassName))
        return;
    if (!valid)
        setStore(nullptr);
    else
        setStore(cloud->FindRegisteredClass(kClassName));
}
