/*
 * Checks that the table model follows its publication as it grows, shrinks, is written from
 * another thread and is emptied, and that it passes on the description and property. The writer
 * and the model share nothing but the name. The model refreshes through a queued call, so each
 * change is awaited with QTRY_COMPARE, which runs the event loop.
 */
#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include "signalwaiter.h"
#include "subscription.h"
#include "subscriptionabstracttablemodel.h"

class tst_SubscriptionAbstractTableModel : public QObject
{
    Q_OBJECT
private slots:
    void followsChanges();
    void describesPublication();
};

void tst_SubscriptionAbstractTableModel::followsChanges()
{
    Subscription writer(QStringLiteral("Model.Values"));
    writer.Update(ZentVArray{1, 2}, 0, QVariant(QStringLiteral("init")));
    SubscriptionAbstractTableModel model(QStringLiteral("Model.Values"));
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.columnCount(), 3);
    QCOMPARE(model.data(model.index(1, 2)).toInt(), 2);
    QCOMPARE(model.text(), QStringLiteral("Model.Values"));

    // Written from index 1: 7 replaces the 2, while 8 and 9 extend the array to indexes 2 and 3,
    // hence 4 rows.
    writer.Update(ZentVArray{7, 8, 9}, 1, QVariant(QStringLiteral("local")));
    QTRY_COMPARE(model.rowCount(), 4);
    QCOMPARE(model.data(model.index(3, 2)).toInt(), 9);

    // Fewer values than before take the model's reset path instead of its insert path.
    writer.ResetArray(ZentVArray{5}, QVariant(QStringLiteral("local")));
    QTRY_COMPARE(model.rowCount(), 1);
    QCOMPARE(model.data(model.index(0, 2)).toInt(), 5);

    // Writes from another thread reach the model in its own thread.
    QThread *other = QThread::create([] {
        Subscription s(QStringLiteral("Model.Values"));
        for (int i = 0; i < 200; ++i)
            s.Update(QVariant(i), i, QVariant(QStringLiteral("real")));
    });
    other->start();
    // This thread runs no events while it waits, so the refresh queued by the first write runs
    // after the last one and takes in all 200 values.
    other->wait();
    delete other;
    QTRY_COMPARE(model.rowCount(), 200);
    QCOMPARE(model.data(model.index(199, 2)).toInt(), 199);
    writer.ResetArray(ZentVArray(), QVariant(QStringLiteral("local")));
    QTRY_COMPARE(model.rowCount(), 0);
}

void tst_SubscriptionAbstractTableModel::describesPublication()
{
    Subscription writer(QStringLiteral("Model.Described"));
    writer.SetPublisherPropertyDescription(QStringLiteral("head position in mm"));
    writer.getPublication()->setProperty(QVariant(QStringLiteral("GLOBAL")));
    // Made after both texts are set; the model keeps no copy of them and asks the publication at
    // each call.
    SubscriptionAbstractTableModel model(QStringLiteral("Model.Described"));
    QCOMPARE(model.getDescription(), QStringLiteral("head position in mm"));
    QCOMPARE(model.getProperty().toString(), QStringLiteral("GLOBAL"));
}

QTEST_GUILESS_MAIN(tst_SubscriptionAbstractTableModel)
#include "tst_subscriptionabstracttablemodel.moc"
