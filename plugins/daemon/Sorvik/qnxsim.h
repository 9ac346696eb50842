#pragma once
// The simulated QNX equipment server plugin: each "PORT=<n>" line of an
// instance opens one SimDaemon, which serves the QNX bridge protocol from this
// process's value bus to the clients that "ALLOW" admits, listening at the
// "LISTEN" address (docs/qnx-server.md). Writes "QnxSim Started" into
// "Messages" once every listener of an instance listens; an instance whose
// PORT, LISTEN or ALLOW cannot work is not started, with one text in "Errors"
// that says which and why. A line that is none of these is told in "Errors".
//
// Runs: in the host's main thread.
#include "pluginclass.h"
#include "pluginstatus.h"

#include <QList>
#include <QMap>

class SimDaemon;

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
    // after it as a whole number from 0 (a port the system chooses) to
    // 65535 (tarn::ParameterLines::wholeNumber), -1 when it is not such a
    // number.
    struct PortLine
    {
        QString line; // as written
        int port = -1;
    };
    static QList<PortLine> portLines(const ZentVArray &Arguments);
    // Whether a line is such a line; text, when given, gets what follows "PORT=".
    static bool isPortLine(const QString &written, QString *text = nullptr);

    // The listeners of an instance.
    QList<SimDaemon *> listeners(int UniqueID) const { return ServerPorts.value(UniqueID); }

private:
    int id = 0;
    QMap<int, QList<SimDaemon *>> ServerPorts;
    tarn::PluginStatus m_status;
};
