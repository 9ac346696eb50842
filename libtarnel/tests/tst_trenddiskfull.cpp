// A full disk under a recording store is an outage, not a refusal: the rule
// that tells the two apart, on the errors the three servers give; and
// recording at 100 changes a second through ten seconds of a full disk, on
// SQLite (the database file on a small filesystem of the test's own) and on
// PostgreSQL (a server of the test's own whose trend tables live in a
// tablespace on such a filesystem): nothing is lost, every change is stored
// in order once space returns, and "Errors" tells when recording stopped and
// when it resumed. On SQLite also a disk that has room for the journal but
// not for the rows, so that the full disk shows only at COMMIT.
#include "changelog.h"
#include "signalwaiter.h"
#include "fullfilesystem.h"
#include "sqlsubscriber.h"
#include "subscription.h"
#include "trenddialect.h"
#include "trendtestsupport.h"

#include <QElapsedTimer>
#include <QSqlError>
#include <QTest>
#include <QThread>

#include <pwd.h>

using tarn::StatusKind;
using trendtest::counted;
using trendtest::PacedWriter;
using trendtest::Settings;
using trendtest::storedValues;

Q_DECLARE_METATYPE(TrendFault)

class tst_TrendDiskFull : public QObject
{
    Q_OBJECT

private slots:
    void faultRule_data();
    void faultRule();
    void recordsThroughAFullDisk_data();
    void recordsThroughAFullDisk();
    void fullAtCommit();
};

void tst_TrendDiskFull::faultRule_data()
{
    QTest::addColumn<int>("backend");
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("text");
    QTest::addColumn<TrendFault>("fault");

    const int statement = QSqlError::StatementError;
    const int connection = QSqlError::ConnectionError;
    // SQLite: the driver reports every failed step as a connection error.
    QTest::newRow("sqlite, database or disk is full")
        << int(SQLBase::sqlite) << "13" << connection << "database or disk is full" << TrendFault::Full;
    QTest::newRow("sqlite, no such table")
        << int(SQLBase::sqlite) << "1" << statement << "no such table: trend_datatable9" << TrendFault::Refused;
    QTest::newRow("postgres, could not extend file")
        << int(SQLBase::postgres) << "53100" << statement
        << "ERROR:  could not extend file \"pg_tblspc/16389/PG_15_202209061/16384/16402\": No space left on device"
        << TrendFault::Full;
    QTest::newRow("postgres, duplicate key")
        << int(SQLBase::postgres) << "23505" << statement
        << "ERROR:  duplicate key value violates unique constraint" << TrendFault::Refused;
    QTest::newRow("postgres, no such table")
        << int(SQLBase::postgres) << "42P01" << statement << "ERROR:  relation does not exist" << TrendFault::Refused;
    QTest::newRow("postgres, server closed the connection")
        << int(SQLBase::postgres) << "" << connection << "server closed the connection unexpectedly"
        << TrendFault::Lost;
    QTest::newRow("mariadb, disk full")
        << int(SQLBase::mysql) << "1021" << statement
        << "Disk full (./tarntrend/datatable1.MAI); waiting for someone to free some space..." << TrendFault::Full;
    QTest::newRow("mariadb, table is full")
        << int(SQLBase::mysql) << "1114" << statement << "The table 'datatable1' is full" << TrendFault::Full;
    QTest::newRow("mariadb, Errcode 28")
        << int(SQLBase::mysql) << "3" << statement
        << "Error writing file './tarntrend/datatable1.MYD' (Errcode: 28 \"No space left on device\")"
        << TrendFault::Full;
    QTest::newRow("mariadb, engine error 28")
        << int(SQLBase::mysql) << "1030" << statement
        << "Got error 28 \"No space left on device\" from storage engine InnoDB" << TrendFault::Full;
    QTest::newRow("mariadb, other engine error")
        << int(SQLBase::mysql) << "1030" << statement
        << "Got error 168 \"Unknown (generic) error from engine\" from storage engine InnoDB" << TrendFault::Refused;
    QTest::newRow("mariadb, engine error 1028")
        << int(SQLBase::mysql) << "1030" << statement << "Got error 1028 from storage engine" << TrendFault::Refused;
    QTest::newRow("mariadb, no such table")
        << int(SQLBase::mysql) << "1146" << statement << "Table 'tarntrend.datatable9' doesn't exist"
        << TrendFault::Refused;
    QTest::newRow("mariadb, row larger than a packet")
        << int(SQLBase::mysql) << "1153" << statement << "Got a packet bigger than 'max_allowed_packet' bytes"
        << TrendFault::Refused;
    QTest::newRow("mariadb, connection lost")
        << int(SQLBase::mysql) << "2013" << statement << "Lost connection to server during query" << TrendFault::Lost;
}

