#include "sqlbase.h"
#include "trendstoregate.h"

#include "publicationregistration.h"
#include "subscription.h"
#include "valuestream.h"

#include <QAtomicInt>
#include <QDebug>
#include <QFileInfo>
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

bool SQLBase::countsOpenAttempts()
{
    return getDBType() != sqlite;
}

QString SQLBase::tablePrefix()
{
    // PostgreSQL folds unquoted names to lower case, and tables made before
    // names were quoted carry the folded prefix; SQLite names its tables
    // after the database file's base name.
    QString prefix = getDBType() == sqlite ? QFileInfo(databaseName).completeBaseName() : databaseName.toLower();
    for (QChar &c : prefix) {
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('_'))
            c = QLatin1Char('_');
    }
    if (prefix.isEmpty())
        prefix = QStringLiteral("trend");
    return prefix.left(40);
}

QString SQLBase::keyTableName()
{
    return getDBType() == mysql ? QStringLiteral("trendkey") : tablePrefix() + QStringLiteral("_trendkey");
}

QString SQLBase::directoryTableName()
{
    return getDBType() == mysql ? QStringLiteral("trendtable") : tablePrefix() + QStringLiteral("_trendtable");
}

QString SQLBase::dataTableName(int number)
{
    return getDBType() == mysql ? QStringLiteral("datatable%1").arg(number)
                                : QStringLiteral("%1_datatable%2").arg(tablePrefix()).arg(number);
}

bool SQLBase::isOwnTable(const QString &table)
{
    if (table == keyTableName() || table == directoryTableName())
        return true;
    const QString head = getDBType() == mysql ? QStringLiteral("datatable") : tablePrefix() + QStringLiteral("_datatable");
    if (!table.startsWith(head) || table.size() == head.size())
        return false;
    for (int i = head.size(); i < table.size(); ++i) {
        if (table.at(i) < QLatin1Char('0') || table.at(i) > QLatin1Char('9'))
            return false;
    }
    return true;
}

QString SQLBase::quoted(const QString &identifier)
{
    if (getDBType() == mysql) {
        QString s = identifier;
        return QLatin1Char('`') + s.replace(QLatin1Char('`'), QLatin1String("``")) + QLatin1Char('`');
    }
    QString s = identifier;
    return QLatin1Char('"') + s.replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
}

