// The trend store: construction, the back-end's names, the connection and
// the one runner of statements. The operations live by job in
// sqlbaseschema.cpp (tables, directory, properties), sqlbasereading.cpp,
// sqlbasewriting.cpp and sqlbasedeleting.cpp.
#include "sqlbase.h"
#include "sourceplace.h"
#include "trenddialect.h"
#include "trendrow.h"
#include "trendrowwriter.h"
#include "trendstoregate.h"

#include "publicationregistration.h"

#include <QAtomicInt>
#include <QDebug>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlTableModel>
#include <QTimer>

#include <limits>

namespace {

const QString kClassName = QStringLiteral("SQLBase");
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

bool SQLBase::checkName(const QString &name, const char *operation)
{
    // A NUL ends a name early on some servers and is refused by others.
    if (!name.contains(QChar(0)))
        return true;
    qDebug().noquote() << operation << "refused a name holding a NUL character";
    return false;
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
        return QStringLiteral("Error %1 %2 %3").arg(db.lastError().text(), TARN_SOURCE_FILE).arg(__LINE__);
    }
    for (const QString &statement : d.sessionSetup()) {
        QSqlQuery setup(db);
        setup.exec(statement);
    }
    QSqlError refused;
    if (!createMissingTablesLocked(&refused)) {
        // The reason is the failed statement's: the connection itself has
        // no error then (a full disk, a user without the right to create).
        m_lostReason = refused.text().trimmed();
        const QString text =
            QStringLiteral("Error %1 %2 %3").arg(refused.text(), TARN_SOURCE_FILE).arg(__LINE__);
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

TrendFault SQLBase::faultOf(const QSqlQuery &failed)
{
    if (!db.isOpen())
        return TrendFault::Lost;
    // The writer's failure when the writer ran the failed statement.
    TrendFault fault = m_writer ? m_writer->fault() : TrendFault::None;
    if (fault == TrendFault::None)
        fault = dialect().fault(failed.lastError());
    if (isOutage(fault))
        return fault;
    QSqlQuery probe(db);
    return probe.exec(QStringLiteral("SELECT 1")) ? TrendFault::Refused : TrendFault::Lost;
}

void SQLBase::noteFault(const QSqlQuery &failed)
{
    m_fault = faultOf(failed);
    if (!isOutage(m_fault))
        return;
    m_lostReason = TrendDialect::reason(failed.lastError());
    if (m_lostReason.isEmpty() && m_writer)
        m_lostReason = m_writer->reason();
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
    m_fault = TrendFault::None;
    if (m_writer)
        m_writer->clearFailure();
    QSqlQuery query(db);
    bool ran = statement(query);
    if (!ran)
        noteFault(query);
    if (m_fault == TrendFault::Lost) {
        // The server dropped the connection: close it, so that the next open
        // check reopens it, and try once more when this operation may reopen.
        closeLocked();
        if (how.retryOnLoss && ensureOpenLocked()) {
            m_fault = TrendFault::None;
            if (m_writer)
                m_writer->clearFailure();
            QSqlQuery again(db);
            ran = statement(again);
            query = again;
            if (!ran)
                noteFault(query);
        }
    }
    // A full database or disk keeps the connection: it works, it only takes
    // nothing until space returns.
    if (!ran) {
        if (how.failureLead) {
            const QString text = query.lastQuery().isEmpty() && m_writer
                                     ? m_writer->error()
                                     : query.lastQuery() + QLatin1Char(' ') + query.lastError().text();
            qDebug().noquote() << how.failureLead << text << TARN_SOURCE_FILE << __LINE__;
        }
        return false;
    }
    if (read)
        read(query);
    return true;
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
