#pragma once
// Watches the serial port inside one of Qt's Modbus RTU devices
// (QModbusRtuSerialMaster, QModbusRtuSerialSlave) for the errors that mean
// the port cannot be used any more while it is open: the USB adapter
// unplugged or the far end of a pseudo-terminal closed (EIO, a resource
// error), the device node gone, a read or write the system refuses. Qt's
// device only stores such an error and keeps the port open; for a write its
// notifier then tries the same write again at full speed. gone() is emitted
// once per opening of the port, from the event loop (never inside the
// port's own call); the owner closes the device and opens it again later.
//
// Runs in the thread of the device.
#include <QObject>
#include <QSerialPort>
#include <QString>

class QModbusDevice;

namespace modbuslink {

class SerialPortWatch : public QObject
{
    Q_OBJECT
public:
    // device must be a Modbus RTU device; the watch is its child.
    explicit SerialPortWatch(QModbusDevice *device);

    // Whether a port error means that the open port cannot be used any more.
    static bool meansGone(QSerialPort::SerialPortError error);
    // "resource error", "read error", ...
    static QString kindText(QSerialPort::SerialPortError error);
    // Whether the device's serial port was found (Qt keeps it as a child).
    bool watches() const { return m_port != nullptr; }

signals:
    // why: the kind of error and the system's text, such as "resource error
    // (Input/output error)".
    void gone(const QString &why);

private:
    QSerialPort *m_port = nullptr;
    bool m_told = false; // gone() sent for this opening
};

} // namespace modbuslink
