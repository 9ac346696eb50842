/*
 * Serves one client over its socket. Incoming bytes pass from slot_recReady through the frame
 * reader to handle(), which picks a parser by the first payload byte; the parsers create, write
 * through or delete the IdSub objects kept by client id. Everything outgoing, from the greeting to
 * the subscribers' updates, goes through send(). The object does not delete itself when the
 * connection ends: it emits signal_close and stays valid until its owner deletes it. begin() must
 * follow once the socket is connected, or no greeting is sent.
 */
#include "servercodex.h"
#include "attached.h"
#include "idsub.h"
#include "publicationregistration.h"
#include "qnxframe.h"
#include "sorviklog.h"

#include <QHostAddress>
#include <QPointer>

using QXX::QnxFrame;

namespace {
// The tag put on values a client writes. IdSub does not look at tags when it sends changes, so
// this one does not hold back the echo to the writer.
const char *const railwayUpdate = "railwayUpdate";
}

ServerCodex::ServerCodex(quint64 connection, QObject *parent)
    : QTcpSocket(parent), m_connection(connection), drops(lcSorvik())
{
    // One lost connection can raise both signals and so emit signal_close twice; the receiver has
    // to cope with the repeat.
    connect(this, &QAbstractSocket::disconnected, this, &ServerCodex::slot_disconnected);
    connect(this, &QAbstractSocket::errorOccurred, this, &ServerCodex::slot_disconnected);
    connect(this, &QIODevice::readyRead, this, &ServerCodex::slot_recReady);
}

ServerCodex::~ServerCodex()
{
    // The socket's own destructor closes the connection and signals that;
    // this object's slots, and its listener, must not hear it any more.
    disconnect(this, nullptr, this, nullptr);
    disconnect(this, &ServerCodex::signal_close, nullptr, nullptr);
    // Subscribers hold a reference to this object and are its children. Left to the QObject
    // destructor, they would be deleted after the members here are gone.
    const QList<IdSub *> open = subscribers.values();
    subscribers.clear();
    qDeleteAll(open);
}

void ServerCodex::begin()
{
    // Kept now because the socket gives -1 once it is closed.
    m_descriptor = socketDescriptor();
    drops.setWho(QStringLiteral("QNX client %1").arg(peerText()));
    connect(this, &QAbstractSocket::stateChanged, this, &ServerCodex::slot_stateChange);
    // The socket is already connected at this point, so stateChanged will not report it; the
    // direct call starts the greeting.
    slot_stateChange(state());
}

QString ServerCodex::peerText() const
{
    return QStringLiteral("%1 port %2").arg(peerAddress().toString()).arg(peerPort());
}

void ServerCodex::send(const QByteArray &payload)
{
    if (payload.isEmpty() || state() != QAbstractSocket::ConnectedState)
        return;
    if (!readerCheck.beforeWrite()) {
        // Dropped before its output fills memory.
        qCWarning(lcSorvik).noquote()
            << QStringLiteral("QNX client %1 %2; disconnected").arg(peerText(), readerCheck.why());
        // abort() discards the unsent output and leads to signal_close, but this object still
        // exists afterwards, so callers may go on after send() returns.
        abort();
        return;
    }
    // The check may have found the connection gone.
    if (state() != QAbstractSocket::ConnectedState)
        return;
    write(QnxFrame::frame(payload));
}

void ServerCodex::slot_disconnected()
{
    emit signal_close(m_connection);
}

void ServerCodex::slot_stateChange(QAbstractSocket::SocketState state)
{
    if (!init || state != QAbstractSocket::ConnectedState)
        return;
    // Cleared first, so the greeting and the list of names go out once per connection.
    init = false;
    PublicationRegistration *registry = GetCloudInstance();
    // Connected before the list is read, so that no gap lies between the known names and the new
    // ones. If a send below ends the connection, the remaining announcements do nothing, because
    // send() tests the state.
    connect(registry, &PublicationRegistration::SignalNewPossiblePublication, this, &ServerCodex::slot_NewPublication);
    send(QnxFrame::greeting());
    send(QnxFrame::heartBeat());
    // The keys of the map, in their sorted order.
    const QMap<QString, int> names = registry->GetAllPossibleNamesAndInstances();
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        slot_NewPublication(it.key());
}

void ServerCodex::slot_NewPublication(QString name)
{
    send(QnxFrame::announcement(name));
}

