/*
 * Binds the SQLBase trend store to the MySQL dialect. The constructors choose the dialect and
 * register the object with cloud; after that the public methods pass their arguments to the
 * matching do... method of SQLBase and return its result. No state or SQL is kept here, so a
 * change in behaviour belongs in the base class, while this class decides the dialect and which
 * arguments are passed.
 */
#include "mysqlinterface.h"

#include "publicationregistration.h"

MySqlInterface::MySqlInterface(QObject *parent) : SQLBase(parent)
{
    // The dialect is set before the object is registered, so it is already chosen when the object
    // becomes known under its key.
    useDialect(mysql);
    cloud->RegisterProcessClass<MySqlInterface>(QStringLiteral("SQLBase"), this);
}

MySqlInterface::MySqlInterface(QString DatabaseIP, QString DatabasePort, QString DatabaseName, QString DatabaseUser, QString DatabasePasswd,
           QObject *parent)
    : SQLBase(DatabaseIP, DatabasePort, DatabaseName, DatabaseUser, DatabasePasswd, parent)
{
    useDialect(mysql);
    // Registered under the base name "SQLBase", not under this class's own name; both constructors
    // must use the same key.
    cloud->RegisterProcessClass<MySqlInterface>(QStringLiteral("SQLBase"), this);
}

void MySqlInterface::ReloadTables() { doReloadTables(); }
bool MySqlInterface::ClearAllData(QString dataTable) { return doClearAllData(dataTable); }
QString MySqlInterface::OpenDatabase() { return doOpenDatabase(); }
void MySqlInterface::ScratchSql() { doScratchSql(); }
void MySqlInterface::ScratchSubscriber(QString subscriber) { doScratchSubscriber(subscriber); }
QString MySqlInterface::TrendThis(QString subscription) { return doTrendThis(subscription); }
// The flag gives the direction of the shared lookup: false goes from table to subscription, true
// from subscription to table.
QString MySqlInterface::getSubFromTable(QString table) { return doLookUp(table, false); }
QString MySqlInterface::getTableFromSub(QString sub) { return doLookUp(sub, true); }

SQLBase::QDataLoggerRecord MySqlInterface::GetDataRecordsFromTrendTable(QString table, QDateTime fromLocalTime,
                                                                  QDateTime toLocalTime)
{
    return doGetRange(table, fromLocalTime, toLocalTime);
}

SQLBase::ZentMYSqlRecord MySqlInterface::GetLastDataRecordsFromTrendTable(QString table, QDateTime fromLocalTime,
                                                                    QDateTime toLocalTime)
{
    // The pointers refer to this method's own by-value parameters, so they are valid only until it
    // returns.
    return doGetLast(table, &fromLocalTime, &toLocalTime);
}

SQLBase::ZentMYSqlRecord MySqlInterface::GetLastDataRecordsFromTrendTable(QString table, QDateTime toLocalTime)
{
    // The null pointer stands for the start time that this overload does not take.
    return doGetLast(table, nullptr, &toLocalTime);
}

SQLBase::ZentMYSqlRecord MySqlInterface::GetLastDataRecordsFromTrendTable(QString table)
{
    return doGetLast(table, nullptr, nullptr);
}

bool MySqlInterface::DeleteDataRecordsFromTrendTable(QString table, QDateTime beforeLocalTime)
{
    return doDelete(table, beforeLocalTime);
}

bool MySqlInterface::AddData(QString dataTable, const ZentVArray &instance1) { return doAddData(dataTable, instance1); }
bool MySqlInterface::ChangeProperties(QString sub, ZentVArray properties) { return doChangeProperties(sub, properties); }
ZentVArray MySqlInterface::GetProperties(QString sub) { return doGetProperties(sub); }
// Has to name the same dialect as the useDialect calls in the constructors.
SQLBase::DBType MySqlInterface::getDBType() { return mysql; }
