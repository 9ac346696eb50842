/*
 * Builds and reads the payloads of the QNX bridge's messages; no state is kept between calls. A
 * payload begins with its kind byte, and frame() puts the length in front for the wire. The
 * readers check kind, size and ranges before they store a result, and on failure return false with
 * a reason if the caller wants one. Values pass through encodeElements on the way out and
 * decodeElements on the way in, which are not mirror images: a list that starts with a numeric
 * text leaves as doubles and arrives as doubles.
 */
#include "qnxframe.h"
#include "bytecodec.h"
#include "memoryheap.h"

#include <QtEndian>

#include <cstring>

namespace QXX {

namespace {

// Every number of the QNX bridge is little-endian.
tarn::ByteWriter writer()
{
    return tarn::ByteWriter(tarn::ByteOrder::LittleEndian);
}

tarn::ByteReader reader(const QByteArray &bytes)
{
    return tarn::ByteReader(bytes, tarn::ByteOrder::LittleEndian);
}

bool fail(QString *error, const QString &reason)
{
    if (error)
        *error = reason;
    return false;
}

// The low 8 bits of a value's text read as a signed 16-bit integer; bools
// carry 1 for true and 0 for false.
quint8 byteElement(const QVariant &value)
{
    if (value.userType() == QMetaType::Bool)
        return value.toBool() ? 1 : 0;
    bool ok = false;
    // Text "300" gives 44 and "-1" gives 255; text that is no number, or one outside 16 bits such
    // as "40000", gives 0.
    const short number = value.toString().toShort(&ok, 10);
    return ok ? quint8(number & 0xff) : 0;
}

// encodeElements puts these five bytes after each text and once more after the last;
// decodeElements skips five bytes after each text without comparing them.
const char textTrailer[5] = {1, 0, 0, 0, 0};

} // namespace

QByteArray QnxFrame::frame(const QByteArray &payload)
{
    tarn::ByteWriter out = writer();
    out.reserve(payload.size() + 4);
    // The length counts the payload alone, not its own 4 bytes: a heartbeat of 1 byte goes out as
    // 5, the first four being 1, 0, 0, 0.
    out.put<qint32>(payload.size());
    out.raw(payload);
    return out.take();
}

QByteArray QnxFrame::heartBeat()
{
    return QByteArray(1, HeartBeat);
}

QByteArray QnxFrame::deleteAllSubscribers()
{
    return QByteArray(1, DeleteAllSubscribers);
}

QByteArray QnxFrame::subscribe(qint32 id, const QString &name, quint32 index, quint32 count)
{
    // The length field counts bytes, which in Latin-1 equals characters. Kind, id, name length,
    // index and count take 1 + 4 + 4 + 4 + 4 = 17 bytes, and the name follows where readSubscribe
    // expects it, at SubscribeToThisSize.
    const QByteArray text = name.toLatin1();
    tarn::ByteWriter out = writer();
    out.reserve(SubscribeToThisSize + text.size());
    out.u8(SubscribeToThis);
    out.put<qint32>(id);
    out.u32(quint32(text.size()));
    out.u32(index);
    out.u32(count);
    out.raw(text);
    return out.take();
}

QByteArray QnxFrame::deleteSubscriber(qint32 id)
{
    tarn::ByteWriter out = writer();
    out.u8(DeleteThisSubscriber);
    out.put<qint32>(id);
    return out.take();
}

// Chooses one element type for the whole list from its first value, since a message has room for
// only one; the other values are converted to it. Types without a case here are sent as 8-byte
// doubles.
QnxFrame::Elements QnxFrame::encodeElements(const ZentVArray &values)
{
    Elements e;
    if (values.isEmpty())
        return e;
    const QVariant &first = values.at(0);
    switch (first.userType()) {
    case QMetaType::Bool:
    case QMetaType::QChar:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        e.articleType = U8;
        e.articleSize = 1;
        break;
    case QMetaType::Int:
    case QMetaType::UInt:
        e.articleType = U32;
        e.articleSize = 4;
        break;
    case QMetaType::QString: {
        bool ok = false;
        const double number = first.toString().toDouble(&ok);
        // A first text "12.5" leaves the type alone, so the list goes out as doubles and a later
        // "abc" becomes 0. A first "0" counts as text, like one that is no number.
        if (!ok || number == 0) {
            e.articleType = Text;
            e.articleSize = 1;
        }
        break;
    }
    case QMetaType::QByteArray:
        // Records come back as the records they were.
        if (!first.toByteArray().isEmpty()) {
            e.articleType = Record;
            e.articleSize = quint32(first.toByteArray().size());
        }
        break;
    default:
        break;
    }

    tarn::ByteWriter out = writer();
    switch (e.articleType) {
    case U8:
        out.reserve(values.size());
        for (const QVariant &v : values)
            out.u8(byteElement(v));
        break;
    case U32:
        out.reserve(values.size() * 4);
        // Negative numbers keep their 32-bit pattern: -1 goes out as 4294967295.
        for (const QVariant &v : values)
            out.u32(quint32(v.toLongLong()));
        break;
    case Text:
        // The text "AB" takes 4 + 2 + 5 = 11 bytes, and the closing trailer makes a list of it
        // alone 16 bytes long.
        for (const QVariant &v : values) {
            const QByteArray text = v.toString().toLatin1();
            out.u32(quint32(text.size()));
            out.raw(text);
            out.raw(textTrailer, 5);
        }
        out.raw(textTrailer, 5);
        break;
    case Record:
        out.reserve(int(e.articleSize) * values.size());
        for (const QVariant &v : values) {
            // Records in one message have the size of the first. With size 4, a record of 2 bytes
            // is padded with 2 zero bytes and one of 6 loses its last 2.
            QByteArray record = v.toByteArray().left(int(e.articleSize));
            record.append(QByteArray(int(e.articleSize) - record.size(), '\0'));
            out.raw(record);
        }
        break;
    default:
        out.reserve(values.size() * 8);
        for (const QVariant &v : values)
            out.f64(v.toDouble());
        break;
    }
    e.bytes = out.take();
    return e;
}

QByteArray QnxFrame::update(qint32 id, quint32 index, const ZentVArray &values)
{
    // An update needs at least one value, as readUpdate refuses a count of 0; QnxClient::send
    // drops the empty payload returned here.
    if (values.isEmpty())
        return QByteArray();
    const Elements e = encodeElements(values);
    tarn::ByteWriter out = writer();
    out.reserve(UpdateDataHeaderSize + e.bytes.size());
    out.u8(UpdateThis);
    out.put<qint32>(id);
    out.u32(PblIdSize);
    out.raw(QByteArray(PblIdSize, '\0'));
    out.u32(index);
    out.u32(quint32(values.size()));
    out.u32(e.articleSize);
    out.u8(e.articleType);
    out.raw(e.bytes);
    return out.take();
}

QByteArray QnxFrame::greeting(const QString &version)
{
    QByteArray payload(1, Greeting);
    payload.append(version.toLatin1());
    return payload;
}

QByteArray QnxFrame::announcement(const QString &name)
{
    tarn::ByteWriter out = writer();
    out.u8(Announcement);
    out.raw(name.toLatin1());
    // The zero byte ends the name, and readAnnouncement refuses a payload without it. It does not
    // read the number that follows.
    out.u8(0);
    out.u32(0);
    return out.take();
}

QByteArray QnxFrame::created(qint32 id)
{
    tarn::ByteWriter out = writer();
    out.reserve(PublisherCreatedSize);
    out.u8(SubscriptionCreated);
    out.put<qint32>(id);
    out.u32(0);
    out.raw(QByteArray(PblIdSize, '\0'));
    return out.take();
}

QByteArray QnxFrame::validity(qint32 id)
{
    tarn::ByteWriter out = writer();
    out.u8(SubscriberValidity);
    out.put<qint32>(id);
    out.put<qint16>(0);
    out.put<qint32>(-1);
    return out.take();
}

bool QnxFrame::readsElementType(Reader side, quint8 articleType)
{
    // Goes by the order of the type numbers, so a new type placed below Record is accepted on both
    // sides. A number in that range without a case in decodeElements is still refused there.
    if (articleType <= Record)
        return true;
    return side == Reader::Client && articleType == Text;
}

bool QnxFrame::readGreeting(const QByteArray &payload, QString *version, QString *error)
{
    if (payload.isEmpty() || payload.at(0) != Greeting)
        return fail(error, QStringLiteral("not a greeting"));
    QByteArray text = payload.mid(1);
    const int zero = text.indexOf('\0');
    if (zero >= 0)
        text.truncate(zero);
    *version = QString::fromLatin1(text);
    return true;
}

bool QnxFrame::readAnnouncement(const QByteArray &payload, QString *name, QString *error)
{
    if (payload.isEmpty() || payload.at(0) != Announcement)
        return fail(error, QStringLiteral("not an announcement"));
    // The search starts behind the kind byte. A zero at position 4 means a name of 3 bytes, 1 to
    // 3; what follows the zero is not read.
    const int zero = payload.indexOf('\0', 1);
    if (zero < 0)
        return fail(error, QStringLiteral("announcement without end of name"));
    const int length = zero - 1;
    if (length == 0)
        return fail(error, QStringLiteral("announcement of an empty name"));
    if (length > MaxNameLength)
        return fail(error, QStringLiteral("announced name longer than %1 bytes").arg(MaxNameLength));
    *name = QString::fromLatin1(payload.constData() + 1, length);
    return true;
}

static bool readIdRecord(const QByteArray &payload, char kind, int size, qint32 *id, QString *error)
{
    if (payload.isEmpty() || payload.at(0) != kind)
        return fail(error, QStringLiteral("not a '%1' message").arg(QLatin1Char(kind)));
    if (payload.size() < size)
        return fail(error, QStringLiteral("'%1' message of %2 bytes, its record has %3")
                               .arg(QLatin1Char(kind))
                               .arg(payload.size())
                               .arg(size));
    tarn::ByteReader in = reader(payload);
    return in.skip(1) && in.get(*id);
}

bool QnxFrame::readCreated(const QByteArray &payload, qint32 *id, QString *error)
{
    return readIdRecord(payload, SubscriptionCreated, PublisherCreatedSize, id, error);
}

bool QnxFrame::readValidity(const QByteArray &payload, qint32 *id, QString *error)
{
    return readIdRecord(payload, SubscriberValidity, SubscriberValiditySize, id, error);
}

bool QnxFrame::readUpdate(const QByteArray &payload, QnxUpdate *update, QString *error, Reader side)
{
    if (payload.isEmpty() || payload.at(0) != UpdateThis)
        return fail(error, QStringLiteral("not an update"));
    if (payload.size() < UpdateDataHeaderSize)
        return fail(error, QStringLiteral("update of %1 bytes, shorter than its header").arg(payload.size()));
    // Kind, id, name length and the fixed name field, then the numbers.
    tarn::ByteReader in = reader(payload);
    qint32 id = 0;
    quint32 index = 0, count = 0, articleSize = 0;
    quint8 articleType = 0;
    in.skip(1);
    in.get(id);
    // Kind and id took 5 bytes. Skipping 167 more leads to byte 172, with the index there, the
    // count at 176, the element size at 180 and the type at 184.
    in.skip(172 - 5);
    in.u32(index);
    in.u32(count);
    in.u32(articleSize);
    in.u8(articleType);
    const char *p = payload.constData();
    if (!readsElementType(side, articleType))
        return fail(error, QStringLiteral("element type %1 not read here").arg(articleType));
    if (count == 0)
        return fail(error, QStringLiteral("update without values"));
    // The numbers are unsigned, so a -1 on the wire shows as 4294967295 and fails here. The sum is
    // taken in 64 bits so that it cannot wrap; an update that ends exactly at MaxSize passes.
    if (index >= quint32(MemoryHeap::MaxSize) || count > quint32(MemoryHeap::MaxSize)
        || quint64(index) + count > quint64(MemoryHeap::MaxSize))
        return fail(error, QStringLiteral("update of %1 values at %2 beyond the %3 values of a publication")
                               .arg(count)
                               .arg(index)
                               .arg(MemoryHeap::MaxSize));
    ZentVArray values;
    if (!decodeElements(articleType, articleSize, count, p + UpdateDataHeaderSize,
                        payload.size() - UpdateDataHeaderSize, &values, error))
        return false;
    update->id = id;
    update->index = int(index);
    update->articleType = articleType;
    update->values = values;
    return true;
}

bool QnxFrame::readSubscribe(const QByteArray &payload, QnxSubscribe *subscribe, QString *error)
{
    if (payload.isEmpty() || payload.at(0) != SubscribeToThis)
        return fail(error, QStringLiteral("not a subscription"));
    if (payload.size() < SubscribeToThisSize)
        return fail(error, QStringLiteral("subscription of %1 bytes, its record has %2")
                               .arg(payload.size())
                               .arg(SubscribeToThisSize));
    tarn::ByteReader in = reader(payload);
    qint32 id = 0;
    quint32 nameLength = 0, index = 0, count = 0;
    in.skip(1);
    in.get(id);
    in.u32(nameLength);
    in.u32(index);
    in.u32(count);
    if (nameLength > quint32(MaxNameLength))
        return fail(error, QStringLiteral("name length %1 above %2").arg(nameLength).arg(MaxNameLength));
    if (quint64(payload.size()) < quint64(SubscribeToThisSize) + nameLength)
        return fail(error, QStringLiteral("subscription of %1 bytes, shorter than its name of %2")
                               .arg(payload.size())
                               .arg(nameLength));
    QByteArray name = payload.mid(SubscribeToThisSize, int(nameLength));
    // The length may count an end byte. A name sent as "AB" plus a zero byte has length 3 and is
    // cut to "AB"; without a zero, a last byte that is not printable is taken off.
    const int zero = name.indexOf('\0');
    if (zero >= 0)
        name.truncate(zero);
    else if (!name.isEmpty() && !QChar(QLatin1Char(name.back())).isPrint())
        name.chop(1);
    if (name.isEmpty())
        return fail(error, QStringLiteral("subscription without a name"));
    subscribe->id = id;
    subscribe->name = QString::fromLatin1(name);
    subscribe->index = index;
    subscribe->count = count;
    return true;
}

bool QnxFrame::readDeleteSubscriber(const QByteArray &payload, qint32 *id, QString *error)
{
    return readIdRecord(payload, DeleteThisSubscriber, DeleteThisPubSubSize, id, error);
}

// The list only grows, so entries past count stay as they were. The data must hold size times
// count bytes, which decodeElements checks before calling.
void WireStructDataToVariantList(const char *data, int size, int count, ZentVArray &values)
{
    if (values.size() < count)
        values.resize(count);
    for (int i = 0; i < count; ++i)
        values[i] = QByteArray(data + qsizetype(i) * size, size);
}

// Works in two steps: the first finds the smallest size one element can have and refuses a count
// the data cannot hold, the second converts. The list is therefore never sized from a count that
// the message does not back, and the result is assigned only on success.
bool QnxFrame::decodeElements(quint8 articleType, quint32 articleSize, quint32 count, const char *data, int length,
                              ZentVArray *values, QString *error)
{
    if (length < 0 || count > quint32(MemoryHeap::MaxSize))
        return fail(error, QStringLiteral("count %1 too large").arg(count));
    quint64 width = 0;
    switch (articleType) {
    case U8:
        width = 1;
        break;
    case U16:
        width = 2;
        break;
    case U32:
    case Float:
        width = 4;
        break;
    case Double:
        width = 8;
        break;
    case Record:
        // Size 0 would make the fit test below pass for any count.
        if (articleSize == 0 || articleSize > MaxRecordSize)
            return fail(error, QStringLiteral("record size %1 outside 1..%2").arg(articleSize).arg(MaxRecordSize));
        width = articleSize;
        break;
    case Text:
        // Each text carries at least its length and its 5-byte trailer.
        width = 9;
        break;
    default:
        return fail(error, QStringLiteral("unknown element type %1").arg(articleType));
    }
    // Three doubles need 24 bytes, so 20 are refused; bytes left over are allowed. The product is
    // taken in 64 bits, where it cannot overflow.
    if (width * count > quint64(length))
        return fail(error, QStringLiteral("%1 elements of type %2 do not fit in %3 bytes")
                               .arg(count)
                               .arg(articleType)
                               .arg(length));

    ZentVArray out;
    const int n = int(count);
    switch (articleType) {
    case U8:
        WireDataToVariantList<quint8>(data, n, out);
        break;
    case U16:
        WireDataToVariantList<quint16>(data, n, out);
        break;
    case U32:
        WireDataToVariantList<quint32>(data, n, out);
        break;
    case Float:
        WireDataToVariantList<float>(data, n, out);
        break;
    case Double:
        WireDataToVariantList<double>(data, n, out);
        break;
    case Record:
        WireStructDataToVariantList(data, int(articleSize), n, out);
        break;
    case Text: {
        out.resize(n);
        tarn::ByteReader in(QByteArray::fromRawData(data, length), tarn::ByteOrder::LittleEndian);
        for (quint32 i = 0; i < count; ++i) {
            quint32 textLength = 0;
            if (!in.u32(textLength))
                return fail(error, QStringLiteral("text %1 has no length").arg(i));
            QByteArray text;
            // The fit test counted each text as empty, so its real length is checked here. In 32
            // bits a length of 4294967295 plus 5 would wrap to 4 and pass.
            if (quint64(textLength) + 5 > quint64(in.remaining()) || !in.raw(textLength, text) || !in.skip(5))
                return fail(error, QStringLiteral("text %1 of %2 bytes runs past the message").arg(i).arg(textLength));
            out[int(i)] = QString::fromLatin1(text);
        }
        break;
    }
    }
    *values = out;
    return true;
}

} // namespace QXX