void tst_TrendDiskFull::faultRule()
{
    QFETCH(int, backend);
    QFETCH(QString, code);
    QFETCH(int, type);
    QFETCH(QString, text);
    QFETCH(TrendFault, fault);
    const auto dialect = TrendDialect::forType(SQLBase::DBType(backend));
    const QSqlError error(QStringLiteral("driver text"), text, QSqlError::ErrorType(type), code);
    QCOMPARE(int(dialect->fault(error)), int(fault));
}

void tst_TrendDiskFull::recordsThroughAFullDisk_data()
{
    trendtest::addBackendColumn();
    trendtest::addBackendRow(SQLBase::sqlite);
    trendtest::addBackendRow(SQLBase::postgres);
}

void tst_TrendDiskFull::recordsThroughAFullDisk()
{
    QFETCH(int, backend);
    const auto type = SQLBase::DBType(backend);
    const bool sqlite = type == SQLBase::sqlite;

    // The filesystem outlives the server that writes into it.
    const passwd *postgres = sqlite ? nullptr : getpwnam("postgres");
    const QString owner = postgres ? QStringLiteral("uid=%1,gid=%2,mode=0700").arg(postgres->pw_uid).arg(postgres->pw_gid)
                                   : QString();
    tarntest::FullFilesystem disk(4 * 1024 * 1024, owner);
    if (!disk.isValid())
        QSKIP(qPrintable(disk.reason()));
    std::unique_ptr<trendtest::PrivateServer> server;
    Settings settings;
    QString why;
    if (sqlite) {
        settings.name = disk.filePath(QStringLiteral("trend.db"));
    } else {
        server = std::make_unique<trendtest::PrivateServer>(type);
        if (!server->start(&why)) {
            if (trendtest::onCi())
                QFAIL(qPrintable(why));
            QSKIP(qPrintable(why));
        }
        settings = server->settings();
        // The trend tables go to a tablespace on the small filesystem; the
        // server's own files (its write-ahead log among them) stay where
        // they are.
        for (const QString &sql :
             {QStringLiteral("CREATE TABLESPACE trendfull LOCATION '%1'").arg(disk.path()),
              QStringLiteral("GRANT CREATE ON TABLESPACE trendfull TO %1").arg(settings.user),
              QStringLiteral("ALTER DATABASE %1 SET default_tablespace = trendfull").arg(settings.name)})
            QVERIFY2(server->adminSql(sql, &why), qPrintable(why));
    }

    std::unique_ptr<SQLBase> store(trendtest::newStore(type));
    QCOMPARE(store->OpenDatabase(settings.host, settings.port, settings.name, settings.user, settings.password),
             QStringLiteral("Database Open"));
    store->ScratchSql();
    const QString name = QStringLiteral("diskfull.") + trendtest::backendName(type);
    const QString table = store->TrendThis(name);
    QVERIFY(!table.isEmpty());
    SqlSubscriber recorder(name, store.get());
    tarntest::StatusLog status;
    const auto stored = [&]() { return counted(recorder); };
    const QString where = sqlite ? settings.name : settings.name + QStringLiteral(" on ") + settings.host;

    PacedWriter writer(name, 100);
    writer.start();
    QVERIFY(tarntest::waitUntil([&]() { return stored() >= 100; }, 30000));

    // The disk fills (again, should the store free a page of its own).
    const QString stopped = QStringLiteral("Trend recording into %1 stopped: ").arg(where);
    QVERIFY(tarntest::waitUntil(
        [&]() {
            disk.fill();
            return status.count(StatusKind::Error, stopped) > 0;
        },
        30000));
    const QString told = status.errors().filter(stopped).value(0);
    QVERIFY2(told.contains(sqlite ? QStringLiteral("database or disk is full") : QStringLiteral("No space left on device")),
             qPrintable(told));

    // Ten seconds full: the changes wait, none is stored or dropped.
    const int atFull = stored();
    QElapsedTimer full;
    full.start();
    QVERIFY(tarntest::waitUntil(
        [&]() {
            disk.fill();
            return full.elapsed() >= 10000;
        },
        20000));
    QCOMPARE(stored(), atFull);
    const int heldAtLeast = writer.written - atFull;
    QVERIFY2(heldAtLeast >= 500, qPrintable(QString::number(heldAtLeast)));

    // Space returns: the held changes are stored, then recording goes on.
    QVERIFY(disk.release());
    const QString resumed = QStringLiteral("Trend recording into %1 resumed").arg(where);
    QVERIFY(status.waitFor(StatusKind::Error, resumed, 30000));
    QVERIFY(tarntest::waitUntil([&]() { return stored() >= atFull + heldAtLeast + 100; }, 30000));
    writer.stop = true;
    writer.wait();
    const int written = writer.written;
    QVERIFY(tarntest::waitUntil([&]() { return stored() == written; }, 30000));

    // Every change once, in the order written; one text each way.
    QList<int> expected;
    for (int i = 0; i < written; ++i)
        expected.append(i);
    QCOMPARE(storedValues(store.get(), table), expected);
    QCOMPARE(trendtest::rowCount(store.get(), table), written);
    QCOMPARE(status.errors(), (QStringList{told, resumed}));
}

