/*
 * Turns calls from a plugin host into lines of text, kept in memory in order of arrival and, for
 * an instance that was given a path, appended to a file as well. The path is learned in preload,
 * held per unique ID and dropped in ReleaseInstance, so the calls between the two reach the file.
 * Parameters can also make load report a failed start or schedule a request to end the instance.
 */
#include "recordingplugin.h"
#include "memoryheap.h"
#include "smath.h"

#include <QFile>
#include <QThread>
#include <QTimer>

RecordingPlugin::RecordingPlugin() : PluginClass(nullptr) {}

RecordingPlugin::~RecordingPlugin() = default;

void RecordingPlugin::record(int UniqueID, const QStringList &parts)
{
    const QString line = parts.join(QLatin1Char('|'));
    m_calls.append(line);
    const QString path = m_recordFiles.value(UniqueID);
    if (path.isEmpty())
        return;
    // Opened and closed again for each line, so the text is on disk once record returns. If
    // opening fails, the line stands in m_calls alone.
    QFile file(path);
    if (file.open(QIODevice::Append | QIODevice::Text))
        file.write(line.toUtf8() + '\n');
}

void RecordingPlugin::preload(int UniqueID, QString InstanceName, QString pluginName, ZentVArray Arguments)
{
    // The path must be stored before record runs, or the preload line itself would miss the file.
    const QString path = algo::smath::DefaultValue(QStringLiteral("RECORD"), Arguments, QString(), true).toString();
    if (!path.isEmpty())
        m_recordFiles.insert(UniqueID, path);
    record(UniqueID, QStringList{QStringLiteral("preload"), QString::number(UniqueID), InstanceName, pluginName}
                         + MemoryHeap::toQStringList(Arguments));
}

void RecordingPlugin::load(int UniqueID, QString InstanceName, QString pluginName, ZentVArray Arguments)
{
    record(UniqueID, QStringList{QStringLiteral("load"), QString::number(UniqueID), InstanceName, pluginName}
                         + MemoryHeap::toQStringList(Arguments));
    // Without the parameter, the invalid default leaves ok false and no timer starts. A value of 0
    // is valid: the request then comes from the event loop, after load has returned.
    bool ok = false;
    const int after =
        algo::smath::DefaultValue(QStringLiteral("UNLOADAFTER"), Arguments, QVariant(), true).toInt(&ok);
    if (ok && after >= 0)
        QTimer::singleShot(after, this, [this, UniqueID] { slot_UnLoadUsFromThread(UniqueID); });
    if (algo::smath::DefaultValue(QStringLiteral("FAILSTART"), Arguments, false, true).toBool())
        setStartFailed(UniqueID);
}

void RecordingPlugin::unload(int UniqueID)
{
    record(UniqueID, QStringList{QStringLiteral("unload"), QString::number(UniqueID)});
}

void RecordingPlugin::ReleaseInstance(int UniqueID)
{
    // Recorded before the path is removed, so that this line still reaches the file.
    record(UniqueID, QStringList{QStringLiteral("ReleaseInstance"), QString::number(UniqueID)});
    m_recordFiles.remove(UniqueID);
}

const QString RecordingPlugin::RequestLocalPluginDesc()
{
    return tr("Records every call it receives");
}

void RecordingPlugin::ReleasePlugin(int UniqueID)
{
    record(UniqueID, QStringList{QStringLiteral("ReleasePlugin"), QString::number(UniqueID)});
}

void RecordingPlugin::requestUnloadFromThread(int UniqueID)
{
    QThread *other = QThread::create([this, UniqueID] { slot_UnLoadUsFromThread(UniqueID); });
    other->start();
    // Blocks until the slot has returned in the other thread; events queued to the calling thread
    // wait until then.
    other->wait();
    delete other;
}
