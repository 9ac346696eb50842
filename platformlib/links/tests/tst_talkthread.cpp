// Two and three computers of the bus on loopback: this test process is
// computer A, helper processes (peerlinkpeer) are B and C.
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QtEndian>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <memory>
#include <vector>

#include "attached.h"
#include "globalsubscription.h"
#include "memoryuse.h"
#include "peerhub.h"
#include "peerlink.h"
#include "peerlinkmanager.h"
#include "peerprocess.h"
#include "peerwire.h"
#include "publicationregistration.h"
#include "recordingsubscription.h"
#include "talkthread.h"
#include "typedvalues.h"

namespace {

// The texts written into a status publication.
class StatusLogBase : public Subscription
{
protected:
    explicit StatusLogBase(const QString &name) : Subscription(name, nullptr, AttachLater) {}

public:
    void UserEventOccured(qint16, qint16, QVariant) override { texts.append(getSnglValue(0).toString()); }
    bool contains(const QString &text) const
    {
        for (const QString &t : texts) {
            if (t.contains(text))
                return true;
        }
        return false;
    }
    QStringList texts;
};

using StatusLog = Attached<StatusLogBase>;

class CountingGlobalBase : public GlobalSubscription
{
protected:
    CountingGlobalBase(const QString &name, const QVariant &value)
        : GlobalSubscription(name, value, nullptr, false, AttachLater)
    {
    }

public:
    void PeerConnect() override { ++peerConnects; }
    int peerConnects = 0;
};
using CountingGlobal = Attached<CountingGlobalBase>;

QPair<quint64, quint64> ownFrames()
{
    return {PeerLink::dataFramesSent(), PeerLink::dataFramesReceived()};
}

} // namespace

class tst_TalkThread : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void valuesTravelBothWays();
    void typesTravel();
    void threeComputersWithoutEcho();
    void answerToReceivedChangeTravels();
    void subscribeThenWriteConverges();
    void localNamesAndRelayRequests();
    void ownerServesTheName_data();
    void ownerServesTheName();
    void linkComesBackAfterLoss();
    void strangerRefused();
    void sharedKey();
    void proofCannotBeBorrowed();
    void slowReaderGetsTheLatestValues_data();
    void slowReaderGetsTheLatestValues();
    void frameLargerThanOneReadTravels();
    void slowSubscriberHearsNewerContentAfterItsChange();
    void garbageDropped_data();
    void garbageDropped();
    void strangersBeforeGreetingStaySmall();
    void namesOfOnePeerAreBounded();
    void namesOfEndedLinksGo_data();
    void namesOfEndedLinksGo();
    void unmountReturnsPromptly();

private:
    void mountA(const QStringList &entries) { m_talk->SlotMountLibraryInstance(entries, QStringList()); }
    // The errors about the links under test. The stranger of strangerRefused
    // is reported again, with a count, a minute after it first called: on a
    // slow run that summary lands in a later test.
    QStringList linkErrors() const
    {
        QStringList texts = m_errors->texts;
        texts.erase(std::remove_if(texts.begin(), texts.end(),
                                   [](const QString &t) { return t.contains(QLatin1String(StrangerRefusal)); }),
                    texts.end());
        return texts;
    }
    static constexpr const char *StrangerRefusal = "127.0.0.7 is not a configured peer";
    bool aStillServes();
    // Waits until this computer and every helper hold links links each and
    // no handshake runs anywhere, then until a mark passes each way between
    // A and every helper: from then on no link is replaced and nothing sent
    // before is still under way.
    bool settled(const QList<PeerProcess *> &helpers, int links);
    // Frames on a link arrive in order: a mark written after some frames
    // arrives after them. markTo: A writes the helper's mark, the helper
    // sees it; markFrom: the helper writes it, A sees it.
    bool markTo(PeerProcess &helper, int timeoutMs = 10000);
    bool markFrom(PeerProcess &helper, int timeoutMs = 10000);
    // Everything A sent has reached the helper, and everything the helper
    // sent before it saw that has reached A.
    bool flushed(PeerProcess &helper) { return markTo(helper) && markFrom(helper); }
    GlobalSubscription *markOf(PeerProcess &helper);

    PublicationRegistration *m_registry = nullptr;
    TalkThread *m_talk = nullptr;
    quint16 m_port = 0;
    StatusLog *m_errors = nullptr;
    StatusLog *m_messages = nullptr;
    QHash<PeerProcess *, GlobalSubscription *> m_marks;
    int m_markCount = 0;
};

GlobalSubscription *tst_TalkThread::markOf(PeerProcess &helper)
{
    GlobalSubscription *&mark = m_marks[&helper];
    if (!mark)
        mark = new GlobalSubscription(QStringLiteral("Peer.Mark.%1").arg(++m_markCount), QVariant(0), this, false);
    return mark;
}

bool tst_TalkThread::markTo(PeerProcess &helper, int timeoutMs)
{
    GlobalSubscription *mark = markOf(helper);
    const int n = ++m_markCount;
    mark->Update(QVariant(n), 0, QVariant(QStringLiteral("mark")));
    return helper.expect(QStringLiteral("EVENT %1 0 1 mark i:%2\n").arg(mark->text()).arg(n), timeoutMs);
}

bool tst_TalkThread::markFrom(PeerProcess &helper, int timeoutMs)
{
    GlobalSubscription *mark = markOf(helper);
    const int n = ++m_markCount;
    helper.send(QStringLiteral("write %1 0 back i:%2").arg(mark->text()).arg(n));
    return tarntest::waitUntil([&] { return mark->getSnglValue(0) == QVariant(n); }, timeoutMs);
}

bool tst_TalkThread::settled(const QList<PeerProcess *> &helpers, int links)
{
    // Each helper takes its mark from A.
    for (PeerProcess *helper : helpers) {
        helper->send(QStringLiteral("sub ") + markOf(*helper)->text());
        if (!helper->expect(QStringLiteral("EVENT %1 0 1 init").arg(markOf(*helper)->text())))
            return false;
    }
    const bool linked = tarntest::waitUntil(
        [&] {
            if (PeerHub::instance()->linkCount() != links || PeerLink::handshaking() != 0)
                return false;
            for (PeerProcess *helper : helpers) {
                if (helper->links() != qMakePair(links, 0))
                    return false;
            }
            return true;
        },
        15000);
    if (!linked)
        return false;
    // A link the other side dialled may just have replaced the one a side
    // knew: its marks went nowhere, so they are written again.
    for (PeerProcess *helper : helpers) {
        bool passed = false;
        for (int attempt = 0; attempt < 30 && !passed; ++attempt)
            passed = markTo(*helper, 500) && markFrom(*helper, 500);
        if (!passed)
            return false;
    }
    return true;
}

void tst_TalkThread::initTestCase()
{
    m_registry = InitCloudInstance(this);
    m_registry->AllowAutoConnectDaemon(false);
    m_errors = new StatusLog(QStringLiteral("Errors"));
    m_messages = new StatusLog(QStringLiteral("Messages"));
    m_talk = new TalkThread(true, nullptr);
    QVERIFY(tarntest::waitUntil([&] { return m_talk->isRunning(); }));
    m_talk->setListenPort(0);
    mountA(QStringList());
    m_port = m_talk->listenPort();
    QVERIFY(m_port != 0);
    QVERIFY(tarntest::waitUntil([&] { return m_messages->contains(QStringLiteral("not authenticated")); }));
}

