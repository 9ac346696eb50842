#include "sqlbase.h"
#include "trenddialect.h"
#include "trendstoregate.h"

#include "publicationregistration.h"
#include "subscription.h"
#include "valuestream.h"

#include <QAtomicInt>
#include <QDebug>
#include <QHash>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlTableModel>
#include <QThread>
#include <QTimer>

namespace {

const QString kClassName = QStringLiteral("SQLBase");
// The directory column holds names of at most this many characters.
constexpr int kNameColumnWidth = 45;
// Ten minutes after an open that spent the budget, the budget is restored.
constexpr int kRetryResetMs = 600000;

QAtomicInt g_connectionCounter;

bool isPlainIdentifier(const QString &name)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_]{1,64}$"));
    return plain.match(name).hasMatch();
}

} // namespace

// ---------------------------------------------------------------- construction

SQLBase::SQLBase(QObject *parent) : QObject(parent)
{
    construct();
}

SQLBase::SQLBase(QString DatabaseIP, QString DatabasePort, QString DatabaseName, QString DatabaseUser,
                 QString DatabasePasswd, QObject *parent)
    : QObject(parent),
      databaseIP(DatabaseIP),
      databasePort(DatabasePort),
      databaseName(DatabaseName),
      databaseUser(DatabaseUser),
      databasePasswd(DatabasePasswd)
{
    construct();
}

void SQLBase::construct()
{
    cloud = GetCloudInstance();
    sub_model = nullptr;
    key_model = nullptr;
    retry = 0;
    m_connectionName = QStringLiteral("tarnel.trendstore.%1").arg(g_connectionCounter.fetchAndAddRelaxed(1));
    m_gate = std::make_shared<TrendStoreGate>(this);
    TrendStoreGate::add(this, m_gate);

    // One registered store per process: the one before this goes.
    if (void *old = cloud->FindRegisteredClass(kClassName)) {
        cloud->UnRegisterProcessClass(kClassName);
        if (TrendStoreGate::of(old))
            static_cast<SQLBase *>(old)->deleteLater();
    }
}

SQLBase::~SQLBase()
{
    m_gate->close();
    if (cloud->FindRegisteredClass(kClassName) == static_cast<void *>(this))
        cloud->UnRegisterProcessClass(kClassName);
    delete sub_model;
    delete key_model;
    sub_model = nullptr;
    key_model = nullptr;
    if (db.isValid()) {
        if (db.isOpen())
            db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connectionName);
    }
}

// ---------------------------------------------------------------- names

void SQLBase::useDialect(DBType type)
{
    m_dialect = TrendDialect::forType(type);
}

const TrendDialect &SQLBase::dialect()
{
    // A back-end that chose none gets the one of its type.
    if (!m_dialect)
        m_dialect = TrendDialect::forType(getDBType());
    return *m_dialect;
}

QString SQLBase::keyTableName()
{
    return dialect().keyTable(databaseName);
}

QString SQLBase::directoryTableName()
{
    return dialect().directoryTable(databaseName);
}

QString SQLBase::dataTableName(int number)
{
    return dialect().dataTable(databaseName, number);
}

QString SQLBase::qualified(const QString &table)
{
    return dialect().qualified(databaseName, table);
}

bool SQLBase::checkTableName(const QString &table, const char *operation)
{
    if (isPlainIdentifier(table))
        return true;
    qDebug().noquote() << operation << "refused table name" << table;
    return false;
}

void SQLBase::logFailure(const char *lead, const QSqlQuery &query, const char *file, int line)
{
    qDebug().noquote() << lead << query.lastQuery() << query.lastError().text() << file << line;
}

// ---------------------------------------------------------------- connection

bool SQLBase::open()
{
    return db.isOpen();
}

