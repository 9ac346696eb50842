/*
 * Sets up trend-store tests against three database back-ends and steers the servers behind them. A
 * test takes its back-end from a data row, gets connection settings from the environment or from a
 * PrivateServer, and then works on a store made for that type. PacedWriter feeds changes from its
 * own thread, while the counting helpers tell what was recorded and what the tables hold.
 * PrivateServer runs every server command through one script and shares its folder and settings
 * among its methods, so start() has to succeed before the others are of use. Functions with a
 * `why` parameter report failure as false with a reason in it.
 */
#include "trendtestsupport.h"

#include "sqlinterfaces.h"
#include "sqlsubscriber.h"
#include "subscription.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include "signalwaiter.h"

#include <QTest>

namespace trendtest {

void addBackendColumn()
{
    QTest::addColumn<int>("backend");
}

void addBackendRow(SQLBase::DBType type, const QString &suffix)
{
    // The suffix keeps row names apart when a test adds several rows for one back-end: type sqlite
    // with suffix "wide" gives "sqlite/wide", and an empty suffix gives plain "sqlite".
    const QString name = suffix.isEmpty() ? backendName(type) : backendName(type) + QLatin1Char('/') + suffix;
    QTest::newRow(qPrintable(name)) << int(type);
}

void addBackendRows(const QString &suffix)
{
    // The column has to exist before the first row, because Qt Test checks each value streamed
    // into a row against the declared columns.
    addBackendColumn();
    for (SQLBase::DBType type : {SQLBase::mysql, SQLBase::postgres, SQLBase::sqlite})
        addBackendRow(type, suffix);
}

QString backendName(SQLBase::DBType type)
{
    switch (type) {
    case SQLBase::mysql:
        return QStringLiteral("mysql");
    case SQLBase::postgres:
        return QStringLiteral("postgres");
    case SQLBase::sqlite:
        return QStringLiteral("sqlite");
    }
    // Reached only by a value outside the three enumerators. The switch has no default, so a
    // compiler can warn when an enumerator is added and not handled.
    return QString();
}

bool onCi()
{
    // Only the exact text "true" counts; an unset variable or a value such as "1" gives false.
    return qgetenv("CI") == "true";
}

bool settingsFor(SQLBase::DBType type, const QString &sqliteFile, Settings *out, QString *why)
{
    // SQLite needs no server, so this branch cannot fail: the file path takes the place of the
    // database name and the other fields stay empty.
    if (type == SQLBase::sqlite) {
        *out = Settings{QString(), QString(), sqliteFile, QString(), QString()};
        return true;
    }
    const QByteArray prefix = type == SQLBase::mysql ? "TARN_MYSQL_" : "TARN_PG_";
    // The port alone decides whether a server counts as started. The other variables are passed on
    // as they are, so a missing one becomes an empty string and gives no message here.
    const QByteArray port = qgetenv(prefix + "PORT");
    if (port.isEmpty()) {
        *why = QStringLiteral("no %1 server: %2PORT is not set (start one with scripts/services.sh start DIR "
                              "and source DIR/env.sh)")
                   .arg(backendName(type), QString::fromLatin1(prefix));
        return false;
    }
    *out = Settings{QString::fromUtf8(qgetenv(prefix + "HOST")), QString::fromUtf8(port),
                    QString::fromUtf8(qgetenv(prefix + "DB")), QString::fromUtf8(qgetenv(prefix + "USER")),
                    QString::fromUtf8(qgetenv(prefix + "PASSWORD"))};
    return true;
}

PacedWriter::PacedWriter(const QString &name, int perSecond, int first)
    : m_name(name), m_perSecond(perSecond), m_first(first)
{
}

PacedWriter::~PacedWriter()
{
    // The flag comes before the wait because run() leaves its loop only when it sees it. The wait
    // is needed since run() uses the members and a QThread may not be destroyed while it runs. It
    // can take as long as the pause or update in progress.
    stop = true;
    wait();
}

void PacedWriter::run()
{
    // Made inside run() so that it is created and destroyed on the writer's thread, not on the
    // thread that built the PacedWriter.
    Subscription writer(m_name);
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; !stop; ++i) {
        // Each change is due at a time counted from the start, so delays do not add up. At 20 per
        // second change 3 is due at 150 ms: with the clock at 130 it sleeps 20 ms, with the clock
        // at 400 the result is negative and it writes at once until it has caught up. The rate
        // must not be zero, as it is the divisor.
        const qint64 wait = qint64(i) * 1000 / m_perSecond - clock.elapsed();
        if (wait > 0)
            QThread::msleep(wait);
        writer.Update(ZentVArray{m_first + i, QStringLiteral("paced")}, 0, QStringLiteral("writer"));
        // Set after the update returns, so a reader that sees n knows that the values first to
        // first + n - 1 have been handed over. It does not tell that they are stored.
        written = i + 1;
    }
}

int counted(SqlSubscriber &recorder)
{
    // The recorder publishes its count under the name it gives as its trigger text, so a
    // short-lived subscription to that name is enough to read it.
    Subscription reader(recorder.GetTriggerText());
    return reader.getSnglValue(0).toInt();
}

