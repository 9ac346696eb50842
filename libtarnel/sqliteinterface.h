/*
 * Declares the SQLite back-end of the trend store, overriding SQLBase's operations so that callers
 * holding an SQLBase* reach it through virtual calls.
 */
#pragma once
#include "sqlbase.h"

// Trend store in an SQLite file (driver "QSQLITE"); the database name is the file path. Registers itself as "SQLBase".
class TARNEL_EXPORT SqliteInterface : public SQLBase
{
    Q_OBJECT
public:
    // Carries no connection settings; they can follow through the OpenDatabase overload that takes
    // them.
    explicit SqliteInterface(QObject *parent = nullptr);
    SqliteInterface(QString DataPath, QString DatabasePort, QString DatabaseName, QString DatabaseUser, QString DatabasePasswd,
         QObject *parent = nullptr);

    using SQLBase::AddData;
    using SQLBase::OpenDatabase;

protected:
    // Protected, so outside code cannot ask this class for a reload.
    void ReloadTables() override;

public:
    bool ClearAllData(QString dataTable) override;
    // An override hides the base's other overloads of the same name; the using declaration above
    // keeps the OpenDatabase that takes connection settings callable on this type.
    QString OpenDatabase() override;
    void ScratchSql() override;
    void ScratchSubscriber(QString subscriber) override;
    QString TrendThis(QString subscription) override;
    QString getSubFromTable(QString table) override;
    QString getTableFromSub(QString sub) override;
    QDataLoggerRecord GetDataRecordsFromTrendTable(QString table, QDateTime fromLocalTime,
                                                   QDateTime toLocalTime) override;
    ZentMYSqlRecord GetLastDataRecordsFromTrendTable(QString table, QDateTime fromLocalTime,
                                                     QDateTime toLocalTime) override;
    ZentMYSqlRecord GetLastDataRecordsFromTrendTable(QString table, QDateTime toLocalTime) override;
    ZentMYSqlRecord GetLastDataRecordsFromTrendTable(QString table) override;
    bool DeleteDataRecordsFromTrendTable(QString table, QDateTime beforeLocalTime) override;
    // Needs its using declaration for the same reason, or SQLBase's other AddData forms would be
    // hidden.
    bool AddData(QString dataTable, const ZentVArray &instance1) override;
    bool ChangeProperties(QString sub, ZentVArray properties) override;
    ZentVArray GetProperties(QString sub) override;
    DBType getDBType() override;
};
