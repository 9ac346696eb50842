/*
 * Each socket's bytes go through read(), which cuts them into payloads, logs them in received and
 * passes them to handle(). A client's 'D' ends in publish(), the same method a test calls, so it
 * changes the store and goes out to every subscriber of the name, the sender included.
 * Subscriptions and partial frames are kept per connection, while the store is shared by all.
 * Everything is driven by Qt signals, so the server's thread must run an event loop.
 */
#pragma once
// A QNX bridge server for tests, on 127.0.0.1: greeting, heartbeats, one
// announcement per name, remote subscribers with their 'G', 'O' and 'D'
// replies, and every change sent back to the subscribers, as the equipment
// serves them. Its content is a plain map of names to values.
#include "qnxframe.h"

#include <QHostAddress>
#include <QMap>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtEndian>

class QnxTestServer : public QTcpServer
{
    Q_OBJECT
public:
    // The timer runs from construction, before start(); with no connections a beat goes nowhere.
    // The heartBeats flag is tested at every beat, so a test can silence and resume them at run
    // time.
    explicit QnxTestServer(QObject *parent = nullptr) : QTcpServer(parent)
    {
        connect(&m_heartBeat, &QTimer::timeout, this, [this] {
            if (heartBeats)
                sendPayload(QByteArray("Z"));
        });
        m_heartBeat.start(100);
        connect(this, &QTcpServer::newConnection, this, &QnxTestServer::accept);
    }
    // The sockets are children of the QTcpServer base and would outlive m_connections, so they are
    // detached while the members their handlers use still exist.
    ~QnxTestServer() override { dropConnections(); }

    // Port 0 lets the system pick a free port.
    bool start(quint16 port = 0) { return listen(QHostAddress::LocalHost, port); }
    void setHeartBeatInterval(int ms) { m_heartBeat.start(ms); }

    // Sends raw bytes (frames or not) to every connection.
    void sendRaw(const QByteArray &bytes)
    {
        for (QTcpSocket *socket : m_connections.keys())
            socket->write(bytes);
    }
    void sendPayload(const QByteArray &payload) { sendRaw(QXX::QnxFrame::frame(payload)); }

    // Stores values at index and sends the change to the name's subscribers;
    // a new name is announced.
    void publish(const QString &name, int index, const ZentVArray &values)
    {
        // Must be asked before store[name], which inserts a missing name.
        const bool isNew = !store.contains(name);
        ZentVArray &content = store[name];
        // Content grows but never shrinks: 3 values at index 2 need at least 5 elements, and
        // values outside the written range stay as they were.
        if (content.size() < index + values.size())
            content.resize(index + values.size());
        for (int i = 0; i < values.size(); ++i)
            content[index + i] = values.at(i);
        // The announcement goes out before any update of the new name.
        if (isNew)
            sendPayload(announcement(name));
        // Only the changed values are sent, with their start index. A connection holding two ids
        // for the name gets one update per id.
        for (auto c = m_connections.begin(); c != m_connections.end(); ++c) {
            for (auto s = c->subscribers.cbegin(); s != c->subscribers.cend(); ++s) {
                if (s.value() == name)
                    c.key()->write(QXX::QnxFrame::frame(QXX::QnxFrame::update(s.key(), quint32(index), values)));
            }
        }
    }

    // The subscriber id of the name on any connection, -1 when none.
    qint32 subscriberId(const QString &name) const
    {
        for (const Connection &c : m_connections) {
            for (auto s = c.subscribers.cbegin(); s != c.subscribers.cend(); ++s) {
                if (s.value() == name)
                    return s.key();
            }
        }
        return -1;
    }

    QList<QByteArray> receivedOf(char kind) const
    {
        QList<QByteArray> out;
        for (const QByteArray &payload : received) {
            if (payload.at(0) == kind)
                out.append(payload);
        }
        return out;
    }

    int connectionCount() const { return m_connections.size(); }
    // Counts connections ever accepted and does not fall when one closes, so a reconnect shows as
    // an increase.
    int acceptedCount() const { return m_accepted; }

    void dropConnections()
    {
        const auto sockets = m_connections.keys();
        // The map is emptied and the handlers are disconnected before abort(), whose disconnected
        // signal would otherwise run the handler from accept() and remove and delete the socket
        // there as well.
        m_connections.clear();
        for (QTcpSocket *socket : sockets) {
            socket->disconnect(this);
            socket->abort();
            socket->deleteLater();
        }
    }

    // The five zero bytes are the name's terminator and a 32-bit 0, so the name "AB" gives 8
    // bytes.
    static QByteArray announcement(const QString &name)
    {
        return QByteArray("A") + name.toLatin1() + QByteArray(5, '\0');
    }

    // Names put in directly are announced only to connections accepted later; publish() also tells
    // those already open.
    QMap<QString, ZentVArray> store;
    QList<QByteArray> received; // every payload from the clients, in order
    bool heartBeats = true;
    bool answerSubscriptions = true; // false: a 'C' gets no 'G', 'O' or 'D'

private:
    // Subscriber ids are chosen by the client and are unique only within its connection, so each
    // connection has its own map.
    struct Connection
    {
        QByteArray buffer;
        qint32 pending = 0; // payload length of the frame being read, 0 when none
        QMap<qint32, QString> subscribers;
    };

