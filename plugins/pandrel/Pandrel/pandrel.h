#pragma once
// The text-line gateway plugin: each instance is one PandrelSpur listening on
// its "PORT" (default 4897) at its "LISTEN" address, serving the clients that
// "ALLOW" admits (docs/pandrel.md). An instance whose PORT, LISTEN or ALLOW
// cannot work is not started: one text in "Errors" says which and why.
// Nothing else is written into the status publications.
//
// Runs: in the host's main thread.
#include "pluginclass.h"

#include <QHash>

class PandrelSpur;
class Subscription;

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

    // A PORT value: a decimal number from 0 (the system chooses) to 65535,
    // blanks around it allowed.
    static bool readPort(const QString &text, quint16 *port);

private:
    // Tells "<label>: <why>; the instance is not started" in "Errors" and
    // marks the start of UniqueID failed.
    void failStart(int UniqueID, const QString &label, const QString &why);

    QHash<int, PandrelSpur *> spurs;
    Subscription *subscriptionAlarms = nullptr;
    Subscription *subscriptionErrors = nullptr;
    Subscription *subscriptionMessages = nullptr;
};