void tst_TrendDiskFull::fullAtCommit()
{
    tarntest::FullFilesystem disk(4 * 1024 * 1024);
    if (!disk.isValid())
        QSKIP(qPrintable(disk.reason()));
    const QString file = disk.filePath(QStringLiteral("trend.db"));
    std::unique_ptr<SQLBase> store(trendtest::newStore(SQLBase::sqlite));
    QCOMPARE(store->OpenDatabase(QString(), QString(), file, QString(), QString()), QStringLiteral("Database Open"));
    store->ScratchSql();
    const QString name = QStringLiteral("diskfull.commit");
    const QString table = store->TrendThis(name);
    QVERIFY(!table.isEmpty());
    SqlSubscriber recorder(name, store.get());
    tarntest::StatusLog status;

    // Room for the journal of the few pages that change, none for the 50
    // rows of 8 KB: SQLite writes those, new pages at the end of its file,
    // at COMMIT.
    QVERIFY(disk.fill(64 * 1024));
    constexpr int kChanges = 50;
    // Written while the store's thread waits: one batch, one transaction.
    std::unique_ptr<QThread> writer(QThread::create([&]() {
        Subscription subscription(name);
        for (int i = 0; i < kChanges; ++i) {
            ZentVArray values{i};
            for (int k = 1; k < 1000; ++k)
                values.append(double(k));
            subscription.Update(values, 0, QStringLiteral("writer"));
        }
    }));
    writer->start();
    QVERIFY(writer->wait(30000));

    QVERIFY(status.waitFor(StatusKind::Error, QStringLiteral("Trend recording into %1 stopped: database or disk is full").arg(file),
                           30000));
    QCOMPARE(counted(recorder), 0);
    QVERIFY(disk.release());
    QVERIFY(status.waitFor(StatusKind::Error, QStringLiteral("Trend recording into %1 resumed").arg(file), 30000));
    QVERIFY(tarntest::waitUntil([&]() { return counted(recorder) == kChanges; }, 30000));
    QList<int> expected;
    for (int i = 0; i < kChanges; ++i)
        expected.append(i);
    QCOMPARE(storedValues(store.get(), table), expected);
}

QTEST_GUILESS_MAIN(tst_TrendDiskFull)
#include "tst_trenddiskfull.moc"
