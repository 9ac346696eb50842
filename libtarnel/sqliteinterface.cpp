/*
 * Implements the SQLite trend store as a thin layer over SQLBase. The constructors select the
 * dialect and then publish the object under "SQLBase", the key by which recorders find their
 * store. Every override passes its arguments straight to a do... method of the base, so queries
 * and error handling are found there.
 */
#include "sqliteinterface.h"

#include "publicationregistration.h"

SqliteInterface::SqliteInterface(QObject *parent) : SQLBase(parent)
{
    useDialect(sqlite);
    // Done after the dialect is chosen, because from here on a recorder can look the store up and
    // use it.
    cloud->RegisterProcessClass<SqliteInterface>(QStringLiteral("SQLBase"), this);
}

SqliteInterface::SqliteInterface(QString DataPath, QString DatabasePort, QString DatabaseName, QString DatabaseUser, QString DatabasePasswd,
           QObject *parent)
    : SQLBase(DataPath, DatabasePort, DatabaseName, DatabaseUser, DatabasePasswd, parent)
{
    useDialect(sqlite);
    cloud->RegisterProcessClass<SqliteInterface>(QStringLiteral("SQLBase"), this);
}

void SqliteInterface::ReloadTables() { doReloadTables(); }
bool SqliteInterface::ClearAllData(QString dataTable) { return doClearAllData(dataTable); }
QString SqliteInterface::OpenDatabase() { return doOpenDatabase(); }
void SqliteInterface::ScratchSql() { doScratchSql(); }
void SqliteInterface::ScratchSubscriber(QString subscriber) { doScratchSubscriber(subscriber); }
QString SqliteInterface::TrendThis(QString subscription) { return doTrendThis(subscription); }
// One lookup serves both directions: false goes from table to subscription, true from subscription
// to table.
QString SqliteInterface::getSubFromTable(QString table) { return doLookUp(table, false); }
QString SqliteInterface::getTableFromSub(QString sub) { return doLookUp(sub, true); }

SQLBase::QDataLoggerRecord SqliteInterface::GetDataRecordsFromTrendTable(QString table, QDateTime fromLocalTime,
                                                                  QDateTime toLocalTime)
{
    return doGetRange(table, fromLocalTime, toLocalTime);
}

SQLBase::ZentMYSqlRecord SqliteInterface::GetLastDataRecordsFromTrendTable(QString table, QDateTime fromLocalTime,
                                                                    QDateTime toLocalTime)
{
    // The addresses are those of this call's own parameters, so doGetLast must not keep them
    // beyond its return.
    return doGetLast(table, &fromLocalTime, &toLocalTime);
}

SQLBase::ZentMYSqlRecord SqliteInterface::GetLastDataRecordsFromTrendTable(QString table, QDateTime toLocalTime)
{
    // Null in the first place means no lower bound.
    return doGetLast(table, nullptr, &toLocalTime);
}

SQLBase::ZentMYSqlRecord SqliteInterface::GetLastDataRecordsFromTrendTable(QString table)
{
    return doGetLast(table, nullptr, nullptr);
}

bool SqliteInterface::DeleteDataRecordsFromTrendTable(QString table, QDateTime beforeLocalTime)
{
    return doDelete(table, beforeLocalTime);
}

bool SqliteInterface::AddData(QString dataTable, const ZentVArray &instance1) { return doAddData(dataTable, instance1); }
bool SqliteInterface::ChangeProperties(QString sub, ZentVArray properties) { return doChangeProperties(sub, properties); }
ZentVArray SqliteInterface::GetProperties(QString sub) { return doGetProperties(sub); }
// Has to name the same kind as useDialect in both constructors.
SQLBase::DBType SqliteInterface::getDBType() { return sqlite; }
