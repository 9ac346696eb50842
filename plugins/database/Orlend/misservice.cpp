/*
 * Keeps running figures for the current reel and writes one row per reel to a PostgreSQL table.
 * setupService opens the connection, makes a subscription per configured column, fits the table to
 * them and may take up the last row again; then the one-second timer starts. Each tick adds to the
 * times, length and production; a turn-up writes the row and clears the sums, and stopService
 * writes the unfinished reel as continuable. Column lists and bound values match because both walk
 * misSubscribers in its key order, so the map must not change between the two.
 */
#include "misservice.h"
#include "orlendlog.h"
#include "subscription.h"

#include <QFile>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTimer>
#include <QXmlStreamReader>

namespace mis_service {

const char *const MisService::ConnectionName = "orlend_dbconn";
const char *const MisService::TableName = "_mis_reelreports";

namespace {

// The eight columns every reel row has, in the order of the table.
const char *const FixedColumns[] = {"starttime", "endtime",    "totaltime",      "totallosttime",
                                    "length",    "production", "productionrate", "reelcontinue"};

// The columns whose statistics the service itself needs.
const char *const RequiredColumns[] = {"bw_lastscan_average", "reelspeed", "sheetwidth", "break_times",
                                       "reelnumber"};

// A float written with six significant digits.
double sixDigits(float value)
{
    // Turns 1234.5678 into 1234.57 and drops the tail a float shows as a double: 0.1f becomes 0.1,
    // not 0.100000001. With more than six digits before the point, whole digits are rounded too:
    // 1234567 becomes 1234570.
    return QString::number(double(value), 'g', 6).toDouble();
}

// Expects upper-case text. A text that matches nothing gives Unknown, which still makes a REAL
// column; turnUp tells the turn-up row, also Unknown, from those.
Field kindOf(const QString &upper, bool *turnUp)
{
    *turnUp = false;
    if (upper == QLatin1String("AVG"))
        return Avg;
    if (upper == QLatin1String("VALUE"))
        return Value;
    if (upper == QLatin1String("TWOSIGMA"))
        return TwoSigma;
    if (upper == QLatin1String("PERCENTAGEON"))
        return PercentageOn;
    if (upper == QLatin1String("BREAKTIMES"))
        return BreakTimes;
    if (upper == QLatin1String("STRING"))
        return Str;
    if (upper == QLatin1String("REELTURNUP"))
        *turnUp = true;
    return Unknown;
}

} // namespace

MisService::MisService(QString databaseIP, QString databasePort, QString databaseName, QString databaseUser,
                       QString databasePasswd, QString cfgFile, QObject *parent, Clock clock)
    : QObject(parent), databaseIP(databaseIP), databasePort(databasePort), databaseName(databaseName),
      databaseUser(databaseUser), databasePasswd(databasePasswd), cfgFile(cfgFile), sheetBrk(false),
      lastReelTurn(false), clock(std::move(clock))
{
    startTime = now();
    timer = new QTimer(this);
    timer->setInterval(1000);
    connect(timer, &QTimer::timeout, this, &MisService::slotTimeOut);
}

MisService::~MisService()
{
    stopService();
}

QDateTime MisService::now() const
{
    const QDateTime t = clock ? clock() : QDateTime::currentDateTime();
    // Rows hold whole seconds; the continued row is found by its start to the second.
    return QDateTime::fromSecsSinceEpoch(t.toSecsSinceEpoch());
}

bool MisService::isRecording() const
{
    return timer && timer->isActive();
}

// Expects a lower-case name; capitals fail. The names end up in SQL text, and \z, unlike $, also
// refuses a trailing line feed. 63 characters is the longest name PostgreSQL keeps uncut by
// default. "2nd_speed" fails on its first character, "length" on the list of fixed columns.
bool MisService::isColumnName(const QString &lowerName)
{
    static const QRegularExpression identifier(QStringLiteral("\\A[a-z_][a-z0-9_]{0,62}\\z"));
    if (!identifier.match(lowerName).hasMatch())
        return false;
    for (const char *fixed : FixedColumns)
        if (lowerName == QLatin1String(fixed))
            return false;
    return true;
}

// Each step needs the one before: the table check uses the subscriptions made from the file, and
// taking up the last row reads the columns that check adds. After a failure the timer stays off,
// so isRecording() remains false.
void MisService::setupService()
{
    if (!openDatabase()) {
        emit SignalError(QStringLiteral("[Orlend] Open Database Failed!"));
        return;
    }
    if (!readCfgXml()) {
        emit SignalError(QStringLiteral("[Orlend] Bad Config File!"));
        closeDatabase();
        return;
    }
    if (!checkDataTable()) {
        emit SignalError(QStringLiteral("[Orlend] Check Data Table Failed!"));
        closeDatabase();
        return;
    }
    reelContinue = isLastReelContinue();
    // Connected after the last reel is taken up, so no event can report a reel whose sums are not
    // loaded yet. The break_times entry exists here because readCfgXml refuses a file without it.
    connect(reelTurnUpSubscriber, &Subscription::SignalEventOccured, this, &MisService::slotReelTurnUp,
            Qt::QueuedConnection);
    connect(misSubscribers.value(QStringLiteral("break_times")), &Subscription::SignalEventOccured, this,
            &MisService::slotSheetBrk, Qt::QueuedConnection);
    timer->start();
}

// Runs once, by a call or from the destructor. The report comes before the connection is closed
// and the subscriptions are deleted, because it reads their results. Afterwards the map is empty
// and the turn-up pointer null, so an event slot that still runs returns early.
void MisService::stopService()
{
    if (stopped)
        return;
    stopped = true;
    if (timer) {
        timer->stop();
        delete timer;
        timer = nullptr;
    }
    // The interrupted reel, continuable; after a failed set-up the statement fails.
    if (reelContinue)
        reelReportLastReel(false);
    else
        reelReport(false);
    closeDatabase();
    qDeleteAll(misSubscribers);
    misSubscribers.clear();
    delete reelTurnUpSubscriber;
    reelTurnUpSubscriber = nullptr;
}

bool MisService::openDatabase()
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QLatin1String(ConnectionName));
    db.setHostName(databaseIP);
    db.setPort(databasePort.toInt());
    db.setDatabaseName(databaseName);
    db.setUserName(databaseUser);
    db.setPassword(databasePasswd);
    // Limits how long open() can hold the calling thread on a host that does not answer; libpq
    // counts in seconds.
    db.setConnectOptions(QStringLiteral("connect_timeout=5"));
    if (db.open())
        return true;
    qCWarning(lcOrlend).noquote() << QStringLiteral("Open of database \"%1\" on %2 port %3 as \"%4\" failed:")
                                         .arg(databaseName, databaseIP, databasePort, databaseUser)
                                  << db.lastError().text();
    return false;
}

