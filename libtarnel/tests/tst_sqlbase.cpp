/*
 * Runs the trend store against its MariaDB/MySQL, PostgreSQL and SQLite back-ends: registration,
 * opening and reopening, the recording of names, and the storing, reading and deleting of timed
 * rows. TrendThis() gives a name a numbered data table and enters the pair in a directory table;
 * later calls reach the rows by table or by name. Many tests compare what the store reports with
 * what a direct SQL query or the database's table list shows. A row can also be handed in with its
 * own time through a TrendStoreGate, which the tests on time stamps and on writing from another
 * thread use.
 */
#include "loglines.h"
#include "publicationregistration.h"
#include "sqlinterfaces.h"
#include "subscription.h"
#include "tempdir.h"
#include "trendstoregate.h"
#include "trendtestsupport.h"
#include "signalwaiter.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlTableModel>
#include <QTest>
#include <QThread>

#include <ctime>

using trendtest::Settings;

namespace {
// Exposes the reopen counter.
class CountingMySql : public MySqlInterface
{
public:
    using MySqlInterface::MySqlInterface;
    // The counter is reachable from a derived class, which is why failedOpens() creates these
    // subclasses instead of the plain stores.
    short attempts() { return retry.value(); }
};
class CountingSqlite : public SqliteInterface
{
public:
    using SqliteInterface::SqliteInterface;
    short attempts() { return retry.value(); }
};

// Gives the address registered under "SQLBase", or null when there is none. It is used for
// comparison alone, so the void pointer is not cast back.
void *registered()
{
    return GetCloudInstance()->FindRegisteredClass(QStringLiteral("SQLBase"));
}
} // namespace

class tst_SQLBase : public QObject
{
    Q_OBJECT

    tarntest::TempDir m_dir;
    // Becomes null when the store is destroyed, by whatever route, so cleanup() can delete it
    // without knowing whether the test has done so already.
    QPointer<SQLBase> m_store;
    Settings m_settings;

    QString sqliteFile() { return m_dir.filePath(QStringLiteral("trend.db")); }
    // Asks the database itself, not the store's directory, so the tests can tell a forgotten name
    // from a dropped table.
    QStringList tables() { return m_store->getDB().tables(QSql::Tables); }
    // Stores n rows of {i, i / 2, "row i"}, each in its own millisecond;
    // returns their times.
    QList<QDateTime> addRows(const QString &table, int n)
    {
        // The time of a row is chosen inside the store, so it is taken from the second argument of
        // SignalValuesAdded. If a row fails, the empty list makes the size check in the caller
        // fail.
        QSignalSpy added(m_store.data(), &SQLBase::SignalValuesAdded);
        for (int i = 0; i < n; ++i) {
            if (!m_store->AddData(table, ZentVArray{i, i / 2.0, QStringLiteral("row %1").arg(i)}))
                return {};
            // Keeps two rows out of the same millisecond; otherwise the store would move the
            // second one on, as sameMillisecond() shows.
            QThread::msleep(2);
        }
        QList<QDateTime> times;
        for (const QList<QVariant> &args : added)
            times.append(args.at(1).toDateTime());
        return times;
    }

private slots:
    void initTestCase()
    {
        // A zone with summer time, so that clock changes are exercised.
        qputenv("TZ", "Europe/Berlin");
        // Makes the C library read TZ again. It runs before the tests work with local times.
        tzset();
    }

    void cleanup()
    {
        // Runs after each test function and data row, also after a failed one, so a store does not
        // stay open into the next. Deleting a null pointer does nothing.
        delete m_store.data();
    }

    void registration()
    {
        QPointer<SQLBase> first = new MySqlInterface();
        // The constructor registers the store; no further call is needed.
        QCOMPARE(registered(), static_cast<void *>(first.data()));
        QSignalSpy newClass(GetCloudInstance(), &PublicationRegistration::SignalNewClass);
        QPointer<SQLBase> second = new SqliteInterface();
        QCOMPARE(registered(), static_cast<void *>(second.data()));
        QCOMPARE(newClass.count(), 2);
        // The flag says whether a class is registered after the change: replacing a store first
        // signals its removal with false and then the new entry with true.
        QCOMPARE(newClass.at(0), (QList<QVariant>{"SQLBase", false}));
        QCOMPARE(newClass.at(1), (QList<QVariant>{"SQLBase", true}));
        QVERIFY(first); // deleted from the event loop
        // The replaced store is alive until events are processed, so code that still holds it in
        // the same turn does not lose it at once. QTRY_VERIFY runs the loop that deletes it.
        QTRY_VERIFY(!first);

        QPointer<SQLBase> pg1 = new PostgresInterface();
        // A PostgreSQL store removes the registered one but does not enter itself, so the registry
        // is empty now and several of them can exist side by side.
        QVERIFY(!registered());
        QPointer<SQLBase> pg2 = new PostgresInterface();
        QTest::qWait(10);
        QVERIFY(!second);
        QVERIFY(pg1 && pg2);
        QCOMPARE(pg2->getDBType(), SQLBase::postgres);
        delete pg1.data();
        delete pg2.data();

        // A registered store destroyed otherwise leaves the registry.
        auto *third = new SqliteInterface();
        QCOMPARE(registered(), static_cast<void *>(third));
        delete third;
        QVERIFY(!registered());
    }

