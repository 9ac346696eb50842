// Trend store figures per back-end: changes recorded per second through
// SqlSubscriber, a one-day range read (86,400 rows) and the last-row read at
// 10^4 and 10^6 rows. Servers come from the settings that
// scripts/services.sh writes (TARN_MYSQL_*, TARN_PG_*); SQLite uses a
// temporary file. A back-end without settings is left out.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>
#include <QVariantList>

#include "mysqlinterface.h"
#include "postgresinterface.h"
#include "sqliteinterface.h"
#include "sqlsubscriber.h"
#include "valuestream.h"

namespace {

QTextStream out(stdout);

struct Backend
{
    SQLBase::DBType type;
    const char *title;
    const char *env;
};

// Fills a data table with rows one second apart, ending now, in batches.
bool load(SQLBase *store, const QString &table, qint64 from, int count)
{
    const QByteArray blob =
        algo::vmath::ConvertToStream(ZentVArray{1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5, 8.5});
    QSqlDatabase &db = store->getDB();
    const QString quotedTable =
        store->getDBType() == SQLBase::mysql ? QStringLiteral("`%1`").arg(table) : QStringLiteral("\"%1\"").arg(table);
    const int batch = 1000;
    db.transaction();
    for (int done = 0; done < count; done += batch) {
        const int n = qMin(batch, count - done);
        QStringList marks;
        for (int i = 0; i < n; ++i)
            marks.append(QStringLiteral("(?, ?)"));
        QSqlQuery query(db);
        query.prepare(QStringLiteral("INSERT INTO %1 (id_datetime, id_data) VALUES %2")
                          .arg(quotedTable, marks.join(QLatin1Char(','))));
        for (int i = 0; i < n; ++i) {
            query.addBindValue(from + qint64(done + i) * 1000);
            query.addBindValue(blob);
        }
        if (!query.exec()) {
            out << "load failed: " << query.lastQuery().left(80) << "\n";
            db.rollback();
            return false;
        }
    }
    return db.commit();
}

double lastRowMicros(SQLBase *store, const QString &table)
{
    const int rounds = 200;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < rounds; ++i)
        store->GetLastDataRecordsFromTrendTable(table);
    return timer.nsecsElapsed() / 1000.0 / rounds;
}

void run(const Backend &b, const QString &sqliteFile, int bigRows)
{
    const QByteArray p = b.env;
    if (b.type != SQLBase::sqlite && qEnvironmentVariableIsEmpty(p + "PORT")) {
        out << b.title << ": no server settings, left out\n";
        return;
    }
    SQLBase *store = b.type == SQLBase::mysql      ? static_cast<SQLBase *>(new MySqlInterface())
                     : b.type == SQLBase::postgres ? static_cast<SQLBase *>(new PostgresInterface())
                                                   : static_cast<SQLBase *>(new SqliteInterface());
    const QString status =
        b.type == SQLBase::sqlite
            ? store->OpenDatabase(QString(), QString(), sqliteFile, QString(), QString())
            : store->OpenDatabase(qEnvironmentVariable(p + "HOST"), qEnvironmentVariable(p + "PORT"),
                                  qEnvironmentVariable(p + "DB"), qEnvironmentVariable(p + "USER"),
                                  qEnvironmentVariable(p + "PASSWORD"));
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

    // Recording: every change is one insert, written in the writer's thread.
    {
        const QString name = QStringLiteral("bench.recorded");
        const QString table = store->TrendThis(name);
        SqlSubscriber recorder(name, store);
        Subscription writer(name);
        ZentVArray values(64);
        const int changes = 2000;
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < changes; ++i) {
            values[i % 64] = QVariant(i * 0.25);
            writer.Update(values, 0, QStringLiteral("bench"));
        }
        const double seconds = timer.nsecsElapsed() / 1e9;
        QSqlQuery count(store->getDB());
        count.exec(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table));
        count.next();
        out << b.title << ": " << qRound(changes / seconds) << " changes recorded per second (64 values each, "
            << count.value(0).toInt() << " rows kept: one per millisecond)\n";
    }

    // One day of rows, one per second.
    {
        const QString table = store->TrendThis(QStringLiteral("bench.day"));
        const QDateTime end = QDateTime::currentDateTime();
        const QDateTime start = end.addSecs(-86400 + 1);
        if (load(store, table, start.toMSecsSinceEpoch(), 86400)) {
            QElapsedTimer timer;
            timer.start();
            const int rounds = 3;
            int rows = 0;
            for (int i = 0; i < rounds; ++i)
                rows = store->GetDataRecordsFromTrendTable(table, start, end).size();
            out << b.title << ": one-day range read of " << rows << " rows in "
                << qRound(timer.elapsed() / double(rounds)) << " ms\n";
        }
    }

    // The last row as the table grows.
    {
        const QString table = store->TrendThis(QStringLiteral("bench.last"));
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const qint64 first = now - qint64(bigRows) * 1000;
        if (load(store, table, first, 10000)) {
            out << b.title << ": last row at 10^4 rows: " << QString::number(lastRowMicros(store, table), 'f', 0)
                << " us\n";
            if (load(store, table, first + 10000 * 1000, bigRows - 10000))
                out << b.title << ": last row at " << bigRows
                    << " rows: " << QString::number(lastRowMicros(store, table), 'f', 0) << " us\n";
        }
    }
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
    const int bigRows = argc > 1 ? qMax(20000, QString::fromLatin1(argv[1]).toInt()) : 1000000;
    QTemporaryDir dir;
    const Backend backends[] = {{SQLBase::mysql, "MySQL", "TARN_MYSQL_"},
                                {SQLBase::postgres, "PostgreSQL", "TARN_PG_"},
                                {SQLBase::sqlite, "SQLite", ""}};
    for (const Backend &b : backends)
        run(b, dir.filePath(QStringLiteral("bench.db")), bigRows);
    return 0;
}
