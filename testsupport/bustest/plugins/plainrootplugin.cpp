// A plugin whose root object is a plain QObject, no PluginClass.
#include <QObject>
#include <QtPlugin>

class PlainRootPlugin : public QObject
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "PlainRootPlugin.Object/1.0")
public:
    PlainRootPlugin() = default;
};

#include "plainrootplugin.moc"
