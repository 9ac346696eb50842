#pragma once
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

class MisBridge;

// The MIS report dock's own PostgreSQL connection "misreport_dbconn" to the
// database of the reel-report plugin, and the two reads it makes of the
// table "_mis_reelreports". The connection belongs to the GUI thread.
class MisReportDatabase
{
public:
    static const char *const ConnectionName;
    static const char *const TableName;

    // Opens the connection (replacing one of that name) with a connect
    // timeout of 5 s; the result of opening.
    static bool open(const QString &host, const QString &port, const QString &user,
                     const QString &password, const QString &dbName);
    // Closes and removes the connection.
    static void remove();

    // While the bridge's column map is empty, maps every column of the
    // table's newest row to its position. A missing table leaves it empty.
    static void buildColumnMap(MisBridge *bridge);

    // The rows of the reels that ended strictly between after and before,
    // oldest first, each with every column in table order. The bounds are
    // passed as points in time, so the result does not depend on the time
    // zone of the server or of the connection. False when the query failed.
    static bool reelsEndedBetween(const QDateTime &after, const QDateTime &before,
                                  QList<QList<QVariant> > *rows);
};
