/*
 * Serves one gateway client from its accepted socket to its end. Received bytes go through the
 * framer to ProcessLine, which parses each command, acts on the subscriptions in allSubs and
 * answers through send, the one place that writes to the socket. NOTIFY fills allSubs and, like
 * NAMES, turns on pushes, whose slots end in the same send. Once closing is set, commands and
 * output stop, and SignalGoingDown asks the owner to remove the client; that signal can come more
 * than once for one client.
 */
#include "clientinstance.h"
#include "gatewaycommand.h"
#include "publicationregistration.h"
#include "subscription.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

Q_LOGGING_CATEGORY(lcPandrel, "tarn.pandrel")

using namespace pandrel;

namespace {
const QString ack = QStringLiteral("ACK\n");
const QString nak = QStringLiteral("NAK\n");
} // namespace

// The read of early bytes is queued so that it runs after KnockKnock has connected SignalGoingDown
// and stored the client; a drop during the very first command then finds its receiver.
ClientInstance::ClientInstance(int Id, PluginClass *Plugin, QTcpSocket *Socket, QObject *parent)
    : QObject(parent), Socket(Socket), Plugin(Plugin), Id(Id), readerCheck(Socket)
{
    connect(Socket, &QTcpSocket::disconnected, this, &ClientInstance::SlotDisconnected);
    connect(Socket, &QTcpSocket::readyRead, this, &ClientInstance::SlotReadyRead);
    connect(Socket, &QAbstractSocket::errorOccurred, this,
            &ClientInstance::SlotError);
    // Bytes that came with the connection, before the signals were connected.
    if (Socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &ClientInstance::SlotReadyRead, Qt::QueuedConnection);
}

ClientInstance::~ClientInstance()
{
    // The client owns its subscriptions: they are deleted here or at REMOVESUB.
    qDeleteAll(allSubs);
    allSubs.clear();
}

void ClientInstance::SlotReadyRead()
{
    // Read even when closing, so that the socket's buffer is emptied. A queued call that finds
    // nothing to read yields no items and does nothing.
    const QByteArray bytes = Socket->readAll();
    if (closing)
        return;
    const QVector<LineFramer::Item> items = framer.feed(bytes);
    for (const LineFramer::Item &item : items) {
        // The reply to an earlier command of the same batch can drop the client inside send; the
        // commands after it are then not run.
        if (closing)
            return;
        if (item.kind == LineFramer::Item::Overlong) {
            qCInfo(lcPandrel).noquote() << QStringLiteral("client %1: a command longer than %2 bytes was dropped")
                                               .arg(Id)
                                               .arg(LineFramer::MaxCommandBytes);
            send(nak);
        } else {
            ProcessLine(item.text);
        }
    }
    // Hand the replies to the system now: a client that ends its sending
    // side after its last command (nc -N) makes the socket close at the
    // next read, and what is still queued here would be lost.
    if (!closing && !items.isEmpty())
        Socket->flush();
}

void ClientInstance::SlotDisconnected()
{
    closing = true;
    emit SignalGoingDown(Id);
}

// The timer is bound to this object, so it does not fire if a disconnect has had the client
// deleted within the second. If both calls come, PandrelSpur::GoingDown ignores the second.
void ClientInstance::SlotError(QAbstractSocket::SocketError error)
{
    Q_UNUSED(error)
    // An error ends the client even when no disconnect follows.
    QTimer::singleShot(1000, this, &ClientInstance::SlotDisconnected);
}

void ClientInstance::ProcessLine(const QString &line)
{
    const Command command = parseCommand(line);
    const QStringList &fields = command.fields;
    switch (command.kind) {
    case CommandKind::UpdateF:
    case CommandKind::UpdateI:
    case CommandKind::UpdateB:
    case CommandKind::Update: {
        // A write needs a subscription that the client already holds, so a NOTIFY for the name
        // must come first; without it the answer is NAK.
        const QString name = publicationName(fields.at(1));
        Subscription *subscription = allSubs.value(name, nullptr);
        if (!subscription) {
            send(nak);
            return;
        }
        // Acknowledged only when written: a start that is no index, or
        // values past the last index, change nothing.
        qint64 start = 0;
        const ZentVArray values = writeValues(command);
        // From start 32766 two values fit and three are refused. Passing both checks keeps start
        // within 0 to 32767, so the cast to int below loses nothing.
        if (!startIndex(fields.at(2), &start) || !fitsFrom(start, values.size())) {
            send(nak);
            return;
        }
        subscription->Update(values, int(start), QVariant(QStringLiteral("local")));
        send(ack);
        return;
    }
    case CommandKind::UpdateDesc: {
        Subscription *subscription = allSubs.value(publicationName(fields.at(1)), nullptr);
        if (!subscription) {
            send(nak);
            return;
        }
        subscription->SetPublisherPropertyDescription(descriptionText(command));
        send(ack);
        return;
    }
    case CommandKind::Notify:
        // The ACK goes out ahead of any READDATA line that AddName sends, so the client sees the
        // answer before the values.
        send(ack);
        for (int i = 1; i < fields.size() && !closing; ++i)
            AddName(publicationName(fields.at(i)), true);
        return;
    case CommandKind::RemoveSub:
        for (int i = 1; i < fields.size(); ++i) {
            // The entry leaves allSubs before the object is deleted, so a late notice finds no
            // name to answer. A name that is not held is passed over, and the command still gets
            // its ACK.
            if (Subscription *subscription = allSubs.take(publicationName(fields.at(i))))
                delete subscription;
        }
        send(ack);
        return;
    case CommandKind::ReadData:
        SendReadData(publicationName(fields.at(1)));
        return;
    case CommandKind::Names:
        // Connected before the list is taken, so a name published in between is not missed. One
        // that arrives both ways is sent once, because SystemNames remembers it.
        ConnectNames();
        SendNames(GetAllPublicationNames(), true);
        SendDesc();
        return;
    case CommandKind::Ping:
        send(ack);
        return;
    case CommandKind::Nak:
        send(nak);
        return;
    }
}

