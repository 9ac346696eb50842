/*
 * Turns QVariants into tagged bytes and back: one tag byte names the type and the payload follows.
 * Single values pass through writeElement, readElement and skipElement, which recurse into lists
 * and maps and count the depth. These three have to agree on the width behind each tag, or the
 * next element is looked for in the wrong place. Arrays start with a 16-bit count and first try a
 * fast loop for values of one type, then fall back to going value by value from the same position.
 * Readers return false at the first failure, and their callers pass it straight up.
 */
#include "valuecodec.h"
#include "memoryheap.h"

#include <QDate>
#include <QDateTime>
#include <QStringList>
#include <QTimeZone>
#include <QVariantMap>

#include <cstring>

namespace tarn {
namespace ValueCodec {

namespace {

// Kinds of a date-time.
enum DateTimeKind : quint8 { DtInvalid = 0, DtLocal = 1, DtUtc = 2, DtOffset = 3, DtZone = 4 };

// Stands in place of a length for a null text or byte array, so that null and empty (length 0)
// stay distinct. It cannot clash with a real length: that of a text is even, and the size of a
// byte array is an int.
constexpr quint32 NullLength = 0xffffffffu;
// The fewest bytes of an element, a text and a map entry.
constexpr int MinElement = 1;
// An empty or null text is nothing but its four-byte length field.
constexpr int MinText = 4;
// Four bytes for the length of the key and one for the tag of the value, so ten entries need at
// least 50 bytes.
constexpr int MinEntry = MinText + MinElement;

void writeBytes(ByteWriter &out, const QByteArray &bytes)
{
    if (bytes.isNull()) {
        out.u32(NullLength);
        return;
    }
    out.u32(quint32(bytes.size()));
    out.raw(bytes);
}

bool readBytes(ByteReader &in, QByteArray &bytes)
{
    quint32 length = 0;
    if (!in.u32(length))
        return false;
    if (length == NullLength) {
        bytes = QByteArray();
        return true;
    }
    if (!in.raw(length, bytes))
        return false;
    // The null mark has returned above, so this length was a real one. Replacing a null result
    // keeps an empty array from turning into a null one on its way through the stream.
    if (bytes.isNull())
        bytes = QByteArray("");
    return true;
}

// Each skip function accepts exactly what the read function above it
// accepts, failing with the same reason, and builds nothing.
bool skipBytes(ByteReader &in)
{
    quint32 length = 0;
    if (!in.u32(length))
        return false;
    return length == NullLength || in.skip(length);
}

// Stores the kind, the milliseconds since the epoch, and then what the kind needs on top: an
// offset in seconds or a zone id. An invalid date-time is the kind byte alone, so readers have to
// stop there.
void writeDateTime(ByteWriter &out, const QDateTime &dt)
{
    if (!dt.isValid()) {
        out.u8(DtInvalid);
        return;
    }
    switch (dt.timeSpec()) {
    case Qt::UTC:
        out.u8(DtUtc);
        out.put<qint64>(dt.toMSecsSinceEpoch());
        break;
    case Qt::OffsetFromUTC:
        out.u8(DtOffset);
        out.put<qint64>(dt.toMSecsSinceEpoch());
        out.put<qint32>(dt.offsetFromUtc());
        break;
    case Qt::TimeZone:
        out.u8(DtZone);
        out.put<qint64>(dt.toMSecsSinceEpoch());
        writeBytes(out, dt.timeZone().id());
        break;
    case Qt::LocalTime:
    default:
        // Local time is stored as an instant, not as a clock reading. A computer in another zone
        // therefore reads the same moment and shows it by its own clock.
        out.u8(DtLocal);
        out.put<qint64>(dt.toMSecsSinceEpoch());
        break;
    }
}

bool readDateTime(ByteReader &in, QVariant &value)
{
    quint8 kind = 0;
    if (!in.u8(kind))
        return false;
    if (kind == DtInvalid) {
        value = QVariant(QDateTime());
        return true;
    }
    qint64 ms = 0;
    // Tested before the milliseconds are read, so a bad kind is reported as such even when the
    // bytes end here. It also leaves DtZone as the only kind that can reach the default case
    // below.
    if (kind > DtZone)
        return in.fail(QStringLiteral("unknown date-time kind %1").arg(kind));
    if (!in.get(ms))
        return false;
    switch (kind) {
    case DtLocal:
        value = QVariant(QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime));
        return true;
    case DtUtc:
        value = QVariant(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC));
        return true;
    case DtOffset: {
        qint32 offset = 0;
        if (!in.get(offset))
            return false;
        value = QVariant(QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, offset));
        return true;
    }
    default: {
        QByteArray id;
        if (!readBytes(in, id))
            return false;
        // A zone this computer does not know gives the instant in UTC.
        const QTimeZone zone(id);
        // After the fallback the value is plain UTC: writing it again stores DtUtc, and the zone
        // id is gone.
        value = QVariant(zone.isValid() ? QDateTime::fromMSecsSinceEpoch(ms, zone)
                                        : QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC));
        return true;
    }
    }
}

