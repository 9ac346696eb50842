#pragma once
// The bytes of EtherNet/IP explicit messaging as the tag layer speaks them: a
// pure codec, no sockets and no state. Everything is little-endian.
//
//   encapsulation   24-byte header (command, length, session handle, status,
//                   sender context, options) and its data
//   SendRRData      interface handle, timeout, a common packet format of two
//                   items: a null address item and an unconnected data item
//                   that carries one CIP message
//   CIP message     request: service, path size in words, path, data
//                   reply: service | 0x80, 0, general status, extended status
//                   size in words, extended status words, data
//   Unconnected Send  (service 0x52 to the Connection Manager) wraps a message
//                   for the device at the end of a route (port segments)
//   tag services    Read Tag 0x4C, Read Tag Fragmented 0x52, Write Tag 0x4D,
//                   Write Tag Fragmented 0x53 on a symbolic path
//
// Decoding checks every length against the bytes present before it takes
// anything, and says why it refused. See docs/ethernet-ip-tags.md.
#include <QByteArray>
#include <QString>
#include <QVector>

namespace eip {

constexpr quint16 DefaultPort = 44818;
constexpr int HeaderSize = 24;
// Largest data part of an encapsulation frame.
constexpr int MaxFrameData = 65511;

enum Command : quint16 {
    Nop = 0x0000,
    ListIdentity = 0x0063,
    RegisterSession = 0x0065,
    UnRegisterSession = 0x0066,
    SendRRData = 0x006F,
};

// Encapsulation status codes the layer tells apart.
enum EncapStatus : quint32 {
    EncapSuccess = 0x0000,
    EncapInvalidCommand = 0x0001,
    EncapInvalidSession = 0x0064,
    EncapInvalidLength = 0x0065,
    EncapUnsupportedVersion = 0x0069,
};

// CIP services.
enum Service : quint8 {
    GetAttributeAll = 0x01,
    ReadTag = 0x4C,
    WriteTag = 0x4D,
    ReadTagFragmented = 0x52,
    WriteTagFragmented = 0x53,
    UnconnectedSend = 0x52, // to the Connection Manager (class 0x06)
    ReplyFlag = 0x80,
};

// CIP general status codes the layer tells apart.
enum GeneralStatus : quint8 {
    StatusSuccess = 0x00,
    StatusConnectionFailure = 0x01,
    StatusPathSegmentError = 0x04,
    StatusPathDestinationUnknown = 0x05,
    StatusPartialTransfer = 0x06,
    StatusServiceNotSupported = 0x08,
    StatusNotEnoughData = 0x13,
    StatusTooMuchData = 0x15,
    StatusGeneralError = 0x1E,
    StatusExtended = 0xFF,
};

// Atomic data type codes.
enum TypeCode : quint16 {
    TypeBool = 0x00C1,
    TypeSint = 0x00C2,
    TypeInt = 0x00C3,
    TypeDint = 0x00C4,
    TypeLint = 0x00C5,
    TypeReal = 0x00CA,
    TypeStruct = 0x02A0, // the first two bytes of a structure's type field
};

// Size in bytes of one element of an atomic type the layer serves; 0 for any
// other code.
int typeSize(quint16 code);
// "DINT", "REAL", ...; a hexadecimal text for other codes.
QString typeName(quint16 code);
// A short English text for a CIP general status.
QString statusText(quint8 generalStatus);

struct Header
{
    quint16 command = 0;
    quint16 length = 0;
    quint32 session = 0;
    quint32 status = 0;
    quint64 context = 0; // the sender context, 8 bytes, echoed by the target
    quint32 options = 0;
};

// A whole frame: header (length from data) and data.
QByteArray frame(quint16 command, quint32 session, quint64 context, const QByteArray &data, quint32 status = 0);
// Length of the first whole frame at the start of pending: 0 while fewer than
// HeaderSize bytes are there or the frame is not complete yet, -1 when the
// header announces more than MaxFrameData bytes.
int frameLength(const QByteArray &pending);
// The header of a frame (at least HeaderSize bytes).
bool decodeHeader(const QByteArray &bytes, Header &out, QString *error);

// RegisterSession with protocol version 1 and no options.
QByteArray registerSession(quint64 context);
// The data of a RegisterSession reply: version 1, options 0.
bool checkRegisterReply(const QByteArray &data, QString *error);
QByteArray unregisterSession(quint32 session, quint64 context);

// SendRRData carrying one CIP message in an unconnected data item.
QByteArray sendRRData(quint32 session, quint64 context, const QByteArray &cip, quint16 timeoutSeconds = 0);
// The CIP message inside the data of a SendRRData reply: exactly two items,
// a null address item and an unconnected data item filling the rest.
bool unpackRRData(const QByteArray &data, QByteArray &cip, QString *error);

// A CIP request; the path must hold whole words.
QByteArray messageRequest(quint8 service, const QByteArray &path, const QByteArray &data);

struct Reply
{
    quint8 service = 0;    // with the reply flag
    quint8 status = 0;     // general status
    QVector<quint16> extended;
    QByteArray data;
};
bool decodeReply(const QByteArray &bytes, Reply &out, QString *error);

// Logical path of class and instance (8-bit segments): 20 cc 24 ii.
QByteArray logicalPath(quint8 classId, quint8 instance);

// The route of a "path" attribute: pairs of port (1 to 14) and link address
// (0 to 255), one port segment each. False for an odd count or a number out
// of range.
bool routePath(const QVector<int> &numbers, QByteArray &out, QString *error);

// Wraps a CIP request in an Unconnected Send to the Connection Manager that
// forwards it along route. priorityTick: priority bit and the tick time
// exponent (ms = 2^n); timeoutTicks: the number of ticks.
QByteArray unconnectedSend(const QByteArray &request, const QByteArray &route, quint8 priorityTick = 0x0A,
                           quint8 timeoutTicks = 0x05);

// The symbolic path of a tag name: dot-separated names, each an ANSI
// extended symbol segment (0x91, length, characters, a pad byte to an even
// length) followed by its "[i]" or "[i,j,...]" indices as element segments
// (0x28 byte, 0x29 word, 0x2A double word). A name starts with a letter, "_"
// or ":" and holds letters, digits, "_" and ":"; at most 255 characters.
bool tagPath(const QByteArray &name, QByteArray &out, QString *error);

// Tag services on a symbolic path.
QByteArray readTagRequest(const QByteArray &path, quint16 elements);
QByteArray readTagFragmentedRequest(const QByteArray &path, quint16 elements, quint32 offset);
QByteArray writeTagRequest(const QByteArray &path, quint16 type, quint16 elements, const QByteArray &data);
QByteArray writeTagFragmentedRequest(const QByteArray &path, quint16 type, quint16 elements, quint32 offset,
                                     const QByteArray &data);

// The data of a Read Tag (or Read Tag Fragmented) reply: a 16-bit type code
// and the element bytes. A structure's type (0x02A0 and a handle) is
// refused (type is set, so the caller can tell), the layer serves atomic
// types only.
bool splitReadData(const QByteArray &replyData, quint16 &type, QByteArray &elements, QString *error);

} // namespace eip
