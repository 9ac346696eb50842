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

QList<QnxSim::PortLine> QnxSim::portLines(const ZentVArray &Arguments)
{
    static const QString key = QStringLiteral("PORT=");
    QList<PortLine> ports;
    for (const QString &written : MemoryHeap::toQStringList(Arguments)) {
        QString line = written.toUpper();
        line.remove(QLatin1Char(' '));
        line.remove(QLatin1Char('\t'));
        const int at = line.indexOf(key);
        if (at < 0)
            continue;
        const QString text = line.mid(at + key.size());
        PortLine port;
        port.line = written;
        bool digits = !text.isEmpty();
        for (const QChar c : text)
            digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
        bool ok = false;
        const uint number = digits ? text.toUInt(&ok, 10) : 0;
        port.port = ok && number <= 65535 ? int(number) : -1;
        ports << port;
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

    // A setting that cannot work stops the whole instance, told in "Errors":
    // it never serves on another port or address than the ones configured,
    // nor on some of them only.
    const QString label = InstanceName.isEmpty() ? QStringLiteral("Sorvik") : QStringLiteral("Sorvik %1").arg(InstanceName);
    const auto failStart = [&](const QString &why) {
        tarn::reportError(QStringLiteral("%1: %2; the instance is not started").arg(label, why), lcSorvik());
        setStartFailed(UniqueID);
    };
    const tarn::PeerAccess access = tarn::PeerAccess::fromArguments(Arguments);
    if (!access.isValid()) {
        failStart(access.errorString());
        return;
    }
    const QList<PortLine> ports = portLines(Arguments);
    for (const PortLine &port : ports) {
        if (port.port < 0) {
            failStart(QStringLiteral("PORT line \"%1\" names no port number from 0 to 65535").arg(port.line.trimmed()));
            return;
        }
    }
    QList<SimDaemon *> daemons;
    for (const PortLine &port : ports) {
        auto *daemon = new SimDaemon(quint16(port.port), access, label, this);
        daemons << daemon;
        if (!daemon->listenError().isEmpty()) {
            const QString why = daemon->listenError();
            qDeleteAll(daemons);
            failStart(why);
            return;
        }
    }
    for (const SimDaemon *daemon : qAsConst(daemons))
        qCInfo(lcSorvik).noquote() << daemon->listeningText();
    ServerPorts[id].append(daemons);
    tarn::reportMessage(QStringLiteral("QnxSim Started"), lcSorvik());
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