// removeDatabase expects all handles to be gone, so the local QSqlDatabase ends with the inner
// block first. The check at the top lets a second call do nothing.
void MisService::closeDatabase()
{
    if (!QSqlDatabase::contains(QLatin1String(ConnectionName)))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(QLatin1String(ConnectionName), false);
        db.close();
    }
    QSqlDatabase::removeDatabase(QLatin1String(ConnectionName));
}

// Parses into local columns and replaces the subscriptions after every check has passed, so a bad
// file leaves the present ones alone. A second Row with the same DBField replaces the first, and
// of several turn-up rows the last one counts.
bool MisService::readCfgXml()
{
    QFile file(cfgFile);
    if (cfgFile.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        qCWarning(lcOrlend).noquote() << QStringLiteral("Dataset file \"%1\" cannot be read").arg(cfgFile);
        return false;
    }
    QXmlStreamReader xml(&file);
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("DataSet")) {
        qCWarning(lcOrlend).noquote() << QStringLiteral("Dataset file \"%1\": the first element is not DataSet")
                                             .arg(cfgFile);
        return false;
    }
    qCDebug(lcOrlend) << "Reading MIS dataset config...";

    struct Column
    {
        QString searchValue;
        Field kind;
    };
    QMap<QString, Column> columns;
    QString turnUpName;
    bool turnUpRead = false;
    bool badName = false;
    // readNextStartElement() returns false at the parent's end tag and on malformed XML alike;
    // hasError() after the loop tells the two apart. Unknown elements are skipped with their
    // children so that the nesting stays right.
    while (xml.readNextStartElement()) {
        if (xml.name() != QLatin1String("Row")) {
            xml.skipCurrentElement();
            continue;
        }
        QString dbField;
        QString searchValue;
        QString fieldText;
        while (xml.readNextStartElement()) {
            if (xml.name() == QLatin1String("DBField"))
                dbField = xml.readElementText().toLower();
            else if (xml.name() == QLatin1String("SearchValue"))
                searchValue = xml.readElementText();
            else if (xml.name() == QLatin1String("Field"))
                fieldText = xml.readElementText().toUpper();
            else
                xml.skipCurrentElement();
        }
        bool turnUp = false;
        const Field kind = kindOf(fieldText, &turnUp);
        if (turnUp) {
            turnUpName = searchValue;
            turnUpRead = true;
            continue;
        }
        if (!isColumnName(dbField)) {
            qCWarning(lcOrlend).noquote()
                << QStringLiteral("Dataset file \"%1\": \"%2\" is no column name (letters, digits and \"_\", not "
                                  "starting with a digit, at most 63, none of the eight fixed columns)")
                       .arg(cfgFile, dbField);
            // Noted instead of returning at once, so one run logs all the bad names.
            badName = true;
            continue;
        }
        columns.insert(dbField, Column{searchValue, kind});
    }
    if (xml.hasError()) {
        qCWarning(lcOrlend).noquote() << QStringLiteral("Dataset file \"%1\", line %2: %3")
                                             .arg(cfgFile)
                                             .arg(xml.lineNumber())
                                             .arg(xml.errorString());
        return false;
    }
    if (badName)
        return false;
    if (!turnUpRead) {
        qCWarning(lcOrlend).noquote() << QStringLiteral("Dataset file \"%1\" has no turn-up row").arg(cfgFile);
        return false;
    }
    for (const char *required : RequiredColumns) {
        if (!columns.contains(QLatin1String(required))) {
            qCWarning(lcOrlend).noquote()
                << QStringLiteral("Dataset file \"%1\" lacks the column \"%2\"").arg(cfgFile, QLatin1String(required));
            return false;
        }
    }

    qDeleteAll(misSubscribers);
    misSubscribers.clear();
    for (auto it = columns.cbegin(); it != columns.cend(); ++it)
        misSubscribers.insert(it.key(), new MisSubscription(it->searchValue, it->kind, this));
    delete reelTurnUpSubscriber;
    reelTurnUpSubscriber = new Subscription(turnUpName, this);
    return true;
}

