#pragma once
// The way from recorders to a trend store that may be replaced or destroyed
// at any time in another thread. A store owns one gate; the gate forgets the
// store as the store is destroyed, so nothing reaches a store that is gone.
#include "tarnel_global.h"
#include "zentvarray.h"

#include <QMutex>
#include <QString>
#include <QWaitCondition>

#include <memory>

class SQLBase;

class TARNEL_EXPORT TrendStoreGate : public std::enable_shared_from_this<TrendStoreGate>
{
public:
    // Rows queued to a store's thread at most; a writer that finds this many
    // waits up to BacklogWaitMs for the store to catch up, then drops its row.
    static constexpr int BacklogLimit = 1000;
    static constexpr int BacklogWaitMs = 1000;

    explicit TrendStoreGate(SQLBase *store) : m_store(store) {}

    // The gate of a living store, or null when the pointer is not (or no
    // longer) a store. The pointer is never followed.
    static std::shared_ptr<TrendStoreGate> of(void *store);

    // Stores one row of a recorded name through the store's own thread: at
    // once when called there, queued otherwise. False when the store is gone
    // or the row was dropped.
    bool record(const QString &name, const ZentVArray &values, qint64 msecs);

private:
    friend class SQLBase;
    static void add(SQLBase *store, const std::shared_ptr<TrendStoreGate> &gate);
    // Called by the store's destructor.
    void close();
    void done();

    QMutex m_mutex;
    QWaitCondition m_drained;
    SQLBase *m_store;
    int m_pending = 0;
};
