#pragma once
// The Allen-Bradley PLC plugin: mirrors the tags of one controller, listed in
// an "IOMaps" point map, into publications and writes publication changes
// back, through the EtherNet/IP tag layer (plctag.h).
//
// Parameter lines (tested on their upper-case form, the value after the
// first "=" with every space removed): a line containing "IP" gives the
// controller's IPv4 address (127.0.0.1 unless set), "CPU" the family ("lgx"
// unless set: plc5, slc500, lgxpccc, micro800, mlgx or lgx exactly), "CONFIG"
// the map file, "DEBUG" the layer's debug level 1 to 5. The publications
// carry the instance name as prefix ("AB." without one).
//
// One device per plugin object (SingleInstanceRule): a second instance while
// one runs is refused in "Errors" and marked as not started, and unload ends
// the device only for the id that started it. A point map that cannot be read
// is told in "Errors"; the device then runs without tags. An outage of the
// controller (no connection, no gateway, no reply in time) is told once in
// "Errors", its end once in "Messages" (tarn::LinkOutage).
// Runs: in the host's event-loop thread. See docs/pirrow.md.
#include "linkoutage.h"
#include "pluginclass.h"
#include "pluginstatus.h"
#include "singleinstancerule.h"

class abdevice;

class Pirrow : public PluginClass
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "Pirrow.PluginClass.Pirrow/1.0")
public:
    Pirrow();
    ~Pirrow() override;

    void load(int UniqueID, QString InstanceName, QString pluginName, ZentVArray Arguments) override;
    void unload(int UniqueID) override;
    Q_INVOKABLE const QString RequestLocalPluginDesc();
    // Nothing is left to release: status texts go through tarn::reportStatus.
    Q_INVOKABLE void ReleasePlugin(int UniqueID);

    // Status writers: the text at index 0 of "Alarms", "Errors" or "Messages".
    void Alarm(const QString &text);
    void Error(const QString &text);
    void Message(const QString &text);

    // What load made of the parameters, and the device it runs.
    QString prefix() const { return Prefix; }
    QString address() const { return remoteIP; }
    QString configFile() const { return cfgFile; }
    QString cpu() const { return cpuType; }
    unsigned int debugLevel() const { return debugLv; }
    abdevice *currentDevice() const { return device; }

private:
    int id = 0;
    QString Prefix = QStringLiteral("AB.");
    QString remoteIP = QStringLiteral("127.0.0.1");
    QString cfgFile;
    QString cpuType = QStringLiteral("lgx");
    unsigned int debugLv = 0;
    abdevice *device = nullptr;
    SingleInstanceRule m_rule{QStringLiteral("Pirrow")};
    tarn::PluginStatus m_status;
    tarn::LinkOutage m_outage{m_status, QString(), QString(), 1};
};
