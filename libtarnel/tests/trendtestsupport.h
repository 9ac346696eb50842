#pragma once
// Trend-store test helpers: the three back-ends as data rows, stores opened
// on the throw-away servers (settings from the environment, see
// scripts/services.sh) or on an SQLite file, and killing a store's
// connection from the server side.
#include "sqlbase.h"

#include <QPointer>
#include <QString>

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
