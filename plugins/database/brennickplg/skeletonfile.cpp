/*
 * Turns a list of entries into the bytes of a skeleton file and back. Writing first reduces each
 * value to the types the reader accepts, so both directions share one list of plain types and one
 * nesting limit. Reading goes through a Reader that walks a buffer item by item: it looks at an
 * item's type and length by hand, compares them with the bytes left, and only then lets Qt read
 * the item or builds the container itself. The first failure ends the walk, and its reason is
 * passed up to the caller. The file functions add the size limit and the whole-file save around
 * this.
 */
#include "skeletonfile.h"

#include "filesave.h"

#include <QBuffer>
#include <QDataStream>
#include <QFile>
#include <QVariantMap>

namespace skeleton {

namespace {

constexpr int maxDepth = 16;      // lists and maps inside values, as the trend store nests them
constexpr qint64 minVariant = 5;  // type id and null flag
constexpr qint64 minText = 4;     // byte length

// The QVariant types a trend store keeps in its rows and properties that
// Qt reads without trusting a count (containers are read here instead).
bool isPlainType(quint32 type)
{
    // Both storable and readVariant ask this list, so a type added here is written as it is and
    // also accepted on reading. A container must not be added: Qt would then read its element
    // count unchecked.
    switch (type) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::QChar:
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::QDate:
    case QMetaType::QTime:
    case QMetaType::QDateTime:
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::ULong:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::Float:
    case QMetaType::SChar:
        return true;
    default:
        return false;
    }
}

// A value as the reader takes it back: containers hold only such values,
// anything else becomes its text (or an invalid value when it has none).
QVariant storable(const QVariant &value, int depth)
{
    const int type = value.userType();
    if (type == QMetaType::UnknownType || isPlainType(quint32(type)))
        return value;
    // Containers are kept at depths 0 to 15. One at depth 16 falls through to the text conversion
    // below, because readVariant refuses a container there and with it the whole file.
    if (depth < maxDepth) {
        // Its elements are texts already, so nothing inside needs converting.
        if (type == QMetaType::QStringList)
            return value;
        if (type == QMetaType::QVariantList) {
            QVariantList list;
            for (const QVariant &v : value.toList())
                list.append(storable(v, depth + 1));
            return list;
        }
        if (type == QMetaType::QVariantMap) {
            QVariantMap map;
            const QVariantMap in = value.toMap();
            for (auto it = in.cbegin(); it != in.cend(); ++it)
                map.insert(it.key(), storable(it.value(), depth + 1));
            return map;
        }
    }
    if (value.canConvert<QString>())
        return value.toString();
    return QVariant();
}

// Serves one pass over one byte array. Each read method returns false once something is wrong, and
// its caller must return at once, since the position in the buffer then means nothing.
class Reader
{
public:
    explicit Reader(const QByteArray &bytes) : m_bytes(bytes), m_buffer(&m_bytes)
    {
        m_buffer.open(QIODevice::ReadOnly);
        m_in.setDevice(&m_buffer);
        m_in.setVersion(streamVersion);
        m_in.setByteOrder(QDataStream::LittleEndian);
    }

    bool entries(QList<SkeletonEntry> *out)
    {
        int count = 0;
        if (!readCount("the name count", &count))
            return false;
        // Filled apart from the caller's list, which is assigned only after the last check; a
        // failure halfway leaves it untouched.
        QList<SkeletonEntry> read;
        read.reserve(count);
        for (int i = 0; i < count; ++i) {
            SkeletonEntry entry;
            if (!readName(i, &entry.name) || !readList(entry.name, "property", &entry.properties) ||
                !readList(entry.name, "value", &entry.values))
                return false;
            read.append(entry);
        }
        if (!m_buffer.atEnd())
            return fail(QStringLiteral("more bytes follow the last item (%1)").arg(left()));
        *out = read;
        return true;
    }

    QString why() const { return m_why; }

private:
    qint64 left() const { return m_bytes.size() - m_buffer.pos(); }