    // The reopen budget of the server back-ends, and SQLite's endless retries.
    void failedOpens()
    {
        auto *mysql = new CountingMySql(QStringLiteral("127.0.0.1"), QStringLiteral("1"), QStringLiteral("x"),
                                        QStringLiteral("u"), QStringLiteral("p"));
        m_store = mysql;
        // The source position names the file alone, not the folders of the
        // machine that built it.
        const QRegularExpression failure(QStringLiteral("^Error .* sqlbase\\.cpp \\d+$"),
                                         QRegularExpression::DotMatchesEverythingOption);
        const QString refused = mysql->OpenDatabase();
        QVERIFY2(failure.match(refused).hasMatch(), qPrintable(refused));
        QVERIFY(!mysql->isOpen());
        QVERIFY(!mysql->isOpen());
        // OpenDatabase() and two isOpen() calls have brought the counter to 3. isOpen() is thus no
        // mere query: on a closed connection it tries to open it again.
        QCOMPARE(mysql->attempts(), short(3));
        QVERIFY(!mysql->isOpen()); // budget spent: no further attempt
        QCOMPARE(mysql->attempts(), short(3));
        // The reads on a closed store end with an empty result.
        QVERIFY(!mysql->getSubMap());
        QVERIFY(mysql->getAllTracking().isEmpty());
        QVERIFY(mysql->getAllRows().isEmpty());
        delete mysql;

        auto *sqlite = new CountingSqlite(QString(), QString(), QStringLiteral("/nonexistent/folder/t.db"), QString(),
                                          QString());
        // The folder does not exist, so SQLite cannot create the file. Assigning m_store leaves
        // the deletion to cleanup(), even if a check below fails.
        m_store = sqlite;
        const QString unopened = sqlite->OpenDatabase();
        QVERIFY2(failure.match(unopened).hasMatch(), qPrintable(unopened));
        for (int i = 0; i < 4; ++i)
            QVERIFY(!sqlite->isOpen());
        // Five failed opens have not been counted, so an SQLite store keeps trying, however often
        // it failed.
        QCOMPARE(sqlite->attempts(), short(0));
        QCOMPARE(sqlite->AddData(QStringLiteral("t_datatable1"), ZentVArray{1}), false);
        QVERIFY(sqlite->GetLastDataRecordsFromTrendTable(QStringLiteral("t_datatable1")).data.isEmpty());
    }

    void schema_data() { trendtest::addBackendRows(); }
    void schema()
    {
        TREND_OPEN_STORE(m_store, m_settings, sqliteFile());
        SQLBase *s = m_store;
        // An empty store starts with table number 1; the rest of this test follows the numbers
        // from there.
        QCOMPARE(s->TrendThis("a"), s->dataTableName(1));
        // An empty string does not have to mean a failure: it also comes back for a name that is
        // recorded already. getTableFromSub() tells the two apart.
        QCOMPARE(s->TrendThis("a"), QString()); // recorded already
        QCOMPARE(s->TrendThis("b"), s->dataTableName(2));
        QCOMPARE(s->getTableFromSub("b"), s->dataTableName(2));
        QCOMPARE(s->getSubFromTable(s->dataTableName(1)), QStringLiteral("a"));
        QCOMPARE(s->getTableFromSub("unknown"), QString());
        QCOMPARE(s->getSubFromTable("unknown"), QString());
        const QHash<QString, QString> expected{{"a", s->dataTableName(1)}, {"b", s->dataTableName(2)}};
        QCOMPARE(s->getAllTracking(), expected);
        QCOMPARE(s->getAllRows().size(), 2);
        QVERIFY(s->getSubMap());

        s->ScratchSubscriber("a");
        QCOMPARE(s->getTableFromSub("a"), QString());
        QVERIFY(!tables().contains(s->dataTableName(1)));
        QCOMPARE(s->getAllTracking().size(), 1);
        s->ScratchSubscriber("never recorded");
        // The numbers 1 and 2 were given out, and 1 is free again after the scratch, yet "c" gets
        // 3. Old table numbers are therefore not taken over by another name.
        QCOMPARE(s->TrendThis("c"), s->dataTableName(3)); // numbers are not given back
        s->ScratchDataTable(s->dataTableName(3));
        // Dropping by table name clears the directory entry as well, so the name does not point to
        // a missing table.
        QCOMPARE(s->getTableFromSub("c"), QString());

        // The wipe takes only the store's own tables.
        QSqlQuery foreign(s->getDB());
        // Two tables the store did not make, one of them named much like a data table. The wipe
        // has to match whole names and not a beginning.
        QVERIFY(foreign.exec("CREATE TABLE keep_me (x INT)"));
        QVERIFY(foreign.exec("CREATE TABLE datatable1x (x INT)"));
        s->ScratchSql();
        QVERIFY(tables().contains("keep_me"));
        QVERIFY(tables().contains("datatable1x"));
        QVERIFY(!tables().contains(s->dataTableName(2)));
        QVERIFY(s->getAllTracking().isEmpty());
        // The wipe also resets the numbering, in contrast to ScratchSubscriber().
        QCOMPARE(s->TrendThis("a"), s->dataTableName(1));
        QVERIFY(foreign.exec("DROP TABLE keep_me"));
        QVERIFY(foreign.exec("DROP TABLE datatable1x"));

        // A database without the store's tables gets them when opened.
        for (const QString &t : {s->keyTableName(), s->directoryTableName(), s->dataTableName(1)})
            QVERIFY(foreign.exec(QStringLiteral("DROP TABLE %1").arg(t)));
        // Releases the statement before the store opens its database again on the same connection.
        foreign.finish();
        QCOMPARE(s->OpenDatabase(), QStringLiteral("Database Open"));
        QCOMPARE(s->TrendThis("fresh"), s->dataTableName(1));
        // An empty key table gives table 0 and a key of 1.
        QVERIFY(QSqlQuery(s->getDB()).exec(QStringLiteral("DELETE FROM %1").arg(s->keyTableName())));
        QCOMPARE(s->TrendThis("zero"), s->dataTableName(0));
        // Table 1 exists already: the create fails, yet the number is used up.
        // The debug line gives the statement and the driver's text, no
        // position in our sources.
        tarntest::LogLines log(QStringLiteral("default"));
        // Here the empty string does mean a failure: number 1 belongs to "fresh". The key moves on
        // to 2 all the same, so the second call for "next" below succeeds instead of meeting table
        // 1 again.
        QCOMPARE(s->TrendThis("next"), QString());
        QCOMPARE(log.count(QStringLiteral("Database create")), 1);
        QVERIFY2(log.count(QStringLiteral(".cpp")) == 0, qPrintable(log.lines().join(QLatin1Char('\n'))));
        QCOMPARE(s->getTableFromSub("next"), QString());
        QCOMPARE(s->TrendThis("next"), s->dataTableName(2));
    }

