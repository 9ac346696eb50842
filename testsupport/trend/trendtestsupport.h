#pragma once
// Trend-store test helpers: the three back-ends as data rows, stores opened
// on the throw-away servers (settings from the environment, see
// scripts/services.sh) or on an SQLite file, killing a store's connection
// from the server side, a server of a test's own, and a writer that records
// through outages.
#include "sqlbase.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QThread>

#include <atomic>

class SqlSubscriber;

namespace trendtest {

// Adds the column "backend" (int, an SQLBase::DBType) with one row per back-end.
void addBackendRows(const QString &suffix = QString());
void addBackendColumn();
void addBackendRow(SQLBase::DBType type, const QString &suffix = QString());
QString backendName(SQLBase::DBType type);

// Connection settings of a back-end; false with the reason when its server
// was not started.
struct Settings
{
    QString host, port, name, user, password;
};
bool settingsFor(SQLBase::DBType type, const QString &sqliteFile, Settings *out, QString *why);

// A new store of the back-end, not opened.
SQLBase *newStore(SQLBase::DBType type, QObject *parent = nullptr);

// Ends the store's connection on the server, as an administrator would.
bool killConnection(SQLBase *store, const Settings &settings, QString *why);

// Counts the rows of a data table through the store's own connection.
int rowCount(SQLBase *store, const QString &table);

bool onCi();

// Writes changes of a name at a steady rate from its own thread; change i
// holds the values {first + i, "paced"}. Stops when `stop` is set or the
// object goes.
class PacedWriter : public QThread
{
public:
    PacedWriter(const QString &name, int perSecond, int first = 0);
    ~PacedWriter() override;
    std::atomic<bool> stop{false};
    std::atomic<int> written{0};

protected:
    void run() override;

private:
    QString m_name;
    int m_perSecond;
    int m_first;
};

// The rows a recorder counted as stored ("%1.TrendTriggerHND").
int counted(SqlSubscriber &recorder);

// The first value of every row of a data table, oldest first.
QList<int> storedValues(SQLBase *store, const QString &table);

// A database server of a test's own, started with scripts/services.sh, that
// the test may stop and start again (outage tests). Stopped with the object.
class PrivateServer
{
public:
    explicit PrivateServer(SQLBase::DBType type);
    ~PrivateServer();
    PrivateServer(const PrivateServer &) = delete;
    PrivateServer &operator=(const PrivateServer &) = delete;

    // False with the reason when the server cannot be started here.
    bool start(QString *why);
    // Stops the server, keeping its data, port and users.
    bool halt(QString *why);
    // Starts it again on the same port.
    bool resume(QString *why);
    // Runs SQL in the test database as the server's administrator (the
    // PostgreSQL superuser, MariaDB's root), for set-ups the test user may
    // not make, such as tables of another owner.
    bool adminSql(const QString &sql, QString *why);
    const Settings &settings() const { return m_settings; }

private:
    bool services(const QString &command, QString *why);

    SQLBase::DBType m_type;
    QString m_dir;
    Settings m_settings;
    bool m_started = false;
};

} // namespace trendtest

// Opens a fresh (wiped) store of the current row's back-end into `store`
// (a QPointer<SQLBase>), or skips the test (fails it under CI) when the
// back-end's server is missing.
#define TREND_OPEN_STORE(store, settings, sqliteFile)                                                              \
    do {                                                                                                           \
        QFETCH(int, backend);                                                                                      \
        QString why_;                                                                                              \
        if (!trendtest::settingsFor(SQLBase::DBType(backend), sqliteFile, &settings, &why_)) {                     \
            if (trendtest::onCi())                                                                                 \
                QFAIL(qPrintable(why_));                                                                           \
            QSKIP(qPrintable(why_));                                                                               \
        }                                                                                                          \
        store = trendtest::newStore(SQLBase::DBType(backend));                                                     \
        const QString status_ =                                                                                    \
            store->OpenDatabase(settings.host, settings.port, settings.name, settings.user, settings.password);   \
        QCOMPARE(status_, QStringLiteral("Database Open"));                                                        \
        try {                                                                                                      \
            store->ScratchSql();                                                                                   \
        } catch (const QString &e) {                                                                               \
            QFAIL(qPrintable(e));                                                                                  \
        }                                                                                                          \
    } while (false)
