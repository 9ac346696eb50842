// The reel-report service against a real PostgreSQL (scripts/services.sh):
// the table made from dataset files, refused dataset files that leave the
// database as it was, reels with and without sheet breaks, turn-up edges, and
// the continuation of an interrupted reel. Ticks are driven by calling
// slotTimeOut(); the service's clock is the test's.
#include "misservice.h"
#include "orlendtest.h"

#include <QtTest>

#include <memory>

using mis_service::MisService;
using namespace orlendtest;

// Drives the reel service through whole reels and compares the rows it leaves in _mis_reelreports.
// Values go in through publish(), which writes a publication by name, and time passes through
// tick(), which moves m_now and calls slotTimeOut(). A rising turn-up value closes the reel and
// writes its row. Destroying the service writes the unfinished reel with reelcontinue set, and a
// later start() may take that row up again. Before every test init() drops the table and sets the
// clock back, but published values stay, so machineRuns() writes them anew.
class tst_MisService : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    // The clock callback reads this at the moment of the call, so an assignment also reaches a
    // service that is already running.
    QDateTime m_now;
    QStringList m_errors;
    Names m_names{QStringLiteral("Line1.")};

    QString writeFile(const QString &name, const QByteArray &content)
    {
        QFile f(m_dir.filePath(name));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return QString();
        f.write(content);
        return f.fileName();
    }

    QString standardFile() { return writeFile(QStringLiteral("standard.xml"), dataSet(standardRows(m_names))); }

    // The signal is connected before setupService(), because a refused file is reported during
    // setup and would be missed afterwards. The caller owns the service: destroying it is the stop
    // that writes the unfinished reel, so tests call reset() where that row must exist before they
    // go on.
    std::unique_ptr<MisService> start(const QString &config)
    {
        m_errors.clear();
        auto service = std::make_unique<MisService>(env("TARN_PG_HOST"), env("TARN_PG_PORT"), env("TARN_PG_DB"),
                                                    env("TARN_PG_USER"), env("TARN_PG_PASSWORD"), config, nullptr,
                                                    [this] { return m_now; });
        connect(service.get(), &MisService::SignalError, this, [this](const QString &e) { m_errors << e; });
        service->setupService();
        return service;
    }

    // The Subscription is a temporary, yet the value stays with the publication of that name:
    // reel() publishes before its service exists and the service still reads the values.
    void publish(const QString &name, const QVariant &value)
    {
        Subscription(name).Update(value, 0, QVariant(QStringLiteral("test")));
        // The service hears turn-ups and breaks through queued connections.
        QCoreApplication::processEvents();
    }

    // A running machine: speed 600, basis weight 80, width 5000, sheet whole.
    void machineRuns()
    {
        // Speed is per minute, so a one-second tick adds 600 / 60 = 10 to the length. With width
        // 5000 / 1000 = 5 and basis weight 80 it adds 10 × 5 × 80 / 1000 = 4 to the production.
        publish(m_names.speed(), 600);
        publish(m_names.basisWeight(), 80.0);
        publish(m_names.width(), 5000);
        publish(m_names.breaks(), 0);
        publish(m_names.reelNumber(), 17);
        publish(m_names.grade(), QStringLiteral("Bond 80"));
        publish(m_names.moisture(), QStringLiteral("n/a"));
        publish(m_names.onRatio(), 0);
        publish(m_names.other(), 3);
        publish(m_names.turnUp(), 0);
    }

    // The clock moves before the slot runs, so ten ticks end at created + 10, the endtime that
    // reel() compares. Moving m_now without a tick passes time that adds nothing to totaltime.
    void tick(MisService &service)
    {
        m_now = m_now.addSecs(1);
        service.slotTimeOut();
    }

    // The rows of the table, oldest first, with the two times as seconds
    // since the epoch ("start", "end").
    QList<QVariantMap> rows()
    {
        QList<QVariantMap> out;
        QSqlQuery q(database());
        // Whole seconds compare with toSecsSinceEpoch() whatever time zone the session uses. A
        // failed query gives an empty list, which the callers notice by its size.
        if (!q.exec(QStringLiteral("SELECT *, extract(epoch FROM starttime)::bigint AS start, "
                                   "extract(epoch FROM endtime)::bigint AS end FROM _mis_reelreports "
                                   "ORDER BY endtime")))
            return out;
        while (q.next()) {
            QVariantMap row;
            const QSqlRecord r = q.record();
            for (int i = 0; i < r.count(); ++i)
                row.insert(r.fieldName(i), q.value(i));
            out << row;
        }
        return out;
    }

    // A reel of five seconds interrupted by a stop: its continuable row.
    QVariantMap interruptedReel()
    {
        // Five ticks give length 50 and production 20 with the pump on throughout. The row is
        // written when reset() destroys the service, so rows() has to come after it. m_now is left
        // five seconds later, so a caller that needs the start time must take it first.
        auto service = start(standardFile());
        machineRuns();
        publish(m_names.onRatio(), 1);
        for (int i = 0; i < 5; ++i)
            tick(*service);
        service.reset();
        const QList<QVariantMap> all = rows();
        return all.isEmpty() ? QVariantMap() : all.last();
    }

    QString describe() { return psql(QStringLiteral("\\d _mis_reelreports"), false); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        ORLEND_SET_UP();
    }
    void cleanupTestCase() { tearDown(); }
    void init()
    {
        dropTable();
        m_now = QDateTime(QDate(2026, 3, 2), QTime(8, 0));
    }

    void goodFileCreatesTheTable();
    void addedRowAddsItsColumn();
    void badFilesLeaveTheDatabase_data();
    void badFilesLeaveTheDatabase();
    void reel_data();
    void reel();
    void turnUpEdges();
    void continuedWithin59Minutes();
    void newReelAt60Minutes();
    void deletedContinuedRowIsInsertedAnew();
};

