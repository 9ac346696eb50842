/*
 * Stops the instance before deleting its loader, because stopping goes through the loader.
 */
#include "pluginitem.h"
#include "pluginloader.h"

PluginItem::PluginItem(PluginLoader *loader, PluginClass *plugin) : m_loader(loader), m_plugin(plugin) {}

PluginItem::~PluginItem()
{
    if (m_loader)
        m_loader->StopInstance();
    delete m_loader;
}