QList<int> storedValues(SQLBase *store, const QString &table)
{
    // The range runs from the earliest date to an hour from now, so that rows stamped a little
    // ahead of this clock are still found. A first value that is missing or not a number is listed
    // as 0.
    QList<int> values;
    const SQLBase::QDataLoggerRecord rows = store->GetDataRecordsFromTrendTable(
        table, SQLBase::EarliestPossibleDate(), QDateTime::currentDateTime().addSecs(3600));
    for (const SQLBase::ZentMYSqlRecord &row : rows)
        values.append(row.data.value(0).toInt());
    return values;
}

SQLBase *newStore(SQLBase::DBType type, QObject *parent)
{
    switch (type) {
    case SQLBase::mysql:
        return new MySqlInterface(parent);
    case SQLBase::postgres:
        return new PostgresInterface(parent);
    case SQLBase::sqlite:
        return new SqliteInterface(parent);
    }
    // Only a value outside the enumerators gets here. For the others the caller receives a new
    // object, which the parent deletes if one was given.
    return nullptr;
}

bool killConnection(SQLBase *store, const Settings &settings, QString *why)
{
    // Anything that is not MySQL is handled as PostgreSQL below, so the store must belong to one
    // of these two servers.
    const bool isMysql = store->getDBType() == SQLBase::mysql;
    // The id has to be asked over the store's own connection, since each session gets only its own
    // id from these functions.
    QSqlQuery own(store->getDB());
    if (!own.exec(isMysql ? QStringLiteral("SELECT CONNECTION_ID()") : QStringLiteral("SELECT pg_backend_pid()")) ||
        !own.next()) {
        *why = own.lastError().text();
        return false;
    }
    const qlonglong id = own.value(0).toLongLong();
    // Releases the result while the connection still lives; after the kill this query could no
    // longer be used.
    own.finish();
    const QString name = QStringLiteral("trendtest.admin");
    bool ok = false;
    {
        // The inner block makes the admin connection and its queries go out of scope before
        // removeDatabase(), which needs all copies of the connection gone. A second connection is
        // used so that the one doing the killing outlives the one killed.
        QSqlDatabase admin = QSqlDatabase::addDatabase(isMysql ? "QMYSQL" : "QPSQL", name);
        admin.setHostName(settings.host);
        admin.setPort(settings.port.toInt());
        admin.setDatabaseName(settings.name);
        admin.setUserName(settings.user);
        admin.setPassword(settings.password);
        if (admin.open()) {
            QSqlQuery kill(admin);
            if (isMysql) {
                ok = kill.exec(QStringLiteral("KILL %1").arg(id));
            } else {
                kill.prepare(QStringLiteral("SELECT pg_terminate_backend(?)"));
                kill.addBindValue(id);
                // The call can run without an SQL error and still return false when no signal was
                // sent, so the returned value is tested too.
                ok = kill.exec() && kill.next() && kill.value(0).toBool();
            }
            if (!ok)
                *why = kill.lastError().text();
            // The server ends the connection a moment later: wait until it
            // no longer lists it.
            const QString listed = isMysql ? QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = ?")
                                           : QStringLiteral("SELECT COUNT(*) FROM pg_stat_activity WHERE pid = ?");
            // A failed kill skips the wait. Otherwise the server's list is polled for up to 10
            // seconds, and a check that itself fails counts as "still listed".
            const bool gone = ok && tarntest::waitUntil(
                                        [&]() {
                                            QSqlQuery check(admin);
                                            check.prepare(listed);
                                            check.addBindValue(id);
                                            return check.exec() && check.next() && check.value(0).toInt() == 0;
                                        },
                                        10000);
            if (ok && !gone) {
                ok = false;
                *why = QStringLiteral("the server still lists connection %1").arg(id);
            }
        } else {
            *why = admin.lastError().text();
        }
        admin.close();
    }
    // The name is freed so that the next call can add a connection under it again.
    QSqlDatabase::removeDatabase(name);
    return ok;
}

int rowCount(SQLBase *store, const QString &table)
{
    QSqlQuery query(store->getDB());
    // A table name cannot be a bound value, so it goes into the SQL text as given. The result -1
    // means the query failed, while 0 is an empty table.
    if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)) || !query.next())
        return -1;
    return query.value(0).toInt();
}

PrivateServer::PrivateServer(SQLBase::DBType type) : m_type(type)
{
}

PrivateServer::~PrivateServer()
{
    // The server is stopped before its folder is deleted, since it keeps its files there. The
    // folder is removed even when the start failed, and no reason is collected because a
    // destructor has nobody to tell.
    if (m_started)
        services(QStringLiteral("stop"), nullptr);
    if (!m_dir.isEmpty())
        QDir(m_dir).removeRecursively();
}

