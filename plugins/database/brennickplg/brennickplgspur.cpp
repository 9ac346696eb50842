/*
 * Records chosen publications into a trend store and answers a window's requests about them.
 * SlotOpenDatabase opens the store and makes a subscriber for each name in its directory; later
 * names come in through addName, and sqlsubs holds the subscribers by name. Work on the store
 * first asks store() for the pointer, which is null once another store has replaced this one, and
 * runs inside guarded(), which turns a thrown QString into an error message. Results go out as
 * signals rather than return values. The skeleton slots save the directory with properties and
 * last values to a file and enter it again.
 */
#include "brennickplgspur.h"
#include "skeletonfile.h"
#include "trendcsv.h"

#include "definitions.h"
#include "filesave.h"
#include "memoryheap.h"
#include "publicationregistration.h"
#include "sqlinterfaces.h"
#include "sqlsubscriber.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>

// Defined here but also used by the plugin class, which builds its status object on this category.
Q_LOGGING_CATEGORY(lcBrennickPlg, "tarn.plugin.brennickplg")

namespace {
const QString kStoreClass = QStringLiteral("SQLBase");
// SlotOpenDatabase takes any other status for a failure, so this has to stay exactly the text the
// store returns on success.
const QString kOpen = QStringLiteral("Database Open");

QStringList sortedKeys(const QHash<QString, QString> &hash)
{
    // QHash keeps no order of its own; sorting gives the window's list and the skeleton file the
    // same order on each run.
    QStringList keys = hash.keys();
    std::sort(keys.begin(), keys.end());
    return keys;
}
} // namespace

// Only the address of status is kept, so the status object has to outlive the recorder.
BrennickPlgSpur::BrennickPlgSpur(SQLBase::dbtype type, const tarn::PluginStatus &status, bool deleteOld,
                                 QObject *parent, const QString &instance)
    : QObject(parent), m_status(&status), m_instance(instance)
{
    switch (type) {
    case SQLBase::postgres:
        db = new PostgresInterface(this);
        break;
    case SQLBase::sqlite:
        db = new SqliteInterface(this);
        break;
    default:
        db = new MySqlInterface(this);
        break;
    }
    // A MySQL or SQLite store is registered now; the next store made in the
    // process retires it.
    PublicationRegistration *cloud = GetCloudInstance();
    // Has to follow the construction of the store above. If the registry holds another store or
    // none at this point, m_registered is false and SlotNewClass ignores every announcement.
    m_registered = cloud->FindRegisteredClass(kStoreClass) == static_cast<void *>(db.data());
    connect(cloud, &PublicationRegistration::SignalNewClass, this, &BrennickPlgSpur::SlotNewClass,
            Qt::DirectConnection);

    if (deleteOld) {
        // Only created here; SlotOpenDatabase starts it, so no clean-up runs before the store has
        // been asked to open. Without deleteOld there is no timer and old rows stay.
        timer = new QTimer(this);
        timer->setInterval(deleteOldIntervalMs);
        connect(timer, &QTimer::timeout, this, &BrennickPlgSpur::SlotTimeout, Qt::QueuedConnection);
    }
}

BrennickPlgSpur::~BrennickPlgSpur()
{
    // Our own store going is no loss to report.
    disconnect(GetCloudInstance(), nullptr, this, nullptr);
    delete timer;
    timer = nullptr;
    // The subscribers were given the bare store pointer in record(), so they go before the store
    // does.
    qDeleteAll(sqlsubs);
    sqlsubs.clear();
    if (db)
        db->deleteLater();
}

SQLBase::dbtype BrennickPlgSpur::backendFor(const QString &typeText)
{
    // A part of the text is enough, in any case: "MySQL 8" gives mysql and "QSQLITE" gives sqlite.
    // Everything else, a misspelt type included, gives postgres.
    const QString upper = typeText.toUpper();
    if (upper.contains(QLatin1String("MYSQL")))
        return SQLBase::mysql;
    if (upper.contains(QLatin1String("SQLITE")))
        return SQLBase::sqlite;
    return SQLBase::postgres;
}

QString BrennickPlgSpur::defaultPort(SQLBase::dbtype type)
{
    return type == SQLBase::mysql ? QStringLiteral("3306") : QStringLiteral("5432");
}

void BrennickPlgSpur::setClock(std::function<QDateTime()> clock)
{
    m_clock = std::move(clock);
}

QDateTime BrennickPlgSpur::now() const
{
    // The hour and the cut-off of the clean-up are taken from here, so a set clock can move both.
    return m_clock ? m_clock() : QDateTime::currentDateTime();
}

QStringList BrennickPlgSpur::recordedNames() const
{
    QStringList names = sqlsubs.keys();
    std::sort(names.begin(), names.end());
    return names;
}