bool skipDateTime(ByteReader &in)
{
    quint8 kind = 0;
    if (!in.u8(kind))
        return false;
    if (kind == DtInvalid)
        return true;
    if (kind > DtZone)
        return in.fail(QStringLiteral("unknown date-time kind %1").arg(kind));
    // The eight bytes are the milliseconds that every valid kind has; the four skipped below are
    // the offset.
    if (!in.skip(8))
        return false;
    if (kind == DtOffset)
        return in.skip(4);
    if (kind == DtZone)
        return skipBytes(in);
    return true;
}

// depth is the number of lists and maps around this value, 0 at the top. Each case writes the tag
// first and then a payload of a width that the readers know from the tag alone.
void writeElement(ByteWriter &out, const QVariant &value, int depth)
{
    switch (int(value.userType())) {
    case QMetaType::UnknownType:
        out.u8(TagInvalid);
        return;
    case QMetaType::Bool:
        out.u8(TagBool);
        out.u8(value.toBool() ? 1 : 0);
        return;
    case QMetaType::Int:
        out.u8(TagInt);
        out.put<qint32>(value.toInt());
        return;
    case QMetaType::UInt:
        out.u8(TagUInt);
        out.put<quint32>(value.toUInt());
        return;
    case QMetaType::LongLong:
        out.u8(TagLongLong);
        out.put<qint64>(value.toLongLong());
        return;
    case QMetaType::ULongLong:
        out.u8(TagULongLong);
        out.put<quint64>(value.toULongLong());
        return;
    case QMetaType::Double:
        out.u8(TagDouble);
        out.f64(value.toDouble());
        return;
    case QMetaType::Float:
        // As a double, which holds every float exactly.
        out.u8(TagFloat);
        out.f64(double(value.value<float>()));
        return;
    case QMetaType::Short:
        out.u8(TagShort);
        out.put<qint16>(value.value<short>());
        return;
    case QMetaType::UShort:
        out.u8(TagUShort);
        out.put<quint16>(value.value<ushort>());
        return;
    case QMetaType::SChar:
        out.u8(TagSChar);
        out.put<qint8>(value.value<signed char>());
        return;
    case QMetaType::UChar:
        out.u8(TagUChar);
        out.put<quint8>(value.value<uchar>());
        return;
    case QMetaType::Char:
        out.u8(TagChar);
        out.put<qint8>(qint8(value.value<char>()));
        return;
    case QMetaType::Long:
        out.u8(TagLong);
        // Stored in eight bytes everywhere, because long has four bytes on Windows and eight on
        // 64-bit Linux, and the width in the stream must not depend on that.
        out.put<qint64>(value.value<long>());
        return;
    case QMetaType::ULong:
        out.u8(TagULong);
        out.put<quint64>(value.value<ulong>());
        return;
    case QMetaType::QChar:
        out.u8(TagQChar);
        out.put<quint16>(value.toChar().unicode());
        return;
    case QMetaType::QString:
        out.u8(TagString);
        writeText(out, value.toString());
        return;
    case QMetaType::QByteArray:
        out.u8(TagByteArray);
        writeBytes(out, value.toByteArray());
        return;
    case QMetaType::QDateTime:
        out.u8(TagDateTime);
        writeDateTime(out, value.toDateTime());
        return;
    case QMetaType::QDate:
        out.u8(TagDate);
        // An invalid date needs no mark of its own: its day number lies outside the range that
        // fromJulianDay accepts, so it is read back as an invalid date.
        out.put<qint64>(value.toDate().toJulianDay());
        return;
    case QMetaType::QTime: {
        const QTime t = value.toTime();
        out.u8(TagTime);
        // 0 is midnight and so a valid time, which is why an invalid one becomes -1. The last
        // millisecond of the day, 23:59:59.999, is stored as 86399999.
        out.put<qint32>(t.isValid() ? t.msecsSinceStartOfDay() : -1);
        return;
    }
    case QMetaType::QStringList: {
        const QStringList list = value.toStringList();
        out.u8(TagStringList);
        out.u32(quint32(list.size()));
        for (const QString &s : list)
            writeText(out, s);
        return;
    }
    case QMetaType::QVariantList:
        // At the depth limit a list is not written as a list but leaves the switch for the text
        // conversion at the end. readElement refuses lists and maps at the same depth, so the two
        // limits must stay equal for written values to be readable.
        if (depth < MaxDepth) {
            const QVariantList list = value.toList();
            out.u8(TagList);
            out.u32(quint32(list.size()));
            for (const QVariant &v : list)
                writeElement(out, v, depth + 1);
            return;
        }
        break;
    case QMetaType::QVariantMap:
        if (depth < MaxDepth) {
            const QVariantMap map = value.toMap();
            out.u8(TagMap);
            out.u32(quint32(map.size()));
            // QVariantMap iterates in key order, so the order in which entries were inserted does
            // not show in the bytes.
            for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
                writeText(out, it.key());
                writeElement(out, it.value(), depth + 1);
            }
            return;
        }
        break;
    default:
        break;
    }
    // Any other type goes in as its text, or as an invalid value.
    if (value.canConvert<QString>()) {
        out.u8(TagString);
        writeText(out, value.toString());
    } else {
        out.u8(TagInvalid);
    }
}

