/*
 * Turns peer messages and typed values into bytes and back. Each builder lays its fields into a
 * body and hands it to frame(), which puts the length and the type byte in front. decode() takes a
 * body without that length, reads the type and walks a Reader through the fields in the order the
 * builder wrote them. A Reader step that runs short or meets a bad value returns false, so chained
 * reads stop there and the first reason is kept. A builder and its decode case have to change
 * together.
 */
#include "peerwire.h"
#include "memoryheap.h"

#include <QtEndian>
#include <cstring>

namespace {

// The template argument sets the width on the wire, so callers name it explicitly:
// put<quint16>(out, 258) appends the bytes 01 02.
template <class T>
void put(QByteArray &out, T value)
{
    char buffer[sizeof(T)];
    qToBigEndian(value, buffer);
    out.append(buffer, int(sizeof(T)));
}

// The length takes four bytes here but two in appendName; Reader::value reads this form for
// VString and VBytes.
void putBytes(QByteArray &out, const QByteArray &bytes)
{
    put<quint32>(out, quint32(bytes.size()));
    out.append(bytes);
}

} // namespace

// The length counts the type byte but not its own four bytes. A heartbeat has an empty body, so
// its whole frame is 00 00 00 01 03.
QByteArray PeerWire::frame(quint8 type, const QByteArray &body)
{
    QByteArray out;
    out.reserve(HeaderSize + 1 + body.size());
    put<quint32>(out, quint32(body.size() + 1));
    put<quint8>(out, type);
    out.append(body);
    return out;
}

// The length counts UTF-8 bytes, not characters: "PLC1" gives 00 04 and four bytes, while a single
// "ü" counts as two. An empty name is written with length 0, which Reader::name refuses.
void PeerWire::appendName(QByteArray &out, const QString &name)
{
    QByteArray utf8 = name.toUtf8();
    if (utf8.size() > MaxName)
        utf8.truncate(MaxName); // callers never send such names; the peer would refuse them
    put<quint16>(out, quint16(utf8.size()));
    out.append(utf8);
}

// Writes a type byte and then the payload Reader::value expects for it. Integers narrower than int
// are widened, so a short comes back as an int.
void PeerWire::appendValue(QByteArray &out, const QVariant &value)
{
    switch (int(value.userType())) {
    case QMetaType::UnknownType:
        put<quint8>(out, VInvalid);
        return;
    case QMetaType::Bool:
        put<quint8>(out, VBool);
        put<quint8>(out, value.toBool() ? 1 : 0);
        return;
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
        put<quint8>(out, VInt);
        put<qint32>(out, value.toInt());
        return;
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::UChar:
        put<quint8>(out, VUInt);
        put<quint32>(out, value.toUInt());
        return;
    // The size of long differs between platforms, so it travels as 64 bits on all of them.
    case QMetaType::LongLong:
    case QMetaType::Long:
        put<quint8>(out, VLongLong);
        put<qint64>(out, value.toLongLong());
        return;
    case QMetaType::ULongLong:
    case QMetaType::ULong:
        put<quint8>(out, VULongLong);
        put<quint64>(out, value.toULongLong());
        return;
    case QMetaType::Double: {
        const double d = value.toDouble();
        quint64 bits;
        // Copies the bit pattern instead of converting the number, so fractions and infinities
        // arrive unchanged. 1.0 travels as 3F F0 and six zero bytes.
        std::memcpy(&bits, &d, sizeof bits);
        put<quint8>(out, VDouble);
        put<quint64>(out, bits);
        return;
    }
    case QMetaType::Float: {
        const float f = value.toFloat();
        quint32 bits;
        std::memcpy(&bits, &f, sizeof bits);
        put<quint8>(out, VFloat);
        put<quint32>(out, bits);
        return;
    }
    case QMetaType::QByteArray:
        put<quint8>(out, VBytes);
        putBytes(out, value.toByteArray());
        return;
    default:
        // Strings, and every other type as its text.
        put<quint8>(out, VString);
        // The reader gets a QString back, not the original type. A type QVariant cannot turn into
        // text becomes an empty string, sent as VString with length 0.
        putBytes(out, value.toString().toUtf8());
        return;
    }
}

void PeerWire::appendValues(QByteArray &out, const ZentVArray &values)
{
    // Reader::values refuses more than MaxSize values, so a longer array is cut here, and the
    // count is written after the cut to match what follows.
    const int n = qMin(values.size(), MemoryHeap::MaxSize);
    put<quint16>(out, quint16(n));
    for (int i = 0; i < n; ++i)
        appendValue(out, values.at(i));
}

