/*
 * Builds the request frames of an S7 client and takes its answers apart, working only on byte
 * arrays. On the way out a job PDU from setupCommunication(), readVar() or writeVar() goes through
 * dataFrame(), which adds COTP and TPKT; connectionRequest() is already a whole frame. On the way
 * in the order is tpktLength(), then connectionConfirm() or dataTpdu(), then answer(), and last
 * setupAnswer(), readAnswer() or writeAnswer() on the Answer it filled. Nothing is kept between
 * calls, so the caller carries the reference that ties an answer to its job and the PDU length
 * that the chunk functions need.
 */
#include "s7wire.h"

#include "bytecodec.h"

#include <cstring>

using tarn::ByteReader;
using tarn::ByteWriter;

namespace {

constexpr quint8 TpktVersion = 0x03;
constexpr quint8 CotpConnectionRequest = 0xE0;
constexpr quint8 CotpConnectionConfirm = 0xD0;
constexpr quint8 CotpData = 0xF0;
constexpr quint8 CotpLastSegment = 0x80;
constexpr quint8 CotpTpduSize = 0xC0;
constexpr quint8 CotpCallingTsap = 0xC1;
constexpr quint8 CotpCalledTsap = 0xC2;
constexpr quint8 CotpTpdu1024 = 0x0A;

constexpr quint8 S7ProtocolId = 0x32;
constexpr quint8 S7Job = 0x01;
// Passes answer() so that an error carried in its header is reported as such; the decoders of
// results then insist on S7AckData.
constexpr quint8 S7Ack = 0x02;
constexpr quint8 S7AckData = 0x03;
constexpr quint8 S7FunctionSetup = 0xF0;
constexpr quint8 S7FunctionRead = 0x04;
constexpr quint8 S7FunctionWrite = 0x05;
constexpr quint8 S7ItemOk = 0xFF;
constexpr quint8 S7VariableSpec = 0x12;
constexpr quint8 S7SyntaxAny = 0x10;

// Transport sizes of the data part of an item.
constexpr quint8 S7TsBit = 0x03;
constexpr quint8 S7TsByteWordDWord = 0x04; // length in bits
constexpr quint8 S7TsInteger = 0x05;       // length in bits
constexpr quint8 S7TsDInteger = 0x06;      // length in bytes
constexpr quint8 S7TsReal = 0x07;          // length in bytes
constexpr quint8 S7TsOctetString = 0x09;   // length in bytes

QByteArray tpkt(const QByteArray &payload)
{
    ByteWriter w;
    w.u8(TpktVersion);
    w.u8(0);
    // The length counts the four header bytes too: a setup job of 18 bytes becomes 21 with COTP
    // and 25 here. The field has 16 bits, so the payload must stay below 65532 bytes.
    w.u16(quint16(S7Wire::TpktHeaderSize + payload.size()));
    w.raw(payload);
    return w.take();
}

} // namespace

// Timeouts, transport faults and answers out of rule end the link. A refusal by the PLC arrives in
// a well-formed answer, so the next frame still starts where it should; such codes carry extra low
// bits, as in 0x00600005, match no case and fall to the default.
bool s7ClosesLink(int code)
{
    switch (code) {
    case errS7ConnectTimeout:
    case errS7ConnectRefused:
    case errS7AnswerTimeout:
    case errS7LinkClosed:
    case errS7SendFailed:
    case errS7IsoRefused:
    case errS7IsoFrame:
    case errS7Negotiation:
    case errS7BadAnswer:
        return true;
    default:
        return false;
    }
}