    // A directory row the database refuses leaves no data table behind.
    void refusedDirectoryRow_data() { trendtest::addBackendRows(); }
    void refusedDirectoryRow()
    {
        TREND_OPEN_STORE(m_store, m_settings, sqliteFile());
        SQLBase *s = m_store;
        QSqlQuery q(s->getDB());
        // The property column is BLOB for MySQL and bytea for the others; SQLite takes the unknown
        // type name as it is.
        const QString blob = s->getDBType() == SQLBase::mysql ? "BLOB" : "bytea";
        QVERIFY(q.exec(QStringLiteral("DROP TABLE %1").arg(s->directoryTableName())));
        // The check stands in for a database that refuses the directory row after the data table
        // was made: "short" has five characters and passes, "too long" has eight and is refused.
        QVERIFY2(q.exec(QStringLiteral("CREATE TABLE %1 (id_subscriber VARCHAR(45) NOT NULL PRIMARY KEY "
                                       "CHECK (LENGTH(id_subscriber) <= 5), id_trendtable VARCHAR(45), id_property %2)")
                            .arg(s->directoryTableName(), blob)),
                 qPrintable(q.lastError().text()));
        q.finish();
        QCOMPARE(s->TrendThis("short"), s->dataTableName(1));
        const int before = tables().size();
        QCOMPARE(s->TrendThis("too long"), QString());
        QCOMPARE(tables().size(), before);
        QVERIFY(!tables().contains(s->dataTableName(2)));
        QCOMPARE(s->getTableFromSub("too long"), QString());
        // Number 2 went to the table that was removed again, so the next name gets 3.
        QCOMPARE(s->TrendThis("next"), s->dataTableName(3));
    }

    // Two stores in one process keep their own connections.
    void twoStores()
    {
        Settings settings;
        QString why;
        if (!trendtest::settingsFor(SQLBase::postgres, QString(), &settings, &why)) {
            // A missing server skips the test on a developer's machine but fails it in CI, where
            // the server is expected.
            if (trendtest::onCi())
                QFAIL(qPrintable(why));
            QSKIP(qPrintable(why));
        }
        // These can live on the stack together because PostgreSQL stores stay out of the registry
        // and so are not deleted from the event loop, as registration() shows.
        PostgresInterface a, b;
        QCOMPARE(a.OpenDatabase(settings.host, settings.port, settings.name, settings.user, settings.password),
                 QStringLiteral("Database Open"));
        QCOMPARE(b.OpenDatabase(settings.host, settings.port, settings.name, settings.user, settings.password),
                 QStringLiteral("Database Open"));
        QVERIFY(a.getDB().connectionName() != b.getDB().connectionName());
        // The wipe can throw a QString; caught here, its text becomes the failure message.
        try {
            a.ScratchSql();
        } catch (const QString &e) {
            QFAIL(qPrintable(e));
        }
        b.getDB().close();
        // Closing the connection of b must leave a open. If the two shared a connection name, this
        // would fail.
        QVERIFY(a.open());
        const QString table = a.TrendThis("two stores");
        QVERIFY(a.AddData(table, ZentVArray{1}));
        QVERIFY(b.isOpen()); // reopened
        // b reads the row that a wrote: separate connections, but one database.
        QCOMPARE(b.GetLastDataRecordsFromTrendTable(table).data, QVariantList{1});
    }

    // Names reach the database only as bound values.
    void names_data()
    {
        QTest::addColumn<int>("backend");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("accepted");
        // The directory column holds 45 characters, so the rows with 45 and 46 stand on both sides
        // of the limit. The non-ASCII name includes a character outside the basic plane, which
        // takes two UTF-16 units and four bytes in UTF-8.
        const QList<QPair<QString, QPair<QString, bool>>> names{
            {"quotes", {"it's \"quoted\" `x`", true}},
            {"statement", {"a'); DROP TABLE x; --", true}},
            {"non-ascii", {QString::fromUtf8("Temp\u00e9rature \u6e29\u5ea6 \U0001F321"), true}},
            {"case", {"CaSe", true}},
            {"45 characters", {QString(45, QLatin1Char('n')), true}},
            {"46 characters", {QString(46, QLatin1Char('n')), false}},
        };
        // Combines the six names with three back-ends into 18 data rows; the back-end goes first
        // in the row name so that one of them can be picked out.
        for (SQLBase::DBType type : {SQLBase::mysql, SQLBase::postgres, SQLBase::sqlite}) {
            for (const auto &n : names)
                QTest::newRow(qPrintable(trendtest::backendName(type) + "/" + n.first))
                    << int(type) << n.second.first << n.second.second;
        }
    }
    void names()
    {
        QFETCH(QString, name);
        QFETCH(bool, accepted);
        TREND_OPEN_STORE(m_store, m_settings, sqliteFile());
        SQLBase *s = m_store;
        // Recorded beforehand so that the name "CaSe" meets one that differs in case alone. A
        // comparison without regard to case would take it as recorded already and give no table.
        QVERIFY(s->TrendThis("case").size() > 0);
        const int before = tables().size();
        const QString table = s->TrendThis(name);
        if (!accepted) {
            QCOMPARE(table, QString());
            QCOMPARE(tables().size(), before); // nothing half-made
            QCOMPARE(s->getTableFromSub(name), QString());
            return;
        }
        QVERIFY(!table.isEmpty());
        QCOMPARE(s->getTableFromSub(name), table);
        QCOMPARE(s->getSubFromTable(table), name);
        QVERIFY(s->getAllTracking().contains(name));
        // Sends the name through the directory lookup, then stores it as a value as well, so text
        // and name are both checked for their way there and back.
        QVERIFY(s->AddDataBySub(name, ZentVArray{name}));
        QCOMPARE(s->GetLastDataRecordsFromTrendTable(table).data, QVariantList{name});
        QVERIFY(s->ChangeProperties(name, ZentVArray{1, name}));
        QCOMPARE(s->GetProperties(name), (ZentVArray{1, name}));
        s->ScratchSubscriber(name);
        QCOMPARE(s->getTableFromSub(name), QString());
        QVERIFY(!tables().contains(table));
    }

