#pragma once
#include "platform_global.h"
#include "zentvarray.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QtPlugin>

// The Qt plugin interface id every plugin root object answers.
#define PluginClass_iid "Platform.PluginClass/1.0"

class PluginClass;
Q_DECLARE_INTERFACE(PluginClass, PluginClass_iid)

// The root object of every plugin. A plugin object may run several instances
// at once; each is known by the unique id its loader drew, and the host hands
// that same id to every entry point of one instance.
//
// A plugin class declares its own metadata id, "<Class>.PluginClass.<Class>/1.0":
//     Q_PLUGIN_METADATA(IID "Recorder.PluginClass.Recorder/1.0")
// The interface id above is answered through this base.
class PLATFORM_EXPORT PluginClass : public QObject
{
    Q_OBJECT
    Q_INTERFACES(PluginClass)
public:
    explicit PluginClass(QObject *parent = nullptr);
    ~PluginClass() override;

    // The entry points, in this order. The host calls preload and then load
    // once per instance, later unload and then ReleaseInstance with the same id.
    // Windows of an instance are created in preload.
    virtual void preload(int UniqueID, QString InstanceName, QString pluginName, ZentVArray Arguments)
    {
        Q_UNUSED(UniqueID)
        Q_UNUSED(InstanceName)
        Q_UNUSED(pluginName)
        Q_UNUSED(Arguments)
    }
    // Starts the instance UniqueID; Arguments holds its parameter lines.
    virtual void load(int UniqueID, QString InstanceName, QString pluginName, ZentVArray Arguments) = 0;
    // Ends the instance UniqueID.
    virtual void unload(int UniqueID) = 0;
    // Frees what is left of the instance (a window per instance, for example).
    virtual void ReleaseInstance(int UniqueID) { Q_UNUSED(UniqueID) }

    // The object a plugin may give as Qt parent to what it creates for its
    // instances; it belongs to the plugin object and goes with it.
    QObject *objectReference() const { return m_objectReference; }

    // How the start of an instance ended. A load() that cannot start its
    // instance (a setting that cannot work, a file that cannot be read, the
    // plugin held by another instance) first tells the operator why in
    // "Errors" and then calls setStartFailed(UniqueID). Such an instance holds
    // nothing; hosts ask startFailed() once load() has returned and do not
    // count it as running. The mark goes with unload() of that instance.
    void setStartFailed(int UniqueID);
    bool startFailed(int UniqueID) const;
    // Called by the loader after unload(); plugins need not call it.
    void clearStartFailed(int UniqueID);

signals:
    // Asks the host to end the instance UniqueID.
    void signal_UnloadUs(int UniqueID);

public slots:
    // For objects of the plugin that run in other threads: leads to
    // signal_UnloadUs(UniqueID), emitted in this object's own thread.
    void slot_UnLoadUsFromThread(int UniqueID);

private:
    QObject *m_objectReference;
    QSet<int> m_failedStarts;
};
