#pragma once
// The way from recorders to a trend store that may be replaced or destroyed
// at any time in another thread, and that may lose its server for a while.
//
// A store owns one gate; the gate forgets the store as the store is
// destroyed, so nothing reaches a store that is gone. Rows recorded in the
// store's thread while nothing waits are stored at once; all others wait in
// the gate and the store's thread stores them in batches. While the store
// cannot reach its database, or the database or its disk is full, the rows
// are held, up to a bound (the oldest go beyond it, counted), and the store
// is reopened (or simply tried again) with a back-off; "Errors" tells once
// when recording stops and once when it resumes. See docs/trendstore.md.
#include "tarnel_global.h"
#include "trendrow.h"
#include "zentvarray.h"

#include <QMutex>
#include <QString>

#include <deque>
#include <memory>

class SQLBase;

class TARNEL_EXPORT TrendStoreGate : public std::enable_shared_from_this<TrendStoreGate>
{
public:
    // Rows held at most while they wait, by count and by size.
    static constexpr int HoldRows = 100000;
    static constexpr qint64 HoldBytes = 64LL * 1024 * 1024;
    // Rows stored in one batch at most.
    static constexpr int BatchRows = 2000;
    // Back-off of the reopen (or the next try) while the database cannot be
    // reached or takes no rows.
    static constexpr int FirstRetryMs = 500;
    static constexpr int LastRetryMs = 4000;

    explicit TrendStoreGate(SQLBase *store) : m_store(store) {}

    // The gate of a living store, or null when the pointer is not (or no
    // longer) a store. The pointer is never followed.
    static std::shared_ptr<TrendStoreGate> of(void *store);

    // Records one row of a recorded name, taken at msecs (UTC). tally counts
    // it once it is stored. False when the store is gone, or when the row,
    // stored at once, was refused (the name has no data table).
    bool record(const QString &name, const ZentVArray &values, qint64 msecs,
                std::shared_ptr<TrendTally> tally = nullptr);

    // Changes the holding bound.
    void setHoldLimits(int rows, qint64 bytes);

private:
    friend class SQLBase;
    static void add(SQLBase *store, const std::shared_ptr<TrendStoreGate> &gate);
    // Called by the store's destructor.
    void close();

    // In the store's thread:
    void drain();
    void retry();

    // Under m_mutex:
    void hold(TrendRow row);
    void queueDrain();
    void stop(const QString &reason, QStringList *reports);
    void resumed(QStringList *reports);
    void scheduleRetry();
    QString where() const;

    QMutex m_mutex;
    SQLBase *m_store;
    std::deque<TrendRow> m_rows; // waiting, oldest first
    int m_inFlight = 0;          // the first rows, being stored now
    qint64 m_bytes = 0;
    int m_holdRows = HoldRows;
    qint64 m_holdBytes = HoldBytes;
    bool m_drainQueued = false;
    bool m_stopped = false;      // rows wait for a reopen or for space
    bool m_outage = false;       // "stopped" was told, "resumed" not yet
    bool m_retryQueued = false;
    int m_retryMs = FirstRetryMs;
    qint64 m_dropped = 0;        // changes dropped since last told
    QString m_reason;
};