    void rows_data() { trendtest::addBackendRows(); }
    void rows()
    {
        TREND_OPEN_STORE(m_store, m_settings, sqliteFile());
        SQLBase *s = m_store;
        const QString t = s->TrendThis("rows");
        // An empty table.
        QVERIFY(!s->GetLastDataRecordsFromTrendTable(t).timeOf.isValid());
        // "No row" is told by an invalid timeOf, not by an error. Deleting from an empty table
        // counts as a success.
        QVERIFY(!s->GetLastDataRecordsFromTrendTable(t, QDateTime::currentDateTime()).timeOf.isValid());
        QVERIFY(s->GetDataRecordsFromTrendTable(t, s->EarliestPossibleDate(), QDateTime::currentDateTime()).isEmpty());
        QVERIFY(s->DeleteDataRecordsFromTrendTable(t, QDateTime::currentDateTime()));

        const qint64 start = QDateTime::currentMSecsSinceEpoch();
        // Stores row i with i, i / 2.0 and a text, in time order; the positions in times are used
        // below as row numbers.
        const QList<QDateTime> times = addRows(t, 100);
        QCOMPARE(times.size(), 100);
        QVERIFY(times.first().toMSecsSinceEpoch() >= start);
        QCOMPARE(times.first().timeSpec(), Qt::LocalTime);

        const SQLBase::QDataLoggerRecord all = s->GetDataRecordsFromTrendTable(t, times.first(), times.last());
        QCOMPARE(all.size(), 100);
        for (int i = 0; i < 100; ++i) {
            QCOMPARE(all.at(i).timeOf, times.at(i));
            // Range reads carry the local offset of each row: the same local
            // wall-clock time and offset as a local time.
            const QString wall = QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz");
            QCOMPARE(all.at(i).timeOf.toString(wall), times.at(i).toString(wall));
            QCOMPARE(all.at(i).timeOf.offsetFromUtc(), times.at(i).offsetFromUtc());
            const QVariantList want{i, i / 2.0, QStringLiteral("row %1").arg(i)};
            QCOMPARE(all.at(i).data, want);
            // The types have to survive too: row 2 holds 1.0, which must come back as a double and
            // not as the int 1.
            QCOMPARE(all.at(i).data.at(0).userType(), int(QMetaType::Int));
            QCOMPARE(all.at(i).data.at(1).userType(), int(QMetaType::Double));
        }
        // Bounds are inclusive; a reversed range is empty.
        QCOMPARE(s->GetDataRecordsFromTrendTable(t, times.at(5), times.at(10)).size(), 6);
        QVERIFY(s->GetDataRecordsFromTrendTable(t, times.at(10), times.at(5)).isEmpty());

        QCOMPARE(s->GetLastDataRecordsFromTrendTable(t).timeOf, times.at(99));
        QCOMPARE(s->GetLastDataRecordsFromTrendTable(t, times.at(50)).timeOf, times.at(50));
        // The rows are at least 2 ms apart, so one millisecond after row 50 there is no newer row
        // yet, and the latest at or before that time is still row 50.
        QCOMPARE(s->GetLastDataRecordsFromTrendTable(t, times.at(50).addMSecs(1)).timeOf, times.at(50));
        QVERIFY(!s->GetLastDataRecordsFromTrendTable(t, times.at(0).addMSecs(-1)).timeOf.isValid());
        const SQLBase::ZentMYSqlRecord inRange = s->GetLastDataRecordsFromTrendTable(t, times.at(10), times.at(20));
        QCOMPARE(inRange.timeOf, times.at(20));
        QCOMPARE(inRange.data.at(0), QVariant(20));

        // The delete keeps the row at its bound.
        QVERIFY(s->DeleteDataRecordsFromTrendTable(t, times.at(30)));
        const SQLBase::QDataLoggerRecord kept = s->GetDataRecordsFromTrendTable(t, times.first(), times.last());
        // Rows 0 to 29 are gone and 30 to 99 remain, which makes 70. The bound is exclusive here,
        // unlike in the range reads.
        QCOMPARE(kept.size(), 70);
        QCOMPARE(kept.first().timeOf, times.at(30));

        // Empty arrays: AddData stores a row, AddDataBySub does not.
        QVERIFY(s->AddData(t, ZentVArray()));
        QCOMPARE(trendtest::rowCount(s, t), 71);
        QThread::msleep(2);
        // AddDataBySub() returns false for an empty array as it does for an unknown name, so its
        // result alone does not tell which of the two it was.
        QVERIFY(!s->AddDataBySub("rows", ZentVArray()));
        QVERIFY(!s->AddDataBySub("not recorded", ZentVArray{1}));
        Subscription unrecorded("tst_sqlbase.unrecorded");
        unrecorded.Update(QVariant(1), 0, "test");
        QVERIFY(!s->AddData(&unrecorded));
        // The subscription's own name leads to the table, so it has to equal the recorded name.
        // Its present value is what gets stored.
        Subscription recorded("rows");
        recorded.Update(ZentVArray{7, 8}, 0, "test");
        QVERIFY(s->AddData(&recorded));
        QCOMPARE(s->GetLastDataRecordsFromTrendTable(t).data, (QVariantList{7, 8}));
        // The 71 rows from before and the one from the subscription; the refused calls left
        // nothing behind.
        QCOMPARE(trendtest::rowCount(s, t), 72);

        // Properties.
        QVERIFY(s->GetProperties("rows").isEmpty());
        QVERIFY(s->ChangeProperties("rows", ZentVArray{"unit", 2.5}));
        QCOMPARE(s->GetProperties("rows"), (ZentVArray{"unit", 2.5}));
        // Changing the properties of an unknown name reports success without keeping anything. A
        // caller who needs to know must look the name up first.
        QVERIFY(s->ChangeProperties("not recorded", ZentVArray{1}));
        QVERIFY(s->GetProperties("not recorded").isEmpty());

        // Table names from outside must be plain names.
        QVERIFY(!s->AddData(t + "; DROP TABLE x", ZentVArray{1}));
        QVERIFY(s->GetDataRecordsFromTrendTable(t + "\"", times.first(), times.last()).isEmpty());
        // A well-formed name of a table that does not exist: it passes the check of the name, and
        // the database refuses the insert.
        QVERIFY(!s->AddData("missing_table", ZentVArray{1}));

        QVERIFY(s->ClearAllData(t));
        QCOMPARE(trendtest::rowCount(s, t), 0);
    }

