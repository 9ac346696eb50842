/*
 * Reads and writes the data of a tag through an Exchanger, splitting long transfers into
 * fragments. Each request goes through transact, which wraps it when the tag has a route and
 * decodes the reply; the callers then check the CIP status and the service of that reply. Reads
 * collect the fragments and hand them over only when complete, while writes choose between one
 * request and a series by size. Failures end the operation at once with a PLCTAG code and a
 * reason.
 */
#include "tagservices.h"
#include "eipcodec.h"
#include "plctag.h"

namespace eip {

namespace {

// Sets the reason, if error is not null, and passes the code through for the return statement.
int fail(QString *error, int code, const QString &text)
{
    if (error)
        *error = text;
    return code;
}

// Pads with zeros to width digits after the prefix: 5 with width 2 gives "0x05".
QString hex(quint32 v, int width)
{
    return QStringLiteral("0x%1").arg(v, width, 16, QLatin1Char('0'));
}

// One request to the tag's device and its decoded reply.
int transact(Exchanger &exchanger, const TagAttributes &tag, const QByteArray &request, Reply &reply, QString *error)
{
    // An empty route marks a device spoken to directly, so the request goes out bare.
    const QByteArray wire = tag.route.isEmpty() ? request : unconnectedSend(request, tag.route);
    QByteArray bytes;
    const int status = exchanger.exchange(wire, bytes, error);
    if (status != PLCTAG_STATUS_OK)
        return status;
    QString why;
    if (!decodeReply(bytes, reply, &why))
        return fail(error, PLCTAG_ERR_BAD_REPLY, why);
    // OK means only that a reply was decoded. Its CIP status may still be an error, which the
    // caller must check.
    return PLCTAG_STATUS_OK;
}

// Adds the extended words to the text one by one, so the log keeps detail that the code from
// codeForStatus loses.
int statusFailure(const Reply &reply, QString *error)
{
    QString text = QStringLiteral("CIP status %1 (%2)").arg(hex(reply.status, 2), statusText(reply.status));
    for (quint16 word : reply.extended)
        text += QStringLiteral(", extended %1").arg(hex(word, 4));
    return fail(error, codeForStatus(reply.status, reply.extended), text);
}

} // namespace

int codeForStatus(quint8 status, const QVector<quint16> &extended)
{
    switch (status) {
    case StatusSuccess:
        return PLCTAG_STATUS_OK;
    case StatusConnectionFailure:
        return PLCTAG_ERR_BAD_GATEWAY; // the route could not be followed
    case StatusPathSegmentError:
    case StatusPathDestinationUnknown:
        return PLCTAG_ERR_NOT_FOUND;
    case StatusServiceNotSupported:
        return PLCTAG_ERR_UNSUPPORTED;
    case StatusNotEnoughData:
        return PLCTAG_ERR_TOO_SMALL;
    case StatusTooMuchData:
        return PLCTAG_ERR_TOO_LARGE;
    case StatusExtended:
        // Only the first extended word is compared, and an empty list must be caught before
        // first() is called.
        if (!extended.isEmpty() && extended.first() == 0x2105)
            return PLCTAG_ERR_OUT_OF_BOUNDS; // beyond the end of the tag
        return PLCTAG_ERR_REMOTE_ERR;
    default:
        return PLCTAG_ERR_REMOTE_ERR;
    }
}

// type and data are written only on success. A knownType of 0 accepts a type of the right size;
// another value must match the reply.
int readTag(Exchanger &exchanger, const TagAttributes &tag, quint16 knownType, quint16 &type, QByteArray &data,
            QString *error)
{
    const int total = tag.byteSize();
    QByteArray collected;
    quint16 firstType = knownType;
    bool fragmented = false;
    // The first request is the plain one, even for a large tag; the device's partial status is
    // what switches to fragments.
    QByteArray request = readTagRequest(tag.path, quint16(tag.elemCount));
    while (true) {
        Reply reply;
        const int status = transact(exchanger, tag, request, reply, error);
        if (status != PLCTAG_STATUS_OK)
            return status;
        // A partial transfer is no failure here: it carries data and asks for another round.
        if (reply.status != StatusSuccess && reply.status != StatusPartialTransfer)
            return statusFailure(reply, error);
        const quint8 expected = (fragmented ? ReadTagFragmented : ReadTag) | ReplyFlag;
        if (reply.service != expected)
            return fail(error, PLCTAG_ERR_BAD_REPLY,
                        QStringLiteral("reply service %1 to a request for %2").arg(hex(reply.service, 2), hex(expected, 2)));
        quint16 code = 0;
        QByteArray bytes;
        QString why;
        // If code is still 0, not even a type could be read, so the reply is malformed; otherwise
        // the type is known but not served.
        if (!splitReadData(reply.data, code, bytes, &why))
            return fail(error, code == 0 ? PLCTAG_ERR_BAD_REPLY : PLCTAG_ERR_UNSUPPORTED, why);
        if (typeSize(code) == 0)
            return fail(error, PLCTAG_ERR_UNSUPPORTED, QStringLiteral("%1 is no atomic type this layer serves").arg(typeName(code)));
        if (typeSize(code) != tag.elemSize)
            return fail(error, PLCTAG_ERR_BAD_DATA, QStringLiteral("%1 has %2-byte elements, elem_size is %3")
                                                         .arg(typeName(code))
                                                         .arg(typeSize(code))
                                                         .arg(tag.elemSize));
        // Also holds between fragments, because firstType is set by the first reply: a type
        // changing midway must not mix in one buffer.
        if (firstType != 0 && code != firstType)
            return fail(error, PLCTAG_ERR_BAD_DATA,
                        QStringLiteral("reply of type %1 for a tag of type %2").arg(typeName(code), typeName(firstType)));
        firstType = code;
        // Checked before appending, so the buffer never grows beyond the size the attributes give.
        if (collected.size() + bytes.size() > total)
            return fail(error, PLCTAG_ERR_TOO_LARGE, QStringLiteral("%1 data bytes for a tag of %2 (elem_size x elem_count)")
                                                         .arg(collected.size() + bytes.size())
                                                         .arg(total));
        collected += bytes;
        if (reply.status == StatusSuccess)
            break;
        // Partial transfer: go on from the offset reached.
        if (bytes.isEmpty())
            return fail(error, PLCTAG_ERR_BAD_REPLY, QStringLiteral("partial transfer without data"));
        if (collected.size() == total)
            return fail(error, PLCTAG_ERR_TOO_LARGE, QStringLiteral("more data announced beyond the %1 bytes of the tag").arg(total));
        fragmented = true;
        // The element count stays that of the whole tag; only the byte offset moves. If 24 of 40
        // bytes have arrived, the next request starts at 24.
        request = readTagFragmentedRequest(tag.path, quint16(tag.elemCount), quint32(collected.size()));
    }
    // The device may report success with fewer bytes than elem_size * elem_count. Such a short
    // read is refused as a whole.
    if (collected.size() != total)
        return fail(error, PLCTAG_ERR_TOO_SMALL, QStringLiteral("%1 data bytes for a tag of %2 (elem_size x elem_count)")
                                                     .arg(collected.size())
                                                     .arg(total));
    type = firstType;
    data = collected;
    return PLCTAG_STATUS_OK;
}

int writeTag(Exchanger &exchanger, const TagAttributes &tag, quint16 type, const QByteArray &data, QString *error)
{
    // Checked before anything is sent. It also covers the unknown type 0 if typeSize gives 0 for
    // it, as elemSize is at least 1.
    if (data.size() != tag.byteSize() || typeSize(type) != tag.elemSize)
        return fail(error, PLCTAG_ERR_BAD_DATA, QStringLiteral("no data of the tag's type to write"));
    const quint16 elements = quint16(tag.elemCount);
    if (data.size() <= MaxChunk) {
        Reply reply;
        const int status = transact(exchanger, tag, writeTagRequest(tag.path, type, elements, data), reply, error);
        if (status != PLCTAG_STATUS_OK)
            return status;
        if (reply.status != StatusSuccess)
            return statusFailure(reply, error);
        if (reply.service != (WriteTag | ReplyFlag))
            return fail(error, PLCTAG_ERR_BAD_REPLY, QStringLiteral("reply service %1 to Write Tag").arg(hex(reply.service, 2)));
        return PLCTAG_STATUS_OK;
    }
    // Rounded down to whole elements so that no element is split between requests: a limit of 10
    // with 4-byte elements would give 8.
    const int chunk = (MaxChunk / tag.elemSize) * tag.elemSize;
    // The last piece may be shorter, as mid stops at the end of the data. Fragments go out in
    // order, each after a good reply to the one before; when one fails, the earlier ones have
    // already been accepted.
    for (int offset = 0; offset < data.size(); offset += chunk) {
        Reply reply;
        const QByteArray request = writeTagFragmentedRequest(tag.path, type, elements, quint32(offset), data.mid(offset, chunk));
        const int status = transact(exchanger, tag, request, reply, error);
        if (status != PLCTAG_STATUS_OK)
            return status;
        if (reply.status != StatusSuccess)
            return statusFailure(reply, error);
        if (reply.service != (WriteTagFragmented | ReplyFlag))
            return fail(error, PLCTAG_ERR_BAD_REPLY,
                        QStringLiteral("reply service %1 to Write Tag Fragmented").arg(hex(reply.service, 2)));
    }
    return PLCTAG_STATUS_OK;
}

} // namespace eip
