/*
 * Turns matching publication names into global subscriptions. The first load walks the names the
 * registry already knows and then listens for new ones, so both kinds pass through
 * SlotRequestRelay(), which filters them and drops duplicates. The attempts counter holds the
 * number of running instances and gates that slot. The exclude list is read before the walk
 * because the filter depends on it.
 */
#include "qnxlumbra.h"
#include "parameterlines.h"
#include "publicationregistration.h"
#include "subscription.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcQnxLumbra, "tarn.qnxlumbra")

QnxLumbra::QnxLumbra() : PluginClass(nullptr), m_status(QStringLiteral("qnxlumbra"), lcQnxLumbra()) {}

QnxLumbra::~QnxLumbra()
{
    qDeleteAll(subscriptionsRelays);
    subscriptionsRelays.clear();
}

bool QnxLumbra::excludeLine(const ZentVArray &Arguments, QStringList *list)
{
    const QList<tarn::ParameterLine> lines = tarn::ParameterLines(Arguments).mentioning(QStringLiteral("EXCLUDE"));
    if (lines.isEmpty())
        return false;
    *list = lines.last().valueWithoutBlanks().split(QLatin1Char(','), Qt::SkipEmptyParts);
    return true;
}

bool QnxLumbra::isQnxTag(const QString &name) const
{
    for (const QString &part : excludeList) {
        if (name.contains(part))
            return false;
    }
    return (name.startsWith(QLatin1String("//Scanner")) || name.startsWith(QLatin1String("//IOCabinet")))
        && !name.contains(QLatin1String(".TrendTriggerHND"));
}

void QnxLumbra::load(int UniqueID, QString InstanceName, QString pluginName, ZentVArray Arguments)
{
    Q_UNUSED(UniqueID)
    Q_UNUSED(pluginName)
    // PREFIX is known and names nothing.
    m_status.unknownSettings(InstanceName, tarn::ParameterLines(Arguments).unknownLines(
                                               {QStringLiteral("PREFIX")}, {QStringLiteral("EXCLUDE")}));
    // Without an EXCLUDE line the list keeps its earlier content. A list changed by a later
    // instance affects only names not yet relayed; existing relays stay.
    excludeLine(Arguments, &excludeList);

    if (attempts == 0) {
        // Counted before the walk, because SlotRequestRelay() ignores every name while attempts is
        // below 1.
        ++attempts;
        PublicationRegistration *registry = GetCloudInstance();
        for (const QString &name : registry->GetAllPossibleNames())
            SlotRequestRelay(name);
        // unload() leaves this connection in place, so the unique type keeps a later first load
        // from adding a second one.
        connect(registry, &PublicationRegistration::SignalNewPossiblePublication, this, &QnxLumbra::SlotRequestRelay,
                Qt::UniqueConnection);
        return;
    }
    ++attempts;
}

void QnxLumbra::unload(int UniqueID)
{
    Q_UNUSED(UniqueID)
    if (--attempts >= 1)
        return;
    // An unload without a load brings the counter to -1; only at 0 does the next load walk the
    // names again.
    attempts = 0;
    const QList<Subscription *> relays = subscriptionsRelays.values();
    subscriptionsRelays.clear();
    qDeleteAll(relays);
}

void QnxLumbra::SlotRequestRelay(QString name)
{
    // Relays only while an instance runs.
    if (attempts < 1 || subscriptionsRelays.contains(name) || !isQnxTag(name))
        return;
    // Entered before it is made: making the publication announces the name
    // again, and that announcement reaches this slot at once.
    subscriptionsRelays.insert(name, nullptr);
    auto *relay = new Subscription(name, nullptr);
    relay->ForceGlobal();
    subscriptionsRelays.insert(name, relay);
    qCDebug(lcQnxLumbra).noquote() << "relaying" << name;
}

const QString QnxLumbra::RequestLocalPluginDesc()
{
    return QStringLiteral("Qnx Lumbra Plugin");
}
