/*
 * Keeps one ResidentSubscription for every name listed in a road map publication. load() claims
 * the single active instance, subscribes to the road map and runs the first pass; later changes
 * arrive through SlotEventOccured(). Each pass of reconcile() compares the table from
 * roadMapTable() with AllResidentSubscribers, drops names no longer listed and adds new ones. The
 * flags reconciling and again keep passes from nesting. A name that leaves the list loses its
 * retention, while unload() deletes the subscriptions and leaves retention alone.
 */
#include "tressel.h"
#include "publicationregistration.h"
#include "residentsubscription.h"
#include "parameterlines.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcTressel, "tarn.tressel")

Tressel::Tressel() : PluginClass(nullptr), m_status(QStringLiteral("Tressel"), lcTressel()) {}

Tressel::~Tressel()
{
    // With no active instance the ID is -1 and unload() returns at once.
    unload(OriginalInstance);
}

QMap<QString, int> Tressel::roadMapTable(const ZentVArray &entries)
{
    QMap<QString, int> table;
    for (int i = 0; i < entries.size(); ++i) {
        const QString entry = entries.at(i).toString();
        if (entry.startsWith(QLatin1String("NULL")))
            continue;
        const int colon = entry.indexOf(QLatin1Char(':'));
        const QString name = colon < 0 ? entry : entry.left(colon);
        // An empty value (or ":4") names nothing.
        if (name.isEmpty())
            continue;
        int count = 1;
        if (colon >= 0) {
            bool ok = false;
            // Read as 64 bits, so 3000000000, too large for an int, is still cut to MaxCount. Text
            // that is no number, or exceeds 64 bits, leaves the count at 1.
            const qlonglong n = entry.mid(colon + 1).toLongLong(&ok, 10);
            if (ok && n >= 1)
                count = int(qMin<qlonglong>(n, MaxCount));
        }
        table.insert(name, count);
    }
    return table;
}

void Tressel::load(int UniqueID, QString InstanceName, QString pluginName, ZentVArray Arguments)
{
    Q_UNUSED(pluginName)
    if (!m_rule.claim(UniqueID, InstanceName)) {
        m_status.failStart(this, UniqueID, m_rule.refusal(InstanceName));
        return;
    }
    OriginalInstance = UniqueID;
    const tarn::ParameterLines lines(Arguments);
    m_status.unknownSettings(InstanceName, lines.unknownLines({QStringLiteral("TRESSEL")}));
    const QString suffix = lines.text(QStringLiteral("TRESSEL"), QStringLiteral("Tressel.Resident"));
    RoadMap = new ResidentSubscription(InstanceName + suffix, QStringLiteral("Road Map To Persistent Storage"), nullptr);
    ZentVArray content = RoadMap->RequestAllValues(0);
    GetCloudInstance()->UseRetainedData(RoadMap, content);
    // Direct in this thread, queued from writers in others.
    connect(RoadMap, &Subscription::SignalEventOccured, this, &Tressel::SlotEventOccured);
    // Entries present before the connect raise no signal here, so the first pass is started by
    // hand.
    SlotEventOccured(0, 0, QVariant(0));
}

void Tressel::unload(int UniqueID)
{
    if (UniqueID != OriginalInstance || OriginalInstance == -1)
        return;
    OriginalInstance = -1;
    m_rule.release(UniqueID);
    delete RoadMap;
    RoadMap = nullptr;
    // The set is emptied before the objects are deleted, so it never holds a deleted subscription.
    const QList<ResidentSubscription *> subscriptions = AllResidentSubscribers.values();
    AllResidentSubscribers.clear();
    qDeleteAll(subscriptions);
}

void Tressel::SlotEventOccured(qint16 index, qint16 count, QVariant tag)
{
    Q_UNUSED(index)
    Q_UNUSED(count)
    Q_UNUSED(tag)
    // Giving a listed name its values is a write, which reaches this slot at
    // once when the road map lists itself: that change is taken up after the
    // pass that made it.
    if (reconciling) {
        again = true;
        return;
    }
    reconciling = true;
    // A road map that lists itself needs a second pass; that one finds the name held, writes
    // nothing and ends the loop.
    do {
        again = false;
        reconcile();
    } while (again && RoadMap);
    reconciling = false;
}

void Tressel::reconcile()
{
    if (!RoadMap)
        return;
    QMap<QString, int> table = roadMapTable(RoadMap->RequestAllValues(0));
    PublicationRegistration *registry = GetCloudInstance();

    for (auto it = AllResidentSubscribers.begin(); it != AllResidentSubscribers.end();) {
        // Strikes held names from the table, leaving only new ones. With Speed and Temp held and
        // Speed:8, Later:2 listed, Speed stays, Temp goes and Later remains to be added.
        if (table.remove(it.key()) > 0) {
            ++it;
            continue;
        }
        const QString name = it.key();
        ResidentSubscription *gone = it.value();
        it = AllResidentSubscribers.erase(it);
        // Needs the subscription, so it comes before the delete.
        registry->UserRemoveRetention(gone);
        delete gone;
        qCDebug(lcTressel).noquote() << "no longer persistent:" << name;
    }

    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        auto *subscription =
            new ResidentSubscription(it.key(), QStringLiteral("Resident Subscription From Tressel"), nullptr);
        AllResidentSubscribers.insert(it.key(), subscription);
        ZentVArray values = subscription->RequestAllValues(0);
        // The count matters only for an empty publication; existing values are kept at their own
        // length.
        if (values.isEmpty()) {
            values.resize(it.value());
            for (int i = 0; i < values.size(); ++i)
                values[i] = QVariant(0.0f);
        }
        registry->UseRetainedData(subscription, values);
        qCDebug(lcTressel).noquote() << "persistent:" << it.key();
    }
}

const QString Tressel::RequestLocalPluginDesc()
{
    return tr("General Tressel Connects to QNX Drom Equiptment");
}
