#include "hostruntime.h"
#include "definitions.h"
#include "globalsubscription.h"
#include "persistencesettingretention.h"
#include "pluginitem.h"
#include "pluginloader.h"
#include "privatefile.h"
#include "publicationregistration.h"
#include "talkthread.h"
#include "unixsignals.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QLoggingCategory>
#include <QSettings>
#include <QThread>

Q_LOGGING_CATEGORY(lcHost, "tarn.host")

namespace {
// Rounds of deliverPending(): each delivers what the previous one queued.
constexpr int PendingRounds = 8;
// No round is started after this long.
constexpr int PendingMs = 2000;

int slot(tarn::StatusKind kind)
{
    switch (kind) {
    case tarn::StatusKind::Alarm:
        return 0;
    case tarn::StatusKind::Error:
        return 1;
    case tarn::StatusKind::Message:
        break;
    }
    return 2;
}

const tarn::StatusKind StatusKinds[] = {tarn::StatusKind::Alarm, tarn::StatusKind::Error, tarn::StatusKind::Message};

// The runtime whose shut-down a quit signal runs.
HostRuntime *s_signalled = nullptr;
} // namespace

HostRuntime::HostRuntime(QObject *parent) : QObject(parent) {}

HostRuntime::~HostRuntime()
{
    shutDown();
    if (s_signalled == this) {
        setQuitAction({});
        s_signalled = nullptr;
    }
}

void HostRuntime::startService(const QString &project)
{
    setProject(project);
    QStringList peers, qpeers;
    readPeerLists(&peers, &qpeers);
    registry();
    addRetention();
    startPeerLinks(peers, qpeers);
    createStatusPublications();
    // In service mode nothing is connected to a plugin's signal_UnloadUs:
    // the instances run until the program ends. An instance whose start
    // failed is held too (it holds nothing) and ended with the others, but
    // it does not count as running.
    int running = 0;
    for (const PluginStartPass::Instance &instance : runPluginPass(this)) {
        adopt(instance);
        if (instance.running())
            ++running;
    }
    qCInfo(lcHost).noquote() << QStringLiteral("%1 runs %2 plugin instances").arg(project).arg(running);
}

void HostRuntime::setProject(const QString &project)
{
    Definitions::SetConfigProjectName(project);
    PrivateFile::create(settingsPath());
}

QString HostRuntime::settingsPath()
{
    return Definitions::GetApplicationPath(Definitions::GetApplicationName());
}

void HostRuntime::readPeerLists(QStringList *peers, QStringList *qpeers)
{
    QSettings settings(settingsPath(), QSettings::IniFormat);
    *peers = settings.value(QStringLiteral("peers")).toStringList();
    *qpeers = settings.value(QStringLiteral("qpeers")).toStringList();
}

PublicationRegistration *HostRuntime::registry()
{
    if (!m_registry)
        m_registry = InitCloudInstance(this);
    return m_registry;
}