// The extra elements hold a Row inside a Comment, and a DBField inside a Note that stands before
// the real one. A reader that took elements at whatever depth would make a column nocolumn or
// nocolumn2. The Caliper row shows that the column arrives in lower case and that the kind may be
// written "avg".
void tst_MisService::goodFileCreatesTheTable()
{
    // Other elements of the file and of a row are skipped with their content.
    const QByteArray extra = "  <Comment><Row><DBField>nocolumn</DBField></Row></Comment>\n"
                             "  <Row><Note><DBField>nocolumn2</DBField></Note><DBField>Caliper</DBField>"
                             "<SearchValue>Line1.Caliper</SearchValue><Field>avg</Field></Row>\n";
    auto service = start(writeFile(QStringLiteral("good.xml"), dataSet(standardRows(m_names) + extra)));
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join('\n')));
    QVERIFY(service->isRecording());
    QVERIFY(!service->continuesReel());

    const QString table = describe();
    const QList<QPair<QString, QString>> columns{
        {"starttime", "timestamp with time zone"}, {"endtime", "timestamp with time zone"},
        {"totaltime", "bigint"},                   {"totallosttime", "bigint"},
        {"length", "real"},                        {"production", "real"},
        {"productionrate", "real"},                {"reelcontinue", "boolean"},
        {"bw_lastscan_average", "real"},           {"reelspeed", "real"},
        {"sheetwidth", "real"},                    {"break_times", "bigint"},
        {"reelnumber", "real"},                    {"grade", "text"},
        {"moisture_2s", "real"},                   {"pump_on", "real"},
        {"other", "real"},                         {"caliper", "real"}};
    for (const auto &c : columns) {
        const QRegularExpression line(QStringLiteral("\\n\\s*%1\\s*\\|\\s*%2\\s*\\|").arg(c.first, c.second));
        QVERIFY2(line.match(table).hasMatch(), qPrintable(c.first + " " + c.second + " in\n" + table));
    }
    QVERIFY2(table.contains(QStringLiteral("PRIMARY KEY, btree (endtime)")), qPrintable(table));
    // Counts the column lines of the description. Equality with the list means there is no further
    // column, such as one for the turn-up row.
    QCOMPARE(table.count(QRegularExpression(QStringLiteral("\\n\\s*\\w+\\s*\\|\\s*(timestamp|bigint|real|text|boolean)"))), columns.size());
    QVERIFY(!table.contains(QStringLiteral("nocolumn")));
    QCOMPARE(rowCount(), 0);
}

