/*
 * Encodes value arrays as typed bytes and decodes them again. Writing goes through a QDataStream
 * with fixed settings, reading through Reader, which works on the raw bytes, so the two halves
 * must agree on widths and on big-endian order. writeElement() and readElement() handle one tagged
 * value and call themselves for nested lists and maps. readStream() checks the header and passes
 * elements on until the count is reached or one fails; readInto() collects them in either
 * container.
 */
#include "valuestream.h"

#include <QDataStream>
#include <QDate>
#include <QDateTime>
#include <QStringList>
#include <QTimeZone>
#include <QVariantMap>
#include <QtEndian>

#include <cstring>

namespace {

// Element type tags of the stream. The numbers are stored: never change or
// reuse one.
enum Tag : quint8 {
    TagInvalid = 0,
    TagBool = 1,
    TagInt = 2,
    TagUInt = 3,
    TagLongLong = 4,
    TagULongLong = 5,
    TagDouble = 6,
    TagFloat = 7,
    TagShort = 8,
    TagUShort = 9,
    TagSChar = 10,
    TagUChar = 11,
    TagChar = 12,
    TagLong = 13,
    TagULong = 14,
    TagQChar = 15,
    TagString = 20,
    TagByteArray = 21,
    TagDateTime = 22,
    TagDate = 23,
    TagTime = 24,
    TagStringList = 30,
    TagList = 31,
    TagMap = 32,
};

// Kinds of a date-time.
enum DateTimeKind : quint8 { DtInvalid = 0, DtLocal = 1, DtUtc = 2, DtOffset = 3, DtZone = 4 };

// Lists inside lists deeper than this are not written or read.
constexpr int MaxDepth = 16;
// The length QDataStream writes for a null text or byte array, distinct from 0, which stands for
// an empty one.
constexpr quint32 NullLength = 0xffffffffu;

// Reader decodes the bytes by hand, so these settings are part of the stored layout. Another byte
// order or version could change the bytes, and streams already stored would no longer match.
void prepare(QDataStream &out)
{
    out.setVersion(QDataStream::Qt_5_12);
    out.setByteOrder(QDataStream::BigEndian);
    out.setFloatingPointPrecision(QDataStream::DoublePrecision);
}

void writeElement(QDataStream &out, const QVariant &value, int depth);

// Writes a kind byte, then the instant as milliseconds since 1970 in UTC, then what the kind needs
// besides. An invalid date-time is the kind byte alone.
void writeDateTime(QDataStream &out, const QDateTime &dt)
{
    if (!dt.isValid()) {
        out << quint8(DtInvalid);
        return;
    }
    switch (dt.timeSpec()) {
    case Qt::UTC:
        out << quint8(DtUtc) << qint64(dt.toMSecsSinceEpoch());
        break;
    case Qt::OffsetFromUTC:
        out << quint8(DtOffset) << qint64(dt.toMSecsSinceEpoch()) << qint32(dt.offsetFromUtc());
        break;
    case Qt::TimeZone:
        out << quint8(DtZone) << qint64(dt.toMSecsSinceEpoch()) << dt.timeZone().id();
        break;
    // Local time is kept as an instant, not as clock digits: read on a machine in another zone, it
    // is the same moment with a different hour shown.
    case Qt::LocalTime:
    default:
        out << quint8(DtLocal) << qint64(dt.toMSecsSinceEpoch());
        break;
    }
}

void writeElement(QDataStream &out, const QVariant &value, int depth)
{
    switch (int(value.userType())) {
    case QMetaType::UnknownType:
        out << quint8(TagInvalid);
        return;
    case QMetaType::Bool:
        out << quint8(TagBool) << quint8(value.toBool() ? 1 : 0);
        return;
    case QMetaType::Int:
        out << quint8(TagInt) << qint32(value.toInt());
        return;
    case QMetaType::UInt:
        out << quint8(TagUInt) << quint32(value.toUInt());
        return;
    case QMetaType::LongLong:
        out << quint8(TagLongLong) << qint64(value.toLongLong());
        return;
    case QMetaType::ULongLong:
        out << quint8(TagULongLong) << quint64(value.toULongLong());
        return;
    case QMetaType::Double:
        out << quint8(TagDouble) << value.toDouble();
        return;
    case QMetaType::Float:
        // Written as a double, which holds every float exactly.
        out << quint8(TagFloat) << double(value.value<float>());
        return;
    case QMetaType::Short:
        out << quint8(TagShort) << qint16(value.value<short>());
        return;
    case QMetaType::UShort:
        out << quint8(TagUShort) << quint16(value.value<ushort>());
        return;
    case QMetaType::SChar:
        out << quint8(TagSChar) << qint8(value.value<signed char>());
        return;
    case QMetaType::UChar:
        out << quint8(TagUChar) << quint8(value.value<uchar>());
        return;
    case QMetaType::Char:
        out << quint8(TagChar) << qint8(value.value<char>());
        return;
    case QMetaType::Long:
        // long has 4 bytes on some platforms and 8 on others; 8 are stored on all, so the layout
        // does not depend on the writer's platform.
        out << quint8(TagLong) << qint64(value.value<long>());
        return;
    case QMetaType::ULong:
        out << quint8(TagULong) << quint64(value.value<ulong>());
        return;
    case QMetaType::QChar:
        out << quint8(TagQChar) << quint16(value.toChar().unicode());
        return;
    case QMetaType::QString:
        out << quint8(TagString) << value.toString();
        return;
    case QMetaType::QByteArray:
        out << quint8(TagByteArray) << value.toByteArray();
        return;
    case QMetaType::QDateTime:
        out << quint8(TagDateTime);
        writeDateTime(out, value.toDateTime());
        return;
    case QMetaType::QDate:
        // An invalid date has a day number outside the valid range, and QDate::fromJulianDay()
        // gives an invalid date for it again.
        out << quint8(TagDate) << qint64(value.toDate().toJulianDay());
        return;
    case QMetaType::QTime: {
        const QTime t = value.toTime();
        // -1 marks an invalid time, because msecsSinceStartOfDay() gives 0 for one and that would
        // come back as midnight.
        out << quint8(TagTime) << qint32(t.isValid() ? t.msecsSinceStartOfDay() : -1);
        return;
    }
    case QMetaType::QStringList: {
        const QStringList list = value.toStringList();
        // The texts follow without tags of their own, so the smallest takes 4 bytes, its length;
        // the reader's check of the count relies on that.
        out << quint8(TagStringList) << quint32(list.size());
        for (const QString &s : list)
            out << s;
        return;
    }
    case QMetaType::QVariantList:
        // Lists are written at depths 0 to 15. One at depth 16 leaves the switch for the fallback
        // at the end, since readElement() refuses a list tag there and the stream would end at
        // that element.
        if (depth < MaxDepth) {
            const QVariantList list = value.toList();
            out << quint8(TagList) << quint32(list.size());
            for (const QVariant &v : list)
                writeElement(out, v, depth + 1);
            return;
        }
        break;
    case QMetaType::QVariantMap:
        if (depth < MaxDepth) {
            const QVariantMap map = value.toMap();
            out << quint8(TagMap) << quint32(map.size());
            for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
                out << it.key();
                writeElement(out, it.value(), depth + 1);
            }
            return;
        }
        break;
    default:
        break;
    }
    // Any other type goes in as its text, or as an invalid value.
    if (value.canConvert<QString>())
        out << quint8(TagString) << value.toString();
    else
        out << quint8(TagInvalid);
}

