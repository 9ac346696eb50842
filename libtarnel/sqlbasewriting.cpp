// Storing trend rows: the recorder's path and every AddData.
#include "sqlbase.h"
#include "sourceplace.h"
#include "trendrow.h"
#include "trendrowwriter.h"

#include "subscription.h"
#include "valuestream.h"

#include <QDebug>
#include <QHash>
#include <QMetaMethod>
#include <QSqlQuery>

#include <limits>

// ---------------------------------------------------------------- storing rows

bool SQLBase::doAddData(const QString &dataTable, const ZentVArray &values)
{
    // The name stays empty. A row that carries a table is written there directly, without a
    // look-up in the directory.
    TrendRow row;
    row.table = dataTable;
    row.blob = algo::vmath::ConvertToStream(values);
    row.msecs = GetCurrentGMT();
    return storeRow(row);
}

// True with an empty table means the name has no usable data table. That answer is not kept, so a
// name recorded later is found with its next row. A recorded table name that fails the check
// counts as no table.
bool SQLBase::tableOfLocked(const QString &name, QString *table)
{
    const auto kept = m_tableOf.constFind(name);
    if (kept != m_tableOf.constEnd()) {
        *table = kept.value();
        return true;
    }
    table->clear();
    QSqlQuery query(db);
    bool exists = false;
    if (!findNameLocked(query, name, &exists, table, nullptr))
        return false;
    if (!table->isEmpty() && !checkTableName(*table, "AddData"))
        table->clear();
    if (!table->isEmpty())
        m_tableOf.insert(name, *table);
    return true;
}

bool SQLBase::lastStampLocked(const QString &table, qint64 *last)
{
    const auto kept = m_lastStamp.constFind(table);
    if (kept != m_lastStamp.constEnd()) {
        *last = kept.value();
        return true;
    }
    QSqlQuery query(db);
    // MAX over an empty table still gives one row, holding null. That becomes the smallest qint64,
    // so any real time lies after it. A missing table makes the statement fail and the result
    // false.
    if (!query.exec(QStringLiteral("SELECT MAX(id_datetime) FROM %1").arg(qualified(table))) || !query.next())
        return false;
    *last = query.isNull(0) ? std::numeric_limits<qint64>::min() : query.value(0).toLongLong();
    // The kept stamp spares a query per row, but it does not see rows that another program adds.
    // When a write is refused, storeRows forgets it and reads it afresh.
    m_lastStamp.insert(table, *last);
    return true;
}

void SQLBase::forgetLocked(const QString &name, const QString &table)
{
    QString dataTable = table;
    if (!name.isEmpty()) {
        // With a name alone, the table comes from the kept directory entry, which therefore has to
        // be read before it is removed. With a table alone, m_tableOf is left untouched.
        if (dataTable.isEmpty())
            dataTable = m_tableOf.value(name);
        m_tableOf.remove(name);
    }
    if (dataTable.isEmpty())
        return;
    m_lastStamp.remove(dataTable);
    // The writer is given qualified names here as in insert, so that both mean the same table.
    if (m_writer)
        m_writer->forget(qualified(dataTable));
}

void SQLBase::forgetAllLocked()
{
    m_tableOf.clear();
    m_lastStamp.clear();
    if (m_writer)
        m_writer->forgetAll();
}

