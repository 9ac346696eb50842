/*
 * Keeps a range of device values and a publication in step, in both directions. A poll enters at
 * SlotReadData(), and its reply goes through SlotOnReadReady() to parseReply(), which updates the
 * publication when a value differs. A change of the publication enters at SlotEventOccured(), and
 * its reply ends in writeFinished(). The tag "SELF" ties the two paths together: it keeps values
 * just read from going back to the device. m_pendingRead and m_holdUntil hold back reads only, not
 * writes.
 */
#include "modbussubscription.h"
#include "dunvalelog.h"
#include "modbuscodec.h"
#include "modbusexchange.h"
#include "modbusframe.h"
#include "modbustransport.h"
#include "statusreport.h"

using namespace modbuslink;

namespace {

bool isInputKind(QModbusDataUnit::RegisterType type)
{
    return type == QModbusDataUnit::InputRegisters || type == QModbusDataUnit::DiscreteInputs;
}

// Compared in upper case, so "self" counts too. An invalid QVariant gives an empty string and is
// taken as a change from elsewhere.
bool isOwnTag(const QVariant &src)
{
    return src.toString().toUpper() == QLatin1String("SELF");
}

} // namespace

modbusSubscription::modbusSubscription(const ModbusSubInfo &info, ModbusTransport *device, QObject *parent)
    : Subscription(info.tagName, parent, AttachLater), modbusInfo(info), modbusCln(device)
{
}

modbusSubscription::~modbusSubscription() = default;

void modbusSubscription::SlotReadData()
{
    // Null for a block made without a device, and also once the transport has been deleted, since
    // modbusCln is a QPointer.
    if (!modbusCln)
        return;
    // A poll skipped here is not made up for; a later poll asks again. m_holdUntil starts as a
    // deadline of 0 ms, already expired, so the first poll passes.
    if ((m_pendingRead && !m_pendingRead->isFinished()) || !m_holdUntil.hasExpired())
        return;
    const ValueKind kind = valueKind(modbusInfo.regType, modbusInfo.datatype);
    // The length counts values, the request counts registers or coils: 10 values of a kind that
    // takes two registers each give a count of 20.
    const int count = modbusInfo.length * unitsPerValue(kind);
    ModbusExchange *reply =
        modbusCln->send(modbusInfo.svrAdr, readRequest(modbusInfo.regType, modbusInfo.startAdr, count));
    // No exchange exists and no hold is set, so the next poll tries again.
    if (!reply) {
        qCDebug(lcDunvale).noquote() << "Read error: " + modbusCln->errorString();
        return;
    }
    m_pendingRead = reply;
    connect(reply, &ModbusExchange::finished, this, &modbusSubscription::SlotOnReadReady);
}

void modbusSubscription::SlotOnReadReady()
{
    // sender() is set only while a signal calls this slot; a plain call finds no exchange and does
    // nothing.
    auto *reply = qobject_cast<ModbusExchange *>(sender());
    if (reply)
        parseReply(reply);
}

void modbusSubscription::parseReply(ModbusExchange *reply)
{
    // Compared first, so that an exchange other than the current read does not clear the mark of
    // that read.
    if (reply == m_pendingRead)
        m_pendingRead.clear();
    // The exchange is still emitting finished(), so it is only marked for deletion and stays
    // readable for the rest of this method.
    reply->deleteLater();
    // The publication keeps its last values when a read fails. A lost link sets no hold, so
    // polling goes on as soon as requests can be sent again.
    if (reply->outcome() != ModbusExchange::Outcome::Answered) {
        qCDebug(lcDunvale).noquote() << QStringLiteral("Read response error: %1 (code: 0x%2)")
                                            .arg(reply->errorText())
                                            .arg(int(reply->error()), 0, 16);
        // The device may still be working through it: no new read for a while.
        if (reply->outcome() == ModbusExchange::Outcome::NoAnswer)
            m_holdUntil.setRemainingTime(UnansweredHoldMs);
        return;
    }
    const Reply answer = checkReply(reply->request(), reply->reply());
    if (answer.kind == Reply::Exception) {
        qCDebug(lcDunvale).noquote() << QStringLiteral("Read response error: the device refused the read (Mobus "
                                                       "exception: 0x%1)")
                                            .arg(answer.exceptionCode, 0, 16);
        return;
    }
    if (answer.kind == Reply::Refused) {
        qCDebug(lcDunvale).noquote()
            << QStringLiteral("Read response refused for \"%1\": %2").arg(modbusInfo.tagName, answer.why);
        return;
    }
    // The current publication is the base of the comparison. If its size differs from the block's,
    // a new array of the block's length takes its place, so that the indexes below fit.
    ZentVArray values = RequestValues(0, modbusInfo.length);
    if (values.size() != modbusInfo.length)
        values = ZentVArray(modbusInfo.length);
    // The reply holds what the request asked, of the block's own kind.
    const QVector<QVariant> read =
        decodeValues(answer.values, modbusInfo.length, valueKind(modbusInfo.regType, modbusInfo.datatype),
                     WordOrder{modbusInfo.littleEndian, modbusInfo.byteSwap});
    // With 5 6 7 published and 5 9 7 read, one entry is replaced and all three go out from index
    // 0. Without a difference nothing is published.
    bool changed = false;
    for (int i = 0; i < read.size(); ++i) {
        if (read.at(i) != values.at(i)) {
            changed = true;
            values[i] = read.at(i);
        }
    }
    if (changed)
        Update(values, 0, QVariant(QStringLiteral("SELF")));
}

