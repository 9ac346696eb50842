#pragma once
// A plugin for the host's tests: it tells what it sees inside the host.
// Parameter lines:
//   RECORD=<file>   the file its lines are appended to
//   WATCH=<name>    (any number) at load "value|<name>|<value 0>", then on
//                   each change "change|<name>|<value 0>|<tag>"
//   PORT=<port>     at load and at unload "port|load|open" or "...|closed":
//                   whether a TCP connection to 127.0.0.1:<port> is taken
//   UNLOADWRITE=<name>  at unload writes "unloaded" into <name> with the tag
//                   "unload" (heard through a queued connection as
//                   "heard|<name>|<tag>") and hands an object to deleteLater
//                   (its end recorded as "deleted|<instance>")
//   RETAIN=<name>=<value>  (any number) keeps <name> as a retained value
//                   (default "default"), records "retained|<name>|<value 0>"
//                   at load, then writes <value> into it
//   WINDOW=1        asks for a window in preload: "window|shown" when the
//                   host allows it, else "window|none"
// and always "load|<instance>", "unload|<instance>", "ReleaseInstance|<instance>".
#include "pluginclass.h"

#include <QHash>
#include <QStringList>

class HostProbePlugin : public PluginClass
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "HostProbePlugin.PluginClass.HostProbePlugin/1.0")
public:
    HostProbePlugin();
    ~HostProbePlugin() override;

    void preload(int UniqueID, QString InstanceName, QString pluginName, ZentVArray Arguments) override;
    void load(int UniqueID, QString InstanceName, QString pluginName, ZentVArray Arguments) override;
    void unload(int UniqueID) override;
    void ReleaseInstance(int UniqueID) override;

private:
    struct Instance
    {
        QString name;
        QString file;
        int port = 0;
        QString unloadWrite;
        QList<QObject *> watches;
    };
    static void record(const QString &file, const QStringList &parts);
    static QString portState(int port);

    QHash<int, Instance> m_instances;
    QHash<int, QObject *> m_windows;
};
