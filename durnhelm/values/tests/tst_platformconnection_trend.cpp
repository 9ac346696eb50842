// The bridge's trend members against real trend stores (PostgreSQL and
// SQLite), in a time zone three hours east of UTC so that the page's UTC
// times and the local time texts differ.
#include "browsertestenv.h"
#include "memoryheap.h"
#include "platformconnection.h"
#include "signalwaiter.h"
#include "trendtestsupport.h"

#include <QPointer>
#include <QThread>
#include <QtTest>

using namespace tarntest;

// Every test runs once for each of the two backends. It opens the store, writes rows through add()
// and reads them back through a bridge built on that store.
class tst_PlatformConnectionTrend : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void trendReads_data();
    void trendReads();
    void twoRowsInOneSecond_data() { addRows(); }
    void twoRowsInOneSecond();
    void unrecordedNameReadsEmpty_data() { addRows(); }
    void unrecordedNameReadsEmpty();

private:
    static void addRows()
    {
        trendtest::addBackendColumn();
        trendtest::addBackendRow(SQLBase::postgres);
        trendtest::addBackendRow(SQLBase::sqlite);
    }
    // Writes one row, stamped at the time of the call; an empty list makes a row without values. A
    // failed QVERIFY marks the test as failed but only returns from add(), so the test itself goes
    // on.
    void add(const QString &table, const ZentList &values)
    {
        QVERIFY(m_store->AddData(table, MemoryHeap::toZentVArray(values)));
    }
    // Waits for the start of a second, so that rows written now share it.
    static void startOfSecond()
    {
        // Up to 300 ms into a second counts as its start, which leaves about 700 ms for the rows
        // that follow.
        while (QDateTime::currentDateTime().time().msec() > 300)
            QThread::msleep(20);
    }

    std::unique_ptr<TempDir> m_dir;
    // Becomes null by itself when the store is deleted, so cleanup() can delete it without
    // checking.
    QPointer<SQLBase> m_store;
    trendtest::Settings m_settings;
};

void tst_PlatformConnectionTrend::init()
{
    m_dir = std::make_unique<TempDir>();
    browsertest::useSettingsFolder(*m_dir);
}

void tst_PlatformConnectionTrend::cleanup()
{
    // Done here, before the next init() replaces the folder that the store's file path points
    // into.
    delete m_store.data();
}

void tst_PlatformConnectionTrend::trendReads_data()
{
    addRows();
}