// The register kind is tested before the RW text, so an input block is refused even if its text
// has a W. SlotEventOccured() takes an empty result as leave to write, so each refusal needs a
// text.
QString modbusSubscription::readOnlyReason() const
{
    if (modbusInfo.regType == QModbusDataUnit::DiscreteInputs)
        return QStringLiteral("the block reads discrete inputs, which cannot be written");
    if (modbusInfo.regType == QModbusDataUnit::InputRegisters)
        return QStringLiteral("the block reads input registers, which cannot be written");
    if (!modbusInfo.writable())
        return QStringLiteral("the block's RW text \"%1\" has no W").arg(modbusInfo.rw);
    return QString();
}

void modbusSubscription::SlotEventOccured(qint16 index, qint16 count, QVariant src)
{
    if (!modbusCln || isOwnTag(src))
        return;
    const QString readOnly = readOnlyReason();
    if (!readOnly.isEmpty()) {
        // Never set back: the cause lies in the block's settings and does not pass with time.
        if (!m_readOnlyReported) {
            m_readOnlyReported = true;
            tarn::reportError(
                QStringLiteral("Modbus write to \"%1\" not sent: %2").arg(modbusInfo.tagName, readOnly), lcDunvale());
        }
        return;
    }
    // A negative index would address registers before the start of the block.
    if (index < 0)
        return;
    const ZentVArray values = RequestValues(index, count);
    // In a block of 10, a change of 4 values from index 8 is cut to 2; from index 10 on, n is 0 or
    // less and nothing is sent.
    const int n = qMin(values.size(), modbusInfo.length - index);
    if (n <= 0)
        return;
    const ValueKind kind = valueKind(modbusInfo.regType, modbusInfo.datatype);
    const int k = unitsPerValue(kind);
    QVector<quint16> units;
    for (int i = 0; i < n; ++i)
        encodeValue(values.at(i), kind, WordOrder{modbusInfo.littleEndian, modbusInfo.byteSwap}, units);
    // The index counts values, the address counts units: with start address 100, k = 2 and index 3
    // the write begins at 106.
    ModbusExchange *reply =
        modbusCln->send(modbusInfo.svrAdr, writeRequest(modbusInfo.regType, modbusInfo.startAdr + k * index, units));
    // The change is not queued. The publication keeps the new value until a good read brings back
    // what the device holds.
    if (!reply) {
        qCDebug(lcDunvale).noquote() << "Write error: " + modbusCln->errorString();
        reportWriteFault(modbusCln->errorString());
        return;
    }
    // Several writes may be open at once, so each lambda carries its own exchange.
    connect(reply, &ModbusExchange::finished, this, [this, reply] { writeFinished(reply); });
}

void modbusSubscription::writeFinished(ModbusExchange *reply)
{
    reply->deleteLater();
    if (reply->outcome() != ModbusExchange::Outcome::Answered) {
        qCDebug(lcDunvale).noquote() << QStringLiteral("Write response error: %1 (code: 0x%2)")
                                            .arg(reply->errorText())
                                            .arg(int(reply->error()), 0, 16);
        reportWriteFault(reply->errorText());
        return;
    }
    const Reply answer = checkReply(reply->request(), reply->reply());
    switch (answer.kind) {
    case Reply::Good:
        m_writeFaultReported = false;
        return;
    case Reply::Exception:
        qCDebug(lcDunvale).noquote() << QStringLiteral("Write response error: the device refused the write (Mobus "
                                                       "exception: 0x%1)")
                                            .arg(answer.exceptionCode, 0, 16);
        reportWriteFault(QStringLiteral("the device refused the write (Modbus exception 0x%1)")
                             .arg(answer.exceptionCode, 2, 16, QLatin1Char('0')));
        return;
    case Reply::Refused:
        qCDebug(lcDunvale).noquote() << QStringLiteral("Write response refused for \"%1\": %2")
                                            .arg(modbusInfo.tagName, answer.why);
        reportWriteFault(QStringLiteral("the reply does not fit the write: %1").arg(answer.why));
        return;
    }
}

// One flag covers all ways a write can fail: after a lost link, a later exception is not reported
// in turn. The callers log each failure before they come here.
void modbusSubscription::reportWriteFault(const QString &reason)
{
    if (m_writeFaultReported)
        return;
    m_writeFaultReported = true;
    tarn::reportError(QStringLiteral("Modbus write to \"%1\" failed, the device did not take the value: %2")
                          .arg(modbusInfo.tagName, reason),
                      lcDunvale());
}