// The first service is started and destroyed in one statement, which leaves the table and a
// continuable row of zero seconds. A column whose row is gone from the file stays in the table, so
// older reels keep their data. The clock has not moved, hence the second service continues the
// stored row and the turn-up updates it instead of adding another.
void tst_MisService::addedRowAddsItsColumn()
{
    start(standardFile()).reset();
    QCOMPARE(rowCount(), 1); // the stop's row
    // A row added, the "grade" row removed.
    QByteArray rows = standardRows(m_names);
    // replace() works on the exact text, so the kind has to be spelt as in standardRows().
    // Otherwise the grade would stay in the file and not be NULL below.
    rows.replace(row(QStringLiteral("grade"), m_names.grade(), QStringLiteral("STRING")), QByteArray());
    rows += row(QStringLiteral("caliper"), m_names.name("Caliper"), QStringLiteral("AVG"));
    auto service = start(writeFile(QStringLiteral("changed.xml"), dataSet(rows)));
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join('\n')));
    QVERIFY(service->isRecording());
    const QString table = describe();
    QVERIFY2(QRegularExpression(QStringLiteral("\\n\\s*caliper\\s*\\|\\s*real")).match(table).hasMatch(), qPrintable(table));
    QVERIFY2(QRegularExpression(QStringLiteral("\\n\\s*grade\\s*\\|\\s*text")).match(table).hasMatch(), qPrintable(table));
    machineRuns();
    publish(m_names.name("Caliper"), 95.5);
    tick(*service);
    publish(m_names.turnUp(), 1);
    // The stopped reel went on in its row, now without a grade.
    QCOMPARE(rowCount(), 1);
    QCOMPARE(psql(QStringLiteral("SELECT grade IS NULL, caliper, reelcontinue FROM _mis_reelreports")),
             QStringLiteral("t|95.5|f"));
    // endtime is the primary key. The service is destroyed after this line and writes its stop
    // row, which now gets an endtime other than that of the turn-up's row.
    m_now = m_now.addSecs(1);
}

void tst_MisService::badFilesLeaveTheDatabase_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: no file at all
    const QByteArray good = standardRows(m_names);
    // Takes a row out by its exact text. A spelling that differs from standardRows(), even in the
    // case of the kind, would remove nothing and leave a good file.
    auto withoutRow = [&](const QByteArray &r) {
        QByteArray rows = good;
        rows.replace(r, QByteArray());
        return rows;
    };
    auto named = [&](const QString &column) { return dataSet(good + row(column, m_names.name("X"), "AVG")); };

    QTest::newRow("no DataSet root") << QByteArray("<DataSets>\n" + good + "</DataSets>\n");
    QTest::newRow("no turn-up row") << dataSet(withoutRow(row("turnup", m_names.turnUp(), "REELTURNUP")));
    QTest::newRow("no sheetwidth column") << dataSet(withoutRow(row("sheetwidth", m_names.width(), "value")));
    QTest::newRow("no reelnumber column") << dataSet(withoutRow(row("reelnumber", m_names.reelNumber(), "VALUE")));
    QTest::newRow("missing file") << QByteArray();
    QTest::newRow("broken XML") << QByteArray("<DataSet>\n" + good + "<Row>\n");
    QTest::newRow("quote") << named(QStringLiteral("grade\"; DROP TABLE _mis_reelreports; --"));
    QTest::newRow("dot") << named(QStringLiteral("public.grade"));
    QTest::newRow("semicolon") << named(QStringLiteral("a;b"));
    QTest::newRow("blank") << named(QStringLiteral("reel speed"));
    // The table has an endtime column of its own, so this name is refused whatever its case.
    QTest::newRow("endtime") << named(QStringLiteral("EndTime"));
    QTest::newRow("starts with a digit") << named(QStringLiteral("2sigma"));
    // PostgreSQL cuts identifiers to 63 bytes by default, so a longer name would end up as another
    // column than the file says.
    QTest::newRow("64 characters") << named(QString(64, QLatin1Char('a')));
    QTest::newRow("empty") << named(QString());
}