    // A table name that is not 1 to 64 ASCII letters, digits and
    // underscores is refused by every reader and writer before anything
    // runs. Here a table of that name exists (made through another way in),
    // with a row and a recorded name: each operation leaves it as it is.
    void hostileTableNames_data()
    {
        trendtest::addBackendColumn();
        QTest::addColumn<QString>("hostile");
        const QList<QPair<QString, QString>> names{
            {"statement", QStringLiteral("t`1\"; DELETE FROM t2; --")},
            {"non-ascii letter", QString::fromUtf8("datatable\u00e9")},
        };
        for (SQLBase::DBType type : {SQLBase::mysql, SQLBase::postgres, SQLBase::sqlite}) {
            for (const auto &n : names)
                QTest::newRow(qPrintable(trendtest::backendName(type) + "/" + n.first)) << int(type) << n.second;
        }
    }
    void hostileTableNames()
    {
        QFETCH(QString, hostile);
        TREND_OPEN_STORE(m_store, m_settings, sqliteFile());
        SQLBase *s = m_store;
        const bool mysql = s->getDBType() == SQLBase::mysql;
        // Doubles the quote character inside the name and puts the name in quotes, MySQL's
        // backtick or the standard double quote. The test needs this to reach a table that the
        // store itself will not touch.
        const auto quoted = [mysql](QString name) {
            const QString q = mysql ? QStringLiteral("`") : QStringLiteral("\"");
            return q + name.replace(q, q + q) + q;
        };
        const QString table = s->TrendThis("victim");
        QVERIFY(s->AddData(table, ZentVArray{42}));
        QSqlQuery foreign(s->getDB());
        foreign.exec(QStringLiteral("DROP TABLE IF EXISTS %1").arg(quoted(hostile))); // left by a failed run
        // Renames a real data table, so the refusals below cannot come from a missing table or
        // wrong columns. The update after it makes the directory point to the new name.
        QVERIFY2(foreign.exec(QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(quoted(table), quoted(hostile))),
                 qPrintable(foreign.lastError().text()));
        foreign.prepare(QStringLiteral("UPDATE %1 SET id_trendtable = ? WHERE id_subscriber = ?")
                            .arg(quoted(s->directoryTableName())));
        foreign.addBindValue(hostile);
        foreign.addBindValue(QStringLiteral("victim"));
        QVERIFY2(foreign.exec(), qPrintable(foreign.lastError().text()));
        foreign.finish();
        QCOMPARE(trendtest::rowCount(s, quoted(hostile)), 1);

        // One hour ahead, so the stored row lies well inside the ranges asked for: an empty answer
        // then comes from the refusal and not from the times.
        const QDateTime now = QDateTime::currentDateTime().addSecs(3600);
        tarntest::LogLines log(QStringLiteral("default"));
        Subscription sub("tst_sqlbase.hostile");
        sub.Update(QVariant(7), 0, "test");
        QVERIFY(!s->AddData(hostile, ZentVArray{1}));
        QVERIFY(!s->AddData(&sub, hostile));
        QVERIFY(s->GetDataRecordsFromTrendTable(hostile, s->EarliestPossibleDate(), now).isEmpty());
        QVERIFY(!s->GetLastDataRecordsFromTrendTable(hostile, s->EarliestPossibleDate(), now).timeOf.isValid());
        QVERIFY(!s->GetLastDataRecordsFromTrendTable(hostile, now).timeOf.isValid());
        QVERIFY(!s->GetLastDataRecordsFromTrendTable(hostile).timeOf.isValid());
        QVERIFY(!s->DeleteDataRecordsFromTrendTable(hostile, now));
        QVERIFY(!s->ClearAllData(hostile));
        // The recorded name leads there too.
        QVERIFY(!s->AddDataBySub("victim", ZentVArray{2}));
        QVERIFY(!TrendStoreGate::of(s)->record("victim", ZentVArray{3}, QDateTime::currentMSecsSinceEpoch()));
        QCOMPARE(s->getSubFromTable(hostile), QStringLiteral("victim"));
        s->ScratchDataTable(hostile); // forgets the name, keeps the table
        // Eleven calls since the log began were given or led to the bad name: two AddData(), three
        // forms of the last-row read, the range read, the delete, the clear, AddDataBySub(),
        // record() and ScratchDataTable(). getSubFromTable() binds the name as a value and is not
        // among them.
        QCOMPARE(log.count(QStringLiteral("refused table name")), 11);

        // The database's own view: the table is there with its one row.
        QCOMPARE(trendtest::rowCount(s, quoted(hostile)), 1);
        // Dropped by hand, since the store refuses this name and would leave the table for later
        // runs.
        QVERIFY(QSqlQuery(s->getDB()).exec(QStringLiteral("DROP TABLE %1").arg(quoted(hostile))));
    }

