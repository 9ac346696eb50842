/*
 * Reads reel rows through one named connection that lives in Qt's connection registry, not in the
 * class. Opening registers it and both reads look it up by name without opening it, so open() must
 * come first. The column map and the rows both come from SELECT *, which is what lets a mapped
 * position index a row.
 */
#include "misreportdatabase.h"

#include "misbridge.h"

#include <QDebug>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

const char *const MisReportDatabase::ConnectionName = "misreport_dbconn";
const char *const MisReportDatabase::TableName = "_mis_reelreports";

bool MisReportDatabase::open(const QString &host, const QString &port, const QString &user,
                             const QString &password, const QString &dbName)
{
    const QString name = QLatin1String(ConnectionName);
    if (QSqlDatabase::contains(name))
        QSqlDatabase::removeDatabase(name);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
    db.setDatabaseName(dbName);
    db.setHostName(host);
    bool ok = false;
    const int portNumber = port.toInt(&ok, 10);
    // Text that is not a number leaves the driver's default port in place.
    if (ok)
        db.setPort(portNumber);
    db.setUserName(user);
    db.setPassword(password);
    db.setConnectOptions(QStringLiteral("connect_timeout=5"));
    if (!db.open()) {
        qDebug() << "MIS database" << dbName << "on" << host << "did not open:" << db.lastError().text();
        return false;
    }
    return true;
}

void MisReportDatabase::remove()
{
    const QString name = QLatin1String(ConnectionName);
    if (!QSqlDatabase::contains(name))
        return;
    {
        // The inner block destroys this handle before removeDatabase(), which warns about a
        // connection still in use otherwise. The false keeps the lookup from opening a closed
        // connection.
        QSqlDatabase db = QSqlDatabase::database(name, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

void MisReportDatabase::buildColumnMap(MisBridge *bridge)
{
    if (!bridge->isMisDbFieldEmpty())
        return;
    QSqlQuery query(QSqlDatabase::database(QLatin1String(ConnectionName), false));
    query.exec(QStringLiteral("SELECT * FROM %1 ORDER BY %2 DESC LIMIT 1")
                   .arg(QLatin1String(TableName), QStringLiteral("endtime")));
    // A failed query has an empty record, so nothing is mapped and the next call tries again.
    const QSqlRecord record = query.record();
    for (int i = 0; i < record.count(); ++i)
        bridge->misDbFieldInsert(record.fieldName(i), i);
}

bool MisReportDatabase::reelsEndedBetween(const QDateTime &after, const QDateTime &before,
                                          QList<QList<QVariant> > *rows)
{
    // Cleared before the query, so a false return leaves no rows from an earlier call.
    rows->clear();
    QSqlQuery query(QSqlDatabase::database(QLatin1String(ConnectionName), false));
    query.setForwardOnly(true);
    // Table and column names cannot be bound, so arg() inserts them; the two question marks take
    // the bounds in the order they are added.
    query.prepare(QStringLiteral("SELECT * FROM %1 WHERE %2>? AND %2<? ORDER BY %2 ASC")
                      .arg(QLatin1String(TableName), QStringLiteral("endtime")));
    query.addBindValue(after);
    query.addBindValue(before);
    if (!query.exec()) {
        qDebug() << "MIS reel query failed:" << query.lastError().text();
        return false;
    }
    const QSqlRecord record = query.record();
    if (record.isEmpty())
        return false;
    while (query.next()) {
        QList<QVariant> row;
        row.reserve(record.count());
        for (int i = 0; i < record.count(); ++i)
            row.append(query.value(i));
        rows->append(row);
    }
    return true;
}
