/*
 * Records the calls a host makes on each plugin instance as lines joined with "|" in a file named
 * by the RECORD argument, for a test to read. load builds an Instance from the arguments, starts
 * its subscriptions and keeps it under the unique id; unload only reads that entry, and
 * ReleaseInstance takes it out and deletes the subscriptions. Between load and release, the
 * subscriptions' signals add "change" lines on their own.
 */
#include "hostprobeplugin.h"
#include "memoryheap.h"
#include "smath.h"
#include "subscription.h"

#include <QFile>
#include <QTcpSocket>

HostProbePlugin::HostProbePlugin() : PluginClass(nullptr) {}

HostProbePlugin::~HostProbePlugin()
{
    // Instances already released are out of the map, so this deletes just the subscriptions of
    // those that were not.
    for (const Instance &instance : qAsConst(m_instances))
        qDeleteAll(instance.watches);
}

void HostProbePlugin::record(const QString &file, const QStringList &parts)
{
    QFile out(file);
    // Open, append and close for each line, so a test process can read it once the call returns; a
    // file that cannot be opened drops the line.
    if (out.open(QIODevice::Append | QIODevice::Text))
        out.write(parts.join(QLatin1Char('|')).toUtf8() + '\n');
}

QString HostProbePlugin::portState(int port)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
    const bool open = socket.waitForConnected(2000);
    socket.abort();
    return open ? QStringLiteral("open") : QStringLiteral("closed");
}

void HostProbePlugin::load(int UniqueID, QString InstanceName, QString pluginName, ZentVArray Arguments)
{
    Q_UNUSED(pluginName)
    Instance instance;
    instance.name = InstanceName;
    instance.file = algo::smath::DefaultValue(QStringLiteral("RECORD"), Arguments, QString(), true).toString();
    instance.port = algo::smath::DefaultValue(QStringLiteral("PORT"), Arguments, 0, true).toInt();
    record(instance.file, {QStringLiteral("load"), InstanceName});
    for (const QString &line : MemoryHeap::toQStringList(Arguments)) {
        if (!line.startsWith(QLatin1String("WATCH=")))
            continue;
        auto *watch = new Subscription(line.mid(6));
        const QString file = instance.file;
        record(file, {QStringLiteral("value"), watch->text(), watch->getSnglValue(0).toString()});
        // The lambda copies file and watch, because the local instance is gone when a later change
        // arrives; deleting the watch ends the connection.
        connect(watch, &Subscription::SignalEventOccured, this, [watch, file](qint16, qint16, QVariant tag) {
            record(file, {QStringLiteral("change"), watch->text(), watch->getSnglValue(0).toString(), tag.toString()});
        });
        instance.watches << watch;
    }
    if (instance.port > 0)
        record(instance.file, {QStringLiteral("port"), QStringLiteral("load"), portState(instance.port)});
    m_instances.insert(UniqueID, instance);
}

void HostProbePlugin::unload(int UniqueID)
{
    const Instance instance = m_instances.value(UniqueID);
    if (instance.port > 0)
        record(instance.file, {QStringLiteral("port"), QStringLiteral("unload"), portState(instance.port)});
    record(instance.file, {QStringLiteral("unload"), instance.name});
}

void HostProbePlugin::ReleaseInstance(int UniqueID)
{
    Instance instance = m_instances.take(UniqueID);
    qDeleteAll(instance.watches);
    record(instance.file, {QStringLiteral("ReleaseInstance"), instance.name});
}
