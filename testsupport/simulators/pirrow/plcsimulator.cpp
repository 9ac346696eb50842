/*
 * Plays a controller that answers EtherNet/IP requests for named tags held in memory. The peer
 * cuts the byte stream into whole frames and hands each to respond() in its own thread; respond()
 * checks session and envelope, serve() unwraps a routed message, and tagService() reads or writes
 * the tag's bytes. The test's thread sets tags and faults and reads the log through the public
 * methods, so both sides meet under m_mutex. respond() holds that lock for the whole request, and
 * the helpers it calls rely on this and take no lock themselves.
 */
#include "plcsimulator.h"
#include "loopback.h"

#include <QMutexLocker>
#include <QtEndian>

namespace {

quint16 le16(const QByteArray &b, int at)
{
    // Reads without a bounds check, so callers test the size first; le32 has the same rule.
    return qFromLittleEndian<quint16>(b.constData() + at);
}

quint32 le32(const QByteArray &b, int at)
{
    return qFromLittleEndian<quint32>(b.constData() + at);
}

void put16(QByteArray &b, quint16 v)
{
    b.append(char(v & 0xFF)).append(char(v >> 8));
}

void put32(QByteArray &b, quint32 v)
{
    put16(b, quint16(v & 0xFFFF));
    put16(b, quint16(v >> 16));
}

int sizeOf(quint16 type)
{
    switch (type) {
    case PlcSimulator::Bool:
    case PlcSimulator::Sint:
        return 1;
    case PlcSimulator::Int:
        return 2;
    case PlcSimulator::Dint:
    case PlcSimulator::Real:
        return 4;
    case PlcSimulator::Lint:
        return 8;
    default:
        return 0;
    }
}

// Another type code of the same element size.
quint16 otherType(quint16 type)
{
    switch (type) {
    case PlcSimulator::Bool:
        return PlcSimulator::Sint;
    case PlcSimulator::Sint:
        return PlcSimulator::Bool;
    case PlcSimulator::Dint:
        return PlcSimulator::Real;
    case PlcSimulator::Real:
        return PlcSimulator::Dint;
    default:
        return 0x00C7; // UINT for INT, UINT for LINT too
    }
}

// A CIP reply: service with the reply flag, status, extended status words, data.
QByteArray cipReply(quint8 service, quint8 status, const QVector<quint16> &extended = {}, const QByteArray &data = {})
{
    QByteArray r;
    // The reply flag is the top bit, so service 0x52 is answered as 0xD2. The fourth byte counts
    // the extended status in 16-bit words, not bytes.
    r.append(char(service | 0x80)).append(char(0)).append(char(status)).append(char(extended.size()));
    for (quint16 w : extended)
        put16(r, w);
    r.append(data);
    return r;
}

QByteArray header(quint16 command, quint16 length, quint32 session, quint32 status, const QByteArray &context)
{
    // Comes to 24 bytes with the 8-byte context that respond() cuts from the request and echoes.
    // The length field covers only what follows the header.
    QByteArray h;
    put16(h, command);
    put16(h, length);
    put32(h, session);
    put32(h, status);
    h.append(context);
    put32(h, 0);
    return h;
}

// The tag service of a message, inside an Unconnected Send or not.
quint8 peekService(const QByteArray &cip)
{
    if (cip.size() < 2)
        return 0;
    const quint8 service = quint8(cip.at(0));
    // The path length is in words. For an Unconnected Send with its two-word path, at is 6; four
    // more bytes (tick, ticks, size) lead to byte 10, the service of the embedded message.
    const int at = 2 + 2 * quint8(cip.at(1));
    if (service == 0x52 && cip.mid(2, 4) == QByteArray::fromHex("20062401") && cip.size() > at + 4)
        return quint8(cip.at(at + 4));
    return service;
}

} // namespace

PlcSimulator::PlcSimulator(tarntest::LoopbackAddress &own, quint16 port) : m_peer(own, port)
{
    m_peer.setFramer([](const QByteArray &pending) {
        if (pending.size() < 24)
            return 0;
        // The length at offset 2 leaves out the header, so a frame announcing 4 bytes is 28 long.
        // Returning 0 makes the peer wait for more, which lets respond() read header fields
        // unchecked.
        const int whole = 24 + le16(pending, 2);
        return pending.size() >= whole ? whole : 0;
    });
    m_peer.setResponder([this](const QByteArray &frame) { return respond(frame); });
}

