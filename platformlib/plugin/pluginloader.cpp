/*
 * Gives each loader an id unique in the process and hands it to the plugin at start and stop.
 * m_started pairs the calls: StopInstance reaches the plugin only after a StartInstance that did.
 */
#include "pluginloader.h"

#include <QFileInfo>
#include <QJsonObject>

#include <atomic>

namespace {
std::atomic<int> s_nextUniqueId{1};
}

PluginLoader::PluginLoader(QString instanceName, QString fileName, ZentVArray arguments, QObject *parent)
    : QPluginLoader(fileName, parent),
      m_instanceName(instanceName),
      m_arguments(arguments),
      m_uniqueId(s_nextUniqueId.fetch_add(1))
{
}

PluginLoader::~PluginLoader() = default;

QString PluginLoader::pluginName() const
{
    const QString className = metaData().value(QStringLiteral("className")).toString();
    if (!className.isEmpty())
        return className;
    // Only the last suffix is cut: "a.b.so" gives "a.b".
    return QFileInfo(fileName()).completeBaseName();
}

bool PluginLoader::loadPlugin()
{
    if (!isLoaded())
        load();
    return isLoaded() && pluginInterface();
}

QString PluginLoader::notPluginReason()
{
    if (!isLoaded())
        return errorString();
    if (!pluginInterface())
        return QStringLiteral("The root object of %1 is not a plugin of this platform").arg(fileName());
    return QString();
}

void PluginLoader::StartInstance()
{
    if (m_started || !isLoaded())
        return;
    PluginClass *plugin = pluginInterface();
    if (!plugin)
        return;
    // Set before the plugin is entered, so a StopInstance called from inside preload or load still
    // unloads the instance.
    m_started = true;
    const QString name = pluginName();
    plugin->preload(m_uniqueId, m_instanceName, name, m_arguments);
    plugin->load(m_uniqueId, m_instanceName, name, m_arguments);
}

void PluginLoader::StopInstance()
{
    if (!m_started)
        return;
    // Cleared first, so a nested StopInstance during unload returns at once.
    m_started = false;
    PluginClass *plugin = pluginInterface();
    if (!plugin)
        return;
    plugin->unload(m_uniqueId);
    plugin->ReleaseInstance(m_uniqueId);
    plugin->clearStartFailed(m_uniqueId);
}

bool PluginLoader::startFailed()
{
    // Testing m_started first keeps instance() from loading the library for a loader that never
    // started.
    PluginClass *plugin = m_started ? pluginInterface() : nullptr;
    return plugin && plugin->startFailed(m_uniqueId);
}
