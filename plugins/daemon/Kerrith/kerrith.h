#pragma once
// The S7 PLC plugin: connects one S7 PLC to the value bus. Parameter lines
// (tested on their upper-case form, the value after the first "=" with every
// space removed): a line containing "IP" gives the PLC's dotted IPv4 address
// (127.0.0.1 by default), one containing "SLOT" the CPU slot 0..2 (rack 0),
// one containing "CONFIG" the point map ("IOMaps", see s7map.h). Each block of
// the map is published under the instance name (else "SNAP7.") followed by
// its "Tagname". One device per plugin object (SingleInstanceRule): a second
// instance while one runs is refused in "Errors" and marked as not started.
// A point map that cannot be read is told in "Errors"; the device then runs
// without blocks. An outage of the PLC (a transfer error, a connection that
// cannot be made) is told once in "Errors", its end once in "Messages"
// (tarn::LinkOutage). See docs/kerrith.md.
//
// Runs: load and unload in the host's main thread, where the device lives.
#include "linkoutage.h"
#include "pluginclass.h"
#include "pluginstatus.h"
#include "singleinstancerule.h"

#include <QString>

class s7device;

class Kerrith : public PluginClass
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "Kerrith.PluginClass.Kerrith/1.0")
public:
    Kerrith();
    ~Kerrith() override;

    void load(int UniqueID, QString InstanceName, QString pluginName, ZentVArray Arguments) override;
    void unload(int UniqueID) override;
    Q_INVOKABLE const QString RequestLocalPluginDesc();
    // Nothing is left to release: status texts go through tarn::reportStatus.
    Q_INVOKABLE void ReleasePlugin(int UniqueID);

    // Status writers: the text at index 0 of "Alarms", "Errors" or "Messages".
    void Alarm(const QString &text);
    void Error(const QString &text);
    void Message(const QString &text);

    // Whether text is a dotted IPv4 address: four decimal parts 0..255
    // without leading zeros.
    static bool isDottedIPv4(const QString &text);

public slots:
    void slotTalkError();

private:
    int id = 0;
    QString Prefix;
    QString remoteIP;
    int deviceRack = 0;
    int deviceSlot = 0;
    QString cfgFile;
    s7device *device = nullptr;
    SingleInstanceRule m_rule{QStringLiteral("Kerrith")};
    tarn::PluginStatus m_status;
    tarn::LinkOutage m_outage{m_status, QString(), QString(), 2};
};
