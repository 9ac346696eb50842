/*
 * Checks the order, thread and priority in which queued commands run, and stopping both from the
 * handler and from outside. A recording subclass notes each command under its own mutex, and the
 * tests poll that record or the thread's state until the work is done.
 */
#include <QMutex>
#include <QtTest>

#include "replyblock.h"
#include "signalwaiter.h"

namespace {
class Recorder : public ReplyBlock
{
public:
    Recorder() : ReplyBlock(QThread::HighPriority) {}
    ~Recorder() override { Stop(); }
    void UserProcess(TQUE &command) override
    {
        QMutexLocker lock(&mutex);
        // value(0) gives an invalid value when there is no user data, so a bare command 99 is
        // noted as "99:".
        seen << QStringLiteral("%1:%2").arg(command.Command).arg(command.UserData.value(0).toString());
        threads << QThread::currentThread();
        if (command.Command == 99)
            Stop(); // from the thread itself: ends without waiting for itself
    }
    QStringList seenNow()
    {
        QMutexLocker lock(&mutex);
        return seen;
    }
    QMutex mutex;
    QStringList seen;
    QList<QThread *> threads;
};
} // namespace

class tst_ReplyBlock : public QObject
{
    Q_OBJECT
private slots:
    void commandsRunInOrderInTheThread();
    void stopEndsTheThread();
};

void tst_ReplyBlock::commandsRunInOrderInTheThread()
{
    Recorder block;
    ReplyBlock::TQUE early(1);
    early.UserData << QStringLiteral("queued before start");
    block.AddCommand(early);
    block.Start();
    // priority() tells the priority asked for only while the thread runs, so the test waits for
    // that first.
    QVERIFY(tarntest::waitUntil([&] { return block.isRunning(); }));
    QCOMPARE(block.priority(), QThread::HighPriority);
    for (int i = 2; i <= 50; ++i) {
        ReplyBlock::TQUE command(i);
        command.UserData << QString::number(i * 10);
        block.AddCommand(command);
    }
    // The early command and those from 2 to 50 make 50.
    QVERIFY(tarntest::waitUntil([&] { return block.seenNow().size() == 50; }));
    const QStringList seen = block.seenNow();
    QCOMPARE(seen.first(), QStringLiteral("1:queued before start"));
    QCOMPARE(seen.at(1), QStringLiteral("2:20"));
    QCOMPARE(seen.last(), QStringLiteral("50:500"));
    // Read without the mutex: the last handler has released it and the queue is empty, so nothing
    // writes the list now.
    for (QThread *thread : block.threads)
        QCOMPARE(thread, static_cast<QThread *>(&block));
    block.WakeMeUp(); // nothing queued: nothing runs
    tarntest::settle(20);
    QCOMPARE(block.seenNow().size(), 50);
}

void tst_ReplyBlock::stopEndsTheThread()
{
    Recorder block;
    block.Start();
    block.AddCommand(ReplyBlock::TQUE(99));
    QVERIFY(tarntest::waitUntil([&] { return block.isFinished(); }));
    // It stays in the queue, as no Start() follows.
    block.AddCommand(ReplyBlock::TQUE(5)); // after the end: never run
    QCOMPARE(block.seenNow(), QStringList{QStringLiteral("99:")});

    Recorder idle;
    idle.Start();
    QVERIFY(tarntest::waitUntil([&] { return idle.isRunning(); }));
    // Wakes the sleeping thread and waits for its end, so isFinished() holds at once without
    // polling.
    idle.Stop();
    QVERIFY(idle.isFinished());
}

QTEST_GUILESS_MAIN(tst_ReplyBlock)
#include "tst_replyblock.moc"
