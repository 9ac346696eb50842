#pragma once
#include "platform_global.h"

class PluginClass;
class PluginLoader;

// The service host's holder of one running plugin instance. Deleting it ends
// the instance and frees the loader.
class PLATFORM_EXPORT PluginItem
{
public:
    PluginItem(PluginLoader *loader, PluginClass *plugin);
    virtual ~PluginItem();
    PluginItem(const PluginItem &) = delete;
    PluginItem &operator=(const PluginItem &) = delete;

    PluginLoader *GetPluginLoader() const { return m_loader; }
    PluginClass *GetPlugin() const { return m_plugin; }

private:
    PluginLoader *m_loader;
    PluginClass *m_plugin;
};
