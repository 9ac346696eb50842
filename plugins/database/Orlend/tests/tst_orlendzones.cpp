// Reel times whatever the zones: the test program runs in one time zone (TZ,
// from the test run) and the server's session in another (PGTZ); the row's
// end time is the instant of the write, and the display browser's report dock
// lists the reel in its report day. Run twice: Europe/Berlin against a UTC
// server, and UTC against a Europe/Berlin server.
#include "definitions.h"
#include "misbridge.h"
#include "misservice.h"
#include "orlendtest.h"
#include "reportselector.h"

#include <QDateEdit>
#include <QSettings>
#include <QtTest>

using mis_service::MisService;
using namespace orlendtest;

class tst_OrlendZones : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The server's session zone: the other of the two.
        const QByteArray zone = qgetenv("TZ") == "UTC" ? QByteArray("Europe/Berlin") : QByteArray("UTC");
        qputenv("PGTZ", zone);
        ORLEND_SET_UP();
        QCOMPARE(psql(QStringLiteral("SHOW timezone")), QString::fromLatin1(zone));
    }
    void cleanupTestCase() { tearDown(); }
    void reelLandsInItsDay();
};

void tst_OrlendZones::reelLandsInItsDay()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(Definitions::SetSettingPathName(dir.path()));
    const Names names{QStringLiteral("Zone.")};
    QFile file(dir.filePath(QStringLiteral("dataset.xml")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(dataSet(standardRows(names)));
    file.close();

    // A reel that ends half an hour into a report day that starts at 06:00
    // local time: an hour off either way and it belongs to another day.
    const QDate day = QDate::currentDate().addDays(-30);
    QDateTime now(day, QTime(5, 50));
    dropTable();
    {
        MisService service(env("TARN_PG_HOST"), env("TARN_PG_PORT"), env("TARN_PG_DB"), env("TARN_PG_USER"),
                           env("TARN_PG_PASSWORD"), file.fileName(), nullptr, [&now] { return now; });
        service.setupService();
        QVERIFY(service.isRecording());
        Subscription(names.speed()).Update(QVariant(600), 0, QVariant("test"));
        Subscription(names.turnUp()).Update(QVariant(0), 0, QVariant("test"));
        for (int i = 0; i < 40 * 60; ++i) {
            now = now.addSecs(1);
            service.slotTimeOut();
        }
        Subscription(names.turnUp()).Update(QVariant(1), 0, QVariant("test"));
        QCoreApplication::processEvents();
        QCOMPARE(rowCount(), 1);
    }
    QCOMPARE(now.time(), QTime(6, 30));
    QCOMPARE(psql(QStringLiteral("SELECT extract(epoch FROM starttime)::bigint, extract(epoch FROM endtime)::bigint "
                                 "FROM _mis_reelreports WHERE totaltime = 2400")),
             QStringLiteral("%1|%2").arg(QDateTime(day, QTime(5, 50)).toSecsSinceEpoch()).arg(now.toSecsSinceEpoch()));

    QSettings settings(Definitions::GetApplicationPath(Definitions::GetApplicationName()), QSettings::IniFormat);
    settings.setValue(QStringLiteral("databaseIP"), env("TARN_PG_HOST"));
    settings.setValue(QStringLiteral("databasePort"), env("TARN_PG_PORT"));
    settings.setValue(QStringLiteral("databaseUser"), env("TARN_PG_USER"));
    settings.setValue(QStringLiteral("databasePasswd"), env("TARN_PG_PASSWORD"));
    settings.setValue(QStringLiteral("misDbName"), env("TARN_PG_DB"));
    settings.setValue(QStringLiteral("misDayStart"), QTime(6, 0));
    settings.setValue(QStringLiteral("misShift1Start"), QTime(6, 0));
    settings.setValue(QStringLiteral("mistwoShiftPerDay"), false);
    settings.sync();

    MisBridge bridge;
    reportselector dock(&bridge);
    auto *date = dock.findChild<QDateEdit *>(QStringLiteral("dateEdit"));
    QVERIFY(date);
    dock.setReportType(reportselector::reelReport);
    date->setDate(day);
    QCOMPARE(dock.itemTexts(), QStringList{QStringLiteral("Reel #1")});
    QCOMPARE(dock.interval(QStringLiteral("Reel #1")).endTime, now);
    QCOMPARE(bridge.getReelRptValue(QStringLiteral("Reel #1"), QStringLiteral("totaltime")).toLongLong(), 2400);
    date->setDate(day.addDays(-1));
    QCOMPARE(dock.itemTexts(), QStringList());
}

QTEST_MAIN(tst_OrlendZones)
#include "tst_orlendzones.moc"