    // A row whose time its table holds already, or a later one, moves on to
    // the next free millisecond: nothing is lost and times keep rising.
    void sameMillisecond_data() { trendtest::addBackendRows(); }
    void sameMillisecond()
    {
        TREND_OPEN_STORE(m_store, m_settings, sqliteFile());
        const QString t = m_store->TrendThis("same");
        auto gate = TrendStoreGate::of(m_store.data());
        QVERIFY(gate);
        // One second in the past, so the shifted stamps stay behind the clock and the last part of
        // the test starts from a known state.
        const qint64 when = SQLBase::GetCurrentGMT() - 1000;
        QVERIFY(gate->record("same", ZentVArray{1}, when));
        QVERIFY(gate->record("same", ZentVArray{2}, when));
        QVERIFY(gate->record("same", ZentVArray{3}, when - 5));
        QVERIFY(gate->record("same", ZentVArray{4}, when + 10));
        QSqlQuery raw(m_store->getDB());
        QVERIFY(raw.exec(QStringLiteral("SELECT id_datetime FROM %1 ORDER BY id_datetime").arg(t)));
        QList<qint64> stamps;
        while (raw.next())
            stamps.append(raw.value(0).toLongLong());
        // The second row finds its time taken and gets when + 1. The third asks for when - 5, but
        // the table already ends at when + 1, so it gets when + 2. The fourth is later than that
        // and keeps when + 10.
        QCOMPARE(stamps, (QList<qint64>{when, when + 1, when + 2, when + 10}));
        const SQLBase::QDataLoggerRecord rows = m_store->GetDataRecordsFromTrendTable(
            t, QDateTime::fromMSecsSinceEpoch(when), QDateTime::fromMSecsSinceEpoch(when + 10));
        QCOMPARE(rows.size(), 4);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(rows.at(i).data, QVariantList{i + 1});
        // A plain AddData after a row stamped ahead of the clock follows it.
        QVERIFY(gate->record("same", ZentVArray{5}, SQLBase::GetCurrentGMT() + 60000));
        QVERIFY(m_store->AddData(t, ZentVArray{6}));
        QVERIFY(raw.exec(QStringLiteral("SELECT id_datetime FROM %1 ORDER BY id_datetime DESC LIMIT 2").arg(t)));
        QVERIFY(raw.next());
        const qint64 newest = raw.value(0).toLongLong();
        QVERIFY(raw.next());
        // The row stamped a minute ahead pushes the plain AddData() to one millisecond after it.
        // The time of a row can thus be later than the clock at which it was stored.
        QCOMPARE(newest, raw.value(0).toLongLong() + 1);
    }

    // Rows waiting together are stored together; a table dropped behind the
    // store's back refuses its rows without holding up the others.
    void droppedTableInBatch_data() { trendtest::addBackendRows(); }
    void droppedTableInBatch()
    {
        TREND_OPEN_STORE(m_store, m_settings, sqliteFile());
        SQLBase *s = m_store;
        const QString a = s->TrendThis("a");
        const QString b = s->TrendThis("b");
        QVERIFY(s->AddDataBySub("a", ZentVArray{-1}));
        QVERIFY(s->AddDataBySub("b", ZentVArray{-1}));
        // Dropped by direct SQL, so the directory still leads "b" to a table that is gone. The
        // rows stored just before show that both names worked.
        QVERIFY(QSqlQuery(s->getDB()).exec(QStringLiteral("DROP TABLE %1").arg(b)));
        auto gate = TrendStoreGate::of(s);
        // The gate is captured by value, so the thread holds its own handle. Rows for "b" and "a"
        // alternate, which puts failing rows between good ones.
        std::unique_ptr<QThread> writer(QThread::create([gate]() {
            for (int i = 0; i < 20; ++i) {
                gate->record("b", ZentVArray{i}, SQLBase::GetCurrentGMT());
                gate->record("a", ZentVArray{i}, SQLBase::GetCurrentGMT());
            }
        }));
        writer->start();
        QVERIFY(writer->wait(10000));
        // wait() ran no events in the store's thread. waitUntil() lets it work off what is left,
        // until "a" has its first row and the 20 from the thread.
        QVERIFY(tarntest::waitUntil([&]() { return trendtest::rowCount(s, a) == 21; }, 10000));
        // The end lies a minute ahead because rows recorded within one millisecond are moved on
        // and may pass the present time.
        const SQLBase::QDataLoggerRecord rows =
            s->GetDataRecordsFromTrendTable(a, SQLBase::EarliestPossibleDate(), QDateTime::currentDateTime().addSecs(60));
        QCOMPARE(rows.size(), 21);
        for (int i = 0; i < 20; ++i)
            QCOMPARE(rows.at(i + 1).data, QVariantList{i});
    }

    // Two stores writing one table in the same millisecond: the second finds
    // the time taken, looks again and moves on; nothing is lost.
    void twoStoresOneTable()
    {
        Settings settings;
        QString why;
        if (!trendtest::settingsFor(SQLBase::postgres, QString(), &settings, &why)) {
            if (trendtest::onCi())
                QFAIL(qPrintable(why));
            QSKIP(qPrintable(why));
        }
        PostgresInterface first, second;
        for (SQLBase *s : {static_cast<SQLBase *>(&first), static_cast<SQLBase *>(&second)})
            QCOMPARE(s->OpenDatabase(settings.host, settings.port, settings.name, settings.user, settings.password),
                     QStringLiteral("Database Open"));
        first.ScratchSql();
        const QString table = first.TrendThis("shared");
        const qint64 when = SQLBase::GetCurrentGMT() - 1000;
        // One gate per store. The second store did not record "shared" itself and has to find it
        // in the common directory table.
        auto one = TrendStoreGate::of(&first);
        auto two = TrendStoreGate::of(&second);
        for (int i = 0; i < 6; ++i)
            QVERIFY((i % 2 ? two : one)->record("shared", ZentVArray{i}, when));
        // The stores take turns with the same requested time, so a store cannot rely on the last
        // stamp it gave itself.
        QCOMPARE(trendtest::rowCount(&first, table), 6);
        const SQLBase::QDataLoggerRecord rows = first.GetDataRecordsFromTrendTable(
            table, QDateTime::fromMSecsSinceEpoch(when), QDateTime::fromMSecsSinceEpoch(when + 100));
        QCOMPARE(rows.size(), 6);
        // A set of the values, because this test is about loss and not about order: six different
        // values mean that no row replaced another.
        QSet<int> values;
        for (const SQLBase::ZentMYSqlRecord &row : rows)
            values.insert(row.data.value(0).toInt());
        QCOMPARE(values.size(), 6);
    }

