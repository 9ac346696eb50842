#pragma once
// The simulated QNX equipment server plugin: each "PORT=<n>" line of an
// instance opens one SimDaemon, which serves the QNX bridge protocol from this
// process's value bus to the clients that "ALLOW" admits, listening at the
// "LISTEN" address (docs/qnx-server.md). Writes "QnxSim Started" into
// "Messages" once every listener of an instance listens; an instance whose
// PORT, LISTEN or ALLOW cannot work is not started, with one text in "Errors"
// that says which and why.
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

    // A line that, upper-cased and without blanks, holds "PORT=": the text
    // after it as a decimal number from 0 (a port the system chooses) to
    // 65535, -1 when it is not such a number.
    struct PortLine
    {
        QString line; // as written
        int port = -1;
    };
    static QList<PortLine> portLines(const ZentVArray &Arguments);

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