// Reads the stream's numbers and texts, checking each against the bytes left.
class Reader
{
public:
    // Keeps only pointers into the byte array, which must outlive the reader and stay unchanged.
    explicit Reader(const QByteArray &bytes)
        : m_pos(reinterpret_cast<const uchar *>(bytes.constData())), m_end(m_pos + bytes.size())
    {
    }

    qint64 left() const { return m_end - m_pos; }

    template <class T>
    bool number(T &value)
    {
        if (left() < qint64(sizeof(T)))
            return false;
        value = qFromBigEndian<T>(m_pos);
        m_pos += sizeof(T);
        return true;
    }

    bool real(double &value)
    {
        quint64 bits;
        if (!number(bits))
            return false;
        std::memcpy(&value, &bits, sizeof value);
        return true;
    }

    bool string(QString &value)
    {
        quint32 length;
        if (!number(length))
            return false;
        if (length == NullLength) {
            value = QString();
            return true;
        }
        // The length counts bytes, two per UTF-16 unit: "AB" is length 4 and the bytes 00 41 00
        // 42. An odd length cannot be a text. Checking before resize() keeps the allocation within
        // the bytes present.
        if ((length & 1u) || qint64(length) > left())
            return false;
        value.resize(int(length / 2));
        QChar *out = value.data();
        for (quint32 i = 0; i < length / 2; ++i)
            out[i] = QChar(qFromBigEndian<quint16>(m_pos + 2 * i));
        m_pos += length;
        return true;
    }

