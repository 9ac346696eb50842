#pragma once
// The trend store: time-stamped value arrays recorded per publication name in
// an SQL database, with MySQL, PostgreSQL and SQLite back-ends.
//
// Tables (see docs/trendstore.md): one key table holding the number of the
// next data table, one directory table mapping each recorded name to its data
// table, and one data table per recorded name. Publication names never become
// part of a table name: data tables are numbered. Every name and value that
// comes from outside is bound to its statement; table names are checked to be
// plain identifiers and quoted. Names are compared exactly on every back-end.
// What differs between the back-ends lives in trenddialect.h; rows are
// inserted by trendrowwriter.h.
#include "drwlock.h"
#include "tarnel_global.h"
#include "zentvarray.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QSqlDatabase>
#include <QVariantList>
#include <QVector>

#include <functional>
#include <memory>

class PublicationRegistration;
class QSqlError;
class QSqlQuery;
class QSqlTableModel;
class Subscription;
class TrendDialect;
class TrendRowWriter;
class TrendStoreGate;
struct TrendRow;
enum class TrendRowState : quint8;
enum class TrendFault : quint8;

class TARNEL_EXPORT SQLBase : public QObject
{
    Q_OBJECT
public:
    enum dbtype { postgres = 0, mysql = 1, sqlite = 2 };
    typedef dbtype DBType;

    // One trend row; a default record (invalid time, no values) stands for no row.
    class ZentMYSqlRecord
    {
    public:
        QDateTime timeOf; // local time
        QVariantList data;
    };
    typedef QList<SQLBase::ZentMYSqlRecord> QDataLoggerRecord;

    // One directory row.
    class SqlRow
    {
    public:
        QString tagname;
        QString tablename;
    };

    explicit SQLBase(QObject *parent = nullptr);
    SQLBase(QString DatabaseIP, QString DatabasePort, QString DatabaseName, QString DatabaseUser,
            QString DatabasePasswd, QObject *parent = nullptr);
    ~SQLBase() override;

protected:
    virtual void ReloadTables() = 0;

public:
    virtual bool ClearAllData(QString dataTable) = 0;
    // (Re)opens the connection; "Database Open" or an error text.
    virtual QString OpenDatabase() = 0;
    // Drops the store's own tables and creates empty key and directory tables;
    // throws a QString on failure.
    virtual void ScratchSql() = 0;
    virtual void ScratchSubscriber(QString subscriber) = 0;
    // A new data table for a name not yet recorded; "" when the name is
    // recorded already or the work failed.
    virtual QString TrendThis(QString subscription) = 0;
    virtual QString getSubFromTable(QString table) = 0;
    virtual QString getTableFromSub(QString sub) = 0;
    // Rows with from <= time <= to, oldest first.
    virtual QDataLoggerRecord GetDataRecordsFromTrendTable(QString table, QDateTime fromLocalTime,
                                                           QDateTime toLocalTime) = 0;
    // The newest row in the range.
    virtual ZentMYSqlRecord GetLastDataRecordsFromTrendTable(QString table, QDateTime fromLocalTime,
                                                             QDateTime toLocalTime) = 0;
    // The newest row at or before the time.
    virtual ZentMYSqlRecord GetLastDataRecordsFromTrendTable(QString table, QDateTime toLocalTime) = 0;
    // The newest row (MySQL, SQLite: the newest not after the present).
    virtual ZentMYSqlRecord GetLastDataRecordsFromTrendTable(QString table) = 0;
    // Removes the rows strictly older than the time.
    virtual bool DeleteDataRecordsFromTrendTable(QString table, QDateTime beforeLocalTime) = 0;
    // Stores one row stamped now; a row of the same millisecond is replaced.
    virtual bool AddData(QString dataTable, const ZentVArray &instance1) = 0;
    virtual bool ChangeProperties(QString sub, ZentVArray properties) = 0;
    virtual ZentVArray GetProperties(QString sub) = 0;
    virtual DBType getDBType() = 0;

    bool open();
    QString OpenDatabase(QString DatabaseIP, QString DatabasePort, QString DatabaseName, QString DatabaseUser,
                         QString DatabasePasswd);
    // Open now, after one reopen attempt when closed and the budget allows.
    bool isOpen();
    QSqlDatabase &getDB();
    void ScratchDataTable(QString DataTable);

    bool AddData(Subscription *sub);
    bool AddData(Subscription *sub, QString dataTable);
    bool AddDataBySub(QString subName, ZentVArray va);
    void AddDataBySubscriptionName(QString &name, ZentVArray &data);
    QList<SQLBase::SqlRow> getAllRows();
    QHash<QString, QString> getAllTracking();
    QSqlTableModel *getSubMap();

    static qint64 GetCurrentGMT();
    static qint64 GetGMTFromLocal(QDateTime time);
    static QDateTime EarliestPossibleDate();

    // The store's own table names.
    QString keyTableName();
    QString directoryTableName();
    QString dataTableName(int number);

signals:
    void SignalValuesAdded(QString Table, QDateTime time);

public slots:
    void SlotAddDataBySubscriptionName(QString name, ZentVArray data);

protected:
    QSqlTableModel *newDbTable(QString tableName);
    // The back-end's dialect, chosen by its constructor.
    void useDialect(DBType type);

