#pragma once
// The simulated QNX equipment server plugin: each "PORT=<n>" line of an
// instance opens one SimDaemon, which serves the QNX bridge protocol from this
// process's value bus to the clients that "ALLOW" admits, listening at the
// "LISTEN" address (docs/qnx-server.md). Writes "QnxSim Started" into
// "Messages" and nothing else into the status publications.
//
// Runs: in the host's main thread.
#include "pluginclass.h"

#include <QList>
#include <QMap>

class SimDaemon;
class Subscription;

class QnxSim : public PluginClass
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "QnxSim.PluginClass.QnxSim/1.0")
public:
    QnxSim();
    ~QnxSim() override;

    void load(int UniqueID, QString InstanceName, QString pluginName, ZentVArray Arguments) override;
    void unload(int UniqueID) override;
    Q_INVOKABLE const QString RequestLocalPluginDesc();
    Q_INVOKABLE void ReleasePlugin(int UniqueID);

    // The ports of the lines that, upper-cased and without blanks, hold
    // "PORT=": the text after it as a decimal number, 0 (a port the system
    // chooses) when it is none, -1 when it is a number outside 0..65535.
    static QList<int> portLines(const ZentVArray &Arguments);

    // The listeners of an instance.
    QList<SimDaemon *> listeners(int UniqueID) const { return ServerPorts.value(UniqueID); }

private:
    int id = 0;
    // Held for the life of the plugin; the start report goes through
    // tarn::reportStatus.
    Subscription *subscriptionAlarms = nullptr;
    Subscription *subscriptionErrors = nullptr;
    Subscription *subscriptionMessages = nullptr;
    QMap<int, QList<SimDaemon *>> ServerPorts;
};
