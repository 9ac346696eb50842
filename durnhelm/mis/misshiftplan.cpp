/*
 * Works out the bounds of one report day and its shifts in the constructor and only reads them
 * afterwards. shiftOf turns an end time into a shift number, and shiftBegin and shiftEnd turn a
 * number back into bounds. What belongs to no shift gives 0 or an invalid time.
 */
#include "misshiftplan.h"

MisShiftPlan::MisShiftPlan(QDate date, QTime dayStart, QTime shift1Start, bool twoShiftPerDay)
    : m_twoShifts(twoShiftPerDay)
    , m_dayBegin(date, dayStart, Qt::LocalTime)
    , m_dayEnd(m_dayBegin.addDays(1))
    , m_shift1Begin(date, shift1Start, Qt::LocalTime)
    , m_shiftEnd(m_shift1Begin.addDays(1))
{
    if (m_twoShifts) {
        // addSecs counts elapsed time while addDays keeps the local clock time, so the last shift
        // absorbs a daylight saving change between the two dates.
        m_shift2Begin = m_shift1Begin.addSecs(43200);
    } else {
        m_shift2Begin = m_shift1Begin.addSecs(28800);
        m_shift3Begin = m_shift1Begin.addSecs(57600);
    }
}

int MisShiftPlan::shiftOf(const QDateTime &endTime) const
{
    if (!endTime.isValid())
        return 0;
    // A shift includes its begin and excludes its end: with three shifts from 06:00, an end time
    // of exactly 14:00 belongs to shift 2.
    if (m_shift1Begin <= endTime && endTime < m_shift2Begin)
        return 1;
    if (m_twoShifts)
        return m_shift2Begin <= endTime && endTime < m_shiftEnd ? 2 : 0;
    if (m_shift2Begin <= endTime && endTime < m_shift3Begin)
        return 2;
    if (m_shift3Begin <= endTime && endTime < m_shiftEnd)
        return 3;
    return 0;
}

QDateTime MisShiftPlan::shiftBegin(int shift) const
{
    switch (shift) {
    case 1:
        return m_shift1Begin;
    case 2:
        return m_shift2Begin;
    case 3:
        return m_twoShifts ? QDateTime() : m_shift3Begin;
    }
    return QDateTime();
}

QDateTime MisShiftPlan::shiftEnd(int shift) const
{
    switch (shift) {
    case 1:
        return m_shift2Begin;
    case 2:
        return m_twoShifts ? m_shiftEnd : m_shift3Begin;
    case 3:
        return m_twoShifts ? QDateTime() : m_shiftEnd;
    }
    return QDateTime();
}