// Wire sets how many bytes are taken, Value the type that the QVariant reports. readAs<qint16,
// short> takes two bytes and gives a QVariant of type short; handing the number to a QVariant
// constructor would make it an int.
template <class Wire, class Value>
bool readAs(ByteReader &in, QVariant &value)
{
    Wire wire;
    if (!in.get(wire))
        return false;
    value = QVariant::fromValue(Value(wire));
    return true;
}

// value is assigned only once the whole element has been read, nested ones included. On false it
// still holds what it held before, while the reader may already have moved on.
bool readElement(ByteReader &in, QVariant &value, int depth)
{
    quint8 tag = 0;
    if (!in.u8(tag))
        return false;
    switch (tag) {
    case TagInvalid:
        value = QVariant();
        return true;
    case TagBool: {
        quint8 b = 0;
        if (!in.u8(b))
            return false;
        // writeElement stores 0 or 1, but any byte other than 0 is read as true.
        value = QVariant(b != 0);
        return true;
    }
    case TagInt:
        return readAs<qint32, int>(in, value);
    case TagUInt:
        return readAs<quint32, uint>(in, value);
    case TagLongLong:
        return readAs<qint64, qlonglong>(in, value);
    case TagULongLong:
        return readAs<quint64, qulonglong>(in, value);
    case TagShort:
        return readAs<qint16, short>(in, value);
    case TagUShort:
        return readAs<quint16, ushort>(in, value);
    case TagSChar:
        return readAs<qint8, signed char>(in, value);
    case TagUChar:
        return readAs<quint8, uchar>(in, value);
    case TagChar:
        return readAs<qint8, char>(in, value);
    case TagLong:
        return readAs<qint64, long>(in, value);
    case TagULong:
        return readAs<quint64, ulong>(in, value);
    case TagQChar:
        return readAs<quint16, QChar>(in, value);
    case TagDouble:
    case TagFloat: {
        double d = 0;
        if (!in.f64(d))
            return false;
        // Both tags carry eight bytes; the tag decides whether the double is narrowed to a float.
        // That loses nothing for a written float, which was only widened.
        value = tag == TagDouble ? QVariant(d) : QVariant::fromValue(float(d));
        return true;
    }
    case TagString: {
        QString s;
        if (!readText(in, s))
            return false;
        value = QVariant(s);
        return true;
    }
    case TagByteArray: {
        QByteArray b;
        if (!readBytes(in, b))
            return false;
        value = QVariant(b);
        return true;
    }
    case TagDateTime:
        return readDateTime(in, value);
    case TagDate: {
        qint64 jd = 0;
        if (!in.get(jd))
            return false;
        value = QVariant(QDate::fromJulianDay(jd));
        return true;
    }
    case TagTime: {
        qint32 ms = 0;
        if (!in.get(ms))
            return false;
        value = QVariant(ms < 0 ? QTime() : QTime::fromMSecsSinceStartOfDay(ms));
        return true;
    }
    case TagStringList: {
        quint32 n = 0;
        // The count is tested against the smallest size of a text before reserve uses it.
        // Otherwise a damaged count could ask for gigabytes on the strength of four bytes.
        if (!in.u32(n) || !in.fits(n, MinText))
            return false;
        QStringList list;
        list.reserve(int(n));
        for (quint32 i = 0; i < n; ++i) {
            QString s;
            if (!readText(in, s))
                return false;
            list.append(s);
        }
        value = QVariant(list);
        return true;
    }
    case TagList: {
        // Bounds the recursion: a level costs only five bytes of input, a tag and a count, so a
        // long run of list tags could otherwise exhaust the stack.
        if (depth >= MaxDepth)
            return in.fail(QStringLiteral("lists nested deeper than %1").arg(MaxDepth));
        quint32 n = 0;
        if (!in.u32(n) || !in.fits(n, MinElement))
            return false;
        QVariantList list;
        list.reserve(int(n));
        for (quint32 i = 0; i < n; ++i) {
            QVariant v;
            if (!readElement(in, v, depth + 1))
                return false;
            list.append(v);
        }
        value = QVariant(list);
        return true;
    }
    case TagMap: {
        if (depth >= MaxDepth)
            return in.fail(QStringLiteral("lists nested deeper than %1").arg(MaxDepth));
        quint32 n = 0;
        if (!in.u32(n) || !in.fits(n, MinEntry))
            return false;
        QVariantMap map;
        for (quint32 i = 0; i < n; ++i) {
            QString key;
            QVariant v;
            if (!readText(in, key) || !readElement(in, v, depth + 1))
                return false;
            // A key that occurs twice keeps its last value, so the map can end up with fewer than
            // n entries. writeElement never produces such a stream, as a QVariantMap holds each
            // key once.
            map.insert(key, v);
        }
        value = QVariant(map);
        return true;
    }
    default:
        // Elements carry no overall length, so an unknown tag cannot be stepped over and the read
        // ends here. The tag is shown as two hex digits, such as 0x0a.
        return in.fail(QStringLiteral("unknown value type 0x%1").arg(tag, 2, 16, QLatin1Char('0')));
    }
}

