// Reading trend rows.
#include "sqlbase.h"
#include "trenddialect.h"
#include "trendrowwriter.h"

#include "valuestream.h"

#include <QSqlQuery>

#include <limits>

namespace {

// Local times of many rows, made cheaply. A local QDateTime costs a look-up
// of the system's time zone each (several microseconds, most of a range
// read); a time carrying the UTC offset of its instant shows the same local
// wall-clock time and compares equal. The offset is looked up once per
// quarter hour of UTC time (zones change offset at most once in such a
// span), and row by row in a quarter hour that holds a change.
class LocalTimes
{
public:
    QDateTime at(qint64 msecs)
    {
        const qint64 quarter = msecs >= 0 ? msecs / kQuarterMs : (msecs + 1) / kQuarterMs - 1;
        if (quarter != m_quarter || !m_known) {
            m_quarter = quarter;
            m_known = true;
            const int first = offsetAt(quarter * kQuarterMs);
            m_offset = first == offsetAt(quarter * kQuarterMs + kQuarterMs - 1) ? first : kChanges;
        }
        const int offset = m_offset == kChanges ? offsetAt(msecs) : m_offset;
        return QDateTime::fromMSecsSinceEpoch(msecs, Qt::OffsetFromUTC, offset);
    }

private:
    static constexpr qint64 kQuarterMs = 15 * 60 * 1000;
    static constexpr int kChanges = std::numeric_limits<int>::min();
    static int offsetAt(qint64 msecs) { return QDateTime::fromMSecsSinceEpoch(msecs, Qt::LocalTime).offsetFromUtc(); }

    qint64 m_quarter = 0;
    bool m_known = false;
    int m_offset = 0;
};

} // namespace

// ---------------------------------------------------------------- rows

SQLBase::ZentMYSqlRecord SQLBase::recordOf(const QSqlQuery &query)
{
    ZentMYSqlRecord record;
    record.timeOf = QDateTime::fromMSecsSinceEpoch(query.value(0).toLongLong(), Qt::LocalTime);
    record.data = algo::vmath::ConvertToQVariantList(query.value(1).toByteArray());
    return record;
}

SQLBase::QDataLoggerRecord SQLBase::doGetRange(const QString &table, const QDateTime &from, const QDateTime &to)
{
    const qint64 fromMs = GetGMTFromLocal(from);
    const qint64 toMs = GetGMTFromLocal(to);
    QDataLoggerRecord rows;
    LocalTimes times;
    const auto add = [&](qint64 msecs, const QByteArray &blob) {
        ZentMYSqlRecord record;
        record.timeOf = times.at(msecs);
        record.data = algo::vmath::ConvertToQVariantList(blob);
        rows.append(record);
    };
    bool read = false;
    run(
        Run{"GetDataRecordsFromTrendTable", "Database find Error:", table, true, true},
        [&](QSqlQuery &q) {
            rows.clear();
            // PostgreSQL: in binary through libpq, a fraction of the driver's cost.
            if (m_writer && m_writer->canReadRange()) {
                read = m_writer->readRange(qualified(table), fromMs, toMs, add);
                if (read || m_writer->lost())
                    return read;
            }
            q.setForwardOnly(true);
            q.prepare(QStringLiteral("SELECT id_datetime, id_data FROM %1 WHERE id_datetime >= ? AND id_datetime <= ? "
                                     "ORDER BY id_datetime")
                          .arg(qualified(table)));
            q.addBindValue(fromMs);
            q.addBindValue(toMs);
            return q.exec();
        },
        [&](QSqlQuery &q) {
            if (read)
                return;
            while (q.next())
                add(q.value(0).toLongLong(), q.value(1).toByteArray());
        });
    return rows;
}

SQLBase::ZentMYSqlRecord SQLBase::doGetLast(const QString &table, const QDateTime *from, const QDateTime *to)
{
    // Without a time: the newest row not after the present (MySQL, SQLite) or
    // the newest row of all (PostgreSQL).
    const bool bounded = to || !dialect().lastRowUnbounded();
    const qint64 toMs = to ? GetGMTFromLocal(*to) : GetCurrentGMT() + 1;
    const qint64 fromMs = from ? GetGMTFromLocal(*from) : 0;
    QString where;
    if (from)
        where = QStringLiteral(" WHERE id_datetime >= ? AND id_datetime <= ?");
    else if (bounded)
        where = QStringLiteral(" WHERE id_datetime <= ?");
    ZentMYSqlRecord record;
    run(
        Run{"GetLastDataRecordsFromTrendTable", "Database find Error:", table, true, true},
        [&](QSqlQuery &q) {
            q.prepare(QStringLiteral("SELECT id_datetime, id_data FROM %1%2 ORDER BY id_datetime DESC LIMIT 1")
                          .arg(qualified(table), where));
            if (from)
                q.addBindValue(fromMs);
            if (bounded)
                q.addBindValue(toMs);
            return q.exec();
        },
        [&](QSqlQuery &q) {
            if (q.next())
                record = recordOf(q);
        });
    return record;
}