// Quoting lets a reserved word such as "user" serve as a column name. Without a valid connection
// plain double quotes are enough, since isColumnName admits no quote character.
QString MisService::quoted(const QString &column) const
{
    QSqlDatabase db = QSqlDatabase::database(QLatin1String(ConnectionName), false);
    if (db.isValid() && db.driver())
        return db.driver()->escapeIdentifier(column, QSqlDriver::FieldName);
    return QLatin1Char('"') + column + QLatin1Char('"');
}

// Has to agree with what reelValues binds: a 64-bit integer for BreakTimes, text for Str, a double
// for the rest. A kind changed in the dataset file does not alter an existing column, since
// checkDataTable goes by name.
QString MisService::columnType(Field kind)
{
    switch (kind) {
    case BreakTimes:
        return QStringLiteral("BIGINT");
    case Str:
        return QStringLiteral("TEXT");
    default:
        return QStringLiteral("REAL");
    }
}

// Adds the columns the table lacks and takes none away: one that is no longer configured stays and
// gets no value in new rows. to_regclass gives NULL for an unknown table instead of an error, so a
// missing table can be told from a failed query.
bool MisService::checkDataTable()
{
    bool exists = false;
    {
        QSqlQuery query(QSqlDatabase::database(QLatin1String(ConnectionName), false));
        // The table as the statements below see it: through the connection's search path.
        const QString statement = QStringLiteral("SELECT to_regclass('%1') IS NOT NULL").arg(QLatin1String(TableName));
        if (!query.exec(statement) || !query.next()) {
            qCWarning(lcOrlend).noquote() << statement << query.lastError().text();
            return false;
        }
        exists = query.value(0).toBool();
    }
    if (!exists)
        return createDataTable();

    QStringList additions;
    for (auto it = misSubscribers.cbegin(); it != misSubscribers.cend(); ++it)
        additions << QStringLiteral("ADD COLUMN IF NOT EXISTS %1 %2").arg(quoted(it.key()), columnType(it.value()->getField()));
    if (additions.isEmpty())
        return true;
    return dbQueryExec(QStringLiteral("ALTER TABLE %1 %2").arg(QLatin1String(TableName), additions.join(QStringLiteral(", "))));
}