const char *s7ErrorText(int code)
{
    if (code == 0)
        return "done";
    // The mask keeps the band and drops the bits a refusal adds: 0x0060000A gives 0x00600000 here
    // and 0x0A in the switch below. This has to come before the plain switch, which compares whole
    // codes.
    if ((code & 0xFFF00000) == errS7ItemError) {
        switch (code & 0xFF) {
        case S7ItemHardwareFault:
            return "the PLC refused the item: hardware fault";
        case S7ItemAccessDenied:
            return "the PLC refused the item: access denied";
        case S7ItemOutOfRange:
            return "the PLC refused the item: address out of range";
        case S7ItemTypeNotSupported:
            return "the PLC refused the item: data type not supported";
        case S7ItemTypeInconsistent:
            return "the PLC refused the item: data type inconsistent";
        case S7ItemNotAvailable:
            return "the PLC refused the item: object does not exist";
        default:
            return "the PLC refused the item";
        }
    }
    if ((code & 0xFFF00000) == errS7HeaderError)
        return "the PLC refused the job";
    switch (code) {
    case errS7ConnectTimeout:
        return "connection timed out";
    case errS7ConnectRefused:
        return "connection refused";
    case errS7AnswerTimeout:
        return "no answer in time";
    case errS7LinkClosed:
        return "the PLC closed the link";
    case errS7SendFailed:
        return "sending failed";
    case errS7NotConnected:
        return "not connected";
    case errS7IsoRefused:
        return "the PLC refused the ISO connection";
    case errS7IsoFrame:
        return "malformed TPKT or COTP frame";
    case errS7Negotiation:
        return "PDU length negotiation failed";
    case errS7BadAnswer:
        return "malformed S7 answer";
    case errS7InvalidParams:
        return "invalid parameters";
    case errS7InvalidWordLen:
        return "invalid word length";
    default:
        return "unknown error";
    }
}

int S7Wire::elementSize(int wordLen)
{
    switch (wordLen) {
    case S7WLByte:
        return 1;
    case S7WLWord:
    case S7WLInt:
        return 2;
    case S7WLDWord:
    case S7WLDInt:
    case S7WLReal:
        return 4;
    default:
        return 0;
    }
}

bool S7Wire::isArea(int area)
{
    return area == S7AreaPE || area == S7AreaPA || area == S7AreaMK || area == S7AreaDB;
}

int S7Wire::readChunkElements(int pduLength, int elementSize)
{
    // With a PDU of 480 there is room for 480 - 18 = 462 bytes, so 115 elements of 4 bytes. qMax
    // keeps a PDU shorter than the overhead from giving a negative count, and an element size of 0
    // gives 0 instead of a division by it.
    return elementSize > 0 ? qMax(0, pduLength - ReadAnswerOverhead) / elementSize : 0;
}

int S7Wire::writeChunkElements(int pduLength, int elementSize)
{
    // A write job has the larger overhead, 28 bytes: 480 leaves 452, or 113 elements of 4 bytes. A
    // read count must not be reused for writes.
    return elementSize > 0 ? qMax(0, pduLength - WriteJobOverhead) / elementSize : 0;
}

QByteArray S7Wire::connectionRequest(quint16 localTsap, quint16 remoteTsap)
{
    ByteWriter w;
    w.u8(17); // length indicator: the bytes after this one
    w.u8(CotpConnectionRequest);
    w.u16(0x0000); // destination reference
    w.u16(0x0001); // source reference
    w.u8(0x00);    // class 0
    w.u8(CotpTpduSize);
    w.u8(1);
    w.u8(CotpTpdu1024);
    w.u8(CotpCallingTsap);
    w.u8(2);
    w.u16(localTsap);
    w.u8(CotpCalledTsap);
    w.u8(2);
    w.u16(remoteTsap);
    return tpkt(w.take());
}

// The length indicator 2 covers the code and the segment byte, so the S7 PDU starts at byte 7 of
// the frame. Nothing is split here: the PDU must already fit the negotiated length.
QByteArray S7Wire::dataFrame(const QByteArray &s7pdu)
{
    ByteWriter w;
    w.u8(2);
    w.u8(CotpData);
    w.u8(CotpLastSegment);
    w.raw(s7pdu);
    return tpkt(w.take());
}