void tst_TalkThread::valuesTravelBothWays()
{
    // Only B dials (A takes 127.0.0.1 in, but dials a port where nobody
    // listens): two links dialled across would replace one another some
    // time after both came up, and a replacing link brings the values as a
    // new "init" with frames of its own, which this test counts.
    mountA({PeerProcess::entry(1)});
    PeerProcess b;
    QVERIFY(b.start());
    const quint16 bPort = b.mount({PeerProcess::entry(m_port)});
    QVERIFY(bPort != 0);

    RecordingSubscription s(QStringLiteral("Peer.S"));
    s.Update(ZentVArray{10, 20, 30}, 0, QVariant(QStringLiteral("local")));
    s.ForceGlobal();

    b.send(QStringLiteral("sub Peer.S"));
    QVERIFY(b.expect(QStringLiteral("EVENT Peer.S 0 3 init i:10,i:20,i:30")));
    QVERIFY(b.saw(QStringLiteral("NEWREMOTE")));
    QVERIFY(b.saw(QStringLiteral(" Peer.S\n")));
    QVERIFY(settled({&b}, 1));
    s.take();
    const auto aBefore = ownFrames();
    const auto bBefore = b.frames();

    // A writes with the tag of a Modbus plugin: B gets index, count and tag.
    s.Update(ZentVArray{1, 2, 3}, 2, QVariant(QStringLiteral("SELF")));
    QVERIFY(b.expect(QStringLiteral("EVENT Peer.S 2 3 SELF i:1,i:2,i:3")));

    // B writes as a display page: A gets the tag "browser", in its main thread.
    QThread *heardIn = nullptr;
    connect(&s, &Subscription::SignalEventOccured, this,
            [&heardIn](qint16, qint16, QVariant) { heardIn = QThread::currentThread(); }, Qt::DirectConnection);
    b.send(QStringLiteral("write Peer.S 0 browser s:x"));
    QVERIFY(tarntest::waitUntil([&] { return s.getSnglValue(0) == QVariant(QStringLiteral("x")); }));
    // Nothing further: no echo either way.
    QVERIFY(flushed(b));
    const QVector<Notification> seen = s.take();
    const QVector<Notification> expected{{false, 2, 3, QVariant(QStringLiteral("SELF"))},
                                         {false, 0, 1, QVariant(QStringLiteral("browser"))}};
    QCOMPARE(seen, expected);
    QCOMPARE(s.RequestAllValues(0), (ZentVArray{QStringLiteral("x"), 20, 1, 2, 3}));
    QCOMPARE(heardIn, QCoreApplication::instance()->thread());

    // One frame each way (and one mark each way), nothing echoed.
    const auto aAfter = ownFrames();
    const auto bAfter = b.frames();
    QCOMPARE(aAfter.first - aBefore.first, quint64(1 + 1));
    QCOMPARE(aAfter.second - aBefore.second, quint64(1 + 1));
    QCOMPARE(bAfter.first - bBefore.first, quint64(1 + 1));
    QCOMPARE(bAfter.second - bBefore.second, quint64(1 + 1));
    QCOMPARE(b.output().count(QStringLiteral("EVENT Peer.S 0 1 browser")), 1);
}

void tst_TalkThread::typesTravel()
{
    // Every type a value stream keeps crosses a link with its type, both ways.
    PeerProcess b;
    QVERIFY(b.start());
    const quint16 bPort = b.mount({PeerProcess::entry(m_port)});
    mountA({PeerProcess::entry(bPort)});
    const ZentVArray all{42,
                         2.5,
                         QStringLiteral("abc"),
                         true,
                         QDate(2024, 1, 2),
                         QTime(3, 4, 5, 6),
                         QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5, 6), Qt::UTC),
                         QStringList{"a", "b"},
                         QByteArray("\x00\xff", 2),
                         QVariant::fromValue<qint16>(5),
                         QVariant(1.5f),
                         7u};
    Subscription s(QStringLiteral("Peer.Types"));
    s.Update(all, 0, QVariant(QStringLiteral("local")));
    s.ForceGlobal();
    b.send(QStringLiteral("sub Peer.Types"));
    QVERIFY(b.expect(QStringLiteral("EVENT Peer.Types 0 12 init i:42,d:2.5,s:abc,b:1,D:2024-01-02,T:03:04:05.006,"
                                    "Z:2024-01-02T03:04:05.006Z,L:a|b,B:00ff,h:5,f:1.5,u:7\n")));

    b.send(QStringLiteral("write Peer.Types 0 browser D:2025-05-06,L:x|y,B:0102,Z:2025-05-06T07:08:09.010Z"));
    QVERIFY(tarntest::waitUntil([&] { return s.getSnglValue(0) == QVariant(QDate(2025, 5, 6)); }));
    const ZentVArray back = s.RequestValues(0, 4);
    QCOMPARE(back.at(0).userType(), int(QMetaType::QDate));
    QCOMPARE(back.at(1), QVariant(QStringList{"x", "y"}));
    QCOMPARE(back.at(2), QVariant(QByteArray("\x01\x02", 2)));
    QCOMPARE(back.at(3), QVariant(QDateTime(QDate(2025, 5, 6), QTime(7, 8, 9, 10), Qt::UTC)));
    QCOMPARE(back.at(3).userType(), int(QMetaType::QDateTime));
}

void tst_TalkThread::threeComputersWithoutEcho()
{
    PeerProcess b, c;
    QVERIFY(b.start());
    QVERIFY(c.start());
    const quint16 bPort = b.mount({});
    const quint16 cPort = c.mount({});
    b.mount({PeerProcess::entry(m_port), PeerProcess::entry(cPort)});
    c.mount({PeerProcess::entry(m_port), PeerProcess::entry(bPort)});
    mountA({PeerProcess::entry(bPort), PeerProcess::entry(cPort)});

    RecordingSubscription s(QStringLiteral("Peer.T"));
    s.Update(QVariant(0), 0, QVariant(QStringLiteral("local")));
    s.ForceGlobal();
    b.send(QStringLiteral("sub Peer.T"));
    c.send(QStringLiteral("sub Peer.T"));
    QVERIFY(b.expect(QStringLiteral("EVENT Peer.T 0 1 init i:0")));
    QVERIFY(c.expect(QStringLiteral("EVENT Peer.T 0 1 init i:0")));
    QVERIFY(settled({&b, &c}, 2));
    s.take();
    const auto a0 = ownFrames();
    const auto b0 = b.frames();
    const auto c0 = c.frames();

    b.send(QStringLiteral("write Peer.T 0 browser i:5"));
    QVERIFY(c.expect(QStringLiteral("EVENT Peer.T 0 1 browser i:5")));
    c.send(QStringLiteral("write Peer.T 0 SELF i:6"));
    QVERIFY(b.expect(QStringLiteral("EVENT Peer.T 0 1 SELF i:6")));
    // Nothing further: no echo anywhere.
    QVERIFY(flushed(b));
    QVERIFY(flushed(c));

    const QVector<Notification> expected{{false, 0, 1, QVariant(QStringLiteral("browser"))},
                                         {false, 0, 1, QVariant(QStringLiteral("SELF"))}};
    QCOMPARE(s.take(), expected);
    QCOMPARE(s.getSnglValue(0), QVariant(6));
    // Each write: one frame up to A, one from A to the other computer (and
    // one mark each way between A and each helper).
    const auto a1 = ownFrames();
    const auto b1 = b.frames();
    const auto c1 = c.frames();
    QCOMPARE(a1.second - a0.second, quint64(2 + 2));
    QCOMPARE(a1.first - a0.first, quint64(2 + 2));
    QCOMPARE(b1.first - b0.first, quint64(1 + 1));
    QCOMPARE(b1.second - b0.second, quint64(1 + 1));
    QCOMPARE(c1.first - c0.first, quint64(1 + 1));
    QCOMPARE(c1.second - c0.second, quint64(1 + 1));
    QCOMPARE(b.output().count(QStringLiteral("EVENT Peer.T 0 1 browser")), 1);
    QCOMPARE(c.output().count(QStringLiteral("EVENT Peer.T 0 1 SELF")), 1);
}