    // Only the first reason is kept. The byte it names is where the current item starts, not where
    // reading stopped. Returning false lets callers fail and return in one statement.
    bool fail(const QString &why)
    {
        if (m_why.isEmpty())
            m_why = QStringLiteral("%1 (at byte %2)").arg(why).arg(m_item);
        return false;
    }

    bool ok(const char *what)
    {
        if (m_in.status() == QDataStream::Ok)
            return true;
        return fail(QStringLiteral("the file ends inside %1").arg(QLatin1String(what)));
    }

    bool readText(QString *text)
    {
        // The length is read by hand and checked, then the position goes back so that Qt reads the
        // text with its length again.
        const qint64 start = m_buffer.pos();
        quint32 length = 0;
        m_in >> length;
        if (!ok("a text"))
            return false;
        // This length marks a null text; no characters follow it.
        if (length == 0xFFFFFFFFu) {
            *text = QString();
            return true;
        }
        // Texts are stored with two bytes a character, so a length of 6 is three characters and 7
        // cannot be right.
        if (length % 2 != 0 || qint64(length) > left())
            return fail(QStringLiteral("a text claims %1 bytes").arg(length));
        m_buffer.seek(start);
        m_in >> *text;
        return ok("a text");
    }

    bool readVariant(QVariant *value, int depth)
    {
        const qint64 start = m_buffer.pos();
        quint32 type = 0;
        qint8 isNull = 0;
        m_in >> type >> isNull;
        if (!ok("a value"))
            return false;
        // In this stream version nothing follows the type and null flag of an invalid value.
        if (type == QMetaType::UnknownType) {
            *value = QVariant();
            return true;
        }
        // Qt expects the type and flag itself, so the position returns to the start of the value
        // first.
        if (isPlainType(type)) {
            m_buffer.seek(start);
            QVariant read;
            m_in >> read;
            if (!ok("a value"))
                return false;
            if (quint32(read.userType()) != type)
                return fail(QStringLiteral("a value of type %1 does not read").arg(type));
            *value = read;
            return true;
        }
        const bool container =
            type == QMetaType::QVariantList || type == QMetaType::QStringList || type == QMetaType::QVariantMap;
        if (!container)
            return fail(QStringLiteral("a value of type %1 is not kept in a trend store").arg(type));
        if (depth >= maxDepth)
            return fail(QStringLiteral("values nest deeper than %1").arg(maxDepth));
        quint32 count = 0;
        m_in >> count;
        if (!ok("a list"))
            return false;
        // The fewest bytes an element can take: 4 in a text list, 5 in a value list, 9 in a map. A
        // map claiming 10 elements therefore needs at least 90 bytes after its count.
        const qint64 least = type == QMetaType::QStringList  ? minText
                             : type == QMetaType::QVariantMap ? minText + minVariant
                                                              : minVariant;
        // Multiplied in 64 bits, as a 32-bit product of a huge count could wrap to a small number
        // and pass. It must stand before the reserves below.
        if (qint64(count) * least > left())
            return fail(QStringLiteral("a list claims %1 elements").arg(count));
        if (type == QMetaType::QStringList) {
            QStringList list;
            list.reserve(int(count));
            for (quint32 i = 0; i < count; ++i) {
                QString text;
                // Elements of a text list carry no type id, unlike those of a value list.
                if (!readText(&text))
                    return false;
                list.append(text);
            }
            *value = list;
        } else if (type == QMetaType::QVariantList) {
            QVariantList list;
            list.reserve(int(count));
            for (quint32 i = 0; i < count; ++i) {
                QVariant element;
                if (!readVariant(&element, depth + 1))
                    return false;
                list.append(element);
            }
            *value = list;
        } else {
            QVariantMap map;
            for (quint32 i = 0; i < count; ++i) {
                QString key;
                QVariant element;
                if (!readText(&key) || !readVariant(&element, depth + 1))
                    return false;
                // A key that occurs twice keeps its later value.
                map.insert(key, element);
            }
            *value = map;
        }
        return true;
    }

