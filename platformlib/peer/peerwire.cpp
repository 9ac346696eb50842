/*
 * Turns peer messages into length-prefixed frames and back again. The short messages collect their
 * body in a ByteWriter and go through frame(), which knows the size up front. Update, Reset and
 * Snapshot write straight into the output buffer behind a zero length that finishFrame() fills in
 * once the values are written. All reading goes through the parse() template: decode() runs it to
 * fill a PeerMessage, check() to walk the same bytes without storing them. Both take the body
 * alone, so a caller strips the HeaderSize length bytes first. Nothing is remembered between calls
 * except in a Recent object the caller passes.
 */
#include "peerwire.h"
#include "memoryheap.h"
#include "valuecodec.h"

#include <cstring>

using tarn::ByteReader;
using tarn::ByteWriter;
namespace ValueCodec = tarn::ValueCodec;

QByteArray PeerWire::frame(quint8 type, const QByteArray &body)
{
    ByteWriter out;
    out.reserve(HeaderSize + 1 + body.size());
    // The length counts the type byte but not itself: a heartbeat, whose body is empty, goes out
    // as length 1 and five bytes in all.
    out.u32(quint32(body.size() + 1));
    out.u8(type);
    out.raw(body);
    return out.take();
}

QByteArray PeerWire::nameBytes(const QString &name)
{
    QByteArray utf8 = name.toUtf8();
    // The limit is in UTF-8 bytes, not characters: 600 letters of two bytes each make 1200 bytes
    // and are cut to 1024.
    if (utf8.size() > MaxName)
        utf8.truncate(MaxName); // callers never send such names; the peer would refuse them
    return utf8;
}

void PeerWire::appendName(ByteWriter &out, const QString &name)
{
    const QByteArray utf8 = nameBytes(name);
    // MaxName keeps the size within the 16-bit length. The name must not be empty, since
    // readName() refuses a length of 0.
    out.u16(quint16(utf8.size()));
    out.raw(utf8);
}

bool PeerWire::readName(ByteReader &in, QString &name, Recent *recent)
{
    quint16 n = 0;
    if (!in.u16(n))
        return false;
    if (n == 0 || n > MaxName)
        return in.fail(QStringLiteral("bad name length %1").arg(n));
    // This pointer is into the frame itself and stays good after skip() moves the reader on, so
    // the lookup below compares without copying anything.
    const char *bytes = in.peek(n);
    if (!bytes)
        return in.fail(QStringLiteral("truncated"));
    in.skip(n);
    if (recent) {
        for (int i = 0; i < Recent::Slots; ++i) {
            // The sizes are compared first, so memcmp never runs past the stored key. On a hit the
            // QString made earlier is shared and no UTF-8 is converted.
            if (recent->nameBytes[i].size() == n && std::memcmp(recent->nameBytes[i].constData(), bytes, n) == 0) {
                name = recent->names[i];
                return true;
            }
        }
    }
    name = QString::fromUtf8(bytes, n);
    if (recent) {
        // The slots are a ring: the ninth different name overwrites the first. A hit moves
        // nothing, so what goes is the oldest entry, not the one longest unused.
        const int i = recent->nextName;
        recent->nextName = (i + 1) % Recent::Slots;
        // The key has to be a deep copy. The body may only refer to bytes owned elsewhere, as
        // PeerFrames::body() does, and Recent outlives them.
        recent->nameBytes[i] = QByteArray(bytes, n);
        recent->names[i] = name;
    }
    return true;
}