    bool bytes(QByteArray &value)
    {
        quint32 length;
        if (!number(length))
            return false;
        if (length == NullLength) {
            value = QByteArray();
            return true;
        }
        if (qint64(length) > left())
            return false;
        value = QByteArray(reinterpret_cast<const char *>(m_pos), int(length));
        m_pos += length;
        return true;
    }

    // A count of items, each at least minSize bytes long, that must fit in
    // what is left.
    bool count(quint32 &n, int minSize)
    {
        // The product is taken in 64 bits, so a large count cannot wrap round to a small one:
        // 0xFFFFFFFF items of 5 bytes need about 21 billion bytes and are refused.
        return number(n) && qint64(n) * minSize <= left();
    }

private:
    const uchar *m_pos;
    const uchar *const m_end;
};

bool readElement(Reader &in, QVariant &value, int depth);

bool readDateTime(Reader &in, QVariant &value)
{
    quint8 kind;
    if (!in.number(kind))
        return false;
    if (kind == DtInvalid) {
        value = QVariant(QDateTime());
        return true;
    }
    qint64 ms;
    if (!in.number(ms))
        return false;
    switch (kind) {
    case DtLocal:
        value = QVariant(QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime));
        return true;
    case DtUtc:
        value = QVariant(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC));
        return true;
    case DtOffset: {
        qint32 offset;
        if (!in.number(offset))
            return false;
        value = QVariant(QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, offset));
        return true;
    }
    case DtZone: {
        QByteArray id;
        if (!in.bytes(id))
            return false;
        // A zone id unknown on this machine still gives the right instant, shown in UTC, instead
        // of failing the element and with it the rest of the stream.
        const QTimeZone zone(id);
        value = QVariant(zone.isValid() ? QDateTime::fromMSecsSinceEpoch(ms, zone)
                                        : QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC));
        return true;
    }
    default:
        return false;
    }
}

// Wire is the type stored, Value the type the variant gets. TagShort reads 2 bytes and makes a
// short, TagLong reads 8 and makes a long, so a value returns with the type it was written with.
template <class Wire, class Value>
bool readAs(Reader &in, QVariant &value)
{
    Wire wire;
    if (!in.number(wire))
        return false;
    value = QVariant::fromValue(Value(wire));
    return true;
}

