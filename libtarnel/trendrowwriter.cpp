/*
 * Writes trend rows into data tables with prepared multi-row INSERTs, either through Qt's SQL
 * classes or directly through libpq on the connection the Qt driver opened. insert() cuts a batch
 * into chunks of fixed sizes, and the back-end's insertChunk() prepares one statement per table
 * and chunk size, caching it for later batches. insert() opens no transaction, so begin(),
 * commit() and rollback() are the caller's to place around it. A failed step returns false and
 * leaves its text, reason and fault in the shared failure fields, with the dialect classing
 * database errors as refusal or outage.
 */
#include "trendrowwriter.h"
#include "trenddialect.h"

#include <QHash>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVarLengthArray>
#include <QtEndian>

#ifdef TARN_HAVE_LIBPQ
#include <libpq-fe.h>
#endif

// Before C++17 a static constexpr array used by reference, as the range-for in insert() does,
// needs this definition outside the class.
constexpr int TrendRowWriter::ChunkSizes[];

// Takes each chunk size in turn as often as it still fits: with sizes 16, 4 and 1, 22 rows would
// go as 16, 4, 1 and 1. This needs falling sizes that end in 1, because a remainder smaller than
// the last size would be left unwritten while the result is true.
bool TrendRowWriter::insert(const QString &qualifiedTable, const qint64 *stamps, const QByteArray *const *blobs, int n)
{
    clearFailure();
    int done = 0;
    for (const int size : ChunkSizes) {
        while (n - done >= size) {
            // Chunks already sent are not undone here; that takes the caller's rollback().
            if (!insertChunk(qualifiedTable, stamps + done, blobs + done, size))
                return false;
            done += size;
        }
    }
    return true;
}

// Stands in for writers that have no range read of their own. It is noted as Refused, not as an
// outage, so nobody waits for the database over it.
bool TrendRowWriter::readRange(const QString &, qint64, qint64, const std::function<void(qint64, const QByteArray &)> &)
{
    fail(QStringLiteral("SELECT"), QStringLiteral("not read through the row writer"), TrendFault::Refused);
    return false;
}

// Row i takes placeholders 2i and 2i+1, so two rows give "(?, ?),(?, ?)" or "($1, $2),($3, $4)".
// The two-argument arg() replaces both markers in one pass, so a percent sign in a table name is
// not taken for a marker.
QString TrendRowWriter::insertText(const QString &qualifiedTable, int n, const std::function<QString(int)> &mark)
{
    QStringList rows;
    rows.reserve(n);
    for (int i = 0; i < n; ++i)
        rows.append(QStringLiteral("(%1, %2)").arg(mark(2 * i), mark(2 * i + 1)));
    return QStringLiteral("INSERT INTO %1 (id_datetime, id_data) VALUES %2").arg(qualifiedTable, rows.join(QLatin1Char(',')));
}

void TrendRowWriter::fail(const QString &statement, const QString &text, TrendFault fault, const QString &reason)
{
    // A many-row INSERT is long, so only its first 200 characters go into the error.
    m_error = statement.left(200) + QLatin1Char(' ') + text;
    // Only a null reason falls back to the text; an empty one is kept.
    m_reason = reason.isNull() ? text : reason;
    m_fault = fault;
}

// Called by insert() and readRange() but not by begin() or commit(), so a failure noted there
// stays readable until the next insert or read.
void TrendRowWriter::clearFailure()
{
    m_error.clear();
    m_reason.clear();
    m_fault = TrendFault::None;
}

namespace {

// The row count is part of the key because a prepared statement has a fixed number of
// placeholders. The table comes last so that isKeyOf() can match it as a suffix.
QString key(const QString &qualifiedTable, int n)
{
    return QString::number(n) + QLatin1Char('|') + qualifiedTable;
}

bool isKeyOf(const QString &cacheKey, const QString &qualifiedTable)
{
    // The separator must stand directly before the table: for "t1", the key "16|t1" matches but
    // "16|at1" does not. The size test keeps the index from going below zero.
    return cacheKey.size() > qualifiedTable.size() && cacheKey.endsWith(qualifiedTable) &&
           cacheKey.at(cacheKey.size() - qualifiedTable.size() - 1) == QLatin1Char('|');
}

// Through the Qt driver: prepared queries with bound values (MySQL sends
// them in its binary protocol, SQLite binds blobs as they are).
class QtRowWriter : public TrendRowWriter
{
public:
    QtRowWriter(const TrendDialect &dialect, QSqlDatabase &db) : m_dialect(dialect), m_db(db) {}

