#pragma once
// Helpers of the Corvane tests: a plugin object whose instances the test
// reaches, a retention store for the process, and the debug lines of the
// plugin's logging category.
#include "changelog.h"
#include "corvane.h"
#include "corvanespur.h"
#include "memoryheap.h"
#include "persistencesettingretention.h"
#include "publicationregistration.h"
#include "signalwaiter.h"
#include "simulatedboard.h"
#include "subscription.h"
#include "tempdir.h"

#include <QMutex>
#include <QStringList>

#include <memory>

namespace corvanetest {

using tarntest::Change;
using tarntest::ChangeLog;
using tarntest::StatusLog;

// One retention store for the test process, in a folder of its own, so that
// retained tables and settings behave as in a host.
inline void useRetentionStore()
{
    static tarntest::TempDir dir;
    static PersistenceSettingRetention *store = nullptr;
    if (!store) {
        store = new PersistenceSettingRetention(QStringLiteral("corvanetest.Retension"), dir.path(), GetCloudInstance());
        GetCloudInstance()->AddStorage(store);
    }
}

// The debug lines of "tarn.corvane" while it lives (any thread).
class DebugLines
{
public:
    DebugLines()
    {
        s_self = this;
        m_previous = qInstallMessageHandler(&DebugLines::handler);
    }
    ~DebugLines()
    {
        qInstallMessageHandler(m_previous);
        s_self = nullptr;
    }
    QStringList lines() const
    {
        QMutexLocker locker(&m_mutex);
        return m_lines;
    }
    // Lines that start with text.
    QStringList startingWith(const QString &text) const
    {
        QStringList out;
        for (const QString &line : lines())
            if (line.startsWith(text))
                out << line;
        return out;
    }

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        if (s_self && context.category && QByteArray(context.category) == "tarn.corvane") {
            QMutexLocker locker(&s_self->m_mutex);
            s_self->m_lines << text;
        }
        if (s_self && s_self->m_previous)
            s_self->m_previous(type, context, text);
    }
    static inline DebugLines *s_self = nullptr;
    QtMessageHandler m_previous = nullptr;
    mutable QMutex m_mutex;
    QStringList m_lines;
};

// A plugin object; each load makes one instance under the next id.
struct PluginRig
{
    ~PluginRig()
    {
        for (int id : ids)
            plugin.unload(id);
    }
    CorvaneSpur *load(const QString &instance, const QStringList &lines = {})
    {
        const int id = ++lastId;
        plugin.load(id, instance, QStringLiteral("Corvane"), MemoryHeap::toZentVArray(lines));
        ids << id;
        return plugin.instance(id);
    }
    void unload(CorvaneSpur *spur)
    {
        for (int id : ids) {
            if (plugin.instance(id) == spur) {
                plugin.unload(id);
                ids.removeAll(id);
                return;
            }
        }
    }

    Corvane plugin;
    QList<int> ids;
    int lastId = 0;
};

inline QVariant value(const QString &name, int index = 0)
{
    Subscription s(name);
    return s.getSnglValue(index);
}

inline QVariantList values(const QString &name)
{
    Subscription s(name);
    QVariantList out;
    for (const QVariant &v : s.RequestAllValues(0))
        out << v;
    return out;
}

inline QString descriptionOf(const QString &name)
{
    Subscription s(name);
    return s.getPublication()->description();
}

template <class T>
QStringList textsOf(const QList<T *> &subs)
{
    QStringList out;
    for (T *s : subs)
        out << s->text();
    return out;
}

} // namespace corvanetest
