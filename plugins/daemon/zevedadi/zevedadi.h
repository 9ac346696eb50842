#pragma once
// The Ethernet I/O module plugin. An instance serves one module, named by a
// parameter line "host:port"; the channel publications carry the prefix
// "PREFIX=" (else the instance name, else "opps") and every command the
// module address "ADDRESS=" ("01" unless set). When several module lines are
// given, the last one is served and the others are reported in "Alarms".
// An instance without a module line, or whose line has no host or no port
// from 1 to 65535, is not started: "Errors" says why.
// See zevedadiobject.h for the publications and docs/zevedadi.md for the
// protocol.
//
// Runs: load and unload in the host's main thread, where the module objects live.
#include "pluginclass.h"

#include <QMap>

class ZevedAdiObject;

class ZevedAdi : public PluginClass
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "ZevedAdi.PluginClass.ZevedAdi/1.0")
public:
    ZevedAdi();
    ~ZevedAdi() override;

    void load(int UniqueID, QString InstanceName, QString pluginName, ZentVArray Arguments) override;
    void unload(int UniqueID) override;
    Q_INVOKABLE const QString RequestLocalPluginDesc();

private:
    int id = 0;
    QMap<int, ZevedAdiObject *> spurs;
};
