#include "trenddialect.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>

namespace {

// Makes a configured database name into the prefix of the store's table names.
QString cleanPrefix(QString prefix)
{
    for (QChar &c : prefix) {
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('_'))
            c = QLatin1Char('_');
    }
    if (prefix.isEmpty())
        prefix = QStringLiteral("trend");
    return prefix.left(40);
}

QString doubleQuoted(const QString &identifier)
{
    QString s = identifier;
    return QLatin1Char('"') + s.replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
}

// ---------------------------------------------------------------- MySQL, MariaDB

class MySqlDialect : public TrendDialect
{
public:
    SQLBase::DBType type() const override { return SQLBase::mysql; }
    QString driver() const override { return QStringLiteral("QMYSQL"); }
    QString connectOptions() const override
    {
        return QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=5;MYSQL_OPT_RECONNECT=true");
    }
    bool countsOpenAttempts() const override { return true; }
    // The driver may settle for 3-byte UTF-8 with MariaDB's client library;
    // names with any character need the full form.
    QStringList sessionSetup() const override { return {QStringLiteral("SET NAMES utf8mb4")}; }
    TrendFault fault(const QString &code, bool connectionError, const QString &text) const override
    {
        // Server gone, connection lost, connection killed, idle timeout.
        static const QStringList lost{QStringLiteral("2006"), QStringLiteral("2013"), QStringLiteral("1927"),
                                      QStringLiteral("4031")};
        // Disk full (the server waits for space), the table is full (InnoDB
        // cannot extend its file).
        static const QStringList full{QStringLiteral("1021"), QStringLiteral("1114")};
        // Errors that carry the system's error number in their text: a file
        // not written (3, 1026) or the storage engine's error (1030); number
        // 28 (ENOSPC) is a full disk.
        static const QStringList withErrno{QStringLiteral("3"), QStringLiteral("1026"), QStringLiteral("1030")};
        static const QRegularExpression noSpace(QStringLiteral("\\b(Errcode|errno|error):? 28\\b"));
        if (full.contains(code) || (withErrno.contains(code) && noSpace.match(text).hasMatch()))
            return TrendFault::Full;
        if (lost.contains(code))
            return TrendFault::Lost;
        return TrendDialect::fault(code, connectionError, text);
    }

    QString keyTable(const QString &) const override { return QStringLiteral("trendkey"); }
    QString directoryTable(const QString &) const override { return QStringLiteral("trendtable"); }
    QString dataTable(const QString &, int number) const override { return QStringLiteral("datatable%1").arg(number); }
    QString quote(const QString &identifier) const override
    {
        QString s = identifier;
        return QLatin1Char('`') + s.replace(QLatin1Char('`'), QLatin1String("``")) + QLatin1Char('`');
    }
    QString qualified(const QString &database, const QString &table) const override
    {
        return quote(database) + QLatin1Char('.') + quote(table);
    }

    QString createKeyTable(const QString &database) const override
    {
        return QStringLiteral("CREATE  TABLE %1 (`id_trendkey` INT NULL )").arg(qualified(database, keyTable(database)));
    }
    QStringList createDirectoryTable(const QString &database) const override
    {
        // utf8mb4 for names in any script; a binary collation so that names
        // differing in case or accents stay different names, and one that
        // does not pad, so that "pad" and "pad " do too (MariaDB; a server
        // without it gets the padding one, where the store's own exact
        // comparison refuses the second name instead of merging it).
        // LONGBLOB: a property array may be as large as a row.
        const QString create = QStringLiteral("CREATE  TABLE %1 (`id_subscriber` VARCHAR(45) NOT NULL ,`id_trendtable` "
                                              "VARCHAR(45) NULL ,`id_property` LONGBLOB NULL ,PRIMARY KEY "
                                              "(`id_subscriber`) ) DEFAULT CHARSET=utf8mb4 COLLATE=%2")
                                   .arg(qualified(database, directoryTable(database)));
        return {create.arg(QStringLiteral("utf8mb4_nopad_bin")), create.arg(QStringLiteral("utf8mb4_bin"))};
    }
    QString createDataTable(const QString &database, const QString &table) const override
    {
        // LONGBLOB: BLOB ends at 64 KB, about 7,300 doubles; a publication
        // holds up to 32,768 values.
        return QStringLiteral("CREATE  TABLE %1 (`id_datetime` BIGINT NOT NULL ,`id_data` LONGBLOB NULL ,PRIMARY KEY "
                              "(`id_datetime`) )")
            .arg(qualified(database, table));
    }
    QString dropListedTable(const QString &database, const QString &table) const override
    {
        return QStringLiteral("drop table %1").arg(qualified(database, table));
    }
    QString keyTableFailure(const QString &) const override { return QStringLiteral("Error"); }
    bool keyRowFailureThrows() const override { return false; }

    bool duplicateKey(const QSqlError &error) const override { return error.nativeErrorCode() == QLatin1String("1062"); }

protected:
    QString dataTableHead(const QString &) const override { return QStringLiteral("datatable"); }
};

// ---------------------------------------------------------------- PostgreSQL and SQLite

