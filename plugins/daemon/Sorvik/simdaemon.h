#pragma once
// One listener of the simulated QNX equipment server: accepts the clients
// that its PeerAccess admits, one ServerCodex each, and every 2000 ms deletes
// the connections that reported their close and sends a heartbeat to the
// others.
//
// Connections are kept by a number of their own that is never reused, not by
// socket descriptor: a new connection that receives the descriptor of one
// closed a moment ago is a different entry, and the closed one's deletion at
// the next tick does not touch it.
//
// Runs: in the thread that creates it (the host's main thread).
#include "peeraccess.h"

#include <QList>
#include <QMap>
#include <QTcpServer>

class QTimer;
class ServerCodex;

class SimDaemon : public QTcpServer
{
    Q_OBJECT
public:
    static constexpr int HeartBeatMs = 2000;

    // Listens at once at the access's LISTEN address; a failure leaves a
    // listener that accepts nothing, and listenError() says why (the caller
    // reports it). label names the instance in the log.
    SimDaemon(quint16 port, const tarn::PeerAccess &access, const QString &label, QObject *parent);
    // Deletes the timer and every connection (each with its subscribers),
    // then closes the server.
    ~SimDaemon() override;

    // Why it does not listen: a LISTEN or ALLOW value that cannot be read,
    // or the reason the port could not be taken; empty when it listens.
    QString listenError() const { return m_listenError; }
    // "<label>: listening on <address> port <n>, clients from <subnets>",
    // logged by the plugin once every listener of the instance listens.
    QString listeningText() const;

    // The connections held now, closed ones awaiting the next tick included.
    QList<ServerCodex *> connections() const { return servers.values(); }

public slots:
    void slot_timeout();
    void slot_closedSocket(quint64 connection);

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    QMap<quint64, ServerCodex *> servers; // by connection number
    QList<quint64> trash;                 // connections that reported their close
    QTimer *timer;
    quint64 lastConnection = 0;
    tarn::PeerAccess access;
    QString label;
    QString m_listenError;
    QString m_where;
};