// ---------------------------------------------------------------- the store

void BrennickPlgSpur::SlotNewClass(QString className, bool valid)
{
    Q_UNUSED(valid)
    if (!m_registered || m_lost.load() || !className.contains(kStoreClass))
        return;
    // Any change of the registered store that leaves ours out retires ours:
    // the store that replaced it deletes it later.
    if (GetCloudInstance()->FindRegisteredClass(kStoreClass) != static_cast<void *>(db.data())) {
        // Set before the report, so that store() refuses the pointer from here on.
        m_lost = true;
        noteLost();
    }
}

SQLBase *BrennickPlgSpur::store()
{
    // The loss is final: once m_lost is set nothing in this class clears it, and callers get null
    // from then on. Each caller has to test for that before using the result.
    if (!m_lost.load() && db)
        return db.data();
    m_lost = true;
    noteLost();
    return nullptr;
}

void BrennickPlgSpur::noteLost()
{
    // The announcement and any later request can both find the store lost; exchange() lets only
    // the first of them report it.
    if (m_lostReported.exchange(true))
        return;
    reportFailure(QStringLiteral("instance %1 lost its trend store to a store made after it; it records and "
                                 "answers nothing more until it is loaded again")
                      .arg(m_instance));
}

void BrennickPlgSpur::reportFailure(const QString &text)
{
    m_status->error(QStringLiteral("BrennickPlg: ") + text);
}

void BrennickPlgSpur::guarded(const std::function<void()> &work)
{
    // The work runs at once in the caller's thread, so lambdas may capture locals by reference. A
    // throw drops the rest of the work but not the statements after guarded(), which therefore
    // have to cope with results that were never filled in. Exceptions of other types pass through.
    try {
        work();
    } catch (const QString &text) {
        reportFailure(text);
    }
}

// ---------------------------------------------------------------- recording

void BrennickPlgSpur::SlotOpenDatabase(QString DatabaseIP, QString DatabasePort, QString DatabaseName,
                                       QString DatabaseUser, QString DatabasePasswd)
{
    SQLBase *s = store();
    if (!s)
        return;
    QString status;
    guarded([&] { status = s->OpenDatabase(DatabaseIP, DatabasePort, DatabaseName, DatabaseUser, DatabasePasswd); });
    if (status != kOpen) {
        // An instance that records nothing is told in "Errors": the
        // connection is named, never the password.
        QString reason = status.isEmpty() ? QStringLiteral("the store could not make its tables") : status;
        // The test for an empty password matters: replacing an empty text would put "***" between
        // all the characters of the reason.
        if (!DatabasePasswd.isEmpty())
            reason.replace(DatabasePasswd, QStringLiteral("***"));
        m_status->error(
            QStringLiteral("BrennickPlg %1: trend store not opened (host %2, port %3, database %4, user %5): %6")
                .arg(m_instance, DatabaseIP, DatabasePort, DatabaseName, DatabaseUser, reason));
    }
    // Reached after a failed open too; a store that is not open reads as empty, so the loop then
    // adds no names. Names already recorded are skipped, which keeps a second open from doubling
    // their subscribers.
    guarded([&] {
        const QHash<QString, QString> tracking = s->getAllTracking();
        for (const QString &name : sortedKeys(tracking)) {
            if (sqlsubs.contains(name))
                continue;
            record(name, tracking.value(name));
            restore(name);
        }
    });
    if (timer)
        timer->start();
}

void BrennickPlgSpur::record(const QString &name, const QString &table)
{
    // The name must not be in sqlsubs yet: insert() would overwrite the older subscriber's entry
    // without deleting it, and it would go on existing beside the new one. Both callers check this
    // first.
    sqlsubs.insert(name, new SqlSubscriber(name, db.data(), this));
    emit SigSqlAdded(name, table);
}

void BrennickPlgSpur::restore(const QString &name)
{
    SQLBase *s = store();
    SqlSubscriber *sub = sqlsubs.value(name, nullptr);
    if (!s || !sub)
        return;
    // Only names with a property containing "tressel", in any case, get their value back. Their
    // newest stored row is handed to the subscriber as an update of type "local". The subscriber
    // has to exist already, which is why record() comes before restore().
    const ZentVArray properties = s->GetProperties(name);
    for (const QVariant &property : properties) {
        if (!property.toString().toLower().contains(QLatin1String("tressel")))
            continue;
        const QString table = s->getTableFromSub(name);
        if (table.isEmpty())
            return;
        const SQLBase::ZentMYSqlRecord row = s->GetLastDataRecordsFromTrendTable(table);
        if (!row.data.isEmpty())
            sub->Update(ZentList(row.data), 0, QVariant(QStringLiteral("local")));
    }
}