// One stored reel is in place first, so that a dropped, altered or rewritten table would show in
// the comparison. Both the refused start and the later stop have to leave it alone.
void tst_MisService::badFilesLeaveTheDatabase()
{
    QFETCH(QByteArray, content);
    // A table with one reel, as a former run left it.
    start(standardFile()).reset();
    const QString tableBefore = describe();
    const QList<QVariantMap> rowsBefore = rows();
    QCOMPARE(rowsBefore.size(), 1);

    const QString file = content.isEmpty() ? m_dir.filePath(QStringLiteral("none.xml"))
                                           : writeFile(QStringLiteral("bad.xml"), content);
    auto service = start(file);
    QCOMPARE(m_errors, QStringList{QStringLiteral("[Orlend] Bad Config File!")});
    QVERIFY(!service->isRecording());
    // With the clock moved on, a row written by the stop would carry a new endtime and show up in
    // rows().
    m_now = m_now.addSecs(30);
    service.reset(); // the stop's write fails: no connection
    QCOMPARE(describe(), tableBefore);
    QCOMPARE(rows(), rowsBefore);
}

void tst_MisService::reel_data()
{
    QTest::addColumn<int>("breakTicks");
    QTest::addColumn<int>("lost");
    QTest::addColumn<double>("length");
    QTest::addColumn<double>("production");
    QTest::addColumn<double>("rate");
    QTest::newRow("no break") << 0 << 0 << 100.0 << 40.0 << 14400.0;
    // Ticks of break add neither length nor production: 7 × 10 = 70 and 7 × 4 = 28. The hourly
    // rate still divides by the full ten seconds, 28 / 10 × 3600 = 10080; the seven good ones
    // alone would give 14400 again.
    QTest::newRow("3 ticks of break") << 3 << 3 << 70.0 << 28.0 << 10080.0;
}

