#pragma once
// Relays the names for which the registry holds a relay request: while an
// instance runs, each requested name gets one global subscription until the
// request is withdrawn (docs/relay-plugins.md). All instances share one set
// of relays; the last unload deletes them.
//
// Runs: in the host's main thread.
#include "pluginclass.h"
#include "pluginstatus.h"

#include <QHash>

class Subscription;

class Lumbra : public PluginClass
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "PluginClass.Lumbra/1.0")
public:
    Lumbra();
    ~Lumbra() override;

    void load(int UniqueID, QString InstanceName, QString pluginName, ZentVArray Arguments) override;
    void unload(int UniqueID) override;
    Q_INVOKABLE const QString RequestLocalPluginDesc();
    Q_INVOKABLE void ReleasePlugin(int UniqueID) { Q_UNUSED(UniqueID) }

public slots:
    // on 0 withdraws the relay of name, anything else asks for it.
    void SlotRequestRelay(QString name, int on);

private:
    QHash<QString, Subscription *> subscriptionsRelays;
    tarn::PluginStatus m_status;
    int attempts = 0;
};
