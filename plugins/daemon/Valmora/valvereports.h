#pragma once
// The position and miss reports of one valve group on their way from the
// group's thread to the plugin's. Per valve it keeps only the newest
// position and the misses before and after it, so a controller that floods
// position records costs one entry per valve and one hand-over at a time,
// however much it sends.
//
//   group thread:  if (reports->putPosition(1, "D05", 12.3f)) emit signalReportsWaiting();
//   plugin thread: for (const ValveReports::Report &r : reports->take()) ...
//
// put...() returns true when it starts a hand-over (the reports were all
// taken): the caller then tells the other thread, once; take() takes them
// all, so at most one hand-over waits at any time. Within a valve the order
// that the plugin's counting needs is kept: the misses before the newest
// position, that position, the misses after it.
//
// Runs: put...() in the group's thread, take() in the plugin's thread; one
// mutex around the entries.
#include <QMutex>
#include <QString>
#include <QVector>

class ValveReports
{
public:
    struct Report
    {
        int index = 0; // the valve number; -1 for an address the group does not hold
        QString address;
        bool hasPosition = false;
        float position = 0.0f;
        int missesBefore = 0; // misses reported before the position (all, without one)
        int missesAfter = 0;  // misses reported after it
    };

    // More misses in a row than this change nothing: the lost alarm is
    // raised at 4 (asynchronous) or 5 (synchronous).
    static constexpr int MissesKept = 8;

    ValveReports(const QString &host, bool async) : m_host(host), m_async(async) {}

    // The group's host text and kind, for the plugin's reports.
    QString host() const { return m_host; }
    bool isAsync() const { return m_async; }

    // A position of valve index; the newest position of a valve wins.
    bool putPosition(int index, const QString &address, float position);
    // A miss of valve index.
    bool putMiss(int index, const QString &address);
    // Every waiting report, in the order the valves first reported; empties
    // the mailbox.
    QVector<Report> take();
    // How many valves have reports waiting.
    int waiting() const;

private:
    Report &entry(int index, const QString &address);

    const QString m_host;
    const bool m_async;
    mutable QMutex m_mutex;
    QVector<Report> m_reports;
};
