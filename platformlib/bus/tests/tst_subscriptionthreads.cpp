/*
 * Tests subscriptions used from several threads at once: queued delivery, destruction during
 * writes, whole-array reads and the thread the registry belongs to. Each test starts a writer or
 * creator thread that makes its own Subscription and meets the main thread only through a
 * publication name. Threads are joined before the locals they capture go away, and looping writers
 * are stopped by an atomic flag first.
 */
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <atomic>

#include "publicationregistration.h"
#include "attached.h"
#include "recordingsubscription.h"
#include "signalwaiter.h"
#include "subscription.h"

class tst_SubscriptionThreads : public QObject
{
    Q_OBJECT
private slots:
    void queuedDeliveryKeepsOrderAndTag();
    void destroyWhileAnotherThreadWrites();
    void destroyFromOwnHandler();
    void readersNeverSeeHalfWrites();
    void registryLivesInMainThread();
};

void tst_SubscriptionThreads::queuedDeliveryKeepsOrderAndTag()
{
    Subscription listener(QStringLiteral("Threads.Order"));
    // These lists need no lock: the handler is queued to the main thread, which alone touches
    // them.
    QVector<int> indices;
    QVector<QVariant> tags;
    QVector<Qt::HANDLE> threads;
    // Passing this as the context makes the handler run in the test object's thread, although the
    // writer thread emits the signal.
    connect(&listener, &Subscription::SignalEventOccured, this, [&](qint16 index, qint16 count, QVariant src) {
        QCOMPARE(count, qint16(1));
        indices.append(index);
        tags.append(src);
        threads.append(QThread::currentThreadId());
    });

    // Value i * 2 goes to index i, so order and contents can be checked apart; index 999 ends up
    // holding 1998.
    QThread *writer = QThread::create([] {
        Subscription s(QStringLiteral("Threads.Order"));
        for (int i = 0; i < 1000; ++i)
            s.Update(QVariant(i * 2), i, QVariant(QStringLiteral("SELF")));
    });
    writer->start();
    QVERIFY(tarntest::waitUntil([&] { return indices.size() == 1000; }, 20000));
    writer->wait();
    delete writer;

    for (int i = 0; i < 1000; ++i) {
        QCOMPARE(indices.at(i), i);
        QCOMPARE(tags.at(i).toString(), QStringLiteral("SELF"));
        QCOMPARE(threads.at(i), QThread::currentThreadId());
    }
    QCOMPARE(listener.getSnglValue(999).toInt(), 1998);
}

void tst_SubscriptionThreads::destroyWhileAnotherThreadWrites()
{
    // Subscriptions come and go in this thread while another thread writes:
    // no notification may reach one already destroyed.
    std::atomic<bool> stop{false};
    // Lets the main thread wait until writing has really begun; otherwise the churn could finish
    // before the first write.
    std::atomic<int> writes{0};
    QThread *writer = QThread::create([&] {
        Subscription s(QStringLiteral("Threads.Churn"));
        int i = 0;
        while (!stop.load()) {
            // The writer stays within indices 0 to 63, while the short-lived subscriptions write
            // at index 100.
            s.Update(QVariant(i), i % 64, QVariant(QStringLiteral("real")));
            ++i;
            writes.fetch_add(1);
        }
    });
    writer->start();
    QVERIFY(tarntest::waitUntil([&] { return writes.load() > 0; }, 5000));
    for (int i = 0; i < 10000; ++i) {
        // Alternates between the plain class and a derived one, so destruction is also tested for
        // a subclass with its own handling.
        Subscription *s = (i % 2) ? new RecordingSubscription(QStringLiteral("Threads.Churn"))
                                  : new Subscription(QStringLiteral("Threads.Churn"));
        connect(s, &Subscription::SignalEventOccured, this, [](qint16, qint16, QVariant) {});
        if (i % 3 == 0)
            s->Update(QVariant(-1), 100, QVariant(QStringLiteral("local")));
        delete s;
    }
    // The flag must be set before wait(), or the writer would never leave its loop.
    stop = true;
    writer->wait();
    delete writer;
    QVERIFY(writes.load() > 0);
    // The publication is still found after its last subscription has gone. The writer's own
    // subscription ended with its thread function, hence 0.
    QCOMPARE(GetCloudInstance()->findPublication(QStringLiteral("Threads.Churn"))->subscriberCount(), 0);
}