void tst_TalkThread::answerToReceivedChangeTravels()
{
    // B answers every change it receives by writing the same range again
    // with a tag of its own, inside its handler: that write reaches A.
    PeerProcess b;
    QVERIFY(b.start());
    const quint16 bPort = b.mount({PeerProcess::entry(m_port)});
    mountA({PeerProcess::entry(bPort)});
    RecordingSubscription s(QStringLiteral("Peer.E"));
    s.Update(ZentVArray{0, 0}, 0, QVariant(QStringLiteral("local")));
    s.ForceGlobal();
    b.send(QStringLiteral("echo Peer.E"));
    // B's subscription reached A before B's mark did.
    QVERIFY(settled({&b}, 1));
    s.take();
    s.Update(ZentVArray{4, 5}, 0, QVariant(QStringLiteral("SELF")));
    QVERIFY(tarntest::waitUntil([&] { return s.seen.size() >= 2; }));
    QVERIFY(flushed(b));
    const QVector<Notification> expected{{false, 0, 2, QVariant(QStringLiteral("SELF"))},
                                         {false, 0, 2, QVariant(QStringLiteral("echo"))}};
    QCOMPARE(s.take(), expected);
    QCOMPARE(s.RequestAllValues(0), (ZentVArray{4, 5}));
}

void tst_TalkThread::subscribeThenWriteConverges()
{
    // A page subscribes to a name this computer serves and writes it at
    // once: both computers end with the written value, whether the write
    // goes before the name is taken or crosses its first content.
    PeerProcess b;
    QVERIFY(b.start());
    const quint16 bPort = b.mount({PeerProcess::entry(m_port)});
    QVERIFY(bPort != 0);
    mountA({PeerProcess::entry(bPort)});
    const int rounds = 1000;
    std::vector<std::unique_ptr<GlobalSubscription>> served;
    for (int i = 0; i < rounds; ++i)
        served.emplace_back(new GlobalSubscription(QStringLiteral("Conv.%1").arg(i), QVariant(1), nullptr, false));
    QVERIFY(settled({&b}, 1));
    QVERIFY(flushed(b)); // B has heard every name announced

    QString commands;
    for (int i = 0; i < rounds; ++i)
        commands += QStringLiteral("%1 Conv.%2 0 browser i:2\n")
                        .arg(i % 2 ? QStringLiteral("subwritelater") : QStringLiteral("subwrite"))
                        .arg(i);
    commands.chop(1);
    b.send(commands);
    QVERIFY(tarntest::waitUntil(
        [&] {
            return std::all_of(served.begin(), served.end(),
                               [](const std::unique_ptr<GlobalSubscription> &g) { return g->getSnglValue(0) == QVariant(2); });
        },
        30000));
    QVERIFY(flushed(b)); // the content answering each subscription has reached B
    for (int i = 0; i < rounds; ++i) {
        b.send(QStringLiteral("get Conv.%1 0").arg(i));
        QString line;
        QVERIFY(b.expect(QStringLiteral("VALUE Conv.%1 0 ").arg(i), 10000, &line));
        QCOMPARE(line, QStringLiteral("VALUE Conv.%1 0 i:2").arg(i));
        QCOMPARE(served[size_t(i)]->getSnglValue(0), QVariant(2));
    }
}

void tst_TalkThread::localNamesAndRelayRequests()
{
    QSignalSpy relay(m_registry, &PublicationRegistration::SignalRequestRelay);
    m_registry->ReWriteGlobal(QStringLiteral("Peer.L"), PublicationRegistration::Local);
    m_registry->ReWriteGlobal(QStringLiteral("Peer.L2"), PublicationRegistration::Local);
    Subscription local(QStringLiteral("Peer.L"));
    local.Update(QVariant(5), 0, QVariant(QStringLiteral("local")));
    local.ForceGlobal();
    Subscription local2(QStringLiteral("Peer.L2"));
    local2.Update(QVariant(1), 0, QVariant(QStringLiteral("local")));
    Subscription held(QStringLiteral("Peer.R"));
    held.Update(QVariant(42), 0, QVariant(QStringLiteral("local")));

    PeerProcess b;
    QVERIFY(b.start());
    const quint16 bPort = b.mount({PeerProcess::entry(m_port)});
    mountA({PeerProcess::entry(bPort)});
    // Requests made on a link that is then replaced by the crossing dial
    // would be withdrawn and made again: the link settles first.
    QVERIFY(settled({&b}, 1));
    b.send(QStringLiteral("write Peer.L2 0 local i:99"));
    b.send(QStringLiteral("global Peer.L2"));
    b.send(QStringLiteral("sub Peer.L"));
    b.send(QStringLiteral("sub Peer.R"));

    // B asks for a name A holds without making it global: a relay request.
    const auto requests = [&relay](const QString &name) {
        QList<int> out;
        for (const QList<QVariant> &r : relay) {
            if (r.at(0).toString() == name)
                out.append(r.at(1).toInt());
        }
        return out;
    };
    QVERIFY(tarntest::waitUntil([&] { return requests("Peer.R") == QList<int>{1}; }));
    QVERIFY(m_registry->GetRelayRequests().contains(QStringLiteral("Peer.R")));

    // The relay makes the name global; B then gets its content.
    {
        GlobalSubscription relayed(QStringLiteral("Peer.R"), QVariant(), nullptr, false);
        QVERIFY(b.expect(QStringLiteral("EVENT Peer.R 0 1 init i:42")));
    }
    // When the relay lets go, the name is withdrawn.
    QVERIFY(tarntest::waitUntil([&] { return b.output().contains(QRegularExpression("LOSTREMOTE \\d+ Peer.R\n")); }));
    // The local names neither left A nor came in.
    QVERIFY(flushed(b));
    QVERIFY(!b.ask(QStringLiteral("remote"), QStringLiteral("REMOTE")).contains(QStringLiteral("Peer.L")));
    QVERIFY(!b.saw(QStringLiteral("EVENT Peer.L ")));
    QCOMPARE(local2.getSnglValue(0), QVariant(1));
    QVERIFY(!m_registry->remotePublicationNames().contains(QStringLiteral("Peer.L2")));
    QVERIFY(requests("Peer.L").isEmpty());

    // Withdrawn when B lets go (and, in the next test, when the link drops).
    b.send(QStringLiteral("unsub Peer.R"));
    QVERIFY(tarntest::waitUntil([&] { return requests("Peer.R") == (QList<int>{1, 0}); }));
    QVERIFY(!m_registry->GetRelayRequests().contains(QStringLiteral("Peer.R")));
}

void tst_TalkThread::ownerServesTheName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("byMode");
    QTest::newRow("mode owner") << "Peer.O1" << true;
    QTest::newRow("[Owner] claim") << "Peer.O2" << false;
}

void tst_TalkThread::ownerServesTheName()
{
    QFETCH(QString, name);
    QFETCH(bool, byMode);
    // B holds the name globally too, with a value of its own; A owns it.
    PeerProcess b;
    QVERIFY(b.start({QStringLiteral("write %1 0 local i:50").arg(name), QStringLiteral("global %1").arg(name)}));
    const quint16 bPort = b.mount({PeerProcess::entry(m_port)});
    if (byMode)
        m_registry->ReWriteGlobal(name, PublicationRegistration::Owner);
    RecordingSubscription owner(byMode ? name : name + QStringLiteral("[Owner]"));
    owner.Update(QVariant(1), 0, QVariant(QStringLiteral("local")));
    mountA({PeerProcess::entry(bPort)});

    QVERIFY(b.expect(QStringLiteral("EVENT %1 0 1 init i:1").arg(name)));
    // B has heard A's claim and withdrawn its own announcement.
    QVERIFY(settled({&b}, 1));
    QCOMPARE(owner.getSnglValue(0), QVariant(1));
    // B no longer serves the name itself.
    QVERIFY(!m_registry->remotePublicationNames().contains(name));
    owner.take();
    b.send(QStringLiteral("write %1 0 browser i:2").arg(name));
    QVERIFY(tarntest::waitUntil([&] { return owner.getSnglValue(0) == QVariant(2); }));
    QCOMPARE(owner.take(), (QVector<Notification>{{false, 0, 1, QVariant(QStringLiteral("browser"))}}));
}

