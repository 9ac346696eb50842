#include "qnxsim.h"
#include "memoryheap.h"
#include "peeraccess.h"
#include "simdaemon.h"
#include "sorviklog.h"
#include "statusreport.h"
#include "subscription.h"

Q_LOGGING_CATEGORY(lcSorvik, "tarn.sorvik")

QnxSim::QnxSim() : PluginClass(nullptr) {}

QnxSim::~QnxSim()
{
    for (const QList<SimDaemon *> &daemons : qAsConst(ServerPorts))
        qDeleteAll(daemons);
    ServerPorts.clear();
    ReleasePlugin(id);
}

QList<int> QnxSim::portLines(const ZentVArray &Arguments)
{
    static const QString key = QStringLiteral("PORT=");
    QList<int> ports;
    for (QString line : MemoryHeap::toQStringList(Arguments)) {
        line = line.toUpper();
        line.remove(QLatin1Char(' '));
        line.remove(QLatin1Char('\t'));
        const int at = line.indexOf(key);
        if (at < 0)
            continue;
        const QString text = line.mid(at + key.size());
        bool ok = false;
        const qlonglong number = text.toLongLong(&ok, 10);
        if (!ok)
            ports << 0;
        else if (number < 0 || number > 65535)
            ports << -1;
        else
            ports << int(number);
    }
    return ports;
}

void QnxSim::load(int UniqueID, QString InstanceName, QString pluginName, ZentVArray Arguments)
{
    Q_UNUSED(pluginName)
    id = UniqueID;
    if (!subscriptionAlarms)
        subscriptionAlarms = new Subscription(QStringLiteral("Alarms"), nullptr);
    if (!subscriptionErrors)
        subscriptionErrors = new Subscription(QStringLiteral("Errors"), nullptr);
    if (!subscriptionMessages)
        subscriptionMessages = new Subscription(QStringLiteral("Messages"), nullptr);
    tarn::reportMessage(QStringLiteral("QnxSim Started"), lcSorvik());

    const tarn::PeerAccess access = tarn::PeerAccess::fromArguments(Arguments);
    const QString label = InstanceName.isEmpty() ? QStringLiteral("Sorvik") : QStringLiteral("Sorvik %1").arg(InstanceName);
    for (int port : portLines(Arguments)) {
        if (port < 0) {
            qCWarning(lcSorvik).noquote() << QStringLiteral("%1: a PORT line names no port from 0 to 65535; not listening there")
                                                 .arg(label);
            continue;
        }
        ServerPorts[id].append(new SimDaemon(quint16(port), access, label, this));
    }
}

void QnxSim::unload(int UniqueID)
{
    auto it = ServerPorts.find(UniqueID);
    if (it == ServerPorts.end())
        return;
    const QList<SimDaemon *> daemons = it.value();
    ServerPorts.erase(it);
    qDeleteAll(daemons);
}

const QString QnxSim::RequestLocalPluginDesc()
{
    return tr("General QnxSim Connects to QNX Drom Equiptment");
}

void QnxSim::ReleasePlugin(int UniqueID)
{
    Q_UNUSED(UniqueID)
    delete subscriptionAlarms;
    delete subscriptionErrors;
    delete subscriptionMessages;
    subscriptionAlarms = nullptr;
    subscriptionErrors = nullptr;
    subscriptionMessages = nullptr;
}
