#pragma once
// Records every change of one publication as a trend row and counts the rows
// stored in the global value "<name>.TrendTriggerHND". Rows reach the store
// through its gate (trendstoregate.h), which holds them while the database
// cannot be reached and reopens the store; see docs/trendstore.md.
#include "subscription.h"
#include "tarnel_global.h"

#include <QMutex>

#include <memory>

class GlobalSubscription;
class PublicationRegistration;
class SQLBase;
class TrendStoreGate;
class TrendTally;

//
// Its constructors are public (plugins make it with new SqlSubscriber(...)),
// so it cannot be made through Attached<> (attached.h). It follows the same
// rule itself: it is final, attaches as the last step of its constructors and
// detaches first in its destructor.
class TARNEL_EXPORT SqlSubscriber final : public Subscription
{
    Q_OBJECT
public:
    // Records into the store registered as "SQLBase", if any.
    SqlSubscriber(QString name, QObject *parent = nullptr);
    // Records into dbase until the registered store changes.
    SqlSubscriber(QString name, SQLBase *dbase, QObject *parent = nullptr);
    ~SqlSubscriber() override;

    // Stores the publication's whole content through the store's gate; the
    // change is counted once its row is stored.
    void UserEventOccured(qint16 index, qint16 count, QVariant src) override;
    QString GetTriggerText();

public slots:
    void SlotNewClass(QString className, bool valid);

private:
    void construct(const QString &name);
    void setStore(void *store);

    PublicationRegistration *cloud;
    SQLBase *db;
    qint32 updateHND;
    GlobalSubscription *confirmationTrigger;

    QMutex m_mutex; // guards db and m_gate; recursive
    std::shared_ptr<TrendStoreGate> m_gate;
    // Counts the rows of this recorder once stored (in the store's thread).
    std::shared_ptr<TrendTally> m_tally;
};