    // Names are compared exactly on every back-end: "pad" and "pad " are two
    // names with two tables; a name with a NUL character is refused. Arrays
    // as large as a publication holds are stored and read back exactly.
    void exactNames_data() { trendtest::addBackendRows(); }
    void exactNames()
    {
        TREND_OPEN_STORE(m_store, m_settings, sqliteFile());
        SQLBase *s = m_store;
        const QString pad = s->TrendThis("pad");
        const QString padded = s->TrendThis("pad ");
        QVERIFY(!pad.isEmpty() && !padded.isEmpty());
        // Some SQL collations ignore blanks at the end when they compare, so "pad" and "pad "
        // could fall together in the database. The lookups below go both ways to show that they do
        // not.
        QVERIFY(pad != padded);
        QCOMPARE(s->getTableFromSub("pad"), pad);
        QCOMPARE(s->getTableFromSub("pad "), padded);
        QCOMPARE(s->getSubFromTable(padded), QStringLiteral("pad "));
        QVERIFY(s->AddDataBySub("pad", ZentVArray{1}));
        QVERIFY(s->AddDataBySub("pad ", ZentVArray{2}));
        QVERIFY(s->AddDataBySub("pad ", ZentVArray{3}));
        QCOMPARE(trendtest::rowCount(s, pad), 1);
        QCOMPARE(trendtest::rowCount(s, padded), 2);
        QVERIFY(s->ChangeProperties("pad ", ZentVArray{"padded"}));
        QVERIFY(s->GetProperties("pad").isEmpty());
        QCOMPARE(s->GetProperties("pad "), ZentVArray{"padded"});
        s->ScratchSubscriber("pad ");
        QCOMPARE(s->getTableFromSub("pad"), pad);
        // Scratching "pad " must not take the table of "pad" with it.
        QCOMPARE(trendtest::rowCount(s, pad), 1);

        const int tablesBefore = tables().size();
        const QString nul = QStringLiteral("nul") + QChar(0) + QStringLiteral("x");
        QCOMPARE(s->TrendThis(nul), QString());
        QCOMPARE(tables().size(), tablesBefore);
        QCOMPARE(s->getTableFromSub(nul), QString());
        // The part before the NUL is looked up as well: a name cut off there would have been
        // recorded as "nul".
        QCOMPARE(s->getTableFromSub(QStringLiteral("nul")), QString());
        QVERIFY(!s->AddDataBySub(nul, ZentVArray{1}));

        // 32,768 values: the bus's largest publication.
        const QString big = s->TrendThis("big");
        ZentVArray values(32768);
        // Fractions that a double mostly cannot hold exactly, from -7.25 up to 25.517, so a loss
        // of digits in storage would show.
        for (int i = 0; i < values.size(); ++i)
            values[i] = QVariant(i * 0.001 - 7.25);
        QVERIFY(s->AddData(big, values));
        const QVariantList back = s->GetLastDataRecordsFromTrendTable(big).data;
        QCOMPARE(back.size(), 32768);
        for (int i = 0; i < back.size(); ++i) {
            // Compared one by one so that a failure names the position instead of leaving two
            // lists of 32768 values to search.
            if (back.at(i) != values.at(i))
                QFAIL(qPrintable(QStringLiteral("value %1 differs").arg(i)));
        }
        QVERIFY(s->ChangeProperties("big", values));
        QCOMPARE(s->GetProperties("big"), values);
    }

    // A MariaDB directory made before names were compared exactly pads
    // them: the padded twin of a recorded name is refused, never merged.
    void paddingDirectory()
    {
        Settings settings;
        QString why;
        if (!trendtest::settingsFor(SQLBase::mysql, QString(), &settings, &why)) {
            if (trendtest::onCi())
                QFAIL(qPrintable(why));
            QSKIP(qPrintable(why));
        }
        m_store = trendtest::newStore(SQLBase::mysql);
        QCOMPARE(m_store->OpenDatabase(settings.host, settings.port, settings.name, settings.user, settings.password),
                 QStringLiteral("Database Open"));
        SQLBase *s = m_store;
        s->ScratchSql();
        QSqlQuery q(s->getDB());
        QVERIFY(q.exec(QStringLiteral("DROP TABLE %1").arg(s->directoryTableName())));
        // The utf8mb4_bin collation pads with blanks when it compares, so for this primary key
        // "pad" and "pad " are the same entry.
        QVERIFY2(q.exec(QStringLiteral("CREATE TABLE %1 (id_subscriber VARCHAR(45) NOT NULL, id_trendtable VARCHAR(45), "
                                       "id_property BLOB, PRIMARY KEY (id_subscriber)) DEFAULT CHARSET=utf8mb4 "
                                       "COLLATE=utf8mb4_bin")
                            .arg(s->directoryTableName())),
                 qPrintable(q.lastError().text()));
        q.finish();
        const QString pad = s->TrendThis("pad");
        QVERIFY(!pad.isEmpty());
        // The insert of the second name breaks the primary key. The lookup after it has to compare
        // exactly in spite of the collation, or it would return the table of "pad".
        QCOMPARE(s->TrendThis("pad "), QString());
        QCOMPARE(s->getTableFromSub("pad "), QString());
        QVERIFY(!s->AddDataBySub("pad ", ZentVArray{1}));
        QVERIFY(s->ChangeProperties("pad ", ZentVArray{"padded"}));
        // ChangeProperties() reports success as for other unrecorded names, so this read is what
        // shows that the entry of "pad" was not changed.
        QVERIFY(s->GetProperties("pad").isEmpty());
        s->ScratchSubscriber("pad ");
        QCOMPARE(s->getTableFromSub("pad"), pad);
        QCOMPARE(trendtest::rowCount(s, pad), 0);
    }

