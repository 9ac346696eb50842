#pragma once
#include <QDate>
#include <QDateTime>
#include <QTime>

// The report day and the shifts of one date, in local time.
//
// The day runs from the date at the day start to the same local time on the
// next date. Shift 1 begins on the date at its own start time; with two
// shifts shift 2 begins 12 hours later, with three shifts shift 2 begins 8
// and shift 3 16 hours later; the last shift ends at the shift 1 start time
// on the next date.
class MisShiftPlan
{
public:
    MisShiftPlan(QDate date, QTime dayStart, QTime shift1Start, bool twoShiftPerDay);

    QDateTime dayBeginTime() const { return m_dayBegin; }
    QDateTime dayEndTime() const { return m_dayEnd; }
    QDateTime shift1BeginTime() const { return m_shift1Begin; }
    QDateTime shift2BeginTime() const { return m_shift2Begin; }
    // Invalid with two shifts.
    QDateTime shift3BeginTime() const { return m_shift3Begin; }
    QDateTime shiftEndTime() const { return m_shiftEnd; }
    bool twoShiftPerDay() const { return m_twoShifts; }

    // The shift (1 to 3) of a reel that ended at endTime; 0 for none.
    int shiftOf(const QDateTime &endTime) const;
    // Begin and end of shift 1 to 3.
    QDateTime shiftBegin(int shift) const;
    QDateTime shiftEnd(int shift) const;

private:
    bool m_twoShifts;
    QDateTime m_dayBegin;
    QDateTime m_dayEnd;
    QDateTime m_shift1Begin;
    QDateTime m_shift2Begin;
    QDateTime m_shift3Begin;
    QDateTime m_shiftEnd;
};