    void accept()
    {
        // One newConnection signal may stand for several waiting sockets.
        while (QTcpSocket *socket = nextPendingConnection()) {
            ++m_accepted;
            m_connections.insert(socket, Connection());
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                m_connections.remove(socket);
                socket->deleteLater();
            });
            // A new client sees the greeting first, then a heartbeat, then the names already
            // stored.
            socket->write(QXX::QnxFrame::frame(QByteArray("Y1.0", 4)));
            socket->write(QXX::QnxFrame::frame(QByteArray("Z")));
            for (auto it = store.cbegin(); it != store.cend(); ++it)
                socket->write(QXX::QnxFrame::frame(announcement(it.key())));
        }
    }

    void read(QTcpSocket *socket)
    {
        auto it = m_connections.find(socket);
        if (it == m_connections.end())
            return;
        it->buffer.append(socket->readAll());
        for (;;) {
            if (it->pending == 0) {
                if (it->buffer.size() < 4)
                    return;
                // The length is taken off the buffer and remembered, so a payload arriving in
                // pieces is resumed on the next readyRead.
                it->pending = qFromLittleEndian<qint32>(it->buffer.constData());
                it->buffer.remove(0, 4);
            }
            if (it->buffer.size() < it->pending)
                return;
            const QByteArray payload = it->buffer.left(it->pending);
            it->buffer.remove(0, it->pending);
            it->pending = 0;
            received.append(payload);
            handle(socket, *it, payload);
        }
    }

    void handle(QTcpSocket *socket, Connection &c, const QByteArray &payload)
    {
        const char *p = payload.constData();
        switch (payload.at(0)) {
        case 'C': {
            if (payload.size() < 17)
                return;
            const qint32 id = qFromLittleEndian<qint32>(p + 1);
            const quint32 length = qFromLittleEndian<quint32>(p + 5);
            // The cap is tested first, so the conversion to int cannot overflow. The name starts
            // right after the 17-byte record.
            if (length > 512 || payload.size() < 17 + int(length))
                return;
            QByteArray name = payload.mid(17, int(length));
            // "TE\0MP" becomes "TE"; without a zero byte, "TEMP\r" loses its carriage return and
            // becomes "TEMP".
            const int zero = name.indexOf('\0');
            if (zero >= 0)
                name.truncate(zero);
            else if (!name.isEmpty() && !QChar(name.back()).isPrint())
                name.chop(1);
            // A repeated id keeps its first name and gets no reply.
            if (c.subscribers.contains(id))
                return;
            // Registered even when answerSubscriptions is false, so a later publish() still sends
            // updates to this id.
            c.subscribers.insert(id, QString::fromLatin1(name));
            if (!answerSubscriptions)
                return;
            QByteArray created("G");
            created.append(reinterpret_cast<const char *>(&id), 4);
            // 1 kind byte, 4 of id and 167 zeros make the 172 bytes of the record.
            created.append(QByteArray(167, '\0'));
            QByteArray validity("O");
            validity.append(reinterpret_cast<const char *>(&id), 4);
            // Two zero bytes and a 32-bit -1 complete the 11-byte record.
            validity.append(QByteArray::fromHex("0000ffffffff"));
            socket->write(QXX::QnxFrame::frame(created));
            socket->write(QXX::QnxFrame::frame(validity));
            // value() leaves the store unchanged for an unknown name, where operator[] would
            // create it and a later publish() would not announce it.
            const ZentVArray content = store.value(QString::fromLatin1(name));
            if (!content.isEmpty())
                socket->write(QXX::QnxFrame::frame(QXX::QnxFrame::update(id, 0, content)));
            break;
        }
        case 'D': {
            if (payload.size() < 185)
                return;
            const qint32 id = qFromLittleEndian<qint32>(p + 1);
            // Ids are resolved within the sending connection, so a client can write only through
            // its own subscriptions.
            if (!c.subscribers.contains(id))
                return;
            const quint32 index = qFromLittleEndian<quint32>(p + 172);
            const quint32 count = qFromLittleEndian<quint32>(p + 176);
            const quint32 size = qFromLittleEndian<quint32>(p + 180);
            const quint8 type = quint8(p[184]);
            if (type > 5) // the equipment reads types 0 to 5 only
                return;
            ZentVArray values;
            // Checks count and size against the bytes after the 185-byte header; on failure the
            // store stays untouched.
            if (!QXX::QnxFrame::decodeElements(type, size, count, p + 185, payload.size() - 185, &values))
                return;
            publish(c.subscribers.value(id), int(index), values);
            break;
        }
        case 'K':
            // Removing an unknown id has no effect.
            if (payload.size() >= 5)
                c.subscribers.remove(qFromLittleEndian<qint32>(p + 1));
            break;
        case 'I':
            // Ends the subscriptions of this connection only.
            c.subscribers.clear();
            break;
        default:
            break;
        }
    }

    QMap<QTcpSocket *, Connection> m_connections;
    QTimer m_heartBeat;
    int m_accepted = 0;
};