void BrennickPlgSpur::SlotAddSqlSub(QString name)
{
    guarded([&] { addName(name); });
}

void BrennickPlgSpur::addName(const QString &name)
{
    // Store calls in here may throw, so it has to be called inside guarded(), as both callers do.
    // Adding a recorded name again changes nothing and emits no signal.
    if (sqlsubs.contains(name))
        return;
    SQLBase *s = store();
    if (!s)
        return;
    // TrendThis gives a table only for a name new to the directory.
    QString table = s->TrendThis(name);
    if (table.isEmpty())
        table = s->getTableFromSub(name);
    if (table.isEmpty()) {
        // Without a table there is nothing to write to, so no subscriber is made and the window is
        // not told of the name.
        reportFailure(QStringLiteral("\"%1\" is not recorded: the trend store gave it no data table (a name has 1 to "
                                     "%2 characters; is the database open?)")
                          .arg(name)
                          .arg(skeleton::maxNameLength));
        return;
    }
    record(name, table);
    restore(name);
}

void BrennickPlgSpur::SlotTimeout()
{
    guarded([&] {
        const QDateTime current = now();
        // Lets the clean-up through from 13:31 to 13:59 only: at 13:30 the minute is not above 30,
        // and at 14:00 the hour no longer fits. Each timeout within that span runs it again.
        if (current.time().hour() != 13 || current.time().minute() <= 30)
            return;
        SQLBase *s = store();
        if (!s)
            return;
        m_status->message(
            QStringLiteral("Clean Database At %1").arg(current.toString(QStringLiteral("yyyy.MM.dd hh:mm:ss"))));
        // Calendar months, not days: on 15 June at 13:40 the cut-off is 15 March at 13:40. A table
        // whose newest row is from 1 May is trimmed; one whose newest row is from 10 January is
        // left alone.
        const QDateTime cutOff = current.addMonths(-3);
        for (const QString &name : recordedNames()) {
            const QString table = s->getTableFromSub(name);
            if (table.isEmpty())
                continue;
            // A table whose newest row is older than the cut-off stays whole:
            // a name that stopped changing keeps its last values.
            const SQLBase::ZentMYSqlRecord newest = s->GetLastDataRecordsFromTrendTable(table);
            if (newest.timeOf.isValid() && cutOff < newest.timeOf)
                s->DeleteDataRecordsFromTrendTable(table, cutOff);
        }
    });
}

// ---------------------------------------------------------------- set operations

void BrennickPlgSpur::SlotScratchSqlSub(QString name)
{
    // A name that is in the store but not recorded by this instance is left untouched.
    if (!sqlsubs.contains(name))
        return;
    emit SigSqlRemoved(name);
    // The subscriber goes before the store's data, so it can't write to a table that is being
    // removed. This happens even when the store is lost; then only the recording ends.
    delete sqlsubs.take(name);
    if (SQLBase *s = store())
        guarded([&] { s->ScratchSubscriber(name); });
}

void BrennickPlgSpur::SlotlRequestAllTarcking()
{
    SQLBase *s = store();
    if (!s)
        return;
    // The list comes from the store's directory, not from sqlsubs, so it can also hold names this
    // recorder has no subscriber for.
    guarded([&] {
        const QHash<QString, QString> tracking = s->getAllTracking();
        for (const QString &name : sortedKeys(tracking))
            emit SigSqlAdded(name, tracking.value(name));
    });
}

void BrennickPlgSpur::SlotRequestLastData(QString name)
{
    // The trigger is added only to the text shown: a name "Speed" with trigger "Tick" is sent as
    // "Speed:Tick", while the table and the properties are looked up under "Speed".
    QString display = name;
    if (SqlSubscriber *sub = sqlsubs.value(name, nullptr)) {
        const QString trigger = sub->GetTriggerText();
        if (!trigger.isEmpty())
            display += QLatin1Char(':') + trigger;
    }
    QString table;
    SQLBase::ZentMYSqlRecord row;
    if (SQLBase *s = store()) {
        guarded([&] {
            table = s->getTableFromSub(name);
            if (!table.isEmpty())
                row = s->GetLastDataRecordsFromTrendTable(table);
        });
    }
    // Sent even when the store is lost or a query threw, with whatever was found by then, so the
    // window gets an answer to each request.
    emit SigRequestLastData(display, table, row.timeOf, row.data);
    SlotRequestProperties(name);
}

void BrennickPlgSpur::SlotRequestProperties(QString name)
{
    ZentVArray properties;
    if (SQLBase *s = store())
        guarded([&] { properties = s->GetProperties(name); });
    emit SigProperties(name, properties);
}