    // As statements of their own rather than through QSqlDatabase: the
    // SQLite driver's transaction calls drop the database's error code, and
    // a full disk shows first at COMMIT when the rows grow the file.
    bool begin() override { return control(QStringLiteral("BEGIN")); }
    bool commit() override { return control(QStringLiteral("COMMIT")); }
    // Notes no failure of its own, so the one that led to the rollback can still be read.
    void rollback() override { QSqlQuery(m_db).exec(QStringLiteral("ROLLBACK")); }

    // A table may have one statement for each chunk size used, so the loop goes on after a match.
    void forget(const QString &qualifiedTable) override
    {
        for (auto it = m_statements.begin(); it != m_statements.end();) {
            if (isKeyOf(it.key(), qualifiedTable))
                it = m_statements.erase(it);
            else
                ++it;
        }
    }

    void forgetAll() override { m_statements.clear(); }

protected:
    bool insertChunk(const QString &qualifiedTable, const qint64 *stamps, const QByteArray *const *blobs,
                     int n) override
    {
        const QString k = key(qualifiedTable, n);
        auto it = m_statements.find(k);
        if (it == m_statements.end()) {
            QSqlQuery query(m_db);
            const QString text = insertText(qualifiedTable, n, [](int) { return QStringLiteral("?"); });
            if (!query.prepare(text)) {
                failWith(text, query.lastError());
                return false;
            }
            // Copies of a QSqlQuery share their result, so the stored copy is the prepared one. A
            // failed prepare never gets here and is tried afresh next time.
            it = m_statements.insert(k, query);
        }
        QSqlQuery &query = it.value();
        for (int i = 0; i < n; ++i) {
            query.bindValue(2 * i, stamps[i]);
            query.bindValue(2 * i + 1, *blobs[i]);
        }
        const bool ok = query.exec();
        if (!ok) {
            // Must come before the erase, since query refers to the entry in the hash.
            failWith(query.lastQuery(), query.lastError());
            m_statements.erase(it); // prepared again next time
            return false;
        }
        // Ends the execution but keeps the statement prepared; on SQLite, a statement not reset
        // could go on holding its lock.
        query.finish();
        return true;
    }

private:
    bool control(const QString &statement)
    {
        QSqlQuery query(m_db);
        if (query.exec(statement))
            return true;
        failWith(statement, query.lastError());
        return false;
    }
    void failWith(const QString &statement, const QSqlError &error)
    {
        fail(statement, error.text(), m_dialect.fault(error), TrendDialect::reason(error));
    }

    // Held by reference, so the dialect must outlive the writer.
    const TrendDialect &m_dialect;
    QSqlDatabase m_db;
    QHash<QString, QSqlQuery> m_statements;
};

#ifdef TARN_HAVE_LIBPQ
// Straight through libpq on the Qt driver's connection: the driver would
// send each blob as escaped text inside an EXECUTE statement.
class PgRowWriter : public TrendRowWriter
{
public:
    PgRowWriter(const TrendDialect &dialect, PGconn *connection) : m_dialect(dialect), m_conn(connection) {}

    bool begin() override { return command("BEGIN"); }
    bool commit() override { return command("COMMIT"); }
    void rollback() override
    {
        // Any state but idle gets the ROLLBACK, including a transaction the server has marked as
        // failed. PQclear() accepts the null result a broken connection may give.
        if (PQtransactionStatus(m_conn) != PQTRANS_IDLE)
            PQclear(PQexec(m_conn, "ROLLBACK"));
    }

