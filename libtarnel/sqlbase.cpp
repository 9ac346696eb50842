#include "sqlbase.h"
#include "trenddialect.h"
#include "trendrow.h"
#include "trendrowwriter.h"
#include "trendstoregate.h"

#include "publicationregistration.h"
#include "subscription.h"
#include "valuestream.h"

#include <QAtomicInt>
#include <QDebug>
#include <QHash>
#include <QMetaMethod>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlTableModel>
#include <QThread>
#include <QTimer>

#include <limits>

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

// Local times of many rows, made cheaply. A local QDateTime costs a look-up
// of the system's time zone each (several microseconds, most of a range
// read); a time carrying the UTC offset of its instant shows the same local
// wall-clock time and compares equal. The offset is looked up once per
// quarter hour of UTC time (zones change offset at most once in such a
// span), and row by row in a quarter hour that holds a change.
class LocalTimes
{
public:
    QDateTime at(qint64 msecs)
    {
        const qint64 quarter = msecs >= 0 ? msecs / kQuarterMs : (msecs + 1) / kQuarterMs - 1;
        if (quarter != m_quarter || !m_known) {
            m_quarter = quarter;
            m_known = true;
            const int first = offsetAt(quarter * kQuarterMs);
            m_offset = first == offsetAt(quarter * kQuarterMs + kQuarterMs - 1) ? first : kChanges;
        }
        const int offset = m_offset == kChanges ? offsetAt(msecs) : m_offset;
        return QDateTime::fromMSecsSinceEpoch(msecs, Qt::OffsetFromUTC, offset);
    }

private:
    static constexpr qint64 kQuarterMs = 15 * 60 * 1000;
    static constexpr int kChanges = std::numeric_limits<int>::min();
    static int offsetAt(qint64 msecs) { return QDateTime::fromMSecsSinceEpoch(msecs, Qt::LocalTime).offsetFromUtc(); }

    qint64 m_quarter = 0;
    bool m_known = false;
    int m_offset = 0;
};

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
    m_writer.reset();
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

void SQLBase::logFailure(const char *lead, const QSqlQuery &query)
{
    qDebug().noquote() << lead << query.lastQuery() << query.lastError().text();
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
    closeLocked();
    const TrendDialect &d = dialect();
    if (!db.isValid())
        db = QSqlDatabase::addDatabase(d.driver(), m_connectionName);
    db.setDatabaseName(databaseName);
    db.setHostName(databaseIP);
    db.setPort(databasePort.toInt());
    db.setPassword(databasePasswd);
    db.setUserName(databaseUser);
    db.setConnectOptions(d.connectOptions());
    // Counted up to its greatest value: a recorder that reopens through a
    // long outage must not turn it negative.
    if (d.countsOpenAttempts() && retry.value() < std::numeric_limits<short>::max())
        retry = short(retry.value() + 1);

    if (!db.open()) {
        m_lostReason = db.lastError().text().trimmed();
        return QStringLiteral("Error %1 %2 %3").arg(db.lastError().text(), QStringLiteral(__FILE__)).arg(__LINE__);
    }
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
    // What was kept may be of another database.
    forgetAllLocked();
    m_writer = TrendRowWriter::make(d, db);
    m_wasOpened = true;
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

void SQLBase::closeLocked()
{
    // The writer's statements belong to this connection.
    m_writer.reset();
    if (db.isOpen())
        db.close();
}

bool SQLBase::connectionLost(const QSqlQuery &failed)
{
    if (!db.isOpen() || dialect().connectionLost(failed.lastError()) || (m_writer && m_writer->lost()))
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
        m_lostReason = query.lastError().text().trimmed();
        if (m_lostReason.isEmpty() && m_writer)
            m_lostReason = m_writer->error();
        closeLocked();
        if (how.retryOnLoss && ensureOpenLocked()) {
            QSqlQuery again(db);
            ran = statement(again);
            query = again;
        }
    }
    if (!ran) {
        if (how.failureLead) {
            const QString text = query.lastQuery().isEmpty() && m_writer
                                     ? m_writer->error()
                                     : query.lastQuery() + QLatin1Char(' ') + query.lastError().text();
            qDebug().noquote() << how.failureLead << text << __FILE__ << __LINE__;
        }
        return false;
    }
    if (read)
        read(query);
    return true;
}