// Groups the tags by their stored width, which is not always that of the type: a float takes eight
// bytes because it is written as a double. A new tag has to be added here as well as in
// writeElement and readElement.
bool skipElement(ByteReader &in, int depth)
{
    quint8 tag = 0;
    if (!in.u8(tag))
        return false;
    switch (tag) {
    case TagInvalid:
        return true;
    case TagBool:
    case TagSChar:
    case TagUChar:
    case TagChar:
        return in.skip(1);
    case TagShort:
    case TagUShort:
    case TagQChar:
        return in.skip(2);
    case TagInt:
    case TagUInt:
    case TagTime:
        return in.skip(4);
    case TagLongLong:
    case TagULongLong:
    case TagLong:
    case TagULong:
    case TagDouble:
    case TagFloat:
    case TagDate:
        return in.skip(8);
    case TagString:
        return skipText(in);
    case TagByteArray:
        return skipBytes(in);
    case TagDateTime:
        return skipDateTime(in);
    case TagStringList: {
        quint32 n = 0;
        if (!in.u32(n) || !in.fits(n, MinText))
            return false;
        for (quint32 i = 0; i < n; ++i) {
            if (!skipText(in))
                return false;
        }
        return true;
    }
    case TagList: {
        if (depth >= MaxDepth)
            return in.fail(QStringLiteral("lists nested deeper than %1").arg(MaxDepth));
        quint32 n = 0;
        if (!in.u32(n) || !in.fits(n, MinElement))
            return false;
        for (quint32 i = 0; i < n; ++i) {
            if (!skipElement(in, depth + 1))
                return false;
        }
        return true;
    }
    case TagMap: {
        if (depth >= MaxDepth)
            return in.fail(QStringLiteral("lists nested deeper than %1").arg(MaxDepth));
        quint32 n = 0;
        if (!in.u32(n) || !in.fits(n, MinEntry))
            return false;
        for (quint32 i = 0; i < n; ++i) {
            if (!skipText(in) || !skipElement(in, depth + 1))
                return false;
        }
        return true;
    }
    default:
        return in.fail(QStringLiteral("unknown value type 0x%1").arg(tag, 2, 16, QLatin1Char('0')));
    }
}

} // namespace

