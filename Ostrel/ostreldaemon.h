#pragma once
// The host in service mode: its whole start-up (settings, peers, status
// publications, the configured plugin instances) and shut-down are those of
// the host runtime (hostruntime.h).
#include <QObject>
#include <QStringList>

class HostRuntime;

class OstrelDaemon : public QObject
{
    Q_OBJECT
public:
    explicit OstrelDaemon(QObject *parent = nullptr);
    // Ends everything that still runs (after a quit signal it is done).
    ~OstrelDaemon() override;

    HostRuntime *runtime() const { return m_runtime; }

signals:
    // Mounts the peers again.
    void SignalMountLibraryInstance(QStringList peers, QStringList qpeers);

private:
    HostRuntime *m_runtime;
};
