/*
 * Turns the errors of a device's serial port into a queued gone() signal. The constructor finds
 * the port and connects to the device and the port. From then on each error passes meansGone(),
 * and kindText() words the ones that count. m_told joins the two handlers: the first such error
 * sets it, and the device's next ConnectedState clears it.
 */
#include "serialportwatch.h"

#include <QModbusDevice>

namespace modbuslink {

SerialPortWatch::SerialPortWatch(QModbusDevice *device)
    : QObject(device), m_port(device->findChild<QSerialPort *>(QString(), Qt::FindDirectChildrenOnly))
{
    // Without a port nothing is connected, so gone() is never emitted.
    if (!m_port)
        return;
    connect(device, &QModbusDevice::stateChanged, this, [this](QModbusDevice::State state) {
        if (state == QModbusDevice::ConnectedState)
            m_told = false;
    });
    connect(m_port, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError error) {
        // isOpen() also stops errors raised while the port is closed.
        if (m_told || !meansGone(error) || !m_port->isOpen())
            return;
        m_told = true;
        // The text is taken now, because errorString() may have changed when the queued call runs.
        const QString why = QStringLiteral("%1 (%2)").arg(kindText(error), m_port->errorString());
        QMetaObject::invokeMethod(this, [this, why] { emit gone(why); }, Qt::QueuedConnection);
    });
}

QString SerialPortWatch::kindText(QSerialPort::SerialPortError error)
{
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
        return QStringLiteral("the device is not found");
    case QSerialPort::PermissionError:
        return QStringLiteral("permission error");
    case QSerialPort::ResourceError:
        return QStringLiteral("resource error");
    case QSerialPort::NotOpenError:
        return QStringLiteral("the port is not open");
    case QSerialPort::ReadError:
        return QStringLiteral("read error");
    case QSerialPort::WriteError:
        return QStringLiteral("write error");
    default:
        return QStringLiteral("error %1").arg(int(error));
    }
}

bool SerialPortWatch::meansGone(QSerialPort::SerialPortError error)
{
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
    case QSerialPort::PermissionError:
    case QSerialPort::ResourceError:
    case QSerialPort::NotOpenError:
    case QSerialPort::ReadError:
    case QSerialPort::WriteError:
        return true;
    default:
        return false;
    }
}

} // namespace modbuslink
