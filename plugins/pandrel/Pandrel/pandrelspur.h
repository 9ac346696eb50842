#pragma once
// The listener of one gateway instance: one TCP server on the instance's
// port and LISTEN address, one ClientInstance per admitted connection.
// Clients from addresses outside ALLOW are closed at once (peeraccess.h).
//
// Runs: in the host's main thread.
#include "peeraccess.h"

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QString>

class ClientInstance;
class PluginClass;
class QTcpServer;

class PandrelSpur : public QObject
{
    Q_OBJECT
public:
    // Listens at once; a failure leaves a listener that accepts nothing,
    // and errorString() says why (the caller reports it). label names the
    // instance in the log.
    PandrelSpur(quint16 port, QString prefix, PluginClass *plugin, QObject *parent,
                const tarn::PeerAccess &access = tarn::PeerAccess(), const QString &label = QStringLiteral("Pandrel"));
    // Deletes the clients (and their subscriptions), then the server, which
    // closes their connections.
    ~PandrelSpur() override;

    bool isListening() const;
    // Why the listener does not listen: a LISTEN or ALLOW value that cannot
    // be read, or the reason the port could not be taken; empty when it
    // listens.
    QString errorString() const { return error; }
    quint16 serverPort() const;
    QHostAddress serverAddress() const;
    QString prefix() const { return Prefix; }
    // The clients now connected, by number.
    QList<int> clientIds() const { return clients.keys(); }
    ClientInstance *client(int id) const { return clients.value(id, nullptr); }

public slots:
    void KnockKnock();
    void GoingDown(int id);

private:
    QTcpServer *server;
    PluginClass *Plugin;
    int PgNbr = 0;
    QHash<int, ClientInstance *> clients;
    QString Prefix;
    tarn::PeerAccess access;
    QString label;
    QString error;
};
