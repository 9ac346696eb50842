/*
 * Checks the rules of TrashCan with rows that live on the stack, which works because the can never
 * deletes what it holds.
 */
#include "trashcan.h"

#include <QListWidgetItem>
#include <QtTest>

#include <memory>

class tst_TrashCan : public QObject
{
    Q_OBJECT
private slots:
    void holdsEachRowOnceInOrder();
    void forgottenRowIsNotHandedBack();
};

void tst_TrashCan::holdsEachRowOnceInOrder()
{
    QListWidgetItem a, b;
    TrashCan can;
    QVERIFY(can.add(&a));
    QVERIFY(!can.add(&a));
    QVERIFY(can.add(&b));
    QVERIFY(!can.add(nullptr));
    QCOMPARE(can.size(), 2);
    // The comparison covers the order as well. The extra parentheses keep the comma in the braces
    // from splitting the macro's arguments.
    QCOMPARE(can.takeAll(), (QList<QListWidgetItem *>{&a, &b}));
    QVERIFY(can.isEmpty());
    QVERIFY(can.takeAll().isEmpty());
    // Once taken, a row may come again.
    QVERIFY(can.add(&a));
}

void tst_TrashCan::forgottenRowIsNotHandedBack()
{
    QListWidgetItem a, b;
    TrashCan can;
    can.add(&a);
    can.add(&b);
    can.forget(&a);
    // Forgetting a row that is no longer held must do no harm.
    can.forget(&a);
    QVERIFY(!can.contains(&a));
    QCOMPARE(can.takeAll(), QList<QListWidgetItem *>{&b});
}

QTEST_MAIN(tst_TrashCan)
#include "tst_trashcan.moc"