void tst_MisService::reel()
{
    QFETCH(int, breakTicks);
    QFETCH(int, lost);
    QFETCH(double, length);
    QFETCH(double, production);
    QFETCH(double, rate);
    const QDateTime created = m_now;
    machineRuns();
    auto service = start(standardFile());
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join('\n')));
    for (int i = 0; i < 10; ++i) {
        publish(m_names.breaks(), i >= 3 && i < 3 + breakTicks ? 1 : 0);
        // On for five of ten ticks, hence 0.5 below. Broken ticks count here too: left out, the
        // second data row would give 3 / 7.
        publish(m_names.onRatio(), i < 5 ? 1 : 0);
        // The samples 10 and 20 have mean 15 and deviation 5, so two sigma is 10. Both come before
        // the break, so the two data rows expect the same value.
        publish(m_names.moisture(), i == 0 ? QVariant(10) : i == 1 ? QVariant(20) : QVariant("n/a"));
        tick(*service);
    }
    publish(m_names.turnUp(), 0);
    publish(m_names.turnUp(), 1);
    const QList<QVariantMap> all = rows();
    QCOMPARE(all.size(), 1);
    const QVariantMap r = all.first();
    QCOMPARE(r.value("start").toLongLong(), created.toSecsSinceEpoch());
    QCOMPARE(r.value("end").toLongLong(), created.addSecs(10).toSecsSinceEpoch());
    QCOMPARE(r.value("totaltime").toLongLong(), 10);
    QCOMPARE(r.value("totallosttime").toLongLong(), qlonglong(lost));
    QCOMPARE(r.value("length").toDouble(), length);
    QCOMPARE(r.value("production").toDouble(), production);
    QCOMPARE(r.value("productionrate").toDouble(), rate);
    QCOMPARE(r.value("reelcontinue").toBool(), false);
    QCOMPARE(r.value("reelspeed").toDouble(), 600.0);
    QCOMPARE(r.value("bw_lastscan_average").toDouble(), 80.0);
    QCOMPARE(r.value("sheetwidth").toDouble(), 5000.0);
    // Three ticks of break are fewer than the ten from which BreakTimes counts one.
    QCOMPARE(r.value("break_times").toLongLong(), 0);
    QCOMPARE(r.value("reelnumber").toDouble(), 17.0);
    QCOMPARE(r.value("grade").toString(), QStringLiteral("Bond 80"));
    QCOMPARE(r.value("moisture_2s").toDouble(), 10.0);
    QCOMPARE(r.value("pump_on").toDouble(), 0.5);
    QCOMPARE(r.value("other").toDouble(), 0.0);
    // The new reel starts from nothing at the turn-up.
    QCOMPARE(service->reelTotalTime(), 0u);
    QCOMPARE(service->reelStartTime(), created.addSecs(10));
}

// The row count tells whether an edge was seen. As endtime is the primary key, the clock moves
// between the turn-ups that must write a row: the three rows end one, two and three seconds after
// the start.
void tst_MisService::turnUpEdges()
{
    machineRuns();
    auto service = start(standardFile());
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join('\n')));
    tick(*service);
    publish(m_names.turnUp(), 1);
    QCOMPARE(rowCount(), 1);
    // Staying on: no second reel.
    tick(*service);
    publish(m_names.turnUp(), 1);
    publish(m_names.turnUp(), 2);
    QCOMPARE(rowCount(), 1);
    // A non-number re-arms.
    publish(m_names.turnUp(), QStringLiteral("n/a"));
    QCOMPARE(rowCount(), 1);
    publish(m_names.turnUp(), 1);
    QCOMPARE(rowCount(), 2);
    // A reel without a second: production rate 0.
    m_now = m_now.addSecs(1);
    publish(m_names.turnUp(), 0);
    publish(m_names.turnUp(), 1);
    const QList<QVariantMap> all = rows();
    QCOMPARE(all.size(), 3);
    QCOMPARE(all.last().value("totaltime").toLongLong(), 0);
    // No tick came since the last turn-up, so there are no seconds to divide the production by and
    // the row holds 0.
    QCOMPARE(all.last().value("productionrate").toDouble(), 0.0);
    QCOMPARE(all.last().value("start"), all.at(1).value("end"));
}

