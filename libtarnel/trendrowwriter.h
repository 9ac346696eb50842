#pragma once
// Inserts data-table rows over a store's connection (and, on PostgreSQL,
// reads ranges of them in binary): statements stay
// prepared per table, several rows go in one statement, and the value blobs
// travel as binary (on PostgreSQL through libpq on the driver's own
// connection, elsewhere through the driver's bound values). One writer
// belongs to one open connection; the store makes a new one when it reopens.
// Runs under the store's lock, in the connection's thread.
#include "trendrow.h"

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>

#include <functional>
#include <memory>

class TrendDialect;

class TrendRowWriter
{
public:
    // The writer for the open connection db.
    static std::unique_ptr<TrendRowWriter> make(const TrendDialect &dialect, QSqlDatabase &db);
    virtual ~TrendRowWriter() = default;

    virtual bool begin() = 0;
    virtual bool commit() = 0;
    virtual void rollback() = 0;
    // Inserts n rows (times in UTC milliseconds, value blobs) into a data
    // table, named as it stands in a statement. False with error() set when
    // the database refused them.
    bool insert(const QString &qualifiedTable, const qint64 *stamps, const QByteArray *const *blobs, int n);
    // Whether readRange() works on this connection (PostgreSQL through
    // libpq: rows come back in binary, in one result).
    virtual bool canReadRange() const { return false; }
    // The rows with from <= id_datetime <= to, oldest first, handed to row()
    // (the blob is valid only during the call). False with error() set when
    // the database refused the read.
    virtual bool readRange(const QString &qualifiedTable, qint64 from, qint64 to,
                           const std::function<void(qint64, const QByteArray &)> &row);
    // Drops what is kept prepared for a table (it was dropped or changed).
    virtual void forget(const QString &qualifiedTable) = 0;
    // Drops everything kept prepared (tables were wiped).
    virtual void forgetAll() = 0;

    // The last failure: its statement and the database's text, the
    // database's text alone, and how it is taken (TrendDialect::fault).
    QString error() const { return m_error; }
    QString reason() const { return m_reason; }
    TrendFault fault() const { return m_fault; }
    bool lost() const { return m_fault == TrendFault::Lost; }
    // Forgets the last failure (before a statement of the store's runs).
    void clearFailure();

    // Rows per statement: a run of rows goes in statements of these sizes.
    static constexpr int ChunkSizes[] = {64, 8, 1};

protected:
    virtual bool insertChunk(const QString &qualifiedTable, const qint64 *stamps, const QByteArray *const *blobs,
                             int n) = 0;
    // "INSERT INTO table (id_datetime, id_data) VALUES (a, b),..." with
    // placeholders made by mark(i) for i = 0 .. 2n - 1.
    static QString insertText(const QString &qualifiedTable, int n, const std::function<QString(int)> &mark);
    // reason: the database's text as told to the operator (text when null).
    void fail(const QString &statement, const QString &text, TrendFault fault, const QString &reason = QString());

private:
    QString m_error;
    QString m_reason;
    TrendFault m_fault = TrendFault::None;
};