    void forget(const QString &qualifiedTable) override
    {
        for (auto it = m_statements.begin(); it != m_statements.end();) {
            if (isKeyOf(it.key(), qualifiedTable)) {
                // The result is ignored: if the server cannot take the DEALLOCATE, the entry goes
                // all the same, and its name is not given out again.
                PQclear(PQexec(m_conn, ("DEALLOCATE " + it.value()).constData()));
                it = m_statements.erase(it);
            } else {
                ++it;
            }
        }
    }

    void forgetAll() override
    {
        // DEALLOCATE ALL reaches every prepared statement of the session, including those the Qt
        // driver made on this connection.
        if (!m_statements.isEmpty())
            PQclear(PQexec(m_conn, "DEALLOCATE ALL"));
        m_statements.clear();
    }

    bool canReadRange() const override { return true; }
    // Both bounds are inclusive and rows arrive in rising time order. The whole result is in
    // memory before the first call of row.
    bool readRange(const QString &qualifiedTable, qint64 from, qint64 to,
                   const std::function<void(qint64, const QByteArray &)> &row) override
    {
        clearFailure();
        if (PQtransactionStatus(m_conn) == PQTRANS_ACTIVE) {
            fail(QStringLiteral("SELECT"), QStringLiteral("the connection is busy with another statement"),
                 TrendFault::Refused);
            return false;
        }
        const QString text = QStringLiteral("SELECT id_datetime, id_data FROM %1 WHERE id_datetime >= $1 AND "
                                            "id_datetime <= $2 ORDER BY id_datetime")
                                 .arg(qualifiedTable);
        // Binary int8 parameters travel in network byte order; the cast to unsigned keeps the bits
        // of negative times.
        const quint64 bounds[2] = {qToBigEndian(quint64(from)), qToBigEndian(quint64(to))};
        const Oid types[2] = {20, 20};
        const char *values[2] = {reinterpret_cast<const char *>(&bounds[0]), reinterpret_cast<const char *>(&bounds[1])};
        const int lengths[2] = {8, 8};
        const int formats[2] = {1, 1};
        PGresult *result = PQexecParams(m_conn, text.toUtf8().constData(), 2, types, values, lengths, formats, 1);
        if (!result || PQresultStatus(result) != PGRES_TUPLES_OK || PQnfields(result) != 2 ||
            PQfformat(result, 0) != 1 || PQftype(result, 0) != 20) {
            // check() clears the result in either case. With a bad status it notes the error and
            // returns false; with a good one the columns are at fault and failShape() returns the
            // false.
            return check(result, PGRES_TUPLES_OK, text) && failShape(text);
        }
        const int rows = PQntuples(result);
        for (int i = 0; i < rows; ++i) {
            if (PQgetisnull(result, i, 0) || PQgetlength(result, i, 0) != 8)
                continue;
            const qint64 msecs = qint64(qFromBigEndian<quint64>(PQgetvalue(result, i, 0)));
            // No bytes are copied: the array points into the result, which is cleared after the
            // loop. A callback that keeps the blob needs a deep copy, as a plain QByteArray copy
            // shares the pointer. SQL NULL arrives as a null array.
            const QByteArray blob =
                PQgetisnull(result, i, 1) ? QByteArray()
                                          : QByteArray::fromRawData(PQgetvalue(result, i, 1), PQgetlength(result, i, 1));
            row(msecs, blob);
        }
        PQclear(result);
        return true;
    }

protected:
    bool insertChunk(const QString &qualifiedTable, const qint64 *stamps, const QByteArray *const *blobs,
                     int n) override
    {
        // libpq runs one command at a time on a connection, and this one is shared with the Qt
        // driver.
        if (PQtransactionStatus(m_conn) == PQTRANS_ACTIVE) {
            fail(QStringLiteral("INSERT"), QStringLiteral("the connection is busy with another statement"),
                 TrendFault::Refused);
            return false;
        }
        const QString k = key(qualifiedTable, n);
        QByteArray name = m_statements.value(k);
        if (name.isEmpty()) {
            name = "tarn_rows_" + QByteArray::number(++m_serial);
            const QString text =
                insertText(qualifiedTable, n, [](int i) { return QStringLiteral("$%1").arg(i + 1); });
            QVarLengthArray<Oid, 128> types(2 * n);
            for (int i = 0; i < n; ++i) {
                types[2 * i] = 20;     // int8
                types[2 * i + 1] = 17; // bytea
            }
            PGresult *prepared = PQprepare(m_conn, name.constData(), text.toUtf8().constData(), 2 * n, types.data());
            const bool ok = check(prepared, PGRES_COMMAND_OK, text);
            if (!ok)
                return false;
            // Cached only once the server has accepted it; a later failed execution leaves it in
            // place.
            m_statements.insert(k, name);
        }
        // Sized once and not grown, because values points into it until the statement has run.
        QVarLengthArray<quint64, 64> times(n);
        QVarLengthArray<const char *, 128> values(2 * n);
        QVarLengthArray<int, 128> lengths(2 * n);
        QVarLengthArray<int, 128> formats(2 * n);
        for (int i = 0; i < n; ++i) {
            times[i] = qToBigEndian(quint64(stamps[i]));
            values[2 * i] = reinterpret_cast<const char *>(&times[i]);
            lengths[2 * i] = 8;
            // constData() is not null even for a null array, so such a blob is stored as empty
            // bytes, not as NULL.
            values[2 * i + 1] = blobs[i]->constData();
            lengths[2 * i + 1] = blobs[i]->size();
            formats[2 * i] = formats[2 * i + 1] = 1; // binary
        }
        PGresult *result = PQexecPrepared(m_conn, name.constData(), 2 * n, values.data(), lengths.data(),
                                          formats.data(), 0);
        // The failure text carries the prepared statement's name, such as "tarn_rows_3", in place
        // of the SQL.
        return check(result, PGRES_COMMAND_OK, QString::fromLatin1(name));
    }

private:
    bool command(const char *text) { return check(PQexec(m_conn, text), PGRES_COMMAND_OK, QString::fromLatin1(text)); }
    bool failShape(const QString &statement)
    {
        fail(statement, QStringLiteral("unexpected columns"), TrendFault::Refused);
        return false;
    }

