#pragma once
// The bytes spoken on a peer link: a pure codec, no sockets and no state.
// Everything is big-endian; names are UTF-8, values travel in the one typed
// value encoding (valuecodec.h) that value streams and retention files use.
// Decoding checks every length against the bytes present before it
// allocates anything, and says why it refused a frame.
#include "bytecodec.h"
#include "platform_global.h"
#include "zentvarray.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVector>

#include <memory>
#include <vector>


struct PLATFORM_EXPORT PeerMessage
{
    enum Type : quint8 {
        Hello = 0x01,
        Auth = 0x02,
        Heartbeat = 0x03,
        Bye = 0x04,
        Announce = 0x10,
        Withdraw = 0x11,
        Subscribe = 0x20,
        Unsubscribe = 0x21,
        Update = 0x30,
        Reset = 0x31,
        Snapshot = 0x32,
        Applied = 0x33,
    };

    quint8 type = Heartbeat;
    // Hello
    quint16 version = 0;
    quint64 node = 0;
    quint8 flags = 0; // Hello: flags; Bye: the reason
    QByteArray nonce; // Hello: the challenge; Auth: the proof
    // names and values
    QString name;
    bool owner = false;
    quint16 index = 0;
    // Update and Reset from a subscriber: its number of the change (0 from
    // the serving side); Applied: the number of the change the server wrote.
    quint64 change = 0;
    QVariant tag;
    ZentVArray values;
    // Bytes of the frame body; set when the message is read.
    int wireSize = 0;
};
Q_DECLARE_METATYPE(PeerMessage)

// Frame bodies (what follows each length header) as a link read them, one
// after another in bytes shared with the read and checked already: handed
// on between threads without a copy, and decoded where they are handled.
struct PeerFrames
{
    struct Body
    {
        int at = 0;
        int size = 0;
    };
    std::shared_ptr<const std::vector<char>> bytes;
    QVector<Body> bodies;
    QByteArray body(const Body &b) const { return QByteArray::fromRawData(bytes->data() + b.at, b.size); }
};

class PLATFORM_EXPORT PeerWire
{
public:
    static constexpr quint32 Magic = 0x54524E42; // "TRNB"
    // Version 3: the dialling side proves itself first and each proof names
    // its role, both challenges and both node ids; a peer of another version
    // is refused at its greeting. Version 4: a subscriber numbers the changes
    // it sends and the server answers each with Applied.
    static constexpr quint16 Version = 4;
    static constexpr quint8 FlagKeyed = 0x01;
    static constexpr int NonceSize = 16;
    static constexpr int ProofSize = 32;
    static constexpr int HeaderSize = 4;
    // Largest frame body (type byte included) a link accepts.
    static constexpr quint32 MaxFrame = 4 * 1024 * 1024;
    // Largest frame body before the handshake is over: a greeting, a proof,
    // a heartbeat or a farewell, nothing larger.
    static constexpr quint32 MaxHandshakeFrame = 64;
    // Reasons a farewell gives.
    enum ByeReason : quint8 { ByeDuplicate = 1 };
    // Longest name, in UTF-8 bytes.
    static constexpr int MaxName = 1024;
    // Whole frames: length header, type byte, body.
    static QByteArray hello(quint64 node, quint8 flags, const QByteArray &nonce);
    static QByteArray auth(const QByteArray &proof);
    static QByteArray heartbeat();
    static QByteArray bye(quint8 reason);
    static QByteArray announce(const QString &name, bool owner);
    static QByteArray withdraw(const QString &name);
    static QByteArray subscribe(const QString &name);
    static QByteArray unsubscribe(const QString &name);
    static QByteArray update(const QString &name, quint16 index, const QVariant &tag, const ZentVArray &values,
                             quint64 change = 0);
    static QByteArray reset(const QString &name, const QVariant &tag, const ZentVArray &values, quint64 change = 0);
    // The same frames from count values in place.
    static QByteArray update(const QString &name, quint16 index, const QVariant &tag, const QVariant *values,
                             int count, quint64 change);
    static QByteArray reset(const QString &name, const QVariant &tag, const QVariant *values, int count,
                            quint64 change);
    static QByteArray snapshot(const QString &name, const QVariant &tag, const ZentVArray &values);
    static QByteArray applied(const QString &name, quint64 change);
    // The frames of update() and reset() appended to out, which may hold
    // other frames already, with the name given as nameBytes() gives it: for
    // a sender that keeps one buffer and the bytes of its names.
    static void appendUpdate(tarn::ByteWriter &out, const QByteArray &name, quint16 index, const QVariant &tag,
                             const QVariant *values, int count, quint64 change);
    static void appendReset(tarn::ByteWriter &out, const QByteArray &name, const QVariant &tag,
                            const QVariant *values, int count, quint64 change);
    // A name as frames carry it, without its length: UTF-8, at most MaxName
    // bytes.
    static QByteArray nameBytes(const QString &name);

    // The names and text tags of the last frames one reader decoded: one
    // that comes again is taken from here instead of being made anew. Each
    // reader keeps its own.
    struct Recent
    {
        static constexpr int Slots = 8;
        QByteArray nameBytes[Slots];
        QString names[Slots];
        QByteArray tagBytes[Slots]; // a text tag's element as sent
        QVariant tags[Slots];
        int nextName = 0;
        int nextTag = 0;
    };
    // Decodes one frame body (the bytes after the length header) into out,
    // every field of which it sets; the room of out's values is used again.
    // On failure returns false and says why in error. With recent, names
    // and tags that repeat are shared rather than made again.
    static bool decode(const QByteArray &body, PeerMessage &out, QString *error, Recent *recent = nullptr);
    // Whether decode() would take the frame body, and if not why, without
    // making anything of it.
    static bool check(const QByteArray &body, QString *error);

    // A name as frames carry it: u16 byte length and UTF-8.
    static void appendName(tarn::ByteWriter &out, const QString &name);
    static bool readName(tarn::ByteReader &in, QString &name, Recent *recent = nullptr);

private:
    static QByteArray frame(quint8 type, const QByteArray &body);
};