void tst_TalkThread::linkComesBackAfterLoss()
{
    CountingGlobal k(QStringLiteral("Peer.K"), QVariant(7));
    QSignalSpy relay(m_registry, &PublicationRegistration::SignalRequestRelay);
    Subscription held(QStringLiteral("Peer.R2"));
    const quint16 bPort = PeerProcess::freePort();
    const QStringList bCommands{QStringLiteral("port %1").arg(bPort),
                                QStringLiteral("mount %1").arg(PeerProcess::entry(m_port)),
                                QStringLiteral("sub Peer.K"), QStringLiteral("sub Peer.R2")};
    QSignalSpy lost(m_registry, &PublicationRegistration::SignalLostRemoteDescriptor);
    QSignalSpy gone(m_registry, &PublicationRegistration::SignalLostPossiblePublication);
    QSignalSpy back(m_registry, &PublicationRegistration::SignalNewPossiblePublication);
    const auto told = [](const QSignalSpy &spy) {
        int n = 0;
        for (const QList<QVariant> &r : spy)
            n += r.at(0).toString() == QLatin1String("Peer.FromB");
        return n;
    };
    // A name B serves and this computer takes from it.
    RecordingSubscription fromB(QStringLiteral("Peer.FromB"));
    PeerProcess b;
    QVERIFY(b.start(bCommands));
    b.send(QStringLiteral("write Peer.FromB 0 local i:5"));
    b.send(QStringLiteral("global Peer.FromB"));
    mountA({PeerProcess::entry(bPort)});
    QVERIFY(b.expect(QStringLiteral("EVENT Peer.K 0 1 init i:7")));
    QVERIFY(tarntest::waitUntil([&] { return fromB.getSnglValue(0) == QVariant(5); }));
    const auto requests = [&relay] {
        QList<int> out;
        for (const QList<QVariant> &r : relay) {
            if (r.at(0).toString() == QLatin1String("Peer.R2"))
                out.append(r.at(1).toInt());
        }
        return out;
    };
    QVERIFY(tarntest::waitUntil([&] { return requests().value(0) == 1; }));
    const int connects = k.peerConnects;
    QVERIFY(connects >= 1);
    // When both computers dial at once, one of the two links goes right
    // after its handshake.
    QVERIFY(settled({&b}, 1));
    QVERIFY(m_registry->GetRelayRequests().contains(QStringLiteral("Peer.R2")));
    lost.clear();
    relay.clear();

    // Bounds on what the links notice, generous for a loaded machine: a
    // silent peer is dropped after the silence limit (checked every half
    // heartbeat), a returning one is linked again at once.
    const PeerLink::Settings limits;
    const int silenceBound = limits.silenceMs + limits.heartbeatMs + 1000;
    const int returnBound = 2500;
    gone.clear();
    back.clear();

    // A stopped peer is noticed by the heartbeats: the name taken from it
    // has no live source left, and that is told, though its last content
    // stays here.
    b.child().signal(SIGSTOP);
    QElapsedTimer silent;
    silent.start();
    QVERIFY(tarntest::waitUntil([&] { return told(gone) == 1; }, 2 * silenceBound));
    const qint64 goneAfterStop = silent.elapsed();
    QVERIFY2(goneAfterStop < silenceBound, qPrintable(QString::number(goneAfterStop)));
    QCOMPARE(lost.size(), 1);
    QCOMPARE(fromB.getSnglValue(0), QVariant(5));
    QCOMPARE(told(back), 0);
    // ... and a relay request of that peer is withdrawn.
    QVERIFY(tarntest::waitUntil([&] { return requests() == QList<int>{0}; }));
    k.Update(QVariant(8), 0, QVariant(QStringLiteral("local")));
    // B writes its name as soon as it runs again.
    b.send(QStringLiteral("write Peer.FromB 0 local i:6"));

    // The peer wakes up: the link comes back, B's subscription gets the
    // current content and this computer B's, without anything done here.
    b.child().signal(SIGCONT);
    QElapsedTimer returned;
    returned.start();
    QVERIFY2(tarntest::waitUntil([&] { return fromB.getSnglValue(0) == QVariant(6) && told(back) == 1; }, 20000),
             qPrintable(QStringLiteral("value %1, told back %2, gone %3")
                            .arg(fromB.getSnglValue(0).toString())
                            .arg(told(back))
                            .arg(told(gone))));
    const qint64 contentAfterCont = returned.elapsed();
    QVERIFY2(contentAfterCont < returnBound, qPrintable(QString::number(contentAfterCont)));
    QVERIFY(b.expect(QStringLiteral("EVENT Peer.K 0 1 init i:8"), 20000));
    QVERIFY(k.peerConnects > connects);

    // B is killed: the closed connection is noticed at once.
    QVERIFY(tarntest::waitUntil(
        [&] {
            return PeerHub::instance()->linkCount() == 1 && PeerLink::handshaking() == 0
                   && b.links() == qMakePair(1, 0);
        },
        15000));
    lost.clear();
    gone.clear();
    m_errors->texts.clear();
    b.child().kill();
    QElapsedTimer killed;
    killed.start();
    QVERIFY(tarntest::waitUntil([&] { return told(gone) == 1; }, 2 * silenceBound));
    const qint64 goneAfterKill = killed.elapsed();
    QVERIFY2(goneAfterKill < limits.silenceMs, qPrintable(QString::number(goneAfterKill)));
    QCOMPARE(lost.size(), 1);
    // A lost link is a fault: it reaches "Errors".
    QVERIFY2(tarntest::waitUntil([&] { return m_errors->contains(QStringLiteral("lost: ")); }),
             qPrintable(m_errors->texts.join('\n')));
    k.Update(QVariant(9), 0, QVariant(QStringLiteral("local")));

    // B is started again and serves its name anew.
    PeerProcess again;
    QVERIFY(again.start());
    QElapsedTimer restarted;
    restarted.start();
    again.send(QStringLiteral("write Peer.FromB 0 local i:7"));
    again.send(QStringLiteral("global Peer.FromB"));
    for (const QString &command : bCommands)
        again.send(command);
    QVERIFY(tarntest::waitUntil([&] { return fromB.getSnglValue(0) == QVariant(7) && told(back) == 2; }, 20000));
    const qint64 contentAfterRestart = restarted.elapsed();
    QVERIFY2(contentAfterRestart < returnBound, qPrintable(QString::number(contentAfterRestart)));
    qInfo("lost signal %lld ms after SIGSTOP, %lld ms after kill -9; content %lld ms after SIGCONT, %lld ms after "
          "the restart",
          goneAfterStop, goneAfterKill, contentAfterCont, contentAfterRestart);
    QVERIFY(again.expect(QStringLiteral("EVENT Peer.K 0 1 init i:9"), 20000));
    // Once the second link of the two that both computers dialled has gone.
    QVERIFY(settled({&again}, 1));
    again.send(QStringLiteral("write Peer.K 0 browser i:10"));
    QVERIFY(tarntest::waitUntil([&] { return k.getSnglValue(0) == QVariant(10); }));
}

void tst_TalkThread::strangerRefused()
{
    mountA({PeerProcess::entry(1)});
    // A stranger that keeps calling is reported once, not once a call.
    const QString text = QLatin1String(StrangerRefusal);
    for (int i = 0; i < 20; ++i) {
        QTcpSocket stranger;
        QVERIFY(stranger.bind(QHostAddress(QStringLiteral("127.0.0.7")), 0));
        stranger.connectToHost(QHostAddress::LocalHost, m_port);
        QVERIFY(tarntest::waitUntil([&] { return stranger.state() == QAbstractSocket::UnconnectedState; }));
    }
    QVERIFY(tarntest::waitUntil([&] { return m_errors->contains(text); }));
    QVERIFY(aStillServes());
    tarntest::settle();
    QCOMPARE(m_errors->texts.filter(text).size(), 1);
}

