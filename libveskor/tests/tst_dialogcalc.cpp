/*
 * Checks DialogCalc, which lays a straight line through two pairs of position and databox and
 * shows its slope and offset. The tests fill the fields by object name, press the calculate button
 * and read the two result fields back as text. One test covers the form as it opens, and another
 * shows that Return in an input field starts no calculation.
 */
#include <QLabel>
#include <QLineEdit>
#include <QtTest>

#include "dialogcalc.h"
#include "dialogdriver.h"

using namespace tarntest;

class tst_DialogCalc : public QObject
{
    Q_OBJECT
private slots:
    void form();
    void calculate_data();
    void calculate();
    void returnRunsNoCalculation();
};

void tst_DialogCalc::form()
{
    DialogCalc dialog(nullptr);
    QCOMPARE(dialog.windowTitle(), QString("Dialog"));
    QCOMPARE(dialog.size(), QSize(433, 300));
    QCOMPARE(field(&dialog, "lineEditDbx1").toString(), QString("1"));
    QCOMPARE(field(&dialog, "lineEditPosition1").toString(), QString("3000"));
    QCOMPARE(field(&dialog, "lineEditDbxN").toString(), QString("512"));
    QCOMPARE(field(&dialog, "lineEditPositionN").toString(), QString("6000"));
    QCOMPARE(field(&dialog, "pushButtonCalc").toString(), QString("&Calculate"));
    QVERIFY(child<QLineEdit>(&dialog, "lineEditSlope")->isReadOnly());
    QVERIFY(child<QLineEdit>(&dialog, "lineEditOffset")->isReadOnly());

    QStringList labels;
    const auto all = dialog.findChildren<QLabel *>();
    for (QLabel *label : all)
        labels << label->text();
    // Sorted so that the comparison does not depend on the order of the child widgets.
    labels.sort();
    QCOMPARE(labels, (QStringList{"Databox 1", "Databox N", "Offset", "Position ", "Position ", "Slope"}));

    clickButton(&dialog, "pushButtonCalc");
    dialog.show();
    grab(&dialog, "dialogcalc");
}

// The slope is (N - 1) / (position N - position 1), and the offset is databox 1 - slope * position
// 1. The form values give 511 / 3000 = 0.170333 and 1 - 511 = -510. Equal positions would divide
// by zero, so the results stay as they were; two texts of letters both count as 0 and end the same
// way.
void tst_DialogCalc::calculate_data()
{
    QTest::addColumn<QString>("dbx1");
    QTest::addColumn<QString>("position1");
    QTest::addColumn<QString>("dbxN");
    QTest::addColumn<QString>("positionN");
    QTest::addColumn<QString>("slope");
    QTest::addColumn<QString>("offset");

    const QString unchanged = "Slope = before";
    QTest::newRow("form values") << "1" << "3000" << "512" << "6000" << "Slope = 0.170333" << "Offest = -510";
    QTest::newRow("letters count as 0") << "1" << "abc" << "11" << "100" << "Slope = 0.1" << "Offest = 1";
    QTest::newRow("falling line") << "100" << "0" << "0" << "1000" << "Slope = -0.1" << "Offest = 100";
    QTest::newRow("empty databoxes") << "" << "10" << "" << "20" << "Slope = 0" << "Offest = 0";
    QTest::newRow("equal positions") << "1" << "3000" << "512" << "3000" << unchanged << "Offest = before";
    QTest::newRow("both letters") << "1" << "x" << "512" << "y" << unchanged << "Offest = before";
    QTest::newRow("not a number") << "1" << "nan" << "512" << "6000" << unchanged << "Offest = before";
}

void tst_DialogCalc::calculate()
{
    QFETCH(QString, dbx1);
    QFETCH(QString, position1);
    QFETCH(QString, dbxN);
    QFETCH(QString, positionN);
    QFETCH(QString, slope);
    QFETCH(QString, offset);

    DialogCalc dialog(nullptr);
    // The marker texts make an untouched result field distinguishable from one that was calculated
    // again.
    QVERIFY(setField(&dialog, "lineEditSlope", "Slope = before"));
    QVERIFY(setField(&dialog, "lineEditOffset", "Offest = before"));
    QVERIFY(setField(&dialog, "lineEditDbx1", dbx1));
    QVERIFY(setField(&dialog, "lineEditPosition1", position1));
    QVERIFY(setField(&dialog, "lineEditDbxN", dbxN));
    QVERIFY(setField(&dialog, "lineEditPositionN", positionN));
    QVERIFY(clickButton(&dialog, "pushButtonCalc"));
    QCOMPARE(field(&dialog, "lineEditSlope").toString(), slope);
    QCOMPARE(field(&dialog, "lineEditOffset").toString(), offset);
}

void tst_DialogCalc::returnRunsNoCalculation()
{
    DialogCalc dialog(nullptr);
    for (const char *name : {"lineEditDbx1", "lineEditPosition1", "lineEditDbxN", "lineEditPositionN"}) {
        auto *edit = child<QLineEdit>(&dialog, name);
        QVERIFY(edit);
        // Emitting the signal tests the field's own connections, without the key handling of a
        // dialog.
        emit edit->returnPressed();
        QCOMPARE(field(&dialog, "lineEditSlope").toString(), QString());
        QCOMPARE(field(&dialog, "lineEditOffset").toString(), QString());
    }
}

QTEST_MAIN(tst_DialogCalc)
#include "tst_dialogcalc.moc"
