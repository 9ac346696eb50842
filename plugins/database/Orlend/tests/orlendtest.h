#pragma once
// Helpers of the reel-report tests: the PostgreSQL server of
// scripts/services.sh (TARN_PG_* in the environment) with a schema of the test
// process's own, so that tests running side by side each have their own
// "_mis_reelreports"; psql as an operator runs it; dataset files.
#include "childprocess.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QtTest>

namespace orlendtest {

inline bool onCi()
{
    return qgetenv("CI") == "true";
}

inline QString env(const char *name)
{
    return qEnvironmentVariable(name);
}

// The schema of this process; every connection of the process (the
// service's included) reaches it first through PGOPTIONS.
inline QString schema()
{
    return QStringLiteral("orlend_test_%1").arg(QCoreApplication::applicationPid());
}

// Parameter lines that reach the test database, with the dataset file.
inline QStringList parameterLines(const QString &config)
{
    return {QStringLiteral("IP=") + env("TARN_PG_HOST"), QStringLiteral("PORT=") + env("TARN_PG_PORT"),
            QStringLiteral("NAME=") + env("TARN_PG_DB"), QStringLiteral("USER=") + env("TARN_PG_USER"),
            QStringLiteral("PASSWORD=") + env("TARN_PG_PASSWORD"), QStringLiteral("CONFIG=") + config};
}

// A connection of the test's own ("orlendtest") to the schema.
inline QSqlDatabase database()
{
    return QSqlDatabase::database(QStringLiteral("orlendtest"));
}

// Makes the schema (dropping one left behind) and points PGOPTIONS at it;
// false with the reason when there is no server.
inline bool setUp(QString *why)
{
    if (env("TARN_PG_PORT").isEmpty()) {
        *why = QStringLiteral("no PostgreSQL: TARN_PG_PORT is not set (scripts/services.sh start DIR; source DIR/env.sh)");
        return false;
    }
    qputenv("PGOPTIONS", "-c search_path=" + schema().toLatin1());
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("orlendtest"));
    db.setHostName(env("TARN_PG_HOST"));
    db.setPort(env("TARN_PG_PORT").toInt());
    db.setDatabaseName(env("TARN_PG_DB"));
    db.setUserName(env("TARN_PG_USER"));
    db.setPassword(env("TARN_PG_PASSWORD"));
    if (!db.open()) {
        *why = db.lastError().text();
        return false;
    }
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(schema()))
        || !q.exec(QStringLiteral("CREATE SCHEMA %1").arg(schema()))) {
        *why = q.lastError().text();
        return false;
    }
    return true;
}

inline void tearDown()
{
    if (!QSqlDatabase::contains(QStringLiteral("orlendtest")))
        return;
    {
        QSqlQuery q(database());
        q.exec(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(schema()));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("orlendtest"));
}

#define ORLEND_SET_UP()                                                                                            \
    do {                                                                                                           \
        QString why_;                                                                                              \
        if (!orlendtest::setUp(&why_)) {                                                                           \
            if (orlendtest::onCi())                                                                                \
                QFAIL(qPrintable(why_));                                                                           \
            QSKIP(qPrintable(why_));                                                                               \
        }                                                                                                          \
    } while (false)

// Runs one SQL command with psql (unaligned, tuples only); the output, or
// "psql failed: ..." .
inline QString psql(const QString &command, bool tuplesOnly = true)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("psql"));
    if (program.isEmpty())
        return QStringLiteral("psql failed: not installed");
    qputenv("PGPASSWORD", env("TARN_PG_PASSWORD").toUtf8());
    QStringList arguments{QStringLiteral("-X"),  QStringLiteral("-q"), QStringLiteral("-h"), env("TARN_PG_HOST"),
                          QStringLiteral("-p"),  env("TARN_PG_PORT"), QStringLiteral("-U"), env("TARN_PG_USER"),
                          QStringLiteral("-d"),  env("TARN_PG_DB"),   QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1")};
    if (tuplesOnly)
        arguments << QStringLiteral("-A") << QStringLiteral("-t");
    arguments << QStringLiteral("-c") << command;
    QString out;
    QString err;
    const int code = tarntest::runProgram(program, arguments, &out, &err, 30000);
    qunsetenv("PGPASSWORD");
    if (code != 0)
        return QStringLiteral("psql failed: ") + err;
    return out.trimmed();
}

// The number of reel rows, -1 when the table is missing.
inline int rowCount()
{
    QSqlQuery q(database());
    if (!q.exec(QStringLiteral("SELECT count(*) FROM _mis_reelreports")) || !q.next())
        return -1;
    return q.value(0).toInt();
}

inline void dropTable()
{
    QSqlQuery q(database());
    q.exec(QStringLiteral("DROP TABLE IF EXISTS _mis_reelreports"));
}

// One "Row" of a dataset file.
inline QByteArray row(const QString &dbField, const QString &searchValue, const QString &field)
{
    return QStringLiteral("  <Row><DBField>%1</DBField><SearchValue>%2</SearchValue><Field>%3</Field></Row>\n")
        .arg(dbField.toHtmlEscaped(), searchValue.toHtmlEscaped(), field.toHtmlEscaped())
        .toUtf8();
}

inline QByteArray dataSet(const QByteArray &rows)
{
    return "<?xml version=\"1.0\"?>\n<DataSet>\n" + rows + "</DataSet>\n";
}

// The publications of the standard dataset, below a prefix of the test's.
struct Names
{
    QString prefix;
    QString name(const char *n) const { return prefix + QLatin1String(n); }
    QString speed() const { return name("Speed"); }
    QString basisWeight() const { return name("BasisWeight"); }
    QString width() const { return name("Width"); }
    QString breaks() const { return name("Break"); }
    QString reelNumber() const { return name("ReelNo"); }
    QString grade() const { return name("Grade"); }
    QString moisture() const { return name("Moisture"); }
    QString onRatio() const { return name("Pump"); }
    QString other() const { return name("Other"); }
    QString turnUp() const { return name("TurnUp"); }
};

// The five required columns, a turn-up row and one column of every other kind.
inline QByteArray standardRows(const Names &n)
{
    return row(QStringLiteral("reelspeed"), n.speed(), QStringLiteral("Avg"))
           + row(QStringLiteral("BW_LastScan_Average"), n.basisWeight(), QStringLiteral("AVG"))
           + row(QStringLiteral("sheetwidth"), n.width(), QStringLiteral("value"))
           + row(QStringLiteral("break_times"), n.breaks(), QStringLiteral("BREAKTIMES"))
           + row(QStringLiteral("reelnumber"), n.reelNumber(), QStringLiteral("VALUE"))
           + row(QStringLiteral("grade"), n.grade(), QStringLiteral("STRING"))
           + row(QStringLiteral("moisture_2s"), n.moisture(), QStringLiteral("TWOSIGMA"))
           + row(QStringLiteral("pump_on"), n.onRatio(), QStringLiteral("PERCENTAGEON"))
           + row(QStringLiteral("other"), n.other(), QStringLiteral("CALIPER"))
           + row(QStringLiteral("turnup"), n.turnUp(), QStringLiteral("REELTURNUP"));
}

} // namespace orlendtest
