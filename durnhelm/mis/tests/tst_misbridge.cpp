/*
 * Checks how the bridge turns a report name and a column name into a value, a list, a sum or an
 * average, without a database or widgets. fill maps four columns and loads five reels, spread over
 * three shifts, with gaps placed on purpose. Each data row builds a fresh bridge and fills it, so
 * no case sees the state of another. The last test covers clearing, the forwarded interval and the
 * edit-mode flag.
 */
#include "misbridge.h"

#include <QSignalSpy>
#include <QTest>

// The bridge members that answer report pages, over rows set up by hand as
// the dock would load them.
class tst_MisBridge : public QObject
{
    Q_OBJECT

private:
    // Columns: starttime, endtime, length, grade. Reel 3 has a short row, reel
    // 2 a length that is no number, reel 4 an SQL NULL length.
    static void fill(MisBridge &bridge)
    {
        // The indexes must match the order of the values in the rows below, since rows carry no
        // column names.
        bridge.misDbFieldInsert(QStringLiteral("starttime"), 0);
        bridge.misDbFieldInsert(QStringLiteral("endtime"), 1);
        bridge.misDbFieldInsert(QStringLiteral("length"), 2);
        bridge.misDbFieldInsert(QStringLiteral("grade"), 3);
        const QDateTime t(QDate(2026, 6, 10), QTime(7, 0));
        // The lengths that count are 10.5 and 4.5; the three reels between them each lack a usable
        // length in a different way, which the expected sums and averages rely on.
        const QList<QList<QVariant> > rows = {
            {t, t.addSecs(600), 10.5, QStringLiteral("A")},
            {t, t.addSecs(1200), QStringLiteral("n/a"), QStringLiteral("B")},
            {t, t.addSecs(1800)},
            {t, t.addSecs(2400), QVariant(QVariant::Double), QStringLiteral("D")},
            {t, t.addSecs(3000), 4.5, QStringLiteral("E")},
        };
        // The position in this loop makes the reel number: the first row appended is "Reel #1".
        for (const QList<QVariant> &row : rows)
            bridge.misReelReportAppend(row);
        // The bridge does not sort rows into shifts itself; the caller does, here two reels, one
        // and two.
        bridge.misShift1ReportAppend(rows.at(0));
        bridge.misShift1ReportAppend(rows.at(1));
        bridge.misShift2ReportAppend(rows.at(2));
        bridge.misShift3ReportAppend(rows.at(3));
        bridge.misShift3ReportAppend(rows.at(4));
    }

private slots:
    void reelValue_data()
    {
        QTest::addColumn<QString>("rptname");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("first reel") << "Reel #1" << "length" << QVariant(10.5);
        QTest::newRow("second reel") << "Reel #2" << "grade" << QVariant(QStringLiteral("B"));
        // Reel numbers start at 1, so 0 must give an invalid value and not the first or last row.
        QTest::newRow("reel 0") << "Reel #0" << "length" << QVariant();
        // Five reels are loaded, so 6 is the first number past the end.
        QTest::newRow("beyond the loaded reels") << "Reel #6" << "length" << QVariant();
        QTest::newRow("negative") << "Reel #-1" << "length" << QVariant();
        QTest::newRow("not a number") << "Reel #x" << "length" << QVariant();
        // Reel 3 exists and "grade" is mapped to index 3, but its row holds just two values.
        QTest::newRow("short row") << "Reel #3" << "grade" << QVariant();
        QTest::newRow("unmapped column") << "Reel #1" << "speed" << QVariant();
        QTest::newRow("column names are case-sensitive") << "Reel #1" << "Length" << QVariant();
        QTest::newRow("prefix is case-sensitive") << "reel #1" << "length" << QVariant();
    }
    void reelValue()
    {
        QFETCH(QString, rptname);
        QFETCH(QString, field);
        QFETCH(QVariant, expected);
        MisBridge bridge;
        fill(bridge);
        const QVariant value = bridge.getReelRptValue(rptname, field);
        // Validity is compared first, so a missing value and a real one cannot be mixed up; an
        // expected invalid value has nothing further to compare.
        QCOMPARE(value.isValid(), expected.isValid());
        if (expected.isValid())
            QCOMPARE(value, expected);
    }

