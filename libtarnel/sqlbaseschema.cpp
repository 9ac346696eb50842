// The trend store's tables, its directory of recorded names and their
// properties.
#include "sqlbase.h"
#include "sourceplace.h"
#include "trenddialect.h"

#include "valuestream.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlTableModel>

namespace {

// The directory column holds names of at most this many characters.
constexpr int kNameColumnWidth = 45;

} // namespace

// ---------------------------------------------------------------- tables

bool SQLBase::createDirectoryTableLocked(QSqlQuery &query, QString *statement)
{
    // The dialect may offer several definitions. They are tried in order and the first one the
    // database accepts ends the loop. *statement holds the last one tried, so after a failure the
    // caller can name it in its error text.
    const QStringList definitions = dialect().createDirectoryTable(databaseName);
    for (const QString &definition : definitions) {
        *statement = definition;
        if (query.exec(definition))
            return true;
    }
    return false;
}

bool SQLBase::createMissingTablesLocked(QSqlError *error)
{
    // The listing is taken once, before anything is created. Each table is tested on its own, so a
    // store that has lost just one of the two gets that one back and keeps the other as it is.
    const QStringList tables = db.tables(QSql::Tables);
    const TrendDialect &d = dialect();
    QSqlQuery query(db);
    // Copies the error out while the local query still exists, and returns false so that each
    // failing step can end with one return.
    const auto failed = [&]() {
        logFailure("Database Error Creating", query);
        *error = query.lastError();
        return false;
    };
    if (!tables.contains(keyTableName())) {
        if (!query.exec(d.createKeyTable(databaseName)))
            return failed();
        // The key table starts with the single row 1, so the first name recorded by doTrendThis
        // gets data table number 1 and leaves 2 behind.
        const QString first = QStringLiteral("INSERT INTO %1 VALUES (1)").arg(qualified(keyTableName()));
        if (!query.exec(first))
            return failed();
    }
    QString statement;
    if (!tables.contains(directoryTableName()) && !createDirectoryTableLocked(query, &statement))
        return failed();
    return true;
}

// The return value tells whether the statement ran, not whether the name was found; that is in
// *exists. When no row matches exactly, *table and *properties keep what the caller had in them.
// Either pointer may be null; without properties the blob column is not selected at all.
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
    // Callers go on to use the same query for a DELETE or UPDATE, and an unfinished SELECT could
    // keep SQLite from changing the table, so the result is released here.
    query.finish();
    return true;
}

// ---------------------------------------------------------------- models

QSqlTableModel *SQLBase::newDbTable(QString tableName)
{
    // Returns null when the connection cannot be opened, so whoever uses the result has to test
    // it. The model is a child of the store, and edits made in it wait for an explicit submit.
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
    // Pointers handed out earlier by getSubMap dangle from here on. Either model may be null
    // afterwards, namely when newDbTable found the connection closed.
    delete sub_model;
    delete key_model;
    sub_model = nullptr;
    key_model = nullptr;
    sub_model = newDbTable(directoryTableName());
    key_model = newDbTable(keyTableName());
}

void SQLBase::reselectLocked()
{
    // A model shows the rows of its last select. Without this, getAllRows and getAllTracking would
    // miss a name that doTrendThis has just added.
    if (sub_model)
        sub_model->select();
    if (key_model)
        key_model->select();
}

QSqlTableModel *SQLBase::getSubMap()
{
    // The store keeps ownership, and the pointer is valid until the models are next rebuilt by
    // doReloadTables or deleted by doScratchSql. It may be null.
    return sub_model;
}