// Writes the rows listed in `which` as a unit: finds each row's table, gives it a free time, then
// inserts table by table. tables and stamps are filled at the same indices as rows. Yes does not
// mean that each row was stored, since a row whose name has no data table is skipped and shows an
// empty entry in tables.
SQLBase::Written SQLBase::writeLocked(const QVector<TrendRow> &rows, const QVector<int> &which,
                                      QVector<QString> &tables, QVector<qint64> &stamps)
{
    // These live outside the lambda because runLocked may run it a second time after a lost
    // connection. The second run then reuses the tables and times already chosen, which the check
    // for a landed commit depends on.
    bool resolved = false;
    bool sent = false; // the statement that makes the rows last was sent
    QVector<int> writable;
    QStringList order;                    // tables in order of first row
    QHash<QString, QVector<int>> groups;  // table -> its rows
    QHash<QString, qint64> newest;        // table -> newest time with these rows
    QString failure;

    const auto statement = [&](QSqlQuery &q) -> bool {
        if (sent) {
            // The connection broke around the commit: did it land?
            sent = false;
            // One row is enough to tell: several rows share a transaction, so they landed together
            // or not at all, and a single row is its own proof. Its time was chosen later than the
            // newest known in the table, so a row found there is taken as this one. If it is
            // missing, the writing below starts over.
            const int first = groups.value(order.first()).first();
            q.prepare(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE id_datetime = ?").arg(qualified(tables[first])));
            q.addBindValue(stamps[first]);
            if (!q.exec() || !q.next())
                return false;
            if (q.value(0).toInt() > 0)
                return true;
        }
        if (!resolved) {
            // An earlier run may have failed halfway through the loop; without clearing, its rows
            // would be listed twice.
            writable.clear();
            order.clear();
            groups.clear();
            newest.clear();
            for (const int i : which) {
                QString table = rows[i].table;
                if (table.isEmpty() && !tableOfLocked(rows[i].name, &table)) {
                    failure = QStringLiteral("look-up of %1 failed").arg(rows[i].name);
                    return false;
                }
                tables[i] = table;
                if (table.isEmpty())
                    continue; // not recorded
                if (!newest.contains(table)) {
                    qint64 last = 0;
                    if (!lastStampLocked(table, &last)) {
                        failure = QStringLiteral("no data table %1").arg(table);
                        return false;
                    }
                    // newest is a working copy that moves with each row. m_lastStamp takes it over
                    // only after success, so a failed write leaves no times marked as used.
                    newest.insert(table, last);
                    order.append(table);
                }
                // No change is lost and times keep rising: a time the table
                // holds already moves on to the next free millisecond.
                qint64 &last = newest[table];
                // If the table's newest time is 1000 and rows arrive with 1000, 1000 and 1005,
                // they are stored at 1001, 1002 and 1005.
                stamps[i] = qMax(rows[i].msecs, last + 1);
                last = stamps[i];
                groups[table].append(i);
                writable.append(i);
            }
            resolved = true;
        }
        // None of the names has a data table. This counts as success here; storeRows marks such
        // rows Refused by their empty table.
        if (writable.isEmpty())
            return true;
        if (!m_writer)
            return false;
        // Several rows go in together or not at all, across their tables too. A single row needs
        // no transaction, as its insert is its own commit.
        const bool transaction = writable.size() > 1;
        if (transaction && !m_writer->begin()) {
            failure = m_writer->error();
            return false;
        }
        for (const QString &table : qAsConst(order)) {
            const QVector<int> &group = groups.value(table);
            QVector<qint64> times(group.size());
            QVector<const QByteArray *> blobs(group.size());
            for (int k = 0; k < group.size(); ++k) {
                // The blobs are passed as pointers into rows, not copied, so rows must stay
                // unchanged until insert returns.
                times[k] = stamps[group[k]];
                blobs[k] = &rows[group[k]].blob;
            }
            // Without a transaction the insert itself makes the row last, so the flag is set
            // before the call. It stays set if the call fails, and a second run then checks
            // whether the row arrived.
            sent = !transaction;
            if (!m_writer->insert(qualified(table), times.constData(), blobs.constData(), group.size())) {
                failure = m_writer->error();
                if (transaction)
                    m_writer->rollback();
                return false;
            }
        }
        if (transaction) {
            // Set before the commit is sent: when the connection breaks during it, the rows may be
            // in the database although commit reports failure.
            sent = true;
            if (!m_writer->commit()) {
                failure = m_writer->error();
                m_writer->rollback();
                return false;
            }
        }
        sent = false;
        return true;
    };

    if (runLocked(Run{"AddData", nullptr, QString(), false, true}, statement)) {
        // The statement succeeded, so the newest times become the starting point for the next
        // call.
        for (auto it = newest.constBegin(); it != newest.constEnd(); ++it)
            m_lastStamp.insert(it.key(), it.value());
        return Written::Yes;
    }
    // An outage holds the rows: the connection is gone, or the database or
    // its disk is full.
    if (!db.isOpen() || m_fault == TrendFault::Full)
        return Written::Outage;
    qDebug().noquote() << "Database Error:" << failure << TARN_SOURCE_FILE << __LINE__;
    return Written::Refused;
}

bool SQLBase::storeRows(const QVector<TrendRow> &rows, QVector<TrendRowState> &states, QVector<qint64> &stamps)
{
    const int n = rows.size();
    // Every row starts as Pending, so returning early or stopping in an outage leaves the
    // untouched rows marked for another try.
    states.fill(TrendRowState::Pending, n);
    stamps.fill(0, n);
    QVector<QString> tables(n);
    bool available = true;
    {
        QMutexLocker locker(&classLock);
        if (!ensureOpenLocked())
            return false;
        QVector<int> which;
        for (int i = 0; i < n; ++i) {
            const TrendRow &row = rows[i];
            // A row with a table is judged by that table and its name is ignored; otherwise its
            // name is checked. Rows that fail are refused here and do not hold up the rest.
            if (row.table.isEmpty() ? checkName(row.name, "AddData") : checkTableName(row.table, "AddData"))
                which.append(i);
            else
                states[i] = TrendRowState::Refused;
        }
        const auto settle = [&](const QVector<int> &done, Written written) {
            for (const int i : done)
                states[i] = written == Written::Yes && !tables[i].isEmpty() ? TrendRowState::Stored : TrendRowState::Refused;
        };
        const Written all = writeLocked(rows, which, tables, stamps);
        if (all == Written::Outage) {
            available = false;
        } else if (all == Written::Yes) {
            settle(which, all);
        } else {
            // Something was refused: each table once more on its own, after
            // forgetting what was kept of it (another store may have changed
            // it), so that one bad table does not hold up the others.
            QStringList keys;
            QHash<QString, QVector<int>> groups;
            for (const int i : which) {
                // The leading letter keeps apart a row addressed by name and one addressed by
                // table when both texts are the same.
                const QString key = rows[i].table.isEmpty() ? QLatin1Char('n') + rows[i].name
                                                            : QLatin1Char('t') + rows[i].table;
                if (!groups.contains(key))
                    keys.append(key);
                groups[key].append(i);
            }
            for (const QString &key : qAsConst(keys)) {
                const QVector<int> &group = groups.value(key);
                const TrendRow &first = rows[group.first()];
                forgetLocked(first.name, first.table);
                const Written written = writeLocked(rows, group, tables, stamps);
                if (written == Written::Outage) {
                    // Groups settled before the outage keep their state; this group and the ones
                    // after it stay Pending.
                    available = false;
                    break;
                }
                settle(group, written);
            }
        }
    }
    // Emitted without the lock, so that a receiver may call the store.
    static const QMetaMethod added = QMetaMethod::fromSignal(&SQLBase::SignalValuesAdded);
    // Spares the loop, and a local time conversion per stored row, when nobody is connected.
    if (isSignalConnected(added)) {
        for (int i = 0; i < n; ++i) {
            if (states[i] == TrendRowState::Stored)
                emit SignalValuesAdded(rows[i].table.isEmpty() ? tables[i] : rows[i].table,
                                       QDateTime::fromMSecsSinceEpoch(stamps[i], Qt::LocalTime));
        }
    }
    return available;
}

bool SQLBase::storeRow(const TrendRow &row)
{
    QVector<TrendRowState> states;
    QVector<qint64> stamps;
    storeRows(QVector<TrendRow>{row}, states, stamps);
    // A row left Pending by an outage gives false as well. It is not kept here, so trying again is
    // up to the caller.
    return states.value(0) == TrendRowState::Stored;
}

// ---------------------------------------------------------------- plain operations

bool SQLBase::AddData(Subscription *sub)
{
    if (!sub)
        return false;
    TrendRow row;
    row.name = sub->text();
    row.blob = algo::vmath::ConvertToStream(sub->RequestAllValues(0));
    row.msecs = GetCurrentGMT();
    return storeRow(row);
}

bool SQLBase::AddData(Subscription *sub, QString dataTable)
{
    // An empty table has to be turned away here, because storeRows would take it to mean a look-up
    // by name, and this row has none.
    if (!sub || dataTable.isEmpty())
        return false;
    TrendRow row;
    row.table = dataTable;
    row.blob = algo::vmath::ConvertToStream(sub->RequestAllValues(0));
    row.msecs = GetCurrentGMT();
    return storeRow(row);
}

bool SQLBase::AddDataBySub(QString subName, ZentVArray va)
{
    // An empty array is not stored by this operation, whereas AddDataBySubscriptionName passes one
    // on.
    if (va.isEmpty())
        return false;
    TrendRow row;
    row.name = subName;
    row.blob = algo::vmath::ConvertToStream(va);
    row.msecs = GetCurrentGMT();
    return storeRow(row);
}

void SQLBase::AddDataBySubscriptionName(QString &name, ZentVArray &data)
{
    TrendRow row;
    row.name = name;
    row.blob = algo::vmath::ConvertToStream(data);
    row.msecs = GetCurrentGMT();
    // The result is dropped: a caller is not told when the name has no data table or the store is
    // in an outage.
    storeRow(row);
}

void SQLBase::SlotAddDataBySubscriptionName(QString name, ZentVArray data)
{
    // The slot takes its arguments by value, which gives the call the modifiable objects its
    // reference parameters require and suits queued connections.
    AddDataBySubscriptionName(name, data);
}