// The body has a fixed size: 4 + 2 + 8 + 1 + 16 = 31 bytes. The length header therefore says 32
// and the frame takes 36 bytes.
QByteArray PeerWire::hello(quint64 node, quint8 flags, const QByteArray &nonce)
{
    QByteArray body;
    put<quint32>(body, Magic);
    put<quint16>(body, Version);
    put<quint64>(body, node);
    put<quint8>(body, flags);
    // decode() takes exactly NonceSize bytes and then wants the end, so a longer nonce is cut and
    // a shorter one is filled with zero bytes.
    QByteArray n = nonce.left(NonceSize);
    n.append(QByteArray(NonceSize - n.size(), '\0'));
    body.append(n);
    return frame(PeerMessage::Hello, body);
}

QByteArray PeerWire::auth(const QByteArray &proof)
{
    QByteArray p = proof.left(ProofSize);
    p.append(QByteArray(ProofSize - p.size(), '\0'));
    return frame(PeerMessage::Auth, p);
}

QByteArray PeerWire::heartbeat()
{
    return frame(PeerMessage::Heartbeat, QByteArray());
}

QByteArray PeerWire::announce(const QString &name, bool owner)
{
    QByteArray body;
    put<quint8>(body, owner ? 1 : 0);
    appendName(body, name);
    return frame(PeerMessage::Announce, body);
}

QByteArray PeerWire::withdraw(const QString &name)
{
    QByteArray body;
    appendName(body, name);
    return frame(PeerMessage::Withdraw, body);
}

QByteArray PeerWire::subscribe(const QString &name)
{
    QByteArray body;
    appendName(body, name);
    return frame(PeerMessage::Subscribe, body);
}

QByteArray PeerWire::unsubscribe(const QString &name)
{
    QByteArray body;
    appendName(body, name);
    return frame(PeerMessage::Unsubscribe, body);
}

// The index stands between name and tag, where decode() reads it; reset() and snapshot() have
// none.
QByteArray PeerWire::update(const QString &name, quint16 index, const QVariant &tag, const ZentVArray &values)
{
    QByteArray body;
    appendName(body, name);
    put<quint16>(body, index);
    appendValue(body, tag);
    appendValues(body, values);
    return frame(PeerMessage::Update, body);
}

QByteArray PeerWire::reset(const QString &name, const QVariant &tag, const ZentVArray &values)
{
    QByteArray body;
    appendName(body, name);
    appendValue(body, tag);
    appendValues(body, values);
    return frame(PeerMessage::Reset, body);
}

QByteArray PeerWire::snapshot(const QString &name, const QVariant &tag, const ZentVArray &values)
{
    QByteArray body;
    appendName(body, name);
    appendValue(body, tag);
    appendValues(body, values);
    return frame(PeerMessage::Snapshot, body);
}

// ---- reading ----

template <class T>
static bool readBig(const QByteArray &data, int &pos, T &v)
{
    // pos never passes the end, so the subtraction cannot go negative. On a shortage neither pos
    // nor v changes.
    if (data.size() - pos < int(sizeof(T)))
        return false;
    v = qFromBigEndian<T>(data.constData() + pos);
    pos += int(sizeof(T));
    return true;
}

// fail() returns false, so a short read both records the reason and ends the caller's chain of
// reads.
bool PeerWire::Reader::u8(quint8 &v)
{
    return readBig(m_data, m_pos, v) || fail(QStringLiteral("truncated"));
}

bool PeerWire::Reader::u16(quint16 &v)
{
    return readBig(m_data, m_pos, v) || fail(QStringLiteral("truncated"));
}

bool PeerWire::Reader::u32(quint32 &v)
{
    return readBig(m_data, m_pos, v) || fail(QStringLiteral("truncated"));
}

bool PeerWire::Reader::u64(quint64 &v)
{
    return readBig(m_data, m_pos, v) || fail(QStringLiteral("truncated"));
}

bool PeerWire::Reader::bytes(int n, QByteArray &v)
{
    // A negative n can only come from a caller's cast; it is refused before it reaches mid(),
    // which would read it as "up to the end".
    if (n < 0 || remaining() < n)
        return fail(QStringLiteral("truncated"));
    v = m_data.mid(m_pos, n);
    m_pos += n;
    return true;
}

bool PeerWire::Reader::name(QString &v)
{
    quint16 n = 0;
    if (!u16(n))
        return false;
    if (n == 0 || n > MaxName)
        return fail(QStringLiteral("bad name length %1").arg(n));
    QByteArray utf8;
    if (!bytes(n, utf8))
        return false;
    v = QString::fromUtf8(utf8);
    return true;
}