// Makes the eight fixed columns and leaves the others to checkDataTable, which now finds the table
// and so does not come back here. endtime is the primary key and holds whole seconds, so two rows
// cannot end in the same second.
bool MisService::createDataTable()
{
    const QString statement =
        QStringLiteral("CREATE TABLE %1 (starttime TIMESTAMPTZ, endtime TIMESTAMPTZ PRIMARY KEY, totaltime BIGINT, "
                       "totallosttime BIGINT, length REAL, production REAL, productionrate REAL, reelcontinue BOOLEAN)")
            .arg(QLatin1String(TableName));
    if (!dbQueryExec(statement))
        return false;
    return checkDataTable();
}

// Takes the newest row as the current reel if it is marked continuable and ended less than 60
// minutes ago. The division drops the remainder: 3599 s give 59 and the reel goes on, 3600 s give
// 60 and a new one begins. When the result is false, the start and the sums are unchanged.
bool MisService::isLastReelContinue()
{
    QMutexLocker locker(&classLock);
    QSqlQuery query(QSqlDatabase::database(QLatin1String(ConnectionName), false));
    // The two instants as seconds since the epoch, whatever the session's time zone.
    const QString statement = QStringLiteral("SELECT *, floor(extract(epoch FROM starttime))::bigint, "
                                             "floor(extract(epoch FROM endtime))::bigint FROM %1 "
                                             "ORDER BY endtime DESC LIMIT 1")
                                  .arg(QLatin1String(TableName));
    if (!query.exec(statement)) {
        qCWarning(lcOrlend).noquote() << statement << query.lastError().text();
        return false;
    }
    if (!query.next())
        return false;
    const QSqlRecord record = query.record();
    const int fields = record.count();
    // The two computed columns follow those of the table, so they are read from the end, however
    // many columns the table has.
    const qint64 startSecs = query.value(fields - 2).toLongLong();
    const qint64 endSecs = query.value(fields - 1).toLongLong();
    const bool continuable = query.value(record.indexOf(QStringLiteral("reelcontinue"))).toBool();
    const qint64 minutes = (now().toSecsSinceEpoch() - endSecs) / 60;
    qCDebug(lcOrlend).noquote() << "Last Reel: " << QDateTime::fromSecsSinceEpoch(endSecs).toString(Qt::ISODate)
                                << " Continue? " << continuable << " Mins to now: " << minutes;
    if (!continuable || minutes >= 60)
        return false;

    // reelReportLastReel later finds the row by this start.
    startTime = QDateTime::fromSecsSinceEpoch(startSecs);
    totalTime = query.value(record.indexOf(QStringLiteral("totaltime"))).toUInt();
    totalLostTime = query.value(record.indexOf(QStringLiteral("totallosttime"))).toUInt();
    length = query.value(record.indexOf(QStringLiteral("length"))).toFloat();
    production = query.value(record.indexOf(QStringLiteral("production"))).toFloat();
    // Each statistic gets its stored result back with the seconds without and with breaks: a
    // totaltime of 3600 and a totallosttime of 600 pass 3000 and 3600.
    for (auto it = misSubscribers.cbegin(); it != misSubscribers.cend(); ++it) {
        const int column = record.indexOf(it.key());
        it.value()->setMisData(column < 0 ? QVariant() : query.value(column), totalTime - totalLostTime, totalTime);
    }
    return true;
}