// Tables named after a prefix made from the database name, quoted with
// double quotes, unqualified.
class PrefixedDialect : public TrendDialect
{
public:
    QString keyTable(const QString &database) const override { return prefix(database) + QStringLiteral("_trendkey"); }
    QString directoryTable(const QString &database) const override
    {
        return prefix(database) + QStringLiteral("_trendtable");
    }
    QString dataTable(const QString &database, int number) const override
    {
        return dataTableHead(database) + QString::number(number);
    }
    QString quote(const QString &identifier) const override { return doubleQuoted(identifier); }

    QString createKeyTable(const QString &database) const override
    {
        return QStringLiteral("create table %1 (id_subscriber int NULL );").arg(quote(keyTable(database)));
    }
    QStringList createDirectoryTable(const QString &database) const override
    {
        return {QStringLiteral("create table  %1 (id_subscriber VARCHAR(45) NOT NULL ,id_trendtable VARCHAR(45) NULL "
                               ",id_property bytea NULL ,PRIMARY KEY (id_subscriber ) )")
                    .arg(quote(directoryTable(database)))};
    }
    QString createDataTable(const QString &, const QString &table) const override
    {
        return QStringLiteral("CREATE  TABLE %1 (id_datetime BIGINT NOT NULL ,id_data bytea NULL ,PRIMARY KEY "
                              "(id_datetime) )")
            .arg(quote(table));
    }
    QString dropListedTable(const QString &, const QString &table) const override
    {
        return QStringLiteral("DROP TABLE %1;").arg(quote(table));
    }

protected:
    virtual QString prefix(const QString &database) const = 0;
    QString dataTableHead(const QString &database) const override { return prefix(database) + QStringLiteral("_datatable"); }
};

class PostgresDialect : public PrefixedDialect
{
public:
    SQLBase::DBType type() const override { return SQLBase::postgres; }
    QString driver() const override { return QStringLiteral("QPSQL"); }
    QString connectOptions() const override { return QStringLiteral("connect_timeout=5"); }
    bool countsOpenAttempts() const override { return true; }
    bool lastRowUnbounded() const override { return true; }
    bool duplicateKey(const QSqlError &error) const override { return error.nativeErrorCode() == QLatin1String("23505"); }
    TrendFault fault(const QString &code, bool connectionError, const QString &text) const override
    {
        // disk_full: a table file that cannot grow ("could not extend file
        // ...: No space left on device") or any other write the server
        // could not make for want of space.
        if (code == QLatin1String("53100"))
            return TrendFault::Full;
        return TrendDialect::fault(code, connectionError, text);
    }

protected:
    // PostgreSQL folds unquoted names to lower case, and tables made before
    // names were quoted carry the folded prefix.
    QString prefix(const QString &database) const override { return cleanPrefix(database.toLower()); }
};

class SqliteDialect : public PrefixedDialect
{
public:
    SQLBase::DBType type() const override { return SQLBase::sqlite; }
    QString driver() const override { return QStringLiteral("QSQLITE"); }
    QString connectOptions() const override { return QString(); }
    bool countsOpenAttempts() const override { return false; }
    bool duplicateKey(const QSqlError &error) const override
    {
        static const QStringList codes{QStringLiteral("19"), QStringLiteral("1555"), QStringLiteral("2067")};
        return codes.contains(error.nativeErrorCode()) ||
               error.databaseText().contains(QLatin1String("UNIQUE constraint failed"));
    }
    TrendFault fault(const QString &code, bool connectionError, const QString &text) const override
    {
        // SQLITE_FULL, "database or disk is full" (the driver reports every
        // failed step as a connection error, so this comes first).
        if (code == QLatin1String("13"))
            return TrendFault::Full;
        return TrendDialect::fault(code, connectionError, text);
    }

protected:
    // The database name is a file; the tables are named after its base name.
    QString prefix(const QString &database) const override
    {
        return cleanPrefix(QFileInfo(database).completeBaseName());
    }
};

} // namespace

std::unique_ptr<const TrendDialect> TrendDialect::forType(SQLBase::DBType type)
{
    switch (type) {
    case SQLBase::mysql:
        return std::make_unique<MySqlDialect>();
    case SQLBase::postgres:
        return std::make_unique<PostgresDialect>();
    case SQLBase::sqlite:
        return std::make_unique<SqliteDialect>();
    }
    return nullptr;
}

TrendFault TrendDialect::fault(const QSqlError &error) const
{
    if (error.type() == QSqlError::NoError)
        return TrendFault::None;
    return fault(error.nativeErrorCode(), error.type() == QSqlError::ConnectionError, error.databaseText());
}

QString TrendDialect::reason(const QSqlError &error)
{
    const QString own = error.databaseText().trimmed();
    return own.isEmpty() ? error.text().trimmed() : own;
}

TrendFault TrendDialect::fault(const QString &, bool connectionError, const QString &) const
{
    return connectionError ? TrendFault::Lost : TrendFault::Refused;
}

bool TrendDialect::isOwnTable(const QString &database, const QString &table) const
{
    if (table == keyTable(database) || table == directoryTable(database))
        return true;
    const QString head = dataTableHead(database);
    if (!table.startsWith(head) || table.size() == head.size())
        return false;
    for (int i = head.size(); i < table.size(); ++i) {
        if (table.at(i) < QLatin1Char('0') || table.at(i) > QLatin1Char('9'))
            return false;
    }
    return true;
}
