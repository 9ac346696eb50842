#pragma once
#include "platform_global.h"
#include "pluginclass.h"
#include "zentvarray.h"

#include <QPluginLoader>
#include <QString>

// Loads one plugin file for one configured instance and starts and stops that
// instance. Every loader of a process draws its own unique id, so several
// instances of one plugin file stay apart inside the shared plugin object.
// The plugin library stays loaded after the loader is gone: other instances
// may still use it.
class PLATFORM_EXPORT PluginLoader : public QPluginLoader
{
    Q_OBJECT
public:
    PluginLoader(QString instanceName, QString fileName, ZentVArray arguments, QObject *parent = nullptr);
    ~PluginLoader() override;

    // Runs preload and then load of the plugin with this loader's unique id,
    // its instance name, the plugin's class name and its parameter lines.
    // Does nothing when the file is not loaded, its root object is no
    // PluginClass, or the instance already runs.
    virtual void StartInstance();
    // Runs unload and then ReleaseInstance with the unique id, once, for an
    // instance that runs.
    virtual void StopInstance();

    // Loads the file when it is not loaded yet. True when it is loaded and its
    // root object is a PluginClass: the one test of "is this a plugin" that
    // every host makes (start-up pass and load dialog alike). When false,
    // notPluginReason() says why.
    bool loadPlugin();
    QString notPluginReason();

    const QString GetInstanceID() const { return m_instanceName; }
    const ZentVArray GetArguments() const { return m_arguments; }
    int GetUniqueID() const { return m_uniqueId; }
    PluginClass *pluginInterface() { return dynamic_cast<PluginClass *>(instance()); }

    bool isStarted() const { return m_started; }
    // True when StartInstance ran and the plugin said the instance could not
    // start (PluginClass::setStartFailed): the instance is not running.
    bool startFailed();
    // The text handed to the plugin as its plugin name: the class name from
    // the file's metadata, else the file's base name.
    QString pluginName() const;

private:
    QString m_instanceName;
    ZentVArray m_arguments;
    int m_uniqueId;
    bool m_started = false;
};
