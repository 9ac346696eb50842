#pragma once
// A plugin to see a host run: each instance publishes a slowly changing
// value, "<instance>.Value" (an int that counts up by one every PERIOD
// milliseconds, 1000 unless the parameter line "PERIOD=<ms>" says otherwise),
// visible to the peer computers, logs each value it publishes and reports
// its start in "Messages".
#include "pluginclass.h"

#include <QHash>

class GlobalSubscription;
class QTimer;

class DemoPlugin : public PluginClass
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "DemoPlugin.PluginClass.DemoPlugin/1.0")
public:
    DemoPlugin();
    ~DemoPlugin() override;

    void load(int UniqueID, QString InstanceName, QString pluginName, ZentVArray Arguments) override;
    void unload(int UniqueID) override;
    Q_INVOKABLE const QString RequestLocalPluginDesc();

private:
    struct Instance
    {
        GlobalSubscription *value = nullptr;
        QTimer *timer = nullptr;
        int count = 0;
    };
    void step(int UniqueID);

    QHash<int, Instance> m_instances;
};
