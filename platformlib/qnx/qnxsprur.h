#pragma once
#include "platform_global.h"

#include <QList>
#include <QMutex>
#include <QPointer>
#include <QString>
#include <QStringList>

namespace QXX {

class QnxClient;

// The hub of the links to legacy QNX equipment servers. Its owner (a plugin,
// or the process's peer mounting) creates clients, hands them to the hub and
// ends them by instance id. The hub ends the clients it still holds when it
// is destroyed.
class PLATFORM_EXPORT QnxSprur
{
public:
    // The instance id of the clients that mountPeers() creates.
    static constexpr int PeerInstanceId = -1;

    QnxSprur();
    ~QnxSprur();
    QnxSprur(const QnxSprur &) = delete;
    QnxSprur &operator=(const QnxSprur &) = delete;

    // Writes the text at index 0 of "Messages" with the tag "local"
    // (tarn::reportMessage, category "tarn.qnx.hub").
    void Message(QString text);
    // Takes the client into the hub.
    void addQnxClient(QnxClient *client);
    // Removes and ends every client created with that instance id.
    void removeQnxClient(int UniqueID);
    // The clients the hub holds for that instance id.
    QList<QnxClient *> clients(int UniqueID) const;

    // Connects the process to the QNX servers of the peer list: one client
    // per "address:port" entry, replacing the clients of the previous list
    // (an empty list drops them all). The clients live in the calling
    // thread, which must run an event loop; they belong to peerHub().
    static void mountPeers(QStringList qpeers);
    static QnxSprur &peerHub();

private:
    mutable QMutex m_mutex; // guards m_clients
    QList<QPointer<QnxClient>> m_clients;
};

} // namespace QXX
