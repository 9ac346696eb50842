// Trend store figures per back-end, all in one run against the same servers:
//
//  - raw single-row insert rate of the rows the recorder writes (256 doubles,
//    about 2.3 KB): pgbench for PostgreSQL (prepared, one client, TCP, the
//    same insert); for MariaDB and SQLite a loop of the same prepared insert
//    over the same kind of connection, autocommit;
//  - changes recorded per second through SqlSubscriber, with the writer in
//    its own thread and in the store's thread, counted until every change is
//    stored; the writer's time per change (p50, p99);
//  - a one-day range read (86,400 rows of 8 doubles);
//  - the last-row read at 10^4 rows and at a larger count (argument 1,
//    default 10^6).
//
// Servers come from the settings that scripts/services.sh writes
// (TARN_MYSQL_*, TARN_PG_*); SQLite uses a temporary file. A back-end
// without settings is left out.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QVariantList>

#include "sqlinterfaces.h"
#include "sqlsubscriber.h"
#include "valuestream.h"

#include <algorithm>
#include <atomic>

namespace {

// Shared by all functions here. QTextStream buffers, so the results are flushed section by
// section; otherwise finished figures would stay hidden while a later, slower step runs.
QTextStream out(stdout);

// What sets one back-end apart: the driver type, the title that starts its output lines, and the
// prefix of its environment variables. SQLite has an empty prefix because it needs a file, not a
// server.
struct Backend
{
    SQLBase::DBType type;
    const char *title;
    const char *env;
};

// Joins prefix and key, so "TARN_PG_" with "PORT" reads TARN_PG_PORT. An unset variable gives an
// empty string, which run() uses to leave a server out.
QString env(const Backend &b, const char *key)
{
    return qEnvironmentVariable(QByteArray(b.env) + key);
}

// Element k of change i is i + k * 0.001, so change(2) holds 2.000, 2.001 and so on up to 2.255.
// Successive changes therefore differ in every element, and none can pass for a repeat of the one
// before.
ZentVArray change(int i)
{
    ZentVArray values(256);
    for (int k = 0; k < values.size(); ++k)
        values[k] = QVariant(i + k * 0.001);
    return values;
}

// MariaDB by default reads double quotes as a string literal, hence the backticks; the other two
// take the standard double quotes. The name goes in unescaped, so it must not contain the quote
// character itself.
QString quotedTable(SQLBase *store, const QString &table)
{
    return store->getDBType() == SQLBase::mysql ? QStringLiteral("`%1`").arg(table)
                                                : QStringLiteral("\"%1\"").arg(table);
}

// Fills a data table with rows one second apart, in batches.
bool load(SQLBase *store, const QString &table, qint64 from, int count)
{
    // Encoded once and bound to every row, so the encoding adds no work per row.
    const QByteArray blob = algo::vmath::ConvertToStream(ZentVArray{1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5, 8.5});
    QSqlDatabase &db = store->getDB();
    const int batch = 1000;
    // One transaction spans all batches: the rows are committed together, and a failed batch rolls
    // back those before it.
    db.transaction();
    for (int done = 0; done < count; done += batch) {
        // The last batch may be shorter: 86,400 rows make 86 batches of 1000 and one of 400. The
        // statement is built anew each time because the number of placeholders follows n.
        const int n = qMin(batch, count - done);
        QStringList marks;
        for (int i = 0; i < n; ++i)
            marks.append(QStringLiteral("(?, ?)"));
        QSqlQuery query(db);
        query.prepare(QStringLiteral("INSERT INTO %1 (id_datetime, id_data) VALUES %2")
                          .arg(quotedTable(store, table), marks.join(QLatin1Char(','))));
        // Positional binding: the order must stay time, then blob, row by row, to match the (?, ?)
        // pairs. Times are in milliseconds, so row 3 of the second batch (done = 1000, i = 3) lies
        // 1,003,000 ms after `from`.
        for (int i = 0; i < n; ++i) {
            query.addBindValue(from + qint64(done + i) * 1000);
            query.addBindValue(blob);
        }
        if (!query.exec()) {
            out << "load failed: " << query.lastError().text() << "\n";
            db.rollback();
            return false;
        }
    }
    return db.commit();
}

// Takes nanoseconds and returns microseconds. The vector comes by value, so sorting leaves the
// caller's samples in order. With 40,000 samples p = 0.99 picks index 39,600; the qMin keeps p = 1
// inside the vector.
double percentile(QVector<qint64> nanos, double p)
{
    if (nanos.isEmpty())
        return 0;
    std::sort(nanos.begin(), nanos.end());
    return nanos.at(qMin(nanos.size() - 1, int(p * nanos.size()))) / 1000.0;
}

// Raw single-row inserts of the recorder's row over a connection of the
// driver's own (autocommit, prepared, blob bound), for `seconds`.
double rawLoop(const Backend &b, const QString &sqliteFile, const QString &table, double seconds)
{
    const QString name = QStringLiteral("bench.raw");
    // Stays 0 when the connection does not open or the first insert fails; run() reports a rate of
    // 0 as not measured.
    double rate = 0;
    {
        // The inner block ends the life of `db` and `query` before removeDatabase(), which Qt
        // requires: a connection still in use when it is removed leaves its queries invalid.
        QSqlDatabase db = QSqlDatabase::addDatabase(
            b.type == SQLBase::mysql ? "QMYSQL" : b.type == SQLBase::postgres ? "QPSQL" : "QSQLITE", name);
        if (b.type == SQLBase::sqlite) {
            db.setDatabaseName(sqliteFile);
        } else {
            db.setHostName(env(b, "HOST"));
            db.setPort(env(b, "PORT").toInt());
            db.setDatabaseName(env(b, "DB"));
            db.setUserName(env(b, "USER"));
            db.setPassword(env(b, "PASSWORD"));
        }
        if (db.open()) {
            const QByteArray blob = algo::vmath::ConvertToStream(change(0));
            QSqlQuery query(db);
            query.prepare(QStringLiteral("INSERT INTO %1 (id_datetime, id_data) VALUES (?, ?)")
                              .arg(b.type == SQLBase::mysql ? QStringLiteral("`%1`").arg(table)
                                                            : QStringLiteral("\"%1\"").arg(table)));
            QElapsedTimer timer;
            timer.start();
            qint64 n = 0;
            while (timer.elapsed() < seconds * 1000) {
                // The time column simply counts 1, 2, 3, so no two rows of this loop share a
                // value.
                query.bindValue(0, n + 1);
                query.bindValue(1, blob);
                if (!query.exec()) {
                    out << "raw insert failed: " << query.lastError().text() << "\n";
                    break;
                }
                ++n;
            }
            // Divides by the time really taken, which runs a little past `seconds` because the
            // last insert is finished first. After a failed insert the rate covers the rows
            // written up to then.
            rate = n / (timer.nsecsElapsed() / 1e9);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return rate;
}

// pgbench: the same insert, prepared, one client over TCP, for `seconds`.
double pgbench(const Backend &b, const QString &table, int seconds, QString *why)
{
    // The search path comes first, then the directory where Debian puts the PostgreSQL 15
    // programs, which is usually not on the path. On any failure the function returns 0 and puts
    // the reason in *why.
    QString program = QStandardPaths::findExecutable(QStringLiteral("pgbench"));
    if (program.isEmpty())
        program = QStandardPaths::findExecutable(QStringLiteral("pgbench"), {"/usr/lib/postgresql/15/bin"});
    if (program.isEmpty()) {
        *why = QStringLiteral("pgbench not found");
        return 0;
    }
    // Holds the script and removes it on return, so it has to outlive the pgbench process.
    QTemporaryDir dir;
    QFile script(dir.filePath(QStringLiteral("insert.sql")));
    if (!script.open(QIODevice::WriteOnly)) {
        *why = QStringLiteral("no script file");
        return 0;
    }
    const QByteArray blob = algo::vmath::ConvertToStream(change(0));
    // pgbench runs the script once per transaction, so the id is drawn anew for each row; the
    // range is wide enough to make a repeated id very unlikely. The blob is written out as a hex
    // bytea literal, the same bytes in each row.
    script.write("\\set id random(1, 9000000000000000000)\n");
    script.write(QStringLiteral("INSERT INTO \"%1\" (id_datetime, id_data) VALUES (:id, '\\x").arg(table).toUtf8() +
                 blob.toHex() + "'::bytea);\n");
    script.close();
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // libpq reads the password from PGPASSWORD, so pgbench does not prompt and the password stays
    // off the command line.
    environment.insert(QStringLiteral("PGPASSWORD"), env(b, "PASSWORD"));
    process.setProcessEnvironment(environment);
    // Error output joins the normal output, so a failed run leaves its message in the text that
    // *why quotes.
    process.setProcessChannelMode(QProcess::MergedChannels);
    // -n skips the vacuum of pgbench's own standard tables, which a custom script does not need.
    process.start(program, {QStringLiteral("-n"), QStringLiteral("-M"), QStringLiteral("prepared"), QStringLiteral("-c"),
                            QStringLiteral("1"), QStringLiteral("-T"), QString::number(seconds), QStringLiteral("-f"),
                            script.fileName(), QStringLiteral("-h"), env(b, "HOST"), QStringLiteral("-p"),
                            env(b, "PORT"), QStringLiteral("-U"), env(b, "USER"), env(b, "DB")});
    // A minute beyond the measuring time allows for connecting and for the final report.
    process.waitForFinished(seconds * 1000 + 60000);
    const QString text = QString::fromLocal8Bit(process.readAll());
    // One transaction is one insert, so the tps figure is already rows per second.
    const QRegularExpressionMatch tps = QRegularExpression(QStringLiteral("tps = ([0-9.]+)")).match(text);
    if (!tps.hasMatch()) {
        *why = text.trimmed().left(300);
        return 0;
    }
    return tps.captured(1).toDouble();
}

// Writes the changes from a thread of its own and times each Update(). `nanos` belongs to that
// thread while it runs; read it only after wait() has returned.
class Writer : public QThread
{
public:
    Writer(const QString &name, int changes) : m_name(name), m_changes(changes) {}
    QVector<qint64> nanos;

protected:
    void run() override
    {
        // Created inside run() so that it belongs to the writing thread and not to the one that
        // built the Writer.
        Subscription writer(m_name);
        nanos.reserve(m_changes);
        QElapsedTimer timer;
        for (int i = 0; i < m_changes; ++i) {
            // Built before the timer starts, so only Update() is measured.
            const ZentVArray values = change(i);
            timer.start();
            writer.Update(values, 0, QStringLiteral("bench"));
            nanos.append(timer.nsecsElapsed());
        }
    }

private:
    QString m_name;
    int m_changes;
};

// Reads the recorder's counter through a fresh Subscription to its trigger name. The threaded run
// in recording() waits on this value, and both runs print it beside the row count from the table.
int counted(SqlSubscriber &recorder)
{
    Subscription reader(recorder.GetTriggerText());
    return reader.getSnglValue(0).toInt();
}

// Changes recorded per second through SqlSubscriber, until all are stored.
void recording(SQLBase *store, const Backend &b, bool elsewhere, int changes)
{
    // Two names give the two runs separate tables, so the COUNT(*) below sees the rows of one run
    // only.
    const QString name = elsewhere ? QStringLiteral("bench.thread") : QStringLiteral("bench.here");
    const QString table = store->TrendThis(name);
    SqlSubscriber recorder(name, store);
    QVector<qint64> nanos;
    QElapsedTimer timer;
    timer.start();
    if (elsewhere) {
        Writer writer(name, changes);
        writer.start();
        // Both conditions must be met: the writer may be done while changes still wait to be
        // stored. This thread has to keep processing events, since changes made in the other
        // thread reach it through its event loop. After ten minutes the loop gives up.
        while (!writer.isFinished() || counted(recorder) < changes) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (timer.elapsed() > 600000)
                break;
        }
        // Needed after the time limit as well: a QThread must not be destroyed while running, and
        // `nanos` is complete only now.
        writer.wait();
        nanos = writer.nanos;
    } else {
        // Here the writer shares the store's thread and no events are processed between writes, so
        // the time per change includes whatever the notification does inside Update().
        Subscription writer(name);
        nanos.reserve(changes);
        QElapsedTimer one;
        for (int i = 0; i < changes; ++i) {
            const ZentVArray values = change(i);
            one.start();
            writer.Update(values, 0, QStringLiteral("bench"));
            nanos.append(one.nsecsElapsed());
        }
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    QSqlQuery count(store->getDB());
    count.exec(QStringLiteral("SELECT COUNT(*) FROM %1").arg(quotedTable(store, table)));
    count.next();
    out << b.title << ": recorded through SqlSubscriber, writer " << (elsewhere ? "in its own thread" : "in the store's thread")
        << ": " << qRound(changes / seconds) << " changes/s (" << count.value(0).toInt() << " of " << changes
        << " rows stored, counter " << counted(recorder) << "); writer per change p50 "
        << QString::number(percentile(nanos, 0.50), 'f', 1) << " us, p99 " << QString::number(percentile(nanos, 0.99), 'f', 1)
        << " us\n";
    out.flush();
}

// Mean time of one read over 200 calls, from the call to the returned records, and not the
// server's share alone.
double lastRowMicros(SQLBase *store, const QString &table)
{
    const int rounds = 200;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < rounds; ++i)
        store->GetLastDataRecordsFromTrendTable(table);
    return timer.nsecsElapsed() / 1000.0 / rounds;
}

// Runs every measurement for one back-end. `store` is owned here, so each way out after its
// creation has to delete it.
void run(const Backend &b, const QString &sqliteFile, int bigRows, int changes)
{
    if (b.type != SQLBase::sqlite && env(b, "PORT").isEmpty()) {
        out << b.title << ": no server settings, left out\n";
        return;
    }
    SQLBase *store = b.type == SQLBase::mysql      ? static_cast<SQLBase *>(new MySqlInterface())
                     : b.type == SQLBase::postgres ? static_cast<SQLBase *>(new PostgresInterface())
                                                   : static_cast<SQLBase *>(new SqliteInterface());
    // SQLite takes its file in the place of the database name and leaves the server fields empty.
    const QString status = b.type == SQLBase::sqlite
                               ? store->OpenDatabase(QString(), QString(), sqliteFile, QString(), QString())
                               : store->OpenDatabase(env(b, "HOST"), env(b, "PORT"), env(b, "DB"), env(b, "USER"),
                                                     env(b, "PASSWORD"));
    // OpenDatabase() reports through its text: only this exact string counts as success, and
    // anything else is printed as the reason.
    if (status != QLatin1String("Database Open")) {
        out << b.title << ": " << status << "\n";
        delete store;
        return;
    }
    try {
        store->ScratchSql();
    } catch (const QString &e) {
        out << b.title << ": " << e << "\n";
        delete store;
        return;
    }

    // The raw insert, on a data table of the store's own kind.
    {
        const QString table = store->TrendThis(QStringLiteral("bench.raw"));
        QString why;
        const double raw = b.type == SQLBase::postgres ? pgbench(b, table, 10, &why) : rawLoop(b, sqliteFile, table, 10);
        if (raw > 0)
            out << b.title << ": raw single-row insert ("
                << (b.type == SQLBase::postgres ? "pgbench -M prepared, one client, TCP" : "prepared insert loop, autocommit")
                << "): " << qRound(raw) << " rows/s\n";
        else
            out << b.title << ": raw single-row insert not measured: " << why << "\n";
        out.flush();
    }

    recording(store, b, true, changes);
    // A quarter of the changes, 10,000 by default.
    recording(store, b, false, changes / 4);

    // One day of rows, one per second.
    {
        const QString table = store->TrendThis(QStringLiteral("bench.day"));
        const QDateTime end = QDateTime::currentDateTime();
        // 86,400 rows one second apart span 86,399 seconds, so the first row falls on `start` and
        // the last on `end`.
        const QDateTime start = end.addSecs(-86400 + 1);
        if (load(store, table, start.toMSecsSinceEpoch(), 86400)) {
            QVector<qint64> times;
            int rows = 0;
            for (int i = 0; i < 5; ++i) {
                QElapsedTimer timer;
                timer.start();
                rows = store->GetDataRecordsFromTrendTable(table, start, end).size();
                times.append(timer.elapsed());
            }
            std::sort(times.begin(), times.end());
            // Index 2 of the five sorted times is the median, so one slow read, such as a first
            // one with cold caches, does not shift it.
            out << b.title << ": one-day range read of " << rows << " rows: " << times.at(2) << " ms (median of 5)\n";
        }
    }

    // The last row as the table grows.
    {
        const QString table = store->TrendThis(QStringLiteral("bench.last"));
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // Places the last row one second before now. The cast matters: 3,000,000 rows times 1000
        // would overflow a 32-bit int.
        const qint64 first = now - qint64(bigRows) * 1000;
        if (load(store, table, first, 10000)) {
            out << b.title << ": last row at 10^4 rows: " << QString::number(lastRowMicros(store, table), 'f', 0)
                << " us\n";
            // Goes on where the first load stopped: its last row is at first + 9,999,000 ms and
            // this one starts at first + 10,000,000, so no time occurs twice.
            if (load(store, table, first + 10000 * 1000, bigRows - 10000))
                out << b.title << ": last row at " << bigRows
                    << " rows: " << QString::number(lastRowMicros(store, table), 'f', 0) << " us\n";
        }
    }
    // An exception is swallowed here because the figures are already out; the store is still
    // deleted and the next back-end gets its turn.
    try {
        store->ScratchSql();
    } catch (const QString &) {
    }
    out.flush();
    delete store;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Text that is not a number converts to 0 and so ends at the minimum. At least 20,000 rows
    // leave 10,000 or more for the second load of the last-row test.
    const int bigRows = argc > 1 ? qMax(20000, QString::fromLatin1(argv[1]).toInt()) : 1000000;
    // A second argument sets the number of changes for the threaded recording run.
    const int changes = argc > 2 ? qMax(1000, QString::fromLatin1(argv[2]).toInt()) : 40000;
    QTemporaryDir dir;
    const Backend backends[] = {{SQLBase::mysql, "MariaDB", "TARN_MYSQL_"},
                                {SQLBase::postgres, "PostgreSQL", "TARN_PG_"},
                                {SQLBase::sqlite, "SQLite", ""}};
    for (const Backend &b : backends)
        run(b, dir.filePath(QStringLiteral("bench.db")), bigRows, changes);
    return 0;
}
