#include "trendstoregate.h"
#include "sqlbase.h"

#include "statusreport.h"
#include "valuestream.h"

#include <QDebug>
#include <QHash>
#include <QLoggingCategory>
#include <QSqlError>
#include <QThread>
#include <QTimer>

#include <algorithm>

Q_LOGGING_CATEGORY(lcTrendRecording, "tarn.trendstore")

namespace {
// Gates of the living stores.
QBasicMutex g_gatesMutex;
QHash<void *, std::shared_ptr<TrendStoreGate>> *g_gates = nullptr;

void report(const QStringList &texts)
{
    for (const QString &text : texts)
        tarn::reportStatus(tarn::StatusKind::Error, text, lcTrendRecording());
}

void count(const QVector<TrendRow> &rows, const QVector<TrendRowState> &states)
{
    // One count per recorder and batch.
    QHash<TrendTally *, int> stored;
    for (int i = 0; i < rows.size(); ++i) {
        if (states[i] == TrendRowState::Stored && rows[i].tally)
            ++stored[rows[i].tally.get()];
    }
    for (auto it = stored.constBegin(); it != stored.constEnd(); ++it)
        it.key()->stored(it.value()); // the rows hold their tallies alive
}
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
    if (!m_rows.empty())
        qCDebug(lcTrendRecording).noquote() << "trend store destroyed with" << m_rows.size() << "rows waiting";
    m_rows.clear();
    m_bytes = 0;
    m_store = nullptr;
}

void TrendStoreGate::setHoldLimits(int rows, qint64 bytes)
{
    QMutexLocker locker(&m_mutex);
    m_holdRows = qMax(1, rows);
    m_holdBytes = qMax<qint64>(1, bytes);
}

bool TrendStoreGate::record(const QString &name, const ZentVArray &values, qint64 msecs,
                            std::shared_ptr<TrendTally> tally)
{
    TrendRow row;
    row.name = name;
    row.blob = algo::vmath::ConvertToStream(values);
    row.msecs = msecs;
    row.tally = std::move(tally);

    QStringList reports;
    QMutexLocker locker(&m_mutex);
    if (!m_store)
        return false;
    SQLBase *store = m_store;
    if (QThread::currentThread() == store->thread() && m_rows.empty() && !m_stopped) {
        // Nothing waits: stored now, in the writer's call. Only this thread
        // may destroy the store, so it stays while we use it.
        locker.unlock();
        QVector<TrendRowState> states;
        QVector<qint64> stamps;
        const QVector<TrendRow> rows{row};
        const bool available = store->storeRows(rows, states, stamps);
        if (states[0] == TrendRowState::Stored) {
            count(rows, states);
            locker.relock();
            if (m_outage)
                resumed(&reports);
            locker.unlock();
            report(reports);
            return true;
        }
        if (available)
            return false; // refused: the name has no data table
        locker.relock();
        if (!m_store)
            return false;
        hold(std::move(row));
        stop(store->m_lostReason, &reports);
    } else {
        hold(std::move(row));
        if (!m_stopped)
            queueDrain();
    }
    locker.unlock();
    report(reports);
    return true;
}

void TrendStoreGate::hold(TrendRow row)
{
    m_bytes += row.weight();
    m_rows.push_back(std::move(row));
    // Beyond the bound the oldest row not being stored now goes.
    while ((int(m_rows.size()) > m_holdRows || m_bytes > m_holdBytes) && int(m_rows.size()) > m_inFlight) {
        const auto oldest = m_rows.begin() + m_inFlight;
        m_bytes -= oldest->weight();
        m_rows.erase(oldest);
        ++m_dropped;
    }
}

void TrendStoreGate::queueDrain()
{
    if (m_drainQueued || !m_store)
        return;
    m_drainQueued = true;
    // Queued while the gate is held, so the store cannot be destroyed in
    // between; a store destroyed later drops the call.
    std::shared_ptr<TrendStoreGate> self = shared_from_this();
    QMetaObject::invokeMethod(
        m_store, [self]() { self->drain(); }, Qt::QueuedConnection);
}

