#pragma once
// One client connection of the simulated QNX equipment server: greets the
// client, announces every name it may subscribe, and handles what the client
// sends, one payload at a time (docs/qnx-server.md).
//
// Frames are cut by QXX::QnxFrameReader; a negative or oversized frame length
// closes the connection. A message that does not hold its record is dropped
// and the connection goes on; the warnings about dropped messages come at
// most once a second (DroppedMessages). A client that does not read what it
// is sent is disconnected (tarn::ReaderCheck: judged by what waits from
// before a message, never by the size of the message).
//
// Runs: in its listener's thread (the host's main thread).
#include "droppedmessages.h"
#include "qnxframereader.h"
#include "readercheck.h"

#include <QByteArray>
#include <QMap>
#include <QTcpSocket>

class IdSub;

class ServerCodex : public QTcpSocket
{
    Q_OBJECT
public:
    // connection: the listener's number for this connection.
    ServerCodex(quint64 connection, QObject *parent);
    // Deletes the subscribers, then the socket closes.
    ~ServerCodex() override;

    // Starts serving a connected, admitted socket: the greeting goes out.
    void begin();

    quint64 connection() const { return m_connection; }
    // The socket descriptor the connection was accepted with.
    qintptr acceptedDescriptor() const { return m_descriptor; }
    QList<IdSub *> subscriberList() const { return subscribers.values(); }

    // Sends one frame with the payload; nothing when the connection is not open.
    void send(const QByteArray &payload);

signals:
    // The connection closed or failed; the listener deletes it at its next tick.
    void signal_close(quint64 connection);

public slots:
    void slot_disconnected();
    void slot_recReady();
    void slot_stateChange(QAbstractSocket::SocketState state);
    void slot_NewPublication(QString name);

protected:
    // One handler per message kind a client may send.
    virtual void ParsePUBLISH_THIS(const QByteArray &payload) { Q_UNUSED(payload) }
    virtual void ParsePUBLISH_THIS_EXTRA(const QByteArray &payload) { Q_UNUSED(payload) }
    virtual void ParseSUBSCRIBE_TO_THIS(const QByteArray &payload);
    virtual void ParseUPDATE_THIS(const QByteArray &payload);
    virtual void ParseDELETE_ALL_PUBLISHERS(const QByteArray &payload) { Q_UNUSED(payload) }
    virtual void ParseDELETE_ALL_SUBSCRIBERS(const QByteArray &payload);
    virtual void ParseDELETE_THIS_PUBLISHER(const QByteArray &payload) { Q_UNUSED(payload) }
    virtual void ParseDELETE_THIS_SUBSCRIBER(const QByteArray &payload);
    virtual void ParseHEART_BEAT(const QByteArray &payload) { Q_UNUSED(payload) }

private:
    void handle(const QByteArray &payload);
    QString peerText() const;

    const quint64 m_connection;
    qintptr m_descriptor = -1;
    QXX::QnxFrameReader reader;
    QMap<int, IdSub *> subscribers; // by the client's subscriber id
    bool init = true;
    tarn::ReaderCheck readerCheck{this};
    DroppedMessages drops;
};
