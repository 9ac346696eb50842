#include "pandrel.h"
#include "pandrelspur.h"
#include "peeraccess.h"
#include "smath.h"
#include "subscription.h"

Pandrel::Pandrel(QObject *parent) : PluginClass(parent) {}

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
    // Held, never written: the gateway reports nothing there.
    if (!subscriptionAlarms)
        subscriptionAlarms = new Subscription(QStringLiteral("Alarms"), nullptr);
    if (!subscriptionErrors)
        subscriptionErrors = new Subscription(QStringLiteral("Errors"), nullptr);
    if (!subscriptionMessages)
        subscriptionMessages = new Subscription(QStringLiteral("Messages"), nullptr);

    const QString prefix = algo::smath::DefaultValue(QStringLiteral("PREFIX"), Arguments,
                                                     InstanceName.isEmpty() ? QStringLiteral("opps") : InstanceName,
                                                     true)
                               .toString();
    const quint16 port = quint16(
        algo::smath::DefaultValue(QStringLiteral("PORT"), Arguments, uint(DefaultPort), true).toUInt() & 0xFFFF);
    const tarn::PeerAccess access = tarn::PeerAccess::fromArguments(Arguments);
    spurs.insert(UniqueID, new PandrelSpur(port, prefix, this, this, access,
                                           QStringLiteral("Pandrel %1").arg(InstanceName)));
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