QString PlcSimulator::gateway() const
{
    const QString host = m_peer.host().toString();
    return m_peer.port() == 44818 ? host : host + QLatin1Char(':') + QString::number(m_peer.port());
}

void PlcSimulator::setRouted(bool routed)
{
    QMutexLocker lock(&m_mutex);
    m_routed = routed;
}

void PlcSimulator::setReplyLimit(int bytes)
{
    QMutexLocker lock(&m_mutex);
    m_replyLimit = bytes;
}

int PlcSimulator::replyLimit() const
{
    QMutexLocker lock(&m_mutex);
    return m_replyLimit;
}

void PlcSimulator::addTag(const QString &name, Type type, int count)
{
    QMutexLocker lock(&m_mutex);
    Tag t;
    t.type = type;
    t.count = count;
    // The byte array keeps exactly count elements, three Dint giving 12 zero bytes; tagService()
    // computes its offsets from type and count and depends on that size.
    t.bytes = QByteArray(sizeOf(type) * count, '\0');
    m_tags.insert(name, t);
}

void PlcSimulator::setBytes(const QString &name, const QByteArray &bytes)
{
    QMutexLocker lock(&m_mutex);
    Tag &t = m_tags[name];
    Q_ASSERT(bytes.size() == t.bytes.size());
    t.bytes = bytes;
}

QByteArray PlcSimulator::bytes(const QString &name) const
{
    QMutexLocker lock(&m_mutex);
    return m_tags.value(name).bytes;
}

void PlcSimulator::setDint(const QString &name, int index, qint32 value)
{
    QMutexLocker lock(&m_mutex);
    Tag &t = m_tags[name];
    // Needs a tag already added and an index below its count; element 3 starts at byte 12.
    qToLittleEndian(value, t.bytes.data() + 4 * index);
}

qint32 PlcSimulator::dint(const QString &name, int index) const
{
    QMutexLocker lock(&m_mutex);
    return qFromLittleEndian<qint32>(m_tags.value(name).bytes.constData() + 4 * index);
}

void PlcSimulator::setFault(Fault fault, int times, quint8 service)
{
    QMutexLocker lock(&m_mutex);
    // One fault is held at a time, so a new call replaces the previous one along with its
    // remaining count.
    m_fault = fault;
    m_faultTimes = times;
    m_faultService = service;
}

void PlcSimulator::setErrorStatus(quint8 status)
{
    QMutexLocker lock(&m_mutex);
    m_errorStatus = status;
}

void PlcSimulator::restart()
{
    {
        QMutexLocker lock(&m_mutex);
        m_sessions.clear();
        // The counter moves on instead of starting over, so a client that keeps using a handle
        // from before the restart is refused by respond().
        m_nextSession += 0x100;
    }
    // Called with the mutex released: dropLinks() returns only once the peer's thread has closed
    // the links, and that thread may be waiting for the mutex in respond().
    m_peer.dropLinks();
}

QVector<PlcSimulator::Request> PlcSimulator::requests() const
{
    QMutexLocker lock(&m_mutex);
    return m_requests;
}

int PlcSimulator::count(quint8 service) const
{
    QMutexLocker lock(&m_mutex);
    int n = 0;
    // For a routed message the logged service is that of the embedded message, not 0x52. Service 0
    // counts every SendRRData frame, those refused for their session included.
    for (const Request &r : m_requests)
        n += (r.command == SendRRData && (service == 0 || r.service == service)) ? 1 : 0;
    return n;
}

int PlcSimulator::registrations() const
{
    QMutexLocker lock(&m_mutex);
    int n = 0;
    for (const Request &r : m_requests)
        n += r.command == RegisterSession ? 1 : 0;
    return n;
}

void PlcSimulator::clearRequests()
{
    QMutexLocker lock(&m_mutex);
    m_requests.clear();
}