PersistenceSettingRetention *HostRuntime::addRetention()
{
    if (m_retention)
        return m_retention;
    // The retained values belong beside the host's settings file, so that
    // hosts with their own settings folders keep their own. A store of an
    // earlier release, kept in the user's configuration folder, is taken over
    // once.
    const QString name = Definitions::GetApplicationName() + QStringLiteral(".Retension");
    const QString folder = Definitions::GetJustApplicationPath();
    const QString earlier = QDir(PersistenceSettingRetention::defaultDirectory()).filePath(name);
    const QString here = QDir(folder).filePath(name);
    if (!QFile::exists(here) && QFile::exists(earlier) && QDir(folder) != QDir(PersistenceSettingRetention::defaultDirectory())
        && QDir().mkpath(folder) && QFile::copy(earlier, here))
        QFile::setPermissions(here, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    PersistenceSettingRetention::setDefaultDirectory(folder);
    // No parent: the registry keeps using it while late subscriptions go.
    m_retention = new PersistenceSettingRetention(name, QString(), nullptr);
    registry()->AddStorage(m_retention);
    return m_retention;
}

TalkThread *HostRuntime::startPeerLinks(const QStringList &peers, const QStringList &qpeers)
{
    QSettings settings(settingsPath(), QSettings::IniFormat);
    return startPeerLinks(peers, qpeers, settings);
}

TalkThread *HostRuntime::startPeerLinks(const QStringList &peers, const QStringList &qpeers, QSettings &linkSettings)
{
    if (!m_talk) {
        m_talk = new TalkThread(true, this);
        // The listening port and the shared key of the links.
        m_talk->readSettings(linkSettings);
        connect(this, &HostRuntime::SignalMountLibraryInstance, m_talk, &TalkThread::SlotMountLibraryInstance);
        while (!m_talk->isRunning())
            QThread::yieldCurrentThread();
    }
    emit SignalMountLibraryInstance(peers, qpeers);
    return m_talk;
}

void HostRuntime::remountPeers(QStringList peers, QStringList qpeers)
{
    if (m_talk)
        emit SignalMountLibraryInstance(peers, qpeers);
}

void HostRuntime::createStatusPublications()
{
    for (tarn::StatusKind kind : StatusKinds) {
        Subscription *&held = m_status[slot(kind)];
        if (!held)
            held = new GlobalSubscription(tarn::statusPublicationName(kind), QStringLiteral("NULL"), nullptr, false);
    }
}

void HostRuntime::watchStatus()
{
    for (tarn::StatusKind kind : StatusKinds) {
        Subscription *&held = m_status[slot(kind)];
        if (!held)
            held = new Subscription(tarn::statusPublicationName(kind), nullptr);
    }
}

Subscription *HostRuntime::statusSubscription(tarn::StatusKind kind) const
{
    return m_status[slot(kind)];
}

QList<PluginStartPass::Instance> HostRuntime::runPluginPass(QObject *loaderParent,
                                                            std::function<void(const QString &)> reportUnloadable)
{
    PluginStartPass pass(loaderParent);
    pass.reportUnloadable = std::move(reportUnloadable);
    return pass.run();
}

void HostRuntime::adopt(const PluginStartPass::Instance &instance)
{
    m_instances.append(new PluginItem(instance.loader, instance.plugin));
}

void HostRuntime::setReleaseInstances(std::function<void()> release)
{
    m_releaseInstances = std::move(release);
}

void HostRuntime::quitOnSignals(std::function<void()> shutDownFirst)
{
    m_quitShutDown = std::move(shutDownFirst);
    s_signalled = this;
    setQuitAction([this] { quit(); });
}

void HostRuntime::quit()
{
    if (m_quitShutDown)
        m_quitShutDown();
    else
        shutDown();
    QCoreApplication::quit();
}

void HostRuntime::shutDown()
{
    if (m_shutDown)
        return;
    m_shutDown = true;
    for (Subscription *&status : m_status) {
        delete status;
        status = nullptr;
    }
    if (m_talk) {
        // No plugin instance is released while the peer links may still
        // reach it, and the thread is never destroyed while it runs.
        m_talk->UnMountLibraryInstance();
        m_talk->quit();
        m_talk->wait();
        delete m_talk;
        m_talk = nullptr;
    }
    const bool hadInstances = m_releaseInstances || !m_instances.isEmpty();
    if (m_releaseInstances) {
        const std::function<void()> release = std::move(m_releaseInstances);
        m_releaseInstances = nullptr;
        release();
    }
    const QList<PluginItem *> instances = m_instances;
    m_instances.clear();
    for (PluginItem *item : instances)
        delete item;
    // What the instances handed to deleteLater or queued in unload.
    if (hadInstances && QCoreApplication::instance()
        && QThread::currentThread() == QCoreApplication::instance()->thread())
        deliverPending();
    // What they retained last reaches the disk before the process ends.
    if (m_retention)
        m_retention->flush();
    qCDebug(lcHost) << "shut down";
}

void HostRuntime::deliverPending()
{
    QElapsedTimer elapsed;
    elapsed.start();
    for (int round = 0; round < PendingRounds && elapsed.elapsed() < PendingMs; ++round) {
        // Queued calls, then deferred deletions made at this loop level
        // (the event loop itself would take those only once control is back
        // in it), then due timers and sockets.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}