// A reel is still taken up 59 minutes 59 seconds after its stop. Its start time and sums come from
// the stored row, and the turn-up writes that same row with a new endtime and reelcontinue
// cleared. The standstill lies between starttime and endtime but is not in totaltime, which is 5 +
// 5 ticks.
void tst_MisService::continuedWithin59Minutes()
{
    const QDateTime created = m_now;
    const QVariantMap stopped = interruptedReel();
    QCOMPARE(stopped.value("reelcontinue").toBool(), true);
    QCOMPARE(stopped.value("totaltime").toLongLong(), 5);
    QCOMPARE(stopped.value("length").toDouble(), 50.0);

    m_now = QDateTime::fromSecsSinceEpoch(stopped.value("end").toLongLong()).addSecs(59 * 60 + 59);
    auto service = start(standardFile());
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join('\n')));
    QVERIFY(service->continuesReel());
    QCOMPARE(service->reelStartTime(), created);
    QCOMPARE(service->reelTotalTime(), 5u);
    QCOMPARE(service->reelLength(), 50.0f);
    QCOMPARE(service->reelProduction(), 20.0f);
    QCOMPARE(service->statistics().value("reelspeed")->getResult().toFloat(), 600.0f);
    QCOMPARE(service->statistics().value("pump_on")->getResult().toFloat(), 0.0f); // until its next sample
    // The other publications keep their values from interruptedReel(), so speed, width and basis
    // weight need no new publish.
    publish(m_names.onRatio(), 0);
    for (int i = 0; i < 5; ++i)
        tick(*service);
    publish(m_names.turnUp(), 1);
    const QList<QVariantMap> all = rows();
    QCOMPARE(all.size(), 1);
    const QVariantMap r = all.first();
    QCOMPARE(r.value("reelcontinue").toBool(), false);
    QCOMPARE(r.value("start").toLongLong(), created.toSecsSinceEpoch());
    QCOMPARE(r.value("end").toLongLong(), m_now.toSecsSinceEpoch());
    QCOMPARE(r.value("totaltime").toLongLong(), 10);
    QCOMPARE(r.value("length").toDouble(), 100.0);
    QCOMPARE(r.value("production").toDouble(), 40.0);
    QCOMPARE(r.value("reelspeed").toDouble(), 600.0);
    QCOMPARE(r.value("pump_on").toDouble(), 0.5); // 5 of 10 seconds on
    QVERIFY(!service->continuesReel());
}

// Exactly 60 minutes is too late. The old row has to stay as it was, reelcontinue included, which
// comparing the whole map checks, and the new reel starts at the start of the service.
void tst_MisService::newReelAt60Minutes()
{
    const QVariantMap stopped = interruptedReel();
    QCOMPARE(stopped.value("reelcontinue").toBool(), true);
    m_now = QDateTime::fromSecsSinceEpoch(stopped.value("end").toLongLong()).addSecs(60 * 60);
    const QDateTime created = m_now;
    auto service = start(standardFile());
    QVERIFY(service->isRecording());
    QVERIFY(!service->continuesReel());
    QCOMPARE(service->reelTotalTime(), 0u);
    tick(*service);
    publish(m_names.turnUp(), 1);
    const QList<QVariantMap> all = rows();
    QCOMPARE(all.size(), 2);
    QCOMPARE(all.first(), stopped);
    QCOMPARE(all.last().value("start").toLongLong(), created.toSecsSinceEpoch());
    QCOMPARE(all.last().value("totaltime").toLongLong(), 1);
}

// The row vanishes after the service has read it and before the turn-up writes it. An update alone
// would then find no row and the reel would be lost. The carried sums live in the service, so the
// inserted row still has the old start and 5 + 2 = 7 seconds.
void tst_MisService::deletedContinuedRowIsInsertedAnew()
{
    const QDateTime created = m_now;
    const QVariantMap stopped = interruptedReel();
    m_now = QDateTime::fromSecsSinceEpoch(stopped.value("end").toLongLong()).addSecs(10 * 60);
    auto service = start(standardFile());
    QVERIFY(service->continuesReel());
    QCOMPARE(psql(QStringLiteral("DELETE FROM _mis_reelreports")), QString());
    QCOMPARE(rowCount(), 0);
    tick(*service);
    tick(*service);
    publish(m_names.turnUp(), 1);
    const QList<QVariantMap> all = rows();
    QCOMPARE(all.size(), 1);
    QCOMPARE(all.first().value("start").toLongLong(), created.toSecsSinceEpoch());
    QCOMPARE(all.first().value("totaltime").toLongLong(), 7);
    QCOMPARE(all.first().value("reelcontinue").toBool(), false);
    QVERIFY(!service->continuesReel());
    QCOMPARE(service->reelTotalTime(), 0u);
}

QTEST_GUILESS_MAIN(tst_MisService)
#include "tst_misservice.moc"