void writeText(ByteWriter &out, const QString &text)
{
    if (text.isNull()) {
        out.u32(NullLength);
        return;
    }
    // The length counts bytes, not characters: a text of two UTF-16 units gives 4. Surrogate pairs
    // are simply two units and need no special care.
    out.u32(quint32(text.size()) * 2);
    for (const QChar c : text)
        out.put<quint16>(c.unicode());
}

bool readText(ByteReader &in, QString &text)
{
    quint32 length = 0;
    if (!in.u32(length))
        return false;
    if (length == NullLength) {
        text = QString();
        return true;
    }
    if (length & 1u)
        return in.fail(QStringLiteral("odd text length %1").arg(length));
    // Stands before the allocation, so a damaged length cannot claim memory. It also guarantees
    // the bytes for the loop below, which does not look at the result of get.
    if (qint64(length) > in.remaining())
        return in.fail(QStringLiteral("truncated"));
    // length is at most 0xfffffffe here, so half of it still fits an int.
    const int n = int(length / 2);
    text = QString(n, Qt::Uninitialized);
    QChar *units = text.data();
    for (int i = 0; i < n; ++i) {
        quint16 unit = 0;
        in.get(unit);
        units[i] = QChar(unit);
    }
    return true;
}

bool skipText(ByteReader &in)
{
    quint32 length = 0;
    if (!in.u32(length))
        return false;
    if (length == NullLength)
        return true;
    if (length & 1u)
        return in.fail(QStringLiteral("odd text length %1").arg(length));
    if (qint64(length) > in.remaining())
        return in.fail(QStringLiteral("truncated"));
    return in.skip(length);
}

void write(ByteWriter &out, const QVariant &value)
{
    writeElement(out, value, 0);
}

bool read(ByteReader &in, QVariant &value)
{
    return readElement(in, value, 0);
}

bool skip(ByteReader &in)
{
    return skipElement(in, 0);
}

