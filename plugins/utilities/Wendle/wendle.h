#pragma once
// The timed pulse-output plugin. Each instance makes a row of pulse channels
// (processthread.h, smartsub.h) under the base name PREFIX + NAME (parameter
// lines "PREFIX=", default the instance name or "opps"; "NAME=", default
// "WENDLE"; "COUNT=", default 32 channels):
//   base.i             int: the pulse request in ms, signed
//   base.i.increment   bool: on while a positive request runs
//   base.i.decrement   bool: on while a negative request runs
// Any number of instances, kept apart by their unique ids. See docs/wendle.md.
//
// Runs: load, unload, the channels and their timers in the host's main thread.
#include "pluginclass.h"
#include "pluginstatus.h"

#include <QHash>

class ProcessThread;

class Wendle : public PluginClass
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID " Wendle.PluginClass. Wendle/1.0")
public:
    static constexpr int DefaultCount = 32;

    Wendle();
    ~Wendle() override;

    void load(int UniqueID, QString InstanceName, QString pluginName, ZentVArray Arguments) override;
    void unload(int UniqueID) override;
    Q_INVOKABLE const QString RequestLocalPluginDesc();
    Q_INVOKABLE void ReleasePlugin(int UniqueID);

    // Status texts into "Alarms", "Errors", "Messages".
    void Alarm(const QString &text);
    void Error(const QString &text);
    void Message(const QString &text);

private:
    QHash<int, ProcessThread *> spurs; // one channel row per instance, owned
    tarn::PluginStatus m_status;
};
