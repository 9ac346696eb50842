/*
 * Carries one link to a QNX server through its life: connectNow opens the socket, the server's
 * greeting marks the link as up, and onReadyRead hands each complete message to handle. A loss,
 * whether told by the socket, the silence timer or a framing error, ends in dropLink, which clears
 * what belongs to the link and arms the retry timer that leads back to connectNow. A name is
 * subscribed once it is both announced and held locally, whichever comes first. Its entries in
 * m_remote and m_names are made together in maybeSubscribe and dropped together in clearLink.
 */
#include "qnxclient.h"
#include "attached.h"
#include "publicationregistration.h"
#include "qnxframe.h"
#include "qnxsprur.h"
#include "statusreport.h"
#include "subscription.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QTcpSocket>

Q_LOGGING_CATEGORY(lcQnxClient, "tarn.qnx.client")

namespace QXX {

// The client's subscription of one name it has subscribed on the server: it
// passes local changes of the name to the client, in the client's thread.
class QnxClient::RemoteName : public Subscription
{
protected:
    RemoteName(const QString &name, QnxClient *client) : Subscription(name, client, AttachLater), m_client(client) {}

public:
    void UserEventOccured(qint16 index, qint16 count, QVariant src) override { forward(index, count, src); }
    void UserResetEventOccured(qint16 size, QVariant src) override
    {
        Q_UNUSED(size)
        forward(0, 0, src);
    }

private:
    void forward(int index, int count, const QVariant &src)
    {
        // The client's own writes (the server's values) never go back.
        if (src.toString() == QnxClient::tag())
            return;
        // The lambda takes copies because clearLink may delete this subscription before a queued
        // call runs. The client is the call's context object, so a queued call is dropped if the
        // client has gone.
        QnxClient *client = m_client;
        const QString name = text();
        QMetaObject::invokeMethod(
            client, [client, name, index, count, src] { client->localChange(name, index, count, src); },
            Qt::AutoConnection);
    }