namespace {
// The header of a frame appended at start; finish() fills in its length.
void beginFrame(ByteWriter &out, quint8 type, const QByteArray &name, int values)
{
    // Room for the header, the name, numbers, a short tag and numbers as
    // values; anything larger grows the buffer.
    const int need = out.size() + 64 + name.size() + 9 * values;
    // At least doubling the room keeps a long run of appended frames from reallocating for each
    // one. With 900 bytes written, a capacity of 1000, a 10-byte name and 4 values, need is 900 +
    // 64 + 10 + 36 = 1010, so 2000 are reserved.
    if (need > out.capacity())
        out.reserve(qMax(need, 2 * out.capacity()));
    // Stands in for the length, which is unknown until the tag and values are encoded.
    out.u32(0);
    out.u8(type);
    out.u16(quint16(name.size()));
    out.raw(name);
}

// Call this before anything of the next frame is appended, because everything from start to the
// end of out is counted.
void finishFrame(ByteWriter &out, int start)
{
    // A frame begun at 100 in a buffer that now ends at 150 gets the length 150 - 100 - 4 = 46.
    out.patch32(start, quint32(out.size() - start - PeerWire::HeaderSize));
}

// A tag taken from recent when its bytes are those of a recent text tag;
// otherwise read, and remembered when it is a text.
bool readTag(ByteReader &in, QVariant &tag, PeerWire::Recent *recent)
{
    // Five bytes are the type of the element and its 32-bit length. A shorter rest, or another
    // type, is left to ValueCodec::read(), which also reports what is wrong with it.
    const char *head = in.peek(5);
    if (!recent || !head || quint8(head[0]) != ValueCodec::TagString)
        return ValueCodec::read(in, tag);
    const quint32 length = qFromBigEndian<quint32>(head + 1);
    // Added up in 64 bits, because a length near the top of the 32-bit range would wrap to a small
    // size.
    const qint64 size = 5 + qint64(length);
    // The length 0xffffffff is not taken as a byte count here; such a tag goes to the general
    // reader.
    const char *bytes = length != 0xffffffffu ? in.peek(size) : nullptr;
    if (!bytes)
        return ValueCodec::read(in, tag);
    for (int i = 0; i < PeerWire::Recent::Slots; ++i) {
        if (recent->tagBytes[i].size() == size && std::memcmp(recent->tagBytes[i].constData(), bytes, size_t(size)) == 0) {
            tag = recent->tags[i];
            return in.skip(size);
        }
    }
    // Only a tag that was read successfully is remembered, so a later hit on the same bytes can
    // skip them without validating again.
    if (!ValueCodec::read(in, tag))
        return false;
    const int i = recent->nextTag;
    recent->nextTag = (i + 1) % PeerWire::Recent::Slots;
    recent->tagBytes[i] = QByteArray(bytes, int(size));
    recent->tags[i] = tag;
    return true;
}

// A name as readName() reads it, passed over.
bool skipName(ByteReader &in)
{
    quint16 n = 0;
    if (!in.u16(n))
        return false;
    // Keep these limits and messages the same as in readName(), or check() and decode() would
    // disagree about a body.
    if (n == 0 || n > PeerWire::MaxName)
        return in.fail(QStringLiteral("bad name length %1").arg(n));
    if (!in.peek(n))
        return in.fail(QStringLiteral("truncated"));
    return in.skip(n);
}

} // namespace

void PeerWire::appendUpdate(ByteWriter &out, const QByteArray &name, quint16 index, const QVariant &tag,
                            const QVariant *values, int count, quint64 change)
{
    // Taken before the header is written, as out may already hold other frames.
    const int start = out.size();
    beginFrame(out, PeerMessage::Update, name, count);
    // The order change, index, tag, values is the one parse() reads back. The count given to
    // beginFrame() only sizes the buffer; the encoded array decides the length.
    out.u64(change);
    out.u16(index);
    ValueCodec::write(out, tag);
    ValueCodec::writeArray(out, values, count);
    finishFrame(out, start);
}

void PeerWire::appendReset(ByteWriter &out, const QByteArray &name, const QVariant &tag, const QVariant *values,
                           int count, quint64 change)
{
    const int start = out.size();
    beginFrame(out, PeerMessage::Reset, name, count);
    // A reset has no index field, so parse() reports index 0 for it.
    out.u64(change);
    ValueCodec::write(out, tag);
    ValueCodec::writeArray(out, values, count);
    finishFrame(out, start);
}

QByteArray PeerWire::hello(quint64 node, quint8 flags, const QByteArray &nonce)
{
    ByteWriter body;
    body.u32(Magic);
    body.u16(Version);
    body.u64(node);
    body.u8(flags);
    // The reader takes exactly NonceSize bytes, so a longer nonce is cut and a shorter one padded:
    // 10 bytes get 6 zeros. The whole body is then 1 + 4 + 2 + 8 + 1 + 16 = 32 bytes, within
    // MaxHandshakeFrame.
    QByteArray n = nonce.left(NonceSize);
    n.append(QByteArray(NonceSize - n.size(), '\0'));
    body.raw(n);
    return frame(PeerMessage::Hello, body.data());
}

