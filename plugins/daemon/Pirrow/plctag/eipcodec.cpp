/*
 * Builds and takes apart the byte strings of EtherNet/IP and of the CIP messages inside them,
 * without any input or output of its own. On the way out, tagPath encodes a name, a read or write
 * request is built on that path, unconnectedSend can wrap it with a route, and sendRRData and
 * frame add the outer layers. On the way in, frameLength finds a whole frame, and decodeHeader,
 * unpackRRData, decodeReply and splitReadData each peel off one layer. The functions share no
 * state; the parsers return false with a text when the input does not fit.
 */
#include "eipcodec.h"

#include "bytecodec.h"

using tarn::ByteOrder;
using tarn::ByteReader;
using tarn::ByteWriter;

namespace eip {

namespace {

// Returns false in every case, so a parser can set its text and leave in one statement. Callers
// that need no text may pass a null pointer.
bool failWith(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

// The one place that fixes the byte order for writing, low byte first: 0x00B2 goes out as B2 00.
ByteWriter writer()
{
    return ByteWriter(ByteOrder::LittleEndian);
}

} // namespace

// Bytes per element on the wire; a BOOL takes a whole byte. 0 means the type is not served, so
// test for it before dividing by the result.
int typeSize(quint16 code)
{
    switch (code) {
    case TypeBool:
    case TypeSint:
        return 1;
    case TypeInt:
        return 2;
    case TypeDint:
    case TypeReal:
        return 4;
    case TypeLint:
        return 8;
    default:
        return 0;
    }
}

QString typeName(quint16 code)
{
    switch (code) {
    case TypeBool:
        return QStringLiteral("BOOL");
    case TypeSint:
        return QStringLiteral("SINT");
    case TypeInt:
        return QStringLiteral("INT");
    case TypeDint:
        return QStringLiteral("DINT");
    case TypeLint:
        return QStringLiteral("LINT");
    case TypeReal:
        return QStringLiteral("REAL");
    default:
        // Padded to four hex digits, so code 0xD3 reads "type 0x00d3".
        return QStringLiteral("type 0x%1").arg(code, 4, 16, QLatin1Char('0'));
    }
}

QString statusText(quint8 status)
{
    switch (status) {
    case 0x00:
        return QStringLiteral("success");
    case 0x01:
        return QStringLiteral("connection failure");
    case 0x02:
        return QStringLiteral("resource unavailable");
    case 0x03:
        return QStringLiteral("invalid parameter value");
    case 0x04:
        return QStringLiteral("path segment error");
    case 0x05:
        return QStringLiteral("path destination unknown");
    // For a tag read this is no failure: the reply carries the first part of the data, and
    // readTagFragmentedRequest fetches the rest.
    case 0x06:
        return QStringLiteral("partial transfer");
    case 0x08:
        return QStringLiteral("service not supported");
    case 0x09:
        return QStringLiteral("invalid attribute value");
    case 0x0C:
        return QStringLiteral("object state conflict");
    case 0x0F:
        return QStringLiteral("privilege violation");
    case 0x10:
        return QStringLiteral("device state conflict");
    case 0x13:
        return QStringLiteral("not enough data");
    case 0x15:
        return QStringLiteral("too much data");
    case 0x1E:
        return QStringLiteral("embedded service error");
    case 0x26:
        return QStringLiteral("invalid path size");
    case 0xFF:
        return QStringLiteral("general error (see extended status)");
    default:
        return QStringLiteral("status 0x%1").arg(status, 2, 16, QLatin1Char('0'));
    }
}

// Puts the 24-byte header before data. The length field counts data alone, so 4 data bytes make a
// frame of 28. The field has 16 bits, so data must not exceed 65535 bytes.
QByteArray frame(quint16 command, quint32 session, quint64 context, const QByteArray &data, quint32 status)
{
    ByteWriter out = writer();
    out.reserve(HeaderSize + data.size());
    out.u16(command);
    out.u16(quint16(data.size()));
    out.u32(session);
    out.u32(status);
    // The target returns the context unchanged, which lets a caller match a reply to its request.
    out.u64(context);
    out.u32(0); // options
    out.raw(data);
    return out.take();
}

// Looks for one whole frame at the start of a receive buffer. The result is its full length, 0
// while more bytes are needed, or -1 when the announced length is over the limit.
int frameLength(const QByteArray &pending)
{
    if (pending.size() < HeaderSize)
        return 0;
    // The casts to quint8 keep bytes from 0x80 up from turning negative. Example: 2C 01 gives 0x2C
    // + 256 = 300, so the frame is complete at 324 bytes.
    const int length = quint8(pending.at(2)) | (quint8(pending.at(3)) << 8);
    // Tested before the completeness check, else a bad length would leave the caller waiting for
    // bytes that may never come.
    if (length > MaxFrameData)
        return -1;
    return pending.size() >= HeaderSize + length ? HeaderSize + length : 0;
}

bool decodeHeader(const QByteArray &bytes, Header &out, QString *error)
{
    ByteReader in(bytes, ByteOrder::LittleEndian);
    Header h;
    if (!(in.u16(h.command) && in.u16(h.length) && in.u32(h.session) && in.u32(h.status) && in.u64(h.context)
          && in.u32(h.options)))
        return failWith(error, QStringLiteral("encapsulation header shorter than 24 bytes"));
    // Copied only after every field was read, so a short input leaves the caller's header
    // unchanged.
    out = h;
    return true;
}

QByteArray registerSession(quint64 context)
{
    ByteWriter data = writer();
    data.u16(1); // protocol version
    data.u16(0); // options
    // Session 0, because the target assigns the handle and returns it in the header of its reply.
    return frame(RegisterSession, 0, context, data.data());
}

// Checks the data part only; the new session handle is in the frame's header. Exactly 4 bytes are
// accepted, and only version 1.
bool checkRegisterReply(const QByteArray &data, QString *error)
{
    ByteReader in(data, ByteOrder::LittleEndian);
    quint16 version = 0;
    quint16 options = 0;
    if (!in.u16(version) || !in.u16(options) || !in.atEnd())
        return failWith(error, QStringLiteral("RegisterSession reply of %1 data bytes, 4 expected").arg(data.size()));
    if (version != 1)
        return failWith(error, QStringLiteral("RegisterSession reply with protocol version %1").arg(version));
    return true;
}

// The target answers this by closing the connection, so no reply should be waited for.
QByteArray unregisterSession(quint32 session, quint64 context)
{
    return frame(UnRegisterSession, session, context, QByteArray());
}

// Wraps a CIP message for sending without a CIP connection. The fixed part takes 16 bytes, so a
// message of 10 bytes gives 26 data bytes and a frame of 50.
QByteArray sendRRData(quint32 session, quint64 context, const QByteArray &cip, quint16 timeoutSeconds)
{
    ByteWriter data = writer();
    data.u32(0); // interface handle: CIP
    data.u16(timeoutSeconds);
    // The address item stays empty because an unconnected message has no connection to name; the
    // message itself is the second item.
    data.u16(2);      // item count
    data.u16(0x0000); // null address item
    data.u16(0);
    data.u16(0x00B2); // unconnected data item
    data.u16(quint16(cip.size()));
    data.raw(cip);
    return frame(SendRRData, session, context, data.data());
}

bool unpackRRData(const QByteArray &data, QByteArray &cip, QString *error)
{
    ByteReader in(data, ByteOrder::LittleEndian);
    quint32 interface = 0;
    quint16 timeout = 0;
    quint16 items = 0;
    if (!in.u32(interface) || !in.u16(timeout) || !in.u16(items))
        return failWith(error, QStringLiteral("SendRRData reply shorter than its fixed part"));
    if (interface != 0)
        return failWith(error, QStringLiteral("SendRRData reply for interface %1").arg(interface));
    if (items != 2)
        return failWith(error, QStringLiteral("SendRRData reply with %1 items, 2 expected").arg(items));
    quint16 type = 0;
    quint16 length = 0;
    if (!in.u16(type) || !in.u16(length))
        return failWith(error, QStringLiteral("SendRRData reply without its address item"));
    if (type != 0x0000 || length != 0)
        return failWith(error, QStringLiteral("SendRRData reply with address item 0x%1 of %2 bytes, a null address "
                                              "expected")
                                   .arg(type, 4, 16, QLatin1Char('0'))
                                   .arg(length));
    if (!in.u16(type) || !in.u16(length))
        return failWith(error, QStringLiteral("SendRRData reply without its data item"));
    if (type != 0x00B2)
        return failWith(error, QStringLiteral("SendRRData reply with data item 0x%1, 0x00b2 expected")
                                   .arg(type, 4, 16, QLatin1Char('0')));
    // The data item must fill the rest exactly. A shorter or longer length means the items were
    // misread, so neither is cut to fit.
    if (length != in.remaining())
        return failWith(error, QStringLiteral("SendRRData data item of %1 bytes in %2 bytes left")
                                   .arg(length)
                                   .arg(in.remaining()));
    cip = in.rest();
    // Gives cip its own bytes, so it does not depend on the receive buffer.
    cip.detach();
    return true;
}

// The path length is sent in 16-bit words in one byte, hence an even size and the limit 2 * 255 =
// 510. Release builds drop the assertion, so callers must keep to this themselves; tagPath does.
QByteArray messageRequest(quint8 service, const QByteArray &path, const QByteArray &data)
{
    Q_ASSERT(path.size() % 2 == 0 && path.size() <= 510);
    ByteWriter out = writer();
    out.u8(service);
    out.u8(quint8(path.size() / 2));
    out.raw(path);
    out.raw(data);
    return out.take();
}

// True means only that the reply is well formed. A refusal by the controller also decodes, so the
// caller must still look at the status in out.
bool decodeReply(const QByteArray &bytes, Reply &out, QString *error)
{
    ByteReader in(bytes, ByteOrder::LittleEndian);
    Reply r;
    quint8 reserved = 0;
    quint8 words = 0;
    if (!in.u8(r.service) || !in.u8(reserved) || !in.u8(r.status) || !in.u8(words))
        return failWith(error, QStringLiteral("CIP reply of %1 bytes, shorter than its 4-byte head").arg(bytes.size()));
    if (!(r.service & ReplyFlag))
        return failWith(error, QStringLiteral("CIP reply with service 0x%1 without the reply flag")
                                   .arg(r.service, 2, 16, QLatin1Char('0')));
    // Proves that all the words are there, 2 bytes each, which is why the loop below need not test
    // its reads.
    if (!in.fits(words, 2))
        return failWith(error, QStringLiteral("CIP reply announces %1 extended status words beyond its end").arg(words));
    for (int i = 0; i < words; ++i) {
        quint16 word = 0;
        in.u16(word);
        r.extended << word;
    }
    r.data = in.rest();
    r.data.detach();
    out = r;
    return true;
}

// 0x20 announces an 8-bit class and 0x24 an 8-bit instance, so class 6, instance 1 becomes 20 06
// 24 01, two words.
QByteArray logicalPath(quint8 classId, quint8 instance)
{
    QByteArray path;
    path.append(char(0x20)).append(char(classId)).append(char(0x24)).append(char(instance));
    return path;
}

// Each pair becomes one word: {1, 0}, the backplane port and slot 0, gives 01 00. An empty list is
// an error, and out is set only on success.
bool routePath(const QVector<int> &numbers, QByteArray &out, QString *error)
{
    if (numbers.isEmpty() || numbers.size() % 2 != 0)
        return failWith(error, QStringLiteral("a route is pairs of port and link address"));
    QByteArray path;
    for (int i = 0; i < numbers.size(); i += 2) {
        const int port = numbers.at(i);
        const int link = numbers.at(i + 1);
        // Port numbers from 15 up and link addresses over one byte need longer segment forms,
        // which are not built here.
        if (port < 1 || port > 14)
            return failWith(error, QStringLiteral("route port %1 outside 1 to 14").arg(port));
        if (link < 0 || link > 255)
            return failWith(error, QStringLiteral("route link address %1 outside 0 to 255").arg(link));
        path.append(char(port)).append(char(link));
    }
    // unconnectedSend writes the word count into one byte, so 255 pairs are the most it can
    // announce.
    if (path.size() > 2 * 255)
        return failWith(error, QStringLiteral("route longer than 255 words"));
    out = path;
    return true;
}

// Wraps a request for the connection manager (class 6, instance 1), which passes it along the
// route. The time allowed is timeoutTicks times 2 to the power of the low four bits of
// priorityTick, in ms: 10 and 5 give 1024 * 5 = 5120 ms.
QByteArray unconnectedSend(const QByteArray &request, const QByteArray &route, quint8 priorityTick, quint8 timeoutTicks)
{
    ByteWriter data = writer();
    data.u8(priorityTick);
    data.u8(timeoutTicks);
    data.u16(quint16(request.size()));
    data.raw(request);
    // The size written above leaves this pad out. A request is odd when, for example, it writes a
    // single SINT.
    if (request.size() % 2)
        data.u8(0); // pad to a word
    data.u8(quint8(route.size() / 2));
    data.u8(0); // reserved
    data.raw(route);
    return messageRequest(UnconnectedSend, logicalPath(0x06, 0x01), data.data());
}

namespace {

// Plain ASCII ranges: the result does not depend on the locale, and bytes above 0x7F are no
// letters.
bool isLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Takes the shortest segment that holds the index. 5 gives 28 05, 300 gives 29 00 2C 01, and 70000
// gives 2A 00 70 11 01 00. The zero after 0x29 and 0x2A keeps the path on whole words.
void appendElement(ByteWriter &out, quint32 index)
{
    if (index <= 0xFF) {
        out.u8(0x28);
        out.u8(quint8(index));
    } else if (index <= 0xFFFF) {
        out.u8(0x29);
        out.u8(0);
        out.u16(quint16(index));
    } else {
        out.u8(0x2A);
        out.u8(0);
        out.u32(index);
    }
}

} // namespace

// Turns a dotted name with indices into symbol and element segments, one symbol per pass of the
// outer loop. "Tank[2].PV" gives 91 04 "Tank" 28 02 91 02 "PV", 12 bytes or 6 words. out is set
// only when the whole name was accepted.
bool tagPath(const QByteArray &name, QByteArray &out, QString *error)
{
    if (name.isEmpty())
        return failWith(error, QStringLiteral("empty tag name"));
    ByteWriter path = writer();
    int i = 0;
    const int n = name.size();
    while (true) {
        // One symbol.
        const int start = i;
        // Also catches a trailing dot, as i is then at the end, and a member that starts with a
        // digit, such as "A.5".
        if (i >= n || !(isLetter(name.at(i)) || name.at(i) == '_'))
            return failWith(error, QStringLiteral("tag name \"%1\": a name must start with a letter or \"_\" at %2")
                                       .arg(QString::fromLatin1(name))
                                       .arg(i));
        // The colon is allowed after the first character for module names such as "Local:1:I".
        while (i < n && (isLetter(name.at(i)) || isDigit(name.at(i)) || name.at(i) == '_' || name.at(i) == ':'))
            ++i;
        const QByteArray symbol = name.mid(start, i - start);
        if (symbol.size() > 255)
            return failWith(error, QStringLiteral("tag name \"%1\": a name longer than 255 characters")
                                       .arg(QString::fromLatin1(name)));
        path.u8(0x91);
        // The length leaves out the pad that follows an odd symbol: "Abc" gives 91 03 41 62 63 00.
        path.u8(quint8(symbol.size()));
        path.raw(symbol);
        if (symbol.size() % 2)
            path.u8(0);
        // Its indices.
        if (i < n && name.at(i) == '[') {
            ++i;
            // One index per pass, so "[1,2]" gives two element segments in that order.
            while (true) {
                const int digits = i;
                quint64 index = 0;
                while (i < n && isDigit(name.at(i))) {
                    index = index * 10 + quint64(name.at(i) - '0');
                    // Tested after each digit, so the 64-bit value cannot overflow however long
                    // the number is. 4294967295 still passes, 4294967296 does not.
                    if (index > 0xFFFFFFFFu)
                        return failWith(error, QStringLiteral("tag name \"%1\": index beyond 32 bits")
                                                   .arg(QString::fromLatin1(name)));
                    ++i;
                }
                // No digit was read, as in "[]", "[-1]" or "[1,]".
                if (i == digits)
                    return failWith(error, QStringLiteral("tag name \"%1\": an index must be a decimal number")
                                               .arg(QString::fromLatin1(name)));
                appendElement(path, quint32(index));
                if (i < n && name.at(i) == ',') {
                    ++i;
                    continue;
                }
                if (i < n && name.at(i) == ']') {
                    ++i;
                    break;
                }
                return failWith(error, QStringLiteral("tag name \"%1\": unclosed index").arg(QString::fromLatin1(name)));
            }
        }
        if (i == n)
            break;
        // After a symbol and its indices only a dot may follow, so "A[1][2]" is refused and has to
        // be written "A[1,2]".
        if (name.at(i) != '.')
            return failWith(error, QStringLiteral("tag name \"%1\": unexpected \"%2\" at %3")
                                       .arg(QString::fromLatin1(name))
                                       .arg(QChar::fromLatin1(name.at(i)))
                                       .arg(i));
        ++i;
    }
    // The same limit that messageRequest asserts, told here as an error since names come from
    // outside.
    if (path.size() > 2 * 255)
        return failWith(error, QStringLiteral("tag name \"%1\": path longer than 255 words").arg(QString::fromLatin1(name)));
    out = path.take();
    return true;
}

QByteArray readTagRequest(const QByteArray &path, quint16 elements)
{
    ByteWriter data = writer();
    data.u16(elements);
    return messageRequest(ReadTag, path, data.data());
}

// The offset counts bytes, not elements, while elements stays the total in each request. For 500
// REAL with 400 bytes received, the next request has elements 500 and offset 400.
QByteArray readTagFragmentedRequest(const QByteArray &path, quint16 elements, quint32 offset)
{
    ByteWriter data = writer();
    data.u16(elements);
    data.u32(offset);
    return messageRequest(ReadTagFragmented, path, data.data());
}

// The caller must give bytes of elements times typeSize(type), already little-endian: 3 DINT need
// 12.
QByteArray writeTagRequest(const QByteArray &path, quint16 type, quint16 elements, const QByteArray &bytes)
{
    ByteWriter data = writer();
    data.u16(type);
    data.u16(elements);
    data.raw(bytes);
    return messageRequest(WriteTag, path, data.data());
}

// As with the fragmented read, elements is the total of the whole write and offset the byte
// position where this part begins.
QByteArray writeTagFragmentedRequest(const QByteArray &path, quint16 type, quint16 elements, quint32 offset,
                                     const QByteArray &bytes)
{
    ByteWriter data = writer();
    data.u16(type);
    data.u16(elements);
    data.u32(offset);
    data.raw(bytes);
    return messageRequest(WriteTagFragmented, path, data.data());
}

// Splits the data of a successful read into its type code and raw elements; C4 00 07 00 00 00 is
// one DINT of value 7. Whether the elements' length fits the type and count is left to the caller.
bool splitReadData(const QByteArray &replyData, quint16 &type, QByteArray &elements, QString *error)
{
    ByteReader in(replyData, ByteOrder::LittleEndian);
    quint16 code = 0;
    if (!in.u16(code))
        return failWith(error, QStringLiteral("read reply without a type code"));
    // Set before the structure test, so a caller can still see the type after that refusal;
    // elements is then unchanged.
    type = code;
    if (code == TypeStruct)
        return failWith(error, QStringLiteral("read reply for a structure, only atomic types are served"));
    elements = in.rest();
    elements.detach();
    return true;
}

} // namespace eip