    // The work of the virtual operations, shared by the back-ends.
    void doReloadTables();
    bool doClearAllData(const QString &dataTable);
    QString doOpenDatabase();
    void doScratchSql();
    void doScratchSubscriber(const QString &subscriber);
    QString doTrendThis(const QString &subscription);
    QString doLookUp(const QString &value, bool byName);
    QDataLoggerRecord doGetRange(const QString &table, const QDateTime &from, const QDateTime &to);
    ZentMYSqlRecord doGetLast(const QString &table, const QDateTime *from, const QDateTime *to);
    bool doDelete(const QString &table, const QDateTime &before);
    bool doAddData(const QString &dataTable, const ZentVArray &values);
    bool doChangeProperties(const QString &sub, const ZentVArray &properties);
    ZentVArray doGetProperties(const QString &sub);

    PublicationRegistration *cloud;
    QString databaseIP;
    QString databasePort;
    QString databaseName;
    QString databaseUser;
    QString databasePasswd;
    QSqlDatabase db;
    QSqlTableModel *sub_model;
    QSqlTableModel *key_model;
    DRWLock<short> retry;
    QMutex classLock;

private:
    friend class TrendStoreGate;

    // How one statement meets a closed store and a lost connection.
    struct Run
    {
        const char *operation;   // names the operation in a refused-table line
        const char *failureLead; // leads the diagnostic of a failed statement; null: none
        QString table;           // a caller's table name, checked when not empty
        bool openCheck;          // closed after isOpen(): default result, no statement, no diagnostic
        bool retryOnLoss;        // a lost connection is reopened and the statement run once more
    };
    // Every row, property and look-up statement goes through here: under
    // classLock, `statement` prepares, binds and executes on a query of the
    // connection; `read` takes the result while the lock is still held.
    bool run(const Run &how, const std::function<bool(QSqlQuery &)> &statement,
             const std::function<void(QSqlQuery &)> &read = nullptr);
    bool runLocked(const Run &how, const std::function<bool(QSqlQuery &)> &statement,
                   const std::function<void(QSqlQuery &)> &read = nullptr);

    void construct();

    // ---- storing rows (the recorder's path and every AddData)
    // Stores rows, each at its time or, when its table holds that time or a
    // later one already, at the next free millisecond. states[i] and
    // stamps[i] tell each row's fate and time. False in an outage (the
    // connection is not available, or the database or its disk is full):
    // the rows not stored are left Pending.
    bool storeRows(const QVector<TrendRow> &rows, QVector<TrendRowState> &states, QVector<qint64> &stamps);
    // One row; true when stored.
    bool storeRow(const TrendRow &row);
    enum class Written { Yes, Outage, Refused };
    Written writeLocked(const QVector<TrendRow> &rows, const QVector<int> &which, QVector<QString> &tables,
                        QVector<qint64> &stamps);
    // The data table of a recorded name, kept once found; empty when the
    // name has none. False when the look-up failed.
    bool tableOfLocked(const QString &name, QString *table);
    // The newest row time of a data table, kept once read.
    bool lastStampLocked(const QString &table, qint64 *last);
    void forgetLocked(const QString &name, const QString &table);
    void forgetAllLocked();

    // Under classLock:
    QString openLocked();
    bool ensureOpenLocked();
    void closeLocked();
    // False with the failed statement's error.
    bool createMissingTablesLocked(QSqlError *error);
    bool createDirectoryTableLocked(QSqlQuery &query, QString *statement);
    // How the statement just run failed (TrendDialect::fault, and a lost
    // connection found by a probe).
    TrendFault faultOf(const QSqlQuery &failed);
    // Sets m_fault, and the reason of an outage, for a failed statement.
    void noteFault(const QSqlQuery &failed);
    void reselectLocked();
    // The directory row of exactly this name (databases may compare names
    // padded or folded): whether it exists, its data table and properties.
    bool findNameLocked(QSqlQuery &query, const QString &name, bool *exists, QString *table, QByteArray *properties);

    const TrendDialect &dialect();
    QString qualified(const QString &table);
    bool checkTableName(const QString &table, const char *operation);
    bool checkName(const QString &name, const char *operation);
    // Writes a failed set-up statement and the driver's error text to the
    // debug log (no source position: the texts that carry one are the
    // failures of the operations that callers see).
    void logFailure(const char *lead, const QSqlQuery &query);
    ZentMYSqlRecord recordOf(const QSqlQuery &query);

    QString m_connectionName;
    std::shared_ptr<TrendStoreGate> m_gate;
    std::unique_ptr<const TrendDialect> m_dialect;
    std::unique_ptr<TrendRowWriter> m_writer; // of the open connection
    QHash<QString, QString> m_tableOf;        // recorded name -> data table
    QHash<QString, qint64> m_lastStamp;       // data table -> newest row time
    bool m_wasOpened = false;                 // opened successfully at least once
    QString m_lostReason;                     // why the connection closed or did not open, or why the
                                              // database takes no rows (full)
    TrendFault m_fault{};                     // how the last statement run failed (None: it ran)
};
