/*
 * Writes texts to a named subscription and checks the table that a model of the same name builds
 * from them: newest text in row 0, with time, source and text in columns 0 to 2. Each test uses a
 * name of its own and puts an item model tester on its main model, which fails the test when the
 * model's signals and contents disagree. QTRY_COMPARE runs the event loop until the rows arrive;
 * plain comparisons follow once they have.
 */
#include <QAbstractItemModelTester>
#include <QThread>
#include <QtTest>

#include "alarmabstracttablemodel.h"
#include "globalsubscription.h"
#include "signalwaiter.h"

class tst_AlarmAbstractTableModel : public QObject
{
    Q_OBJECT
private slots:
    void textsArriveNewestFirst();
    void boundedToMaxRows();
    void textsFromOtherThreads();
};

void tst_AlarmAbstractTableModel::textsArriveNewestFirst()
{
    // Exists with its initial content before the model is made, so the row count of 0 below really
    // tests that this content is passed over.
    GlobalSubscription alarms(QStringLiteral("Alarms"), QVariant(QStringLiteral("NULL")), nullptr, false);
    AlarmAbstractTableModel model(QStringLiteral("Alarms"), QStringLiteral("System Alarms"), 50);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(model.text(), QStringLiteral("Alarms"));
    QCOMPARE(model.rowCount(), 0); // the initial content is no written text
    QCOMPARE(model.columnCount(), 3);
    QCOMPARE(model.headerData(2, Qt::Horizontal).toString(), QStringLiteral("System Alarms"));

    alarms.Update(QVariant(QStringLiteral("Dunvale Started")), 0, QVariant(QStringLiteral("local")));
    alarms.Update(QVariant(QStringLiteral("Database Open")), 0, QVariant(QStringLiteral("sql")));
    QTRY_COMPARE(model.rowCount(), 2);
    QCOMPARE(model.data(model.index(0, 2)).toString(), QStringLiteral("Database Open"));
    QCOMPARE(model.data(model.index(0, 1)).toString(), QStringLiteral("sql"));
    QCOMPARE(model.data(model.index(1, 2)).toString(), QStringLiteral("Dunvale Started"));
    // The column's text has whole seconds only and is read back as local time, so it is compared
    // with a tolerance of a minute either way.
    const QDateTime time =
        QDateTime::fromString(model.data(model.index(0, 0)).toString(), QStringLiteral("yyyy/MM/dd hh:mm:ss"));
    QVERIFY(time.isValid());
    QVERIFY(qAbs(time.secsTo(QDateTime::currentDateTime())) < 60);

    // Several values at once: each a row, the last on top.
    alarms.Update(ZentVArray{QStringLiteral("a"), QStringLiteral("b")}, 0, QVariant(QStringLiteral("local")));
    // The two earlier rows stay and move down: 2 + 2 = 4.
    QTRY_COMPARE(model.rowCount(), 4);
    QCOMPARE(model.data(model.index(0, 2)).toString(), QStringLiteral("b"));
    QCOMPARE(model.data(model.index(1, 2)).toString(), QStringLiteral("a"));
}

void tst_AlarmAbstractTableModel::boundedToMaxRows()
{
    GlobalSubscription errors(QStringLiteral("Errors"), QVariant(QStringLiteral("NULL")), nullptr, false);
    AlarmAbstractTableModel model(QStringLiteral("Errors"), QStringLiteral("System Errors"), 3);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Five texts for three rows: e4, e3 and e2 remain, e0 and e1 drop out.
    for (int i = 0; i < 5; ++i)
        errors.Update(QVariant(QStringLiteral("e%1").arg(i)), 0, QVariant(QStringLiteral("local")));
    // Waits for the newest text and not for the row count, which is already 3 once e2 is in and
    // stays there.
    QTRY_COMPARE(model.data(model.index(0, 2)).toString(), QStringLiteral("e4"));
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.data(model.index(2, 2)).toString(), QStringLiteral("e2"));
    // More at once than the table holds: the newest stay.
    ZentVArray burst;
    for (int i = 0; i < 5; ++i)
        burst.append(QStringLiteral("b%1").arg(i));
    errors.Update(burst, 0, QVariant(QStringLiteral("local")));
    // The table is full before the burst, so only the top text tells that it has arrived. Of b0 to
    // b4, the rows hold b4, b3 and b2.
    QTRY_COMPARE(model.data(model.index(0, 2)).toString(), QStringLiteral("b4"));
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.data(model.index(2, 2)).toString(), QStringLiteral("b2"));

    // A limit of 0 is raised to 1, so the table has room for at least one text.
    AlarmAbstractTableModel least(QStringLiteral("Errors"), QString(), 0);
    QCOMPARE(least.maxRows(), 1);
}

void tst_AlarmAbstractTableModel::textsFromOtherThreads()
{
    GlobalSubscription messages(QStringLiteral("Messages"), QVariant(QStringLiteral("NULL")), nullptr, false);
    AlarmAbstractTableModel model(QStringLiteral("Messages"), QStringLiteral("System Messages"), 50);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QList<QThread *> threads;
    for (int t = 0; t < 3; ++t) {
        threads << QThread::create([t] {
            // Made inside the thread that writes with it, so each thread has its own subscription
            // to the shared name.
            Subscription writer(QStringLiteral("Messages"));
            for (int i = 0; i < 10; ++i)
                writer.Update(QVariant(QStringLiteral("t%1 m%2").arg(t).arg(i)), 0, QVariant(QStringLiteral("local")));
        });
        threads.last()->start();
    }
    for (QThread *thread : threads) {
        // The main event loop stands still during wait(), so calls queued to this thread run only
        // in the QTRY_COMPARE below. A QThread must have finished before it is deleted.
        QVERIFY(thread->wait(10000));
        delete thread;
    }
    // 3 threads with 10 texts each give 30 rows, below the limit of 50, so a missing row means a
    // lost text.
    QTRY_COMPARE(model.rowCount(), 30);
    // The threads interleave freely, so no order is checked, only that each row holds a text
    // written by one of them.
    for (int row = 0; row < model.rowCount(); ++row)
        QVERIFY(model.data(model.index(row, 2)).toString().startsWith(QLatin1Char('t')));
}

QTEST_GUILESS_MAIN(tst_AlarmAbstractTableModel)
#include "tst_alarmabstracttablemodel.moc"
