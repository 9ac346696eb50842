/*
 * Keeps one publication and one register range equal. Publication changes are encoded and written
 * at their place in the range; register writes that touch the range cause the whole block to be
 * decoded and published. The tag "SELF" on the second path makes the first path ignore the change,
 * which ends the loop.
 */
#include "modsvrsubscription.h"
#include "holvendlog.h"
#include "modbuscodec.h"

using namespace modbuslink;

ModSvrSubscription::ModSvrSubscription(const ModSvrSubInfo &info, QModbusServer *server, QObject *parent)
    : Subscription(info.tagName, parent, AttachLater), modbusInfo(info), modbusSvr(server)
{
    connect(this, &Subscription::SignalEventOccured, this, &ModSvrSubscription::SlotEventOccured);
    if (server)
        connect(server, &QModbusServer::dataWritten, this, &ModSvrSubscription::SlotSvrDataUpdated);
}

ModSvrSubscription::~ModSvrSubscription() = default;

int ModSvrSubscription::span() const
{
    return modbusInfo.length * unitsPerValue(registerValueKind(modbusInfo.datatype));
}

void ModSvrSubscription::SlotSvrFirstStart()
{
    // Any tag other than "SELF" would do; this one only has to get past the check in
    // copyToRegisters().
    copyToRegisters(0, modbusInfo.length, QVariant(QStringLiteral("init")));
}

void ModSvrSubscription::SlotEventOccured(qint16 index, qint16 count, QVariant src)
{
    copyToRegisters(index, count, src);
}

void ModSvrSubscription::copyToRegisters(int index, int count, const QVariant &src)
{
    if (!modbusSvr || src.toString().toUpper() == QLatin1String("SELF") || index < 0)
        return;
    const ZentVArray values = RequestValues(index, count);
    // A short answer is dropped whole, because the loop below reads up to count values by index.
    if (values.size() < count)
        return;
    const ValueKind kind = registerValueKind(modbusInfo.datatype);
    const WordOrder order{modbusInfo.littleEndian, modbusInfo.byteSwap};
    QVector<quint16> units;
    // Values past the block's length are cut off, so a longer publication cannot spill into the
    // next block's registers.
    for (int i = 0; i < count && index + i < modbusInfo.length; ++i)
        encodeValue(values.at(i), kind, order, units);
    if (units.isEmpty())
        return;
    // The index counts values, not registers: in a 32-bit block at 20, value 1 starts at register
    // 22.
    const int first = modbusInfo.startAdr + unitsPerValue(kind) * index;
    modbusSvr->setData(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, first, units));
}

void ModSvrSubscription::SlotSvrDataUpdated(QModbusDataUnit::RegisterType table, int address, int size)
{
    if (table != QModbusDataUnit::HoldingRegisters || !modbusSvr)
        return;
    const int registers = span();
    // True when the ranges share no register. A block at 10 with 2 registers covers 10 and 11, so
    // a write of 3 registers at 8 touches it and a write of 2 does not.
    if (!(modbusInfo.startAdr <= address + size - 1 && address < modbusInfo.startAdr + registers))
        return;
    QModbusDataUnit unit(QModbusDataUnit::HoldingRegisters, modbusInfo.startAdr, QVector<quint16>(registers));
    if (!modbusSvr->data(&unit)) {
        qCDebug(lcHolvend) << "Read Error";
        return;
    }
    const QVector<QVariant> read = decodeValues(unit.values(), modbusInfo.length, registerValueKind(modbusInfo.datatype),
                                                WordOrder{modbusInfo.littleEndian, modbusInfo.byteSwap});
    ZentVArray values(read.size());
    for (int i = 0; i < read.size(); ++i)
        values[i] = read.at(i);
    Update(values, 0, QVariant(QStringLiteral("SELF")));
}
