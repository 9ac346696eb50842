/*
 * Clients are held as weak pointers in a list guarded by one mutex, so a client destroyed
 * elsewhere leaves a null entry instead of a dangling one. Removal takes the entries out under the
 * lock and ends the clients after releasing it. mountPeers() uses the same add and remove path on
 * a process-wide hub, with one shared instance id for its clients.
 */
#include "qnxsprur.h"
#include "qnxclient.h"
#include "statusreport.h"

#include <QLoggingCategory>
#include <QThread>

Q_LOGGING_CATEGORY(lcQnxHub, "tarn.qnx.hub")

namespace QXX {

namespace {
// Ends a client in its own thread.
void endClient(QnxClient *client)
{
    // A weak pointer whose client is already gone arrives here as null.
    if (!client)
        return;
    // A QObject must not be deleted from a foreign thread; deleteLater() hands the deletion to the
    // event loop of the client's own thread.
    if (client->thread() == QThread::currentThread())
        delete client;
    else
        client->deleteLater();
}
} // namespace

QnxSprur::QnxSprur() = default;

QnxSprur::~QnxSprur()
{
    QList<QPointer<QnxClient>> clients;
    {
        QMutexLocker locker(&m_mutex);
        // Emptying the list under the lock lets the clients be ended without holding it.
        clients.swap(m_clients);
    }
    for (const QPointer<QnxClient> &client : clients)
        endClient(client.data());
}

void QnxSprur::Message(QString text)
{
    tarn::reportMessage(text, lcQnxHub());
}

void QnxSprur::addQnxClient(QnxClient *client)
{
    if (!client)
        return;
    QMutexLocker locker(&m_mutex);
    // A client added twice is held once.
    for (const QPointer<QnxClient> &held : qAsConst(m_clients)) {
        if (held == client)
            return;
    }
    m_clients.append(client);
}

void QnxSprur::removeQnxClient(int UniqueID)
{
    QList<QnxClient *> ending;
    {
        QMutexLocker locker(&m_mutex);
        // Walking backwards keeps the indexes still to visit valid after removeAt(), and prepend()
        // restores the original order. Null entries are pruned on the way.
        for (int i = m_clients.size() - 1; i >= 0; --i) {
            QnxClient *client = m_clients.at(i).data();
            if (!client) {
                m_clients.removeAt(i);
            } else if (client->uniqueId() == UniqueID) {
                ending.prepend(client);
                m_clients.removeAt(i);
            }
        }
    }
    for (QnxClient *client : qAsConst(ending))
        endClient(client);
}

QList<QnxClient *> QnxSprur::clients(int UniqueID) const
{
    QList<QnxClient *> out;
    QMutexLocker locker(&m_mutex);
    for (const QPointer<QnxClient> &client : m_clients) {
        if (client && client->uniqueId() == UniqueID)
            out.append(client.data());
    }
    return out;
}

QnxSprur &QnxSprur::peerHub()
{
    // Kept for the life of the process: peers are mounted and dropped from
    // the peer-link thread until shut-down.
    static QnxSprur *hub = new QnxSprur;
    return *hub;
}

void QnxSprur::mountPeers(QStringList qpeers)
{
    QnxSprur &hub = peerHub();
    hub.removeQnxClient(PeerInstanceId);
    for (const QString &entry : qAsConst(qpeers)) {
        const QString peer = entry.trimmed();
        if (peer.isEmpty())
            continue;
        // The port follows the last ":", so an IPv6 address may stand before it.
        const int colon = peer.lastIndexOf(QLatin1Char(':'));
        // Refuses both a missing colon (-1) and an empty host (0).
        if (colon <= 0) {
            qCWarning(lcQnxHub) << "QNX peer without address:port:" << peer;
            continue;
        }
        // "[::1]:5000" splits at the last colon into "[::1]" and "5000"; the brackets then come
        // off, leaving "::1".
        QString host = peer.left(colon);
        if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
            host = host.mid(1, host.size() - 2);
        hub.addQnxClient(new QnxClient(hub, PeerInstanceId, host, peer.mid(colon + 1)));
    }
}

} // namespace QXX