bool SQLBase::createDirectoryTableLocked(QSqlQuery &query, QString *statement)
{
    const QStringList definitions = dialect().createDirectoryTable(databaseName);
    for (const QString &definition : definitions) {
        *statement = definition;
        if (query.exec(definition))
            return true;
    }
    return false;
}

bool SQLBase::createMissingTablesLocked()
{
    const QStringList tables = db.tables(QSql::Tables);
    const TrendDialect &d = dialect();
    QSqlQuery query(db);
    if (!tables.contains(keyTableName())) {
        if (!query.exec(d.createKeyTable(databaseName))) {
            logFailure("Database Error Creating", query);
            return false;
        }
        const QString first = QStringLiteral("INSERT INTO %1 VALUES (1)").arg(qualified(keyTableName()));
        if (!query.exec(first)) {
            logFailure("Database Error Creating", query);
            return false;
        }
    }
    QString statement;
    if (!tables.contains(directoryTableName()) && !createDirectoryTableLocked(query, &statement)) {
        logFailure("Database Error Creating", query);
        return false;
    }
    return true;
}

bool SQLBase::findNameLocked(QSqlQuery &query, const QString &name, bool *exists, QString *table,
                             QByteArray *properties)
{
    *exists = false;
    const QString columns = properties ? QStringLiteral("id_subscriber, id_trendtable, id_property")
                                       : QStringLiteral("id_subscriber, id_trendtable");
    query.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE id_subscriber = ?")
                      .arg(columns, qualified(directoryTableName())));
    query.addBindValue(name);
    if (!query.exec())
        return false;
    while (query.next()) {
        if (query.value(0).toString() != name)
            continue; // equal only to the database's collation
        *exists = true;
        if (table)
            *table = query.value(1).toString();
        if (properties)
            *properties = query.value(2).toByteArray();
        break;
    }
    query.finish();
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

bool SQLBase::checkName(const QString &name, const char *operation)
{
    // A NUL ends a name early on some servers and is refused by others.
    if (!name.contains(QChar(0)))
        return true;
    qDebug().noquote() << operation << "refused a name holding a NUL character";
    return false;
}

void SQLBase::doScratchSql()
{
    QMutexLocker locker(&classLock);
    if (!ensureOpenLocked())
        return;
    const TrendDialect &d = dialect();
    forgetAllLocked();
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
    QString directory;
    if (!createDirectoryTableLocked(query, &directory))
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
    if (!checkName(subscription, "TrendThis"))
        return QString();
    bool found = false;
    QString foundTable;
    const bool ran = runLocked(Run{"TrendThis", "Database find Error:", QString(), false, false},
                               [&](QSqlQuery &q) { return findNameLocked(q, subscription, &found, &foundTable, nullptr); });
    if (!ran)
        return QString();
    if (found) {
        qDebug().noquote() << "Found : " + subscription + " As: " + foundTable;
        return QString();
    }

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
        logFailure("Database create", query);
        reselectLocked();
        return QString();
    }
    query.prepare(QStringLiteral("INSERT INTO %1 (id_subscriber, id_trendtable) VALUES (?, ?)")
                      .arg(qualified(directoryTableName())));
    query.addBindValue(subscription);
    query.addBindValue(table);
    if (!query.exec()) {
        // Nothing half-made: without its directory row the table goes again.
        // (A directory that pads names refuses "pad " next to "pad" here.)
        logFailure("Database Error:", query);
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
    if (!checkName(subscriber, "ScratchSubscriber"))
        return;
    const QString table = getTableFromSub(subscriber);
    QMutexLocker locker(&classLock);
    const bool ran = runLocked(Run{"ScratchSubscriber", "Database Error:", QString(), false, false}, [&](QSqlQuery &q) {
        bool exists = false;
        if (!findNameLocked(q, subscriber, &exists, nullptr, nullptr))
            return false;
        if (!exists)
            return true; // a row equal only to the collation is another name's
        q.prepare(QStringLiteral("DELETE FROM %1 WHERE id_subscriber = ?").arg(qualified(directoryTableName())));
        q.addBindValue(subscriber);
        return q.exec();
    });
    if (!ran)
        return;
    forgetLocked(subscriber, table);
    QSqlQuery query(db);
    if (table.isEmpty()) {
        qDebug().noquote() << "Database Error: no data table recorded for" << subscriber;
    } else if (checkTableName(table, "ScratchSubscriber")) {
        if (!query.exec(QStringLiteral("DROP TABLE %1").arg(qualified(table))))
            logFailure("Database Error:", query);
    }
    ReloadTables();
}

