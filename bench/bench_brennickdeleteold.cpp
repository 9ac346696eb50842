// The trend recorder's delete-old pass over one data table of 10^6 rows (or
// the count given as argument 1), on PostgreSQL and on SQLite. The pass runs
// in the host's main thread, so its time is the time the host's event loop
// stands still.
//
// The rows lie one every 15.6 s over the six months before the pass, so the
// first pass (clock at 13:31) deletes about half of them; the next day's
// pass then deletes one day's rows, as every later pass does.
//
// PostgreSQL comes from the settings that scripts/services.sh writes
// (TARN_PG_*); its trend tables are wiped. SQLite uses a temporary file on
// /dev/shm when there is one. Run it alone: the test suite uses the same
// server.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>

#include "brennickplgspur.h"
#include "valuestream.h"

namespace {

QTextStream out(stdout);

QString quoted(SQLBase *store, const QString &table)
{
    return store->getDBType() == SQLBase::mysql ? QStringLiteral("`%1`").arg(table) : QStringLiteral("\"%1\"").arg(table);
}

bool fill(SQLBase *store, const QString &table, qint64 first, qint64 step, int count)
{
    const QByteArray blob = algo::vmath::ConvertToStream(ZentVArray{1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5, 8.5});
    QSqlDatabase &db = store->getDB();
    const int batch = 1000;
    db.transaction();
    for (int done = 0; done < count; done += batch) {
        const int n = qMin(batch, count - done);
        QStringList marks;
        for (int i = 0; i < n; ++i)
            marks.append(QStringLiteral("(?, ?)"));
        QSqlQuery query(db);
        query.prepare(QStringLiteral("INSERT INTO %1 (id_datetime, id_data) VALUES %2")
                          .arg(quoted(store, table), marks.join(QLatin1Char(','))));
        for (int i = 0; i < n; ++i) {
            query.addBindValue(first + qint64(done + i) * step);
            query.addBindValue(blob);
        }
        if (!query.exec()) {
            out << "fill failed: " << query.lastError().text() << "\n";
            db.rollback();
            return false;
        }
    }
    return db.commit();
}

qint64 rows(SQLBase *store, const QString &table)
{
    QSqlQuery query(store->getDB());
    if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM %1").arg(quoted(store, table))) || !query.next())
        return -1;
    return query.value(0).toLongLong();
}

void run(const char *title, SQLBase::dbtype type, const QStringList &connection, int count)
{
    out << title << ":\n";
    const tarn::PluginStatus status(QStringLiteral("BrennickPlg"), lcBrennickPlg());
    BrennickPlgSpur spur(type, status, true, nullptr, QStringLiteral("bench"));
    spur.SlotOpenDatabase(connection.at(0), connection.at(1), connection.at(2), connection.at(3), connection.at(4));
    SQLBase *store = spur.store();
    if (!store || !store->isOpen()) {
        out << "  not opened\n";
        return;
    }
    try {
        store->ScratchSql();
    } catch (const QString &text) {
        out << "  wipe failed: " << text << "\n";
        return;
    }
    spur.SlotAddSqlSub(QStringLiteral("Bench.Value"));
    const QString table = store->getTableFromSub(QStringLiteral("Bench.Value"));

    QDateTime clock(QDate(2024, 6, 14), QTime(13, 31), Qt::LocalTime);
    spur.setClock([&] { return clock; });
    const qint64 last = clock.addSecs(-60).toMSecsSinceEpoch();
    const qint64 first = clock.addMonths(-6).toMSecsSinceEpoch();
    const qint64 step = (last - first) / count;
    QElapsedTimer filling;
    filling.start();
    if (!fill(store, table, last - step * (count - 1), step, count))
        return;
    out << "  " << rows(store, table) << " rows filled in " << filling.elapsed() / 1000.0 << " s\n";

    for (int day = 0; day < 2; ++day) {
        const qint64 before = rows(store, table);
        QElapsedTimer pass;
        pass.start();
        spur.SlotTimeout();
        const qint64 ms = pass.elapsed();
        const qint64 after = rows(store, table);
        out << "  " << (day == 0 ? "first pass:    " : "next day pass: ") << ms << " ms, " << (before - after)
            << " rows deleted, " << after << " left\n";
        clock = clock.addDays(1);
    }
    try {
        store->ScratchSql();
    } catch (const QString &) {
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 1000000;

    if (!qEnvironmentVariable("TARN_PG_PORT").isEmpty()) {
        run("PostgreSQL", SQLBase::postgres,
            {qEnvironmentVariable("TARN_PG_HOST"), qEnvironmentVariable("TARN_PG_PORT"),
             qEnvironmentVariable("TARN_PG_DB"), qEnvironmentVariable("TARN_PG_USER"),
             qEnvironmentVariable("TARN_PG_PASSWORD")},
            count);
    } else {
        out << "PostgreSQL: no TARN_PG_PORT (scripts/services.sh start DIR; source DIR/env.sh)\n";
    }
    QTemporaryDir dir(QFileInfo::exists(QStringLiteral("/dev/shm")) ? QStringLiteral("/dev/shm/bench-XXXXXX") : QString());
    run("SQLite", SQLBase::sqlite, {QString(), QString(), dir.filePath(QStringLiteral("bench.db")), QString(), QString()},
        count);
    out.flush();
    return 0;
}
