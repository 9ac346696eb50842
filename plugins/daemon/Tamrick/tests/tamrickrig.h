#pragma once
// Small helpers of the Tamrick tests: logs of status texts and of changes of
// one publication (both filled from any thread), and a plugin object loaded
// on a simulated U6.
#include "memoryheap.h"
#include "processthread.h"
#include "signalwaiter.h"
#include "simulatedu6.h"
#include "subscription.h"
#include "tamrick.h"

#include <QMutex>
#include <QStringList>

#include <memory>

namespace tamricktest {

// Every value written to one publication, with its tag.
class ChangeLog
{
public:
    struct Change
    {
        qint16 index;
        qint16 count;
        QString tag;
        ZentVArray values;
    };
    explicit ChangeLog(const QString &name) : m_sub(name)
    {
        QObject::connect(&m_sub, &Subscription::SignalEventOccured, &m_sub,
                         [this](qint16 index, qint16 count, QVariant tag) {
                             const ZentVArray values = m_sub.RequestValues(index, count);
                             QMutexLocker locker(&m_mutex);
                             m_changes.append(Change{index, count, tag.toString(), values});
                         },
                         Qt::DirectConnection);
    }
    QList<Change> changes() const
    {
        QMutexLocker locker(&m_mutex);
        return m_changes;
    }
    int size() const { return changes().size(); }
    void clear()
    {
        QMutexLocker locker(&m_mutex);
        m_changes.clear();
    }
    Subscription &subscription() { return m_sub; }

private:
    Subscription m_sub;
    mutable QMutex m_mutex;
    QList<Change> m_changes;
};

// The texts written into "Alarms", "Errors" and "Messages".
class StatusLog
{
public:
    StatusLog() : m_alarms(QStringLiteral("Alarms")), m_errors(QStringLiteral("Errors")), m_messages(QStringLiteral("Messages")) {}
    QStringList alarms() const { return texts(m_alarms); }
    QStringList errors() const { return texts(m_errors); }
    QStringList messages() const { return texts(m_messages); }
    void clear()
    {
        m_alarms.clear();
        m_errors.clear();
        m_messages.clear();
    }

private:
    static QStringList texts(const ChangeLog &log)
    {
        QStringList out;
        for (const ChangeLog::Change &c : log.changes())
            if (c.tag == QLatin1String("local") && !c.values.isEmpty())
                out << c.values.at(0).toString();
        return out;
    }
    ChangeLog m_alarms;
    ChangeLog m_errors;
    ChangeLog m_messages;
};

// Short waits of the acquisition thread, so a load takes milliseconds.
inline void useShortPauses()
{
    ProcessThread::Pauses p;
    p.startMs = 10;
    p.suspendPollMs = 10;
    ProcessThread::setPauses(p);
}

// A plugin object on a simulated U6.
struct PluginRig
{
    PluginRig() { u6.install(); }
    ~PluginRig()
    {
        u6.setGated(false);
        unload();
    }
    void load(const QString &instance, const QStringList &lines = {})
    {
        plugin.reset(new Tamrick);
        plugin->load(7, instance, QStringLiteral("Tamrick"), MemoryHeap::toZentVArray(lines));
    }
    void unload()
    {
        if (plugin)
            plugin->unload(7);
        plugin.reset();
    }
    ProcessThread *thread() const { return plugin ? plugin->thread() : nullptr; }

    SimulatedU6 u6;
    std::unique_ptr<Tamrick> plugin;
};

inline double number(Subscription &s, int index = 0)
{
    return s.getSnglValue(index).toDouble();
}

} // namespace tamricktest
