/*
 * Passes request PDUs to Qt's serial master and turns each QModbusReply into the outcome of a
 * ModbusExchange. send() pairs the two and finish() settles the pair when the reply is done. The
 * counter m_unanswered runs across requests: an answer clears it, a time-out raises it, and at the
 * limit the line is closed. Serial settings and the time-out reach the master only in
 * connectDevice(), so a change made while connected waits for the next connect.
 */
#include "modbusrtutransport.h"
#include "dunvalelog.h"
#include "modbusframe.h"
#include "serialportwatch.h"

#include <QModbusReply>
#include <QModbusRtuSerialMaster>
#include <QPointer>

using namespace modbuslink;

ModbusRtuTransport::ModbusRtuTransport(QObject *parent)
    : ModbusTransport(parent), m_master(new QModbusRtuSerialMaster(this))
{
    connect(m_master, &QModbusDevice::stateChanged, this, [this](QModbusDevice::State state) {
        // The count belongs to one connection: a line opened again starts with its full allowance
        // of time-outs.
        if (state == QModbusDevice::UnconnectedState)
            m_unanswered = 0;
        setState(state);
    });
    connect(m_master, &QModbusDevice::errorOccurred, this, [this](QModbusDevice::Error error) {
        if (error != QModbusDevice::NoError)
            setErrorString(m_master->errorString());
    });
    auto *watch = new SerialPortWatch(m_master);
    connect(watch, &SerialPortWatch::gone, this, [this](const QString &text) {
        // Only an open line can be dropped. A fault reported while the line is connecting, closing
        // or already closed emits nothing.
        if (m_master->state() != QModbusDevice::ConnectedState)
            return;
        const QString why = QStringLiteral("the serial port failed: %1").arg(text);
        setErrorString(why);
        qCDebug(lcDunvale).noquote() << QStringLiteral("Modbus RTU line %1 closed: %2").arg(m_port, why);
        // A receiver of dropped() may delete this transport, so self is tested before m_master is
        // used.
        const QPointer<ModbusRtuTransport> self(this);
        emit dropped(why);
        if (self)
            m_master->disconnectDevice();
    });
}

ModbusRtuTransport::~ModbusRtuTransport()
{
    // Closing changes the master's state, so its lambdas are cut off first; otherwise they would
    // call setState() on an object being destroyed.
    m_master->disconnect(this);
    m_master->disconnectDevice();
}

void ModbusRtuTransport::setSerial(const QString &port, int parity, int baud, int dataBits, int stopBits)
{
    m_port = port;
    m_parity = parity;
    m_baud = baud;
    m_dataBits = dataBits;
    m_stopBits = stopBits;
}

bool ModbusRtuTransport::connectDevice()
{
    m_master->setConnectionParameter(QModbusDevice::SerialPortNameParameter, m_port);
    m_master->setConnectionParameter(QModbusDevice::SerialParityParameter, m_parity);
    m_master->setConnectionParameter(QModbusDevice::SerialBaudRateParameter, m_baud);
    m_master->setConnectionParameter(QModbusDevice::SerialDataBitsParameter, m_dataBits);
    m_master->setConnectionParameter(QModbusDevice::SerialStopBitsParameter, m_stopBits);
    m_master->setTimeout(timeout());
    // Without retries a silent request fails after one timeout() and counts once in m_unanswered.
    m_master->setNumberOfRetries(0);
    if (m_master->connectDevice())
        return true;
    setErrorString(m_master->errorString());
    return false;
}

void ModbusRtuTransport::disconnectDevice()
{
    m_master->disconnectDevice();
}

ModbusExchange *ModbusRtuTransport::send(int server, const QByteArray &request)
{
    if (request.isEmpty()) {
        setErrorString(QStringLiteral("an empty request"));
        return nullptr;
    }
    // The first byte is the function code, the rest its data: 03 00 0A 00 02 becomes function 3
    // with the data 00 0A 00 02.
    const QModbusRequest pdu(QModbusPdu::FunctionCode(quint8(request.at(0))), request.mid(1));
    QModbusReply *reply = m_master->sendRawRequest(pdu, server);
    if (!reply) {
        setErrorString(m_master->errorString());
        return nullptr;
    }
    auto *exchange = new ModbusExchange(server, request, this);
    // The guard turns null if the exchange is deleted before the reply is done, so finish() gets
    // null and not a dangling pointer.
    const QPointer<ModbusExchange> guard(exchange);
    auto done = [this, reply, guard] { finish(reply, guard); };
    if (reply->isFinished())
        // The caller connects to the exchange first.
        QMetaObject::invokeMethod(this, done, Qt::QueuedConnection);
    else
        connect(reply, &QModbusReply::finished, this, done);
    return exchange;
}

void ModbusRtuTransport::finish(QModbusReply *reply, ModbusExchange *exchange)
{
    // Comes before the null check so that the reply is freed even when its exchange is gone. Such
    // a reply does not touch m_unanswered.
    reply->deleteLater();
    if (!exchange)
        return;
    switch (reply->error()) {
    case QModbusDevice::NoError:
    case QModbusDevice::ProtocolError: {
        // Qt gives the function code without the exception flag.
        const QModbusResponse raw = reply->rawResult();
        // An exception is an answer too and shows that the line works. A refused function 3 is
        // handed on as 0x83, as it stood on the wire.
        const quint8 code = quint8(raw.functionCode()) | (raw.isException() ? function::ExceptionFlag : 0);
        m_unanswered = 0;
        const QPointer<ModbusRtuTransport> self(this);
        exchange->answer(QByteArray(1, char(code)) + raw.data());
        if (self)
            emit answered();
        return;
    }
    case QModbusDevice::TimeoutError: {
        exchange->fail(ModbusExchange::Outcome::NoAnswer, reply->errorString());
        // With a limit of 3, the first two time-outs in a row return here and the third goes on to
        // close the line.
        if (++m_unanswered < MaxUnansweredInARow)
            return;
        m_unanswered = 0;
        const QString why = QStringLiteral("no reply to %1 requests in a row").arg(MaxUnansweredInARow);
        qCDebug(lcDunvale).noquote() << QStringLiteral("Modbus RTU line %1 closed: %2").arg(m_port, why);
        const QPointer<ModbusRtuTransport> self(this);
        emit dropped(why);
        if (self)
            m_master->disconnectDevice();
        return;
    }
    default:
        // Other errors, such as a request aborted by a close, leave the count as it is.
        exchange->fail(ModbusExchange::Outcome::Failed, reply->errorString());
        return;
    }
}