QList<SQLBase::SqlRow> SQLBase::getAllRows()
{
    QMutexLocker locker(&classLock);
    QList<SqlRow> rows;
    if (!ensureOpenLocked() || !sub_model)
        return rows;
    // QSqlTableModel loads large results in portions, and rowCount counts the rows loaded so far.
    // Without this loop a long directory would come back cut short.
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
    // Unlike getAllRows, this makes no attempt to open the connection: it answers from the model
    // as it stands.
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
    const TrendDialect &d = dialect();
    // Data table numbers start again at 1 after this. A kept entry would send a name's rows to a
    // table that is gone or that now belongs to another name, and a kept stamp would push new rows
    // to needlessly late times.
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
        // The locker releases classLock when this throws. Tables dropped before the failure stay
        // dropped, and both models stay null until the next reload.
        if (!query.exec(drop))
            throw QStringLiteral("Database Error droping %1").arg(drop);
    }
    const QString key = d.createKeyTable(databaseName);
    if (!query.exec(key))
        throw d.keyTableFailure(key);
    QString directory;
    if (!createDirectoryTableLocked(query, &directory))
        throw QStringLiteral("Database Error Creating %1").arg(directory);
    // The models are rebuilt before the key row is inserted, so the key model is still empty here;
    // the reselect at the end picks the row up.
    ReloadTables();
    const QString first = QStringLiteral("INSERT INTO %1 VALUES (1)").arg(qualified(keyTableName()));
    // The dialect decides whether a failure here is fatal. Where it is not, the key table stays
    // empty and doTrendThis counts from 0.
    if (!query.exec(first) && d.keyRowFailureThrows())
        throw QStringLiteral("%1 %2 %3").arg(query.lastError().text(), TARN_SOURCE_FILE).arg(__LINE__);
    reselectLocked();
}

QString SQLBase::doTrendThis(const QString &subscription)
{
    // The lock is held to the end, so that two callers of this store cannot read the same table
    // number between the SELECT and the INSERT below.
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
    // An empty result covers both a name that is already recorded and a failure; callers that need
    // the existing table have to look it up.
    if (found) {
        qDebug().noquote() << "Found : " + subscription + " As: " + foundTable;
        return QString();
    }

    // The next table number; it is used up whatever follows.
    QSqlQuery query(db);
    const QString keyTable = qualified(keyTableName());
    // If the key table holds 7, the new table gets number 7 and the key becomes 8. If creating
    // table 7 then fails, the next name gets 8 and 7 is left out. An empty key table gives number
    // 0 and leaves 1.
    int number = 0;
    if (query.exec(QStringLiteral("SELECT * FROM %1").arg(keyTable)) && query.next())
        number = query.value(0).toInt();
    // Removing every row before inserting keeps the key table at one row, which matters because
    // the SELECT above reads just the first.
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
    // The data table is created before its directory row, so the directory does not name a table
    // that was never made. id_property is left out here; doChangeProperties fills it.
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
    // The table name has to be read before the DELETE below, since the directory row is what links
    // the name to its table.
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
    // Kept entries go as soon as the directory row is gone, even if the drop below fails.
    // Otherwise later rows for this name would still be sent to the old table.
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
    // Both statements select the searched column first and the wanted one second, so the reading
    // code below serves either direction: value(0) is compared and value(1) returned.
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

void SQLBase::ScratchDataTable(QString DataTable)
{
    // The table is dropped by way of its recorded name, so that its directory row and the kept
    // entries go with it.
    if (isOpen())
        ScratchSubscriber(getSubFromTable(DataTable));
}

// ---------------------------------------------------------------- properties

// The property operations reopen a lost connection like the row operations.
bool SQLBase::doChangeProperties(const QString &sub, const ZentVArray &properties)
{
    if (!checkName(sub, "ChangeProperties"))
        return false;
    // Converted once, outside the statement, so a second run after a lost connection binds the
    // same bytes.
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
    // The result of run can be ignored: findNameLocked clears exists at its start, and if the
    // statement is not run at all it is still false. Either way the caller gets an empty array.
    run(Run{"GetProperties", "", QString(), true, true},
        [&](QSqlQuery &q) { return findNameLocked(q, sub, &exists, nullptr, &blob); });
    return exists ? algo::vmath::ConvertToZentVArray(blob) : ZentVArray();
}