void TrendStoreGate::drain()
{
    QVector<TrendRow> batch;
    SQLBase *store = nullptr;
    {
        QMutexLocker locker(&m_mutex);
        m_drainQueued = false;
        if (!m_store || m_stopped || m_rows.empty())
            return;
        store = m_store;
        // At most half the bound, so that rows arriving meanwhile fit.
        const int n = std::min({int(m_rows.size()), BatchRows, qMax(1, m_holdRows / 2)});
        batch.reserve(n);
        std::copy(m_rows.begin(), m_rows.begin() + n, std::back_inserter(batch));
        m_inFlight = n;
    }

    QVector<TrendRowState> states;
    QVector<qint64> stamps;
    const bool available = store->storeRows(batch, states, stamps);
    count(batch, states);

    QStringList reports;
    {
        QMutexLocker locker(&m_mutex);
        const int n = m_inFlight;
        m_inFlight = 0;
        if (!m_store)
            return;
        // The rows not stored for want of the database stay first, in order.
        std::deque<TrendRow> pending;
        bool anyStored = false;
        for (int i = 0; i < n; ++i) {
            if (states[i] == TrendRowState::Pending) {
                pending.push_back(std::move(m_rows[i]));
                continue;
            }
            anyStored = anyStored || states[i] == TrendRowState::Stored;
            m_bytes -= m_rows[i].weight();
        }
        m_rows.erase(m_rows.begin(), m_rows.begin() + n);
        m_rows.insert(m_rows.begin(), std::make_move_iterator(pending.begin()), std::make_move_iterator(pending.end()));

        if (anyStored && m_outage)
            resumed(&reports);
        if (!available) {
            stop(store->m_lostReason, &reports);
        } else if (!m_rows.empty()) {
            queueDrain();
        } else if (m_dropped > 0 && !m_outage) {
            reports.append(QStringLiteral("Trend recording into %1 fell behind: %2 changes dropped")
                               .arg(where())
                               .arg(m_dropped));
            m_dropped = 0;
        }
    }
    report(reports);
}

void TrendStoreGate::stop(const QString &reason, QStringList *reports)
{
    m_stopped = true;
    if (!m_outage) {
        m_outage = true;
        m_retryMs = FirstRetryMs;
        reports->append(QStringLiteral("Trend recording into %1 stopped: %2")
                            .arg(where(), reason.trimmed().isEmpty() ? QStringLiteral("the database is not open")
                                                                     : reason.trimmed()));
    }
    scheduleRetry();
}

void TrendStoreGate::resumed(QStringList *reports)
{
    m_outage = false;
    QString text = QStringLiteral("Trend recording into %1 resumed").arg(where());
    if (m_dropped > 0)
        text += QStringLiteral(", %1 changes dropped while it was stopped").arg(m_dropped);
    m_dropped = 0;
    reports->append(text);
}

void TrendStoreGate::scheduleRetry()
{
    if (m_retryQueued || !m_store)
        return;
    m_retryQueued = true;
    const int delay = m_retryMs;
    m_retryMs = qMin(2 * m_retryMs, LastRetryMs);
    std::shared_ptr<TrendStoreGate> self = shared_from_this();
    // Runs in the store's thread, and not after the store is gone.
    QTimer::singleShot(delay, m_store, [self]() { self->retry(); });
}

void TrendStoreGate::retry()
{
    SQLBase *store = nullptr;
    {
        QMutexLocker locker(&m_mutex);
        m_retryQueued = false;
        if (!m_store || !m_stopped)
            return;
        store = m_store;
    }
    // Reopened as a user would; a store that its user never opened waits
    // for that user. A store that is open (its database or disk was full)
    // is simply tried again.
    if (!store->open() && store->m_wasOpened)
        store->OpenDatabase();
    QMutexLocker locker(&m_mutex);
    if (!m_store)
        return;
    if (store->open()) {
        // The back-off goes on should the rows fail again; a new outage
        // starts it afresh.
        m_stopped = false;
        queueDrain(); // "resumed" is told once rows are stored again
    } else {
        scheduleRetry();
    }
}

QString TrendStoreGate::where() const
{
    if (!m_store)
        return QString();
    return m_store->databaseIP.isEmpty() ? m_store->databaseName
                                         : QStringLiteral("%1 on %2").arg(m_store->databaseName, m_store->databaseIP);
}
