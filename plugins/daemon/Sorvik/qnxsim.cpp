/*
 * Starts and stops the listeners of a plugin instance from its argument lines. load() tells
 * unknown lines, checks the access settings and all port numbers, and then opens the listeners.
 * They are stored under the instance's id once all of them listen, so a failed start adds nothing
 * to ServerPorts. unload() and the destructor delete what is stored there.
 */
#include "qnxsim.h"
#include "memoryheap.h"
#include "parameterlines.h"
#include "peeraccess.h"
#include "simdaemon.h"
#include "sorviklog.h"

Q_LOGGING_CATEGORY(lcSorvik, "tarn.sorvik")

QnxSim::QnxSim() : PluginClass(nullptr), m_status(QStringLiteral("Sorvik"), lcSorvik()) {}

QnxSim::~QnxSim()
{
    for (const QList<SimDaemon *> &daemons : qAsConst(ServerPorts))
        qDeleteAll(daemons);
    ServerPorts.clear();
    ReleasePlugin(id);
}

bool QnxSim::isPortLine(const QString &written, QString *text)
{
    static const QString key = QStringLiteral("PORT=");
    // "Port = 5001" becomes "PORT=5001" here, which gives the text "5001". The caller's string
    // stays as written, so messages can quote it.
    QString line = written.toUpper();
    line.remove(QLatin1Char(' '));
    line.remove(QLatin1Char('\t'));
    const int at = line.indexOf(key);
    if (at < 0)
        return false;
    if (text)
        *text = line.mid(at + key.size());
    return true;
}

QList<QnxSim::PortLine> QnxSim::portLines(const ZentVArray &Arguments)
{
    QList<PortLine> ports;
    for (const QString &written : MemoryHeap::toQStringList(Arguments)) {
        QString text;
        if (!isPortLine(written, &text))
            continue;
        PortLine port;
        port.line = written;
        qlonglong number = 0;
        // A bad number is kept as -1 and not skipped, so that load() can stop the instance and
        // quote the line.
        port.port = tarn::ParameterLines::wholeNumber(text, 0, 65535, &number) ? int(number) : -1;
        ports << port;
    }
    return ports;
}

void QnxSim::load(int UniqueID, QString InstanceName, QString pluginName, ZentVArray Arguments)
{
    Q_UNUSED(pluginName)
    id = UniqueID;
    m_status.unknownSettings(InstanceName,
                             tarn::ParameterLines(Arguments).unknownLines(
                                 tarn::PeerAccess::settingKeys(), {},
                                 [](const tarn::ParameterLine &line) { return isPortLine(line.text()); }));

    // A setting that cannot work stops the whole instance, told in "Errors":
    // it never serves on another port or address than the ones configured,
    // nor on some of them only.
    const QString label = m_status.label(InstanceName);
    const auto failStart = [&](const QString &why) {
        m_status.failStart(this, UniqueID, m_status.labelNotStarted(InstanceName, why));
    };
    const tarn::PeerAccess access = tarn::PeerAccess::fromArguments(Arguments);
    if (!access.isValid()) {
        failStart(access.errorString());
        return;
    }
    // Without a PORT line the loops below do nothing, and the instance starts with no listener.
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
            // The text is taken before the daemons are deleted, as this one is among them. If the
            // second of two ports fails, the first, already listening, is closed again here.
            const QString why = daemon->listenError();
            qDeleteAll(daemons);
            failStart(why);
            return;
        }
    }
    for (const SimDaemon *daemon : qAsConst(daemons))
        qCInfo(lcSorvik).noquote() << daemon->listeningText();
    ServerPorts[id].append(daemons);
    m_status.message(QStringLiteral("QnxSim Started"));
}

void QnxSim::unload(int UniqueID)
{
    auto it = ServerPorts.find(UniqueID);
    // A failed start stores no entry, and a second unload finds none.
    if (it == ServerPorts.end())
        return;
    const QList<SimDaemon *> daemons = it.value();
    // The entry goes before the daemons do, so listeners() cannot hand out pointers to objects
    // being deleted.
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
}