QString SQLBase::doLookUp(const QString &value, bool byName)
{
    if (byName && !checkName(value, "getTableFromSub"))
        return QString();
    const QString statement = byName ? QStringLiteral("SELECT id_subscriber, id_trendtable FROM %1 WHERE id_subscriber = ?")
                                     : QStringLiteral("SELECT id_trendtable, id_subscriber FROM %1 WHERE id_trendtable = ?");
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
            // Exactly equal, whatever the database's collation takes as equal.
            while (q.next()) {
                if (q.value(0).toString() == value) {
                    result = q.value(1).toString();
                    break;
                }
            }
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
    LocalTimes times;
    const auto add = [&](qint64 msecs, const QByteArray &blob) {
        ZentMYSqlRecord record;
        record.timeOf = times.at(msecs);
        record.data = algo::vmath::ConvertToQVariantList(blob);
        rows.append(record);
    };
    bool read = false;
    run(
        Run{"GetDataRecordsFromTrendTable", "Database find Error:", table, true, true},
        [&](QSqlQuery &q) {
            rows.clear();
            // PostgreSQL: in binary through libpq, a fraction of the driver's cost.
            if (m_writer && m_writer->canReadRange()) {
                read = m_writer->readRange(qualified(table), fromMs, toMs, add);
                if (read || m_writer->lost())
                    return read;
            }
            q.setForwardOnly(true);
            q.prepare(QStringLiteral("SELECT id_datetime, id_data FROM %1 WHERE id_datetime >= ? AND id_datetime <= ? "
                                     "ORDER BY id_datetime")
                          .arg(qualified(table)));
            q.addBindValue(fromMs);
            q.addBindValue(toMs);
            return q.exec();
        },
        [&](QSqlQuery &q) {
            if (read)
                return;
            while (q.next())
                add(q.value(0).toLongLong(), q.value(1).toByteArray());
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
    TrendRow row;
    row.table = dataTable;
    row.blob = algo::vmath::ConvertToStream(values);
    row.msecs = GetCurrentGMT();
    return storeRow(row);
}

// The property operations reopen a lost connection like the row operations.
bool SQLBase::doChangeProperties(const QString &sub, const ZentVArray &properties)
{
    if (!checkName(sub, "ChangeProperties"))
        return false;
    const QByteArray blob = algo::vmath::ConvertToStream(properties);
    return run(Run{"ChangeProperties", "Database Error:", QString(), true, true}, [&](QSqlQuery &q) {
        bool exists = false;
        if (!findNameLocked(q, sub, &exists, nullptr, nullptr))
            return false;
        if (!exists)
            return true; // no row of exactly this name: nothing to change
        q.prepare(QStringLiteral("UPDATE %1 SET id_property = ? WHERE id_subscriber = ?")
                      .arg(qualified(directoryTableName())));
        q.addBindValue(blob);
        q.addBindValue(sub);
        return q.exec();
    });
}

ZentVArray SQLBase::doGetProperties(const QString &sub)
{
    if (!checkName(sub, "GetProperties"))
        return ZentVArray();
    QByteArray blob;
    bool exists = false;
    run(Run{"GetProperties", "", QString(), true, true},
        [&](QSqlQuery &q) { return findNameLocked(q, sub, &exists, nullptr, &blob); });
    return exists ? algo::vmath::ConvertToZentVArray(blob) : ZentVArray();
}

// ---------------------------------------------------------------- storing rows

bool SQLBase::tableOfLocked(const QString &name, QString *table)
{
    const auto kept = m_tableOf.constFind(name);
    if (kept != m_tableOf.constEnd()) {
        *table = kept.value();
        return true;
    }
    table->clear();
    QSqlQuery query(db);
    bool exists = false;
    if (!findNameLocked(query, name, &exists, table, nullptr))
        return false;
    if (!table->isEmpty() && !checkTableName(*table, "AddData"))
        table->clear();
    if (!table->isEmpty())
        m_tableOf.insert(name, *table);
    return true;
}

bool SQLBase::lastStampLocked(const QString &table, qint64 *last)
{
    const auto kept = m_lastStamp.constFind(table);
    if (kept != m_lastStamp.constEnd()) {
        *last = kept.value();
        return true;
    }
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT MAX(id_datetime) FROM %1").arg(qualified(table))) || !query.next())
        return false;
    *last = query.isNull(0) ? std::numeric_limits<qint64>::min() : query.value(0).toLongLong();
    m_lastStamp.insert(table, *last);
    return true;
}

void SQLBase::forgetLocked(const QString &name, const QString &table)
{
    QString dataTable = table;
    if (!name.isEmpty()) {
        if (dataTable.isEmpty())
            dataTable = m_tableOf.value(name);
        m_tableOf.remove(name);
    }
    if (dataTable.isEmpty())
        return;
    m_lastStamp.remove(dataTable);
    if (m_writer)
        m_writer->forget(qualified(dataTable));
}

void SQLBase::forgetAllLocked()
{
    m_tableOf.clear();
    m_lastStamp.clear();
    if (m_writer)
        m_writer->forgetAll();
}

SQLBase::Written SQLBase::writeLocked(const QVector<TrendRow> &rows, const QVector<int> &which,
                                      QVector<QString> &tables, QVector<qint64> &stamps)
{
    bool resolved = false;
    bool sent = false; // the statement that makes the rows last was sent
    QVector<int> writable;
    QStringList order;                    // tables in order of first row
    QHash<QString, QVector<int>> groups;  // table -> its rows
    QHash<QString, qint64> newest;        // table -> newest time with these rows
    QString failure;

    const auto statement = [&](QSqlQuery &q) -> bool {
        if (sent) {
            // The connection broke around the commit: did it land?
            sent = false;
            const int first = groups.value(order.first()).first();
            q.prepare(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE id_datetime = ?").arg(qualified(tables[first])));
            q.addBindValue(stamps[first]);
            if (!q.exec() || !q.next())
                return false;
            if (q.value(0).toInt() > 0)
                return true;
        }
        if (!resolved) {
            writable.clear();
            order.clear();
            groups.clear();
            newest.clear();
            for (const int i : which) {
                QString table = rows[i].table;
                if (table.isEmpty() && !tableOfLocked(rows[i].name, &table)) {
                    failure = QStringLiteral("look-up of %1 failed").arg(rows[i].name);
                    return false;
                }
                tables[i] = table;
                if (table.isEmpty())
                    continue; // not recorded
                if (!newest.contains(table)) {
                    qint64 last = 0;
                    if (!lastStampLocked(table, &last)) {
                        failure = QStringLiteral("no data table %1").arg(table);
                        return false;
                    }
                    newest.insert(table, last);
                    order.append(table);
                }
                // No change is lost and times keep rising: a time the table
                // holds already moves on to the next free millisecond.
                qint64 &last = newest[table];
                stamps[i] = qMax(rows[i].msecs, last + 1);
                last = stamps[i];
                groups[table].append(i);
                writable.append(i);
            }
            resolved = true;
        }
        if (writable.isEmpty())
            return true;
        if (!m_writer)
            return false;
        const bool transaction = writable.size() > 1;
        if (transaction && !m_writer->begin()) {
            failure = m_writer->error();
            return false;
        }
        for (const QString &table : qAsConst(order)) {
            const QVector<int> &group = groups.value(table);
            QVector<qint64> times(group.size());
            QVector<const QByteArray *> blobs(group.size());
            for (int k = 0; k < group.size(); ++k) {
                times[k] = stamps[group[k]];
                blobs[k] = &rows[group[k]].blob;
            }
            sent = !transaction;
            if (!m_writer->insert(qualified(table), times.constData(), blobs.constData(), group.size())) {
                failure = m_writer->error();
                if (transaction)
                    m_writer->rollback();
                return false;
            }
        }
        if (transaction) {
            sent = true;
            if (!m_writer->commit()) {
                failure = m_writer->error();
                m_writer->rollback();
                return false;
            }
        }
        sent = false;
        return true;
    };

    if (runLocked(Run{"AddData", nullptr, QString(), false, true}, statement)) {
        for (auto it = newest.constBegin(); it != newest.constEnd(); ++it)
            m_lastStamp.insert(it.key(), it.value());
        return Written::Yes;
    }
    if (!db.isOpen())
        return Written::Lost;
    qDebug().noquote() << "Database Error:" << failure << __FILE__ << __LINE__;
    return Written::Refused;
}

bool SQLBase::storeRows(const QVector<TrendRow> &rows, QVector<TrendRowState> &states, QVector<qint64> &stamps)
{
    const int n = rows.size();
    states.fill(TrendRowState::Pending, n);
    stamps.fill(0, n);
    QVector<QString> tables(n);
    bool available = true;
    {
        QMutexLocker locker(&classLock);
        if (!ensureOpenLocked())
            return false;
        QVector<int> which;
        for (int i = 0; i < n; ++i) {
            const TrendRow &row = rows[i];
            if (row.table.isEmpty() ? checkName(row.name, "AddData") : checkTableName(row.table, "AddData"))
                which.append(i);
            else
                states[i] = TrendRowState::Refused;
        }
        const auto settle = [&](const QVector<int> &done, Written written) {
            for (const int i : done)
                states[i] = written == Written::Yes && !tables[i].isEmpty() ? TrendRowState::Stored : TrendRowState::Refused;
        };
        const Written all = writeLocked(rows, which, tables, stamps);
        if (all == Written::Lost) {
            available = false;
        } else if (all == Written::Yes) {
            settle(which, all);
        } else {
            // Something was refused: each table once more on its own, after
            // forgetting what was kept of it (another store may have changed
            // it), so that one bad table does not hold up the others.
            QStringList keys;
            QHash<QString, QVector<int>> groups;
            for (const int i : which) {
                const QString key = rows[i].table.isEmpty() ? QLatin1Char('n') + rows[i].name
                                                            : QLatin1Char('t') + rows[i].table;
                if (!groups.contains(key))
                    keys.append(key);
                groups[key].append(i);
            }
            for (const QString &key : qAsConst(keys)) {
                const QVector<int> &group = groups.value(key);
                const TrendRow &first = rows[group.first()];
                forgetLocked(first.name, first.table);
                const Written written = writeLocked(rows, group, tables, stamps);
                if (written == Written::Lost) {
                    available = false;
                    break;
                }
                settle(group, written);
            }
        }
    }
    // Emitted without the lock, so that a receiver may call the store.
    static const QMetaMethod added = QMetaMethod::fromSignal(&SQLBase::SignalValuesAdded);
    if (isSignalConnected(added)) {
        for (int i = 0; i < n; ++i) {
            if (states[i] == TrendRowState::Stored)
                emit SignalValuesAdded(rows[i].table.isEmpty() ? tables[i] : rows[i].table,
                                       QDateTime::fromMSecsSinceEpoch(stamps[i], Qt::LocalTime));
        }
    }
    return available;
}

bool SQLBase::storeRow(const TrendRow &row)
{
    QVector<TrendRowState> states;
    QVector<qint64> stamps;
    storeRows(QVector<TrendRow>{row}, states, stamps);
    return states.value(0) == TrendRowState::Stored;
}

// ---------------------------------------------------------------- plain operations

void SQLBase::ScratchDataTable(QString DataTable)
{
    if (isOpen())
        ScratchSubscriber(getSubFromTable(DataTable));
}

bool SQLBase::AddData(Subscription *sub)
{
    if (!sub)
        return false;
    TrendRow row;
    row.name = sub->text();
    row.blob = algo::vmath::ConvertToStream(sub->RequestAllValues(0));
    row.msecs = GetCurrentGMT();
    return storeRow(row);
}

bool SQLBase::AddData(Subscription *sub, QString dataTable)
{
    if (!sub || dataTable.isEmpty())
        return false;
    TrendRow row;
    row.table = dataTable;
    row.blob = algo::vmath::ConvertToStream(sub->RequestAllValues(0));
    row.msecs = GetCurrentGMT();
    return storeRow(row);
}

bool SQLBase::AddDataBySub(QString subName, ZentVArray va)
{
    if (va.isEmpty())
        return false;
    TrendRow row;
    row.name = subName;
    row.blob = algo::vmath::ConvertToStream(va);
    row.msecs = GetCurrentGMT();
    return storeRow(row);
}

void SQLBase::AddDataBySubscriptionName(QString &name, ZentVArray &data)
{
    TrendRow row;
    row.name = name;
    row.blob = algo::vmath::ConvertToStream(data);
    row.msecs = GetCurrentGMT();
    storeRow(row);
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
