#pragma once
// Small helpers of the recorder tests: rows stored at a chosen time, and the
// rows of a recorded name.
#include "sqlbase.h"
#include "valuestream.h"

#include <QDateTime>
#include <QSqlQuery>

namespace brennicktest {

inline QDateTime local(int y, int mo, int d, int h, int mi, int s = 0, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::LocalTime);
}

// Stores a row at the time, behind the store's back (the recorder stamps rows now).
inline bool insertRow(SQLBase *store, const QString &table, const QDateTime &time, const ZentVArray &values)
{
    const QString quoted = store->getDBType() == SQLBase::mysql ? QStringLiteral("`%1`").arg(table)
                                                                : QStringLiteral("\"%1\"").arg(table);
    QSqlQuery query(store->getDB());
    query.prepare(QStringLiteral("INSERT INTO %1 (id_datetime, id_data) VALUES (?, ?)").arg(quoted));
    query.addBindValue(time.toMSecsSinceEpoch());
    query.addBindValue(algo::vmath::ConvertToStream(values));
    return query.exec();
}

// Every row of a recorded name, oldest first.
inline SQLBase::QDataLoggerRecord rowsOf(SQLBase *store, const QString &name)
{
    const QString table = store->getTableFromSub(name);
    if (table.isEmpty())
        return {};
    return store->GetDataRecordsFromTrendTable(table, QDateTime::fromMSecsSinceEpoch(0),
                                               QDateTime::currentDateTime().addYears(1));
}

} // namespace brennicktest
