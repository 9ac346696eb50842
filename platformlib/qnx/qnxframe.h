#pragma once
#include "platform_global.h"
#include "zentvarray.h"

#include <QByteArray>
#include <QString>
#include <QtEndian>

namespace QXX {

// A decoded 'D' (UPDATE_THIS) message.
struct QnxUpdate
{
    qint32 id = 0;
    int index = 0;
    quint8 articleType = 0;
    ZentVArray values;
};

// A decoded 'C' (SUBSCRIBE_TO_THIS) message. The server keeps index and count
// with its subscriber and does not apply them.
struct QnxSubscribe
{
    qint32 id = 0;
    QString name;
    quint32 index = 0;
    quint32 count = 0;
};

// The element decoders of received 'D' messages. data holds count packed
// little-endian elements; the caller has checked that they are all there.
// values grows to count elements when it is shorter; element i is set from
// the i-th element: unsigned 8 and 16 bits as int, unsigned 32 bits as
// unsigned int, float as float, double as double.
template <class T>
void WireDataToVariantList(const char *data, int count, ZentVArray &values);
// The same for records of size bytes: element i becomes a byte array holding
// the i-th record.
PLATFORM_EXPORT void WireStructDataToVariantList(const char *data, int size, int count, ZentVArray &values);

// The records of the QNX bridge protocol, both sides: building the frames a
// client or a server sends and reading the records each receives. Numbers are
// little-endian, records packed, texts Latin-1. Every reader checks each
// length and count against the payload and against fixed caps before it
// allocates or copies.
class PLATFORM_EXPORT QnxFrame
{
public:
    // Message kinds (the first payload byte).
    static constexpr char Greeting = 'Y';
    static constexpr char HeartBeat = 'Z';
    static constexpr char Announcement = 'A';
    static constexpr char SubscribeToThis = 'C';
    static constexpr char SubscriptionCreated = 'G';
    static constexpr char SubscriberValidity = 'O';
    static constexpr char UpdateThis = 'D';
    static constexpr char DeleteAllSubscribers = 'I';
    static constexpr char DeleteThisSubscriber = 'K';

    // Record sizes.
    static constexpr int SubscribeToThisSize = 17;
    static constexpr int PublisherCreatedSize = 172;
    static constexpr int SubscriberValiditySize = 11;
    static constexpr int DeleteThisPubSubSize = 5;
    static constexpr int UpdateDataHeaderSize = 185;
    static constexpr int PblIdSize = 163;

    // Element types ('articleType').
    enum ArticleType : quint8 {
        U8 = 0,
        U16 = 1,
        U32 = 2,
        Float = 3,
        Double = 4,
        Record = 5,
        Text = 7,
    };

    // Caps: a name may be at most 512 bytes (the server's own limit), a
    // record element at most 64 KiB.
    static constexpr int MaxNameLength = 512;
    static constexpr quint32 MaxRecordSize = 65536;

    // The side that reads a 'D': a client takes the element types 0 to 5
    // and 7 (texts); the server takes 0 to 5 only.
    enum class Reader { Client, Server };
    static bool readsElementType(Reader side, quint8 articleType);

    // The frame: 32-bit payload length, then the payload.
    static QByteArray frame(const QByteArray &payload);

    // Payloads sent by a client.
    static QByteArray heartBeat();
    static QByteArray subscribe(qint32 id, const QString &name, quint32 index = 0, quint32 count = 0);
    static QByteArray deleteSubscriber(qint32 id);
    static QByteArray deleteAllSubscribers();
    // A 'D' with the values from index; empty when there are no values.
    // Both sides send their values this way.
    static QByteArray update(qint32 id, quint32 index, const ZentVArray &values);

    // Payloads sent by a server.
    // 'Y' and the version text, without terminator ("Y1.0").
    static QByteArray greeting(const QString &version = QStringLiteral("1.0"));
    // 'A', the name, a zero byte and a 32-bit 0.
    static QByteArray announcement(const QString &name);
    // 'G' (PublisherCreated, 172 bytes): the id, sizePblId 0, a zero PblId.
    static QByteArray created(qint32 id);
    // 'O' (SubscriberValidity, 11 bytes): the id, PublisherLocal 0,
    // PublisherID -1.
    static QByteArray validity(qint32 id);

    // The element encoding of a value array: type and size chosen by the
    // first value, applied to every value.
    struct Elements
    {
        quint8 articleType = Double;
        quint32 articleSize = 8;
        QByteArray bytes;
    };
    static Elements encodeElements(const ZentVArray &values);

    // Readers of received payloads; each returns false, with a reason in
    // *error when given, for a payload that does not hold its record.
    static bool readGreeting(const QByteArray &payload, QString *version, QString *error = nullptr);
    static bool readAnnouncement(const QByteArray &payload, QString *name, QString *error = nullptr);
    // 'G' and 'O': the subscriber id.
    static bool readCreated(const QByteArray &payload, qint32 *id, QString *error = nullptr);
    static bool readValidity(const QByteArray &payload, qint32 *id, QString *error = nullptr);
    // 'D': the header complete, count at least 1, index + count within the
    // 32768 values of a publication, every element present and of a type the
    // reader takes.
    static bool readUpdate(const QByteArray &payload, QnxUpdate *update, QString *error = nullptr,
                           Reader side = Reader::Client);

    // Readers of what a client sends.
    // 'C': the 17-byte record and NameLength (at most 512) bytes of name. The
    // name ends early at a zero byte; a name that runs its full length loses
    // a last character that is not printable (a carriage return). A name
    // that comes out empty is refused.
    static bool readSubscribe(const QByteArray &payload, QnxSubscribe *subscribe, QString *error = nullptr);
    // 'K' (DeleteThisPubSub, 5 bytes): the subscriber id.
    static bool readDeleteSubscriber(const QByteArray &payload, qint32 *id, QString *error = nullptr);

    // Decodes count elements of the given type from data (length bytes).
    static bool decodeElements(quint8 articleType, quint32 articleSize, quint32 count, const char *data,
                               int length, ZentVArray *values, QString *error = nullptr);
};

namespace detail {
inline int wireValue(quint8 x) { return int(x); }
inline int wireValue(quint16 x) { return int(x); }
inline uint wireValue(quint32 x) { return uint(x); }
inline float wireValue(float x) { return x; }
inline double wireValue(double x) { return x; }
} // namespace detail

template <class T>
void WireDataToVariantList(const char *data, int count, ZentVArray &values)
{
    if (values.size() < count)
        values.resize(count);
    for (int i = 0; i < count; ++i)
        values[i] = detail::wireValue(qFromLittleEndian<T>(data + qsizetype(i) * qsizetype(sizeof(T))));
}

} // namespace QXX