namespace {

// Arrays whose values all have one fixed-size type (doubles above all) are
// written and read in one tight loop, without looking at each value's type
// on its own. The bytes are exactly those of the value-by-value form.

template <class Wire, class Get>
bool writeRun(ByteWriter &out, const QVariant *values, int n, quint8 tag, uint type, Get get)
{
    // One tag byte plus the payload: 5 bytes for an int, 9 for a double.
    constexpr int size = 1 + int(sizeof(Wire));
    const int start = out.size();
    // Makes room for the whole run at once, and the loop then writes through p. Nothing may be
    // appended to out inside the loop, since that could move the buffer away from under p.
    char *p = out.extend(n * size);
    for (int i = 0; i < n; ++i, p += size) {
        const QVariant::Private &d = values[i].data_ptr();
        // get reads the union inside the QVariant, which holds the number only if the type is the
        // expected one and the payload is not kept behind a shared pointer.
        if (Q_UNLIKELY(d.type != type || d.is_shared)) {
            // Takes back the whole run, including the values already filled in, so the caller can
            // start again from the first. For int, int, string the 15 bytes made ready are dropped
            // at the third value.
            out.truncate(start);
            return false;
        }
        p[0] = char(tag);
        qToBigEndian(Wire(get(d.data)), p + 1);
    }
    return true;
}

// Writes the values in one loop when they all have one fixed-size type;
// false, with nothing written, when they do not.
bool writeUniform(ByteWriter &out, const QVariant *values, int n)
{
    using Data = QVariant::Private::Data;
    // writeRun always swaps to big-endian, so any other byte order has to go value by value. An
    // empty array is ruled out because values[0] is looked at next.
    if (n == 0 || out.order() != ByteOrder::BigEndian)
        return false;
    // The first value alone picks the loop, and writeRun holds the others to it. A type without a
    // case here, such as short, gives the same bytes by the slower way.
    switch (values[0].data_ptr().type) {
    case QMetaType::Bool:
        return writeRun<quint8>(out, values, n, TagBool, QMetaType::Bool, [](const Data &d) { return d.b ? 1 : 0; });
    case QMetaType::Int:
        return writeRun<qint32>(out, values, n, TagInt, QMetaType::Int, [](const Data &d) { return d.i; });
    case QMetaType::UInt:
        return writeRun<quint32>(out, values, n, TagUInt, QMetaType::UInt, [](const Data &d) { return d.u; });
    case QMetaType::LongLong:
        return writeRun<qint64>(out, values, n, TagLongLong, QMetaType::LongLong, [](const Data &d) { return d.ll; });
    case QMetaType::ULongLong:
        return writeRun<quint64>(out, values, n, TagULongLong, QMetaType::ULongLong,
                                 [](const Data &d) { return d.ull; });
    // The bits are copied into an integer so that they can be swapped as one; -0.0 and NaN keep
    // their exact bit patterns.
    case QMetaType::Double:
        return writeRun<quint64>(out, values, n, TagDouble, QMetaType::Double, [](const Data &d) {
            quint64 bits;
            std::memcpy(&bits, &d.d, sizeof bits);
            return bits;
        });
    default:
        return false;
    }
}

// Peeks at the whole run, checks each tag on the way, and moves the reader only after the last
// one. If a later tag differs, the reader still stands at the first element, but values is already
// resized and partly overwritten; readArray then fills it again from the start.
template <class Wire, class Set>
bool readRun(ByteReader &in, ZentVArray &values, int n, quint32 type, Set set)
{
    constexpr int size = 1 + int(sizeof(Wire));
    const char *p = in.peek(qint64(n) * size);
    if (!p)
        return false;
    const char tag = p[0];
    // Each value as QVariant's own constructor for such a number fills it
    // in, written whole.
    QVariant::Private number;
    number.type = type;
    number.is_shared = false;
    number.is_null = false;
    // Values of an array used before are filled in where they are: a number
    // needs nothing released, anything else is let go first.
    values.resize(n);
    QVariant *to = values.data();
    for (int i = 0; i < n; ++i, p += size) {
        if (Q_UNLIKELY(*p != tag))
            return false;
        QVariant::Private &d = to[i].data_ptr();
        // Type numbers up to QVariant::Char are invalid, numbers and QChar, which own nothing. Any
        // other value may hold memory that the raw copy below would leak, so it is released by an
        // ordinary assignment first.
        if (Q_UNLIKELY(d.is_shared || d.type > QVariant::Char))
            to[i] = QVariant();
        set(number.data, qFromBigEndian<Wire>(p + 1));
        // Copies type, flags and number in one go, past QVariant's own assignment. That is allowed
        // only because the old value owns nothing by now.
        d = number;
    }
    // Up to here the bytes were only peeked at; a return before this line leaves the reader where
    // it was.
    in.skip(qint64(n) * size);
    return true;
}

// Reads the values in one loop when they all have one fixed-size type;
// false, with nothing read, when they do not (or do not fit).
bool readUniform(ByteReader &in, ZentVArray &values, int n)
{
    using Data = QVariant::Private::Data;
    // readRun decodes big-endian numbers only, so a reader with another byte order takes the
    // value-by-value way.
    if (n == 0 || in.order() != ByteOrder::BigEndian)
        return false;
    const char *first = in.peek(1);
    if (!first)
        return false;
    switch (quint8(*first)) {
    case TagBool:
        return readRun<quint8>(in, values, n, QVariant::Bool, [](Data &d, quint8 b) { d.b = b != 0; });
    case TagInt:
        return readRun<qint32>(in, values, n, QVariant::Int, [](Data &d, qint32 v) { d.i = v; });
    case TagUInt:
        return readRun<quint32>(in, values, n, QVariant::UInt, [](Data &d, quint32 v) { d.u = v; });
    case TagLongLong:
        return readRun<qint64>(in, values, n, QVariant::LongLong, [](Data &d, qint64 v) { d.ll = v; });
    case TagULongLong:
        return readRun<quint64>(in, values, n, QVariant::ULongLong, [](Data &d, quint64 v) { d.ull = v; });
    case TagDouble:
        return readRun<quint64>(in, values, n, QVariant::Double,
                                [](Data &d, quint64 bits) { std::memcpy(&d.d, &bits, sizeof d.d); });
    default:
        return false;
    }
}

// Passes over values in one loop when they all have one fixed-size type;
// false, with nothing passed over, when they do not (or do not fit).
bool skipUniform(ByteReader &in, int n)
{
    // Byte order is not tested here, unlike in readUniform: tags are single bytes, and the widths
    // are the same in either order.
    if (n == 0)
        return false;
    const char *first = in.peek(1);
    if (!first)
        return false;
    int size = 0;
    switch (quint8(*first)) {
    case TagBool:
        size = 2;
        break;
    case TagInt:
    case TagUInt:
        size = 5;
        break;
    case TagLongLong:
    case TagULongLong:
    case TagDouble:
        size = 9;
        break;
    default:
        return false;
    }
    const char *p = in.peek(qint64(n) * size);
    if (!p)
        return false;
    for (int i = 1; i < n; ++i) {
        // The tags lie size bytes apart, for ints at 0, 5 and 10. Each match proves that this
        // element has the same width, so the next offset is again a tag and not the middle of a
        // payload.
        if (p[i * size] != *first)
            return false;
    }
    return in.skip(qint64(n) * size);
}

} // namespace

