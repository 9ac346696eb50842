/*
 * Checks the shift plan at the seconds where one shift passes into the next, for two and three
 * shifts a day. shiftOf runs once for each data row, builds a plan for a fixed date and looks up
 * an end time given as a day offset and a clock time. bounds checks the begin and end times
 * directly, with a shift start that differs from the day start.
 */
#include "misshiftplan.h"

#include <QTest>

// Day and shift bounds of one date and the shift a reel's end falls into.
class tst_MisShiftPlan : public QObject
{
    Q_OBJECT

private slots:
    void shiftOf_data()
    {
        QTest::addColumn<bool>("twoShifts");
        QTest::addColumn<QTime>("shift1Start");
        // Days added to the plan's date, so 1 with 05:59:59 is the early morning after it.
        QTest::addColumn<int>("dayOffset");
        QTest::addColumn<QTime>("end");
        QTest::addColumn<int>("shift");
        const QTime six(6, 0);
        QTest::newRow("3: shift 1 begins") << false << six << 0 << QTime(6, 0) << 1;
        // Belongs to the previous date's last shift, which this plan does not cover, hence 0.
        QTest::newRow("3: before shift 1") << false << six << 0 << QTime(5, 59, 59) << 0;
        QTest::newRow("3: last second of shift 1") << false << six << 0 << QTime(13, 59, 59) << 1;
        QTest::newRow("3: shift 2 begins") << false << six << 0 << QTime(14, 0) << 2;
        QTest::newRow("3: last second of shift 2") << false << six << 0 << QTime(21, 59, 59) << 2;
        QTest::newRow("3: shift 3 begins") << false << six << 0 << QTime(22, 0) << 3;
        QTest::newRow("3: last second of shift 3") << false << six << 1 << QTime(5, 59, 59) << 3;
        // Shift 3 ends where the next date's shift 1 begins; that instant is no longer part of
        // this plan.
        QTest::newRow("3: next day's shift 1") << false << six << 1 << QTime(6, 0) << 0;
        QTest::newRow("2: last second of shift 1") << true << six << 0 << QTime(17, 59, 59) << 1;
        // With two shifts, shift 2 begins 12 hours after 06:00, at 18:00.
        QTest::newRow("2: shift 2 begins") << true << six << 0 << QTime(18, 0) << 2;
        QTest::newRow("2: last second of shift 2") << true << six << 1 << QTime(5, 59, 59) << 2;
        QTest::newRow("2: next day") << true << six << 1 << QTime(6, 0) << 0;
        // Shift 3 runs from 23:00 to 07:00 here, so 06:30 counts to it although the report day has
        // ended at 06:00.
        QTest::newRow("3 from 07:00: 06:30 next day") << false << QTime(7, 0) << 1 << QTime(6, 30) << 3;
    }
    void shiftOf()
    {
        QFETCH(bool, twoShifts);
        QFETCH(QTime, shift1Start);
        QFETCH(int, dayOffset);
        QFETCH(QTime, end);
        QFETCH(int, shift);
        const QDate date(2026, 6, 10);
        // The day start stays at 06:00 in all rows, because shiftOf depends on the shift start
        // alone.
        const MisShiftPlan plan(date, QTime(6, 0), shift1Start, twoShifts);
        QCOMPARE(plan.shiftOf(QDateTime(date.addDays(dayOffset), end)), shift);
        // The same instant given in UTC falls into the same shift.
        QCOMPARE(plan.shiftOf(QDateTime(date.addDays(dayOffset), end).toUTC()), shift);
    }

    void bounds()
    {
        const QDate date(2026, 6, 10);
        // An hour apart, so that a mix-up of day start and shift start would show.
        const QDateTime at6(date, QTime(6, 0));
        const QDateTime at7(date, QTime(7, 0));
        const MisShiftPlan three(date, QTime(6, 0), QTime(7, 0), false);
        QCOMPARE(three.dayBeginTime(), at6);
        QCOMPARE(three.dayEndTime(), at6.addDays(1));
        QCOMPARE(three.shiftBegin(1), at7);
        // The shifts from 07:00 are expected to change at 15:00 and 23:00; each end must equal the
        // next begin, without a gap or an overlap.
        QCOMPARE(three.shiftEnd(1), at7.addSecs(8 * 3600));
        QCOMPARE(three.shiftBegin(2), at7.addSecs(8 * 3600));
        QCOMPARE(three.shiftEnd(2), at7.addSecs(16 * 3600));
        QCOMPARE(three.shiftBegin(3), at7.addSecs(16 * 3600));
        QCOMPARE(three.shiftEnd(3), at7.addDays(1));
        const MisShiftPlan two(date, QTime(6, 0), QTime(7, 0), true);
        QCOMPARE(two.shiftEnd(1), at7.addSecs(12 * 3600));
        QCOMPARE(two.shiftEnd(2), at7.addDays(1));
        // With two shifts, number 3 has no begin.
        QVERIFY(!two.shiftBegin(3).isValid());
        QCOMPARE(two.shiftOf(QDateTime()), 0);
    }
};

QTEST_GUILESS_MAIN(tst_MisShiftPlan)
#include "tst_misshiftplan.moc"
