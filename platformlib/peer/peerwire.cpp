#include "peerwire.h"
#include "memoryheap.h"
#include "valuecodec.h"

using tarn::ByteReader;
using tarn::ByteWriter;
namespace ValueCodec = tarn::ValueCodec;

QByteArray PeerWire::frame(quint8 type, const QByteArray &body)
{
    ByteWriter out;
    out.reserve(HeaderSize + 1 + body.size());
    out.u32(quint32(body.size() + 1));
    out.u8(type);
    out.raw(body);
    return out.take();
}

namespace {
// A value frame written into one buffer, its length filled in at the end.
ByteWriter beginValues(quint8 type, const QString &name, int values)
{
    ByteWriter out;
    // Room for the header, the name, numbers, a short tag and numbers as
    // values; anything larger grows the buffer.
    out.reserve(64 + 3 * name.size() + 9 * values);
    out.u32(0);
    out.u8(type);
    return out;
}

QByteArray finish(ByteWriter &out)
{
    out.patch32(0, quint32(out.size() - PeerWire::HeaderSize));
    return out.take();
}
} // namespace

void PeerWire::appendName(ByteWriter &out, const QString &name)
{
    QByteArray utf8 = name.toUtf8();
    if (utf8.size() > MaxName)
        utf8.truncate(MaxName); // callers never send such names; the peer would refuse them
    out.u16(quint16(utf8.size()));
    out.raw(utf8);
}

bool PeerWire::readName(ByteReader &in, QString &name)
{
    quint16 n = 0;
    if (!in.u16(n))
        return false;
    if (n == 0 || n > MaxName)
        return in.fail(QStringLiteral("bad name length %1").arg(n));
    QByteArray utf8;
    if (!in.raw(n, utf8))
        return false;
    name = QString::fromUtf8(utf8);
    return true;
}

QByteArray PeerWire::hello(quint64 node, quint8 flags, const QByteArray &nonce)
{
    ByteWriter body;
    body.u32(Magic);
    body.u16(Version);
    body.u64(node);
    body.u8(flags);
    QByteArray n = nonce.left(NonceSize);
    n.append(QByteArray(NonceSize - n.size(), '\0'));
    body.raw(n);
    return frame(PeerMessage::Hello, body.data());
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
    ByteWriter body = beginValues(PeerMessage::Update, name, count);
    appendName(body, name);
    body.u64(change);
    body.u16(index);
    ValueCodec::write(body, tag);
    ValueCodec::writeArray(body, values, count);
    return finish(body);
}

QByteArray PeerWire::reset(const QString &name, const QVariant &tag, const ZentVArray &values, quint64 change)
{
    return reset(name, tag, values.constData(), values.size(), change);
}

QByteArray PeerWire::reset(const QString &name, const QVariant &tag, const QVariant *values, int count,
                           quint64 change)
{
    ByteWriter body = beginValues(PeerMessage::Reset, name, count);
    appendName(body, name);
    body.u64(change);
    ValueCodec::write(body, tag);
    ValueCodec::writeArray(body, values, count);
    return finish(body);
}

QByteArray PeerWire::snapshot(const QString &name, const QVariant &tag, const ZentVArray &values)
{
    ByteWriter body = beginValues(PeerMessage::Snapshot, name, values.size());
    appendName(body, name);
    ValueCodec::write(body, tag);
    ValueCodec::writeArray(body, values);
    return finish(body);
}

QByteArray PeerWire::applied(const QString &name, quint64 change)
{
    ByteWriter body;
    appendName(body, name);
    body.u64(change);
    return frame(PeerMessage::Applied, body.data());
}

bool PeerWire::decode(const QByteArray &body, PeerMessage &out, QString *error)
{
    out.wireSize = body.size();
    ByteReader r(body);
    bool ok = r.u8(out.type);
    if (ok) {
        switch (out.type) {
        case PeerMessage::Hello: {
            // The greeting keeps its layout in every version, so that a peer
            // of another version can be told which one it meets.
            quint32 magic = 0;
            ok = r.u32(magic) && r.u16(out.version) && r.u64(out.node) && r.u8(out.flags)
                 && r.raw(NonceSize, out.nonce);
            if (ok && magic != Magic)
                ok = r.fail(QStringLiteral("not a peer link"));
            break;
        }
        case PeerMessage::Auth:
            ok = r.raw(ProofSize, out.nonce);
            break;
        case PeerMessage::Heartbeat:
            break;
        case PeerMessage::Bye:
            ok = r.u8(out.flags);
            break;
        case PeerMessage::Announce: {
            quint8 owner = 0;
            ok = r.u8(owner) && readName(r, out.name);
            if (ok && owner > 1)
                ok = r.fail(QStringLiteral("bad owner flag"));
            out.owner = owner == 1;
            break;
        }
        case PeerMessage::Withdraw:
        case PeerMessage::Subscribe:
        case PeerMessage::Unsubscribe:
            ok = readName(r, out.name);
            break;
        case PeerMessage::Update:
            ok = readName(r, out.name) && r.u64(out.change) && r.u16(out.index) && ValueCodec::read(r, out.tag)
                 && ValueCodec::readArray(r, out.values);
            if (ok && !MemoryHeap::fits(out.index, out.values.size()))
                ok = r.fail(QStringLiteral("values outside a publication"));
            break;
        case PeerMessage::Reset:
            ok = readName(r, out.name) && r.u64(out.change) && ValueCodec::read(r, out.tag)
                 && ValueCodec::readArray(r, out.values);
            break;
        case PeerMessage::Snapshot:
            ok = readName(r, out.name) && ValueCodec::read(r, out.tag) && ValueCodec::readArray(r, out.values);
            break;
        case PeerMessage::Applied:
            ok = readName(r, out.name) && r.u64(out.change);
            break;
        default:
            ok = r.fail(QStringLiteral("unknown message type 0x%1").arg(out.type, 2, 16, QLatin1Char('0')));
        }
    }
    if (ok && !r.atEnd())
        ok = r.fail(QStringLiteral("trailing bytes"));
    if (!ok && error)
        *error = r.error();
    return ok;
}
