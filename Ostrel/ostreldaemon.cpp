#include "ostreldaemon.h"
#include "definitions.h"
#include "globalsubscription.h"
#include "persistencesettingretention.h"
#include "pluginitem.h"
#include "pluginstartpass.h"
#include "privatefile.h"
#include "publicationregistration.h"
#include "talkthread.h"

#include <QSettings>
#include <QThread>
#include <QtDebug>

OstrelDaemon::OstrelDaemon(QObject *parent) : QObject(parent)
{
    Definitions::SetConfigProjectName(QStringLiteral("Ostrel"));
    const QString settingsPath = Definitions::GetApplicationPath(Definitions::GetApplicationName());
    // The settings file names the code the host loads.
    PrivateFile::create(settingsPath);
    {
        QSettings settings(settingsPath, QSettings::IniFormat);
        peers = settings.value(QStringLiteral("peers")).toStringList();
        qpeers = settings.value(QStringLiteral("qpeers")).toStringList();
    }

    cloud = InitCloudInstance(this);
    retention = new PersistenceSettingRetention(Definitions::GetApplicationName() + QStringLiteral(".Retension"),
                                                QString(), nullptr);
    cloud->AddStorage(retention);

    xtalkThread = new TalkThread(true, this);
    {
        // The listening port and the shared key of the links.
        QSettings settings(settingsPath, QSettings::IniFormat);
        xtalkThread->readSettings(settings);
    }
    connect(this, SIGNAL(SignalMountLibraryInstance(QStringList,QStringList)), xtalkThread,
            SLOT(SlotMountLibraryInstance(QStringList,QStringList)));
    while (!xtalkThread->isRunning())
        QThread::yieldCurrentThread();
    emit SignalMountLibraryInstance(peers, qpeers);

    subscriptionAlarms = new GlobalSubscription(QStringLiteral("Alarms"), QStringLiteral("NULL"), nullptr, false);
    subscriptionErrors = new GlobalSubscription(QStringLiteral("Errors"), QStringLiteral("NULL"), nullptr, false);
    subscriptionMessages = new GlobalSubscription(QStringLiteral("Messages"), QStringLiteral("NULL"), nullptr, false);

    // In service mode nothing is connected to a plugin's signal_UnloadUs:
    // the instances run until the program ends.
    PluginStartPass pass(this);
    for (const PluginStartPass::Instance &instance : pass.run())
        plugins.append(new PluginItem(instance.loader, instance.plugin));
}

OstrelDaemon::~OstrelDaemon()
{
    delete subscriptionAlarms;
    delete subscriptionErrors;
    delete subscriptionMessages;
    // No plugin instance is released while the peer links may still reach it,
    // and the thread is never destroyed while it runs.
    xtalkThread->UnMountLibraryInstance();
    xtalkThread->quit();
    xtalkThread->wait();
    delete xtalkThread;
    xtalkThread = nullptr;
    for (PluginItem *item : qAsConst(plugins))
        delete item;
    plugins.clear();
    // What the instances retained last reaches the disk before the process ends.
    retention->flush();
}
