#include "residentstream.h"
#include "bytecodec.h"

#include <QDataStream>
#include <QDate>
#include <QDateTime>
#include <QLine>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QTime>
#include <QUrl>
#include <QUuid>
#include <QtEndian>

namespace {

constexpr QDataStream::Version StreamVersion = QDataStream::Qt_5_12;
constexpr quint32 NullLength = 0xFFFFFFFFu;
// Smallest stream form of each element: a string or byte array is at least
// its length, a value at least its type id and null flag.
constexpr qint64 MinString = 4;
constexpr qint64 MinVariant = 5;
constexpr qint64 MinRow = MinString + 4;
// Values nested in values (lists of lists ...) deeper than this are damage.
constexpr int MaxNesting = 32;

// The file's counts, texts and byte arrays are read through the bounded byte
// reader of the core library; values whose stream form Qt reads without a
// count of its own are read by Qt from the bytes left.
class Reader
{
public:
    explicit Reader(const QByteArray &content) : in(content, tarn::ByteOrder::LittleEndian) {}

    bool ok() const { return in.ok(); }

    qint64 left() const { return in.remaining(); }

    bool fail() { return in.fail(QStringLiteral("damaged")); }

    // The little-endian number of size bytes (1 or 4) at offset from here,
    // without reading it; 0 when the file ends before.
    quint32 peekU32(qint64 offset, int size) const
    {
        const QByteArray head = in.rest();
        if (head.size() < offset + size)
            return 0;
        if (size == 1)
            return quint8(head.at(int(offset)));
        return qFromLittleEndian<quint32>(head.constData() + offset);
    }

    // A value of a type whose stream form Qt reads without a count of its own.
    bool byQt(QVariant &out, quint32 type)
    {
        const QByteArray rest = in.rest();
        QDataStream stream(rest);
        stream.setVersion(StreamVersion);
        stream.setByteOrder(QDataStream::LittleEndian);
        QVariant v(int(type), nullptr);
        if (!v.isValid() || !QMetaType::load(stream, int(type), v.data()) || stream.status() != QDataStream::Ok)
            return fail();
        if (!in.skip(stream.device()->pos()))
            return false;
        out = v;
        return true;
    }

    // A count of elements, each at least minSize bytes long.
    bool count(quint32 &n, qint64 minSize) { return in.u32(n) && in.fits(n, int(minSize)); }

    bool byteArray(QByteArray &out)
    {
        quint32 len = 0;
        if (!in.u32(len))
            return false;
        if (len == NullLength) {
            out = QByteArray();
            return true;
        }
        if (len == 0) {
            out = QByteArray("");
            return true;
        }
        return in.raw(len, out);
    }

    bool string(QString &out)
    {
        quint32 len = 0;
        if (!in.u32(len))
            return false;
        if (len == NullLength) {
            out = QString();
            return true;
        }
        if (len == 0) {
            out = QLatin1String("");
            return true;
        }
        if (len & 1u)
            return fail();
        QByteArray units;
        if (!in.raw(len, units))
            return false;
        const int n = int(len / 2);
        out = QString(n, Qt::Uninitialized);
        qFromLittleEndian<quint16>(units.constData(), n, out.data());
        return true;
    }

    // A count, then that many items read by item(); all or nothing.
    template <class Item, class List, class ReadItem>
    bool list(List &out, qint64 minItemSize, ReadItem item)
    {
        out.clear();
        quint32 n = 0;
        if (!count(n, minItemSize))
            return false;
        for (quint32 i = 0; i < n; ++i) {
            Item value;
            if (!item(value)) {
                out.clear();
                return false;
            }
            out.append(value);
        }
        return true;
    }

    bool stringList(QStringList &out)
    {
        return list<QString>(out, MinString, [this](QString &s) { return string(s); });
    }

    bool variantList(QVariantList &out, int depth)
    {
        return list<QVariant>(out, MinVariant, [this, depth](QVariant &v) { return variant(v, depth); });
    }

    template <class Map>
    bool variantMap(Map &out, int depth)
    {
        out.clear();
        quint32 n = 0;
        if (!count(n, MinString + MinVariant))
            return false;
        for (quint32 i = 0; i < n; ++i) {
            QString key;
            QVariant v;
            if (!string(key) || !variant(v, depth)) {
                out.clear();
                return false;
            }
            out.insert(key, v);
        }
        return true;
    }

