#pragma once
// The link of the Modbus client to its one device, over Modbus TCP
// (ModbusTcpTransport) or Modbus RTU (ModbusRtuTransport): connects and
// disconnects, and sends request PDUs, each answered through a
// ModbusExchange. A transport that can no longer trust its link closes it by
// itself, says why with dropped() and then reports the unconnected state;
// the plugin connects it again. Runs in the plugin's thread.
#include "modbusexchange.h"

#include <QModbusDevice>
#include <QObject>
#include <QString>

class ModbusTransport : public QObject
{
    Q_OBJECT
public:
    explicit ModbusTransport(QObject *parent);
    ~ModbusTransport() override;

    QModbusDevice::State state() const { return m_state; }
    QString errorString() const { return m_errorString; }
    // How long a request waits for its reply, in milliseconds.
    void setTimeout(int ms) { m_timeout = ms; }
    int timeout() const { return m_timeout; }
    // Where the device is, for texts: "host:port" or the serial port.
    virtual QString where() const = 0;

    // Starts connecting; false when the attempt fails at once (errorString()).
    virtual bool connectDevice() = 0;
    // Ends the connection; requests still pending fail.
    virtual void disconnectDevice() = 0;
    // Sends a request PDU to the server (unit) address; null when it cannot
    // be sent (errorString()).
    virtual ModbusExchange *send(int server, const QByteArray &request) = 0;

signals:
    void stateChanged(QModbusDevice::State state);
    // The transport closed a link it could no longer trust: no reply in
    // time, a frame out of rule, replies to nothing asked.
    void dropped(const QString &why);
    // The device answered a request.
    void answered();

protected:
    void setState(QModbusDevice::State state);
    void setErrorString(const QString &text) { m_errorString = text; }

private:
    QModbusDevice::State m_state = QModbusDevice::UnconnectedState;
    QString m_errorString;
    int m_timeout = 1000;
};

// "unconnected", "connecting", "connected" or "closing".
QString stateName(QModbusDevice::State state);