void tst_TalkThread::sharedKey()
{
    m_talk->setSharedKey("alpha");
    PeerProcess wrong;
    QVERIFY(wrong.start({QStringLiteral("key beta")}));
    const quint16 wrongPort = wrong.mount({PeerProcess::entry(m_port)});
    PeerProcess right;
    QVERIFY(right.start({QStringLiteral("key alpha")}));
    const quint16 rightPort = right.mount({PeerProcess::entry(m_port)});
    mountA({PeerProcess::entry(wrongPort), PeerProcess::entry(rightPort)});

    Subscription s(QStringLiteral("Peer.Key"));
    s.Update(QVariant(QStringLiteral("secret")), 0, QVariant(QStringLiteral("local")));
    s.ForceGlobal();
    wrong.send(QStringLiteral("sub Peer.Key"));
    right.send(QStringLiteral("sub Peer.Key"));
    QVERIFY(right.expect(QStringLiteral("EVENT Peer.Key 0 1 init s:secret")));
    QVERIFY(tarntest::waitUntil([&] { return m_errors->contains(QStringLiteral("failed authentication")); }));
    QVERIFY(wrong.expect(QStringLiteral("failed authentication")));
    QCOMPARE(wrong.links().first, 0);
    QVERIFY(!wrong.saw(QStringLiteral("s:secret")));
    // The key itself is never shown.
    for (const QString &t : m_errors->texts + m_messages->texts)
        QVERIFY(!t.contains(QStringLiteral("alpha")));
    QVERIFY(!wrong.output().contains(QStringLiteral("alpha")));
    m_talk->setSharedKey(QByteArray());
}

namespace {
// Frames read so far from a raw connection.
QList<PeerMessage> framesOf(QTcpSocket &socket, QByteArray &buffer)
{
    buffer += socket.readAll();
    QList<PeerMessage> out;
    int at = 0;
    while (buffer.size() - at >= PeerWire::HeaderSize) {
        const int length = int(qFromBigEndian<quint32>(buffer.constData() + at));
        if (buffer.size() - at - PeerWire::HeaderSize < length)
            break;
        PeerMessage m;
        if (PeerWire::decode(buffer.mid(at + PeerWire::HeaderSize, length), m, nullptr))
            out.append(m);
        at += PeerWire::HeaderSize + length;
    }
    return out;
}

// A keyed computer of plain sockets in this thread: it dials, proves itself
// with the key, announces what it is told to, and keeps its link alive with
// heartbeats (whatever comes back is read and let go).
class KeyedCaller
{
public:
    KeyedCaller(const QByteArray &key, quint64 node) : m_key(key), m_node(node), m_nonce(PeerWire::NonceSize, 'k')
    {
        QObject::connect(&m_beat, &QTimer::timeout, &m_socket, [this] {
            m_socket.readAll();
            m_socket.write(PeerWire::heartbeat());
        });
    }

    bool link(quint16 port)
    {
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        if (!m_socket.waitForConnected(3000))
            return false;
        m_socket.write(PeerWire::hello(m_node, PeerWire::FlagKeyed, m_nonce));
        QByteArray in;
        QList<PeerMessage> seen;
        if (!tarntest::waitUntil([&] { return !(seen = framesOf(m_socket, in)).isEmpty(); }))
            return false;
        const PeerMessage hello = seen.first();
        m_socket.write(PeerWire::auth(
            PeerLink::proof(m_key, PeerLink::Dialling, m_nonce, hello.nonce, m_node, hello.node)));
        const bool up = tarntest::waitUntil([&] {
            seen = framesOf(m_socket, in);
            return std::any_of(seen.cbegin(), seen.cend(),
                               [](const PeerMessage &m) { return m.type == PeerMessage::Auth; });
        });
        m_beat.start(200);
        return up;
    }

    void send(const QByteArray &frames) { m_socket.write(frames); }
    void close()
    {
        m_beat.stop();
        m_socket.disconnectFromHost();
    }

private:
    const QByteArray m_key;
    const quint64 m_node;
    const QByteArray m_nonce;
    QTcpSocket m_socket;
    QTimer m_beat;
};
} // namespace

void tst_TalkThread::proofCannotBeBorrowed()
{
    // A caller without the key takes this computer's challenge to another
    // keyed computer that admits it, hoping for a proof it can hand back
    // here as that computer's own.
    m_talk->setSharedKey("alpha");
    PeerProcess oracle;
    QVERIFY(oracle.start({QStringLiteral("key alpha")}));
    const quint16 oraclePort = oracle.mount({PeerProcess::entry(m_port)});
    mountA({PeerProcess::entry(oraclePort)});
    // Honest keyed computers link as before.
    QVERIFY(tarntest::waitUntil([&] { return oracle.links().first == 1; }));

    QTcpSocket target, helper;
    QByteArray fromTarget, fromHelper;
    target.connectToHost(QHostAddress::LocalHost, m_port);
    QList<PeerMessage> seen;
    QVERIFY(tarntest::waitUntil([&] { return !(seen = framesOf(target, fromTarget)).isEmpty(); }));
    const PeerMessage targetHello = seen.first();
    QCOMPARE(targetHello.type, quint8(PeerMessage::Hello));

    // The other computer gets the target's challenge as the caller's own; it
    // must prove nothing before the caller has, so the caller can only
    // offer something made up, which ends that link.
    helper.connectToHost(QHostAddress::LocalHost, oraclePort);
    QVERIFY(helper.waitForConnected(3000));
    helper.write(PeerWire::hello(777, PeerWire::FlagKeyed, targetHello.nonce));
    QVERIFY(tarntest::waitUntil([&] { return !(seen = framesOf(helper, fromHelper)).isEmpty(); }));
    const PeerMessage helperHello = seen.first();
    helper.write(PeerWire::auth(QByteArray(PeerWire::ProofSize, 'x')));
    QVERIFY(tarntest::waitUntil([&] {
        seen = framesOf(helper, fromHelper);
        return helper.state() == QAbstractSocket::UnconnectedState;
    }));
    QByteArray borrowed(PeerWire::ProofSize, '\0');
    for (const PeerMessage &m : seen) {
        QVERIFY2(m.type != PeerMessage::Auth, "a proof was given to a caller that proved nothing");
    }

    // Posing as that computer here, with whatever proof it has, fails.
    target.write(PeerWire::hello(helperHello.node, PeerWire::FlagKeyed, helperHello.nonce));
    target.write(PeerWire::auth(borrowed));
    target.write(PeerWire::announce(QStringLiteral("Peer.Forged"), true));
    QVERIFY(tarntest::waitUntil([&] { return target.state() == QAbstractSocket::UnconnectedState; }));
    QVERIFY(tarntest::waitUntil([&] { return m_errors->contains(QStringLiteral("failed authentication")); }));
    QVERIFY(!m_registry->remotePublicationNames().contains(QStringLiteral("Peer.Forged")));
    m_talk->setSharedKey(QByteArray());
}

void tst_TalkThread::slowReaderGetsTheLatestValues_data()
{
    // What the writer writes: whole rows, or runs of values that overlap,
    // touch each other or stand apart (and whole rows now and then), which
    // the link merges while they wait.
    QTest::addColumn<bool>("runs");
    QTest::addColumn<int>("updates");
    QTest::newRow("whole rows") << false << 20000;
    QTest::newRow("runs") << true << 60000;
}

