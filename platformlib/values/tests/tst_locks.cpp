#include <QThread>

#include <atomic>
#include <QtTest>

#include "autod.h"
#include "dlock.h"
#include "drwlock.h"
#include "zentvarray.h"

namespace {
// A value stored in two steps with a pause between them, so that a copy
// made while another thread stores it (without the lock) sees half of each.
struct Block
{
    Block() = default;
    Block(const Block &) = default;
    Block &operator=(const Block &other)
    {
        first = other.first;
        QThread::yieldCurrentThread();
        second = other.second;
        return *this;
    }
    int first = 0;
    int second = 0;
};

Block block(int x)
{
    Block b;
    b.first = b.second = x;
    return b;
}

bool whole(const Block &b)
{
    return b.first == b.second;
}

// One thread stores whole blocks while another reads; after each store the
// writer waits until the reader has read once more, so the two surely take
// turns: the number of reads that saw a block half stored.
template <class Cell>
int mixedReads()
{
    constexpr int Rounds = 500;
    Cell cell(block(0));
    std::atomic<int> reads{0}, mixed{0};
    std::atomic<bool> done{false};
    QThread *writer = QThread::create([&] {
        for (int i = 1; i <= Rounds; ++i) {
            cell = block(i);
            const int seen = reads.load();
            while (reads.load() == seen)
                QThread::yieldCurrentThread();
        }
        done = true;
    });
    QThread *reader = QThread::create([&] {
        while (!done.load()) {
            if (!whole(cell.value()))
                mixed.fetch_add(1);
            reads.fetch_add(1);
            QThread::yieldCurrentThread();
        }
    });
    reader->start();
    writer->start();
    writer->wait();
    reader->wait();
    delete writer;
    delete reader;
    return mixed.load();
}

struct Counted
{
    explicit Counted(int *deaths) : deaths(deaths) {}
    ~Counted() { ++*deaths; }
    int *deaths;
};
} // namespace

class tst_Locks : public QObject
{
    Q_OBJECT
private slots:
    void defaults();
    void assignmentReturnsAssignedValue();
    void recursiveHolderMayReenter();
    void concurrentWriters();
    void readersNeverSeeMixedValues();
    void autodOwnsElements();
};

void tst_Locks::defaults()
{
    DRWLock<int> i;
    DRWLock<double> d;
    DRWLock<bool> b;
    DRWLock<QVariant> v;
    DLock<ZentBoolArray> bits;
    QCOMPARE(i.value(), 0);
    QCOMPARE(d.value(), 0.0);
    QCOMPARE(b.value(), false);
    QVERIFY(!v.value().isValid());
    QCOMPARE(bits.value().size(), 0);
    DRWLock<QString> s(QStringLiteral("start"));
    QCOMPARE(s.value(), QStringLiteral("start"));
}

void tst_Locks::assignmentReturnsAssignedValue()
{
    DRWLock<int> cell;
    QCOMPARE((cell = 5), 5);
    DLock<void *> handle;
    int x = 0;
    QCOMPARE((handle = &x), static_cast<void *>(&x));
    QCOMPARE(handle.value(), static_cast<void *>(&x));
}

void tst_Locks::recursiveHolderMayReenter()
{
    DRWLock<int> cell(1);
    cell.classLock.lockForWrite();
    cell = cell.value() + 1; // would block on a non-recursive lock
    cell.classLock.lockForRead();
    QCOMPARE(cell.value(), 2);
    cell.classLock.unlock();
    cell.classLock.unlock();
    cell.classLock.lockForRead();
    QCOMPARE(cell.value(), 2);
    cell.classLock.unlock();
    // and the lock is free again for other threads
    QThread *other = QThread::create([&] { cell = 3; });
    other->start();
    QVERIFY(other->wait(5000));
    delete other;
    QCOMPARE(cell.value(), 3);
}

void tst_Locks::concurrentWriters()
{
    // Each assignment returns what that thread assigned, not what another
    // thread stored right after.
    DRWLock<int> cell;
    std::atomic<int> wrong{0};
    auto work = [&](int base) {
        for (int i = 0; i < 20000; ++i) {
            if ((cell = base + i) != base + i)
                ++wrong;
        }
    };
    QThread *a = QThread::create(work, 0);
    QThread *b = QThread::create(work, 1000000);
    a->start();
    b->start();
    a->wait();
    b->wait();
    delete a;
    delete b;
    QCOMPARE(wrong.load(), 0);
}

void tst_Locks::readersNeverSeeMixedValues()
{
    // A store and a copy are each one locked step.
    QCOMPARE(mixedReads<DRWLock<Block>>(), 0);
    QCOMPARE(mixedReads<DLock<Block>>(), 0);
}

void tst_Locks::autodOwnsElements()
{
    int deaths = 0;
    {
        AUTOD<Counted *> empty;
        empty.ClearAll();
        AUTOD<Counted *> reg;
        reg.Add(1, new Counted(&deaths));
        reg.Add(1, nullptr);
        reg.Add(2, new Counted(&deaths));
        reg.ClearAll(1);
        QCOMPARE(deaths, 1);
        QCOMPARE(reg.Channels.value(1).size(), 0);
        reg.ClearAll(1);
        reg.ClearAll(9);
        QCOMPARE(deaths, 1);
        reg.ClearAll();
        reg.ClearAll();
        QCOMPARE(deaths, 2);
        reg.Add(3, new Counted(&deaths));
    }
    QCOMPARE(deaths, 3);
}

QTEST_GUILESS_MAIN(tst_Locks)
#include "tst_locks.moc"
