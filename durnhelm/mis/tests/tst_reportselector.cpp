/*
 * Runs the report dock against a live PostgreSQL server and checks its list, its intervals and the
 * rows that reach the bridge. initTestCase creates one schema with seeded reels and one without
 * the table, and cleanupTestCase drops both. Each case first writes the settings file and sets the
 * server environment, then builds a bridge and a dock, since the dock reads both while it is
 * constructed. lists covers the day and shift edges, pageValues the column types and failures the
 * ways to end up without a list.
 */
#include "definitions.h"
#include "misbridge.h"
#include "misshiftplan.h"
#include "reportselector.h"
#include "tempdir.h"

#include <QCoreApplication>
#include <QDateEdit>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

// The MIS report dock against a real PostgreSQL: the test makes a schema of
// its own with a reel-report table, seeds reels around the day and shift
// edges and reads the lists the dock builds and the rows it hands the bridge.
// The program's time zone comes from the test run (TZ), the server session's
// from PGTZ, which each case sets.
class tst_ReportSelector : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object, since its path is set once as the settings path and used
    // by every case.
    tarntest::TempDir m_dir;
    QString m_schema;
    // A schema without the reel table, for the case where the connection opens but the query
    // fails.
    QString m_emptySchema;
    // Kept apart from the dock's own connection, so the tests can check that the dock's connection
    // is gone while this one is still open.
    QString m_seedConnection = QStringLiteral("seed");
    // A recent day: the date field allows no date after today.
    const QDate m_day = QDate::currentDate().addDays(-40);

    // Gives local time, as the shift plan does, so both follow the time zone of the test run.
    QDateTime at(int dayOffset, QTime time) const { return QDateTime(m_day.addDays(dayOffset), time); }

    // Reel ends around the report day of m_day; each reel ran 20 minutes and
    // its length is its number here times 10 plus 0.5.
    QList<QDateTime> reelEnds() const
    {
        // Numbered from 1 in this order, so the reel ending at 14:00 is number 4 with length 40.5.
        // The ends sit on or one second before the edges of the day, of three shifts and of two
        // shifts.
        return {at(0, QTime(6, 0)),       at(0, QTime(6, 30)),     at(0, QTime(13, 59, 59)),
                at(0, QTime(14, 0)),      at(0, QTime(17, 59, 59)), at(0, QTime(18, 0)),
                at(1, QTime(5, 59, 59)),  at(1, QTime(6, 0)),      at(1, QTime(6, 30))};
    }

    void writeSettings(const QString &password, bool twoShifts, QTime shift1Start)
    {
        // The same path that the dock reads, so this has to run before a dock is built. The values
        // are written out at the latest when the local object is destroyed on return.
        QSettings settings(Definitions::GetApplicationPath(Definitions::GetApplicationName()),
                           QSettings::IniFormat);
        settings.setValue(QStringLiteral("databaseIP"), qEnvironmentVariable("TARN_PG_HOST"));
        settings.setValue(QStringLiteral("databasePort"), qEnvironmentVariable("TARN_PG_PORT"));
        settings.setValue(QStringLiteral("databaseUser"), qEnvironmentVariable("TARN_PG_USER"));
        settings.setValue(QStringLiteral("databasePasswd"), password);
        settings.setValue(QStringLiteral("misDbName"), qEnvironmentVariable("TARN_PG_DB"));
        settings.setValue(QStringLiteral("misDayStart"), QTime(6, 0));
        settings.setValue(QStringLiteral("misShift1Start"), shift1Start);
        settings.setValue(QStringLiteral("mistwoShiftPerDay"), twoShifts);
    }

    void useSchema(const QString &schema, const QByteArray &serverZone)
    {
        // The PostgreSQL client library reads these variables when it connects, so they affect
        // docks built afterwards but not the seed connection, which is already open. The search
        // path makes a table name without a schema resolve to the given one.
        qputenv("PGOPTIONS", "-c search_path=" + schema.toLatin1());
        qputenv("PGTZ", serverZone);
    }

    static QString joined(const QVariantList &values)
    {
        // Makes one text of the values, such as "20.5 30.5", so that number, order and content are
        // compared at once.
        QStringList texts;
        for (const QVariant &v : values)
            texts.append(v.toString());
        return texts.join(QLatin1Char(' '));
    }

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariable("TARN_PG_PORT").isEmpty()) {
            // On a CI run a missing server is a failure, so that the tests cannot drop out
            // unnoticed; elsewhere they are skipped.
            if (qgetenv("CI") == "true")
                QFAIL("no PostgreSQL: TARN_PG_PORT is not set");
            QSKIP("no PostgreSQL: TARN_PG_PORT is not set (scripts/services.sh start DIR; source DIR/env.sh)");
        }
        QVERIFY(m_dir.isValid());
        QVERIFY(Definitions::SetSettingPathName(m_dir.path()));

        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_seedConnection);
        db.setHostName(qEnvironmentVariable("TARN_PG_HOST"));
        db.setPort(qEnvironmentVariable("TARN_PG_PORT").toInt());
        db.setUserName(qEnvironmentVariable("TARN_PG_USER"));
        db.setPassword(qEnvironmentVariable("TARN_PG_PASSWORD"));
        db.setDatabaseName(qEnvironmentVariable("TARN_PG_DB"));
        QVERIFY2(db.open(), qPrintable(db.lastError().text()));

        // The process id keeps runs at the same time on one server out of each other's schemas.
        const QString suffix = QString::number(QCoreApplication::applicationPid());
        m_schema = QStringLiteral("mis_test_") + suffix;
        m_emptySchema = QStringLiteral("mis_empty_") + suffix;
        QSqlQuery q(db);
        // Removes what an aborted earlier run with the same process id may have left.
        QVERIFY(q.exec(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(m_schema)));
        QVERIFY(q.exec(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(m_emptySchema)));
        QVERIFY(q.exec(QStringLiteral("CREATE SCHEMA %1").arg(m_schema)));
        QVERIFY(q.exec(QStringLiteral("CREATE SCHEMA %1").arg(m_emptySchema)));
        // The column order matters twice: the INSERT below names no columns, and lists expects
        // "endtime" at index 1. As the end time is the primary key, no two seeded reels may end at
        // the same instant.
        QVERIFY2(q.exec(QStringLiteral("CREATE TABLE %1._mis_reelreports (starttime TIMESTAMPTZ, "
                                       "endtime TIMESTAMPTZ PRIMARY KEY, totaltime BIGINT, totallosttime BIGINT, "
                                       "length REAL, production REAL, productionrate REAL, reelcontinue BOOLEAN, "
                                       "grade TEXT)")
                             .arg(m_schema)),
                 qPrintable(q.lastError().text()));
        QVERIFY(q.prepare(QStringLiteral("INSERT INTO %1._mis_reelreports VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)")
                              .arg(m_schema)));
        const QList<QDateTime> ends = reelEnds();
        for (int i = 0; i < ends.size(); ++i) {
            const int number = i + 1;
            // Starts the reel 1200 seconds, or 20 minutes, before its end; lists checks the item's
            // begin against the same figure.
            q.addBindValue(ends.at(i).addSecs(-1200));
            q.addBindValue(ends.at(i));
            // The reel number is worked into most of the values, so a value tells which reel it
            // came from: reel 3 gets 1200003 here, a lost time of 3, length 30.5 and "grade 3".
            q.addBindValue(qlonglong(1200000 + number));
            q.addBindValue(qlonglong(number));
            // Halves are exact in a REAL column, so the lengths come back as the same text, such
            // as "30.5".
            q.addBindValue(number * 10 + 0.5);
            q.addBindValue(number * 2.0);
            q.addBindValue(1.5);
            q.addBindValue(number % 2 == 0);
            q.addBindValue(QStringLiteral("grade %1").arg(number));
            QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        }
    }

    void cleanupTestCase()
    {
        // The connection is missing when initTestCase was skipped or failed early; then there is
        // nothing to drop.
        if (!QSqlDatabase::contains(m_seedConnection))
            return;
        {
            // The inner block destroys the query and the database handle before removeDatabase,
            // which would otherwise warn that the connection is still in use.
            QSqlDatabase db = QSqlDatabase::database(m_seedConnection);
            QSqlQuery q(db);
            q.exec(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(m_schema));
            q.exec(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(m_emptySchema));
        }
        QSqlDatabase::removeDatabase(m_seedConnection);
    }

    // The lists of each kind, with the day and shift edges; items are the
    // reel/shift/day texts, lengths the "length" column of each item's reels.
    void lists_data()
    {
        QTest::addColumn<QByteArray>("serverZone");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("twoShifts");
        QTest::addColumn<QTime>("shift1Start");
        QTest::addColumn<int>("dayOffset");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QStringList>("lengths");
        // Each case runs under two server time zones with the same expected lists: the columns
        // hold instants, so the session's zone must not move a reel to another day or shift.
        for (const QByteArray zone : {QByteArray("UTC"), QByteArray("Pacific/Auckland")}) {
            // Returns a pointer because a plain auto return type would try to copy the row object,
            // which cannot be copied; the callers dereference it to add the values.
            auto row = [&](const char *name) {
                return &QTest::newRow(qPrintable(QStringLiteral("%1 server: %2").arg(zone, name)));
            };
            const QTime six(6, 0);
            // Reel 1 ended at 06:00:00 (outside), reel 8 at 06:00:00 of the next day (outside).
            *row("reels") << zone << int(reportselector::reelReport) << false << six << 0
                          << QStringList{"Reel #1", "Reel #2", "Reel #3", "Reel #4", "Reel #5", "Reel #6"}
                          << QStringList{"20.5", "30.5", "40.5", "50.5", "60.5", "70.5"};
            *row("three shifts") << zone << int(reportselector::shiftReport) << false << six << 0
                                 << QStringList{"Shift #1", "Shift #2", "Shift #3"}
                                 << QStringList{"20.5 30.5", "40.5 50.5 60.5", "70.5"};
            *row("two shifts") << zone << int(reportselector::shiftReport) << true << six << 0
                               << QStringList{"Shift #1", "Shift #2"}
                               << QStringList{"20.5 30.5 40.5 50.5", "60.5 70.5"};
            // Shift 1 from 07:00: the reel of 06:30 is in no shift, the one of
            // 06:30 next day lies in shift 3 but outside the report day.
            *row("three shifts from 07:00") << zone << int(reportselector::shiftReport) << false << QTime(7, 0)
                                            << 0 << QStringList{"Shift #1", "Shift #2", "Shift #3"}
                                            << QStringList{"30.5 40.5", "50.5 60.5", "70.5"};
            *row("day") << zone << int(reportselector::dayReport) << false << six << 0
                        << QStringList{m_day.toString("yyyy/MM/dd")}
                        << QStringList{"20.5 30.5 40.5 50.5 60.5 70.5"};
            *row("day without reels") << zone << int(reportselector::dayReport) << false << six << -3
                                      << QStringList{m_day.addDays(-3).toString("yyyy/MM/dd")}
                                      << QStringList{""};
            *row("shifts of a day without reels") << zone << int(reportselector::shiftReport) << false << six << -3
                                                  << QStringList{} << QStringList{};
        }
    }
    void lists()
    {
        QFETCH(QByteArray, serverZone);
        QFETCH(int, type);
        QFETCH(bool, twoShifts);
        QFETCH(QTime, shift1Start);
        QFETCH(int, dayOffset);
        QFETCH(QStringList, items);
        QFETCH(QStringList, lengths);
        // Settings and environment come before the dock, whose constructor reads the one and
        // connects with the other.
        writeSettings(qEnvironmentVariable("TARN_PG_PASSWORD"), twoShifts, shift1Start);
        useSchema(m_schema, serverZone);

        // Declared before the dock, so it is destroyed after it; the dock keeps a plain pointer to
        // the bridge.
        MisBridge bridge;
        reportselector dock(&bridge);
        QCOMPARE(dock.findChild<QLabel *>(QStringLiteral("label_Error"))->text(), QString());
        QVERIFY(dock.itemTexts().isEmpty()); // no type yet
        QCOMPARE(bridge.getMisDbFieldIdx(QStringLiteral("endtime")), 1);
        const QDate date = m_day.addDays(dayOffset);
        // Loads the rows of the date, still without items because no type is set; setReportType
        // then loads again and builds the list.
        dock.findChild<QDateEdit *>(QStringLiteral("dateEdit"))->setDate(date);
        dock.setReportType(reportselector::reportType(type));
        QCOMPARE(dock.itemTexts(), items);

        // The expected bounds come from a plan of its own with the same values that writeSettings
        // stored.
        const MisShiftPlan plan(date, QTime(6, 0), shift1Start, twoShifts);
        for (int i = 0; i < items.size(); ++i) {
            const QString item = items.at(i);
            const reportselector::ReportInterval range = dock.interval(item);
            if (type == reportselector::reelReport) {
                QCOMPARE(bridge.getReelRptValue(item, QStringLiteral("length")).toString(), lengths.at(i));
                // Leads from the length back to the seeded reel: 20.5 / 10 - 1 is 1.05, cut to
                // index 1, which is the reel that ended at 06:30.
                const QDateTime end = reelEnds().at(lengths.at(i).toDouble() / 10 - 1);
                QCOMPARE(range.endTime, end);
                QCOMPARE(range.startTime, end.addSecs(-1200));
                // Comparing two QDateTime values compares instants only; the text also shows
                // whether the dock delivers local time.
                QCOMPARE(range.endTime.toString(Qt::ISODate), end.toString(Qt::ISODate));
            } else {
                // For a day without reels the list is empty and joins to an empty text, while the
                // day item itself is still there.
                QCOMPARE(joined(bridge.getReelListRptValues(item, QStringLiteral("length"))), lengths.at(i));
            }
            if (type == reportselector::shiftReport) {
                // The shift number is the last character of the item, as in "Shift #2".
                const int shift = item.right(1).toInt();
                QCOMPARE(range.startTime, plan.shiftBegin(shift));
                QCOMPARE(range.endTime, plan.shiftEnd(shift));
            }
            if (type == reportselector::dayReport) {
                QCOMPARE(range.startTime, plan.dayBeginTime());
                QCOMPARE(range.endTime, plan.dayEndTime());
            }
        }

        // A click on the last item reaches the pages through the bridge.
        if (!items.isEmpty()) {
            QSignalSpy spy(&bridge, &MisBridge::SignalReportInterval);
            QListView *list = dock.findChild<QListView *>(QStringLiteral("listView"));
            // Calls the slot directly with the index of the last row. The dock looks up the
            // interval by the item's text and signals the bridge, which emits the signal watched
            // here.
            dock.slotReportSelected(list->model()->index(items.size() - 1, 0));
            QCOMPARE(spy.count(), 1);
            QCOMPARE(spy.at(0).at(0).toString(), items.last());
            QCOMPARE(spy.at(0).at(1).toDateTime(), dock.interval(items.last()).startTime);
            QCOMPARE(spy.at(0).at(2).toDateTime(), dock.interval(items.last()).endTime);
        }
    }

    // Values of each column type as pages get them, with sum and average.
    void pageValues()
    {
        writeSettings(qEnvironmentVariable("TARN_PG_PASSWORD"), false, QTime(6, 0));
        useSchema(m_schema, "UTC");
        MisBridge bridge;
        reportselector dock(&bridge);
        dock.findChild<QDateEdit *>(QStringLiteral("dateEdit"))->setDate(m_day);
        // Lists shifts, yet the single reels below can be read too, because the dock hands every
        // row of the day to the bridge whatever the type.
        dock.setReportType(reportselector::shiftReport);
        // Reel 2 of the day is the seeded reel 3.
        QCOMPARE(bridge.getReelRptValue(QStringLiteral("Reel #2"), QStringLiteral("totaltime")),
                 QVariant(qlonglong(1200003)));
        QCOMPARE(bridge.getReelRptValue(QStringLiteral("Reel #2"), QStringLiteral("reelcontinue")), QVariant(false));
        QCOMPARE(bridge.getReelRptValue(QStringLiteral("Reel #2"), QStringLiteral("grade")),
                 QVariant(QStringLiteral("grade 3")));
        QCOMPARE(bridge.getReelRptValue(QStringLiteral("Reel #2"), QStringLiteral("endtime")).toDateTime(),
                 reelEnds().at(2));
        // Six of the nine seeded reels lie inside the report day, so there is no reel 7.
        QVERIFY(!bridge.getReelRptValue(QStringLiteral("Reel #7"), QStringLiteral("length")).isValid());
        QVERIFY(!bridge.getReelRptValue(QStringLiteral("Reel #1"), QStringLiteral("speed")).isValid());
        // Shift 2 holds the seeded reels 4, 5 and 6: 40.5 + 50.5 + 60.5 = 151.5, and a third of
        // that is 50.5.
        QCOMPARE(bridge.getReelListRptSum(QStringLiteral("Shift #2"), QStringLiteral("length")).toFloat(), 151.5f);
        QCOMPARE(bridge.getReelListRptAvg(QStringLiteral("Shift #2"), QStringLiteral("length")).toFloat(), 50.5f);
        // The lost times are the reel numbers, so 4 + 5 + 6 = 15.
        QCOMPARE(bridge.getReelListRptSum(QStringLiteral("Shift #2"), QStringLiteral("totallosttime")).toFloat(),
                 15.0f);
        QVERIFY(!bridge.getReelListRptSum(QStringLiteral("Shift #2"), QStringLiteral("speed")).isValid());
        // No shift has the number 9, so there are no rows to average.
        QVERIFY(!bridge.getReelListRptAvg(QStringLiteral("Shift #9"), QStringLiteral("length")).isValid());
    }

    // A database that does not open, a table that does not exist, and Exit
    // MIS with and without edit mode.
    void failures()
    {
        // Works only with a server that checks passwords; one that lets each local user in would
        // open the connection anyway.
        writeSettings(QStringLiteral("not the password"), false, QTime(6, 0));
        useSchema(m_schema, "UTC");
        {
            MisBridge bridge;
            reportselector dock(&bridge);
            QCOMPARE(dock.findChild<QLabel *>(QStringLiteral("label_Error"))->text(),
                     QStringLiteral("Open DB Failed!"));
            // The constructor gave up before connecting its signals, so setting a type loads
            // nothing, not even the day item.
            dock.setReportType(reportselector::dayReport);
            QVERIFY(dock.itemTexts().isEmpty());
            QVERIFY(bridge.isMisDbFieldEmpty());
        }
        // The block above has destroyed the dock, which must remove its connection even if that
        // never opened.
        QVERIFY(!QSqlDatabase::contains(QStringLiteral("misreport_dbconn")));

        writeSettings(qEnvironmentVariable("TARN_PG_PASSWORD"), false, QTime(6, 0));
        useSchema(m_emptySchema, "UTC");
        {
            MisBridge bridge;
            reportselector dock(&bridge);
            // The connection itself succeeds here, so the error label stays empty; the missing
            // table shows only in the empty column map and list.
            QCOMPARE(dock.findChild<QLabel *>(QStringLiteral("label_Error"))->text(), QString());
            QVERIFY(bridge.isMisDbFieldEmpty());
            dock.setReportType(reportselector::dayReport);
            // Unlike a day without reels, a failed query gives no day item.
            QVERIFY(dock.itemTexts().isEmpty());

            // The dock must be visible first, or isVisible could not tell a refused exit from a
            // completed one.
            dock.show();
            QSignalSpy home(&dock, &reportselector::signalGotoHomePage);
            // The refused exit comes first: the dock stays open and the home signal is not sent,
            // so the count of 1 at the end stems from the second click alone.
            bridge.setEditMode(true);
            QTest::mouseClick(dock.findChild<QPushButton *>(QStringLiteral("exitMIS")), Qt::LeftButton);
            QCOMPARE(dock.findChild<QLabel *>(QStringLiteral("label_Error"))->text(),
                     QStringLiteral("Please exit edit mode before closing MIS"));
            QVERIFY(dock.isVisible());
            QCOMPARE(home.count(), 0);
            bridge.setEditMode(false);
            QTest::mouseClick(dock.findChild<QPushButton *>(QStringLiteral("exitMIS")), Qt::LeftButton);
            QVERIFY(!dock.isVisible());
            QCOMPARE(home.count(), 1);
        }
        QVERIFY(!QSqlDatabase::contains(QStringLiteral("misreport_dbconn")));
    }
};

QTEST_MAIN(tst_ReportSelector)
#include "tst_reportselector.moc"
