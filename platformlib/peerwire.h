#pragma once
// The bytes spoken on a peer link, and the typed value encoding that the
// retention file shares with it. Everything is big-endian. Decoding checks
// every length against the bytes present before it allocates anything.
#include "platform_global.h"
#include "zentvarray.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

struct PLATFORM_EXPORT PeerMessage
{
    enum Type : quint8 {
        Hello = 0x01,
        Auth = 0x02,
        Heartbeat = 0x03,
        Announce = 0x10,
        Withdraw = 0x11,
        Subscribe = 0x20,
        Unsubscribe = 0x21,
        Update = 0x30,
        Reset = 0x31,
        Snapshot = 0x32,
    };

    quint8 type = Heartbeat;
    // Hello
    quint16 version = 0;
    quint64 node = 0;
    quint8 flags = 0;
    QByteArray nonce; // Hello: the challenge; Auth: the proof
    // names and values
    QString name;
    bool owner = false;
    quint16 index = 0;
    QVariant tag;
    ZentVArray values;
    // Bytes of the frame body; set when the message is read.
    int wireSize = 0;
};
Q_DECLARE_METATYPE(PeerMessage)

class PLATFORM_EXPORT PeerWire
{
public:
    static constexpr quint32 Magic = 0x54524E42; // "TRNB"
    static constexpr quint16 Version = 1;
    static constexpr quint8 FlagKeyed = 0x01;
    static constexpr int NonceSize = 16;
    static constexpr int ProofSize = 32;
    static constexpr int HeaderSize = 4;
    // Largest frame body (type byte included) a link accepts.
    static constexpr quint32 MaxFrame = 4 * 1024 * 1024;
    // Longest name, in UTF-8 bytes.
    static constexpr int MaxName = 1024;
    // Value types on the wire.
    enum ValueType : quint8 {
        VInvalid = 0x00,
        VBool = 0x01,
        VInt = 0x02,
        VUInt = 0x03,
        VLongLong = 0x04,
        VULongLong = 0x05,
        VDouble = 0x06,
        VFloat = 0x07,
        VString = 0x08,
        VBytes = 0x09,
    };

    // Whole frames: length header, type byte, body.
    static QByteArray hello(quint64 node, quint8 flags, const QByteArray &nonce);
    static QByteArray auth(const QByteArray &proof);
    static QByteArray heartbeat();
    static QByteArray announce(const QString &name, bool owner);
    static QByteArray withdraw(const QString &name);
    static QByteArray subscribe(const QString &name);
    static QByteArray unsubscribe(const QString &name);
    static QByteArray update(const QString &name, quint16 index, const QVariant &tag, const ZentVArray &values);
    static QByteArray reset(const QString &name, const QVariant &tag, const ZentVArray &values);
    static QByteArray snapshot(const QString &name, const QVariant &tag, const ZentVArray &values);

    // Decodes one frame body (the bytes after the length header). On failure
    // returns false and says why in error.
    static bool decode(const QByteArray &body, PeerMessage &out, QString *error);

    // Typed value arrays: u16 count, then each value. Types that have no wire
    // form travel as their text.
    static void appendValue(QByteArray &out, const QVariant &value);
    static void appendValues(QByteArray &out, const ZentVArray &values);
    static void appendName(QByteArray &out, const QString &name);

    // A bounded reader over a byte array.
    class Reader
    {
    public:
        explicit Reader(const QByteArray &data) : m_data(data) {}
        bool u8(quint8 &v);
        bool u16(quint16 &v);
        bool u32(quint32 &v);
        bool u64(quint64 &v);
        bool bytes(int n, QByteArray &v);
        bool name(QString &v);
        bool value(QVariant &v);
        bool values(ZentVArray &v);
        bool atEnd() const { return m_pos == m_data.size(); }
        int remaining() const { return m_data.size() - m_pos; }
        QString error() const { return m_error; }
        bool fail(const QString &why)
        {
            if (m_error.isEmpty())
                m_error = why;
            return false;
        }

    private:
        const QByteArray &m_data;
        int m_pos = 0;
        QString m_error;
    };

private:
    static QByteArray frame(quint8 type, const QByteArray &body);
};
