#pragma once
// The Modbus server plugin: makes publications available to Modbus clients
// over Modbus TCP or RTU. The parameter line "CONFIG=<path>" names the
// "ModbusLink" file; each "SUBSCRIPTION" entry is a range of holding
// registers mirrored both ways with the publication named by its "TAGNAME".
// Over TCP the server listens only on the numeric address of its "PORT" and
// takes only the clients of "CLIENTS" (without it, loopback clients). One
// instance per plugin object (SingleInstanceRule); an instance that cannot
// start holds nothing and is marked start-failed. Runs in the host's event
// loop. An RTU serial port that fails while open (an unplugged USB adapter)
// is closed, told once in "Errors", opened again every 5 s, and its return
// told once in "Messages" (tarn::LinkOutage). See docs/modbus-plugins.md.
#include "linkoutage.h"
#include "modbuslinkreader.h"
#include "pluginclass.h"
#include "pluginstatus.h"
#include "singleinstancerule.h"

#include <QList>
#include <QModbusServer>

class QTimer;
class ModSvrSubscription;

class Holvend : public PluginClass
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "Holvend.PluginClass.Holvend/1.0")
public:
    Holvend();
    ~Holvend() override;

    void load(int UniqueID, QString InstanceName, QString pluginName, ZentVArray Arguments) override;
    void unload(int UniqueID) override;
    Q_INVOKABLE const QString RequestLocalPluginDesc();
    // Nothing is left to release: status texts go through tarn::reportStatus.
    Q_INVOKABLE void ReleasePlugin(int UniqueID);

    void Alarm(const QString &text);
    void Error(const QString &text);
    void Message(const QString &text);

signals:
    void svrConnected();

public slots:
    void onStateChanged(int state);
    void handleDeviceError(QModbusDevice::Error error);

private:
    // Sets the server's connection; why it cannot work, or empty.
    QString configure();
    // Where a started server serves, for the log: "listening on <address>
    // port <port>, clients from <clients>", or the serial port.
    QString whereItServes() const;
    // Ends the start of an instance that cannot work; text names why.
    void failStart(int UniqueID, const QString &text);
    void release();
    // The serial port failed while open: closed now, opened again later.
    void portGone(const QString &why);
    void reopen();

    int connectionType = 0;
    QString port;
    int parity = 0;
    int baud = 9600;
    int dataBits = 8;
    int stopBits = 1;
    int svrAddress = 1;
    quint32 maxDataAdr = 0; // one past the highest register of any block
    QModbusServer *modbusDevice = nullptr;

    SingleInstanceRule m_rule{QStringLiteral("Holvend")};
    tarn::PluginStatus m_status;
    QString m_instanceName;
    bool m_starting = false; // connectDevice() runs: its errors are told by load
    bool m_reopening = false; // an attempt to open the serial port again runs
    QTimer *m_reopen = nullptr; // the next attempt to open the serial port
    tarn::LinkOutage m_outage{m_status, QString(), QString(), ReopenMs / 1000};
    static constexpr int ReopenMs = 5000;
    bool m_hasClients = false;
    QString m_clients;
    QString m_clientsTaken; // ClientGate::allowText() of the TCP server
    QList<ModSvrSubscription *> m_blocks;
};
