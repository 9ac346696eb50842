// The demonstration plugin in this process, loaded as a host loads it: the
// names and forms the sample pages read, the set point a page writes, and the
// recording into the trend store on the test database server.
#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <memory>

#include "changelog.h"
#include "pluginrun.h"
#include "signalwaiter.h"
#include "sqlinterfaces.h"
#include "subscription.h"

using namespace tarntest;

namespace {

double number(Subscription &s, int index = 0)
{
    return s.getSnglValue(index).toDouble();
}

bool haveDatabase()
{
    return !qEnvironmentVariable("TARN_PG_PORT").isEmpty();
}

QStringList databaseLines(const QString &password)
{
    return {QStringLiteral("PERIOD=50"), "DBHOST=" + qEnvironmentVariable("TARN_PG_HOST"),
            "DBPORT=" + qEnvironmentVariable("TARN_PG_PORT"), "DBNAME=" + qEnvironmentVariable("TARN_PG_DB"),
            "DBUSER=" + qEnvironmentVariable("TARN_PG_USER"), "DBPASSWORD=" + password};
}

} // namespace

class tst_DemoPlugin : public QObject
{
    Q_OBJECT
private slots:
    void publishesTheNamesThePagesRead();
    void pageSetPointMovesTheLevel();
    void recordsIntoTheTrendStore_data();
    void recordsIntoTheTrendStore();
};

void tst_DemoPlugin::publishesTheNamesThePagesRead()
{
    StatusLog log;
    Subscription level(QStringLiteral("A.Level"));
    QSignalSpy levelChanges(&level, &Subscription::SignalEventOccured);
    PluginRun plugin(QStringLiteral("A"), QStringLiteral(TARN_DEMO_PLUGIN), {QStringLiteral("PERIOD=100")});
    QVERIFY2(plugin.isStarted(), qPrintable(plugin.errorString()));

    Subscription value(QStringLiteral("A.Value"));
    Subscription setPoint(QStringLiteral("A.SetPoint"));
    Subscription atSetPoint(QStringLiteral("A.AtSetPoint"));
    Subscription profile(QStringLiteral("A.Profile"));
    QVERIFY(waitUntil([&] { return value.getSnglValue(0).toInt() >= 3; }));
    QCOMPARE(number(setPoint), 50.0);
    // After the name's first value (tagged "init" by the bus) every write is the plugin's own.
    QVERIFY(waitForCount(levelChanges, 4));
    for (int i = 1; i < levelChanges.size(); ++i)
        QCOMPARE(levelChanges.at(i).at(2).toString(), QStringLiteral("local"));
    // The level starts below its set point and is on its way.
    QVERIFY(number(level) > 20.0 && number(level) < 49.0);
    QCOMPARE(atSetPoint.getSnglValue(0).toInt(), 0);
    QCOMPARE(profile.RequestAllValues(0).size(), 200);
    const ZentVArray before = profile.RequestAllValues(0);
    QVERIFY(waitUntil([&] { return profile.RequestAllValues(0) != before; }));
    for (const QVariant &v : profile.RequestAllValues(0))
        QVERIFY(std::abs(v.toDouble() - 80.0) < 4.0);

    // Without the trend store's lines: said once, and the start is the last word.
    QCOMPARE(log.messages().size(), 2);
    QVERIFY2(log.messages().at(0).startsWith("DemoPlugin: nothing is recorded into the trend store, no parameter line "
                                        "DBHOST=, DBNAME=, DBUSER="),
             qPrintable(log.messages().at(0)));
    QCOMPARE(log.messages().at(1), QStringLiteral("DemoPlugin Started"));
    // Recording was not asked for: no fault.
    QCOMPARE(log.errors(), QStringList());
}

void tst_DemoPlugin::pageSetPointMovesTheLevel()
{
    PluginRun plugin(QStringLiteral("B"), QStringLiteral(TARN_DEMO_PLUGIN), {QStringLiteral("PERIOD=20")});
    Subscription level(QStringLiteral("B.Level"));
    Subscription setPoint(QStringLiteral("B.SetPoint"));
    Subscription atSetPoint(QStringLiteral("B.AtSetPoint"));
    QSignalSpy setPointChanges(&setPoint, &Subscription::SignalEventOccured);

    // A page writes a set point: the level goes there and stays near it.
    setPoint.Update(QVariant(27.5), 0, QVariant("browser"));
    QVERIFY(waitUntil([&] { return atSetPoint.getSnglValue(0).toInt() == 1; }, 10000));
    QVERIFY(std::abs(number(level) - 27.5) <= 0.2 + 1e-9);
    QCOMPARE(number(setPoint), 27.5);
    // The plugin takes the page's value without writing it again.
    QCOMPARE(setPointChanges.count(), 1);
    QCOMPARE(setPointChanges.at(0).at(2).toString(), QStringLiteral("browser"));

    // A second set point, far off: moving again, then there.
    setPoint.Update(QVariant(60), 0, QVariant("browser"));
    QVERIFY(waitUntil([&] { return atSetPoint.getSnglValue(0).toInt() == 0; }));
    QVERIFY(waitUntil([&] { return atSetPoint.getSnglValue(0).toInt() == 1; }, 10000));
    QVERIFY(std::abs(number(level) - 60.0) <= 0.2 + 1e-9);

    // A text that is no number gives way to the set point the plugin keeps.
    setPointChanges.clear();
    setPoint.Update(QVariant("abc"), 0, QVariant("browser"));
    QCOMPARE(setPointChanges.count(), 2);
    const QSet<QString> tags{setPointChanges.at(0).at(2).toString(), setPointChanges.at(1).at(2).toString()};
    QCOMPARE(tags, (QSet<QString>{"browser", "local"}));
    QCOMPARE(number(setPoint), 60.0);
    // The level stays there over the next steps.
    QSignalSpy steps(&level, &Subscription::SignalEventOccured);
    QVERIFY(waitForCount(steps, 5));
    QVERIFY(std::abs(number(level) - 60.0) <= 0.2 + 1e-9);
}

