#pragma once
// The Modbus client plugin: connects one Modbus device (TCP, or RTU on a
// serial line) to the value bus. The parameter line "CONFIG=<path>" names
// the "ModbusLink" file; each of its "SUBSCRIPTION" entries becomes one
// modbusSubscription block, published under the instance name (or
// "SModbusLink.") followed by its "TAGNAME".
//
// While the device is connected a 1000 ms timer makes every readable block
// read; a lost or failed connection is tried again every 5000 ms. One
// instance per plugin object: a second load is refused in "Errors". Runs in
// the host's event loop. See docs/modbus-plugins.md.
#include "modbuslinkreader.h"
#include "pluginclass.h"

#include <QList>
#include <QModbusClient>
#include <QString>

class QTimer;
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
    void makeDevice(const modbuslink::LinkFile &file);

    int id = 0;
    QString Prefix;
    int connectionType = 0;
    QString port;
    int parity = 0;
    int baud = 9600;
    int dataBits = 8;
    int stopBits = 1;
    int svrAddress = 1;
    QModbusClient *modbusDevice = nullptr;
    QTimer *timerRead = nullptr;

    bool m_running = false;
    QString m_instanceName;
    QTimer *m_retry = nullptr;              // the next connection attempt
    bool m_connectWhenUnconnected = false;  // reconnect() waits for the unconnected state
    QList<modbusSubscription *> m_blocks;
};