void writeArray(ByteWriter &out, const ZentVArray &values)
{
    writeArray(out, values.constData(), values.size());
}

void writeArray(ByteWriter &out, const QVariant *values, int count)
{
    // Values past MaxSize are left out, and the count stored is the shortened one, so it matches
    // the elements that follow.
    const int n = qMin(count, MemoryHeap::MaxSize);
    out.u16(quint16(n));
    if (writeUniform(out, values, n))
        return;
    for (int i = 0; i < n; ++i)
        write(out, values[i]);
}

bool readArray(ByteReader &in, ZentVArray &values)
{
    quint16 n = 0;
    if (!in.u16(n))
        return false;
    // writeArray never stores a count above MaxSize, so a larger one did not come from it and is
    // refused before the array is resized.
    if (n > MemoryHeap::MaxSize)
        return in.fail(QStringLiteral("too many values"));
    if (!in.fits(n, MinElement))
        return false;
    if (readUniform(in, values, int(n)))
        return true;
    // Needed even after an attempt at a run, since readUniform can give up before it has resized
    // anything.
    values.resize(n);
    for (int i = 0; i < int(n); ++i) {
        // On failure the array keeps the elements read so far, and the places after them hold
        // whatever was there before, so its contents mean nothing once false is returned.
        if (!read(in, values[i]))
            return false;
    }
    return true;
}

bool skipArray(ByteReader &in, int *count)
{
    quint16 n = 0;
    if (!in.u16(n))
        return false;
    if (n > MemoryHeap::MaxSize)
        return in.fail(QStringLiteral("too many values"));
    if (!in.fits(n, MinElement))
        return false;
    // Set before the elements are passed over, so the caller has the stored count even if a later
    // element fails. A null pointer means the count is not wanted.
    if (count)
        *count = n;
    if (skipUniform(in, int(n)))
        return true;
    for (int i = 0; i < int(n); ++i) {
        if (!skip(in))
            return false;
    }
    return true;
}

} // namespace ValueCodec
} // namespace tarn
