#pragma once
// Everything in which the trend store's back-ends differ: driver and connect
// options, table names and quoting, table definitions, the row statements
// and how a failed statement is taken (refused, or an outage: a lost
// connection, a full database or disk). A store takes its dialect when it is made
// (see docs/trendstore.md for the names and definitions).
#include "sqlbase.h"
#include "trendrow.h"

#include <QString>
#include <QStringList>

#include <memory>

class QSqlError;

class TrendDialect
{
public:
    static std::unique_ptr<const TrendDialect> forType(SQLBase::DBType type);
    virtual ~TrendDialect() = default;

    virtual SQLBase::DBType type() const = 0;

    // ---- connection
    virtual QString driver() const = 0;
    virtual QString connectOptions() const = 0;
    // Whether opens count against the reopen budget.
    virtual bool countsOpenAttempts() const = 0;
    // Statements run on every new connection.
    virtual QStringList sessionSetup() const { return {}; }

    // ---- failures: the one rule that tells a refused statement from an
    // outage, by the driver's error code.
    TrendFault fault(const QSqlError &error) const;
    // The same for an error given as its parts (the PostgreSQL row writer
    // reads them from libpq): the driver's native code (SQLSTATE on
    // PostgreSQL, the server's error number on MySQL, the result code on
    // SQLite), whether the driver calls it a connection error, and the
    // database's text.
    virtual TrendFault fault(const QString &code, bool connectionError, const QString &text) const;
    // What an outage's text in "Errors" gives of an error: the database's
    // own text (the driver's general words only when there is none).
    static QString reason(const QSqlError &error);

    // ---- names; `database` is the store's configured database name
    virtual QString keyTable(const QString &database) const = 0;
    virtual QString directoryTable(const QString &database) const = 0;
    virtual QString dataTable(const QString &database, int number) const = 0;
    // Whether a table listed by the driver is one of the store's own.
    bool isOwnTable(const QString &database, const QString &table) const;
    virtual QString quote(const QString &identifier) const = 0;
    // A table as it stands in a statement.
    virtual QString qualified(const QString &database, const QString &table) const { return quote(table); }

    // ---- table definitions
    virtual QString createKeyTable(const QString &database) const = 0;
    // The first definition the server takes is used.
    virtual QStringList createDirectoryTable(const QString &database) const = 0;
    virtual QString createDataTable(const QString &database, const QString &table) const = 0;
    // The wipe's drop of a listed table.
    virtual QString dropListedTable(const QString &database, const QString &table) const = 0;
    // The text thrown when the wipe cannot create the key table.
    virtual QString keyTableFailure(const QString &statement) const { return statement; }
    // Whether the wipe throws when the first key row is refused.
    virtual bool keyRowFailureThrows() const { return true; }

    // ---- rows
    // Whether a failed statement was refused for a duplicate primary key.
    virtual bool duplicateKey(const QSqlError &error) const = 0;
    // Whether the last-row read without a time takes the newest row of all
    // rather than the newest not after the present.
    virtual bool lastRowUnbounded() const { return false; }

protected:
    // The part of a data table's name before its number.
    virtual QString dataTableHead(const QString &database) const = 0;
};