void ClientInstance::AddName(const QString &name, bool notify)
{
    // A field of blanks names nothing.
    if (name.isEmpty())
        return;
    Subscription *subscription = allSubs.value(name, nullptr);
    if (!subscription) {
        subscription = new Subscription(name, nullptr);
        // Stored before SendReadData, which looks the name up here. A second NOTIFY finds this
        // entry and sends the values again without a second connection, so a change is not pushed
        // twice.
        allSubs.insert(name, subscription);
        if (notify) {
            subscription->setUserData(true);
            connect(subscription, &Subscription::SignalNamedEventOccured, this, &ClientInstance::SlotNamedEventOccured);
            SendReadData(name);
        }
        return;
    }
    if (notify) {
        if (!subscription->userData().toBool())
            subscription->setUserData(true);
        SendReadData(name);
    }
}

void ClientInstance::ConnectNames()
{
    // Once per client: a repeated NAMES does not repeat later notices.
    if (namesConnected)
        return;
    namesConnected = true;
    PublicationRegistration *registry = GetCloudInstance();
    connect(registry, &PublicationRegistration::SignalNewPublication, this, &ClientInstance::SlotNewPublication);
    connect(registry, &PublicationRegistration::SignalLostPublication, this, &ClientInstance::SlotLostPublication);
    connect(registry, &PublicationRegistration::SignalDescriptorAdded, this, &ClientInstance::SlotNewDescriptor);
}

void ClientInstance::SendNames(const QStringList &names, bool up)
{
    if (!up)
        return;
    for (const QString &line : namesUpLines(names, SystemNames))
        send(line);
}

void ClientInstance::SendDesc()
{
    const QMap<QString, QVariant> descriptors = GetCloudInstance()->GetAllDescriptors();
    for (auto it = descriptors.cbegin(); it != descriptors.cend() && !closing; ++it)
        SlotNewDescriptor(it.key(), it.value());
}

// A name the client does not hold gets a line without values, such as "READDATA,x", and no NAK.
void ClientInstance::SendReadData(const QString &name)
{
    Subscription *subscription = allSubs.value(name, nullptr);
    send(readDataLine(name, subscription ? subscription->RequestAllValues(0) : ZentVArray()));
}

void ClientInstance::SlotNamedEventOccured(QString name, qint16 index, qint16 count, QVariant tag)
{
    Q_UNUSED(index)
    Q_UNUSED(count)
    Q_UNUSED(tag)
    // A notice queued from another thread may come after REMOVESUB.
    if (allSubs.contains(name))
        SendReadData(name);
}

// A single name is at position 0 and so goes out as a line of its own, or not at all when
// SystemNames holds it. A name that goes and comes back is therefore not announced again.
void ClientInstance::SlotNewPublication(QString name)
{
    SendNames(QStringList{name}, true);
}

void ClientInstance::SlotLostPublication(QString name)
{
    // A name that goes is not announced; it stays in SystemNames.
    Q_UNUSED(name)
}

void ClientInstance::SlotNewDescriptor(QString name, QVariant descriptor)
{
    QString text;
    if (descriptorText(descriptor, &text))
        send(updateDescLine(name, text));
}

void ClientInstance::send(const QString &line)
{
    if (closing)
        return;
    if (!readerCheck.beforeWrite()) {
        // Dropped before its output fills memory.
        closing = true;
        // Logged before the abort, after which the socket no longer knows its peer address.
        qCWarning(lcPandrel).noquote() << QStringLiteral("client %1 from %2 %3; disconnected")
                                              .arg(Id)
                                              .arg(Socket->peerAddress().toString(), readerCheck.why());
        // The abort can emit disconnected at once, so SlotDisconnected may run inside this call
        // and signal too. The owner acts on the first signal and deletes later, so this object
        // outlives the call.
        Socket->abort();
        emit SignalGoingDown(Id);
        return;
    }
    // The check may have found the connection gone.
    if (closing || Socket->state() != QAbstractSocket::ConnectedState)
        return;
    Socket->write(encodeLine(line));
}