// Reads what appendValue wrote. v is assigned only after the payload has been read and checked, so
// a failed read leaves it as it was.
bool PeerWire::Reader::value(QVariant &v)
{
    quint8 type = 0;
    if (!u8(type))
        return false;
    switch (type) {
    case VInvalid:
        v = QVariant();
        return true;
    case VBool: {
        quint8 b = 0;
        if (!u8(b))
            return false;
        if (b > 1)
            return fail(QStringLiteral("bad bool"));
        v = QVariant(b == 1);
        return true;
    }
    case VInt: {
        quint32 x = 0;
        if (!u32(x))
            return false;
        // The bits are read unsigned and reinterpreted: FF FF FF FF becomes -1.
        v = QVariant(qint32(x));
        return true;
    }
    case VUInt: {
        quint32 x = 0;
        if (!u32(x))
            return false;
        v = QVariant(uint(x));
        return true;
    }
    case VLongLong: {
        quint64 x = 0;
        if (!u64(x))
            return false;
        v = QVariant(qlonglong(x));
        return true;
    }
    case VULongLong: {
        quint64 x = 0;
        if (!u64(x))
            return false;
        v = QVariant(qulonglong(x));
        return true;
    }
    case VDouble: {
        quint64 bits = 0;
        if (!u64(bits))
            return false;
        double d;
        std::memcpy(&d, &bits, sizeof d);
        v = QVariant(d);
        return true;
    }
    case VFloat: {
        quint32 bits = 0;
        if (!u32(bits))
            return false;
        float f;
        std::memcpy(&f, &bits, sizeof f);
        v = QVariant(f);
        return true;
    }
    case VString:
    case VBytes: {
        quint32 n = 0;
        if (!u32(n))
            return false;
        // Compared while still unsigned, because a length above the int range would turn negative
        // in the cast below.
        if (n > quint32(remaining()))
            return fail(QStringLiteral("truncated"));
        QByteArray data;
        if (!bytes(int(n), data))
            return false;
        v = type == VString ? QVariant(QString::fromUtf8(data)) : QVariant(data);
        return true;
    }
    default:
        return fail(QStringLiteral("unknown value type 0x%1").arg(type, 2, 16, QLatin1Char('0')));
    }
}

bool PeerWire::Reader::values(ZentVArray &v)
{
    quint16 n = 0;
    if (!u16(n))
        return false;
    if (n > MemoryHeap::MaxSize)
        return fail(QStringLiteral("too many values"));
    // Every value takes at least one byte: never allocate for more values
    // than the frame can hold.
    if (int(n) > remaining())
        return fail(QStringLiteral("truncated"));
    // The array gets its full size first and is filled in place, so after a failure v holds a mix
    // of read and unset values and must not be used.
    v.resize(n);
    for (int i = 0; i < int(n); ++i) {
        if (!value(v[i]))
            return false;
    }
    return true;
}

// Fills only the fields its message type carries, so out should be a fresh PeerMessage. A failure
// can leave it partly filled.
bool PeerWire::decode(const QByteArray &body, PeerMessage &out, QString *error)
{
    out.wireSize = body.size();
    Reader r(body);
    bool ok = r.u8(out.type);
    if (ok) {
        switch (out.type) {
        case PeerMessage::Hello: {
            quint32 magic = 0;
            // The order is the wire order of hello(). The version is handed to the caller without
            // being compared here.
            ok = r.u32(magic) && r.u16(out.version) && r.u64(out.node) && r.u8(out.flags)
                 && r.bytes(NonceSize, out.nonce);
            // Checked after all fields are read, so a short Hello reports "truncated" even when
            // its magic is wrong too.
            if (ok && magic != Magic)
                ok = r.fail(QStringLiteral("not a peer link"));
            break;
        }
        case PeerMessage::Auth:
            ok = r.bytes(ProofSize, out.nonce);
            break;
        case PeerMessage::Heartbeat:
            break;
        case PeerMessage::Announce: {
            quint8 owner = 0;
            ok = r.u8(owner) && r.name(out.name);
            if (ok && owner > 1)
                ok = r.fail(QStringLiteral("bad owner flag"));
            out.owner = owner == 1;
            break;
        }
        case PeerMessage::Withdraw:
        case PeerMessage::Subscribe:
        case PeerMessage::Unsubscribe:
            ok = r.name(out.name);
            break;
        case PeerMessage::Update:
            ok = r.name(out.name) && r.u16(out.index) && r.value(out.tag) && r.values(out.values);
            // The start index and the count can each be acceptable and still not fit together, so
            // they are judged as a pair once both are known.
            if (ok && !MemoryHeap::fits(out.index, out.values.size()))
                ok = r.fail(QStringLiteral("values outside a publication"));
            break;
        case PeerMessage::Reset:
        case PeerMessage::Snapshot:
            ok = r.name(out.name) && r.value(out.tag) && r.values(out.values);
            break;
        default:
            ok = r.fail(QStringLiteral("unknown message type 0x%1").arg(out.type, 2, 16, QLatin1Char('0')));
        }
    }
    // Leftover bytes fail the whole message, so a builder that gains a field needs a matching read
    // above.
    if (ok && !r.atEnd())
        ok = r.fail(QStringLiteral("trailing bytes"));
    if (!ok && error)
        *error = r.error();
    return ok;
}