// Gives the values of the fixed columns from endtime on, then one per statistic in map order.
// starttime is left out because the INSERT needs it first and the UPDATE last, in its WHERE. The
// rate is production per hour: 5 in 1800 s gives 10, and a reel of zero seconds gives 0 instead of
// a division by zero.
QVariantList MisService::reelValues(bool reelChanged, const QDateTime &endTime) const
{
    const float rate = totalTime == 0 ? 0.0f : production / float(totalTime) * 3600.0f;
    QVariantList values{QVariant(endTime),          QVariant(qlonglong(totalTime)), QVariant(qlonglong(totalLostTime)),
                        QVariant(sixDigits(length)), QVariant(sixDigits(production)), QVariant(sixDigits(rate)),
                        QVariant(!reelChanged)};
    for (MisSubscription *statistic : misSubscribers) {
        const QVariant result = statistic->getResult();
        switch (statistic->getField()) {
        case Str:
            values << QVariant(result.toString());
            break;
        case BreakTimes:
            values << QVariant(qlonglong(result.toFloat()));
            break;
        default:
            values << QVariant(double(result.toFloat()));
            break;
        }
    }
    return values;
}

// Inserts the reel as a new row. On success the next reel starts at this one's end, without a gap;
// on failure startTime and the sums stay, so the reel goes on and the next successful report
// covers it whole.
bool MisService::reelReport(bool reelChanged)
{
    const QDateTime endTime = now();
    QStringList columns{QStringLiteral("starttime")};
    for (int i = 1; i < 8; ++i)
        columns << QLatin1String(FixedColumns[i]);
    for (auto it = misSubscribers.cbegin(); it != misSubscribers.cend(); ++it)
        columns << quoted(it.key());
    QStringList marks;
    for (int i = 0; i < columns.size(); ++i)
        marks << QStringLiteral("?");
    const QString statement = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                  .arg(QLatin1String(TableName), columns.join(QStringLiteral(", ")),
                                       marks.join(QStringLiteral(", ")));
    QVariantList values{QVariant(startTime)};
    values << reelValues(reelChanged, endTime);
    if (!dbQueryExec(statement, values))
        return false;
    startTime = endTime;
    return true;
}

// Updates the row the continued reel was loaded from and leaves its starttime alone, so the row
// spans the interruption as well. The marks are bound by position: seven fixed columns, the
// statistics, then the start for the WHERE.
bool MisService::reelReportLastReel(bool reelChanged)
{
    const QDateTime endTime = now();
    QStringList sets;
    for (int i = 1; i < 8; ++i)
        sets << QStringLiteral("%1 = ?").arg(QLatin1String(FixedColumns[i]));
    for (auto it = misSubscribers.cbegin(); it != misSubscribers.cend(); ++it)
        sets << QStringLiteral("%1 = ?").arg(quoted(it.key()));
    const QString statement = QStringLiteral("UPDATE %1 SET %2 WHERE date_trunc('second', starttime) = ?")
                                  .arg(QLatin1String(TableName), sets.join(QStringLiteral(", ")));
    QVariantList values = reelValues(reelChanged, endTime);
    values << QVariant(startTime);
    int rows = 0;
    if (!dbQueryExec(statement, values, &rows))
        return false;
    if (rows == 0) {
        // The continued row is gone (deleted meanwhile): the reel becomes a row of its own.
        qCWarning(lcOrlend).noquote() << "The row of the continued reel started"
                                      << startTime.toString(Qt::ISODate) << "is gone: the reel is inserted anew";
        return reelReport(reelChanged);
    }
    startTime = endTime;
    return true;
}

// Leaves startTime alone: the report that ran before has already moved it to the new reel's start.
void MisService::cleanReelData()
{
    for (MisSubscription *statistic : misSubscribers)
        statistic->cleanMisData();
    totalTime = 0;
    totalLostTime = 0;
    length = 0.0f;
    production = 0.0f;
}

