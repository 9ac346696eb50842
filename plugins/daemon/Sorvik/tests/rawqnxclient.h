#pragma once
// A QNX bridge client for the server's tests, written from the protocol's
// bytes alone (it shares no code with the server): frames are a 32-bit
// little-endian payload length and the payload; records are built and read
// at their fixed offsets. Waits have generous limits: a busy machine may be
// slow, and a wait ends as soon as its condition holds.
#include "signalwaiter.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QtEndian>

namespace raw {

inline QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

inline QByteArray le32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

inline quint32 readLe32(const QByteArray &bytes, int at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

inline QByteArray frame(const QByteArray &payload)
{
    return le32(quint32(payload.size())) + payload;
}

// 'C': kind, ID, NameLength, index, count, then the name bytes.
inline QByteArray subscribe(qint32 id, const QByteArray &name, quint32 nameLength)
{
    return QByteArray("C") + le32(quint32(id)) + le32(nameLength) + le32(0) + le32(0) + name;
}
inline QByteArray subscribe(qint32 id, const QByteArray &name)
{
    return subscribe(id, name, quint32(name.size()));
}

// 'D': kind, ID, sizePblId, 163 bytes of PblId, index, count, articleSize,
// articleType, then the elements.
inline QByteArray update(qint32 id, quint32 index, quint32 count, quint32 size, quint8 type, const QByteArray &elements)
{
    return QByteArray("D") + le32(quint32(id)) + le32(163) + QByteArray(163, '\0') + le32(index) + le32(count)
           + le32(size) + QByteArray(1, char(type)) + elements;
}

// A received 'D' at its offsets.
struct Update
{
    qint32 id = 0;
    quint32 index = 0;
    quint32 count = 0;
    quint32 size = 0;
    quint8 type = 0;
    QByteArray elements;
};

inline Update readUpdate(const QByteArray &payload)
{
    Update u;
    if (payload.size() < 185 || payload.at(0) != 'D')
        return u;
    u.id = qint32(readLe32(payload, 1));
    u.index = readLe32(payload, 172);
    u.count = readLe32(payload, 176);
    u.size = readLe32(payload, 180);
    u.type = quint8(payload.at(184));
    u.elements = payload.mid(185);
    return u;
}

class Client
{
public:
    // from: the source address to bind (none: the system's choice).
    explicit Client(quint16 port, const QHostAddress &from = QHostAddress())
    {
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] { take(); });
        if (!from.isNull())
            socket.bind(from);
        socket.connectToHost(QHostAddress::LocalHost, port);
        tarntest::waitUntil(
            [this] {
                return socket.state() != QAbstractSocket::HostLookupState
                       && socket.state() != QAbstractSocket::ConnectingState;
            },
            30000);
    }

    bool isConnected() const { return socket.state() == QAbstractSocket::ConnectedState; }
    void sendRaw(const QByteArray &bytes)
    {
        socket.write(bytes);
        socket.flush();
    }
    void send(const QByteArray &payload) { sendRaw(frame(payload)); }
    void close() { socket.disconnectFromHost(); }

    // Every payload received so far, in order.
    QList<QByteArray> payloads;
    qint64 bytesReceived = 0;

    int count(char kind) const
    {
        int n = 0;
        for (const QByteArray &p : payloads)
            n += p.at(0) == kind ? 1 : 0;
        return n;
    }
    QList<Update> updates(qint32 id) const
    {
        QList<Update> out;
        for (const QByteArray &p : payloads) {
            if (p.at(0) == 'D' && qint32(readLe32(p, 1)) == id)
                out << readUpdate(p);
        }
        return out;
    }
    bool waitFor(const std::function<bool()> &test, int timeoutMs = 30000)
    {
        return tarntest::waitUntil(test, timeoutMs);
    }
    bool waitForClose(int timeoutMs = 30000)
    {
        return tarntest::waitUntil([this] { return socket.state() == QAbstractSocket::UnconnectedState; },
                                   timeoutMs);
    }
    QTcpSocket socket;

private:
    void take()
    {
        const QByteArray bytes = socket.readAll();
        bytesReceived += bytes.size();
        buffer += bytes;
        while (buffer.size() >= 4) {
            const quint32 length = readLe32(buffer, 0);
            if (buffer.size() < 4 + int(length))
                return;
            payloads << buffer.mid(4, int(length));
            buffer.remove(0, 4 + int(length));
        }
    }
    QByteArray buffer;
};

} // namespace raw