void tst_TalkThread::slowReaderGetsTheLatestValues()
{
    // A burst far beyond what a stopped reader's socket takes: the link
    // stays up and the reader ends with the writer's last values.
    QFETCH(bool, runs);
    QFETCH(int, updates);
    const int Updates = updates;
    constexpr int Width = 256;
    const auto row = [](double v) {
        ZentVArray out;
        for (int i = 0; i < Width; ++i)
            out.append(v);
        return out;
    };
    struct Span
    {
        int start, count;
    };
    const Span spans[] = {{10, 50}, {50, 70}, {121, 9}, {120, 1}, {0, 5}, {200, 1}, {4, 7}, {130, 60}, {0, 256},
                          {255, 1}, {190, 10}, {60, 61}};
    const auto write = [&](Subscription &s, int i) {
        if (!runs) {
            s.Update(row(double(i)), 0, QVariant(QStringLiteral("local")));
            return;
        }
        const Span &span = spans[i % int(sizeof spans / sizeof *spans)];
        ZentVArray values;
        for (int k = 0; k < span.count; ++k)
            values.append(double(i));
        s.Update(values, span.start, QVariant(QStringLiteral("local")));
    };
    Subscription burst(QStringLiteral("Peer.Burst"));
    burst.Update(row(0.0), 0, QVariant(QStringLiteral("local")));
    burst.ForceGlobal();
    PeerProcess b;
    QVERIFY(b.start());
    const quint16 bPort = b.mount({PeerProcess::entry(m_port)});
    mountA({PeerProcess::entry(bPort)});
    b.send(QStringLiteral("quiet Peer.Burst"));
    QVERIFY(tarntest::waitUntil([&] { return b.ask(QStringLiteral("get Peer.Burst 255"), QStringLiteral("VALUE")) == QLatin1String("Peer.Burst 255 d:0"); }));
    QVERIFY(settled({&b}, 1));
    m_errors->texts.clear();
    const quint64 held = PeerLink::dataFramesHeld();

    // The reader sleeps for a second once the writer has begun holding back,
    // and never for as long as the link's silence limit, however slowly this
    // machine writes the burst.
    b.child().signal(SIGSTOP);
    bool stopped = true;
    QElapsedTimer holding;
    const auto resumeWhenHeld = [&] {
        if (!stopped)
            return;
        if (!holding.isValid() && PeerLink::dataFramesHeld() > held)
            holding.start();
        if (holding.isValid() && holding.elapsed() >= 1000) {
            b.child().signal(SIGCONT);
            stopped = false;
        }
    };
    for (int i = 1; i <= Updates; ++i) {
        write(burst, i);
        if (i % 100 == 0)
            resumeWhenHeld();
    }
    // The writer's side holds changes back (or, failing that, gives up on
    // the link) while the reader sleeps.
    QVERIFY(tarntest::waitUntil([&] { return PeerLink::dataFramesHeld() > held || !linkErrors().isEmpty(); }));
    if (stopped) {
        b.child().signal(SIGCONT);
        stopped = false;
    }
    // Every value as the writer holds it last.
    const QString last = QStringLiteral("Peer.Burst ") + typedvalues::format(burst.RequestAllValues(0));
    QVERIFY(tarntest::waitUntil([&] { return b.ask(QStringLiteral("all Peer.Burst"), QStringLiteral("VALUE")) == last; }, 20000));
    QCOMPARE(b.links().first, 1);
    QVERIFY2(linkErrors().isEmpty(), qPrintable(linkErrors().join('\n')));
}

void tst_TalkThread::frameLargerThanOneReadTravels()
{
    // A link reads its socket in chunks; a frame of several chunks (here
    // about 180 KB) arrives whole, and so does what follows it.
    constexpr int Width = 20000;
    const auto row = [](double base) {
        ZentVArray out;
        for (int i = 0; i < Width; ++i)
            out.append(base + i);
        return out;
    };
    Subscription wide(QStringLiteral("Peer.Wide"));
    wide.Update(row(0.0), 0, QVariant(QStringLiteral("local")));
    wide.ForceGlobal();
    PeerProcess b;
    QVERIFY(b.start());
    const quint16 bPort = b.mount({PeerProcess::entry(m_port)});
    mountA({PeerProcess::entry(bPort)});
    b.send(QStringLiteral("quiet Peer.Wide"));
    QVERIFY(tarntest::waitUntil([&] {
        return b.ask(QStringLiteral("get Peer.Wide 19999"), QStringLiteral("VALUE")) == QLatin1String("Peer.Wide 19999 d:19999");
    }));
    QVERIFY(settled({&b}, 1));
    m_errors->texts.clear();
    wide.Update(row(100000.0), 0, QVariant(QStringLiteral("local")));
    wide.Update(ZentVArray{QVariant(7.5)}, 3, QVariant(QStringLiteral("local")));
    QVERIFY(tarntest::waitUntil([&] {
        return b.ask(QStringLiteral("get Peer.Wide 3"), QStringLiteral("VALUE")) == QLatin1String("Peer.Wide 3 d:7.5");
    }));
    QCOMPARE(b.ask(QStringLiteral("get Peer.Wide 19999"), QStringLiteral("VALUE")), QStringLiteral("Peer.Wide 19999 d:119999"));
    QCOMPARE(b.ask(QStringLiteral("get Peer.Wide 12345"), QStringLiteral("VALUE")), QStringLiteral("Peer.Wide 12345 d:112345"));
    QCOMPARE(b.links().first, 1);
    QVERIFY2(linkErrors().isEmpty(), qPrintable(linkErrors().join('\n')));
}

void tst_TalkThread::slowSubscriberHearsNewerContentAfterItsChange()
{
    // A subscriber that does not read for a while (a raw client here)
    // writes a name twice; this computer writes it after applying each
    // change, while what goes to the subscriber waits in the link. The
    // subscriber writes content that arrives before the word that its
    // change was applied, then its change again over it: this computer's
    // newer content must come after that word, or the subscriber keeps its
    // own older write.
    const QString name = QStringLiteral("Peer.HeldName");
    const auto row = [](double v) {
        ZentVArray out;
        for (int i = 0; i < 256; ++i)
            out.append(v);
        return out;
    };
    Subscription burst(QStringLiteral("Peer.HeldBurst"));
    burst.Update(row(0), 0, QVariant(QStringLiteral("local")));
    burst.ForceGlobal();
    GlobalSubscription served(name, QVariant(1), nullptr, false);
    served.Update(ZentVArray{1, 1}, 0, QVariant(QStringLiteral("local")));
    mountA({PeerProcess::entry(1)});

    QTcpSocket raw;
    QByteArray in;
    QList<PeerMessage> got;
    const auto read = [&] {
        in += raw.readAll();
        int at = 0;
        while (in.size() - at >= PeerWire::HeaderSize) {
            const int length = int(qFromBigEndian<quint32>(in.constData() + at));
            if (in.size() - at - PeerWire::HeaderSize < length)
                break;
            PeerMessage m;
            if (PeerWire::decode(in.mid(at + PeerWire::HeaderSize, length), m, nullptr) && m.name == name
                && m.type >= PeerMessage::Update)
                got.append(m);
            at += PeerWire::HeaderSize + length;
        }
        in.remove(0, at);
    };
    raw.connectToHost(QHostAddress::LocalHost, m_port);
    QVERIFY(raw.waitForConnected(3000));
    raw.write(PeerWire::hello(4242, 0, QByteArray(PeerWire::NonceSize, 'n')));
    raw.write(PeerWire::subscribe(QStringLiteral("Peer.HeldBurst")));
    raw.write(PeerWire::subscribe(name));
    QVERIFY(tarntest::waitUntil([&] {
        read();
        return !got.isEmpty();
    }));
    QCOMPARE(got.first().type, quint8(PeerMessage::Snapshot));
    ZentVArray mine = got.first().values;
    QCOMPARE(mine, (ZentVArray{1, 1}));
    got.clear();
    // It stays alive but reads no more.
    QTimer beat;
    connect(&beat, &QTimer::timeout, &raw, [&raw] { raw.write(PeerWire::heartbeat()); });
    beat.start(300);
    raw.setReadBufferSize(4096);

    const quint64 held = PeerLink::dataFramesHeld();
    int n = 0;
    QVERIFY(tarntest::waitUntil(
        [&] {
            for (int i = 0; i < 50; ++i)
                burst.Update(row(++n), 0, QVariant(QStringLiteral("local")));
            return PeerLink::dataFramesHeld() > held;
        },
        20000));
    // Its changes, numbered, each answered here by a newer write.
    QMap<quint64, QPair<int, QVariant>> pending;
    const auto change = [&](quint64 number, int index, int value, int answer) {
        raw.write(PeerWire::update(name, quint16(index), QVariant(QStringLiteral("browser")), {QVariant(value)}, number));
        mine[index] = value;
        pending.insert(number, {index, QVariant(value)});
        QVERIFY(tarntest::waitUntil([&] { return served.RequestAllValues(0).value(index) == QVariant(value); }));
        served.Update(QVariant(answer), index, QVariant(QStringLiteral("local")));
    };
    change(5, 0, 5, 6);
    change(7, 1, 7, 8);
    QCOMPARE(served.RequestAllValues(0), (ZentVArray{6, 8}));

    // The subscriber reads again, as a subscriber of this bus does.
    raw.setReadBufferSize(0);
    QStringList heard;
    QVERIFY2(tarntest::waitUntil(
                 [&] {
                     read();
                     for (const PeerMessage &m : qAsConst(got)) {
                         if (m.type == PeerMessage::Applied) {
                             heard << QStringLiteral("applied %1").arg(m.change);
                             while (!pending.isEmpty() && pending.firstKey() <= m.change)
                                 pending.erase(pending.begin());
                             continue;
                         }
                         heard << QStringLiteral("content %1: %2")
                                      .arg(m.index)
                                      .arg(m.values.value(0).toString());
                         if (m.type != PeerMessage::Update)
                             mine.clear();
                         for (int i = 0; i < m.values.size(); ++i) {
                             if (mine.size() <= m.index + i)
                                 mine.resize(m.index + i + 1);
                             mine[m.index + i] = m.values.at(i);
                         }
                         for (const auto &p : qAsConst(pending))
                             mine[p.first] = p.second;
                     }
                     got.clear();
                     return pending.isEmpty() && mine == served.RequestAllValues(0);
                 },
                 10000),
             qPrintable(QStringLiteral("heard: ") + heard.join(QStringLiteral(", "))));
}