// Runs one statement at a time under classLock. Values go to the question marks in list order, so
// their number and order have to follow the statement text.
bool MisService::dbQueryExec(const QString &statement, const QVariantList &values, int *rowsAffected)
{
    QMutexLocker locker(&classLock);
    QSqlDatabase db = QSqlDatabase::database(QLatin1String(ConnectionName), false);
    if (!db.isOpen()) {
        qCWarning(lcOrlend).noquote() << statement << "not run: the database is not open";
        return false;
    }
    QSqlQuery query(db);
    bool ok = false;
    // PostgreSQL cannot prepare CREATE TABLE or ALTER TABLE; those come here without values and
    // run directly.
    if (values.isEmpty()) {
        ok = query.exec(statement);
    } else {
        ok = query.prepare(statement);
        if (ok) {
            for (const QVariant &value : values)
                query.addBindValue(value);
            ok = query.exec();
        }
    }
    if (!ok) {
        qCWarning(lcOrlend).noquote() << statement << query.lastError().text();
        return false;
    }
    if (rowsAffected)
        *rowsAffected = query.numRowsAffected();
    return true;
}

// Takes 0 alone as an unbroken sheet: another number, or a value that cannot be read, counts as a
// break, and each tick is then lost time.
void MisService::slotSheetBrk(qint16 index, qint16 count, QVariant src)
{
    Q_UNUSED(count)
    Q_UNUSED(src)
    MisSubscription *breaks = misSubscribers.value(QStringLiteral("break_times"));
    if (index != 0 || !breaks)
        return;
    bool ok = false;
    const unsigned int value = breaks->getSnglValue(0).toUInt(&ok);
    sheetBrk = !(ok && value == 0);
}

// Acts on the change from zero to non-zero: the readings 0, 1, 1, 0, 1 end two reels. An
// unreadable value ends none.
void MisService::slotReelTurnUp(qint16 index, qint16 count, QVariant src)
{
    Q_UNUSED(count)
    Q_UNUSED(src)
    if (index != 0 || !reelTurnUpSubscriber)
        return;
    bool ok = false;
    const unsigned int value = reelTurnUpSubscriber->getSnglValue(0).toUInt(&ok);
    const bool state = ok && value != 0;
    if (ok && !lastReelTurn.value() && state) {
        qCDebug(lcOrlend) << "Reel Turn Up Happen";
        // The sums are cleared after a successful write; after a failed one they run on, and
        // reelContinue stays set so that the next turn-up updates the same row. The later start()
        // begins a full new second.
        timer->stop();
        if (reelContinue) {
            if (reelReportLastReel(true)) {
                reelContinue = false;
                cleanReelData();
            }
        } else if (reelReport(true)) {
            cleanReelData();
        }
        timer->start();
    }
    lastReelTurn = state;
}

// Each tick counts as one second, whatever time really passed. The break state is read once, so
// the statistics and the sums agree within a tick.
void MisService::slotTimeOut()
{
    const bool broken = sheetBrk.value();
    for (MisSubscription *statistic : misSubscribers)
        statistic->misDataCalc(broken);
    totalTime += 1;
    if (broken) {
        totalLostTime += 1;
        return;
    }
    MisSubscription *speedStat = misSubscribers.value(QStringLiteral("reelspeed"));
    MisSubscription *bwStat = misSubscribers.value(QStringLiteral("bw_lastscan_average"));
    MisSubscription *widthStat = misSubscribers.value(QStringLiteral("sheetwidth"));
    if (!speedStat || !bwStat || !widthStat)
        return;
    bool ok = false;
    const float speed = speedStat->getSnglValue(0).toFloat(&ok);
    if (!ok || !(speed > 0.0f))
        return;
    // The speed is taken per minute, so 600 adds 10 to length each second. With bw 50 and width
    // 3000, production grows by 50 * 10 * 3000 / 1000 / 1000 = 1.5. Length grows even when bw or
    // width is unusable.
    length += speed / 60.0f;
    bool bwOk = false;
    bool widthOk = false;
    const float bw = bwStat->getSnglValue(0).toFloat(&bwOk);
    const float width = widthStat->getSnglValue(0).toFloat(&widthOk);
    if (bwOk && widthOk && bw > 0.0f && width > 0.0f)
        production += bw * speed / 60.0f * width / 1000.0f / 1000.0f;
}

} // namespace mis_service