    QnxClient *const m_client;
};

QnxClient::QnxClient(QnxSprur &hub, int UniqueID, QString host, QString port, QObject *parent)
    : QObject(parent),
      m_hub(hub),
      m_uniqueId(UniqueID),
      m_host(host.trimmed()),
      m_socket(new QTcpSocket(this)),
      m_silenceTimer(this),
      m_heartBeatTimer(this),
      m_retryTimer(this),
      m_retryDelay(m_timing.firstRetry)
{
    bool ok = false;
    const uint number = port.trimmed().toUInt(&ok, 10);
    if (ok && number > 0 && number <= 65535)
        m_port = quint16(number);
    else
        qCWarning(lcQnxClient) << "QNX client" << host << ": port" << port << "is not a port number; not connecting";

    m_silenceTimer.setSingleShot(true);
    m_retryTimer.setSingleShot(true);
    connect(&m_silenceTimer, &QTimer::timeout, this, &QnxClient::onSilence);
    connect(&m_heartBeatTimer, &QTimer::timeout, this, [this] { send(QnxFrame::heartBeat()); });
    connect(&m_retryTimer, &QTimer::timeout, this, &QnxClient::connectNow);

    connect(m_socket, &QTcpSocket::connected, this, &QnxClient::onConnected);
    connect(m_socket, &QTcpSocket::readyRead, this, &QnxClient::onReadyRead);
    connect(m_socket, &QTcpSocket::disconnected, this,
            [this] { dropLink(QStringLiteral("the server closed the connection")); });
    connect(m_socket, &QTcpSocket::errorOccurred, this,
            [this](QAbstractSocket::SocketError) { dropLink(m_socket->errorString()); });

    // This covers a publication created after the server announced its name; handleAnnouncement
    // covers the other order. Both end in maybeSubscribe, which ignores a name already subscribed.
    connect(GetCloudInstance(), &PublicationRegistration::SignalNewPublication, this, &QnxClient::maybeSubscribe);

    // Connect once the creator has handed the client to its hub.
    if (m_port != 0)
        QTimer::singleShot(0, this, &QnxClient::connectNow);
}

QnxClient::~QnxClient()
{
    // Aborting a connected socket emits disconnected, which would run dropLink in an object being
    // destroyed and start the retry timer again.
    m_socket->disconnect(this);
    m_socket->abort();
    clearLink();
}

QString QnxClient::tag()
{
    return QStringLiteral("qnx");
}

QStringList QnxClient::announcedNames() const
{
    QStringList names = m_announced.values();
    names.sort();
    return names;
}

void QnxClient::setTiming(const Timing &timing)
{
    m_timing = timing;
    m_retryDelay = timing.firstRetry;
    if (m_heartBeatTimer.isActive())
        m_heartBeatTimer.start(timing.heartBeat);
    if (m_silenceTimer.isActive())
        m_silenceTimer.start(timing.silence);
}

void QnxClient::connectNow()
{
    if (m_port == 0)
        return;
    // Bytes of a message cut off by the last loss must not be joined to the new connection's first
    // one.
    m_reader.clear();
    m_socket->abort();
    m_socket->connectToHost(m_host, m_port);
    // A connection that neither comes up nor fails in this time is given up.
    m_silenceTimer.start(m_timing.silence);
}

void QnxClient::onConnected()
{
    m_silenceTimer.start(m_timing.silence);
    m_heartBeatTimer.start(m_timing.heartBeat);
}

void QnxClient::onReadyRead()
{
    const QByteArray bytes = m_socket->readAll();
    if (bytes.isEmpty())
        return;
    m_silenceTimer.start(m_timing.silence);
    m_reader.append(bytes);
    // A subscriber of a name written here may end this client.
    QPointer<QnxClient> self(this);
    QByteArray payload;
    for (;;) {
        const QnxFrameReader::Status status = m_reader.next(&payload);
        if (status == QnxFrameReader::NeedMore)
            return;
        if (status == QnxFrameReader::Error) {
            dropLink(m_reader.errorString());
            return;
        }
        handle(payload);
        // The pointer is tested first, since without the client m_socket is gone too. A message
        // may also have ended the connection, and what the reader still held is then void.
        if (!self || m_socket->state() != QAbstractSocket::ConnectedState)
            return;
    }
}

void QnxClient::onSilence()
{
    if (m_socket->state() == QAbstractSocket::ConnectedState)
        dropLink(QStringLiteral("no message for %1 ms").arg(m_timing.silence));
    else
        dropLink(QStringLiteral("no connection within %1 ms").arg(m_timing.silence));
}

void QnxClient::dropLink(const QString &reason)
{
    // Abort and a socket error may both report the same loss.
    if (m_dropping || m_retryTimer.isActive())
        return;
    // The abort() below emits disconnected for a connected socket, which calls dropLink again; the
    // flag makes that inner call return.
    m_dropping = true;
    const QString text = QStringLiteral("QNX link %1:%2 lost: %3").arg(m_host).arg(m_port).arg(reason);
    // The loss of a link that was up is a fault the operator sees; a failed
    // attempt to make it again only reaches the log.
    if (m_up && m_ownTexts)
        tarn::reportError(text, lcQnxClient());
    else
        qCDebug(lcQnxClient).noquote() << text;
    m_failedBefore = true;
    m_silenceTimer.stop();
    m_heartBeatTimer.stop();
    m_socket->abort();
    clearLink();
    const bool wasUp = m_up;
    m_up = false;
    m_retryTimer.start(m_retryDelay);
    // With the default timing the waits are 1000, 2000, 4000, 8000, 16000 and then 30000 ms, as
    // 32000 is cut to the maximum. A greeting, not a mere connection, sets the delay back, so a
    // server that accepts and stays silent is tried ever more rarely.
    m_retryDelay = qMin(m_retryDelay * 2, m_timing.maxRetry);
    m_dropping = false;
    // Signalled last, with m_up cleared and the retry armed, so slots see the settled state. A
    // failed attempt gives only this signal; the loss of a link that was up gives both.
    emit SignalLinkFailed(reason);
    if (wasUp)
        emit SignalLinkChanged(false);
}

void QnxClient::clearLink()
{
    m_reader.clear();
    PublicationRegistration *registry = GetCloudInstance();
    // Each announced name was added once, so it is taken back once; a name that another source
    // also offers stays possible.
    for (const QString &name : qAsConst(m_announced))
        registry->removePossibleName(name);
    m_announced.clear();
    QHash<QString, Remote> remote;
    // The map is emptied before the subscriptions are deleted, so a call that comes in during a
    // delete finds no entry pointing to a dead object.
    remote.swap(m_remote);
    for (const Remote &r : qAsConst(remote))
        delete r.subscription;
    m_names.clear();
    m_nextId = 1;
}

void QnxClient::send(const QByteArray &payload)
{
    // Nothing is kept for later: a payload sent without a connection is dropped.
    if (payload.isEmpty() || m_socket->state() != QAbstractSocket::ConnectedState)
        return;
    m_socket->write(QnxFrame::frame(payload));
}

void QnxClient::handle(const QByteArray &payload)
{
    switch (payload.at(0)) {
    case QnxFrame::Greeting: {
        QString version;
        QnxFrame::readGreeting(payload, &version);
        if (!m_up) {
            m_up = true;
            const QString up = QStringLiteral("QNX link %1:%2 up, server version %3").arg(m_host).arg(m_port).arg(version);
            if (m_ownTexts || !m_failedBefore)
                tarn::reportMessage(up, lcQnxClient());
            else
                qCDebug(lcQnxClient).noquote() << up;
            m_retryDelay = m_timing.firstRetry;
            emit SignalLinkChanged(true);
        }
        break;
    }
    case QnxFrame::HeartBeat:
        break;
    case QnxFrame::Announcement:
        handleAnnouncement(payload);
        break;
    case QnxFrame::SubscriptionCreated:
        handleCreated(payload);
        break;
    case QnxFrame::SubscriberValidity:
        handleValidity(payload);
        break;
    case QnxFrame::UpdateThis:
        handleUpdate(payload);
        break;
    default:
        break;
    }
}

void QnxClient::handleAnnouncement(const QByteArray &payload)
{
    QString name, error;
    if (!QnxFrame::readAnnouncement(payload, &name, &error)) {
        qCWarning(lcQnxClient) << "QNX frame dropped:" << error;
        return;
    }
    // A repeated announcement must not raise the registry's count again, as clearLink takes back
    // only one.
    if (m_announced.contains(name))
        return;
    m_announced.insert(name);
    GetCloudInstance()->addPossibleName(name);
    maybeSubscribe(name);
}

void QnxClient::maybeSubscribe(const QString &name)
{
    if (!m_announced.contains(name) || m_remote.contains(name))
        return;
    if (m_socket->state() != QAbstractSocket::ConnectedState)
        return;
    if (!GetCloudInstance()->findPublication(name))
        return;
    Remote remote;
    remote.id = m_nextId++;
    remote.subscription = new Attached<RemoteName>(name, this);
    m_remote.insert(name, remote);
    m_names.insert(remote.id, name);
    send(QnxFrame::subscribe(remote.id, name));
}

void QnxClient::handleCreated(const QByteArray &payload)
{
    qint32 id = 0;
    QString error;
    if (!QnxFrame::readCreated(payload, &id, &error)) {
        qCWarning(lcQnxClient) << "QNX frame dropped:" << error;
        return;
    }
    // An unknown id yields a default name, which has no entry, so it is refused along with a reply
    // out of turn. The states run Asked, Created, Valid, one step per reply.
    auto it = m_remote.find(m_names.value(id));
    if (it == m_remote.end() || it->state != Remote::Asked) {
        qCWarning(lcQnxClient).noquote() << QStringLiteral("QNX 'G' for subscriber %1 that awaits none; ignored").arg(id);
        return;
    }
    it->state = Remote::Created;
}

void QnxClient::handleValidity(const QByteArray &payload)
{
    qint32 id = 0;
    QString error;
    if (!QnxFrame::readValidity(payload, &id, &error)) {
        qCWarning(lcQnxClient) << "QNX frame dropped:" << error;
        return;
    }
    auto it = m_remote.find(m_names.value(id));
    if (it == m_remote.end() || it->state != Remote::Created) {
        qCWarning(lcQnxClient).noquote() << QStringLiteral("QNX 'O' for subscriber %1 that awaits none; ignored").arg(id);
        return;
    }
    it->state = Remote::Valid;
}

void QnxClient::handleUpdate(const QByteArray &payload)
{
    QnxUpdate update;
    QString error;
    if (!QnxFrame::readUpdate(payload, &update, &error)) {
        qCWarning(lcQnxClient) << "QNX frame dropped:" << error;
        return;
    }
    auto it = m_remote.find(m_names.value(update.id));
    // Values are taken from Created on, so an update that arrives before the validity message is
    // not lost.
    if (it == m_remote.end() || it->state == Remote::Asked) {
        qCWarning(lcQnxClient).noquote() << QStringLiteral("QNX update for unknown subscriber %1; ignored").arg(update.id);
        return;
    }
    // The tag lets RemoteName::forward recognise these values and not send them back. Nothing may
    // follow this call, as a subscriber may destroy the client during it.
    it->subscription->Update(update.values, update.index, QVariant(tag()));
}

void QnxClient::localChange(const QString &name, int index, int count, const QVariant &src)
{
    Q_UNUSED(src)
    auto it = m_remote.find(name);
    if (it == m_remote.end())
        return;
    // The values are read now, not when the change happened, so two quick changes may both send
    // the newer values. Count 3 at index 2 asks for values 2 to 4; count 0, which a reset passes,
    // asks for everything from the index.
    const ZentVArray values =
        count > 0 ? it->subscription->RequestValues(index, count) : it->subscription->RequestAllValues(index);
    send(QnxFrame::update(it->id, quint32(index), values));
}

} // namespace QXX