QString SQLBase::OpenDatabase(QString DatabaseIP, QString DatabasePort, QString DatabaseName, QString DatabaseUser,
                              QString DatabasePasswd)
{
    databaseIP = DatabaseIP;
    databasePort = DatabasePort;
    databaseName = DatabaseName;
    databaseUser = DatabaseUser;
    databasePasswd = DatabasePasswd;
    return OpenDatabase();
}

bool SQLBase::isOpen()
{
    if (!db.isOpen() && retry.value() <= 2)
        OpenDatabase();
    return db.isOpen();
}

QSqlDatabase &SQLBase::getDB()
{
    return db;
}

QString SQLBase::doOpenDatabase()
{
    QMutexLocker locker(&classLock);
    return openLocked();
}

QString SQLBase::openLocked()
{
    if (db.isOpen())
        db.close();
    const TrendDialect &d = dialect();
    if (!db.isValid())
        db = QSqlDatabase::addDatabase(d.driver(), m_connectionName);
    db.setDatabaseName(databaseName);
    db.setHostName(databaseIP);
    db.setPort(databasePort.toInt());
    db.setPassword(databasePasswd);
    db.setUserName(databaseUser);
    db.setConnectOptions(d.connectOptions());
    if (d.countsOpenAttempts())
        retry = short(retry.value() + 1);

    if (!db.open())
        return QStringLiteral("Error %1 %2 %3").arg(db.lastError().text(), QStringLiteral(__FILE__)).arg(__LINE__);
    for (const QString &statement : d.sessionSetup()) {
        QSqlQuery setup(db);
        setup.exec(statement);
    }
    if (!createMissingTablesLocked()) {
        const QString text =
            QStringLiteral("Error %1 %2 %3").arg(db.lastError().text(), QStringLiteral(__FILE__)).arg(__LINE__);
        db.close();
        return text;
    }
    ReloadTables();
    if (d.countsOpenAttempts() && retry.value() > 2)
        QTimer::singleShot(kRetryResetMs, this, [this]() { retry = 0; });
    return QStringLiteral("Database Open");
}

bool SQLBase::ensureOpenLocked()
{
    // The reopen runs under the caller's hold of classLock.
    if (!db.isOpen() && retry.value() <= 2)
        openLocked();
    return db.isOpen();
}

bool SQLBase::connectionLost(const QSqlQuery &failed)
{
    if (!db.isOpen() || dialect().connectionLost(failed.lastError()))
        return true;
    QSqlQuery probe(db);
    return !probe.exec(QStringLiteral("SELECT 1"));
}

bool SQLBase::run(const Run &how, const std::function<bool(QSqlQuery &)> &statement,
                  const std::function<void(QSqlQuery &)> &read)
{
    QMutexLocker locker(&classLock);
    return runLocked(how, statement, read);
}

bool SQLBase::runLocked(const Run &how, const std::function<bool(QSqlQuery &)> &statement,
                        const std::function<void(QSqlQuery &)> &read)
{
    if (how.openCheck && !ensureOpenLocked())
        return false;
    if (!how.table.isEmpty() && !checkTableName(how.table, how.operation))
        return false;
    QSqlQuery query(db);
    bool ran = statement(query);
    if (!ran && connectionLost(query)) {
        // The server dropped the connection: close it, so that the next open
        // check reopens it, and try once more when this operation may reopen.
        db.close();
        if (how.retryOnLoss && ensureOpenLocked()) {
            QSqlQuery again(db);
            ran = statement(again);
            query = again;
        }
    }
    if (!ran) {
        if (how.failureLead)
            qDebug().noquote() << how.failureLead << query.lastQuery() << query.lastError().text() << __FILE__
                               << __LINE__;
        return false;
    }
    if (read)
        read(query);
    return true;
}

