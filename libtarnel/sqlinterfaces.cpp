/*
 * Defines three trend-store back-ends whose behaviour lives in SQLBase. A constructor passes its
 * connection settings to SQLBase, picks the SQL dialect and, for MySQL and SQLite, registers the
 * object under the key "SQLBase", where SqlSubscriber looks for its store. After that, each
 * virtual call lands in a one-line override that hands its arguments to the matching do... method
 * of SQLBase. The overrides come from one macro expanded per back-end, so a change to the
 * forwarding reaches all three at once.
 */
#include "sqlinterfaces.h"

#include "publicationregistration.h"

// ---------------------------------------------------------------- construction

MySqlInterface::MySqlInterface(QObject *parent) : SQLBase(parent)
{
    // Chosen here and not through getDBType() in SQLBase's constructor: while the base is being
    // constructed, virtual calls do not yet reach this class's overrides.
    useDialect(mysql);
    // Registration comes last, so a recorder that finds the store under this key gets one whose
    // dialect is already set. The key must stay "SQLBase": SqlSubscriber looks up exactly that
    // name and reads the pointer back as an SQLBase*, whichever back-end registered it.
    cloud->RegisterProcessClass<MySqlInterface>(QStringLiteral("SQLBase"), this);
}

// Takes the connection settings at construction; with the shorter constructor they can be given
// later through the OpenDatabase overload that SQLBase supplies.
MySqlInterface::MySqlInterface(QString DatabaseIP, QString DatabasePort, QString DatabaseName, QString DatabaseUser,
                               QString DatabasePasswd, QObject *parent)
    : SQLBase(DatabaseIP, DatabasePort, DatabaseName, DatabaseUser, DatabasePasswd, parent)
{
    useDialect(mysql);
    cloud->RegisterProcessClass<MySqlInterface>(QStringLiteral("SQLBase"), this);
}

// Leaves the "SQLBase" key alone, so a SqlSubscriber made from a name alone does not find this
// store; it has to be passed to the constructor taking an SQLBase*. Such a recorder still follows
// the registry afterwards: when a class whose name contains "SQLBase" is announced, it switches to
// the registered store, or to none if the announcement says invalid.
PostgresInterface::PostgresInterface(QObject *parent) : SQLBase(parent)
{
    // Must agree with the kind given to the forwarder macro for this class, since getDBType()
    // returns that constant and does not ask which dialect was set.
    useDialect(postgres);
}

PostgresInterface::PostgresInterface(QString DatabaseIP, QString DatabasePort, QString DatabaseName,
                                     QString DatabaseUser, QString DatabasePasswd, QObject *parent)
    : SQLBase(DatabaseIP, DatabasePort, DatabaseName, DatabaseUser, DatabasePasswd, parent)
{
    useDialect(postgres);
}

SqliteInterface::SqliteInterface(QObject *parent) : SQLBase(parent)
{
    useDialect(sqlite);
    cloud->RegisterProcessClass<SqliteInterface>(QStringLiteral("SQLBase"), this);
}

// DataPath travels in the first argument, the place where the server back-ends pass the host
// address.
SqliteInterface::SqliteInterface(QString DataPath, QString DatabasePort, QString DatabaseName, QString DatabaseUser,
                                 QString DatabasePasswd, QObject *parent)
    : SQLBase(DataPath, DatabasePort, DatabaseName, DatabaseUser, DatabasePasswd, parent)
{
    useDialect(sqlite);
    cloud->RegisterProcessClass<SqliteInterface>(QStringLiteral("SQLBase"), this);
}

// ---------------------------------------------------------------- operations

// The overrides of one back-end, each handing the call to SQLBase's work.
#define TARNEL_TREND_STORE_FORWARDERS(Store, kind)                                                           \
    void Store::ReloadTables() { doReloadTables(); }                                                         \
    bool Store::ClearAllData(QString dataTable) { return doClearAllData(dataTable); }                        \
    QString Store::OpenDatabase() { return doOpenDatabase(); }                                               \
    void Store::ScratchSql() { doScratchSql(); }                                                             \
    void Store::ScratchSubscriber(QString subscriber) { doScratchSubscriber(subscriber); }                   \
    QString Store::TrendThis(QString subscription) { return doTrendThis(subscription); }                     \
    QString Store::getSubFromTable(QString table) { return doLookUp(table, false); }                         \
    QString Store::getTableFromSub(QString sub) { return doLookUp(sub, true); }                              \
    SQLBase::QDataLoggerRecord Store::GetDataRecordsFromTrendTable(QString table, QDateTime fromLocalTime,   \
                                                                   QDateTime toLocalTime)                    \
    {                                                                                                        \
        return doGetRange(table, fromLocalTime, toLocalTime);                                                \
    }                                                                                                        \
    SQLBase::ZentMYSqlRecord Store::GetLastDataRecordsFromTrendTable(QString table, QDateTime fromLocalTime, \
                                                                     QDateTime toLocalTime)                  \
    {                                                                                                        \
        return doGetLast(table, &fromLocalTime, &toLocalTime);                                               \
    }                                                                                                        \
    SQLBase::ZentMYSqlRecord Store::GetLastDataRecordsFromTrendTable(QString table, QDateTime toLocalTime)   \
    {                                                                                                        \
        return doGetLast(table, nullptr, &toLocalTime);                                                      \
    }                                                                                                        \
    SQLBase::ZentMYSqlRecord Store::GetLastDataRecordsFromTrendTable(QString table)                          \
    {                                                                                                        \
        return doGetLast(table, nullptr, nullptr);                                                           \
    }                                                                                                        \
    bool Store::DeleteDataRecordsFromTrendTable(QString table, QDateTime beforeLocalTime)                    \
    {                                                                                                        \
        return doDelete(table, beforeLocalTime);                                                             \
    }                                                                                                        \
    bool Store::AddData(QString dataTable, const ZentVArray &instance1)                                      \
    {                                                                                                        \
        return doAddData(dataTable, instance1);                                                              \
    }                                                                                                        \
    bool Store::ChangeProperties(QString sub, ZentVArray properties)                                         \
    {                                                                                                        \
        return doChangeProperties(sub, properties);                                                          \
    }                                                                                                        \
    ZentVArray Store::GetProperties(QString sub) { return doGetProperties(sub); }                            \
    SQLBase::DBType Store::getDBType() { return kind; }

// A null time pointer stands for a bound the caller did not give: the call with only toLocalTime
// passes (nullptr, &toLocalTime), the call with only a table passes two nulls. The pointers refer
// to by-value parameters, so they are valid just until doGetLast returns. The flag of doLookUp
// gives the direction, true for subscription to table. An operation added to the header's macro
// needs its forwarder here too, or the back-ends fail to link.
TARNEL_TREND_STORE_FORWARDERS(MySqlInterface, mysql)
TARNEL_TREND_STORE_FORWARDERS(PostgresInterface, postgres)
TARNEL_TREND_STORE_FORWARDERS(SqliteInterface, sqlite)
