#pragma once
// The peer-link thread of a process. It listens for peers, keeps a link up
// to every entry of the "peers" list and carries the global names of the
// registry over them.
#include "platform_global.h"

#include <QByteArray>
#include <QHostAddress>
#include <QMutex>
#include <QSemaphore>
#include <QStringList>
#include <QThread>

class PeerLinkManager;
class QSettings;

class PLATFORM_EXPORT TalkThread : public QThread
{
    Q_OBJECT
public:
    // The port on which a computer listens for its peers unless told otherwise.
    static constexpr quint16 DefaultPort = 4892;

    // Starts itself when start is true (every caller passes true).
    explicit TalkThread(bool start = true, QObject *parent = nullptr);
    ~TalkThread() override;

    // Link settings, taken at the next mount: the listening port (0: any
    // free port), the listening address, and the shared key (empty: links
    // are not authenticated). The key is never logged or shown.
    void setListenPort(quint16 port);
    void setListenAddress(const QHostAddress &address);
    void setSharedKey(const QByteArray &key);
    // Reads "peerPort" and "peerKey" from a program's settings.
    void readSettings(QSettings &settings);
    // The port listened on after a mount; 0 when not listening.
    quint16 listenPort() const;

    // Drops every peer link and stops listening; returns when done.
    void UnMountLibraryInstance();

public slots:
    // (Re)connects the listed peers: "address:port:netmask" each, and the
    // QNX equipment servers of qpeers ("address:port" each) through the QNX
    // client classes, in the caller's thread.
    void SlotMountLibraryInstance(QStringList peers, QStringList qpeers);

protected:
    void run() override;

private:
    PeerLinkManager *waitForManager();

    mutable QMutex m_mutex; // guards the fields below
    PeerLinkManager *m_manager = nullptr;
    quint16 m_port = DefaultPort;
    QHostAddress m_address = QHostAddress::Any;
    QByteArray m_key;
    quint16 m_boundPort = 0;
    bool m_warnedUnauthenticated = false;
    QSemaphore m_ready;
};
