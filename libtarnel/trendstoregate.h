#pragma once
// The way from recorders to a trend store that may be replaced or destroyed
// at any time in another thread. A store owns one gate; the gate forgets the
// store as the store is destroyed, so nothing reaches a store that is gone.
#include "tarnel_global.h"
#include "zentvarray.h"

#include <QMutex>
#include <QString>

#include <memory>

class SQLBase;

class TARNEL_EXPORT TrendStoreGate
{
public:
    explicit TrendStoreGate(SQLBase *store) : m_store(store) {}

    // The gate of a living store, or null when the pointer is not (or no
    // longer) a store. The pointer is never followed.
    static std::shared_ptr<TrendStoreGate> of(void *store);

    // Stores one row of a recorded name through the store's own thread: at
    // once when called there, queued otherwise. False when the store is gone.
    bool record(const QString &name, const ZentVArray &values, qint64 msecs);

private:
    friend class SQLBase;
    static void add(SQLBase *store, const std::shared_ptr<TrendStoreGate> &gate);
    // Called by the store's destructor.
    void close();

    QMutex m_mutex;
    SQLBase *m_store;
};