    bool readCount(const char *what, int *count)
    {
        // Set at the start of each count, name and value, so that fail can name the place. Nested
        // values leave it on their outermost item.
        m_item = m_buffer.pos();
        QVariant value;
        if (!readVariant(&value, 0))
            return false;
        if (value.userType() != QMetaType::Int)
            return fail(QStringLiteral("%1 is no int").arg(QLatin1String(what)));
        const int n = value.toInt();
        if (n < 0 || n > maxCount)
            return fail(QStringLiteral("%1 %2 is outside 0 to %3").arg(QLatin1String(what)).arg(n).arg(maxCount));
        // Every item takes at least a type id and a null flag.
        if (qint64(n) * minVariant > left())
            return fail(QStringLiteral("%1 %2 is more than the file holds").arg(QLatin1String(what)).arg(n));
        *count = n;
        return true;
    }

    bool readName(int index, QString *name)
    {
        m_item = m_buffer.pos();
        QVariant value;
        if (!readVariant(&value, 0))
            return false;
        if (value.userType() != QMetaType::QString)
            return fail(QStringLiteral("name %1 is no text").arg(index + 1));
        const QString text = value.toString();
        if (text.isEmpty() || text.size() > maxNameLength)
            return fail(QStringLiteral("name %1 has %2 characters, not 1 to %3")
                            .arg(index + 1)
                            .arg(text.size())
                            .arg(maxNameLength));
        *name = text;
        return true;
    }

    bool readList(const QString &name, const char *what, QVariantList *list)
    {
        int count = 0;
        const QString countName = QStringLiteral("the %1 count of %2").arg(QLatin1String(what), name);
        // The converted text lives until the end of this condition, so the pointer is valid
        // throughout the call.
        if (!readCount(qPrintable(countName), &count))
            return false;
        list->reserve(count);
        for (int i = 0; i < count; ++i) {
            m_item = m_buffer.pos();
            QVariant value;
            if (!readVariant(&value, 0))
                return false;
            list->append(value);
        }
        return true;
    }

    // Declared before the buffer that points to it and the stream that reads the buffer, because
    // members are made in this order and destroyed in reverse.
    QByteArray m_bytes;
    QBuffer m_buffer;
    QDataStream m_in;
    qint64 m_item = 0; // where the item being read starts
    QString m_why;
};

} // namespace

// One name without properties and with a single value is written as 1, the name, 0, 1, the value.
QByteArray encode(const QList<SkeletonEntry> &entries)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(streamVersion);
    out.setByteOrder(QDataStream::LittleEndian);
    // The cast fixes the stored type: readCount refuses a count that is not an int.
    out << QVariant(int(entries.size()));
    for (const SkeletonEntry &entry : entries) {
        out << QVariant(entry.name);
        out << QVariant(int(entry.properties.size()));
        for (const QVariant &value : entry.properties)
            out << storable(value, 0);
        out << QVariant(int(entry.values.size()));
        for (const QVariant &value : entry.values)
            out << storable(value, 0);
    }
    return bytes;
}

bool decode(const QByteArray &bytes, QList<SkeletonEntry> *entries, QString *why)
{
    Reader reader(bytes);
    if (reader.entries(entries))
        return true;
    // The reason is optional here and in readFile; a null pointer drops it.
    if (why)
        *why = reader.why();
    return false;
}

bool readFile(const QString &path, QList<SkeletonEntry> *entries, QString *why)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (why)
            *why = file.errorString();
        return false;
    }
    // Read in pieces: a device that does not tell its size is cut off too.
    QByteArray bytes;
    // A file of exactly maxFileSize bytes gets one more read, which comes back empty and ends the
    // loop. A larger one stops at most one piece past the limit.
    while (bytes.size() <= maxFileSize) {
        const QByteArray piece = file.read(64 * 1024);
        // Empty at the end of the file and also when a read fails; decode then judges the bytes
        // received so far.
        if (piece.isEmpty())
            break;
        bytes += piece;
    }
    if (bytes.size() > maxFileSize) {
        if (why)
            *why = QStringLiteral("the file is larger than %1 bytes").arg(maxFileSize);
        return false;
    }
    return decode(bytes, entries, why);
}

bool writeFile(const QString &path, const QList<SkeletonEntry> &entries, QString *why)
{
    return tarn::saveWholeFile(path, encode(entries), why);
}

} // namespace skeleton
