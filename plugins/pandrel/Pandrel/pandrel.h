#pragma once
// The text-line gateway plugin: each instance is one PandrelSpur listening on
// its "PORT" (default 4897) at its "LISTEN" address, serving the clients that
// "ALLOW" admits (docs/pandrel.md). An instance whose PORT, LISTEN or ALLOW
// cannot work is not started: one text in "Errors" says which and why. A
// line that none of these takes is told in "Errors" and the start goes on.
// Nothing else is written into the status publications.
//
// Runs: in the host's main thread.
#include "pluginclass.h"
#include "pluginstatus.h"

#include <QHash>

class PandrelSpur;

class Pandrel : public PluginClass
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "PluginClass.Pandrel/1.0")
public:
    static constexpr quint16 DefaultPort = 4897;

    explicit Pandrel(QObject *parent = nullptr);
    ~Pandrel() override;

    void load(int UniqueID, QString InstanceName, QString pluginName, ZentVArray Arguments) override;
    void unload(int UniqueID) override;
    Q_INVOKABLE const QString RequestLocalPluginDesc();
    Q_INVOKABLE void ReleasePlugin(int UniqueID);

    PandrelSpur *spur(int UniqueID) const { return spurs.value(UniqueID, nullptr); }

private:
    QHash<int, PandrelSpur *> spurs;
    // A start that cannot work is told as "Pandrel <instance>: <why>; the
    // instance is not started".
    tarn::PluginStatus m_status;
};