namespace {

// Writes the 10 bytes of JobHeaderSize. The two lengths are promises: the caller must append
// exactly that many parameter and data bytes afterwards.
void jobHeader(ByteWriter &w, quint16 reference, int parameterLength, int dataLength)
{
    w.u8(S7ProtocolId);
    w.u8(S7Job);
    w.u16(0);
    w.u16(reference);
    w.u16(quint16(parameterLength));
    w.u16(quint16(dataLength));
}

// Appends 12 bytes; with the function code and the item count before them they make the 14
// parameter bytes that readVar() and writeVar() announce.
void item(ByteWriter &w, int area, int dbNumber, int start, int amount, int wordLen)
{
    w.u8(S7VariableSpec);
    w.u8(10); // bytes that follow
    w.u8(S7SyntaxAny);
    w.u8(quint8(wordLen));
    w.u16(quint16(amount));
    w.u16(quint16(area == S7AreaDB ? dbNumber : 0));
    w.u8(quint8(area));
    // The address field holds 24 bits and counts bits: start 8192 gives 65536, sent as 01 00 00.
    // Start must therefore lie between 0 and 2097151.
    const quint32 bitAddress = quint32(start) * 8;
    w.u8(quint8(bitAddress >> 16));
    w.u16(quint16(bitAddress & 0xFFFF));
}

} // namespace

QByteArray S7Wire::setupCommunication(quint16 reference, quint16 pduLength)
{
    ByteWriter w;
    jobHeader(w, reference, 8, 0);
    w.u8(S7FunctionSetup);
    w.u8(0);
    w.u16(1); // parallel jobs, calling
    w.u16(1); // parallel jobs, called
    w.u16(pduLength);
    return w.take();
}

QByteArray S7Wire::readVar(quint16 reference, int area, int dbNumber, int start, int amount, int wordLen)
{
    ByteWriter w;
    jobHeader(w, reference, 14, 0);
    w.u8(S7FunctionRead);
    w.u8(1);
    item(w, area, dbNumber, start, amount, wordLen);
    return w.take();
}

QByteArray S7Wire::writeVar(quint16 reference, int area, int dbNumber, int start, int amount, int wordLen,
                            const QByteArray &data)
{
    ByteWriter w;
    jobHeader(w, reference, 14, 4 + data.size());
    w.u8(S7FunctionWrite);
    w.u8(1);
    item(w, area, dbNumber, start, amount, wordLen);
    w.u8(0); // return code, unused in a job
    w.u8(S7TsByteWordDWord);
    // Two bytes are sent as 16. The bit count must fit 16 bits, which holds up to 8191 bytes.
    w.u16(quint16(data.size() * 8));
    w.raw(data);
    return w.take();
}

int S7Wire::tpktLength(const QByteArray &header, int *length)
{
    ByteReader r(header);
    quint8 version = 0, reserved = 0;
    quint16 total = 0;
    if (!r.u8(version) || !r.u8(reserved) || !r.u16(total))
        return errS7IsoFrame;
    if (version != TpktVersion || total < TpktHeaderSize + CotpDataHeaderSize || total > MaxTpktLength)
        return errS7IsoFrame;
    *length = total;
    return 0;
}

int S7Wire::connectionConfirm(const QByteArray &tpdu)
{
    if (tpdu.size() < 2)
        return errS7IsoFrame;
    const int li = quint8(tpdu.at(0));
    if (li < 1 || li + 1 > tpdu.size())
        return errS7IsoFrame;
    // A disconnect request, an error TPDU or anything else: no connection.
    if ((quint8(tpdu.at(1)) & 0xF0) != CotpConnectionConfirm)
        return errS7IsoRefused;
    // Code, two references and the class: 6 bytes at least.
    if (li < 6)
        return errS7IsoFrame;
    return 0;
}

// The payload starts after the whole COTP header as its indicator gives it, at byte 3 for an
// indicator of 2. A PDU spread over several TPDUs is complete once last comes out true; both
// outputs stay untouched on an error.
int S7Wire::dataTpdu(const QByteArray &tpdu, QByteArray *payload, bool *last)
{
    if (tpdu.size() < CotpDataHeaderSize)
        return errS7IsoFrame;
    const int li = quint8(tpdu.at(0));
    if (li < 2 || li + 1 > tpdu.size() || quint8(tpdu.at(1)) != CotpData)
        return errS7IsoFrame;
    *last = (quint8(tpdu.at(2)) & CotpLastSegment) != 0;
    *payload = tpdu.mid(li + 1);
    return 0;
}

