/*
 * Listens on one port and keeps the clients that connect to it. The constructor either starts
 * listening or leaves the reason in error, so the creator must check isListening before keeping
 * the object. KnockKnock turns each admitted connection into a ClientInstance stored under a new
 * number, and GoingDown takes it out when it signals its end.
 */
#include "pandrelspur.h"
#include "clientinstance.h"

#include <QTcpServer>
#include <QTcpSocket>

PandrelSpur::PandrelSpur(quint16 port, QString prefix, PluginClass *plugin, QObject *parent,
                         const tarn::PeerAccess &access, const QString &label)
    : QObject(parent), server(new QTcpServer(this)), Plugin(plugin), Prefix(prefix), access(access), label(label)
{
    connect(server, &QTcpServer::newConnection, this, &PandrelSpur::KnockKnock);
    if (!access.isValid()) {
        error = access.errorString();
        return;
    }
    const QHostAddress address = access.listenAddress();
    const QString where = address == QHostAddress(QHostAddress::Any) ? QStringLiteral("any address")
                                                                     : address.toString();
    if (!server->listen(address, port)) {
        error = QStringLiteral("cannot listen at PORT %1 on %2: %3").arg(port).arg(where, server->errorString());
        return;
    }
    // The port is asked of the server because a configured port of 0 lets the system choose one.
    qCInfo(lcPandrel).noquote() << QStringLiteral("%1: listening on %2 port %3, clients from %4")
                                       .arg(label, where)
                                       .arg(server->serverPort())
                                       .arg(access.allowText());
}

PandrelSpur::~PandrelSpur()
{
    // Clients are deleted before the server, because they hold plain pointers to sockets that go
    // with it.
    const QList<ClientInstance *> open = clients.values();
    clients.clear();
    qDeleteAll(open);
    delete server;
    server = nullptr;
}

bool PandrelSpur::isListening() const
{
    return server->isListening();
}

quint16 PandrelSpur::serverPort() const
{
    return server->serverPort();
}

QHostAddress PandrelSpur::serverAddress() const
{
    return server->serverAddress();
}

void PandrelSpur::KnockKnock()
{
    while (QTcpSocket *socket = server->nextPendingConnection()) {
        if (!access.admit(socket, lcPandrel(), label)) {
            socket->deleteLater();
            continue;
        }
        ++PgNbr;
        auto *client = new ClientInstance(PgNbr, Plugin, socket, this);
        connect(client, &ClientInstance::SignalGoingDown, this, &PandrelSpur::GoingDown);
        clients.insert(PgNbr, client);
    }
}

void PandrelSpur::GoingDown(int id)
{
    // A repeated signal for the same id finds no entry and ends here. Deletion is deferred because
    // the signal can come from inside the client's own send.
    ClientInstance *client = clients.take(id);
    if (!client)
        return;
    client->getSocket()->deleteLater();
    client->deleteLater();
}
