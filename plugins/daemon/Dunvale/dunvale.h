#pragma once
// The Modbus client plugin: connects one Modbus device (TCP, or RTU on a
// serial line) to the value bus. The parameter line "CONFIG=<path>" names
// the "ModbusLink" file; each of its "SUBSCRIPTION" entries becomes one
// modbusSubscription block, published under the instance name (or
// "SModbusLink.") followed by its "TAGNAME".
//
// While the device is connected a 1000 ms timer makes every readable block
// read; a lost, failed or dropped connection is tried again every 5000 ms.
// An outage is told once in "Errors" and the device's return once in
// "Messages". One instance per plugin object (SingleInstanceRule); an
// instance that cannot start holds nothing and is marked start-failed. Runs
// in the host's event loop. See docs/modbus-plugins.md.
#include "modbuslinkreader.h"
#include "linkoutage.h"
#include "pluginclass.h"
#include "pluginstatus.h"
#include "singleinstancerule.h"

#include <QList>
#include <QModbusDevice>
#include <QString>

class QTimer;
class ModbusTransport;
class modbusSubscription;

class Dunvale : public PluginClass
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "Dunvale.PluginClass.Dunvale/1.0")
public:
    Dunvale();
    ~Dunvale() override;

    void load(int UniqueID, QString InstanceName, QString pluginName, ZentVArray Arguments) override;
    void unload(int UniqueID) override;
    Q_INVOKABLE const QString RequestLocalPluginDesc();
    // Nothing is left to release: status texts go through tarn::reportStatus.
    Q_INVOKABLE void ReleasePlugin(int UniqueID);

    // Status writers: the text at index 0 of "Alarms", "Errors" or "Messages".
    void Alarm(const QString &text);
    void Error(const QString &text);
    void Message(const QString &text);

signals:
    void SignalRead();

public slots:
    // (Re)connects the device; a connected device is disconnected first and
    // connected again once it reports the unconnected state.
    void reconnect();
    void onStateChanged(int state);
    void timeoutRead();

private:
    void connectNow();
    // Why the file's device cannot work; empty when it can.
    QString deviceFault(const modbuslink::LinkFile &file, const QString &path) const;
    void makeDevice(const modbuslink::LinkFile &file);
    // The device stopped serving: told once until it answers again.
    void deviceLost(const QString &why);
    void deviceAnswered();
    QString deviceText() const;

    int id = 0;
    QString Prefix;
    int connectionType = 0;
    QString port;
    int parity = 0;
    int baud = 9600;
    int dataBits = 8;
    int stopBits = 1;
    int svrAddress = 1;
    ModbusTransport *modbusDevice = nullptr;
    QTimer *timerRead = nullptr;

    SingleInstanceRule m_rule{QStringLiteral("Dunvale")};
    tarn::PluginStatus m_status;
    QString m_instanceName;
    QTimer *m_retry = nullptr;              // the next connection attempt
    bool m_connectWhenUnconnected = false;  // reconnect() waits for the unconnected state
    bool m_wasConnected = false;            // the connection now ending had been made
    tarn::LinkOutage m_outage{m_status, QString(), QString(), 5}; // the device's outage, told once each way
    QList<modbusSubscription *> m_blocks;
};
