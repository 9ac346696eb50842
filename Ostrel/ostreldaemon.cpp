#include "ostreldaemon.h"
#include "hostruntime.h"

OstrelDaemon::OstrelDaemon(QObject *parent) : QObject(parent), m_runtime(new HostRuntime(this))
{
    m_runtime->startService(QStringLiteral("Ostrel"));
    connect(this, &OstrelDaemon::SignalMountLibraryInstance, m_runtime, &HostRuntime::remountPeers);
    // A quit signal ends the instances while the event loop still runs.
    m_runtime->quitOnSignals();
}

OstrelDaemon::~OstrelDaemon()
{
    m_runtime->shutDown();
}