namespace {
class SelfDestroyingBase : public Subscription
{
protected:
    explicit SelfDestroyingBase(const QString &name) : Subscription(name, nullptr, AttachLater) {}

public:
    // Deletes the object from inside its own notification, so it must be created with new, and the
    // notifying code may not touch it afterwards.
    void UserEventOccured(qint16, qint16, QVariant) override { delete this; }
};
using SelfDestroying = Attached<SelfDestroyingBase>;
} // namespace

void tst_SubscriptionThreads::destroyFromOwnHandler()
{
    RecordingSubscription watcher(QStringLiteral("Threads.Self"));
    // No pointer is kept, because the first notification deletes the object. If it stayed
    // attached, the subscriber count below would be 2.
    new SelfDestroying(QStringLiteral("Threads.Self"));
    watcher.Update(QVariant(1), 0, QVariant(QStringLiteral("local")));
    QCOMPARE(watcher.take().size(), 1);
    QCOMPARE(watcher.getPublication()->subscriberCount(), 1);
}

void tst_SubscriptionThreads::readersNeverSeeHalfWrites()
{
    // Each write stores an array whose elements are all equal; a reader must
    // never see two different values in one copy.
    std::atomic<bool> stop{false};
    QThread *writer = QThread::create([&] {
        Subscription s(QStringLiteral("Threads.Whole"));
        for (int i = 0; !stop.load(); ++i) {
            ZentVArray values(200);
            // All 200 elements get the number of the pass, so a copy that mixes two writes shows
            // two different values.
            for (QVariant &v : values)
                v = i;
            s.Update(values, 0, QVariant(QStringLiteral("local")));
        }
    });
    writer->start();
    Subscription reader(QStringLiteral("Threads.Whole"));
    // Mismatches are counted rather than checked in the loop: a failing QCOMPARE returns at once
    // and would leave the writer running on destroyed locals.
    int torn = 0;
    for (int n = 0; n < 20000; ++n) {
        const ZentVArray values = reader.RequestAllValues(0);
        for (const QVariant &v : values) {
            // An empty copy, read before the first write, never enters this loop, so at(0) always
            // has an element.
            if (v != values.at(0)) {
                ++torn;
                break;
            }
        }
    }
    stop = true;
    writer->wait();
    delete writer;
    QCOMPARE(torn, 0);
}

void tst_SubscriptionThreads::registryLivesInMainThread()
{
    // Asked first from another thread, the registry still belongs to the main
    // thread and signals new names there.
    PublicationRegistration *seen = nullptr;
    // Plain memory is enough for the result, since it is read only after wait() has joined the
    // thread.
    QThread *first = QThread::create([&] { seen = GetCloudInstance(); });
    first->start();
    first->wait();
    delete first;
    QCOMPARE(seen, InitCloudInstance(nullptr));
    QCOMPARE(seen->thread(), QCoreApplication::instance()->thread());

    Qt::HANDLE deliveredIn = nullptr;
    connect(seen, &PublicationRegistration::SignalNewPublication, this, [&](QString name) {
        if (name == QLatin1String("Threads.NewName"))
            deliveredIn = QThread::currentThreadId();
    });
    // The subscription lives only for a moment, but its new name must still be announced.
    QThread *creator = QThread::create([] { Subscription s(QStringLiteral("Threads.NewName")); });
    creator->start();
    creator->wait();
    delete creator;
    // The creator has already ended here, so the announcement must arrive without it.
    QVERIFY(tarntest::waitUntil([&] { return deliveredIn != nullptr; }));
    QCOMPARE(deliveredIn, QThread::currentThreadId());
}

QTEST_GUILESS_MAIN(tst_SubscriptionThreads)
#include "tst_subscriptionthreads.moc"