bool PlcSimulator::takeFault(Fault kind)
{
    // A call that returns true uses up one occurrence, so callers ask only at the point where the
    // fault would act. With times 2 the second hit brings the count to 0 and ends the fault; a
    // negative count is not decremented and lasts until replaced.
    if (m_fault != kind || m_faultTimes == 0 || (m_faultService != 0 && m_faultService != m_currentService))
        return false;
    if (m_faultTimes > 0 && --m_faultTimes == 0)
        m_fault = Fault::None;
    return true;
}

QByteArray PlcSimulator::respond(const QByteArray &frame)
{
    QMutexLocker lock(&m_mutex);
    Request logged;
    logged.command = le16(frame, 0);
    logged.session = le32(frame, 4);
    const QByteArray context = frame.mid(12, 8);
    const QByteArray data = frame.mid(24);
    // Appends the request to the log on whichever return path is taken, with the fields filled in
    // by then. Being declared after the lock, it is destroyed first, so the append still happens
    // under the mutex.
    struct Log
    {
        QVector<Request> &log;
        Request &r;
        ~Log() { log << r; }
    } log{m_requests, logged};

    // Must be set before the first takeFault(), which compares it with the fault's service. It
    // stays 0 for frames carrying no message, so a fault limited to one service passes them by.
    m_currentService = 0;
    if (logged.command == SendRRData && data.size() >= 16)
        m_currentService = peekService(data.mid(16));
    // Checked before anything is carried out: a muted registration opens no session and a muted
    // write changes no tag, yet both are logged.
    if (takeFault(Fault::Mute))
        return QByteArray();

    switch (logged.command) {
    case RegisterSession: {
        // Registration needs exactly 4 bytes starting with version 1. Otherwise the reply carries
        // session 0, a nonzero status and the version that is accepted.
        if (data.size() != 4 || le16(data, 0) != 1)
            return header(RegisterSession, 4, 0, 0x69, context) + QByteArray::fromHex("01000000");
        const quint32 session = m_nextSession++;
        m_sessions << session;
        return header(RegisterSession, 4, session, 0, context) + data;
    }
    case UnRegisterSession:
        m_sessions.removeAll(logged.session);
        // This command gets no reply; an empty array makes the peer send nothing.
        return QByteArray();
    case SendRRData:
        break;
    default:
        return header(logged.command, 0, logged.session, 0x01, context);
    }

    if (!m_sessions.contains(logged.session))
        return header(SendRRData, 0, logged.session, 0x64, context);
    // Interface handle, timeout, two items: null address, unconnected data.
    if (data.size() < 16 || le32(data, 0) != 0 || le16(data, 6) != 2 || le16(data, 8) != 0 || le16(data, 10) != 0
        || le16(data, 12) != 0xB2 || le16(data, 14) != data.size() - 16)
        return header(SendRRData, 0, logged.session, 0x65, context);
    const QByteArray cip = data.mid(16);
    const QMap<QString, Tag> before = m_tags; // shared until a write changes it
    // Served even when an error status is to be sent, so that the log still receives tag, count
    // and data; the copy taken above then undoes any write.
    QByteArray reply = serve(cip, logged, false);
    if (takeFault(Fault::ErrorStatus)) {
        // A refused request changes nothing.
        m_tags = before;
        reply = cipReply(logged.service ? logged.service : quint8(cip.at(0)), m_errorStatus);
    }

    quint32 session = logged.session;
    if (takeFault(Fault::WrongSession))
        session += 1;
    // Only the item length is falsified; the frame header keeps the true size so the client can
    // still cut the frame. A 30-byte reply gives a header length of 46 and, with the fault, an
    // item length of 130.
    int announced = reply.size();
    if (takeFault(Fault::OversizedLength))
        announced += 100;
    // Same 16-byte layout as checked in the request: handle, timeout, item count, empty address
    // item, then the data item's type and length.
    QByteArray body;
    put32(body, 0);
    put16(body, 0);
    put16(body, 2);
    put16(body, 0);
    put16(body, 0);
    put16(body, 0xB2);
    put16(body, quint16(announced));
    body += reply;
    return header(SendRRData, quint16(body.size()), session, 0, context) + body;
}