QByteArray PeerWire::auth(const QByteArray &proof)
{
    // Brought to the fixed ProofSize in the same way; with the type byte the body is 33 bytes.
    QByteArray p = proof.left(ProofSize);
    p.append(QByteArray(ProofSize - p.size(), '\0'));
    return frame(PeerMessage::Auth, p);
}

QByteArray PeerWire::heartbeat()
{
    return frame(PeerMessage::Heartbeat, QByteArray());
}

QByteArray PeerWire::bye(quint8 reason)
{
    return frame(PeerMessage::Bye, QByteArray(1, char(reason)));
}

QByteArray PeerWire::announce(const QString &name, bool owner)
{
    ByteWriter body;
    body.u8(owner ? 1 : 0);
    appendName(body, name);
    return frame(PeerMessage::Announce, body.data());
}

QByteArray PeerWire::withdraw(const QString &name)
{
    ByteWriter body;
    appendName(body, name);
    return frame(PeerMessage::Withdraw, body.data());
}

QByteArray PeerWire::subscribe(const QString &name)
{
    ByteWriter body;
    appendName(body, name);
    return frame(PeerMessage::Subscribe, body.data());
}

QByteArray PeerWire::unsubscribe(const QString &name)
{
    ByteWriter body;
    appendName(body, name);
    return frame(PeerMessage::Unsubscribe, body.data());
}

QByteArray PeerWire::update(const QString &name, quint16 index, const QVariant &tag, const ZentVArray &values,
                            quint64 change)
{
    return update(name, index, tag, values.constData(), values.size(), change);
}

QByteArray PeerWire::update(const QString &name, quint16 index, const QVariant &tag, const QVariant *values,
                            int count, quint64 change)
{
    ByteWriter out;
    appendUpdate(out, nameBytes(name), index, tag, values, count, change);
    return out.take();
}

QByteArray PeerWire::reset(const QString &name, const QVariant &tag, const ZentVArray &values, quint64 change)
{
    return reset(name, tag, values.constData(), values.size(), change);
}

QByteArray PeerWire::reset(const QString &name, const QVariant &tag, const QVariant *values, int count,
                           quint64 change)
{
    ByteWriter out;
    appendReset(out, nameBytes(name), tag, values, count, change);
    return out.take();
}

QByteArray PeerWire::snapshot(const QString &name, const QVariant &tag, const ZentVArray &values)
{
    ByteWriter out;
    // A snapshot carries neither index nor change number, so it is built here and not through the
    // append functions.
    beginFrame(out, PeerMessage::Snapshot, nameBytes(name), values.size());
    ValueCodec::write(out, tag);
    ValueCodec::writeArray(out, values);
    finishFrame(out, 0);
    return out.take();
}

QByteArray PeerWire::applied(const QString &name, quint64 change)
{
    ByteWriter body;
    appendName(body, name);
    body.u64(change);
    return frame(PeerMessage::Applied, body.data());
}