    // Rows are stamped in UTC milliseconds and read back in local time; the
    // test runs under TZ=Europe/Berlin.
    void times_data() { trendtest::addBackendRows(); }
    void times()
    {
        QCOMPARE(SQLBase::EarliestPossibleDate(), QDateTime(QDate(2013, 1, 1), QTime(0, 0), Qt::LocalTime));
        TREND_OPEN_STORE(m_store, m_settings, sqliteFile());
        SQLBase *s = m_store;
        const QString t = s->TrendThis("autumn");
        auto gate = TrendStoreGate::of(s);
        // Around the end of summer time, 2026-10-25 01:00 UTC.
        const QDateTime utc(QDate(2026, 10, 25), QTime(0, 0), Qt::UTC);
        QList<qint64> stamps;
        // Half-hour steps from 00:00 to 02:00 UTC, two of them before the clock goes back and
        // three from that moment on.
        for (int i = 0; i < 5; ++i) {
            stamps.append(utc.addSecs(i * 1800).toMSecsSinceEpoch());
            QVERIFY(gate->record("autumn", ZentVArray{i}, stamps.last()));
        }
        // In UTC the range runs from 23:00 the day before to 03:00. Both ends lie outside the hour
        // that occurs twice, so they name one instant each.
        const QDateTime from(QDate(2026, 10, 25), QTime(1, 0), Qt::LocalTime);
        const QDateTime to(QDate(2026, 10, 25), QTime(4, 0), Qt::LocalTime);
        const SQLBase::QDataLoggerRecord rows = s->GetDataRecordsFromTrendTable(t, from, to);
        QCOMPARE(rows.size(), 5);
        // 00:00 and 00:30 UTC are 02:00 and 02:30 in summer time. At 01:00 UTC the clock goes
        // back, so 02:00 and 02:30 come again, and 02:00 UTC is 03:00.
        const QList<QTime> wall{QTime(2, 0), QTime(2, 30), QTime(2, 0), QTime(2, 30), QTime(3, 0)};
        for (int i = 0; i < 5; ++i) {
            // The instant tells apart the two rows that both show 02:00; the wall-clock time alone
            // could not.
            QCOMPARE(rows.at(i).timeOf.toMSecsSinceEpoch(), stamps.at(i));
            QCOMPARE(rows.at(i).timeOf.time(), wall.at(i));
            QCOMPARE(rows.at(i).data, QVariantList{i});
        }
        QSqlQuery raw(s->getDB());
        QVERIFY(raw.exec(QStringLiteral("SELECT id_datetime FROM %1 ORDER BY id_datetime").arg(t)));
        for (int i = 0; i < 5; ++i) {
            QVERIFY(raw.next());
            QCOMPARE(raw.value(0).toLongLong(), stamps.at(i));
        }
        // A row stored now carries the present instant in UTC milliseconds.
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        QVERIFY(s->AddData(t, ZentVArray{9}));
        const qint64 after = QDateTime::currentMSecsSinceEpoch();
        QVERIFY(raw.exec(QStringLiteral("SELECT MAX(id_datetime) FROM %1").arg(t)) && raw.next());
        QVERIFY(raw.value(0).toLongLong() >= before && raw.value(0).toLongLong() <= after);
        QCOMPARE(SQLBase::GetGMTFromLocal(QDateTime::fromMSecsSinceEpoch(before)), before);
    }

    // A connection ended by the server is reopened by the next row operation.
    void connectionKilled_data()
    {
        trendtest::addBackendColumn();
        // SQLite is left out, as it has no server that could end a connection.
        trendtest::addBackendRow(SQLBase::mysql);
        trendtest::addBackendRow(SQLBase::postgres);
    }
    void connectionKilled()
    {
        TREND_OPEN_STORE(m_store, m_settings, sqliteFile());
        const QString t = m_store->TrendThis("killed");
        QVERIFY(m_store->AddData(t, ZentVArray{1}));
        QString why;
        QVERIFY2(trendtest::killConnection(m_store, m_settings, &why), qPrintable(why));
        // Gives the server time to end the connection, so the next call meets a dead one and not
        // one about to close.
        QThread::msleep(50);
        QVERIFY(m_store->AddDataBySub("killed", ZentVArray{2}));
        // The insert has to reopen the connection and then still store its row, not just report
        // the loss.
        QCOMPARE(m_store->GetLastDataRecordsFromTrendTable(t).data, QVariantList{2});
        QVERIFY(trendtest::killConnection(m_store, m_settings, &why));
        QThread::msleep(50);
        // The second kill is followed by a read, so reading has to reopen as well. Two rows mean
        // that the repeated insert stored its row once.
        QCOMPARE(m_store->GetDataRecordsFromTrendTable(t, SQLBase::EarliestPossibleDate(),
                                                       QDateTime::currentDateTime().addSecs(1))
                     .size(),
                 2);
    }

    // The property operations reopen a connection ended by the server like
    // the row operations.
    void propertiesAfterKill_data()
    {
        trendtest::addBackendColumn();
        trendtest::addBackendRow(SQLBase::mysql);
        trendtest::addBackendRow(SQLBase::postgres);
    }
    void propertiesAfterKill()
    {
        TREND_OPEN_STORE(m_store, m_settings, sqliteFile());
        QVERIFY(!m_store->TrendThis("props").isEmpty());
        QVERIFY(m_store->ChangeProperties("props", ZentVArray{1}));
        QString why;
        QVERIFY2(trendtest::killConnection(m_store, m_settings, &why), qPrintable(why));
        // Kills the connection before a write and again before a read, since either operation may
        // be the first to notice that it is gone.
        QVERIFY(m_store->ChangeProperties("props", ZentVArray{2, "two"}));
        QVERIFY2(trendtest::killConnection(m_store, m_settings, &why), qPrintable(why));
        QCOMPARE(m_store->GetProperties("props"), (ZentVArray{2, "two"}));
    }
};

QTEST_GUILESS_MAIN(tst_SQLBase)
#include "tst_sqlbase.moc"