void tst_TalkThread::strangersBeforeGreetingStaySmall()
{
    PeerProcess b;
    QVERIFY(b.start());
    const quint16 bPort = b.mount({PeerProcess::entry(m_port)});
    mountA({PeerProcess::entry(bPort)});
    QVERIFY(settled({&b}, 1));
    const long before = tarntest::residentKiB(b.pid());
    QVERIFY(before > 0);

    // 200 connections from an admitted address without the greeting: half
    // announce a 4 MiB frame and send half a MiB of it, half send the start
    // of a greeting-sized frame and wait.
    std::vector<std::unique_ptr<QTcpSocket>> large, small;
    const QByteArray body(512 * 1024, 'x');
    for (int i = 0; i < 200; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, bPort);
        QVERIFY(socket->waitForConnected(5000));
        if (i % 2 == 0) {
            socket->write(QByteArray::fromHex("0040000030") + body);
            large.push_back(std::move(socket));
        } else {
            socket->write(QByteArray::fromHex("000000300154524e42"));
            small.push_back(std::move(socket));
        }
    }
    const auto closed = [](const std::vector<std::unique_ptr<QTcpSocket>> &sockets) {
        return int(std::count_if(sockets.begin(), sockets.end(), [](const std::unique_ptr<QTcpSocket> &s) {
            return s->state() == QAbstractSocket::UnconnectedState;
        }));
    };
    // A large frame is turned away at its length, long before the time a
    // greeting may take; of the small ones no more wait than the bound.
    QVERIFY2(tarntest::waitUntil([&] { return closed(large) == 100; }, 4000), qPrintable(QString::number(closed(large))));
    QVERIFY(tarntest::waitUntil([&] { return closed(small) >= 100 - PeerLinkManager::MaxWaiting; }, 4000));

    // Values keep flowing, on the one link.
    QVERIFY(flushed(b));
    const QPair<int, int> links = b.links();
    QCOMPARE(links.first, 1);
    QVERIFY(links.second <= PeerLinkManager::MaxWaiting);
    if (tarntest::residentMeaningful()) {
        const long peak = tarntest::peakResidentKiB(b.pid());
        qInfo("resident %ld KiB at start, peak %ld KiB", before, peak);
        QVERIFY2(peak - before < 10 * 1024, qPrintable(QStringLiteral("%1 KiB at start, peak %2 KiB").arg(before).arg(peak)));
    }
}

void tst_TalkThread::garbageDropped_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");
    const QByteArray hello = PeerWire::hello(1, 0, QByteArray(16, 'n'));
    QTest::newRow("text") << QByteArray("GET / HTTP/1.0\r\n\r\n") << "bad frame length 1195725856";
    QTest::newRow("huge length") << QByteArray::fromHex("7fffffff00") << "bad frame length 2147483647";
    QTest::newRow("zero length") << QByteArray::fromHex("00000000") << "bad frame length 0";
    QTest::newRow("unknown type") << QByteArray::fromHex("00000001ff") << "unknown message type 0xff";
    QTest::newRow("before handshake") << PeerWire::announce(QStringLiteral("X"), false) << "message before handshake";
    QTest::newRow("bad value") << hello + QByteArray::fromHex("00000012 30 0001 58 0000000000000000 0000 00 0001 ee")
                               << "unknown value type 0xee";
    QTest::newRow("truncated") << QByteArray::fromHex("00000020 0102030405") << "no handshake";
    // A stranger's large frame is not kept waiting for its end.
    QTest::newRow("large before greeting") << QByteArray::fromHex("00400000 30 0001") << "frame of 4194304 bytes before the handshake";
    QTest::newRow("older protocol version")
        << QByteArray::fromHex("00000020 01 54524e42 0002 0000000000003039 00 000102030405060708090a0b0c0d0e0f")
        << "speaks peer-link protocol version 2, this computer version 4";
    // A farewell names why the link ends; one this version does not know
    // ends it as a fault.
    QTest::newRow("farewell for an unknown reason") << hello + PeerWire::bye(7)
                                                    << "dropped: farewell with unknown reason 7";
    QTest::newRow("protocol version 3")
        << QByteArray::fromHex("00000020 01 54524e42 0003 0000000000003039 00 000102030405060708090a0b0c0d0e0f")
        << "speaks peer-link protocol version 3, this computer version 4";
}

void tst_TalkThread::garbageDropped()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    mountA({PeerProcess::entry(1)});
    QTcpSocket raw;
    raw.connectToHost(QHostAddress::LocalHost, m_port);
    QVERIFY(raw.waitForConnected(3000));
    raw.write(bytes);
    raw.flush();
    QVERIFY(tarntest::waitUntil([&] { return raw.state() == QAbstractSocket::UnconnectedState; }, 8000));
    QVERIFY2(tarntest::waitUntil([&] { return m_errors->contains(error); }), qPrintable(m_errors->texts.join("\n")));
    QVERIFY(aStillServes());
}

void tst_TalkThread::namesOfOnePeerAreBounded()
{
    mountA({PeerProcess::entry(1)});
    QTcpSocket raw;
    raw.connectToHost(QHostAddress::LocalHost, m_port);
    QVERIFY(raw.waitForConnected(3000));
    raw.write(PeerWire::hello(12345, 0, QByteArray(16, 'n')));
    QByteArray frames;
    for (int i = 0; i <= PeerHub::MaxNamesPerLink; ++i)
        frames += PeerWire::subscribe(QStringLiteral("Cap.%1").arg(i));
    raw.write(frames);
    QVERIFY(tarntest::waitUntil([&] { return m_errors->contains(QStringLiteral("further names are ignored")); },
                                20000));
    QVERIFY(aStillServes());
}

