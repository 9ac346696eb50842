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
class Retain;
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
    Retain *retention = nullptr; // handed to the registry; kept for the process's life
};
