#include "trendstoregate.h"
#include "sqlbase.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QHash>
#include <QThread>

namespace {
// Gates of the living stores.
QBasicMutex g_gatesMutex;
QHash<void *, std::shared_ptr<TrendStoreGate>> *g_gates = nullptr;
} // namespace

std::shared_ptr<TrendStoreGate> TrendStoreGate::of(void *store)
{
    QMutexLocker locker(&g_gatesMutex);
    if (!store || !g_gates)
        return nullptr;
    return g_gates->value(store);
}

void TrendStoreGate::add(SQLBase *store, const std::shared_ptr<TrendStoreGate> &gate)
{
    QMutexLocker locker(&g_gatesMutex);
    if (!g_gates)
        g_gates = new QHash<void *, std::shared_ptr<TrendStoreGate>>();
    g_gates->insert(store, gate);
}

void TrendStoreGate::close()
{
    {
        QMutexLocker locker(&g_gatesMutex);
        if (g_gates)
            g_gates->remove(m_store);
    }
    QMutexLocker locker(&m_mutex);
    m_store = nullptr;
    m_drained.wakeAll();
}

void TrendStoreGate::done()
{
    QMutexLocker locker(&m_mutex);
    --m_pending;
    m_drained.wakeAll();
}

bool TrendStoreGate::record(const QString &name, const ZentVArray &values, qint64 msecs)
{
    QMutexLocker locker(&m_mutex);
    if (!m_store)
        return false;
    if (QThread::currentThread() == m_store->thread()) {
        // Only this thread may destroy the store, so it stays while we use it.
        SQLBase *store = m_store;
        locker.unlock();
        return store->recordRow(name, values, msecs);
    }
    // A writer faster than the database waits for it, for a while.
    QDeadlineTimer deadline(BacklogWaitMs);
    while (m_pending >= BacklogLimit) {
        if (!m_drained.wait(&m_mutex, deadline)) {
            qDebug().noquote() << "Database Error: trend store busy, row of" << name << "dropped";
            return false;
        }
        if (!m_store)
            return false;
    }
    // Queued while the gate is held, so the store cannot be destroyed in
    // between; a store destroyed later drops the call.
    ++m_pending;
    SQLBase *store = m_store;
    std::shared_ptr<TrendStoreGate> self = shared_from_this();
    QMetaObject::invokeMethod(
        store,
        [self, store, name, values, msecs]() {
            store->recordRow(name, values, msecs);
            self->done();
        },
        Qt::QueuedConnection);
    return true;
}