void tst_DemoPlugin::recordsIntoTheTrendStore_data()
{
    QTest::addColumn<bool>("rightPassword");
    QTest::newRow("right login") << true;
    QTest::newRow("wrong password") << false;
}

void tst_DemoPlugin::recordsIntoTheTrendStore()
{
    QFETCH(bool, rightPassword);
    if (!haveDatabase()) {
        if (qEnvironmentVariable("CI") == QLatin1String("true"))
            QFAIL("no PostgreSQL server (TARN_PG_PORT, see scripts/services.sh)");
        QSKIP("no PostgreSQL server (TARN_PG_PORT, see scripts/services.sh)");
    }
    const QString password = rightPassword ? qEnvironmentVariable("TARN_PG_PASSWORD")
                                           : QStringLiteral("wrong-Pa55word-%1").arg(QDateTime::currentMSecsSinceEpoch());
    QStringList logged;
    static QStringList *sink = nullptr;
    sink = &logged;
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &text) { sink->append(text); });
    const QDateTime from = QDateTime::currentDateTime().addSecs(-1);
    StatusLog log;
    ChangeLog levelSteps(QStringLiteral("Rec.Level"));
    {
        PluginRun plugin(QStringLiteral("Rec"), QStringLiteral(TARN_DEMO_PLUGIN), databaseLines(password));
        // A dozen steps of the level (one every 50 ms).
        QVERIFY(waitUntil([&] { return levelSteps.count() >= 12; }, 10000));
    }
    qInstallMessageHandler(previous);
    sink = nullptr;

    QVERIFY(!log.messages().isEmpty());
    for (const QString &text : logged + log.messages() + log.errors())
        QVERIFY2(!text.contains(password), qPrintable(text));
    if (!rightPassword) {
        QVERIFY2(log.messages().at(0).startsWith("DemoPlugin: nothing is recorded, the trend store "),
                 qPrintable(log.messages().at(0)));
        // Recording asked for and not made is a fault: told in "Errors" too.
        QCOMPARE(log.errors().size(), 1);
        QVERIFY2(log.errors().at(0).startsWith("DemoPlugin: instance \"Rec\": nothing is recorded, the trend store "),
                 qPrintable(log.errors().at(0)));
        return;
    }
    QCOMPARE(log.errors(), QStringList());
    QVERIFY2(log.messages().at(0).startsWith("DemoPlugin: recording Rec.Level, Rec.SetPoint, Rec.Profile into the trend store "),
             qPrintable(log.messages().at(0)));

    PostgresInterface store(qEnvironmentVariable("TARN_PG_HOST"), qEnvironmentVariable("TARN_PG_PORT"),
                            qEnvironmentVariable("TARN_PG_DB"), qEnvironmentVariable("TARN_PG_USER"),
                            qEnvironmentVariable("TARN_PG_PASSWORD"));
    QCOMPARE(store.OpenDatabase(), QStringLiteral("Database Open"));
    const QDateTime to = QDateTime::currentDateTime().addSecs(1);
    const auto levels = store.GetDataRecordsFromTrendTable(store.getTableFromSub("Rec.Level"), from, to);
    QVERIFY2(levels.size() >= 5, qPrintable(QString::number(levels.size())));
    QVERIFY(levels.last().data.at(0).toDouble() > levels.first().data.at(0).toDouble());
    const auto profiles = store.GetDataRecordsFromTrendTable(store.getTableFromSub("Rec.Profile"), from, to);
    QVERIFY(!profiles.isEmpty());
    QCOMPARE(profiles.last().data.size(), 200);
    const auto setPoints = store.GetDataRecordsFromTrendTable(store.getTableFromSub("Rec.SetPoint"), from, to);
    QVERIFY(!setPoints.isEmpty());
    QCOMPARE(setPoints.first().data.at(0).toDouble(), 50.0);
}

QTEST_GUILESS_MAIN(tst_DemoPlugin)
#include "tst_demoplugin.moc"
