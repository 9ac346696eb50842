/*
 * Binds a plugin loader to a list row and accepts a null loader, for which no text is set, nothing
 * is stopped and no configuration is removed.
 */
#include "pluginlistwidgetitem.h"

#include "pluginloader.h"
#include "setupconfiguration.h"

#include <QFileInfo>

PluginListWidgetItem::PluginListWidgetItem(PluginLoader *loader, PluginClass *plugin, QListWidget *listview,
                                           int type)
    : QListWidgetItem(listview, type)
    , Loader(loader)
    , Plugin(plugin)
{
    if (Loader)
        setText(QFileInfo(Loader->fileName()).fileName());
}

PluginListWidgetItem::~PluginListWidgetItem()
{
    if (!Loader)
        return;
    // The instance is stopped through its loader, so this must precede the delete.
    Loader->StopInstance();
    delete Loader;
}

void PluginListWidgetItem::RemoveRetenative()
{
    if (Loader)
        SystemSettings()->RemovePlugin(Loader->GetInstanceID(), Loader->fileName());
}