void tst_TalkThread::namesOfEndedLinksGo_data()
{
    // Who else wants some of the names (Kept.*) the coming and going
    // computer announces too.
    QTest::addColumn<QString>("keeper");
    QTest::newRow("nobody else") << "nobody";
    QTest::newRow("another link announces them") << "link";
    QTest::newRow("a local subscriber holds them") << "subscriber";
}

void tst_TalkThread::namesOfEndedLinksGo()
{
    // A keyed computer links, announces names of 1000 bytes never seen
    // before, and closes its link, again and again: what each link brought
    // goes with it, unless another link announces it too or a subscription
    // here holds it.
    QFETCH(QString, keeper);
    m_talk->setSharedKey("alpha");
    mountA({PeerProcess::entry(1)});
    PeerHub *hub = PeerHub::instance();
    // The links of earlier tests are gone, with all they brought.
    QVERIFY(tarntest::waitUntil([&] { return hub->linkCount() == 0; }, 20000));
    const QString pad = QString(1000 - 16, QLatin1Char('n'));
    QStringList kept;
    for (int i = 0; i < 20; ++i)
        kept << QStringLiteral("Kept.%1.%2.").arg(keeper).arg(i) + pad;
    const auto announce = [](const QStringList &names) {
        QByteArray frames;
        for (const QString &n : names)
            frames += PeerWire::announce(n, false);
        return frames;
    };
    std::unique_ptr<KeyedCaller> other;
    std::vector<std::unique_ptr<Subscription>> subscribers;
    if (keeper == QLatin1String("link")) {
        other.reset(new KeyedCaller("alpha", 7001));
        QVERIFY(other->link(m_port));
        other->send(announce(kept));
        QVERIFY(tarntest::waitUntil([&] { return m_registry->remotePublicationNames().contains(kept.last()); }));
    } else if (keeper == QLatin1String("subscriber")) {
        for (const QString &n : qAsConst(kept))
            subscribers.emplace_back(new Subscription(n));
    }
    // Lost and new sources of the kept names, as told.
    int keptLost = 0, keptBack = 0;
    QObject counting;
    connect(m_registry, &PublicationRegistration::SignalLostPossiblePublication, &counting,
            [&](QString name) { keptLost += kept.contains(name); });
    connect(m_registry, &PublicationRegistration::SignalNewPossiblePublication, &counting,
            [&](QString name) { keptBack += kept.contains(name); });
    const int remoteAtStart = m_registry->remotePublicationNames().size();
    const int hubAtStart = hub->nameCount();
    const auto countsBack = [&] {
        return m_registry->remotePublicationNames().size() == remoteAtStart && hub->nameCount() == hubAtStart;
    };

    // The first link sets up what is kept for use again (the hand-over's
    // lists): memory is measured from its end on.
    constexpr int Links = 4;
    constexpr int Names = 1500;
    long heapAfterFirst = 0;
    QStringList heap;
    for (int round = 0; round < Links; ++round) {
        KeyedCaller caller("alpha", 7000);
        QVERIFY(caller.link(m_port));
        QStringList names;
        for (int i = 0; i < Names; ++i)
            names << QStringLiteral("Gone.%1.%2.%3.").arg(keeper.left(4)).arg(round).arg(i, 4, 10, QLatin1Char('0')) + pad;
        QByteArray frames = announce(kept) + announce(names);
        // The content of a kept name, taken from this computer while it
        // serves it.
        frames += PeerWire::snapshot(kept.first(), PeerHub::snapshotTag(), {round});
        caller.send(frames);
        QVERIFY(tarntest::waitUntil([&] { return m_registry->remotePublicationNames().contains(names.last()); }, 20000));
        QCOMPARE(m_registry->remotePublicationNames().size(), remoteAtStart + Names + (keeper == "link" ? 0 : kept.size()));
        QVERIFY(hub->nameCount() >= hubAtStart + Names);
        keptLost = 0;
        caller.close();
        QVERIFY2(tarntest::waitUntil(countsBack, 20000),
                 qPrintable(QStringLiteral("round %1: %2 remote names, %3 at start; the hub keeps %4, %5 at start")
                                .arg(round)
                                .arg(m_registry->remotePublicationNames().size())
                                .arg(remoteAtStart)
                                .arg(hub->nameCount())
                                .arg(hubAtStart)));
        QVERIFY(!m_registry->GetAllPossibleNames().contains(names.first()));
        if (keeper == QLatin1String("link")) {
            // Still announced: no loss told.
            QVERIFY(m_registry->remotePublicationNames().contains(kept.first()));
            QCOMPARE(keptLost, 0);
        } else if (keeper == QLatin1String("subscriber")) {
            // No live source left, and that is told; the last content stays.
            QVERIFY(!m_registry->remotePublicationNames().contains(kept.first()));
            QCOMPARE(keptLost, kept.size());
            QCOMPARE(subscribers.front()->getSnglValue(0), QVariant(round));
            QVERIFY(m_registry->findPublication(kept.last()));
        } else {
            QVERIFY(!m_registry->GetAllPossibleNames().contains(kept.first()));
        }
        tarntest::settle(50);
        const long now = tarntest::heapInUseKiB();
        heap << QString::number(now);
        if (round == 0)
            heapAfterFirst = now;
        else if (tarntest::residentMeaningful() && now > 0)
            // Each link brought some 3 MB of names.
            QVERIFY2(now - heapAfterFirst < 512, qPrintable(heap.join(QStringLiteral(", ")) + QStringLiteral(" KiB")));
    }
    if (keeper == QLatin1String("subscriber"))
        QCOMPARE(keptBack, Links * kept.size());
    if (tarntest::residentMeaningful())
        qInfo("heap in use after each link: %s KiB", qPrintable(heap.join(QStringLiteral(", "))));
    if (other) {
        other->close();
        QVERIFY(tarntest::waitUntil([&] { return hub->linkCount() == 0; }));
    }
    m_talk->setSharedKey(QByteArray());
}

bool tst_TalkThread::aStillServes()
{
    // A fresh link is greeted.
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, m_port);
    QByteArray got;
    tarntest::waitUntil(
        [&] {
            got += probe.readAll();
            return got.size() >= 36;
        },
        5000);
    PeerMessage m;
    return got.size() >= 36 && PeerWire::decode(got.mid(4, 32), m, nullptr) && m.type == PeerMessage::Hello;
}

void tst_TalkThread::unmountReturnsPromptly()
{
    PeerProcess b;
    QVERIFY(b.start());
    const quint16 bPort = b.mount({PeerProcess::entry(m_port)});
    mountA({PeerProcess::entry(bPort)});
    // The link that stays may be the one B dialled, named by B's port.
    QVERIFY(tarntest::waitUntil([&] { return PeerHub::instance()->linkCount() == 1 && b.links().first == 1; }));
    QElapsedTimer t;
    t.start();
    m_talk->UnMountLibraryInstance();
    m_talk->quit();
    QVERIFY(m_talk->wait(5000));
    QVERIFY2(t.elapsed() < 1000, qPrintable(QString::number(t.elapsed())));
    delete m_talk;
    m_talk = nullptr;
    QVERIFY(b.expect(QStringLiteral("LOSTPEER")));
    // An unmount is no fault: the link's end is a message.
    QVERIFY(tarntest::waitUntil([&] { return m_messages->contains(QStringLiteral("lost: unmounted")); }));
    QVERIFY(!m_errors->contains(QStringLiteral("lost: unmounted")));
}

QTEST_GUILESS_MAIN(tst_TalkThread)
#include "tst_talkthread.moc"
