/*
 * Serves page requests for live values, trend history and small persistent settings. Live reads
 * and writes go through cached(), which keeps one Subscription per name and relays its change
 * signal as SignalEventOccured. History requests turn the name into a table through tableOf(),
 * query the store in local time and return maps keyed by timeText(). The key and range maps are
 * loaded at construction and written back on every change made through their setters. Members that
 * write or launch something first ask refuseUntrusted() and return early when it says so.
 */
#include "valuebridge.h"

#include "browsersettings.h"
#include "documentservice.h"
#include "memoryheap.h"
#include "sqlbase.h"
#include "subscription.h"
#include "vmath.h"

#include <QDebug>
#include <QDesktopServices>
#include <QUrl>


namespace {
const char *KeysKey = "browserKeys";
const char *RangesKey = "browserRanges";
const char *ConfigsKey = "htmlConfigs";
} // namespace

// Loads the key and range maps straight away, so the first getKey() sees stored entries and does
// not replace them with a default.
ValueBridge::ValueBridge(SQLBase *store, QObject *parent) : QObject(parent), db(store)
{
    GetMaps();
}

ValueBridge::~ValueBridge()
{
    // The cached subscriptions go with the bridge: left behind they would
    // keep their names subscribed, on the peers too, for no page.
    Flush();
}

void ValueBridge::Flush()
{
    // Deleting the values leaves dangling pointers in the hash until clear() runs after the loop,
    // so nothing in between may look up a name. A later request for the same name simply builds a
    // new Subscription.
    for (auto it = cachedSubscribers.begin(); it != cachedSubscribers.end(); ++it) {
        disconnect(it.value(), &Subscription::SignalNamedEventOccured, this,
                   &ValueBridge::SlotNamedEventOccured);
        delete it.value();
    }
    cachedSubscribers.clear();
}

// Each map is passed as its own fallback, so a missing settings entry leaves the map in memory as
// it was.
void ValueBridge::GetMaps()
{
    BrowserSettings settings;
    browserKeys = settings->value(QLatin1String(KeysKey), browserKeys).toMap();
    browserRanges = settings->value(QLatin1String(RangesKey), browserRanges).toMap();
}

// Both maps are written whole, whichever one changed.
void ValueBridge::SetMaps()
{
    BrowserSettings settings;
    settings->setValue(QLatin1String(KeysKey), browserKeys);
    settings->setValue(QLatin1String(RangesKey), browserRanges);
}

// Clears the stored entry and the copy in memory together; the key and range maps stay untouched.
void ValueBridge::DeleteConfigMaps()
{
    BrowserSettings settings;
    settings->remove(QLatin1String(ConfigsKey));
    htmlConfigs.clear();
}

bool ValueBridge::pageTrusted() const
{
    return !m_trustCheck || m_trustCheck();
}

// Returns true when the caller must stop, and logs the member and the name it was asked for.
// Callers test it before doing any work, so a refusal leaves no partial change.
bool ValueBridge::refuseUntrusted(const char *member, const QString &name)
{
    if (pageTrusted())
        return false;
    qWarning().noquote() << "Bridge:" << member << "refused for" << name << "- the page shown is not trusted";
    return true;
}

Subscription *ValueBridge::cached(const QString &name)
{
    Subscription *subscription = cachedSubscribers.value(name, nullptr);
    if (subscription)
        return subscription;
    // Created without a QObject parent, so the hash is the sole owner and Flush() has to delete
    // it.
    subscription = new Subscription(name, nullptr);
    cachedSubscribers.insert(name, subscription);
    connect(subscription, &Subscription::SignalNamedEventOccured, this,
            &ValueBridge::SlotNamedEventOccured);
    return subscription;
}

// The 16-bit index and count widen to int on the way out, and the source of the change is dropped.
void ValueBridge::SlotNamedEventOccured(QString name, qint16 index, qint16 count, QVariant src)
{
    Q_UNUSED(src)
    emit SignalEventOccured(name, index, count);
}

