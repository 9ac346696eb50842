#include "modbussubscription.h"
#include "dunvalelog.h"
#include "modbuscodec.h"
#include "statusreport.h"

#include <QModbusReply>

using namespace modbuslink;

namespace {

bool isInputKind(QModbusDataUnit::RegisterType type)
{
    return type == QModbusDataUnit::InputRegisters || type == QModbusDataUnit::DiscreteInputs;
}

// The exception code of a reply the device answered with an exception. Read
// from the response's data: the function code of an exception response does
// not fit the enumeration Qt's own accessor loads it through.
int exceptionCode(QModbusReply *reply)
{
    const QByteArray data = reply->rawResult().data();
    return data.isEmpty() ? 0 : quint8(data.at(0));
}

QString replyFault(QModbusReply *reply)
{
    if (reply->error() == QModbusDevice::ProtocolError)
        return QStringLiteral("%1 (Modbus exception 0x%2)")
            .arg(reply->errorString())
            .arg(exceptionCode(reply), 2, 16, QLatin1Char('0'));
    return reply->errorString();
}

} // namespace

modbusSubscription::modbusSubscription(const ModbusSubInfo &info, QModbusClient *device, QObject *parent)
    : Subscription(info.tagName, parent, AttachLater), modbusInfo(info), modbusCln(device)
{
}

modbusSubscription::~modbusSubscription() = default;

void modbusSubscription::SlotReadData()
{
    if (!modbusCln)
        return;
    if ((m_pendingRead && !m_pendingRead->isFinished()) || !m_holdUntil.hasExpired())
        return;
    const ValueKind kind = valueKind(modbusInfo.regType, modbusInfo.datatype);
    const int count = modbusInfo.length * unitsPerValue(kind);
    const QModbusDataUnit unit(modbusInfo.regType, modbusInfo.startAdr, quint16(count));
    QModbusReply *reply = modbusCln->sendReadRequest(unit, modbusInfo.svrAdr);
    if (!reply) {
        qCDebug(lcDunvale).noquote() << "Read error: " + modbusCln->errorString();
        return;
    }
    if (reply->isFinished()) {
        parseReply(reply);
        return;
    }
    m_pendingRead = reply;
    connect(reply, &QModbusReply::finished, this, &modbusSubscription::SlotOnReadReady);
}

void modbusSubscription::SlotOnReadReady()
{
    auto *reply = qobject_cast<QModbusReply *>(sender());
    if (reply)
        parseReply(reply);
}

void modbusSubscription::parseReply(QModbusReply *reply)
{
    if (reply == m_pendingRead)
        m_pendingRead.clear();
    if (reply->error() != QModbusDevice::NoError) {
        if (reply->error() == QModbusDevice::ProtocolError)
            qCDebug(lcDunvale).noquote() << QStringLiteral("Read response error: %1 (Mobus exception: 0x%2)")
                                                .arg(reply->errorString())
                                                .arg(exceptionCode(reply), 0, 16);
        else
            qCDebug(lcDunvale).noquote() << QStringLiteral("Read response error: %1 (code: 0x%2)")
                                                .arg(reply->errorString())
                                                .arg(int(reply->error()), 0, 16);
        // The device may still be working through it: no new read for a while.
        if (reply->error() == QModbusDevice::TimeoutError)
            m_holdUntil.setRemainingTime(UnansweredHoldMs);
        reply->deleteLater();
        return;
    }
    const QModbusDataUnit unit = reply->result();
    ZentVArray values = RequestValues(0, modbusInfo.length);
    if (values.size() != modbusInfo.length)
        values = ZentVArray(modbusInfo.length);
    const QVector<QVariant> read = decodeValues(unit.values(), modbusInfo.length,
                                                valueKind(unit.registerType(), modbusInfo.datatype),
                                                WordOrder{modbusInfo.littleEndian, modbusInfo.byteSwap});
    bool changed = false;
    for (int i = 0; i < read.size(); ++i) {
        if (read.at(i) != values.at(i)) {
            changed = true;
            values[i] = read.at(i);
        }
    }
    if (changed)
        Update(values, 0, QVariant(QStringLiteral("SELF")));
    reply->deleteLater();
}

void modbusSubscription::SlotEventOccured(qint16 index, qint16 count, QVariant src)
{
    if (!modbusCln || src.toString().toUpper() == QLatin1String("SELF") || isInputKind(modbusInfo.regType))
        return;
    if (index < 0)
        return;
    const ZentVArray values = RequestValues(index, count);
    const int n = qMin(values.size(), modbusInfo.length - index);
    if (n <= 0)
        return;
    const ValueKind kind = valueKind(modbusInfo.regType, modbusInfo.datatype);
    const int k = unitsPerValue(kind);
    QVector<quint16> units;
    for (int i = 0; i < n; ++i)
        encodeValue(values.at(i), kind, WordOrder{modbusInfo.littleEndian, modbusInfo.byteSwap}, units);
    const QModbusDataUnit unit(modbusInfo.regType, modbusInfo.startAdr + k * index, units);
    QModbusReply *reply = modbusCln->sendWriteRequest(unit, modbusInfo.svrAdr);
    if (!reply) {
        qCDebug(lcDunvale).noquote() << "Write error: " + modbusCln->errorString();
        reportWriteFault(modbusCln->errorString());
        return;
    }
    if (reply->isFinished()) {
        writeFinished(reply);
        return;
    }
    connect(reply, &QModbusReply::finished, this, [this, reply] { writeFinished(reply); });
}

void modbusSubscription::writeFinished(QModbusReply *reply)
{
    if (reply->error() == QModbusDevice::NoError) {
        m_writeFaultReported = false;
    } else {
        if (reply->error() == QModbusDevice::ProtocolError)
            qCDebug(lcDunvale).noquote() << QStringLiteral("Write response error: %1 (Mobus exception: 0x%2)")
                                                .arg(reply->errorString())
                                                .arg(exceptionCode(reply), 0, 16);
        else
            qCDebug(lcDunvale).noquote() << QStringLiteral("Write response error: %1 (code: 0x%2)")
                                                .arg(reply->errorString())
                                                .arg(int(reply->error()), 0, 16);
        reportWriteFault(replyFault(reply));
    }
    reply->deleteLater();
}

void modbusSubscription::reportWriteFault(const QString &reason)
{
    if (m_writeFaultReported)
        return;
    m_writeFaultReported = true;
    tarn::reportError(QStringLiteral("Modbus write to \"%1\" failed, the device did not take the value: %2")
                          .arg(modbusInfo.tagName, reason),
                      lcDunvale());
}
