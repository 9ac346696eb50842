#include "lumbra.h"
#include "parameterlines.h"
#include "publicationregistration.h"
#include "subscription.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcLumbra, "tarn.lumbra")

Lumbra::Lumbra() : PluginClass(nullptr), m_status(QStringLiteral("Lumbra"), lcLumbra()) {}

Lumbra::~Lumbra()
{
    qDeleteAll(subscriptionsRelays);
    subscriptionsRelays.clear();
}

void Lumbra::load(int UniqueID, QString InstanceName, QString pluginName, ZentVArray Arguments)
{
    Q_UNUSED(UniqueID)
    Q_UNUSED(pluginName)
    // PREFIX is known and names nothing.
    m_status.unknownSettings(InstanceName, tarn::ParameterLines(Arguments).unknownLines({QStringLiteral("PREFIX")}));

    if (attempts == 0) {
        ++attempts;
        PublicationRegistration *registry = GetCloudInstance();
        connect(registry, &PublicationRegistration::SignalRequestRelay, this, &Lumbra::SlotRequestRelay,
                Qt::UniqueConnection);
        for (const QString &name : registry->GetRelayRequests())
            SlotRequestRelay(name, 1);
        return;
    }
    ++attempts;
}

void Lumbra::unload(int UniqueID)
{
    Q_UNUSED(UniqueID)
    if (--attempts >= 1)
        return;
    attempts = 0;
    const QList<Subscription *> relays = subscriptionsRelays.values();
    subscriptionsRelays.clear();
    qDeleteAll(relays);
}

void Lumbra::SlotRequestRelay(QString name, int on)
{
    if (on == 0) {
        delete subscriptionsRelays.take(name);
        return;
    }
    // Requests are followed only while an instance runs; the next first load
    // takes up the requests that stand then.
    if (attempts < 1 || subscriptionsRelays.contains(name))
        return;
    // Entered before it is made: making the publication announces the name
    // again, and that announcement reaches this slot at once.
    subscriptionsRelays.insert(name, nullptr);
    auto *relay = new Subscription(name, nullptr);
    relay->ForceGlobal();
    subscriptionsRelays.insert(name, relay);
    qCDebug(lcLumbra).noquote() << "relaying" << name;
}

const QString Lumbra::RequestLocalPluginDesc()
{
    return QStringLiteral("Pandrel Plugin");
}