QVariantList ValueBridge::getValues(const QString &name)
{
    return MemoryHeap::toZentList(cached(name)->RequestValues(0, 0));
}

void ValueBridge::setValues(const QString &name, const QVariantList &values, int index)
{
    // Tested before cached(), so a refused write does not create a subscription either.
    if (refuseUntrusted("setValues", name))
        return;
    cached(name)->Update(ZentList(values), index, QVariant(QStringLiteral("browser")));
}

QVariantList ValueBridge::getStats(const QString &name, int index, int count)
{
    const ZentVArray values = cached(name)->RequestValues(index, count);
    const int n = values.size();
    using namespace algo::vmath;
    // Callers read the four results by position: variance, mean, highest, lowest.
    // getStatsWithZero() keeps the same order, so change both together. The additional QVariant(0)
    // argument selects the overloads that leave zeros out.
    return {ComputerVarNZ(values, n, 0), Mean(values, QVariant(0), n, 0), Highest(values, QVariant(0), n, 0),
            Lowest(values, QVariant(0), n, 0)};
}

QVariantList ValueBridge::getStatsWithZero(const QString &name, int index, int count)
{
    const ZentVArray values = cached(name)->RequestValues(index, count);
    const int n = values.size();
    using namespace algo::vmath;
    return {ComputerVar(values, n, 0), Mean(values, n, 0), Highest(values, n, 0), Lowest(values, n, 0)};
}

QString ValueBridge::timeText(const QDateTime &localTime)
{
    // Year first and zero-padded, so the string keys of a QVariantMap sort by time: "2024/03/05
    // 09:07:02" comes before "2024/03/05 10:00:00". Precision ends at seconds, so of two rows
    // within one second the later insert replaces the earlier.
    return localTime.toString(QStringLiteral("yyyy/MM/dd hh:mm:ss"));
}

// Reduces one stored row to a single number. For the row 0, 4, 8 the mean is 4 with zeros counted
// and 6 with ignoreZero.
QVariant ValueBridge::rowMean(const QVariantList &values, bool ignoreZero)
{
    const ZentList list(values);
    const int n = list.size();
    if (ignoreZero)
        return algo::vmath::Mean(list, QVariant(0.0), n, 0);
    return algo::vmath::Mean(list, n, 0);
}

// An empty result covers a null store as well as a name without a table. Callers that return on
// empty may therefore use db afterwards without testing it again.
QString ValueBridge::tableOf(const QString &name)
{
    if (!db)
        return QString();
    return db->getTableFromSub(name);
}

QVariantMap ValueBridge::getTrendValues(const QString &name, const QDateTime &beginTimeUTC,
                                        const QDateTime &endTimeUTC, bool ignore_zero)
{
    QVariantMap result;
    const QString table = tableOf(name);
    if (table.isEmpty())
        return result;
    // The arguments arrive in UTC while the store is queried in local time; the keys of the result
    // are not converted back.
    const auto rows = db->GetDataRecordsFromTrendTable(table, beginTimeUTC.toLocalTime(), endTimeUTC.toLocalTime());
    for (const auto &row : rows)
        result.insert(timeText(row.timeOf), rowMean(row.data, ignore_zero));
    return result;
}

QVariantMap ValueBridge::getRawTrendValues(const QString &name, const QDateTime &beginTimeUTC,
                                           const QDateTime &endTimeUTC, int Index)
{
    QVariantMap result;
    const QString table = tableOf(name);
    if (table.isEmpty())
        return result;
    QDateTime begin;
    QDateTime end;
    // Equal times ask for an open-ended range: from begin up to two days past the present moment.
    if (beginTimeUTC == endTimeUTC) {
        begin = beginTimeUTC.toLocalTime();
        end = QDateTime::currentDateTime().addDays(2);
    } else {
        begin = beginTimeUTC.toLocalTime();
        end = endTimeUTC.toLocalTime();
    }
    const auto rows = db->GetDataRecordsFromTrendTable(table, begin, end);
    for (const auto &row : rows) {
        QVariant value;
        // With the row 5, 6, 7, Index 1 gives 6, while Index 9 or -1 gives 7. An empty row gives a
        // translated text instead of a number, so pages must expect either type.
        if (row.data.isEmpty())
            value = tr("Access Error");
        else if (Index >= 0 && Index < row.data.size())
            value = row.data.at(Index);
        else
            value = row.data.last(); // past the end, or a negative index
        result.insert(timeText(row.timeOf), value);
    }
    return result;
}