    // Values, sum and average over the selection that a report name makes.
    void lists_data()
    {
        QTest::addColumn<QString>("rptname");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariantList>("values");
        QTest::addColumn<QVariant>("sum");
        QTest::addColumn<QVariant>("average");
        const QVariant nullLength(QVariant::Double);
        // A name with "Reel" selects all the reels here, whatever its number. The sum is 10.5 +
        // 4.5 = 15 and the average 15 / 2 = 7.5: text, missing and NULL lengths add nothing and
        // are not counted either. The short row shows up as 0 in the list of values.
        QTest::newRow("all reels") << "Reel #2" << "length"
                                   << QVariantList{10.5, QStringLiteral("n/a"), 0, nullLength, 4.5}
                                   << QVariant(15.0f) << QVariant(7.5f);
        // A date as report name selects the same rows as a reel name.
        QTest::newRow("day item") << "2026/06/10" << "length"
                                  << QVariantList{10.5, QStringLiteral("n/a"), 0, nullLength, 4.5}
                                  << QVariant(15.0f) << QVariant(7.5f);
        QTest::newRow("shift 1") << "Shift #1" << "length" << QVariantList{10.5, QStringLiteral("n/a")}
                                 << QVariant(10.5f) << QVariant(10.5f);
        // The 0 that stands in for the missing length is not counted, so the sum is 0 but there is
        // no average, which would divide by zero.
        QTest::newRow("shift 2, short row") << "Shift #2" << "length" << QVariantList{0} << QVariant(0.0f)
                                            << QVariant();
        QTest::newRow("shift 3") << "Shift #3" << "length" << QVariantList{nullLength, 4.5} << QVariant(4.5f)
                                 << QVariant(4.5f);
        // A shift number outside 1 to 3 selects no rows; the sum is still a valid 0, unlike for an
        // unmapped column.
        QTest::newRow("shift without number") << "Shift #4" << "length" << QVariantList{} << QVariant(0.0f)
                                              << QVariant();
        QTest::newRow("#1 wins over #3") << "Shift #3#1" << "length" << QVariantList{10.5, QStringLiteral("n/a")}
                                         << QVariant(10.5f) << QVariant(10.5f);
        // Without a column there is neither sum nor average, so a page can tell an unknown column
        // from an empty selection.
        QTest::newRow("unmapped column") << "Shift #1" << "speed" << QVariantList{} << QVariant() << QVariant();
    }
    void lists()
    {
        QFETCH(QString, rptname);
        QFETCH(QString, field);
        QFETCH(QVariantList, values);
        QFETCH(QVariant, sum);
        QFETCH(QVariant, average);
        MisBridge bridge;
        fill(bridge);
        QCOMPARE(bridge.getReelListRptValues(rptname, field), values);
        const QVariant gotSum = bridge.getReelListRptSum(rptname, field);
        QCOMPARE(gotSum.isValid(), sum.isValid());
        if (sum.isValid()) {
            // The type is checked apart from the value, because toFloat would also accept a double
            // or an integer.
            QCOMPARE(int(gotSum.type()), int(QMetaType::Float));
            QCOMPARE(gotSum.toFloat(), sum.toFloat());
        }
        const QVariant gotAverage = bridge.getReelListRptAvg(rptname, field);
        QCOMPARE(gotAverage.isValid(), average.isValid());
        if (average.isValid())
            QCOMPARE(gotAverage.toFloat(), average.toFloat());
    }

    // Clearing empties the rows but keeps the column map; the dock's choice
    // reaches the pages unchanged; the edit-mode flag is read back.
    void clearSignalAndEditMode()
    {
        MisBridge bridge;
        // Has to run before fill, as it pins down the state of a new bridge: an empty map and -1
        // for an unknown column.
        QVERIFY(bridge.isMisDbFieldEmpty());
        QCOMPARE(bridge.getMisDbFieldIdx(QStringLiteral("length")), -1);
        fill(bridge);
        bridge.misReelReportsClear();
        QVERIFY(!bridge.isMisDbFieldEmpty());
        QCOMPARE(bridge.getMisDbFieldIdx(QStringLiteral("length")), 2);
        // One check for the reel rows and one for the shift rows, since the two are filled by
        // separate calls.
        QVERIFY(!bridge.getReelRptValue(QStringLiteral("Reel #1"), QStringLiteral("length")).isValid());
        QVERIFY(bridge.getReelListRptValues(QStringLiteral("Shift #1"), QStringLiteral("length")).isEmpty());

        QSignalSpy spy(&bridge, &MisBridge::SignalReportInterval);
        const QDateTime start(QDate(2026, 6, 10), QTime(6, 0));
        // 28800 seconds are 8 hours, so the interval runs from 06:00 to 14:00; name, begin and end
        // must come out in this order.
        bridge.slotReportSelected(QStringLiteral("Shift #2"), start, start.addSecs(28800));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("Shift #2"));
        QCOMPARE(spy.at(0).at(1).toDateTime(), start);
        QCOMPARE(spy.at(0).at(2).toDateTime(), start.addSecs(28800));

        QVERIFY(!bridge.editMode());
        // Checked as false first, so the true afterwards can only come from the setter.
        bridge.setEditMode(true);
        QVERIFY(bridge.editMode());
    }
};

QTEST_GUILESS_MAIN(tst_MisBridge)
#include "tst_misbridge.moc"
