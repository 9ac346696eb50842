/*
 * Records changes of publications as they are notified and lets tests wait for them or count them.
 * A subscription copies each change into a list under a mutex, since the writer's thread appends
 * while the test's thread reads. ChangeLog hands out copies of that list, StatusLog reduces three
 * such logs to their texts, and OutageWatch matches those texts against the wording for one
 * device. Waiting is done by repeating these queries, so entries logged before the wait count too.
 */
#include "changelog.h"
#include "attached.h"
#include "signalwaiter.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QMutexLocker>

namespace tarntest {

// Made as Attached<>: it hears changes only once its members exist.
class ChangeRecorderSub : public Subscription
{
protected:
    explicit ChangeRecorderSub(const QString &name) : Subscription(name, nullptr, AttachLater) { clock.start(); }

public:
    mutable QMutex mutex;
    QVector<Change> changes;
    QElapsedTimer clock;

    void UserEventOccured(qint16 index, qint16 count, QVariant src) override
    {
        // The values are fetched before take locks the mutex, so the lock is held only for the
        // time stamp and the append.
        Change c;
        c.index = index;
        c.count = count;
        c.tag = src.toString();
        for (const QVariant &v : RequestValues(index, count))
            c.values << v;
        take(c);
    }
    void UserResetEventOccured(qint16 size, QVariant src) override
    {
        Change c;
        // The index stays 0, and the whole content is read instead of a range.
        c.reset = true;
        c.count = size;
        c.tag = src.toString();
        for (const QVariant &v : RequestAllValues(0))
            c.values << v;
        take(c);
    }

private:
    void take(Change &c)
    {
        QMutexLocker locker(&mutex);
        // Stamped under the same lock as the append, so that list order and time order agree when
        // several threads write.
        c.ms = clock.elapsed();
        changes.append(c);
    }
};

ChangeLog::ChangeLog(const QString &name) : m_recorder(new Attached<ChangeRecorderSub>(name)) {}

// The delegated constructor has already attached the subscription, so a change may arrive while
// the clock is replaced; hence the lock. If the other log is 300 ms older, a change 50 ms from now
// is stamped about 350.
ChangeLog::ChangeLog(const QString &name, const ChangeLog &clockOf) : ChangeLog(name)
{
    QMutexLocker locker(&m_recorder->mutex);
    m_recorder->clock = clockOf.m_recorder->clock;
}

// Defined here because the header only declares ChangeRecorderSub, and unique_ptr needs the
// complete type to delete it.
ChangeLog::~ChangeLog() = default;

QVector<Change> ChangeLog::changes() const
{
    QMutexLocker locker(&m_recorder->mutex);
    return m_recorder->changes;
}

int ChangeLog::count() const
{
    QMutexLocker locker(&m_recorder->mutex);
    return m_recorder->changes.size();
}

int ChangeLog::count(const QString &tag) const
{
    int n = 0;
    for (const Change &c : changes())
        n += c.tag == tag ? 1 : 0;
    return n;
}

Change ChangeLog::last() const
{
    QMutexLocker locker(&m_recorder->mutex);
    return m_recorder->changes.isEmpty() ? Change() : m_recorder->changes.last();
}

void ChangeLog::clear()
{
    QMutexLocker locker(&m_recorder->mutex);
    m_recorder->changes.clear();
}

bool ChangeLog::waitForCount(int n, int timeoutMs) const
{
    return waitUntil([&] { return count() >= n; }, timeoutMs);
}

bool ChangeLog::waitFor(const std::function<bool(const Change &)> &test, int timeoutMs) const
{
    // Searches a fresh copy from the start on each try. The mutex is free while test runs, so test
    // may itself query this log. Call clear() first to wait for a new change only.
    return waitUntil(
        [&] {
            for (const Change &c : changes()) {
                if (test(c))
                    return true;
            }
            return false;
        },
        timeoutMs);
}

qint64 ChangeLog::elapsedMs() const
{
    return m_recorder->clock.elapsed();
}

Subscription &ChangeLog::subscription()
{
    return *m_recorder;
}

// Reads the publication as it is now, not the logged changes, so clear() has no effect on the
// result.
QVariantList ChangeLog::values()
{
    QVariantList out;
    for (const QVariant &v : m_recorder->RequestAllValues(0))
        out << v;
    return out;
}

StatusLog::StatusLog() = default;
StatusLog::~StatusLog() = default;

const ChangeLog &StatusLog::log(tarn::StatusKind kind) const
{
    switch (kind) {
    case tarn::StatusKind::Alarm:
        return m_alarms;
    case tarn::StatusKind::Error:
        return m_errors;
    case tarn::StatusKind::Message:
        break;
    }
    return m_messages;
}

// Yields at most one text per change: the first value of a write that begins at index 0. Writes
// starting at a higher index and changes without values are skipped.
QStringList StatusLog::texts(tarn::StatusKind kind) const
{
    QStringList out;
    for (const Change &c : log(kind).changes()) {
        if (c.index == 0 && !c.values.isEmpty())
            out << c.values.at(0).toString();
    }
    return out;
}

int StatusLog::count(tarn::StatusKind kind, const QString &part) const
{
    int n = 0;
    for (const QString &t : texts(kind))
        n += t.contains(part) ? 1 : 0;
    return n;
}

bool StatusLog::waitFor(tarn::StatusKind kind, const QString &part, int timeoutMs) const
{
    return waitUntil([&] { return count(kind, part) > 0; }, timeoutMs);
}

void StatusLog::clear()
{
    m_alarms.clear();
    m_errors.clear();
    m_messages.clear();
}

// Keeps a pointer to the log, which must outlive this object. The three names go into one arg
// call, so a "%1" inside a name is not replaced.
OutageWatch::OutageWatch(const StatusLog &log, const QString &plugin, const QString &instance,
                         const QString &device)
    : m_log(&log), m_head(QStringLiteral("%1 instance \"%2\": %3").arg(plugin, instance, device))
{
}

QString OutageWatch::lostStart() const
{
    return m_head + QStringLiteral(" does not answer (");
}

QString OutageWatch::backText() const
{
    return m_head + QStringLiteral(" answers again");
}

// Compares only the start, because the text goes on after the bracket; backCount needs the whole
// text to be equal.
int OutageWatch::lostCount() const
{
    int n = 0;
    for (const QString &t : m_log->errors())
        n += t.startsWith(lostStart()) ? 1 : 0;
    return n;
}

int OutageWatch::backCount() const
{
    return m_log->messages().count(backText());
}

bool OutageWatch::waitForLost(int timeoutMs) const
{
    return waitUntil([&] { return lostCount() > 0; }, timeoutMs);
}

bool OutageWatch::waitForBack(int timeoutMs) const
{
    return waitUntil([&] { return backCount() > 0; }, timeoutMs);
}

bool OutageWatch::toldOnceEachWay(int outages) const
{
    // Counts all texts that name the device, whatever they say. One outage must give 1 lost, 1
    // back and 2 naming texts; a further error about the device makes that 3 and the result false.
    // With outages 0, no text may name it.
    const int naming = m_log->count(tarn::StatusKind::Error, m_head) + m_log->count(tarn::StatusKind::Message, m_head);
    return lostCount() == outages && backCount() == outages && naming == 2 * outages;
}

QString OutageWatch::describe() const
{
    return QStringLiteral("Errors:\n  %1\nMessages:\n  %2")
        .arg(m_log->errors().join(QStringLiteral("\n  ")), m_log->messages().join(QStringLiteral("\n  ")));
}

} // namespace tarntest