bool PrivateServer::services(const QString &command, QString *why)
{
    // "stop" takes only the folder; the other commands also get the kind of server.
    QStringList arguments{QStringLiteral(TARN_SERVICES_SCRIPT), command, m_dir};
    if (command != QLatin1String("stop"))
        arguments.append(m_type == SQLBase::mysql ? QStringLiteral("mariadb") : QStringLiteral("postgres"));
    QProcess process;
    // Both output streams are joined so that the failure text holds whatever the script printed.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("bash"), arguments);
    // A script that cannot be run, takes over two minutes, crashes or ends with a non-zero status
    // all count as failure.
    const bool ok = process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit &&
                    process.exitCode() == 0;
    if (!ok && why)
        *why = QStringLiteral("services.sh %1: %2").arg(command, QString::fromLocal8Bit(process.readAll()).trimmed());
    return ok;
}

bool PrivateServer::start(QString *why)
{
    // Not a QTemporaryDir: the PostgreSQL server runs as another user and
    // must reach the folder.
    const QString base = QDir::tempPath() + QStringLiteral("/trendserver-");
    // mkdir() fails for a name that exists, so a folder left by an earlier process with the same
    // id is passed over: trendserver-PID-0 is tried, then trendserver-PID-1, up to 99. A folder
    // already held from an earlier call is used again.
    for (int i = 0; m_dir.isEmpty() && i < 100; ++i) {
        const QString candidate = base + QString::number(QCoreApplication::applicationPid()) + QLatin1Char('-') +
                                  QString::number(i);
        if (QDir().mkdir(candidate))
            m_dir = candidate;
    }
    if (m_dir.isEmpty()) {
        *why = QStringLiteral("no folder for the server");
        return false;
    }
    // Recorded before the settings are read, so that the destructor stops the server even if a
    // later step here fails.
    m_started = services(QStringLiteral("start"), why);
    QFile env(m_dir + QStringLiteral("/env.sh"));
    if (!m_started || !env.open(QIODevice::ReadOnly)) {
        // A reason already set by services() is kept; the general text is used only when there is
        // none.
        if (why->isEmpty())
            *why = QStringLiteral("services.sh wrote no settings");
        return false;
    }
    const QString prefix = m_type == SQLBase::mysql ? QStringLiteral("export TARN_MYSQL_") : QStringLiteral("export TARN_PG_");
    QHash<QString, QString> values;
    for (const QByteArray &line : env.readAll().split('\n')) {
        const QString text = QString::fromUtf8(line).trimmed();
        const int equals = text.indexOf(QLatin1Char('='));
        // For "export TARN_PG_PORT=5433" the prefix is 15 characters and the equals sign is at 19,
        // so the key is "PORT" and the value "5433". Only the first equals sign splits the line,
        // so a password may contain others. Quotes would stay part of the value.
        if (text.startsWith(prefix) && equals > 0)
            values.insert(text.mid(prefix.size(), equals - prefix.size()), text.mid(equals + 1));
    }
    if (values.value(QStringLiteral("PORT")).isEmpty()) {
        *why = QStringLiteral("the %1 server did not start (see %2)").arg(backendName(m_type), m_dir);
        return false;
    }
    m_settings = Settings{values.value(QStringLiteral("HOST")), values.value(QStringLiteral("PORT")),
                          values.value(QStringLiteral("DB")), values.value(QStringLiteral("USER")),
                          values.value(QStringLiteral("PASSWORD"))};
    return true;
}

bool PrivateServer::halt(QString *why)
{
    return services(QStringLiteral("halt"), why);
}

bool PrivateServer::resume(QString *why)
{
    return services(QStringLiteral("resume"), why);
}

bool PrivateServer::adminSql(const QString &sql, QString *why)
{
    // The folder and settings used below are filled in by start().
    if (!m_started) {
        *why = QStringLiteral("the server was not started");
        return false;
    }
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (m_type == SQLBase::mysql) {
        // No shell is involved, so the SQL reaches the client as one argument whatever it
        // contains. The client wants --no-defaults first; it keeps option files of the machine out
        // of the test. The socket lies in this server's own folder.
        process.start(QStringLiteral("mariadb"), {QStringLiteral("--no-defaults"), QStringLiteral("--socket=") + m_dir + QStringLiteral("/mariadb/sock"),
                                                  QStringLiteral("-uroot"), m_settings.name, QStringLiteral("-e"), sql});
    } else {
        // psql runs as the system user postgres, which takes the rights to switch user. A folder
        // as host means the Unix socket inside it, and ON_ERROR_STOP lets an SQL error end in a
        // failure status, which the test below relies on.
        process.start(QStringLiteral("runuser"),
                      {QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--"), QStringLiteral("psql"),
                       QStringLiteral("-q"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-h"),
                       m_dir + QStringLiteral("/postgres"), QStringLiteral("-p"), m_settings.port, QStringLiteral("-U"),
                       QStringLiteral("postgres"), QStringLiteral("-d"), m_settings.name, QStringLiteral("-c"), sql});
    }
    const bool ok = process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
                    process.exitCode() == 0;
    if (!ok)
        *why = QStringLiteral("administrator SQL failed: %1").arg(QString::fromLocal8Bit(process.readAll()).trimmed());
    return ok;
}

} // namespace trendtest
