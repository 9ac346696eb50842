#pragma once
// The bytes a Modbus client speaks: request PDUs for reading and writing
// blocks, the Modbus TCP frame (MBAP header) around them, and the checks of a
// reply against its request. A pure codec, no sockets and no state; every
// length is checked against the bytes present before anything is read.
//
// A PDU is the function code and its data. A Modbus TCP frame is
//   transaction id (2), protocol id 0 (2), length (2), unit id (1), PDU
// all big-endian; the length counts the unit id and the PDU (2 to 254).
//
// A reply fits its request when it carries the request's function code (or
// that code with 0x80 and one exception code), is as long as its own function
// code says, and answers the request: a read with the byte count its quantity
// takes (2 a register, one bit a coil or input, rounded up to whole bytes), a
// write with the echo of its address and value or quantity. See
// docs/modbus-plugins.md.
#include <QByteArray>
#include <QModbusDataUnit>
#include <QString>
#include <QVector>

namespace modbuslink {

namespace function {
constexpr quint8 ReadCoils = 0x01;
constexpr quint8 ReadDiscreteInputs = 0x02;
constexpr quint8 ReadHoldingRegisters = 0x03;
constexpr quint8 ReadInputRegisters = 0x04;
constexpr quint8 WriteSingleCoil = 0x05;
constexpr quint8 WriteSingleRegister = 0x06;
constexpr quint8 WriteMultipleCoils = 0x0F;
constexpr quint8 WriteMultipleRegisters = 0x10;
constexpr quint8 ExceptionFlag = 0x80;
} // namespace function

// The read function of a register kind; 0 for none.
quint8 readFunction(QModbusDataUnit::RegisterType type);

// The request to read count values of type from start; empty when the kind
// has no read function.
QByteArray readRequest(QModbusDataUnit::RegisterType type, int start, int count);
// The request to write values (one unit each: a bit for coils, a register for
// holding registers) from start: function 5 or 6 for one value, 15 or 16 for
// more. A coil is on for a value other than 0. Empty for other kinds or no
// values.
QByteArray writeRequest(QModbusDataUnit::RegisterType type, int start, const QVector<quint16> &values);

// Modbus TCP.
constexpr int MbapSize = 7;
constexpr int MaxPduSize = 253;
QByteArray tcpFrame(quint16 transaction, quint8 unit, const QByteArray &pdu);

struct TcpFrame
{
    quint16 transaction = 0;
    quint8 unit = 0;
    QByteArray pdu;
};
enum class Cut {
    Frame,    // a whole frame: *frame and *used are set
    NeedMore, // the bytes end inside a frame
    Broken,   // no frame can start here (protocol id, length): *why is set
};
// Cuts the first frame off the start of size bytes.
Cut cutTcpFrame(const char *bytes, int size, TcpFrame *frame, int *used, QString *why);

// Whether a reply PDU is as long as its own function code says: a read reply
// two bytes and its byte count, a write reply five bytes, an exception two.
// Function codes of other kinds are not judged (true). False with *why.
bool replyLengthFits(const QByteArray &pdu, QString *why);

struct Reply
{
    enum Kind {
        Good,      // for a read: values holds the quantity asked
        Exception, // the device refused: exceptionCode
        Refused,   // the reply does not fit the request: why
    };
    Kind kind = Refused;
    int exceptionCode = 0;
    QVector<quint16> values; // a read's registers, or its bits as 0 and 1
    QString why;
};
// The reply PDU checked against the request PDU it answers.
Reply checkReply(const QByteArray &request, const QByteArray &reply);

} // namespace modbuslink
