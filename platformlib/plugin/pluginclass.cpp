/*
 * Remembers which instances failed to start and passes unload requests on to the host in this
 * object's own thread.
 */
#include "pluginclass.h"

#include <QThread>

PluginClass::PluginClass(QObject *parent) : QObject(parent), m_objectReference(new QObject(this))
{
    m_objectReference->setObjectName(QStringLiteral("PluginClass.objectReference"));
}

PluginClass::~PluginClass() = default;

void PluginClass::slot_UnLoadUsFromThread(int UniqueID)
{
    if (QThread::currentThread() == thread()) {
        emit signal_UnloadUs(UniqueID);
        return;
    }
    // The queued call runs from this object's event loop, so the signal goes out only after this
    // slot has returned.
    QMetaObject::invokeMethod(
        this, [this, UniqueID] { emit signal_UnloadUs(UniqueID); }, Qt::QueuedConnection);
}

void PluginClass::setStartFailed(int UniqueID)
{
    m_failedStarts.insert(UniqueID);
}

bool PluginClass::startFailed(int UniqueID) const
{
    return m_failedStarts.contains(UniqueID);
}

void PluginClass::clearStartFailed(int UniqueID)
{
    m_failedStarts.remove(UniqueID);
}
