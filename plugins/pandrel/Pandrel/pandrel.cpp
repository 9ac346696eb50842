#include "pandrel.h"
#include "clientinstance.h"
#include "pandrelspur.h"
#include "parameterlines.h"
#include "peeraccess.h"
#include "subscription.h"

Pandrel::Pandrel(QObject *parent) : PluginClass(parent), m_status(QStringLiteral("Pandrel"), lcPandrel()) {}

Pandrel::~Pandrel()
{
    const QList<PandrelSpur *> open = spurs.values();
    spurs.clear();
    qDeleteAll(open);
    delete subscriptionAlarms;
    delete subscriptionErrors;
    delete subscriptionMessages;
}

void Pandrel::load(int UniqueID, QString InstanceName, QString pluginName, ZentVArray Arguments)
{
    Q_UNUSED(pluginName)
    // Held; only a start that fails writes into "Errors" (failStart).
    if (!subscriptionAlarms)
        subscriptionAlarms = new Subscription(QStringLiteral("Alarms"), nullptr);
    if (!subscriptionErrors)
        subscriptionErrors = new Subscription(QStringLiteral("Errors"), nullptr);
    if (!subscriptionMessages)
        subscriptionMessages = new Subscription(QStringLiteral("Messages"), nullptr);

    const tarn::ParameterLines lines(Arguments);
    const QString prefix =
        lines.text(QStringLiteral("PREFIX"), InstanceName.isEmpty() ? QStringLiteral("opps") : InstanceName);
    // A setting that cannot work stops the instance here, told in "Errors":
    // it never serves on another port or address than the one configured.
    const tarn::NumberSetting port =
        lines.number(QStringLiteral("PORT"), DefaultPort, 0, 65535, QStringLiteral("a port number"));
    if (!port.valid) {
        m_status.failStart(this, UniqueID, m_status.labelNotStarted(InstanceName, port.fault));
        return;
    }
    const tarn::PeerAccess access = tarn::PeerAccess::fromArguments(Arguments);
    auto *spur = new PandrelSpur(quint16(port.value), prefix, this, this, access, m_status.label(InstanceName));
    if (!spur->isListening()) {
        const QString why = spur->errorString();
        delete spur;
        m_status.failStart(this, UniqueID, m_status.labelNotStarted(InstanceName, why));
        return;
    }
    spurs.insert(UniqueID, spur);
}

void Pandrel::unload(int UniqueID)
{
    delete spurs.take(UniqueID);
}

const QString Pandrel::RequestLocalPluginDesc()
{
    return tr("Pandrel Plugin");
}

void Pandrel::ReleasePlugin(int UniqueID)
{
    Q_UNUSED(UniqueID)
}