QByteArray PlcSimulator::serve(const QByteArray &cip, Request &logged, bool)
{
    if (cip.size() < 2 || cip.size() < 2 + 2 * quint8(cip.at(1)))
        return cipReply(cip.isEmpty() ? 0 : quint8(cip.at(0)), 0x04);
    const quint8 service = quint8(cip.at(0));
    const QByteArray path = cip.mid(2, 2 * quint8(cip.at(1)));
    QByteArray data = cip.mid(2 + path.size());

    bool routed = false;
    quint8 inner = service;
    QByteArray innerPath = path;
    if (service == 0x52 && path == QByteArray::fromHex("20062401")) {
        // Unconnected Send: tick, ticks, size, message, pad, route size, reserved, route.
        routed = true;
        logged.routed = true;
        if (data.size() < 4)
            return cipReply(service, 0x13);
        const int size = le16(data, 2);
        // An odd message is followed by a pad byte that its size does not count. With size 9,
        // padded is 10, the route size sits at data byte 14 and the route starts at byte 16.
        const int padded = size + (size % 2);
        if (data.size() < 4 + padded + 2)
            return cipReply(service, 0x13);
        const QByteArray message = data.mid(4, size);
        const int routeWords = quint8(data.at(4 + padded));
        const QByteArray route = data.mid(4 + padded + 2);
        if (route.size() != 2 * routeWords || message.size() < 2 || message.size() < 2 + 2 * quint8(message.at(1)))
            return cipReply(service, 0x04);
        logged.route = route;
        logged.service = quint8(message.at(0));
        // Route refusals answer for the outer service and append the route's length in words and a
        // zero byte. Only port 1, slot 0 (bytes 01 00) gets through, and only while the controller
        // is set as routed.
        if (!m_routed || route.size() < 2 || route.at(0) != 1)
            return cipReply(service, 0x01, {0x0311}) + QByteArray(1, char(route.size() / 2)) + QByteArray(1, 0);
        if (route != QByteArray::fromHex("0100"))
            return cipReply(service, 0x01, {0x0312}) + QByteArray(1, char(route.size() / 2)) + QByteArray(1, 0);
        // From here the embedded message is treated like one sent directly, and replies carry its
        // service instead of the outer one.
        inner = quint8(message.at(0));
        innerPath = message.mid(2, 2 * quint8(message.at(1)));
        data = message.mid(2 + innerPath.size());
    } else {
        logged.service = service;
    }

    // Answered with or without a route, unlike the tag services below.
    if (inner == GetAttributeAll && innerPath == QByteArray::fromHex("20012401"))
        return cipReply(inner, 0, {}, identity());
    if (inner == ReadTag || inner == WriteTag || inner == ReadTagFragmented || inner == WriteTagFragmented) {
        // A controller on a backplane is reached through its route only.
        if (m_routed && !routed)
            return cipReply(inner, 0x08);
        return tagService(inner, innerPath, data, logged);
    }
    return cipReply(inner, 0x08);
}

