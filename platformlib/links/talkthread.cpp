/*
 * Runs a PeerLinkManager in a thread of its own and passes what its links deliver to the PeerHub.
 * The manager is a local of run(), so it exists only while run() does; m_manager shows it to other
 * threads under m_mutex, and m_ready tells them that it is there. The setters only store values,
 * which take effect at the next SlotMountLibraryInstance(). Mounting and unmounting are carried
 * out in this thread, with the caller waiting, so they need its event loop to be running.
 */
#include "talkthread.h"
#include "qnxsprur.h"
#include "peerhub.h"
#include "peerlinkmanager.h"
#include "publicationregistration.h"

#include <QSettings>

TalkThread::TalkThread(bool start, QObject *parent) : QThread(parent)
{
    // The hub belongs to the registry's thread; make it before any link.
    PeerHub::instance();
    // With start false the caller has to start the thread before mounting, since waitForManager()
    // gives null for a thread that never ran.
    if (start)
        QThread::start();
}

TalkThread::~TalkThread()
{
    if (isRunning()) {
        // Unmounting comes before quit() because it is a call into this thread's event loop.
        // wait() then keeps the members alive until run() has returned; a QThread must not be
        // destroyed while it runs.
        UnMountLibraryInstance();
        quit();
        wait();
    }
}

void TalkThread::setListenPort(quint16 port)
{
    QMutexLocker locker(&m_mutex);
    m_port = port;
}

void TalkThread::setListenAddress(const QHostAddress &address)
{
    QMutexLocker locker(&m_mutex);
    m_address = address;
}

void TalkThread::setSharedKey(const QByteArray &key)
{
    QMutexLocker locker(&m_mutex);
    m_key = key;
}

void TalkThread::readSettings(QSettings &settings)
{
    bool ok = false;
    const uint port = settings.value(QStringLiteral("peerPort"), DefaultPort).toUInt(&ok);
    // Text that is no number and values above 65535 fall back to DefaultPort: 70000 parses but is
    // refused by the range test. 0 is kept and asks for any free port.
    setListenPort(ok && port <= 65535 ? quint16(port) : DefaultPort);
    setSharedKey(settings.value(QStringLiteral("peerKey")).toString().toUtf8());
}

// The port really bound by the last mount, not the one asked for: after setListenPort(0) it is the
// port the system chose, and after an unmount it is 0.
quint16 TalkThread::listenPort() const
{
    QMutexLocker locker(&m_mutex);
    return m_boundPort;
}

void TalkThread::run()
{
    PeerHub *hub = PeerHub::instance();
    PeerLink::Settings settings;
    settings.node = hub->node();
    PeerLinkManager manager(settings);
    // Handed over in this thread, handled in the hub's in batches, in order.
    connect(&manager, &PeerLinkManager::linkUp, &manager,
            [hub](int id, int descriptor, QString peer) { hub->handOverUp(id, descriptor, peer); });
    connect(&manager, &PeerLinkManager::linkDown, &manager,
            [hub](int id, QString reason) { hub->handOverDown(id, reason); });
    connect(&manager, &PeerLinkManager::received, &manager,
            [hub](int id, const PeerFrames &frames) { hub->handOver(id, frames); });
    connect(&manager, &PeerLinkManager::report, &manager,
            [hub](bool error, QString text) { hub->handOverReport(error, text); });
    hub->setManager(&manager);
    {
        QMutexLocker locker(&m_mutex);
        m_manager = &manager;
    }
    // Released only after m_manager is set, so a waiter let through finds the pointer in place.
    m_ready.release();
    exec();
    // The hub and m_manager let go of the manager before it is unmounted and destroyed at the end
    // of this function, so later callers get null instead of a dangling pointer.
    hub->setManager(nullptr);
    {
        QMutexLocker locker(&m_mutex);
        m_manager = nullptr;
    }
    manager.unmount();
    // Takes the permit back, so that after a restart waiters wait for the new manager.
    m_ready.tryAcquire();
}

