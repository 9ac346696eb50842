#pragma once
// Small helpers of the Tamrick tests: a plugin object loaded on a simulated
// U6. The change and status logs come from the device-test kit.
#include "changelog.h"
#include "memoryheap.h"
#include "processthread.h"
#include "signalwaiter.h"
#include "simulatedu6.h"
#include "subscription.h"
#include "tamrick.h"

#include <QStringList>

#include <memory>

namespace tamricktest {

using tarntest::Change;
using tarntest::ChangeLog;
using tarntest::StatusLog;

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