void BrennickPlgSpur::SlotChangeProperties(QString name, ZentVArray properies)
{
    // An empty list is stored as this one text, so the name still has an entry to show.
    if (properies.isEmpty())
        properies = ZentVArray{QVariant(QStringLiteral("No Properties"))};
    SQLBase *s = store();
    if (!s)
        return;
    bool stored = false;
    guarded([&] { stored = s->ChangeProperties(name, properies); });
    // Reads the properties back from the store, so the window shows what was stored and not what
    // was sent. After a failed change it gets no answer.
    if (stored)
        SlotRequestProperties(name);
}

void BrennickPlgSpur::SlotRequestDataToCSV(QString name)
{
    SQLBase *s = store();
    if (!s)
        return;
    SQLBase::QDataLoggerRecord rows;
    guarded([&] {
        const QString table = s->getTableFromSub(name);
        if (table.isEmpty())
            return;
        const SQLBase::ZentMYSqlRecord last = s->GetLastDataRecordsFromTrendTable(table);
        if (!last.timeOf.isValid())
            return;
        // The day is counted back from the newest row, not from now. If that row is from 10 March
        // 14:00, the export starts at 9 March 14:00, so a name that stopped changing weeks ago
        // still gives rows.
        rows = s->GetDataRecordsFromTrendTable(table, last.timeOf.addDays(-1), last.timeOf);
    });
    const QByteArray content = trendcsv::content(name, rows);
    // With nothing to export, a file from an earlier export stays as it is.
    if (content.isEmpty())
        return;
    const QString folder = Definitions::GetJustApplicationPath();
    QDir().mkpath(folder);
    const QString file = folder + QLatin1Char('/') + trendcsv::fileName(name);
    QString why;
    if (!tarn::saveWholeFile(file, content, &why))
        reportFailure(QStringLiteral("CSV export %1 not written: %2").arg(file, why));
}

void BrennickPlgSpur::SlotScratchDB()
{
    // recordedNames() returns a separate list, so taking entries out of sqlsubs during the loop
    // does not disturb it. The subscribers are gone before the store is emptied.
    for (const QString &name : recordedNames()) {
        emit SigSqlRemoved(name);
        delete sqlsubs.take(name);
    }
    sqlsubs.clear();
    if (SQLBase *s = store())
        guarded([&] { s->ScratchSql(); });
}

void BrennickPlgSpur::SlotSaveSkelton(QString file)
{
    SQLBase *s = store();
    if (!s)
        return;
    guarded([&] {
        // A store that is not open reads as empty: writing that would
        // replace a good backup with an empty one.
        if (!s->isOpen()) {
            reportFailure(QStringLiteral("skeleton %1 not written: the trend store is not open").arg(file));
            return;
        }
        const QHash<QString, QString> tracking = s->getAllTracking();
        QList<SkeletonEntry> entries;
        // The whole list is gathered before the file is touched. A query that throws halfway
        // leaves guarded() before writeFile, and an earlier backup survives. A name without a data
        // table is still saved, without values.
        for (const QString &name : sortedKeys(tracking)) {
            SkeletonEntry entry;
            entry.name = name;
            entry.properties = MemoryHeap::toZentList(s->GetProperties(name));
            const QString table = s->getTableFromSub(name);
            if (!table.isEmpty())
                entry.values = s->GetLastDataRecordsFromTrendTable(table).data;
            entries.append(entry);
        }
        QString why;
        if (!skeleton::writeFile(file, entries, &why))
            reportFailure(QStringLiteral("skeleton %1 not written: %2").arg(file, why));
    });
}

void BrennickPlgSpur::SlotLoadSkelton(QString file)
{
    SQLBase *s = store();
    if (!s)
        return;
    if (!QFileInfo(file).isReadable()) {
        qCWarning(lcBrennickPlg).noquote() << "BrennickPlg: skeleton" << file << "cannot be read";
        return;
    }
    // Everything is read and checked before anything is entered.
    QList<SkeletonEntry> entries;
    QString why;
    if (!skeleton::readFile(file, &entries, &why)) {
        reportFailure(QStringLiteral("%1 is no skeleton file, nothing loaded: %2").arg(file, why));
        return;
    }
    guarded([&] {
        // The order within an entry matters. TrendThis enters the name first, so that properties
        // and values have something to belong to; addName comes last, so that its restore() finds
        // both. For a name already recorded addName returns at once, and the loaded values are not
        // sent to its subscriber. A throw ends the loop, and the entries before it stay entered.
        for (const SkeletonEntry &entry : qAsConst(entries)) {
            s->TrendThis(entry.name);
            if (!entry.properties.isEmpty())
                s->ChangeProperties(entry.name, MemoryHeap::toZentVArray(entry.properties));
            if (!entry.values.isEmpty())
                s->AddDataBySub(entry.name, MemoryHeap::toZentVArray(entry.values));
            addName(entry.name);
        }
    });
}