    // Reads a T with read() and hands it over as a value.
    template <class T, class Read>
    static bool as(QVariant &out, Read read)
    {
        T value;
        if (!read(value))
            return false;
        out = QVariant::fromValue(value);
        return true;
    }

    // One value: 32-bit type id, 8-bit null flag, then the value. Strings and
    // containers are read here with their counts checked; numbers, dates,
    // geometry and colours, whose stream form has no count, are read by Qt.
    // Any other type, including types registered by programs, is damage.
    bool variant(QVariant &out, int depth)
    {
        if (depth > MaxNesting)
            return fail();
        quint32 type = 0;
        qint8 isNull = 0;
        if (!in.u32(type) || !in.get(isNull))
            return false;
        const int inner = depth + 1;
        switch (type) {
        case QMetaType::UnknownType:
            out = QVariant();
            return true;
        case QMetaType::QString:
            return as<QString>(out, [this](QString &v) { return string(v); });
        case QMetaType::QByteArray:
            return as<QByteArray>(out, [this](QByteArray &v) { return byteArray(v); });
        case QMetaType::QStringList:
            return as<QStringList>(out, [this](QStringList &v) { return stringList(v); });
        case QMetaType::QByteArrayList:
            return as<QByteArrayList>(out, [this](QByteArrayList &v) {
                return list<QByteArray>(v, MinString, [this](QByteArray &b) { return byteArray(b); });
            });
        case QMetaType::QVariantList:
            return as<QVariantList>(out, [this, inner](QVariantList &v) { return variantList(v, inner); });
        case QMetaType::QVariantMap:
            return as<QVariantMap>(out, [this, inner](QVariantMap &v) { return variantMap(v, inner); });
        case QMetaType::QVariantHash:
            return as<QVariantHash>(out, [this, inner](QVariantHash &v) { return variantMap(v, inner); });
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
        case QMetaType::QChar:
        case QMetaType::Long:
        case QMetaType::Short:
        case QMetaType::Char:
        case QMetaType::ULong:
        case QMetaType::UShort:
        case QMetaType::UChar:
        case QMetaType::Float:
        case QMetaType::SChar:
        case QMetaType::QDate:
        case QMetaType::QTime:
        case QMetaType::QUuid:
        case QMetaType::QRect:
        case QMetaType::QRectF:
        case QMetaType::QSize:
        case QMetaType::QSizeF:
        case QMetaType::QLine:
        case QMetaType::QLineF:
        case QMetaType::QPoint:
        case QMetaType::QPointF:
        case QMetaType::QColor:
            return byQt(out, type);
        case QMetaType::QDateTime:
            // Date (8 bytes), time (4), time spec (1); a time zone follows as
            // its name, whose length is checked before Qt reads it.
            if (peekU32(12, 1) == Qt::TimeZone && peekU32(13, 4) > quint32(qMax<qint64>(left() - 17, 0)))
                return fail();
            return byQt(out, type);
        case QMetaType::QUrl:
            return as<QUrl>(out, [this](QUrl &v) {
                QByteArray encoded;
                if (!byteArray(encoded))
                    return false;
                v.setUrl(QString::fromLatin1(encoded));
                return true;
            });
        default:
            return fail();
        }
    }

    tarn::ByteReader in;
};

} // namespace

QByteArray ResidentStream::encode(const QList<QString> &headers, const Rows &rows)
{
    QByteArray content;
    QDataStream out(&content, QIODevice::WriteOnly);
    out.setVersion(StreamVersion);
    out.setByteOrder(QDataStream::LittleEndian);

    out << quint32(headers.size());
    for (const QString &h : headers)
        out << h;

    out << quint32(rows.size());
    auto it = rows.constEnd();
    while (it != rows.constBegin()) {
        --it;
        out << it.key();
        out << quint32(it.value().size());
        for (const QVariant &v : it.value())
            out << v;
    }
    return content;
}

bool ResidentStream::decode(const QByteArray &content, QList<QString> *headers, Rows *rows)
{
    headers->clear();
    rows->clear();
    Reader r(content);

    QStringList h;
    if (!r.stringList(h))
        return false;
    *headers = h;

    quint32 n = 0;
    if (!r.count(n, MinRow))
        return false;
    Rows read;
    for (quint32 i = 0; i < n; ++i) {
        QString key;
        QVariantList values;
        if (!r.string(key) || !r.variantList(values, 0))
            return false;
        read.insert(key, values);
    }
    *rows = read;
    return true;
}