QVariantMap ValueBridge::getColorMapValues(const QString &name, const QDateTime &beginTimeUTC,
                                           const QDateTime &endTimeUTC)
{
    QVariantMap result;
    const QString table = tableOf(name);
    if (table.isEmpty())
        return result;
    const auto rows = db->GetDataRecordsFromTrendTable(table, beginTimeUTC.toLocalTime(), endTimeUTC.toLocalTime());
    // Each time maps to the row's full list of values, not to a mean or a single element.
    for (const auto &row : rows)
        result.insert(timeText(row.timeOf), row.data);
    return result;
}

QVariant ValueBridge::getLastValueFromThisDateForward(const QString &name, const QDateTime &endTimeUTC,
                                                      bool ignore_zero)
{
    const QString table = tableOf(name);
    // Zero is also the answer when there is no table or no data. getLastDateFromThisDateForward()
    // returns an empty string in those cases, which lets a caller tell them from a real mean of
    // zero.
    if (table.isEmpty())
        return QVariant(0);
    const auto row = db->GetLastDataRecordsFromTrendTable(table, endTimeUTC.toLocalTime());
    if (row.data.isEmpty())
        return QVariant(0);
    return rowMean(row.data, ignore_zero);
}

QString ValueBridge::getLastDateFromThisDateForward(const QString &name, const QDateTime &endTimeUTC)
{
    const QString table = tableOf(name);
    if (table.isEmpty())
        return QString();
    const auto row = db->GetLastDataRecordsFromTrendTable(table, endTimeUTC.toLocalTime());
    if (row.data.isEmpty())
        return QString();
    return timeText(row.timeOf);
}

bool ValueBridge::isTrendStoreOpen()
{
    return db && db->isOpen();
}

void ValueBridge::loadService(const QString &filename)
{
    if (refuseUntrusted("loadService", filename))
        return;
    QString why;
    // An empty path means the name was rejected, with the reason left in why. The checked path,
    // not the text the page sent, is what gets opened below.
    const QString path = DocumentService::checkedPath(filename, DocumentService::documentFolders(), &why);
    if (path.isEmpty()) {
        qWarning().noquote() << "Bridge: loadService refused for" << filename << "-" << why;
        return;
    }
    // fromLocalFile() treats the path as a plain file name, so characters such as "#" are not
    // parsed as URL syntax.
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

QVariant ValueBridge::getKey(const QString &key, const QVariant &defaultValue)
{
    auto it = browserKeys.constFind(key);
    // Testing the iterator rather than the value keeps a stored null distinct from a missing key.
    if (it != browserKeys.constEnd())
        return it.value();
    // A read that misses also stores the default, which rewrites the settings. If setKey()
    // refuses, nothing is stored but the caller still receives the default.
    setKey(key, defaultValue);
    return defaultValue;
}

void ValueBridge::setKey(const QString &key, const QVariant &value)
{
    if (refuseUntrusted("setKey", key))
        return;
    browserKeys.insert(key, value);
    // Saved at once, so the settings do not lag behind the map.
    SetMaps();
}

QVariant ValueBridge::getKeyRanges(const QString &key, const QVariant &defaultValue)
{
    auto it = browserRanges.constFind(key);
    if (it != browserRanges.constEnd())
        return it.value();
    // Same store-on-miss behaviour as getKey(), kept in a separate map so that a key and a range
    // may share a name.
    setKeyRanges(key, defaultValue);
    return defaultValue;
}

void ValueBridge::setKeyRanges(const QString &key, const QVariant &value)
{
    if (refuseUntrusted("setKeyRanges", key))
        return;
    browserRanges.insert(key, value);
    SetMaps();
}

