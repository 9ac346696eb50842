#pragma once
// The start-up and shut-down of a program that joins the value bus and may
// host plugins. The runtime host (service mode and window), the display
// browser and the trending plugin host all go through one HostRuntime, so the
// settings file, the registry, the retention store, the peer-link thread, the
// status publications, the plugin start-up pass and the order of the
// shut-down are written once. Main thread only; one per process at a time.
//
// How a program uses it.
//
// Service mode, the whole start-up in one call:
//     OstrelDaemon:  runtime = new HostRuntime(this);
//                    runtime->startService("Ostrel");
//                    runtime->quitOnSignals();       // after catchUnixSignals()
//     main:          app.exec();                     // instances ended inside the loop
//
// A window host calls the steps itself, in the order of its own start-up and
// with its own work in between (the runtime host's window, the trending
// plugin host "Brennick", which differs in its project, its plugins and the
// order of retention and peers):
//     runtime = new HostRuntime(this);               // child of the window
//     runtime->setProject("Brennick");                // settings file, owner-only
//     ... read the window's own settings from runtime->settingsPath() ...
//     cloud = runtime->registry();
//     cloud->AllowAutoConnectDaemon(false);           // where the program wants it
//     xtalkThread = runtime->startPeerLinks(peers, qpeers);  // running and mounted
//     runtime->addRetention();                        // "<application>.Retension"
//     cloud->SetGuiThread(nullptr);
//     runtime->watchStatus();                         // statusSubscription(kind) for a status bar
//     for (const PluginStartPass::Instance &i : runtime->runPluginPass(this, warningBox))
//         ... a list item owning i.loader ...;
//     runtime->setReleaseInstances([this] { ... delete the list items ... });
//     runtime->quitOnSignals([this] { shutDownWindow(); });
//   and, when the window closes, stops what it started itself and then calls
//   runtime->shutDown(). A reset of the peers is remountPeers(peers, qpeers).
//
// The display browser needs the peer links only: startPeerLinks() (a second
// window mounts again on the same thread) and shutDown() with its last window.
//
// shutDown() ends everything in one order: the status subscriptions and
// publications, the peer links (unmounted; the thread stopped and joined),
// the plugin instances (the window's release function, then the instances
// held here: unload, ReleaseInstance, loader freed, in start order), then it
// delivers what the instances left behind (deferred deletions, queued calls,
// due timers) and writes the retention store. When it runs from inside the
// event loop (a quit signal, a closing window), the instances therefore end
// while the loop still runs, and what they hand to deleteLater or queue in
// unload still happens.
#include "pluginstartpass.h"
#include "statusreport.h"

#include <QList>
#include <QObject>
#include <QStringList>

#include <functional>

class GlobalSubscription;
class PersistenceSettingRetention;
class PluginItem;
class PublicationRegistration;
class QSettings;
class Subscription;
class TalkThread;

class HostRuntime : public QObject
{
    Q_OBJECT
public:
    explicit HostRuntime(QObject *parent = nullptr);
    // Runs shutDown() if it has not run.
    ~HostRuntime() override;

    // The service mode's start-up, in this order: setProject(project); the
    // lists "peers" and "qpeers" from the settings; registry(); addRetention();
    // startPeerLinks(); createStatusPublications(); runPluginPass(), every
    // started instance held here (adopt); the configuration saved.
    void startService(const QString &project);

    // ---- the steps ----

    // Sets the project name of the settings and makes the settings file,
    // owner-only, when it does not exist (it names the code the host loads).
    void setProject(const QString &project);
    // The settings file of the current project.
    static QString settingsPath();
    // The lists "peers" and "qpeers" of the settings file (empty when absent).
    static void readPeerLists(QStringList *peers, QStringList *qpeers);

    // The process's registry (InitCloudInstance).
    PublicationRegistration *registry();

    // The retention store "<application name>.Retension" in the default
    // directory, handed to the registry; kept for the life of the process.
    PersistenceSettingRetention *addRetention();
    PersistenceSettingRetention *retention() const { return m_retention; }

    // The peer-link thread: made with the settings "peerPort" and "peerKey",
    // waited for until it runs, then the lists are mounted. Once it exists,
    // another call only mounts the lists again. The thread is a child of
    // this object.
    TalkThread *startPeerLinks(const QStringList &peers, const QStringList &qpeers);
    // The same with "peerPort" and "peerKey" taken from linkSettings, for a
    // program that keeps its settings elsewhere than in the project's file
    // (the scanner simulator in its native store).
    TalkThread *startPeerLinks(const QStringList &peers, const QStringList &qpeers, QSettings &linkSettings);
    TalkThread *talkThread() const { return m_talk; }

    // The global status publications "Alarms", "Errors" and "Messages",
    // initial value "NULL" (service mode), held until shutDown().
    void createStatusPublications();
    // Subscriptions to the three status publications, for a window's status
    // bar; held until shutDown().
    void watchStatus();
    // The subscription of watchStatus() or the publication of
    // createStatusPublications() of that kind; null before.
    Subscription *statusSubscription(tarn::StatusKind kind) const;

    // The plugin start-up pass over the plugin configuration (loaders made
    // children of loaderParent); the configuration is saved after it.
    QList<PluginStartPass::Instance> runPluginPass(QObject *loaderParent,
                                                   std::function<void(const QString &)> reportUnloadable = {});
    // Holds a started instance; shutDown() ends it and frees its loader.
    void adopt(const PluginStartPass::Instance &instance);
    int heldInstances() const { return m_instances.size(); }
    // How a window ends the instances it holds itself (its list items); run
    // by shutDown() before the instances held here.
    void setReleaseInstances(std::function<void()> release);

    // From now on a quit signal (catchUnixSignals) ends the program from
    // inside its event loop: shutDownFirst (by default shutDown()) runs, then
    // the event loop quits.
    void quitOnSignals(std::function<void()> shutDownFirst = {});

    bool isShutDown() const { return m_shutDown; }

    // Delivers what is waiting in the main thread's event queue: queued
    // calls, deferred deletions and due timers, and what those queue in turn
    // (a bounded number of rounds, so a plugin that queues without end
    // cannot hold the shut-down).
    static void deliverPending();

public slots:
    // Mounts the lists again (a reset of the peers).
    void remountPeers(QStringList peers, QStringList qpeers);
    // Ends everything in the order given above; a second call does nothing.
    void shutDown();
    // Runs the shut-down of quitOnSignals() (or shutDown()), then quits the
    // event loop.
    void quit();

signals:
    void SignalMountLibraryInstance(QStringList peers, QStringList qpeers);

private:
    PublicationRegistration *m_registry = nullptr;
    PersistenceSettingRetention *m_retention = nullptr;
    TalkThread *m_talk = nullptr;
    Subscription *m_status[3] = {nullptr, nullptr, nullptr};
    QList<PluginItem *> m_instances;
    std::function<void()> m_releaseInstances;
    std::function<void()> m_quitShutDown;
    bool m_shutDown = false;
};