namespace {
// Reads a frame body into out (Keep), or only checks it: one reading for
// both, so that a frame checked is a frame that decodes.
template <bool Keep>
bool parse(const QByteArray &body, PeerMessage *out, QString *error, PeerWire::Recent *recent)
{
    // With Keep false, out and recent are null; each use of them must stay behind a test of Keep.
    const auto name = [&](ByteReader &r) { return Keep ? PeerWire::readName(r, out->name, recent) : skipName(r); };
    const auto tag = [&](ByteReader &r) { return Keep ? readTag(r, out->tag, recent) : ValueCodec::skip(r); };
    // Set in both modes, since the range check on an update needs the number of values even when
    // none are kept.
    int count = 0;
    const auto values = [&](ByteReader &r) {
        if (!Keep)
            return ValueCodec::skipArray(r, &count);
        const bool ok = ValueCodec::readArray(r, out->values);
        count = out->values.size();
        return ok;
    };
    quint8 type = 0;
    quint16 index = 0;
    quint64 change = 0;
    quint8 flags = 0;
    bool named = false, tagged = false, valued = false;
    ByteReader r(body);
    // An empty body fails here, skips the switch and is refused with the reader's own error.
    bool ok = r.u8(type);
    if (ok) {
        switch (type) {
        case PeerMessage::Hello: {
            // The greeting keeps its layout in every version, so that a peer
            // of another version can be told which one it meets.
            quint32 magic = 0;
            quint16 version = 0;
            quint64 node = 0;
            QByteArray nonce;
            ok = r.u32(magic) && r.u16(version) && r.u64(node) && r.u8(flags)
                 && (Keep ? r.raw(PeerWire::NonceSize, nonce) : r.skip(PeerWire::NonceSize));
            // Only the magic is judged here. The version is handed to the caller as it came.
            if (ok && magic != PeerWire::Magic)
                ok = r.fail(QStringLiteral("not a peer link"));
            if (Keep) {
                out->version = version;
                out->node = node;
                out->nonce = nonce;
            }
            break;
        }
        case PeerMessage::Auth:
            ok = Keep ? r.raw(PeerWire::ProofSize, out->nonce) : r.skip(PeerWire::ProofSize);
            break;
        case PeerMessage::Heartbeat:
            break;
        case PeerMessage::Bye:
            ok = r.u8(flags);
            break;
        case PeerMessage::Announce: {
            quint8 owner = 0;
            ok = r.u8(owner) && name(r);
            // These flags say which fields the type has, not that they were read. After a failure
            // out may still hold an older name, so use it only when the result is true.
            named = true;
            if (ok && owner > 1)
                ok = r.fail(QStringLiteral("bad owner flag"));
            if (Keep)
                out->owner = owner == 1;
            break;
        }
        case PeerMessage::Withdraw:
        case PeerMessage::Subscribe:
        case PeerMessage::Unsubscribe:
            ok = name(r);
            named = true;
            break;
        case PeerMessage::Update:
            ok = name(r) && r.u64(change) && r.u16(index) && tag(r) && values(r);
            named = tagged = valued = true;
            // Index and count can each be fine and still not fit together, so this waits until
            // both are known.
            if (ok && !MemoryHeap::fits(index, count))
                ok = r.fail(QStringLiteral("values outside a publication"));
            break;
        case PeerMessage::Reset:
            ok = name(r) && r.u64(change) && tag(r) && values(r);
            named = tagged = valued = true;
            break;
        case PeerMessage::Snapshot:
            ok = name(r) && tag(r) && values(r);
            named = tagged = valued = true;
            break;
        case PeerMessage::Applied:
            ok = name(r) && r.u64(change);
            named = true;
            break;
        default:
            ok = r.fail(QStringLiteral("unknown message type 0x%1").arg(type, 2, 16, QLatin1Char('0')));
        }
    }
    if (Keep) {
        // Every field is set: out may be a message used before.
        out->type = type;
        out->index = index;
        out->change = change;
        out->flags = flags;
        if (type != PeerMessage::Hello) {
            out->version = 0;
            out->node = 0;
        }
        if (type != PeerMessage::Announce)
            out->owner = false;
        if (type != PeerMessage::Hello && type != PeerMessage::Auth && !out->nonce.isNull())
            out->nonce = QByteArray();
        if (!named && !out->name.isNull())
            out->name = QString();
        if (!tagged && out->tag.isValid())
            out->tag = QVariant();
        if (!valued && !out->values.isEmpty())
            out->values.clear();
        // Counts the type byte but not the four length bytes.
        out->wireSize = body.size();
    }
    // A body must be used up exactly: a heartbeat with one more byte after its type is refused.
    if (ok && !r.atEnd())
        ok = r.fail(QStringLiteral("trailing bytes"));
    // Written only on failure; after a success the caller's string is left as it was.
    if (!ok && error)
        *error = r.error();
    return ok;
}
} // namespace

bool PeerWire::decode(const QByteArray &body, PeerMessage &out, QString *error, Recent *recent)
{
    return parse<true>(body, &out, error, recent);
}

bool PeerWire::check(const QByteArray &body, QString *error)
{
    return parse<false>(body, nullptr, error, nullptr);
}
