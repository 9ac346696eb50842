#pragma once
#include "platform_global.h"
#include "zentvarray.h"

#include <QByteArray>
#include <QString>

namespace QXX {

// A decoded 'D' (UPDATE_THIS) message.
struct QnxUpdate
{
    qint32 id = 0;
    int index = 0;
    quint8 articleType = 0;
    ZentVArray values;
};

// The records of the QNX bridge protocol: building the frames a client sends
// and reading the records a server sends. Numbers are little-endian, records
// packed, texts Latin-1. Every reader checks each length and count against
// the payload and against fixed caps before it allocates or copies.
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

    // The frame: 32-bit payload length, then the payload.
    static QByteArray frame(const QByteArray &payload);

    // Payloads sent by a client.
    static QByteArray heartBeat();
    static QByteArray subscribe(qint32 id, const QString &name, quint32 index = 0, quint32 count = 0);
    static QByteArray deleteSubscriber(qint32 id);
    static QByteArray deleteAllSubscribers();
    // A 'D' with the values from index; empty when there are no values.
    static QByteArray update(qint32 id, quint32 index, const ZentVArray &values);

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
    static bool readUpdate(const QByteArray &payload, QnxUpdate *update, QString *error = nullptr);

    // Decodes count elements of the given type from data (length bytes).
    static bool decodeElements(quint8 articleType, quint32 articleSize, quint32 count, const char *data,
                               int length, ZentVArray *values, QString *error = nullptr);
};

} // namespace QXX