    // Takes the result, clears it; false with the failure noted when its
    // status is not the expected one.
    bool check(PGresult *result, ExecStatusType expected, const QString &statement)
    {
        const bool ok = result && PQresultStatus(result) == expected;
        if (!ok) {
            // Both strings belong to the result, so they are converted before PQclear(). Without a
            // result the code is empty, and the connection's state decides: bad gives Lost,
            // otherwise Refused. With SQLSTATE 53100 the PostgreSQL dialect answers Full.
            const char *state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
            const char *primary = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
            const QString text = QString::fromUtf8(PQerrorMessage(m_conn)).trimmed();
            fail(statement, text,
                 m_dialect.fault(QString::fromLatin1(state ? state : ""), PQstatus(m_conn) == CONNECTION_BAD, text),
                 primary ? QString::fromUtf8(primary) : text);
        }
        PQclear(result);
        return ok;
    }

    const TrendDialect &m_dialect;
    // Borrowed from the Qt driver, which closes it; a connection opened anew has another handle
    // and needs a new writer.
    PGconn *m_conn;
    QHash<QString, QByteArray> m_statements;
    // Only grows, so statement names stay unique within this writer.
    int m_serial = 0;
};
#endif

} // namespace

// Chooses by the type of the driver's native handle, not by the dialect. Without libpq, or with a
// null handle, PostgreSQL goes through the Qt writer too.
std::unique_ptr<TrendRowWriter> TrendRowWriter::make(const TrendDialect &dialect, QSqlDatabase &db)
{
#ifdef TARN_HAVE_LIBPQ
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    if (handle.isValid() && qstrcmp(handle.typeName(), "PGconn*") == 0) {
        // The variant stores the pointer itself, so data() is the address of a PGconn pointer and
        // is dereferenced once.
        PGconn *connection = *static_cast<PGconn *const *>(handle.data());
        if (connection)
            return std::make_unique<PgRowWriter>(dialect, connection);
    }
#endif
    return std::make_unique<QtRowWriter>(dialect, db);
}
