/*
 * Builds request PDUs, wraps them in TCP frames, cuts frames out of received bytes and turns a
 * reply PDU into values. The caller keeps the request PDU after framing it, because checkReply()
 * works out from its bytes what the reply must look like. Transaction and unit ids are only
 * written and handed out here; nothing in this code compares them.
 */
#include "modbusframe.h"

namespace modbuslink {

namespace {

// The caller makes sure that at + 1 is inside the array. The quint8 casts matter where char is
// signed: without them a low byte of 0x80 or more would spread its sign over the high byte.
quint16 wordAt(const QByteArray &bytes, int at)
{
    return quint16((quint8(bytes.at(at)) << 8) | quint8(bytes.at(at + 1)));
}

void appendWord(QByteArray &out, int value)
{
    out.append(char((value >> 8) & 0xFF)).append(char(value & 0xFF));
}

bool isRead(quint8 code)
{
    return code >= function::ReadCoils && code <= function::ReadInputRegisters;
}

bool isWrite(quint8 code)
{
    return code == function::WriteSingleCoil || code == function::WriteSingleRegister
           || code == function::WriteMultipleCoils || code == function::WriteMultipleRegisters;
}

QString hexByte(int value)
{
    return QStringLiteral("0x%1").arg(value, 2, 16, QLatin1Char('0'));
}

Reply refused(const QString &why)
{
    Reply r;
    r.kind = Reply::Refused;
    r.why = why;
    return r;
}

} // namespace

quint8 readFunction(QModbusDataUnit::RegisterType type)
{
    switch (type) {
    case QModbusDataUnit::Coils:
        return function::ReadCoils;
    case QModbusDataUnit::DiscreteInputs:
        return function::ReadDiscreteInputs;
    case QModbusDataUnit::HoldingRegisters:
        return function::ReadHoldingRegisters;
    case QModbusDataUnit::InputRegisters:
        return function::ReadInputRegisters;
    case QModbusDataUnit::Invalid:
        break;
    }
    return 0;
}

QByteArray readRequest(QModbusDataUnit::RegisterType type, int start, int count)
{
    const quint8 code = readFunction(type);
    if (!code)
        return QByteArray();
    QByteArray pdu(1, char(code));
    appendWord(pdu, start);
    appendWord(pdu, count);
    return pdu;
}

QByteArray writeRequest(QModbusDataUnit::RegisterType type, int start, const QVector<quint16> &values)
{
    if (values.isEmpty())
        return QByteArray();
    QByteArray pdu;
    if (type == QModbusDataUnit::Coils) {
        if (values.size() == 1) {
            pdu.append(char(function::WriteSingleCoil));
            appendWord(pdu, start);
            // The protocol writes a single coil as 0xFF00 for on and 0x0000 for off, not as 1 and
            // 0.
            appendWord(pdu, values.at(0) ? 0xFF00 : 0x0000);
            return pdu;
        }
        QByteArray bits((values.size() + 7) / 8, 0);
        for (int i = 0; i < values.size(); ++i) {
            if (values.at(i))
                bits[i / 8] = char(quint8(bits.at(i / 8)) | (1 << (i % 8)));
        }
        pdu.append(char(function::WriteMultipleCoils));
        appendWord(pdu, start);
        appendWord(pdu, values.size());
        pdu.append(char(bits.size())).append(bits);
        return pdu;
    }
    if (type != QModbusDataUnit::HoldingRegisters)
        return QByteArray();
    if (values.size() == 1) {
        pdu.append(char(function::WriteSingleRegister));
        appendWord(pdu, start);
        appendWord(pdu, values.at(0));
        return pdu;
    }
    pdu.append(char(function::WriteMultipleRegisters));
    appendWord(pdu, start);
    appendWord(pdu, values.size());
    // The byte count has one byte, so the caller has to keep the quantity within the protocol's
    // limit; 123 registers give 246.
    pdu.append(char(2 * values.size()));
    for (quint16 v : values)
        appendWord(pdu, v);
    return pdu;
}

QByteArray tcpFrame(quint16 transaction, quint8 unit, const QByteArray &pdu)
{
    QByteArray frame;
    frame.reserve(MbapSize + pdu.size());
    appendWord(frame, transaction);
    appendWord(frame, 0);
    // The length counts the unit id too: a read PDU of 5 bytes gives length 6 and a frame of 12
    // bytes.
    appendWord(frame, pdu.size() + 1);
    frame.append(char(unit)).append(pdu);
    return frame;
}

Cut cutTcpFrame(const char *bytes, int size, TcpFrame *frame, int *used, QString *why)
{
    // Six bytes reach to the end of the length field, which is enough to judge the header and know
    // the frame's size.
    if (size < 6)
        return Cut::NeedMore;
    // Wraps the caller's bytes without copying them, so header must not outlive this call.
    const QByteArray header = QByteArray::fromRawData(bytes, 6);
    const int protocol = wordAt(header, 2);
    const int length = wordAt(header, 4);
    if (protocol != 0) {
        *why = QStringLiteral("a frame with protocol id %1, not 0").arg(protocol);
        return Cut::Broken;
    }
    // The least is a unit id and a function code. Judging the length before waiting for the rest
    // keeps a broken header from asking for bytes that may never come.
    if (length < 2 || length > MaxPduSize + 1) {
        *why = QStringLiteral("a frame with the length %1, outside 2 to %2").arg(length).arg(MaxPduSize + 1);
        return Cut::Broken;
    }
    // Nothing has been written to the outputs yet; the caller calls again with the same start and
    // more bytes.
    if (size < 6 + length)
        return Cut::NeedMore;
    frame->transaction = wordAt(header, 0);
    frame->unit = quint8(bytes[6]);
    // This constructor copies, so the PDU stays valid after the receive buffer is reused. The unit
    // id is not part of it, hence length - 1.
    frame->pdu = QByteArray(bytes + MbapSize, length - 1);
    *used = 6 + length;
    return Cut::Frame;
}

bool replyLengthFits(const QByteArray &pdu, QString *why)
{
    if (pdu.isEmpty()) {
        *why = QStringLiteral("an empty reply");
        return false;
    }
    const quint8 code = quint8(pdu.at(0));
    // Stays -1 for function codes that are neither read nor write, and those pass. A read reply
    // without its byte count is measured against 2 and so fails.
    int expected = -1;
    // Tested first because a code such as 0x83 is neither a read nor a write code and would
    // otherwise pass with any length.
    if (code & function::ExceptionFlag)
        expected = 2;
    else if (isWrite(code))
        expected = 5;
    else if (isRead(code))
        expected = pdu.size() >= 2 ? 2 + quint8(pdu.at(1)) : 2;
    if (expected < 0 || pdu.size() == expected)
        return true;
    *why = QStringLiteral("a reply of function %1 that is %2 bytes long, not %3")
               .arg(hexByte(code & ~function::ExceptionFlag))
               .arg(pdu.size())
               .arg(expected);
    return false;
}

Reply checkReply(const QByteArray &request, const QByteArray &reply)
{
    // A function code and two words; the reads of request bytes 1 to 4 below rely on it.
    if (request.size() < 5)
        return refused(QStringLiteral("a request the client does not send"));
    const quint8 asked = quint8(request.at(0));
    QString why;
    // Has to come before the code looks at reply bytes: it makes sure that at(1) exists for
    // exceptions and reads.
    if (!replyLengthFits(reply, &why))
        return refused(why);
    const quint8 code = quint8(reply.at(0));
    // Only an exception to the function asked counts; one for another function is refused as a
    // mismatch below.
    if (code == (asked | function::ExceptionFlag)) {
        Reply r;
        r.kind = Reply::Exception;
        r.exceptionCode = quint8(reply.at(1));
        return r;
    }
    if (code != asked)
        return refused(QStringLiteral("the reply has function %1, the request %2").arg(hexByte(code), hexByte(asked)));
    if (isWrite(asked)) {
        // A write reply echoes address and value (5, 6) or quantity (15, 16).
        if (reply != request.left(5))
            return refused(QStringLiteral("the reply does not echo the write (%1 for %2)")
                               .arg(QString::fromLatin1(reply.mid(1).toHex(' ')),
                                    QString::fromLatin1(request.mid(1, 4).toHex(' '))));
        Reply r;
        r.kind = Reply::Good;
        return r;
    }
    if (!isRead(asked))
        return refused(QStringLiteral("a request the client does not send"));
    const int count = wordAt(request, 3);
    const bool bits = asked == function::ReadCoils || asked == function::ReadDiscreteInputs;
    // Ten bits take (10 + 7) / 8 = 2 bytes, ten registers 20. Once got equals this, the length
    // check above guarantees that the loop stays inside the reply.
    const int bytes = bits ? (count + 7) / 8 : 2 * count;
    const int got = quint8(reply.at(1));
    if (got != bytes)
        return refused(QStringLiteral("the reply holds %1 bytes of values, the request's %2 %3 take %4")
                           .arg(got)
                           .arg(count)
                           .arg(bits ? QStringLiteral("bits") : QStringLiteral("registers"))
                           .arg(bytes));
    Reply r;
    r.kind = Reply::Good;
    r.values.reserve(count);
    // Runs over the quantity asked, not the bytes received, so the padding bits of the last byte
    // are dropped.
    for (int i = 0; i < count; ++i) {
        if (bits)
            r.values.append((quint8(reply.at(2 + i / 8)) >> (i % 8)) & 1);
        else
            r.values.append(wordAt(reply, 2 + 2 * i));
    }
    return r;
}

} // namespace modbuslink