QString SQLBase::qualified(const QString &table)
{
    if (getDBType() == mysql)
        return quoted(databaseName) + QLatin1Char('.') + quoted(table);
    return quoted(table);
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
    const DBType type = getDBType();
    if (!db.isValid()) {
        const QString driver = type == mysql      ? QStringLiteral("QMYSQL")
                               : type == postgres ? QStringLiteral("QPSQL")
                                                  : QStringLiteral("QSQLITE");
        db = QSqlDatabase::addDatabase(driver, m_connectionName);
    }
    db.setDatabaseName(databaseName);
    db.setHostName(databaseIP);
    db.setPort(databasePort.toInt());
    db.setPassword(databasePasswd);
    db.setUserName(databaseUser);
    if (type == mysql)
        db.setConnectOptions(QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=5;MYSQL_OPT_RECONNECT=true"));
    else if (type == postgres)
        db.setConnectOptions(QStringLiteral("connect_timeout=5"));
    if (countsOpenAttempts())
        retry = short(retry.value() + 1);

    if (!db.open())
        return QStringLiteral("Error %1 %2 %3").arg(db.lastError().text(), QStringLiteral(__FILE__)).arg(__LINE__);
    if (type == mysql) {
        // The driver may settle for 3-byte UTF-8 with MariaDB's client
        // library; names with any character need the full form.
        QSqlQuery names(db);
        names.exec(QStringLiteral("SET NAMES utf8mb4"));
    }
    if (!createMissingTablesLocked()) {
        const QString text =
            QStringLiteral("Error %1 %2 %3").arg(db.lastError().text(), QStringLiteral(__FILE__)).arg(__LINE__);
        db.close();
        return text;
    }
    ReloadTables();
    if (countsOpenAttempts() && retry.value() > 2)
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
    if (!db.isOpen())
        return true;
    const QSqlError error = failed.lastError();
    if (error.type() == QSqlError::ConnectionError)
        return true;
    static const QStringList mysqlLost{QStringLiteral("2006"), QStringLiteral("2013"), QStringLiteral("1927"),
                                       QStringLiteral("4031")};
    if (getDBType() == mysql && mysqlLost.contains(error.nativeErrorCode()))
        return true;
    QSqlQuery probe(db);
    return !probe.exec(QStringLiteral("SELECT 1"));
}

bool SQLBase::runLocked(QSqlQuery &query, const std::function<bool(QSqlQuery &)> &statement, bool reopen)
{
    query = QSqlQuery(db);
    if (statement(query))
        return true;
    if (!connectionLost(query))
        return false;
    // The server dropped the connection: close it, so that the next open
    // check reopens it, and try once more when this operation may reopen.
    const QSqlQuery failed = query;
    db.close();
    if (!reopen || !ensureOpenLocked()) {
        query = failed;
        return false;
    }
    query = QSqlQuery(db);
    return statement(query);
}

bool SQLBase::createMissingTablesLocked()
{
    const QStringList tables = db.tables(QSql::Tables);
    const bool isMysql = getDBType() == mysql;
    QSqlQuery query(db);
    if (!tables.contains(keyTableName())) {
        const QString create =
            isMysql ? QStringLiteral("CREATE  TABLE %1 (`id_trendkey` INT NULL )").arg(qualified(keyTableName()))
                    : QStringLiteral("create table %1 (id_subscriber int NULL );").arg(quoted(keyTableName()));
        if (!query.exec(create)) {
            logFailure("Database Error Creating", query, __FILE__, __LINE__);
            return false;
        }
        const QString first = QStringLiteral("INSERT INTO %1 VALUES (1)").arg(qualified(keyTableName()));
        if (!query.exec(first)) {
            logFailure("Database Error Creating", query, __FILE__, __LINE__);
            return false;
        }
    }
    if (!tables.contains(directoryTableName())) {
        const QString create =
            isMysql ? QStringLiteral("CREATE  TABLE %1 (`id_subscriber` VARCHAR(45) NOT NULL ,`id_trendtable` "
                                     "VARCHAR(45) NULL ,`id_property` BLOB NULL ,PRIMARY KEY (`id_subscriber`) ) "
                                     "DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin")
                          .arg(qualified(directoryTableName()))
                    : QStringLiteral("create table  %1 (id_subscriber VARCHAR(45) NOT NULL ,id_trendtable VARCHAR(45) "
                                     "NULL ,id_property bytea NULL ,PRIMARY KEY (id_subscriber ) )")
                          .arg(quoted(directoryTableName()));
        if (!query.exec(create)) {
            logFailure("Database Error Creating", query, __FILE__, __LINE__);
            return false;
        }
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
    const bool isMysql = getDBType() == mysql;
    // Models reading a table would keep SQLite from dropping it.
    delete sub_model;
    delete key_model;
    sub_model = nullptr;
    key_model = nullptr;

    QSqlQuery query(db);
    const QStringList tables = db.tables(QSql::Tables);
    for (const QString &table : tables) {
        if (!isOwnTable(table))
            continue; // other programs' tables stay
        const QString drop = isMysql ? QStringLiteral("drop table %1").arg(qualified(table))
                                     : QStringLiteral("DROP TABLE %1;").arg(quoted(table));
        if (!query.exec(drop))
            throw QStringLiteral("Database Error droping %1").arg(drop);
    }
    const QString key = isMysql
                            ? QStringLiteral("CREATE  TABLE %1 (`id_trendkey` INT NULL )").arg(qualified(keyTableName()))
                            : QStringLiteral("create table %1 (id_subscriber int NULL );").arg(quoted(keyTableName()));
    if (!query.exec(key))
        throw isMysql ? QStringLiteral("Error") : key;
    const QString directory =
        isMysql ? QStringLiteral("CREATE  TABLE %1 (`id_subscriber` VARCHAR(45) NOT NULL ,`id_trendtable` VARCHAR(45) "
                                 "NULL ,`id_property` BLOB NULL ,PRIMARY KEY (`id_subscriber`) ) "
                                 "DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin")
                      .arg(qualified(directoryTableName()))
                : QStringLiteral("create table  %1 (id_subscriber VARCHAR(45) NOT NULL ,id_trendtable VARCHAR(45) NULL "
                                 ",id_property bytea NULL ,PRIMARY KEY (id_subscriber ) )")
                      .arg(quoted(directoryTableName()));
    if (!query.exec(directory))
        throw QStringLiteral("Database Error Creating %1").arg(directory);
    ReloadTables();
    const QString first = QStringLiteral("INSERT INTO %1 VALUES (1)").arg(qualified(keyTableName()));
    if (!query.exec(first) && !isMysql)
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
    QSqlQuery query(db);
    const bool found = runLocked(
        query,
        [&](QSqlQuery &q) {
            q.prepare(QStringLiteral("SELECT id_subscriber, id_trendtable FROM %1 WHERE id_subscriber = ?").arg(directory));
            q.addBindValue(subscription);
            return q.exec();
        },
        false);
    if (!found) {
        logFailure("Database find Error:", query, __FILE__, __LINE__);
        return QString();
    }
    if (query.next()) {
        qDebug().noquote() << "Found : " + query.value(0).toString() + " As: " + query.value(1).toString();
        return QString();
    }

    // The next table number; it is used up whatever follows.
    const QString keyTable = qualified(keyTableName());
    int number = 0;
    if (query.exec(QStringLiteral("SELECT * FROM %1").arg(keyTable)) && query.next())
        number = query.value(0).toInt();
    query.exec(QStringLiteral("DELETE FROM %1").arg(keyTable));
    query.prepare(QStringLiteral("INSERT INTO %1 VALUES (?)").arg(keyTable));
    query.addBindValue(number + 1);
    query.exec();

    const QString table = dataTableName(number);
    const QString create =
        getDBType() == mysql
            ? QStringLiteral("CREATE  TABLE %1 (`id_datetime` BIGINT NOT NULL ,`id_data` BLOB NULL ,PRIMARY KEY "
                             "(`id_datetime`) )")
                  .arg(qualified(table))
            : QStringLiteral("CREATE  TABLE %1 (id_datetime BIGINT NOT NULL ,id_data bytea NULL ,PRIMARY KEY "
                             "(id_datetime) )")
                  .arg(quoted(table));
    if (!query.exec(create)) {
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
    QMutexLocker locker(&classLock);
    QSqlQuery query(db);
    const QString statement = byName ? QStringLiteral("SELECT id_trendtable FROM %1 WHERE id_subscriber = ?")
                                     : QStringLiteral("SELECT id_subscriber FROM %1 WHERE id_trendtable = ?");
    const bool ran = runLocked(
        query,
        [&](QSqlQuery &q) {
            q.prepare(statement.arg(qualified(directoryTableName())));
            q.addBindValue(value);
            return q.exec();
        },
        false);
    if (!ran) {
        logFailure("Database find Error:", query, __FILE__, __LINE__);
        return QString();
    }
    return query.next() ? query.value(0).toString() : QString();
}

bool SQLBase::doClearAllData(const QString &dataTable)
{
    const qint64 end = GetCurrentGMT();
    QMutexLocker locker(&classLock);
    if (!ensureOpenLocked() || !checkTableName(dataTable, "ClearAllData"))
        return false;
    QSqlQuery query(db);
    const bool ran = runLocked(
        query,
        [&](QSqlQuery &q) {
            q.prepare(QStringLiteral("DELETE FROM %1 WHERE id_datetime <= ?").arg(qualified(dataTable)));
            q.addBindValue(end + 1);
            return q.exec();
        },
        true);
    if (!ran)
        logFailure("Database Error:", query, __FILE__, __LINE__);
    return ran;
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
    QMutexLocker locker(&classLock);
    if (!ensureOpenLocked() || !checkTableName(table, "GetDataRecordsFromTrendTable"))
        return rows;
    QSqlQuery query(db);
    const bool ran = runLocked(
        query,
        [&](QSqlQuery &q) {
            q.setForwardOnly(true);
            q.prepare(QStringLiteral("SELECT id_datetime, id_data FROM %1 WHERE id_datetime >= ? AND id_datetime <= ? "
                                     "ORDER BY id_datetime")
                          .arg(qualified(table)));
            q.addBindValue(fromMs);
            q.addBindValue(toMs);
            return q.exec();
        },
        true);
    if (!ran) {
        logFailure("Database find Error:", query, __FILE__, __LINE__);
        return rows;
    }
    while (query.next())
        rows.append(recordOf(query));
    return rows;
}

SQLBase::ZentMYSqlRecord SQLBase::doGetLast(const QString &table, const QDateTime *from, const QDateTime *to)
{
    // Without a time: the newest row not after the present (MySQL, SQLite) or
    // the newest row of all (PostgreSQL).
    const bool bounded = to || getDBType() != postgres;
    const qint64 toMs = to ? GetGMTFromLocal(*to) : GetCurrentGMT() + 1;
    const qint64 fromMs = from ? GetGMTFromLocal(*from) : 0;
    ZentMYSqlRecord record;
    QMutexLocker locker(&classLock);
    if (!ensureOpenLocked() || !checkTableName(table, "GetLastDataRecordsFromTrendTable"))
        return record;
    QString where;
    if (from)
        where = QStringLiteral(" WHERE id_datetime >= ? AND id_datetime <= ?");
    else if (bounded)
        where = QStringLiteral(" WHERE id_datetime <= ?");
    QSqlQuery query(db);
    const bool ran = runLocked(
        query,
        [&](QSqlQuery &q) {
            q.prepare(QStringLiteral("SELECT id_datetime, id_data FROM %1%2 ORDER BY id_datetime DESC LIMIT 1")
                          .arg(qualified(table), where));
            if (from)
                q.addBindValue(fromMs);
            if (bounded)
                q.addBindValue(toMs);
            return q.exec();
        },
        true);
    if (!ran) {
        logFailure("Database find Error:", query, __FILE__, __LINE__);
        return record;
    }
    if (query.next())
        record = recordOf(query);
    return record;
}

bool SQLBase::doDelete(const QString &table, const QDateTime &before)
{
    const qint64 beforeMs = GetGMTFromLocal(before);
    QMutexLocker locker(&classLock);
    if (!ensureOpenLocked() || !checkTableName(table, "DeleteDataRecordsFromTrendTable"))
        return false;
    QSqlQuery query(db);
    const bool ran = runLocked(
        query,
        [&](QSqlQuery &q) {
            q.prepare(QStringLiteral("DELETE FROM %1 WHERE id_datetime < ?").arg(qualified(table)));
            q.addBindValue(beforeMs);
            return q.exec();
        },
        true);
    if (!ran)
        logFailure("Database Error:", query, __FILE__, __LINE__);
    return ran;
}

bool SQLBase::doAddData(const QString &dataTable, const ZentVArray &values)
{
    return addRow(dataTable, values, GetCurrentGMT());
}

bool SQLBase::addRow(const QString &dataTable, const ZentVArray &values, qint64 msecs)
{
    const QByteArray blob = algo::vmath::ConvertToStream(values);
    bool ran = false;
    {
        QMutexLocker locker(&classLock);
        if (!ensureOpenLocked() || !checkTableName(dataTable, "AddData"))
            return false;
        // A second row of the same millisecond replaces the first.
        const QString statement =
            getDBType() == mysql
                ? QStringLiteral("INSERT INTO %1 (id_datetime, id_data) VALUES (?, ?) "
                                 "ON DUPLICATE KEY UPDATE id_data = VALUES(id_data)")
                : QStringLiteral("INSERT INTO %1 (id_datetime, id_data) VALUES (?, ?) "
                                 "ON CONFLICT (id_datetime) DO UPDATE SET id_data = excluded.id_data");
        QSqlQuery query(db);
        ran = runLocked(
            query,
            [&](QSqlQuery &q) {
                q.prepare(statement.arg(qualified(dataTable)));
                q.addBindValue(msecs);
                q.addBindValue(blob);
                return q.exec();
            },
            true);
        if (!ran)
            logFailure("Database Error:", query, __FILE__, __LINE__);
    }
    if (ran)
        emit SignalValuesAdded(dataTable, QDateTime::fromMSecsSinceEpoch(msecs, Qt::LocalTime));
    return ran;
}

bool SQLBase::doChangeProperties(const QString &sub, const ZentVArray &properties)
{
    const QByteArray blob = algo::vmath::ConvertToStream(properties);
    QMutexLocker locker(&classLock);
    QSqlQuery query(db);
    query.prepare(
        QStringLiteral("UPDATE %1 SET id_property = ? WHERE id_subscriber = ?").arg(qualified(directoryTableName())));
    query.addBindValue(blob);
    query.addBindValue(sub);
    if (!query.exec()) {
        logFailure("Database Error:", query, __FILE__, __LINE__);
        return false;
    }
    return true;
}

ZentVArray SQLBase::doGetProperties(const QString &sub)
{
    ZentVArray properties;
    QMutexLocker locker(&classLock);
    QSqlQuery query(db);
    query.prepare(
        QStringLiteral("SELECT id_property FROM %1 WHERE id_subscriber = ?").arg(qualified(directoryTableName())));
    query.addBindValue(sub);
    if (!query.exec()) {
        logFailure("", query, __FILE__, __LINE__);
        return properties;
    }
    if (query.next())
        properties = algo::vmath::ConvertToZentVArray(query.value(0).toByteArray());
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