QByteArray PlcSimulator::tagService(quint8 service, const QByteArray &path, const QByteArray &data, Request &logged)
{
    // Symbolic segments joined with ".", at most one element index at the end.
    QString name;
    qint64 index = -1;
    int at = 0;
    while (at < path.size()) {
        const quint8 kind = quint8(path.at(at));
        if (kind == 0x91 && at + 1 < path.size()) {
            const int len = quint8(path.at(at + 1));
            // A name after an index is refused, which keeps the index last. A five-letter name
            // takes 8 bytes: kind, length, five characters and a pad to an even size.
            if (index >= 0 || at + 2 + len > path.size())
                return cipReply(service, 0x04);
            if (!name.isEmpty())
                name += QLatin1Char('.');
            name += QString::fromLatin1(path.mid(at + 2, len));
            at += 2 + len + (len % 2);
        } else if (kind == 0x28 && at + 1 < path.size() && index < 0) {
            index = quint8(path.at(at + 1));
            at += 2;
        } else if (kind == 0x29 && at + 3 < path.size() && index < 0) {
            // The wider index forms have a pad byte after the kind, so the value begins two bytes
            // in: 29 00 2C 01 is element 300. The one-byte form has none.
            index = le16(path, at + 2);
            at += 4;
        } else if (kind == 0x2A && at + 5 < path.size() && index < 0) {
            index = le32(path, at + 2);
            at += 6;
        } else {
            return cipReply(service, 0x04);
        }
    }
    logged.tag = index >= 0 ? QStringLiteral("%1[%2]").arg(name).arg(index) : name;
    if (!m_tags.contains(name))
        return cipReply(service, 0x04);
    // Reached only for a known name, since operator[] would otherwise add an empty tag.
    Tag &tag = m_tags[name];
    const int size = sizeOf(tag.type);
    // No index means the first element. A 32-bit index is capped so that start + count stays
    // within int and still fails the range check below.
    const int start = index < 0 ? 0 : int(qMin<qint64>(index, 1 << 30));

    const bool read = service == ReadTag || service == ReadTagFragmented;
    // Smallest parameter block: an element count (2 bytes), plus a type code for writes (2) and a
    // byte offset for the fragmented services (4).
    const int fixed = service == ReadTag ? 2 : service == ReadTagFragmented ? 6 : service == WriteTag ? 4 : 8;
    if (data.size() < fixed)
        return cipReply(service, 0x13);
    int at2 = 0;
    quint16 type = tag.type;
    if (!read) {
        type = le16(data, 0);
        at2 = 2;
        logged.type = type;
    }
    const int count = le16(data, at2);
    logged.elements = count;
    const quint32 offset = (service == ReadTagFragmented || service == WriteTagFragmented) ? le32(data, at2 + 2) : 0;
    logged.offset = offset;
    // The range is judged on the whole request, not the fragment: with 10 elements, start 8 and
    // count 3 is refused.
    if (count < 1 || start + count > tag.count)
        return cipReply(service, 0xFF, {0x2105});
    const int total = count * size;
    const int base = start * size;

    if (read) {
        if (offset > quint32(total))
            return cipReply(service, 0xFF, {0x2105});
        // Replies are cut to whole elements, but carry at least one so a client always advances.
        // Ten Dint with a limit of 18 give 16 bytes at a time: offsets 0 and 16 return status
        // 0x06, offset 32 returns the last 8 bytes with status 0.
        const int limit = qMax(size, (m_replyLimit / size) * size);
        const int left = total - int(offset);
        const int n = qMin(left, limit);
        QByteArray bytes = tag.bytes.mid(base + int(offset), n);
        const quint8 status = n < left ? 0x06 : 0x00;
        quint16 replyType = tag.type;
        // The data faults act after the status is chosen, so the reply still claims to be normal
        // while it is one element short or long, or names another type.
        if (takeFault(Fault::ShortData))
            bytes.chop(size);
        if (takeFault(Fault::LongData))
            bytes += QByteArray(size, '\x5A');
        if (takeFault(Fault::WrongType))
            replyType = otherType(tag.type);
        QByteArray payload;
        put16(payload, replyType);
        payload += bytes;
        return cipReply(service, status, {}, payload);
    }

    const QByteArray bytes = data.mid(service == WriteTag ? 4 : 8);
    // Logged before the checks, so a test can also see the bytes of a refused write.
    logged.data = bytes;
    if (type != tag.type)
        return cipReply(service, 0xFF, {0x2107});
    if (service == WriteTag) {
        // A plain write must bring exactly total bytes; too few and too many get different
        // statuses.
        if (bytes.size() < total)
            return cipReply(service, 0x13);
        if (bytes.size() > total)
            return cipReply(service, 0x15);
        tag.bytes.replace(base, total, bytes);
        return cipReply(service, 0);
    }
    if (offset + quint32(bytes.size()) > quint32(total))
        return cipReply(service, 0x15);
    // Each fragment is stored on arrival, with no record of whether the others follow. For ten
    // Dint, 8 bytes at offset 32 end exactly at 40 and fit; 12 bytes there are refused.
    tag.bytes.replace(base + int(offset), bytes.size(), bytes);
    return cipReply(service, 0);
}

QByteArray PlcSimulator::identity() const
{
    QByteArray d;
    put16(d, 0x0001);     // vendor
    put16(d, 0x000E);     // device type: programmable logic controller
    put16(d, 0x00A6);     // product code
    d.append(char(32)).append(char(11)); // revision
    put16(d, 0x0060);     // status: run
    put32(d, 0x0A1B2C3D); // serial number
    const QByteArray name("1756-L83E/B");
    // The name goes out as one length byte, here 11, and its characters without a terminator.
    d.append(char(name.size())).append(name);
    return d;
}
