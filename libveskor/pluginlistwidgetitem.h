#pragma once
#include "veskor_global.h"

#include <QListWidgetItem>

class PluginClass;
class PluginLoader;

// A row of a host's plugin list: it owns the loader of one running plugin
// instance and shows the name of the plugin file. Deleting the row stops the
// instance and deletes its loader; the plugin object itself is never deleted
// here, as other instances may run in it.
class VESKOR_EXPORT PluginListWidgetItem : public QListWidgetItem
{
public:
    PluginListWidgetItem(PluginLoader *loader, PluginClass *plugin, QListWidget *listview = nullptr,
                         int type = Type);
    ~PluginListWidgetItem() override;

    PluginListWidgetItem(const PluginListWidgetItem &) = delete;
    PluginListWidgetItem &operator=(const PluginListWidgetItem &) = delete;

    PluginLoader *GetPluginLoader() { return Loader; }
    PluginClass *GetPlugin() { return Plugin; }

    // Takes the instance out of the process's plugin configuration (in memory;
    // it is written by the next save). The loader and the instance stay.
    void RemoveRetenative();

private:
    PluginLoader *Loader;
    PluginClass *Plugin;
};
