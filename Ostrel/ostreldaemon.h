#pragma once
// The host in service mode: reads its settings, mounts its peers, creates the
// status publications and starts the configured plugin instances; its
// destructor ends them all in order.
#include <QList>
#include <QObject>
#include <QStringList>

class GlobalSubscription;
class PluginItem;
class PublicationRegistration;
class PersistenceSettingRetention;
class TalkThread;

class OstrelDaemon : public QObject
{
    Q_OBJECT
public:
    explicit OstrelDaemon(QObject *parent = nullptr);
    ~OstrelDaemon() override;

signals:
    void SignalMountLibraryInstance(QStringList peers, QStringList qpeers);

private:
    QStringList peers;  // address ":" port ":" netmask
    QStringList qpeers; // address ":" port
    PublicationRegistration *cloud = nullptr;
    TalkThread *xtalkThread = nullptr;
    GlobalSubscription *subscriptionAlarms = nullptr;
    GlobalSubscription *subscriptionErrors = nullptr;
    GlobalSubscription *subscriptionMessages = nullptr;
    QList<PluginItem *> plugins;
    // Handed to the registry; kept for the life of the process, as late
    // subscriptions may still reach it.
    PersistenceSettingRetention *retention = nullptr;
};
