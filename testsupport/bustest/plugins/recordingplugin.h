#pragma once
// A plugin for tests of plugin hosts: it records every call it receives.
//
// Each call becomes one line, its parts joined by "|": the call's name, the
// unique id and, for preload and load, the instance name, the plugin name and
// the parameter lines. The lines are kept in the property "calls" of the
// plugin object, and appended to the file that the parameter line
// "RECORD=<path>" names, if any. The parameter line "UNLOADAFTER=<ms>" makes
// the instance ask its host to end it that many milliseconds after load.
#include "pluginclass.h"

#include <QHash>
#include <QStringList>

class RecordingPlugin : public PluginClass
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "RecordingPlugin.PluginClass.RecordingPlugin/1.0")
    Q_PROPERTY(QStringList calls READ calls)
public:
    RecordingPlugin();
    ~RecordingPlugin() override;

    void preload(int UniqueID, QString InstanceName, QString pluginName, ZentVArray Arguments) override;
    void load(int UniqueID, QString InstanceName, QString pluginName, ZentVArray Arguments) override;
    void unload(int UniqueID) override;
    void ReleaseInstance(int UniqueID) override;
    Q_INVOKABLE const QString RequestLocalPluginDesc();
    Q_INVOKABLE void ReleasePlugin(int UniqueID);

    QStringList calls() const { return m_calls; }
    Q_INVOKABLE void clearCalls() { m_calls.clear(); }
    // Calls slot_UnLoadUsFromThread(UniqueID) from a thread of its own.
    Q_INVOKABLE void requestUnloadFromThread(int UniqueID);

private:
    void record(int UniqueID, const QStringList &parts);

    QStringList m_calls;
    QHash<int, QString> m_recordFiles;
};
