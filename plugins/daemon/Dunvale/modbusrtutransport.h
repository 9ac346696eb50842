#pragma once
// Modbus RTU to one device on a serial line, through Qt's
// QModbusRtuSerialMaster, which frames the requests, checks each reply's CRC
// and address and sends one request at a time. Requests go out as raw PDUs;
// the reply's PDU is handed on as it came, for the caller to check against
// its request. A serial line that leaves MaxUnansweredInARow requests in a
// row without a reply is closed (dropped()) and opened again by the plugin,
// so that a line out of step starts afresh. A serial port that fails while
// open (the USB adapter unplugged: EIO, the device node gone; see
// modbuslink::SerialPortWatch) is closed at once (dropped()) and opened again
// by the plugin, every 5 s until it is back.
// Runs in the plugin's thread.
#include "modbustransport.h"

class QModbusReply;
class QModbusRtuSerialMaster;

class ModbusRtuTransport : public ModbusTransport
{
    Q_OBJECT
public:
    static constexpr int MaxUnansweredInARow = 3;

    explicit ModbusRtuTransport(QObject *parent);
    ~ModbusRtuTransport() override;

    // parity in QSerialPort's numbering.
    void setSerial(const QString &port, int parity, int baud, int dataBits, int stopBits);
    QString where() const override { return m_port; }
    bool connectDevice() override;
    void disconnectDevice() override;
    ModbusExchange *send(int server, const QByteArray &request) override;

private:
    void finish(QModbusReply *reply, ModbusExchange *exchange);

    QModbusRtuSerialMaster *m_master;
    QString m_port;
    int m_parity = 0;
    int m_baud = 9600;
    int m_dataBits = 8;
    int m_stopBits = 1;
    int m_unanswered = 0; // requests in a row without a reply
};