void tst_PlatformConnectionTrend::trendReads()
{
    TREND_OPEN_STORE(m_store, m_settings, m_dir->filePath("trend.db"));
    const QString table = m_store->TrendThis("Line.Profile");
    QVERIFY(!table.isEmpty());

    add(table, {2.0, 0.0, 4.0});
    // The keys of the results have whole seconds only. More than a second between the rows gives
    // each a key of its own.
    QThread::msleep(1100);
    add(table, {1.0, 5.0, 0.0});
    QThread::msleep(1100);
    add(table, {});

    platformconnection bridge(m_store);
    const QDateTime nowUtc = QDateTime::currentDateTimeUtc();
    // A minute to either side takes in all three rows.
    const QDateTime begin = nowUtc.addSecs(-60);
    const QDateTime end = nowUtc.addSecs(60);

    // Means, zeros left out or counted; keys are local time texts.
    const QVariantMap nonZero = bridge.getTrendValues("Line.Profile", begin, end);
    QCOMPARE(nonZero.size(), 3);
    // The map sorts by text, and with the year first and the seconds last that is also the order
    // in time: keys 0, 1 and 2 are the rows as written.
    const QStringList keys = nonZero.keys();
    for (const QString &key : keys) {
        const QDateTime local = QDateTime::fromString(key, "yyyy/MM/dd hh:mm:ss");
        QVERIFY2(local.isValid(), qPrintable(key));
        // A key left in UTC would be three hours off, far beyond the 30 seconds allowed.
        QVERIFY2(qAbs(local.secsTo(QDateTime::currentDateTime())) < 30, qPrintable(key));
    }
    // (2 + 4) / 2 and (1 + 5) / 2 both give 3; the row without values gives 0. With zeros counted,
    // both sums of 6 are divided by 3 instead.
    QCOMPARE(nonZero.value(keys.at(0)).toDouble(), 3.0);
    QCOMPARE(nonZero.value(keys.at(1)).toDouble(), 3.0);
    QCOMPARE(nonZero.value(keys.at(2)).toDouble(), 0.0);
    const QVariantMap withZero = bridge.getTrendValues("Line.Profile", begin, end, false);
    QCOMPARE(withZero.value(keys.at(0)).toDouble(), 2.0);
    QCOMPARE(withZero.value(keys.at(1)).toDouble(), 2.0);

    // Single elements: a past-the-end index gives the last; an empty row the error text.
    const QVariantMap raw = bridge.getRawTrendValues("Line.Profile", begin, end, 5);
    // Index 5 lies past the three values, so the last ones are read: 4 from the first row and 0
    // from the second.
    QCOMPARE(raw.value(keys.at(0)).toDouble(), 4.0);
    QCOMPARE(raw.value(keys.at(1)).toDouble(), 0.0);
    QCOMPARE(raw.value(keys.at(2)).toString(), QString("Access Error"));
    // Without an index the first element is read.
    QCOMPARE(bridge.getRawTrendValues("Line.Profile", begin, end).value(keys.at(1)).toDouble(), 1.0);
    // Equal times read from then to two days after now.
    const QDateTime firstRow = QDateTime::fromString(keys.at(1), "yyyy/MM/dd hh:mm:ss").toUTC();
    const QVariantMap onward = bridge.getRawTrendValues("Line.Profile", firstRow, firstRow, 1);
    QCOMPARE(onward.keys(), keys.mid(1));
    QCOMPARE(onward.value(keys.at(1)).toDouble(), 5.0);

    // Whole rows.
    const QVariantMap rows = bridge.getColorMapValues("Line.Profile", begin, end);
    QCOMPARE(rows.value(keys.at(0)).toList(), (QVariantList{2.0, 0.0, 4.0}));
    QCOMPARE(rows.value(keys.at(2)).toList(), QVariantList());

    // The newest row at or before a time.
    const QDateTime secondRow = QDateTime::fromString(keys.at(1), "yyyy/MM/dd hh:mm:ss").toUTC();
    // The 999 ms make up for the fraction of a second missing in the key; without them the row
    // could lie after the time asked for.
    QCOMPARE(bridge.getLastDateFromThisDateForward("Line.Profile", secondRow.addMSecs(999)), keys.at(1));
    // The last argument works as in getTrendValues(): true leaves zeros out, false counts them,
    // for means of 3 and 2.
    QCOMPARE(bridge.getLastValueFromThisDateForward("Line.Profile", secondRow.addMSecs(999), true).toDouble(), 3.0);
    QCOMPARE(bridge.getLastValueFromThisDateForward("Line.Profile", secondRow.addMSecs(999), false).toDouble(),
             2.0);
    // The newest row is empty: the value 0 and no date.
    QCOMPARE(bridge.getLastValueFromThisDateForward("Line.Profile", end, true), QVariant(0));
    QCOMPARE(bridge.getLastDateFromThisDateForward("Line.Profile", end), QString());
    // Before the first row there is none.
    QCOMPARE(bridge.getLastDateFromThisDateForward("Line.Profile", begin), QString());
}

void tst_PlatformConnectionTrend::twoRowsInOneSecond()
{
    TREND_OPEN_STORE(m_store, m_settings, m_dir->filePath("trend.db"));
    const QString table = m_store->TrendThis("Line.Speed");
    // Both rows must fall into the same second, or they would get two keys.
    startOfSecond();
    add(table, {10.0});
    QThread::msleep(20);
    add(table, {20.0});
    platformconnection bridge(m_store);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QVariantMap values = bridge.getTrendValues("Line.Speed", now.addSecs(-30), now.addSecs(30));
    // Two rows with one key leave a single entry, and the later row's value is the one kept.
    QCOMPARE(values.size(), 1);
    QCOMPARE(values.first().toDouble(), 20.0);
}

void tst_PlatformConnectionTrend::unrecordedNameReadsEmpty()
{
    // TrendThis() is not called for the name here, so the store is open but has not been told to
    // record it. The reads must answer as they do without a store.
    TREND_OPEN_STORE(m_store, m_settings, m_dir->filePath("trend.db"));
    platformconnection bridge(m_store);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QCOMPARE(bridge.getTrendValues("Not.Recorded", now.addDays(-1), now), QVariantMap());
    QCOMPARE(bridge.getColorMapValues("Not.Recorded", now.addDays(-1), now), QVariantMap());
    QCOMPARE(bridge.getRawTrendValues("Not.Recorded", now, now), QVariantMap());
    QCOMPARE(bridge.getLastValueFromThisDateForward("Not.Recorded", now, true), QVariant(0));
    QCOMPARE(bridge.getLastDateFromThisDateForward("Not.Recorded", now), QString());
}

QTEST_MAIN(tst_PlatformConnectionTrend)
#include "tst_platformconnection_trend.moc"