int S7Wire::answer(const QByteArray &pdu, quint16 reference, Answer *out)
{
    ByteReader r(pdu);
    quint8 id = 0, type = 0, errorClass = 0, errorCode = 0;
    quint16 redundancy = 0, ref = 0, parameterLength = 0, dataLength = 0;
    if (!r.u8(id) || !r.u8(type) || !r.u16(redundancy) || !r.u16(ref) || !r.u16(parameterLength)
        || !r.u16(dataLength))
        return errS7BadAnswer;
    if (id != S7ProtocolId || (type != S7Ack && type != S7AckData))
        return errS7BadAnswer;
    if (!r.u8(errorClass) || !r.u8(errorCode))
        return errS7BadAnswer;
    if (ref != reference)
        return errS7BadAnswer;
    if (r.remaining() != qint64(parameterLength) + dataLength)
        return errS7BadAnswer;
    out->type = type;
    out->reference = ref;
    out->errorClass = errorClass;
    out->errorCode = errorCode;
    if (!r.raw(parameterLength, out->parameters) || !r.raw(dataLength, out->data))
        return errS7BadAnswer;
    // out is already filled at this point, so the caller can look at a refused answer too. Class
    // 0x85 with code 0x04 gives 0x00508504.
    if (errorClass != 0 || errorCode != 0)
        return errS7HeaderError | (errorClass << 8) | errorCode;
    return 0;
}

int S7Wire::setupAnswer(const Answer &answer, int *pduLength)
{
    ByteReader r(answer.parameters);
    quint8 function = 0, reserved = 0;
    quint16 callingJobs = 0, calledJobs = 0, length = 0;
    if (answer.type != S7AckData || answer.parameters.size() != 8 || !answer.data.isEmpty())
        return errS7Negotiation;
    if (!r.u8(function) || !r.u8(reserved) || !r.u16(callingJobs) || !r.u16(calledJobs) || !r.u16(length))
        return errS7Negotiation;
    // The accepted minimum of 64 still leaves 46 bytes for a read and 36 for a write, so no
    // element size ends up with an empty chunk.
    if (function != S7FunctionSetup || length < MinPduLength)
        return errS7Negotiation;
    *pduLength = length;
    return 0;
}

// out must have room for expectedBytes and is written only after every check has passed.
int S7Wire::readAnswer(const Answer &answer, int expectedBytes, char *out)
{
    if (answer.type != S7AckData || answer.parameters.size() != 2 || quint8(answer.parameters.at(0)) != S7FunctionRead
        || quint8(answer.parameters.at(1)) != 1)
        return errS7BadAnswer;
    ByteReader r(answer.data);
    quint8 code = 0, transportSize = 0;
    quint16 length = 0;
    if (!r.u8(code) || !r.u8(transportSize) || !r.u16(length))
        return errS7BadAnswer;
    if (code != S7ItemOk)
        return errS7ItemError | code;
    qint64 bytes = 0;
    // The same field counts bits for some transport sizes and bytes for others: 04 with 0010 is 2
    // bytes, 09 with 0010 is 16.
    switch (transportSize) {
    case S7TsBit:
    case S7TsByteWordDWord:
    case S7TsInteger:
        if (length % 8 != 0)
            return errS7BadAnswer;
        bytes = length / 8;
        break;
    case S7TsDInteger:
    case S7TsReal:
    case S7TsOctetString:
        bytes = length;
        break;
    default:
        return errS7BadAnswer;
    }
    // Exactly what was asked: a short or a long item is refused whole, and
    // the only byte allowed after the data is the fill byte of an odd length.
    const qint64 present = r.remaining();
    // For 3 bytes asked, 3 or 4 may be present; for 2, exactly 2.
    if (bytes != expectedBytes || present < bytes || present > bytes + (bytes % 2))
        return errS7BadAnswer;
    std::memcpy(out, answer.data.constData() + 4, size_t(bytes));
    return 0;
}

// A write answer holds one return code and nothing else in its data. 0xFF is success; 0x05 becomes
// 0x00600005, which leaves the link standing.
int S7Wire::writeAnswer(const Answer &answer)
{
    if (answer.type != S7AckData || answer.parameters.size() != 2 || quint8(answer.parameters.at(0)) != S7FunctionWrite
        || quint8(answer.parameters.at(1)) != 1 || answer.data.size() != 1)
        return errS7BadAnswer;
    const quint8 code = quint8(answer.data.at(0));
    return code == S7ItemOk ? 0 : (errS7ItemError | code);
}
