/*
 * Checks that vFill overwrites whole arrays or an iterator range, and that the elements take on
 * the type of the fill value.
 */
#include <QVarLengthArray>
#include <QtTest>

#include "vfill.h"
#include "zentvarray.h"

class tst_VFill : public QObject
{
    Q_OBJECT
private slots:
    void fillsEveryElementWithTheElementType();
    void rangesAndEmptyArrays();
};

void tst_VFill::fillsEveryElementWithTheElementType()
{
    // Starts with an int, a text and an invalid value, so the fill has to replace the types as
    // well as the values.
    ZentVArray values{1, QStringLiteral("x"), QVariant()};
    algo::vFill(values, 7);
    QCOMPARE(values, (ZentVArray{7, 7, 7}));
    QCOMPARE(values.at(2).userType(), int(QMetaType::Int));
    algo::vFill(values, 2.5);
    QCOMPARE(values.at(0).userType(), int(QMetaType::Double));
    algo::vFill(values, true);
    QCOMPARE(values.at(1).userType(), int(QMetaType::Bool));
    // A float stays a float and is not widened to double.
    algo::vFill(values, 0.0f);
    QCOMPARE(values.at(1).userType(), int(QMetaType::Float));
    algo::vFill(values, QVariant(QStringLiteral("t")));
    QCOMPARE(values.at(2), QVariant(QStringLiteral("t")));

    QVarLengthArray<double, 256> doubles(3);
    // Here the array fixes the element type, so the int 4 is stored as 4.0.
    algo::vFill(doubles, 4);
    QCOMPARE(doubles.at(2), 4.0);
    QVarLengthArray<long, 256> longs(2);
    algo::vFill(longs, -3);
    QCOMPARE(longs.at(1), -3L);
}

void tst_VFill::rangesAndEmptyArrays()
{
    ZentVArray empty;
    algo::vFill(empty, 1);
    QCOMPARE(empty.size(), 0);

    ZentVArray values{1, 2, 3, 4};
    // The end is exclusive: indexes 1 and 2 change and index 3 keeps its 4.
    algo::vFill(values.begin() + 1, values.begin() + 3, QVariant(9));
    QCOMPARE(values, (ZentVArray{1, 9, 9, 4}));
    algo::vFill(values.begin() + 2, values.begin() + 2, QVariant(0)); // empty range
    QCOMPARE(values, (ZentVArray{1, 9, 9, 4}));
}

QTEST_GUILESS_MAIN(tst_VFill)
#include "tst_vfill.moc"
