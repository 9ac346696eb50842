/*
 * Offers the SQLBase trend store in the PostgreSQL dialect. Both constructors do no more than
 * select that dialect after the base part is built; unlike the MySQL class, they register nothing,
 * so an instance is reached through whoever created it. The remaining methods hand their arguments
 * to the shared do... implementation, which keeps the two database classes alike in behaviour.
 */
#include "postgresinterface.h"

#include "publicationregistration.h"

PostgresInterface::PostgresInterface(QObject *parent) : SQLBase(parent)
{
    // The base constructor has finished by now, so nothing it did could rely on this choice.
    useDialect(postgres);
}

PostgresInterface::PostgresInterface(QString DatabaseIP, QString DatabasePort, QString DatabaseName, QString DatabaseUser, QString DatabasePasswd,
           QObject *parent)
    : SQLBase(DatabaseIP, DatabasePort, DatabaseName, DatabaseUser, DatabasePasswd, parent)
{
    // Repeated here because neither constructor delegates to the other; a new constructor needs
    // this call too.
    useDialect(postgres);
}

void PostgresInterface::ReloadTables() { doReloadTables(); }
bool PostgresInterface::ClearAllData(QString dataTable) { return doClearAllData(dataTable); }
QString PostgresInterface::OpenDatabase() { return doOpenDatabase(); }
void PostgresInterface::ScratchSql() { doScratchSql(); }
void PostgresInterface::ScratchSubscriber(QString subscriber) { doScratchSubscriber(subscriber); }
QString PostgresInterface::TrendThis(QString subscription) { return doTrendThis(subscription); }
// One lookup serves both directions: false here asks for the subscription of a table, true below
// for the table of a subscription.
QString PostgresInterface::getSubFromTable(QString table) { return doLookUp(table, false); }
QString PostgresInterface::getTableFromSub(QString sub) { return doLookUp(sub, true); }

SQLBase::QDataLoggerRecord PostgresInterface::GetDataRecordsFromTrendTable(QString table, QDateTime fromLocalTime,
                                                                  QDateTime toLocalTime)
{
    return doGetRange(table, fromLocalTime, toLocalTime);
}

SQLBase::ZentMYSqlRecord PostgresInterface::GetLastDataRecordsFromTrendTable(QString table, QDateTime fromLocalTime,
                                                                    QDateTime toLocalTime)
{
    // Both bounds go by address so that the overloads below can leave one out with a null pointer;
    // doGetLast must not keep these addresses, since the parameters end with the call.
    return doGetLast(table, &fromLocalTime, &toLocalTime);
}

SQLBase::ZentMYSqlRecord PostgresInterface::GetLastDataRecordsFromTrendTable(QString table, QDateTime toLocalTime)
{
    // Passes an end time but no start time.
    return doGetLast(table, nullptr, &toLocalTime);
}

SQLBase::ZentMYSqlRecord PostgresInterface::GetLastDataRecordsFromTrendTable(QString table)
{
    // Neither bound is given, so the choice of records rests with doGetLast alone.
    return doGetLast(table, nullptr, nullptr);
}

bool PostgresInterface::DeleteDataRecordsFromTrendTable(QString table, QDateTime beforeLocalTime)
{
    return doDelete(table, beforeLocalTime);
}

bool PostgresInterface::AddData(QString dataTable, const ZentVArray &instance1) { return doAddData(dataTable, instance1); }
bool PostgresInterface::ChangeProperties(QString sub, ZentVArray properties) { return doChangeProperties(sub, properties); }
ZentVArray PostgresInterface::GetProperties(QString sub) { return doGetProperties(sub); }
// Callers that branch on the database type rely on this agreeing with the dialect set in the
// constructors.
SQLBase::DBType PostgresInterface::getDBType() { return postgres; }
