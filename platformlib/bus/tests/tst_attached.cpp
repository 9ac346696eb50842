// The attach rule: a subscription made as Attached<T> hears nothing before T
// is fully made and nothing once T starts to go.
#include <QThread>
#include <QtTest>

#include <atomic>

#include "attached.h"
#include "globalsubscription.h"
#include "publicationregistration.h"
#include "recordingsubscription.h"
#include "residentsubscription.h"
#include "signalwaiter.h"

namespace {

// Writes to its own name in its constructor and destructor bodies, and
// records (outside itself) every change it hears.
class Probe : public Subscription
{
protected:
    Probe(const QString &name, QStringList *heard) : Subscription(name, nullptr, AttachLater), m_heard(heard)
    {
        Update(QVariant(1), 0, QVariant(QStringLiteral("constructor")));
    }
    ~Probe() override { Update(QVariant(3), 0, QVariant(QStringLiteral("destructor"))); }

public:
    void UserEventOccured(qint16, qint16, QVariant src) override { m_heard->append(src.toString()); }
    void UserResetEventOccured(qint16, QVariant src) override { m_heard->append(QStringLiteral("reset ") + src.toString()); }

private:
    QStringList *const m_heard;
};

class GlobalProbe : public GlobalSubscription
{
protected:
    GlobalProbe(const QString &name, QStringList *heard)
        : GlobalSubscription(name, QVariant(7), nullptr, false, AttachLater), m_heard(heard)
    {
    }

public:
    void UserEventOccured(qint16, qint16, QVariant src) override { m_heard->append(src.toString()); }
    void PeerConnect() override { m_heard->append(QStringLiteral("peer")); }

private:
    QStringList *const m_heard;
};

class ResidentProbe : public ResidentSubscription
{
protected:
    ResidentProbe(const QString &name, QStringList *heard)
        : ResidentSubscription(name, QVariant(QStringLiteral("kept")), nullptr, AttachLater), m_heard(heard)
    {
    }

public:
    void UserEventOccured(qint16, qint16, QVariant src) override { m_heard->append(src.toString()); }

private:
    QStringList *const m_heard;
};

// Its hook checks that the object is whole: the mark is set as the last step
// of the constructor and cleared as the first step of the destructor.
std::atomic<int> g_halfMade{0};
class Checker : public Subscription
{
protected:
    explicit Checker(const QString &name) : Subscription(name, nullptr, AttachLater) { m_mark = Whole; }
    ~Checker() override { m_mark = Gone; }

public:
    void UserEventOccured(qint16, qint16, QVariant) override
    {
        if (m_mark.load() != Whole)
            g_halfMade.fetch_add(1);
    }

private:
    enum Mark { Unset = 0, Whole = 0x5a5a, Gone = 0x0d0d };
    std::atomic<int> m_mark{Unset};
};

} // namespace

class tst_Attached : public QObject
{
    Q_OBJECT
private slots:
    void hearsOnlyWhileWhole();
    void globalAndResidentTakeTheTag();
    void writerInAnotherThread();
};

void tst_Attached::hearsOnlyWhileWhole()
{
    const QString name = QStringLiteral("Attached.Whole");
    RecordingSubscription watcher(name);
    QStringList heard;
    auto *probe = new Attached<Probe>(name, &heard);
    QVERIFY(heard.isEmpty()); // its own constructor's write came too early
    probe->Update(QVariant(2), 0, QVariant(QStringLiteral("made")));
    probe->ResetArray(ZentVArray{4}, QVariant(QStringLiteral("again")));
    QCOMPARE(heard, (QStringList{"made", "reset again"}));
    delete probe;
    // Its destructor's write came too late.
    QCOMPARE(heard, (QStringList{"made", "reset again"}));
    QCOMPARE(watcher.take().size(), 4);
    QCOMPARE(watcher.getPublication()->subscriberCount(), 1);
}

void tst_Attached::globalAndResidentTakeTheTag()
{
    PublicationRegistration *registry = GetCloudInstance();
    QStringList heard;
    {
        Attached<GlobalProbe> global(QStringLiteral("Attached.Global"), &heard);
        QCOMPARE(global.getSnglValue(0), QVariant(7));
        QVERIFY(registry->isGlobal(QStringLiteral("Attached.Global")));
        QVERIFY(heard.isEmpty());
        global.getPublication()->peerConnected();
        global.Update(QVariant(8), 0, QVariant(QStringLiteral("local")));
        QCOMPARE(heard, (QStringList{"peer", "local"}));
    }
    QVERIFY(!registry->isGlobal(QStringLiteral("Attached.Global")));

    heard.clear();
    Attached<ResidentProbe> resident(QStringLiteral("Attached.Resident"), &heard);
    QVERIFY(resident.isResident());
    QCOMPARE(resident.getPublication()->description(), QStringLiteral("kept"));
    resident.Update(QVariant(1), 0, QVariant(QStringLiteral("local")));
    QCOMPARE(heard, QStringList{"local"});
}

void tst_Attached::writerInAnotherThread()
{
    // Subscriptions come and go in this thread while another thread writes
    // without pause: none is ever notified while it is not whole.
    const QString name = QStringLiteral("Attached.Churn");
    std::atomic<bool> stop{false};
    std::atomic<int> writes{0};
    QThread *writer = QThread::create([&] {
        Subscription s(name);
        while (!stop.load()) {
            s.Update(QVariant(writes.load()), 0, QVariant(QStringLiteral("real")));
            writes.fetch_add(1);
        }
    });
    writer->start();
    QVERIFY(tarntest::waitUntil([&] { return writes.load() > 0; }));
    for (int i = 0; i < 3000; ++i)
        delete new Attached<Checker>(name);
    stop = true;
    writer->wait();
    delete writer;
    QCOMPARE(g_halfMade.load(), 0);
    QCOMPARE(GetCloudInstance()->findPublication(name)->subscriberCount(), 0);
}

QTEST_GUILESS_MAIN(tst_Attached)
#include "tst_attached.moc"