void ServerCodex::slot_recReady()
{
    // readyRead tells of bytes, not of frames: one read may hold several frames, which the loop
    // handles in turn, or part of one, which waits in the reader for the next signal.
    reader.append(readAll());
    // A subscriber's write may reach code that ends this connection.
    QPointer<ServerCodex> self(this);
    QByteArray payload;
    for (;;) {
        const QXX::QnxFrameReader::Status status = reader.next(&payload);
        if (status == QXX::QnxFrameReader::NeedMore)
            return;
        if (status == QXX::QnxFrameReader::Error) {
            qCWarning(lcSorvik).noquote()
                << QStringLiteral("QNX client %1 closed: %2").arg(peerText(), reader.errorString());
            abort();
            return;
        }
        handle(payload);
        // self is tested first, since state() must not be called on a deleted object. The state
        // test covers a handler that closed the connection but left the object alive; frames still
        // buffered are then not handled.
        if (!self || state() != QAbstractSocket::ConnectedState)
            return;
    }
}

void ServerCodex::handle(const QByteArray &payload)
{
    switch (payload.at(0)) {
    // The handlers for 'B', 'Q', 'H', 'J' and the heartbeat are empty here, so these kinds are
    // accepted without a warning, unlike an unknown kind.
    case 'B':
        ParsePUBLISH_THIS(payload);
        break;
    case 'Q':
        ParsePUBLISH_THIS_EXTRA(payload);
        break;
    case QnxFrame::SubscribeToThis:
        ParseSUBSCRIBE_TO_THIS(payload);
        break;
    case QnxFrame::UpdateThis:
        ParseUPDATE_THIS(payload);
        break;
    case 'H':
        ParseDELETE_ALL_PUBLISHERS(payload);
        break;
    case QnxFrame::DeleteAllSubscribers:
        ParseDELETE_ALL_SUBSCRIBERS(payload);
        break;
    case 'J':
        ParseDELETE_THIS_PUBLISHER(payload);
        break;
    case QnxFrame::DeleteThisSubscriber:
        ParseDELETE_THIS_SUBSCRIBER(payload);
        break;
    case QnxFrame::HeartBeat:
        ParseHEART_BEAT(payload);
        break;
    default:
        // The cast to quint8 makes byte 0xFF read as 255, where a signed char would give -1.
        drops.dropped(QStringLiteral("message of unknown kind %1 dropped").arg(int(quint8(payload.at(0)))));
        break;
    }
}

void ServerCodex::ParseSUBSCRIBE_TO_THIS(const QByteArray &payload)
{
    QXX::QnxSubscribe subscribe;
    QString error;
    if (!QnxFrame::readSubscribe(payload, &subscribe, &error)) {
        drops.dropped(QStringLiteral("subscription dropped: %1").arg(error));
        return;
    }
    // A client may read and write names, never claim one for this process.
    if (PublicationRegistration::isOwnerClaim(subscribe.name)) {
        drops.dropped(QStringLiteral("subscription of an owner claim %1 dropped").arg(subscribe.name));
        return;
    }
    // The first subscription keeps its id: if id 7 stands for one name, a second request with id 7
    // is ignored without a warning, even for another name. The client has to delete id 7 before it
    // can use it again.
    if (subscribers.contains(subscribe.id))
        return;
    auto *sub = new Attached<IdSub>(subscribe.name, *this, subscribe.id, int(subscribe.index), int(subscribe.count), this);
    subscribers.insert(subscribe.id, sub);
    sub->start();
}

void ServerCodex::ParseUPDATE_THIS(const QByteArray &payload)
{
    QXX::QnxUpdate update;
    QString error;
    if (!QnxFrame::readUpdate(payload, &update, &error, QnxFrame::Reader::Server)) {
        drops.dropped(QStringLiteral("update dropped: %1").arg(error));
        return;
    }
    // Ids are looked up among this connection's own subscribers, so a client can write only
    // through a name it has subscribed to here.
    IdSub *sub = subscribers.value(update.id, nullptr);
    if (!sub) {
        drops.dropped(QStringLiteral("update for unknown subscriber %1 dropped").arg(update.id));
        return;
    }
    sub->UpdateData(update.index, update.values, QVariant(QString::fromLatin1(railwayUpdate)));
}

void ServerCodex::ParseDELETE_ALL_SUBSCRIBERS(const QByteArray &payload)
{
    Q_UNUSED(payload)
    const QList<IdSub *> all = subscribers.values();
    // Emptied before the deletion, so subscriberList() never returns a subscriber that is being
    // destroyed.
    subscribers.clear();
    qDeleteAll(all);
}

void ServerCodex::ParseDELETE_THIS_SUBSCRIBER(const QByteArray &payload)
{
    qint32 id = 0;
    QString error;
    if (!QnxFrame::readDeleteSubscriber(payload, &id, &error)) {
        drops.dropped(QStringLiteral("deletion dropped: %1").arg(error));
        return;
    }
    // take() gives a null pointer for an unknown id, and deleting that does nothing; such a
    // request passes without a warning.
    delete subscribers.take(id);
}