// Reads a tag and its payload, and sets value only when the whole element was read. On false the
// position may stand inside the element, so the caller cannot go on from there.
bool readElement(Reader &in, QVariant &value, int depth)
{
    quint8 tag;
    if (!in.number(tag))
        return false;
    switch (tag) {
    case TagInvalid:
        value = QVariant();
        return true;
    case TagBool: {
        quint8 b;
        if (!in.number(b))
            return false;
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
        double d;
        if (!in.real(d))
            return false;
        value = tag == TagDouble ? QVariant(d) : QVariant::fromValue(float(d));
        return true;
    }
    case TagString: {
        QString s;
        if (!in.string(s))
            return false;
        value = QVariant(s);
        return true;
    }
    case TagByteArray: {
        QByteArray b;
        if (!in.bytes(b))
            return false;
        value = QVariant(b);
        return true;
    }
    case TagDateTime:
        return readDateTime(in, value);
    case TagDate: {
        qint64 jd;
        if (!in.number(jd))
            return false;
        value = QVariant(QDate::fromJulianDay(jd));
        return true;
    }
    case TagTime: {
        qint32 ms;
        if (!in.number(ms))
            return false;
        value = QVariant(ms < 0 ? QTime() : QTime::fromMSecsSinceStartOfDay(ms));
        return true;
    }
    case TagStringList: {
        quint32 n;
        // Each text needs at least its 4-byte length, so with 20 bytes left a count above 5 is
        // refused before reserve() asks for memory.
        if (!in.count(n, 4))
            return false;
        QStringList list;
        list.reserve(int(n));
        for (quint32 i = 0; i < n; ++i) {
            QString s;
            if (!in.string(s))
                return false;
            list.append(s);
        }
        value = QVariant(list);
        return true;
    }
    case TagList: {
        quint32 n;
        // An element has at least its tag byte. The depth limit equals the writer's and also
        // bounds the recursion, which damaged bytes could otherwise drive very deep.
        if (depth >= MaxDepth || !in.count(n, 1))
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
        quint32 n;
        // The smallest entry is 5 bytes: a key's 4-byte length and a value's tag.
        if (depth >= MaxDepth || !in.count(n, 5))
            return false;
        QVariantMap map;
        for (quint32 i = 0; i < n; ++i) {
            QString key;
            QVariant v;
            if (!in.string(key) || !readElement(in, v, depth + 1))
                return false;
            // Should a key come twice, the later value replaces the earlier one.
            map.insert(key, v);
        }
        value = QVariant(map);
        return true;
    }
    // An unknown tag gives no length to skip by, so reading ends here; at the top level the
    // elements before it are kept.
    default:
        return false;
    }
}

// Calls add(value) for each complete element of the stream.
template <class Add>
void readStream(const QByteArray &bytes, int &count, Add add)
{
    count = 0;
    Reader in(bytes);
    quint8 format;
    quint32 n;
    if (!in.number(format) || format != algo::vmath::ValueStreamFormat || !in.count(n, 1))
        return;
    // Set before the first add(), because readInto() reserves by it. The count has passed the
    // check against the bytes left, so it fits an int.
    count = int(n);
    for (quint32 i = 0; i < n; ++i) {
        QVariant v;
        if (!readElement(in, v, 0))
            return;
        add(v);
    }
}

} // namespace

namespace algo {
namespace vmath {

// An array holding the int 5 gives ten bytes: 01 for the format, 00 00 00 01 for the count, 02 for
// the tag and 00 00 00 05 for the value.
QByteArray ConvertToStream(const ZentVArray &values)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    prepare(out);
    out << ValueStreamFormat << quint32(values.size());
    for (const QVariant &v : values)
        writeElement(out, v, 0);
    return bytes;
}

namespace {
// Both readers fill their container the same way.
template <class Container>
Container readInto(const QByteArray &bytes)
{
    Container values;
    int count;
    readStream(bytes, count, [&](const QVariant &v) {
        // True only for the first element, so the space is reserved once, and not at all when no
        // element can be read.
        if (values.isEmpty())
            values.reserve(count);
        values.append(v);
    });
    return values;
}
} // namespace

ZentVArray ConvertToZentVArray(const QByteArray &bytes)
{
    return readInto<ZentVArray>(bytes);
}

QVariantList ConvertToQVariantList(const QByteArray &bytes)
{
    return readInto<QVariantList>(bytes);
}

} // namespace vmath
} // namespace algo
