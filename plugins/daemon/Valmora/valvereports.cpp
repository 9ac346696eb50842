/*
 * Both put functions find or create the valve's entry under the mutex and fold the new report into
 * it. take() swaps the whole list out, so the next put finds it empty and returns true again.
 */
#include "valvereports.h"

#include <QMutexLocker>

// The caller must hold m_mutex; the reference points into m_reports and lasts only until the list
// changes.
ValveReports::Report &ValveReports::entry(int index, const QString &address)
{
    for (Report &report : m_reports) {
        if (report.index == index)
            return report;
    }
    Report report;
    report.index = index;
    report.address = address;
    m_reports.append(report);
    return m_reports.last();
}

bool ValveReports::putPosition(int index, const QString &address, float position)
{
    QMutexLocker locker(&m_mutex);
    const bool starts = m_reports.isEmpty();
    Report &report = entry(index, address);
    // The position it replaces goes; the misses around it stay before the new one.
    report.missesBefore = qMin(report.missesBefore + report.missesAfter, MissesKept);
    report.missesAfter = 0;
    report.hasPosition = true;
    report.position = position;
    report.address = address;
    return starts;
}

bool ValveReports::putMiss(int index, const QString &address)
{
    QMutexLocker locker(&m_mutex);
    const bool starts = m_reports.isEmpty();
    Report &report = entry(index, address);
    // Miss, position, miss, miss gives 1 before and 2 after; a further position turns that into 3
    // and 0.
    int &misses = report.hasPosition ? report.missesAfter : report.missesBefore;
    misses = qMin(misses + 1, MissesKept);
    return starts;
}

QVector<ValveReports::Report> ValveReports::take()
{
    QMutexLocker locker(&m_mutex);
    QVector<Report> taken;
    taken.swap(m_reports);
    return taken;
}

int ValveReports::waiting() const
{
    QMutexLocker locker(&m_mutex);
    return m_reports.size();
}
