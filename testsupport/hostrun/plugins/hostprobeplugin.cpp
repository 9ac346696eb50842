/*
 * Reports what a plugin goes through inside the host by appending lines to a file that the test
 * reads. load gathers its settings and subscriptions in an Instance kept under UniqueID; unload
 * works on a copy of it, and ReleaseInstance takes it out and frees what it owns. The
 * subscriptions thus outlive unload, and what they hear in that phase is still recorded. The
 * lambdas carry their own copies of the file name, independent of the stored Instance.
 */
#include "hostprobeplugin.h"
#include "memoryheap.h"
#include "publicationregistration.h"
#include "residentsubscription.h"
#include "smath.h"
#include "subscription.h"
#include "windowsupport.h"

#include <QFile>
#include <QTcpSocket>
#include <QWidget>

HostProbePlugin::HostProbePlugin() : PluginClass(nullptr) {}

// Frees what was not released before. ReleaseInstance removes its entries from both tables, so
// nothing is deleted twice.
HostProbePlugin::~HostProbePlugin()
{
    for (const Instance &instance : qAsConst(m_instances))
        qDeleteAll(instance.watches);
    qDeleteAll(m_windows);
}

void HostProbePlugin::preload(int UniqueID, QString InstanceName, QString pluginName, ZentVArray Arguments)
{
    Q_UNUSED(InstanceName)
    Q_UNUSED(pluginName)
    if (algo::smath::DefaultValue(QStringLiteral("WINDOW"), Arguments, 0, true).toInt() != 1)
        return;
    // preload stores no Instance, so it reads the file name from the arguments itself.
    const QString file = algo::smath::DefaultValue(QStringLiteral("RECORD"), Arguments, QString(), true).toString();
    if (!tarn::windowAllowed(QStringLiteral("HostProbePlugin"))) {
        record(file, {QStringLiteral("window"), QStringLiteral("none")});
        return;
    }
    auto *window = new QWidget;
    window->setWindowTitle(InstanceName);
    window->show();
    m_windows.insert(UniqueID, window);
    record(file, {QStringLiteral("window"), QStringLiteral("shown")});
}

void HostProbePlugin::record(const QString &file, const QStringList &parts)
{
    // Opening and closing the file for each line puts the line there at once, where a test can see
    // it while the host runs. If the file cannot be opened, the line is dropped.
    QFile out(file);
    if (out.open(QIODevice::Append | QIODevice::Text))
        out.write(parts.join(QLatin1Char('|')).toUtf8() + '\n');
}

QString HostProbePlugin::portState(int port)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
    // Blocks the calling thread for up to two seconds. A refused connection and a timeout both
    // read as "closed".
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
    instance.unloadWrite = algo::smath::DefaultValue(QStringLiteral("UNLOADWRITE"), Arguments, QString(), true).toString();
    record(instance.file, {QStringLiteral("load"), InstanceName});
    if (!instance.unloadWrite.isEmpty()) {
        // Heard only when queued calls are still delivered after unload.
        auto *written = new Subscription(instance.unloadWrite);
        // Copied for the lambda, because a queued call may run when the Instance and its
        // subscription are already gone.
        const QString file = instance.file;
        const QString name = instance.unloadWrite;
        connect(written, &Subscription::SignalEventOccured, this,
                [file, name](qint16, qint16, QVariant tag) {
                    record(file, {QStringLiteral("heard"), name, tag.toString()});
                },
                Qt::QueuedConnection);
        instance.watches << written;
    }
    for (const QString &line : MemoryHeap::toQStringList(Arguments)) {
        if (!line.startsWith(QLatin1String("WATCH=")))
            continue;
        auto *watch = new Subscription(line.mid(6));
        const QString file = instance.file;
        // Recorded before the connection is made, so the starting value appears as "value" and
        // what arrives later as "change".
        record(file, {QStringLiteral("value"), watch->text(), watch->getSnglValue(0).toString()});
        connect(watch, &Subscription::SignalEventOccured, this, [watch, file](qint16, qint16, QVariant tag) {
            record(file, {QStringLiteral("change"), watch->text(), watch->getSnglValue(0).toString(), tag.toString()});
        });
        instance.watches << watch;
    }
    for (const QString &line : MemoryHeap::toQStringList(Arguments)) {
        if (!line.startsWith(QLatin1String("RETAIN=")))
            continue;
        // The name ends at the first '=' and the rest is the value, further signs included:
        // "RETAIN=a=b=c" keeps "b=c" under "a".
        const QString name = line.mid(7).section(QLatin1Char('='), 0, 0);
        auto *kept = new ResidentSubscription(name, QVariant());
        // The order matters: the value is recorded after the retained data is attached and before
        // Update overwrites it, so the line shows what was there before this load wrote its own.
        GetCloudInstance()->UseRetainedData(kept, QVariant(QStringLiteral("default")));
        record(instance.file, {QStringLiteral("retained"), name, kept->getSnglValue(0).toString()});
        kept->Update(QVariant(line.mid(7).section(QLatin1Char('='), 1)), 0, QVariant(QStringLiteral("probe")));
        instance.watches << kept;
    }
    if (instance.port > 0)
        record(instance.file, {QStringLiteral("port"), QStringLiteral("load"), portState(instance.port)});
    // The table gets a copy, so this has to follow the last addition to watches; one added later
    // would not be freed.
    m_instances.insert(UniqueID, instance);
}

void HostProbePlugin::unload(int UniqueID)
{
    // A copy, with the entry left in place for ReleaseInstance. An unknown id gives an empty
    // Instance, whose port 0 and empty name skip the optional steps.
    const Instance instance = m_instances.value(UniqueID);
    if (instance.port > 0)
        record(instance.file, {QStringLiteral("port"), QStringLiteral("unload"), portState(instance.port)});
    record(instance.file, {QStringLiteral("unload"), instance.name});
    if (!instance.unloadWrite.isEmpty()) {
        // This subscription lives just for the write. The one made in load under the same name is
        // the one that hears it.
        Subscription written(instance.unloadWrite);
        written.Update(QVariant(QStringLiteral("unloaded")), 0, QVariant(QStringLiteral("unload")));
        // Without a parent, this object ends when an event loop handles its deferred deletion. The
        // "deleted" line therefore shows that events were still processed after this point.
        auto *leftover = new QObject;
        const QString file = instance.file;
        const QString name = instance.name;
        connect(leftover, &QObject::destroyed, [file, name] { record(file, {QStringLiteral("deleted"), name}); });
        leftover->deleteLater();
    }
}

void HostProbePlugin::ReleaseInstance(int UniqueID)
{
    Instance instance = m_instances.take(UniqueID);
    qDeleteAll(instance.watches);
    // Without a window, take gives a null pointer, and deleting that does nothing.
    delete m_windows.take(UniqueID);
    record(instance.file, {QStringLiteral("ReleaseInstance"), instance.name});
}
