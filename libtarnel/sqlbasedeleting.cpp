// Deleting old trend rows.
#include "sqlbase.h"

#include <QSqlQuery>

// ---------------------------------------------------------------- old rows

bool SQLBase::doClearAllData(const QString &dataTable)
{
    // The time is taken before the statement runs. With end = 5000 a row stamped 5001 still goes,
    // while one stamped 5002 stays.
    const qint64 end = GetCurrentGMT();
    return run(Run{"ClearAllData", "Database Error:", dataTable, true, true}, [&](QSqlQuery &q) {
        q.prepare(QStringLiteral("DELETE FROM %1 WHERE id_datetime <= ?").arg(qualified(dataTable)));
        q.addBindValue(end + 1);
        return q.exec();
    });
}

// The comparison is strict: with beforeMs = 5000 a row stamped 4999 goes and one stamped 5000
// stays.
bool SQLBase::doDelete(const QString &table, const QDateTime &before)
{
    const qint64 beforeMs = GetGMTFromLocal(before);
    return run(Run{"DeleteDataRecordsFromTrendTable", "Database Error:", table, true, true}, [&](QSqlQuery &q) {
        q.prepare(QStringLiteral("DELETE FROM %1 WHERE id_datetime < ?").arg(qualified(table)));
        q.addBindValue(beforeMs);
        return q.exec();
    });
}
