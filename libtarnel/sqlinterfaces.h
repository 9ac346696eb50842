#pragma once
// The trend store's three back-ends. Each is a class of its own, with its
// own meta-object, and each overrides every operation of SQLBase; the work
// is SQLBase's for all three. A back-end differs only in its constructors:
// the dialect it chooses and whether it registers as the process's
// "SQLBase" (sqlinterfaces.cpp).
#include "sqlbase.h"

// The operations every back-end overrides, each forwarding to SQLBase.
#define TARNEL_TREND_STORE_OPERATIONS                                                                        \
public:                                                                                                       \
    using SQLBase::AddData;                                                                                   \
    using SQLBase::OpenDatabase;                                                                              \
                                                                                                              \
protected:                                                                                                    \
    void ReloadTables() override;                                                                             \
                                                                                                              \
public:                                                                                                       \
    bool ClearAllData(QString dataTable) override;                                                            \
    QString OpenDatabase() override;                                                                          \
    void ScratchSql() override;                                                                               \
    void ScratchSubscriber(QString subscriber) override;                                                      \
    QString TrendThis(QString subscription) override;                                                         \
    QString getSubFromTable(QString table) override;                                                          \
    QString getTableFromSub(QString sub) override;                                                            \
    QDataLoggerRecord GetDataRecordsFromTrendTable(QString table, QDateTime fromLocalTime,                    \
                                                   QDateTime toLocalTime) override;                           \
    ZentMYSqlRecord GetLastDataRecordsFromTrendTable(QString table, QDateTime fromLocalTime,                  \
                                                     QDateTime toLocalTime) override;                         \
    ZentMYSqlRecord GetLastDataRecordsFromTrendTable(QString table, QDateTime toLocalTime) override;          \
    ZentMYSqlRecord GetLastDataRecordsFromTrendTable(QString table) override;                                 \
    bool DeleteDataRecordsFromTrendTable(QString table, QDateTime beforeLocalTime) override;                  \
    bool AddData(QString dataTable, const ZentVArray &instance1) override;                                    \
    bool ChangeProperties(QString sub, ZentVArray properties) override;                                       \
    ZentVArray GetProperties(QString sub) override;                                                           \
    DBType getDBType() override;

// Trend store on a MySQL or MariaDB server (driver "QMYSQL"); registers itself as "SQLBase".
class TARNEL_EXPORT MySqlInterface : public SQLBase
{
    Q_OBJECT
public:
    explicit MySqlInterface(QObject *parent = nullptr);
    MySqlInterface(QString DatabaseIP, QString DatabasePort, QString DatabaseName, QString DatabaseUser,
                   QString DatabasePasswd, QObject *parent = nullptr);

    TARNEL_TREND_STORE_OPERATIONS
};

// Trend store on a PostgreSQL server (driver "QPSQL"); handed to its recorders directly, never registered.
class TARNEL_EXPORT PostgresInterface : public SQLBase
{
    Q_OBJECT
public:
    explicit PostgresInterface(QObject *parent = nullptr);
    PostgresInterface(QString DatabaseIP, QString DatabasePort, QString DatabaseName, QString DatabaseUser,
                      QString DatabasePasswd, QObject *parent = nullptr);

    TARNEL_TREND_STORE_OPERATIONS
};

// Trend store in an SQLite file (driver "QSQLITE"); the database name is the file path. Registers itself as "SQLBase".
class TARNEL_EXPORT SqliteInterface : public SQLBase
{
    Q_OBJECT
public:
    explicit SqliteInterface(QObject *parent = nullptr);
    SqliteInterface(QString DataPath, QString DatabasePort, QString DatabaseName, QString DatabaseUser,
                    QString DatabasePasswd, QObject *parent = nullptr);

    TARNEL_TREND_STORE_OPERATIONS
};
