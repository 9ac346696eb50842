/*
 * Ties one plugin instance to the life of an object: the constructor loads the file unless the
 * loader already has, then starts the instance, and the destructor stops it.
 */
#include "pluginrun.h"
#include "childprocess.h"
#include "memoryheap.h"

namespace tarntest {

PluginRun::PluginRun(const QString &instanceName, const QString &file, const QStringList &lines)
    : m_loader(instanceName, file, MemoryHeap::toZentVArray(lines))
{
    if (!m_loader.isLoaded())
        m_loader.load();
    m_loader.StartInstance();
}

PluginRun::~PluginRun()
{
    stop();
}

QString PluginRun::pluginFile(const QString &name)
{
    return ChildProcess::binary(QStringLiteral("plugins/lib%1.so").arg(name));
}

void PluginRun::stop()
{
    m_loader.StopInstance();
}

} // namespace tarntest