PeerLinkManager *TalkThread::waitForManager()
{
    // Never started: there is nothing to wait for.
    if (!isRunning() && !isFinished())
        return nullptr;
    // run() makes the manager right after the thread starts.
    if (m_ready.tryAcquire(1, 5000))
        m_ready.release();
    QMutexLocker locker(&m_mutex);
    return m_manager;
}

void TalkThread::SlotMountLibraryInstance(QStringList peers, QStringList qpeers)
{
    // The QNX peers ("address:port") are served by the QNX client classes,
    // whose clients live in the caller's thread.
    QStringList qnxPeers;
    // Blank entries are skipped. The QNX peers are mounted even when no manager can be had below.
    for (const QString &text : qAsConst(qpeers)) {
        if (!text.trimmed().isEmpty())
            qnxPeers.append(text.trimmed());
    }
    QXX::QnxSprur::mountPeers(qnxPeers);
    PeerLinkManager *manager = waitForManager();
    if (!manager)
        return;
    QList<PeerLinkManager::Entry> entries;
    for (const QString &text : qAsConst(peers)) {
        if (!text.trimmed().isEmpty())
            entries.append(PeerLinkManager::Entry::parse(text));
    }
    quint16 port;
    QHostAddress address;
    QByteArray key;
    {
        QMutexLocker locker(&m_mutex);
        port = m_port;
        address = m_address;
        key = m_key;
    }
    // With port 0 and no matching entry, the loopback address with DefaultPort is added; an entry
    // that already names it is not doubled. A thread that asks for DefaultPort itself adds
    // nothing.
    PublicationRegistration *registry = GetCloudInstance();
    // The service-mode host of this computer listens on the default port.
    if (registry->autoConnectDaemon() && port != DefaultPort) {
        bool listed = false;
        for (const PeerLinkManager::Entry &e : qAsConst(entries))
            listed = listed || (e.port == DefaultPort && e.addresses.contains(QHostAddress(QHostAddress::LocalHost)));
        if (!listed)
            entries.append(PeerLinkManager::Entry::parse(QStringLiteral("127.0.0.1:%1:255.255.255.255").arg(DefaultPort)));
    }
    quint16 bound = 0;
    // The lambda may use the locals by reference because both connection types return only after
    // it has run. A blocking queued call from this thread to itself would deadlock, hence the
    // direct one.
    QMetaObject::invokeMethod(
        manager,
        [&] {
            PeerLink::Settings settings;
            settings.node = PeerHub::instance()->node();
            settings.key = key;
            manager->setSettings(settings);
            manager->mount(entries, address, port);
            bound = manager->serverPort();
        },
        QThread::currentThread() == this ? Qt::DirectConnection : Qt::BlockingQueuedConnection);
    bool warn = false;
    {
        QMutexLocker locker(&m_mutex);
        m_boundPort = bound;
        // Decided and noted under one lock, so repeated mounts without a key give a single report.
        warn = key.isEmpty() && !m_warnedUnauthenticated;
        m_warnedUnauthenticated = m_warnedUnauthenticated || warn;
    }
    if (warn) {
        QMetaObject::invokeMethod(PeerHub::instance(), [] {
            PeerHub::instance()->report(false, QStringLiteral("Peer links are not authenticated: no shared key is set"));
        });
    }
}

void TalkThread::UnMountLibraryInstance()
{
    // The QNX clients live in the caller's thread, so a call from inside this thread leaves them
    // alone.
    if (QThread::currentThread() != this)
        QXX::QnxSprur::mountPeers(QStringList());
    PeerLinkManager *manager = nullptr;
    {
        // Only the pointer is read under the lock; holding it during the blocking call would stall
        // run() and the setters.
        QMutexLocker locker(&m_mutex);
        manager = m_manager;
    }
    if (!manager || !isRunning())
        return;
    QMetaObject::invokeMethod(manager, [manager] { manager->unmount(); },
                              QThread::currentThread() == this ? Qt::DirectConnection
                                                               : Qt::BlockingQueuedConnection);
    QMutexLocker locker(&m_mutex);
    m_boundPort = 0;
}