bool SQLBase::createMissingTablesLocked()
{
    const QStringList tables = db.tables(QSql::Tables);
    const TrendDialect &d = dialect();
    QSqlQuery query(db);
    if (!tables.contains(keyTableName())) {
        if (!query.exec(d.createKeyTable(databaseName))) {
            logFailure("Database Error Creating", query, __FILE__, __LINE__);
            return false;
        }
        const QString first = QStringLiteral("INSERT INTO %1 VALUES (1)").arg(qualified(keyTableName()));
        if (!query.exec(first)) {
            logFailure("Database Error Creating", query, __FILE__, __LINE__);
            return false;
        }
    }
    if (!tables.contains(directoryTableName()) && !query.exec(d.createDirectoryTable(databaseName))) {
        logFailure("Database Error Creating", query, __FILE__, __LINE__);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- models

QSqlTableModel *SQLBase::newDbTable(QString tableName)
{
    if (!ensureOpenLocked())
        return nullptr;
    auto *model = new QSqlTableModel(this, db);
    model->setTable(tableName);
    model->setEditStrategy(QSqlTableModel::OnManualSubmit);
    model->select();
    return model;
}

void SQLBase::doReloadTables()
{
    delete sub_model;
    delete key_model;
    sub_model = nullptr;
    key_model = nullptr;
    sub_model = newDbTable(directoryTableName());
    key_model = newDbTable(keyTableName());
}

void SQLBase::reselectLocked()
{
    if (sub_model)
        sub_model->select();
    if (key_model)
        key_model->select();
}

QSqlTableModel *SQLBase::getSubMap()
{
    return sub_model;
}

QList<SQLBase::SqlRow> SQLBase::getAllRows()
{
    QMutexLocker locker(&classLock);
    QList<SqlRow> rows;
    if (!ensureOpenLocked() || !sub_model)
        return rows;
    while (sub_model->canFetchMore())
        sub_model->fetchMore();
    for (int i = 0; i < sub_model->rowCount(); ++i) {
        const QSqlRecord record = sub_model->record(i);
        rows.append(SqlRow{record.value(0).toString(), record.value(1).toString()});
    }
    return rows;
}

QHash<QString, QString> SQLBase::getAllTracking()
{
    QMutexLocker locker(&classLock);
    QHash<QString, QString> tracking;
    if (!sub_model)
        return tracking;
    while (sub_model->canFetchMore())
        sub_model->fetchMore();
    for (int i = 0; i < sub_model->rowCount(); ++i) {
        const QSqlRecord record = sub_model->record(i);
        tracking.insert(record.value(0).toString(), record.value(1).toString());
    }
    return tracking;
}

// ---------------------------------------------------------------- schema

void SQLBase::doScratchSql()
{
    QMutexLocker locker(&classLock);
    if (!ensureOpenLocked())
        return;
    const TrendDialect &d = dialect();
    // Models reading a table would keep SQLite from dropping it.
    delete sub_model;
    delete key_model;
    sub_model = nullptr;
    key_model = nullptr;

    QSqlQuery query(db);
    const QStringList tables = db.tables(QSql::Tables);
    for (const QString &table : tables) {
        if (!d.isOwnTable(databaseName, table))
            continue; // other programs' tables stay
        const QString drop = d.dropListedTable(databaseName, table);
        if (!query.exec(drop))
            throw QStringLiteral("Database Error droping %1").arg(drop);
    }
    const QString key = d.createKeyTable(databaseName);
    if (!query.exec(key))
        throw d.keyTableFailure(key);
    const QString directory = d.createDirectoryTable(databaseName);
    if (!query.exec(directory))
        throw QStringLiteral("Database Error Creating %1").arg(directory);
    ReloadTables();
    const QString first = QStringLiteral("INSERT INTO %1 VALUES (1)").arg(qualified(keyTableName()));
    if (!query.exec(first) && d.keyRowFailureThrows())
        throw QStringLiteral("%1 %2 %3").arg(query.lastError().text(), QStringLiteral(__FILE__)).arg(__LINE__);
    reselectLocked();
}

QString SQLBase::doTrendThis(const QString &subscription)
{
    QMutexLocker locker(&classLock);
    if (subscription.size() > kNameColumnWidth) {
        qDebug().noquote() << "Database Error: name longer than" << kNameColumnWidth << "characters:" << subscription;
        return QString();
    }
    const QString directory = qualified(directoryTableName());
    bool found = false;
    const bool ran = runLocked(
        Run{"TrendThis", "Database find Error:", QString(), false, false},
        [&](QSqlQuery &q) {
            q.prepare(QStringLiteral("SELECT id_subscriber, id_trendtable FROM %1 WHERE id_subscriber = ?").arg(directory));
            q.addBindValue(subscription);
            return q.exec();
        },
        [&](QSqlQuery &q) {
            if (q.next()) {
                found = true;
                qDebug().noquote() << "Found : " + q.value(0).toString() + " As: " + q.value(1).toString();
            }
        });
    if (!ran || found)
        return QString();

    // The next table number; it is used up whatever follows.
    QSqlQuery query(db);
    const QString keyTable = qualified(keyTableName());
    int number = 0;
    if (query.exec(QStringLiteral("SELECT * FROM %1").arg(keyTable)) && query.next())
        number = query.value(0).toInt();
    query.exec(QStringLiteral("DELETE FROM %1").arg(keyTable));
    query.prepare(QStringLiteral("INSERT INTO %1 VALUES (?)").arg(keyTable));
    query.addBindValue(number + 1);
    query.exec();

    const QString table = dataTableName(number);
    if (!query.exec(dialect().createDataTable(databaseName, table))) {
        logFailure("Database create", query, __FILE__, __LINE__);
        reselectLocked();
        return QString();
    }
    query.prepare(QStringLiteral("INSERT INTO %1 (id_subscriber, id_trendtable) VALUES (?, ?)").arg(directory));
    query.addBindValue(subscription);
    query.addBindValue(table);
    if (!query.exec()) {
        // Nothing half-made: without its directory row the table goes again.
        logFailure("Database Error:", query, __FILE__, __LINE__);
        QSqlQuery drop(db);
        drop.exec(QStringLiteral("DROP TABLE %1").arg(qualified(table)));
        reselectLocked();
        return QString();
    }
    reselectLocked();
    return table;
}

void SQLBase::doScratchSubscriber(const QString &subscriber)
{
    const QString table = getTableFromSub(subscriber);
    QMutexLocker locker(&classLock);
    QSqlQuery query(db);
    query.prepare(QStringLiteral("DELETE FROM %1 WHERE id_subscriber = ?").arg(qualified(directoryTableName())));
    query.addBindValue(subscriber);
    if (!query.exec()) {
        logFailure("Database Error:", query, __FILE__, __LINE__);
        return;
    }
    if (table.isEmpty()) {
        qDebug().noquote() << "Database Error: no data table recorded for" << subscriber;
    } else if (checkTableName(table, "ScratchSubscriber")) {
        if (!query.exec(QStringLiteral("DROP TABLE %1").arg(qualified(table))))
            logFailure("Database Error:", query, __FILE__, __LINE__);
    }
    ReloadTables();
}

QString SQLBase::doLookUp(const QString &value, bool byName)
{
    const QString statement = byName ? QStringLiteral("SELECT id_trendtable FROM %1 WHERE id_subscriber = ?")
                                     : QStringLiteral("SELECT id_subscriber FROM %1 WHERE id_trendtable = ?");
    QString result;
    // Look-ups do not reopen: a lost connection fails them and is reopened
    // by the next open check.
    run(
        Run{"getTableFromSub", "Database find Error:", QString(), false, false},
        [&](QSqlQuery &q) {
            q.prepare(statement.arg(qualified(directoryTableName())));
            q.addBindValue(value);
            return q.exec();
        },
        [&](QSqlQuery &q) {
            if (q.next())
                result = q.value(0).toString();
        });
    return result;
}

bool SQLBase::doClearAllData(const QString &dataTable)
{
    const qint64 end = GetCurrentGMT();
    return run(Run{"ClearAllData", "Database Error:", dataTable, true, true}, [&](QSqlQuery &q) {
        q.prepare(QStringLiteral("DELETE FROM %1 WHERE id_datetime <= ?").arg(qualified(dataTable)));
        q.addBindValue(end + 1);
        return q.exec();
    });
}

// ---------------------------------------------------------------- rows

SQLBase::ZentMYSqlRecord SQLBase::recordOf(const QSqlQuery &query)
{
    ZentMYSqlRecord record;
    record.timeOf = QDateTime::fromMSecsSinceEpoch(query.value(0).toLongLong(), Qt::LocalTime);
    record.data = algo::vmath::ConvertToQVariantList(query.value(1).toByteArray());
    return record;
}

SQLBase::QDataLoggerRecord SQLBase::doGetRange(const QString &table, const QDateTime &from, const QDateTime &to)
{
    const qint64 fromMs = GetGMTFromLocal(from);
    const qint64 toMs = GetGMTFromLocal(to);
    QDataLoggerRecord rows;
    run(
        Run{"GetDataRecordsFromTrendTable", "Database find Error:", table, true, true},
        [&](QSqlQuery &q) {
            q.setForwardOnly(true);
            q.prepare(QStringLiteral("SELECT id_datetime, id_data FROM %1 WHERE id_datetime >= ? AND id_datetime <= ? "
                                     "ORDER BY id_datetime")
                          .arg(qualified(table)));
            q.addBindValue(fromMs);
            q.addBindValue(toMs);
            return q.exec();
        },
        [&](QSqlQuery &q) {
            while (q.next())
                rows.append(recordOf(q));
        });
    return rows;
}

SQLBase::ZentMYSqlRecord SQLBase::doGetLast(const QString &table, const QDateTime *from, const QDateTime *to)
{
    // Without a time: the newest row not after the present (MySQL, SQLite) or
    // the newest row of all (PostgreSQL).
    const bool bounded = to || !dialect().lastRowUnbounded();
    const qint64 toMs = to ? GetGMTFromLocal(*to) : GetCurrentGMT() + 1;
    const qint64 fromMs = from ? GetGMTFromLocal(*from) : 0;
    QString where;
    if (from)
        where = QStringLiteral(" WHERE id_datetime >= ? AND id_datetime <= ?");
    else if (bounded)
        where = QStringLiteral(" WHERE id_datetime <= ?");
    ZentMYSqlRecord record;
    run(
        Run{"GetLastDataRecordsFromTrendTable", "Database find Error:", table, true, true},
        [&](QSqlQuery &q) {
            q.prepare(QStringLiteral("SELECT id_datetime, id_data FROM %1%2 ORDER BY id_datetime DESC LIMIT 1")
                          .arg(qualified(table), where));
            if (from)
                q.addBindValue(fromMs);
            if (bounded)
                q.addBindValue(toMs);
            return q.exec();
        },
        [&](QSqlQuery &q) {
            if (q.next())
                record = recordOf(q);
        });
    return record;
}

bool SQLBase::doDelete(const QString &table, const QDateTime &before)
{
    const qint64 beforeMs = GetGMTFromLocal(before);
    return run(Run{"DeleteDataRecordsFromTrendTable", "Database Error:", table, true, true}, [&](QSqlQuery &q) {
        q.prepare(QStringLiteral("DELETE FROM %1 WHERE id_datetime < ?").arg(qualified(table)));
        q.addBindValue(beforeMs);
        return q.exec();
    });
}

bool SQLBase::doAddData(const QString &dataTable, const ZentVArray &values)
{
    return addRow(dataTable, values, GetCurrentGMT());
}

bool SQLBase::addRow(const QString &dataTable, const ZentVArray &values, qint64 msecs)
{
    const QByteArray blob = algo::vmath::ConvertToStream(values);
    // A second row of the same millisecond replaces the first.
    const bool ran = run(Run{"AddData", "Database Error:", dataTable, true, true}, [&](QSqlQuery &q) {
        q.prepare(dialect().upsertRow(qualified(dataTable)));
        q.addBindValue(msecs);
        q.addBindValue(blob);
        return q.exec();
    });
    if (ran)
        emit SignalValuesAdded(dataTable, QDateTime::fromMSecsSinceEpoch(msecs, Qt::LocalTime));
    return ran;
}

// The property operations reopen a lost connection like the row operations.
bool SQLBase::doChangeProperties(const QString &sub, const ZentVArray &properties)
{
    const QByteArray blob = algo::vmath::ConvertToStream(properties);
    return run(Run{"ChangeProperties", "Database Error:", QString(), true, true}, [&](QSqlQuery &q) {
        q.prepare(QStringLiteral("UPDATE %1 SET id_property = ? WHERE id_subscriber = ?")
                      .arg(qualified(directoryTableName())));
        q.addBindValue(blob);
        q.addBindValue(sub);
        return q.exec();
    });
}

ZentVArray SQLBase::doGetProperties(const QString &sub)
{
    ZentVArray properties;
    run(
        Run{"GetProperties", "", QString(), true, true},
        [&](QSqlQuery &q) {
            q.prepare(QStringLiteral("SELECT id_property FROM %1 WHERE id_subscriber = ?")
                          .arg(qualified(directoryTableName())));
            q.addBindValue(sub);
            return q.exec();
        },
        [&](QSqlQuery &q) {
            if (q.next())
                properties = algo::vmath::ConvertToZentVArray(q.value(0).toByteArray());
        });
    return properties;
}

// ---------------------------------------------------------------- plain operations

void SQLBase::ScratchDataTable(QString DataTable)
{
    if (isOpen())
        ScratchSubscriber(getSubFromTable(DataTable));
}

QString SQLBase::tableForStoring(const QString &name)
{
    const QString table = getTableFromSub(name);
    // A look-up that found the connection lost closed it: reopen, once.
    if (table.isEmpty() && !open() && isOpen())
        return getTableFromSub(name);
    return table;
}

bool SQLBase::recordRow(const QString &name, const ZentVArray &values, qint64 msecs)
{
    if (!isOpen())
        return false;
    const QString table = tableForStoring(name);
    if (table.isEmpty())
        return false;
    return addRow(table, values, msecs);
}

bool SQLBase::AddData(Subscription *sub)
{
    if (!sub)
        return false;
    return recordRow(sub->text(), sub->RequestAllValues(0), GetCurrentGMT());
}

bool SQLBase::AddData(Subscription *sub, QString dataTable)
{
    if (!sub || !isOpen() || dataTable.isEmpty())
        return false;
    return AddData(dataTable, sub->RequestAllValues(0));
}

bool SQLBase::AddDataBySub(QString subName, ZentVArray va)
{
    if (!isOpen())
        return false;
    const QString table = tableForStoring(subName);
    if (va.isEmpty() || table.isEmpty())
        return false;
    return AddData(table, va);
}

void SQLBase::AddDataBySubscriptionName(QString &name, ZentVArray &data)
{
    if (!isOpen())
        return;
    const QString table = tableForStoring(name);
    if (!table.isEmpty())
        AddData(table, data);
}

void SQLBase::SlotAddDataBySubscriptionName(QString name, ZentVArray data)
{
    AddDataBySubscriptionName(name, data);
}

// ---------------------------------------------------------------- times

qint64 SQLBase::GetCurrentGMT()
{
    return QDateTime::currentDateTimeUtc().toMSecsSinceEpoch();
}

qint64 SQLBase::GetGMTFromLocal(QDateTime time)
{
    return time.toUTC().toMSecsSinceEpoch();
}

QDateTime SQLBase::EarliestPossibleDate()
{
    return QDateTime(QDate(2013, 1, 1), QTime(0, 0), Qt::LocalTime);
}
