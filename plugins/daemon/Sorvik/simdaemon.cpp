/*
 * Accepts connections and owns them until they are deleted. An admitted socket becomes a
 * ServerCodex in servers; when it reports its close, its number goes into trash, and the next
 * timer tick deletes it before heartbeats go to the rest.
 */
#include "simdaemon.h"
#include "qnxframe.h"
#include "servercodex.h"
#include "sorviklog.h"

#include <QTimer>

SimDaemon::SimDaemon(quint16 port, const tarn::PeerAccess &access, const QString &label, QObject *parent)
    : QTcpServer(parent), timer(new QTimer), access(access), label(label)
{
    connect(timer, &QTimer::timeout, this, &SimDaemon::slot_timeout);
    timer->start(HeartBeatMs);

    if (!access.isValid()) {
        m_listenError = access.errorString();
        return;
    }
    const QHostAddress address = access.listenAddress();
    const QString where = address == QHostAddress(QHostAddress::Any) ? QStringLiteral("any address") : address.toString();
    if (!listen(address, port)) {
        m_listenError = QStringLiteral("cannot listen at PORT %1 on %2: %3").arg(port).arg(where, errorString());
        return;
    }
    m_where = where;
}

QString SimDaemon::listeningText() const
{
    return QStringLiteral("%1: listening on %2 port %3, clients from %4")
        .arg(label, m_where)
        .arg(serverPort())
        .arg(access.allowText());
}

SimDaemon::~SimDaemon()
{
    // The timer goes first, so no tick can run on the map while it is emptied.
    delete timer;
    const QList<ServerCodex *> open = servers.values();
    servers.clear();
    qDeleteAll(open);
    close();
}

void SimDaemon::incomingConnection(qintptr socketDescriptor)
{
    auto *codex = new ServerCodex(++lastConnection, this);
    if (!codex->setSocketDescriptor(socketDescriptor)) {
        qCWarning(lcSorvik).noquote() << QStringLiteral("%1: cannot take a connection: %2").arg(label, codex->errorString());
        codex->deleteLater();
        return;
    }
    if (!access.admit(codex, lcSorvik(), label)) {
        codex->deleteLater();
        return;
    }
    // Connected and stored before begin(), because the greeting can already end the connection,
    // and that close must reach the trash list.
    connect(codex, &ServerCodex::signal_close, this, &SimDaemon::slot_closedSocket);
    servers.insert(codex->connection(), codex);
    codex->begin();
}

void SimDaemon::slot_closedSocket(quint64 connection)
{
    // A connection may report its close more than once; one entry is enough. It is not deleted
    // here, because the signal comes from the connection's own running code.
    if (!trash.contains(connection))
        trash.append(connection);
}

void SimDaemon::slot_timeout()
{
    for (quint64 connection : qAsConst(trash))
        delete servers.take(connection);
    trash.clear();
    const QByteArray heartBeat = QXX::QnxFrame::heartBeat();
    // A send may abort its connection, but that only adds to trash and leaves servers unchanged
    // during this loop; the connection is deleted at the next tick.
    for (ServerCodex *codex : qAsConst(servers))
        codex->send(heartBeat);
}
