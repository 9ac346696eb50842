#pragma once
// One trend row on its way into a store, and the count of a recorder's rows
// that were stored.
#include "tarnel_global.h"

#include <QByteArray>
#include <QMutex>
#include <QString>

#include <functional>
#include <memory>

// Counts the stored rows of one recorder. The recorder and its rows waiting
// in a store share it; the recorder detaches it before it goes, so that a
// row stored later counts nowhere.
class TARNEL_EXPORT TrendTally
{
public:
    using Counter = std::function<void(int)>;
    explicit TrendTally(Counter counter) : m_mutex(QMutex::Recursive), m_counter(std::move(counter)) {}

    // Adds n stored rows (runs the counter in the calling thread).
    void stored(int n)
    {
        QMutexLocker locker(&m_mutex);
        if (m_counter && n > 0)
            m_counter(n);
    }
    // After this no count reaches the recorder; waits for a count running now.
    void detach()
    {
        QMutexLocker locker(&m_mutex);
        m_counter = nullptr;
    }

private:
    QMutex m_mutex; // recursive: a counter's own notifications may record again
    Counter m_counter;
};

// What became of a row given to a store.
enum class TrendRowState : quint8 {
    Pending, // not stored: the database could not be reached or had no space
    Stored,
    Refused  // cannot be stored: its name has no data table, or the database refused it
};

// How a failed statement is taken. A refused statement fails its rows; an
// outage (a lost connection, a full database or disk) holds them until the
// database takes them again (see docs/trendstore.md, "Outages").
enum class TrendFault : quint8 {
    None,    // nothing failed
    Refused, // the statement itself was refused: a missing table, a duplicate time, a row too large
    Lost,    // the server ended the connection: it is reopened
    Full     // the database or its disk is full: the connection stays, the rows wait for space
};

inline bool isOutage(TrendFault fault)
{
    return fault == TrendFault::Lost || fault == TrendFault::Full;
}

struct TrendRow
{
    QString name;    // the recorded name; its data table is looked up
    QString table;   // or the data table itself, when the caller names it
    QByteArray blob; // the values as stored
    qint64 msecs = 0; // the change's time, UTC milliseconds
    std::shared_ptr<TrendTally> tally; // counts the row once stored; may be null

    // What the row costs while it waits.
    qint64 weight() const { return blob.size() + 2 * (name.size() + table.size()) + 64; }
};
