// The hub's routing on its own inputs, in one process: links come up and go
// (linkUp, linkDown), frames arrive (received), and what the hub sends is
// caught by a frame sink instead of the peer-link thread.
#include <QSignalSpy>
#include <QtTest>

#include "globalsubscription.h"
#include "peerhub.h"
#include "publicationregistration.h"
#include "recordingsubscription.h"
#include "signalwaiter.h"

namespace {
struct Sent
{
    int link;
    PeerMessage message;
};

PeerMessage message(PeerMessage::Type type, const QString &name)
{
    PeerMessage m;
    m.type = type;
    m.name = name;
    return m;
}

PeerMessage valueMessage(PeerMessage::Type type, const QString &name, int index, const QString &tag,
                         const ZentVArray &values)
{
    PeerMessage m = message(type, name);
    m.index = quint16(index);
    m.tag = QVariant(tag);
    m.values = values;
    return m;
}

PeerMessage announce(const QString &name, bool owner)
{
    PeerMessage m = message(PeerMessage::Announce, name);
    m.owner = owner;
    return m;
}
} // namespace

class tst_PeerHub : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init() { m_sent.clear(); }
    void servesWithoutEcho();
    void takesTheNameFromItsOwner();
    void relayRequestsAndLocalNames();
    void subscriberWriteOutlivesOlderContent();
    void serverAnswersNumberedChanges();
    void secondLinkClosedKeepsNamesPossible();
    void changesOnAClosedSecondLinkGoOverTheKeptOne();
    void namesOfAnEndedLinkGo_data();
    void namesOfAnEndedLinkGo();

private:
    // What the hub sent on a link about a name, as "<type> <tag> <values>"
    // (update frames with their index).
    QStringList sentOn(int link, const QString &name) const;

    PublicationRegistration *m_registry = nullptr;
    PeerHub *m_hub = nullptr;
    QVector<Sent> m_sent;
};

void tst_PeerHub::initTestCase()
{
    m_registry = InitCloudInstance(nullptr);
    m_hub = PeerHub::instance();
    m_hub->setFrameSink([this](int link, const QByteArray &frame) {
        PeerMessage m;
        QString why;
        QVERIFY2(PeerWire::decode(frame.mid(PeerWire::HeaderSize), m, &why), qPrintable(why));
        m_sent.append({link, m});
    });
}

QStringList tst_PeerHub::sentOn(int link, const QString &name) const
{
    QStringList out;
    for (const Sent &s : m_sent) {
        if (s.link != link || s.message.name != name)
            continue;
        const PeerMessage &m = s.message;
        QStringList values;
        for (const QVariant &v : m.values)
            values << v.toString();
        switch (m.type) {
        case PeerMessage::Announce:
            out << (m.owner ? QStringLiteral("announce owner") : QStringLiteral("announce"));
            break;
        case PeerMessage::Withdraw:
            out << QStringLiteral("withdraw");
            break;
        case PeerMessage::Subscribe:
            out << QStringLiteral("subscribe");
            break;
        case PeerMessage::Unsubscribe:
            out << QStringLiteral("unsubscribe");
            break;
        case PeerMessage::Update:
            out << QStringLiteral("update %1 %2 %3").arg(m.index).arg(m.tag.toString(), values.join(','));
            break;
        case PeerMessage::Reset:
            out << QStringLiteral("reset %1 %2").arg(m.tag.toString(), values.join(','));
            break;
        case PeerMessage::Snapshot:
            out << QStringLiteral("snapshot %1 %2").arg(m.tag.toString(), values.join(','));
            break;
        case PeerMessage::Applied:
            out << QStringLiteral("applied %1").arg(m.change);
            break;
        default:
            break;
        }
    }
    return out;
}

void tst_PeerHub::servesWithoutEcho()
{
    const QString name = QStringLiteral("Hub.Served");
    GlobalSubscription served(name, QVariant(1), nullptr, false);
    m_hub->linkUp(1, 101, QStringLiteral("one"));
    m_hub->linkUp(2, 102, QStringLiteral("two"));
    // A global name is announced on every link as it comes up.
    QCOMPARE(sentOn(1, name), QStringList{"announce"});
    QCOMPARE(sentOn(2, name), QStringList{"announce"});

    // A subscriber gets the content, then every change.
    m_sent.clear();
    m_hub->received(1, message(PeerMessage::Subscribe, name));
    m_hub->received(2, message(PeerMessage::Subscribe, name));
    QCOMPARE(sentOn(1, name), QStringList{"snapshot init 1"});
    served.Update(QVariant(2), 0, QVariant(QStringLiteral("local")));
    QCOMPARE(sentOn(1, name), (QStringList{"snapshot init 1", "update 0 local 2"}));

    // A change from one subscriber is written here with its tag and goes to
    // the other subscriber, never back to the link it came from.
    m_sent.clear();
    RecordingSubscription heard(name);
    m_hub->received(1, valueMessage(PeerMessage::Update, name, 0, QStringLiteral("browser"), {5}));
    QCOMPARE(heard.take(), (QVector<Notification>{{false, 0, 1, QVariant(QStringLiteral("browser"))}}));
    QCOMPARE(served.getSnglValue(0), QVariant(5));
    QCOMPARE(sentOn(1, name), QStringList());
    QCOMPARE(sentOn(2, name), QStringList{"update 0 browser 5"});

    // A handler that answers a received change with a write of its own is
    // heard by every subscriber, the sender included. Its write goes out
    // first (it happens while the received change is delivered), and every
    // frame carries the current values.
    m_sent.clear();
    QObject answer;
    connect(&served, &Subscription::SignalEventOccured, &answer, [&served](qint16, qint16, QVariant tag) {
        if (tag.toString() == QLatin1String("browser"))
            served.Update(QVariant(6), 0, QVariant(QStringLiteral("SELF")));
    });
    m_hub->received(2, valueMessage(PeerMessage::Update, name, 0, QStringLiteral("browser"), {7}));
    QCOMPARE(sentOn(1, name), (QStringList{"update 0 SELF 6", "update 0 browser 6"}));
    QCOMPARE(sentOn(2, name), QStringList{"update 0 SELF 6"});

    // A link that goes takes its subscription along.
    m_hub->linkDown(2, QStringLiteral("closed by peer"));
    m_sent.clear();
    served.Update(QVariant(8), 0, QVariant(QStringLiteral("local")));
    QCOMPARE(sentOn(1, name), QStringList{"update 0 local 8"});
    QCOMPARE(sentOn(2, name), QStringList());
    m_hub->linkDown(1, QStringLiteral("closed by peer"));
    QCOMPARE(m_hub->linkCount(), 0);
}

void tst_PeerHub::takesTheNameFromItsOwner()
{
    const QString name = QStringLiteral("Hub.Remote");
    RecordingSubscription local(name);
    m_hub->linkUp(3, 103, QStringLiteral("three"));
    m_hub->linkUp(4, 104, QStringLiteral("four"));
    // Wanted here and written by no one here: every peer is asked.
    QCOMPARE(sentOn(3, name), QStringList{"subscribe"});
    QCOMPARE(sentOn(4, name), QStringList{"subscribe"});

    // One peer announces it, another as its owner: the owner serves it.
    m_sent.clear();
    m_hub->received(3, announce(name, false));
    m_hub->received(4, announce(name, true));
    QVERIFY(m_registry->remotePublicationNames().contains(name));
    QCOMPARE(sentOn(3, name), QStringList{"unsubscribe"});
    QCOMPARE(sentOn(4, name), (QStringList{"unsubscribe", "subscribe"}));

    // Values count only from the peer the name is taken from.
    m_hub->received(3, valueMessage(PeerMessage::Update, name, 0, QStringLiteral("SELF"), {1}));
    QCOMPARE(local.getSize(), 0);
    m_hub->received(4, valueMessage(PeerMessage::Snapshot, name, 0, QStringLiteral("init"), {2, 3}));
    QCOMPARE(local.RequestAllValues(0), (ZentVArray{2, 3}));
    QCOMPARE(local.take(), (QVector<Notification>{{false, 0, 2, QVariant(QStringLiteral("init"))}}));

    // A local change goes to the owner alone.
    m_sent.clear();
    local.Update(QVariant(9), 1, QVariant(QStringLiteral("browser")));
    QCOMPARE(sentOn(4, name), QStringList{"update 1 browser 9"});
    QCOMPARE(sentOn(3, name), QStringList());

    // The owner's link goes: the name is taken from the other peer.
    m_sent.clear();
    m_hub->linkDown(4, QStringLiteral("silent"));
    QCOMPARE(sentOn(3, name), QStringList{"subscribe"});
    m_hub->received(3, message(PeerMessage::Withdraw, name));
    m_hub->linkDown(3, QStringLiteral("silent"));
    QVERIFY(!m_registry->remotePublicationNames().contains(name));
}

void tst_PeerHub::relayRequestsAndLocalNames()
{
    QSignalSpy relay(m_registry, &PublicationRegistration::SignalRequestRelay);
    const QString held = QStringLiteral("Hub.Held");
    const QString local = QStringLiteral("Hub.Local");
    Subscription holder(held);
    holder.Update(QVariant(42), 0, QVariant(QStringLiteral("local")));
    m_registry->ReWriteGlobal(local, PublicationRegistration::Local);
    Subscription localName(local);
    localName.Update(QVariant(1), 0, QVariant(QStringLiteral("local")));
    localName.ForceGlobal();
    m_hub->linkUp(5, 105, QStringLiteral("five"));

    // A name held here but not announced: a peer's subscription is a relay
    // request while it stands.
    m_hub->received(5, message(PeerMessage::Subscribe, held));
    QCOMPARE(relay.count(), 1);
    QCOMPARE(relay.at(0), (QList<QVariant>{held, 1}));
    QVERIFY(m_registry->GetRelayRequests().contains(held));
    QCOMPARE(sentOn(5, held), QStringList());
    // The relay makes it global: announced, and the waiting peer gets it.
    {
        GlobalSubscription relayed(held, QVariant(), nullptr, false);
        QCOMPARE(sentOn(5, held), (QStringList{"announce", "snapshot init 42"}));
        m_sent.clear();
    }
    // When the relay lets go, the name is withdrawn.
    QVERIFY(tarntest::waitUntil([&] { return sentOn(5, held) == QStringList{"withdraw"}; }));
    m_hub->received(5, message(PeerMessage::Unsubscribe, held));
    QCOMPARE(relay.last(), (QList<QVariant>{held, 0}));

    // A name in mode local is neither announced nor served nor written.
    m_hub->received(5, message(PeerMessage::Subscribe, local));
    m_hub->received(5, valueMessage(PeerMessage::Update, local, 0, QStringLiteral("browser"), {99}));
    QCOMPARE(sentOn(5, local), QStringList());
    QCOMPARE(localName.getSnglValue(0), QVariant(1));
    QVERIFY(!m_registry->GetRelayRequests().contains(local));
    m_hub->linkDown(5, QStringLiteral("unmounted"));
}

void tst_PeerHub::subscriberWriteOutlivesOlderContent()
{
    const QString name = QStringLiteral("Hub.Converge");
    m_hub->linkUp(9, 109, QStringLiteral("nine"));
    m_hub->received(9, announce(name, false));
    m_sent.clear();
    // A page subscribes and writes at once, before the name is taken from
    // the peer: the write follows the subscription, numbered.
    RecordingSubscription local(name);
    local.Update(QVariant(5), 0, QVariant(QStringLiteral("browser")));
    QVERIFY(tarntest::waitUntil([&] { return sentOn(9, name).size() >= 2; }));
    QCOMPARE(sentOn(9, name), (QStringList{"subscribe", "update 0 browser 5"}));
    quint64 change = 0;
    for (const Sent &s : qAsConst(m_sent)) {
        if (s.message.type == PeerMessage::Update)
            change = s.message.change;
    }
    QVERIFY(change != 0);

    // The server's content and change made before it wrote ours do not undo
    // it; what they hold beyond it is taken.
    m_hub->received(9, valueMessage(PeerMessage::Snapshot, name, 0, QStringLiteral("init"), {1, 1}));
    QCOMPARE(local.RequestAllValues(0), (ZentVArray{5, 1}));
    m_hub->received(9, valueMessage(PeerMessage::Update, name, 0, QStringLiteral("SELF"), {2, 3}));
    QCOMPARE(local.RequestAllValues(0), (ZentVArray{5, 3}));
    // Nothing of this goes back to the server.
    QCOMPARE(sentOn(9, name).size(), 2);

    // Once the server wrote it, its changes count as they come.
    PeerMessage applied = message(PeerMessage::Applied, name);
    applied.change = change;
    m_hub->received(9, applied);
    m_hub->received(9, valueMessage(PeerMessage::Update, name, 0, QStringLiteral("SELF"), {4}));
    QCOMPARE(local.RequestAllValues(0), (ZentVArray{4, 3}));

    // Changes made after the name is taken are numbered and kept the same way.
    local.Update(QVariant(6), 1, QVariant(QStringLiteral("browser")));
    m_hub->received(9, valueMessage(PeerMessage::Reset, name, 0, QStringLiteral("SELF"), {7}));
    QCOMPARE(local.RequestAllValues(0), (ZentVArray{7, 6}));
    m_hub->linkDown(9, QStringLiteral("closed by peer"));
}

void tst_PeerHub::serverAnswersNumberedChanges()
{
    const QString name = QStringLiteral("Hub.Answered");
    GlobalSubscription served(name, QVariant(1), nullptr, false);
    m_hub->linkUp(10, 110, QStringLiteral("ten"));
    m_hub->linkUp(11, 111, QStringLiteral("eleven"));
    m_hub->received(10, message(PeerMessage::Subscribe, name));
    m_sent.clear();
    PeerMessage change = valueMessage(PeerMessage::Update, name, 0, QStringLiteral("browser"), {4});
    change.change = 7;
    m_hub->received(10, change);
    QCOMPARE(served.getSnglValue(0), QVariant(4));
    QCOMPARE(sentOn(10, name), QStringList{"applied 7"});

    // A handler's answer to the change is newer than it: the subscriber
    // hears that its change is written before it hears the answer.
    connect(&served, &Subscription::SignalEventOccured, this, [&served](qint16, qint16, QVariant tag) {
        if (tag.toString() == QLatin1String("browser"))
            served.Update(QVariant(served.getSnglValue(0).toInt() * 10), 0, QVariant(QStringLiteral("echo")));
    }, Qt::DirectConnection);
    m_sent.clear();
    change.change = 9;
    m_hub->received(10, change);
    QCOMPARE(served.getSnglValue(0), QVariant(40));
    QCOMPARE(sentOn(10, name), (QStringList{"applied 9", "update 0 echo 40"}));
    disconnect(&served, &Subscription::SignalEventOccured, this, nullptr);
    m_sent.clear();
    // A change the server does not take is answered too, so that its sender
    // stops holding it.
    change.change = 8;
    change.values = {9};
    m_hub->received(11, change);
    QCOMPARE(served.getSnglValue(0), QVariant(40));
    QCOMPARE(sentOn(11, name), QStringList{"applied 8"});
    m_hub->linkDown(10, QStringLiteral("closed by peer"));
    m_hub->linkDown(11, QStringLiteral("closed by peer"));
}

void tst_PeerHub::secondLinkClosedKeepsNamesPossible()
{
    // Two links crossed between this computer and a peer: the one that came
    // up first is closed as the second link, its computer stays linked.
    const QString kept = QStringLiteral("Hub.Crossed");
    const QString dropped = QStringLiteral("Hub.Withdrawn");
    RecordingSubscription local(kept);
    QSignalSpy gone(m_registry, &PublicationRegistration::SignalLostPossiblePublication);
    QSignalSpy back(m_registry, &PublicationRegistration::SignalNewPossiblePublication);
    QSignalSpy lost(m_registry, &PublicationRegistration::SignalLostRemoteDescriptor);
    const auto told = [](const QSignalSpy &spy) {
        QStringList names;
        for (const QList<QVariant> &r : spy) {
            if (r.at(0).toString().startsWith(QLatin1String("Hub.")))
                names.append(r.at(0).toString());
        }
        return names;
    };
    m_hub->linkUp(12, 112, QStringLiteral("twelve"));
    m_hub->received(12, announce(kept, false));
    m_hub->received(12, announce(dropped, false));
    QCOMPARE(told(back), (QStringList{kept, dropped}));
    m_hub->received(12, valueMessage(PeerMessage::Snapshot, kept, 0, QStringLiteral("init"), {4}));
    back.clear();

    m_hub->linkDown(12, QStringLiteral("duplicate"));
    m_hub->linkUp(13, 113, QStringLiteral("twelve"));
    QCOMPARE(told(gone), QStringList());
    // The remaining link announces what the peer still serves: the name is
    // taken from it, and neither a loss nor a return is told.
    m_sent.clear();
    m_hub->received(13, announce(kept, false));
    QCOMPARE(sentOn(13, kept), QStringList{"subscribe"});
    QCOMPARE(told(back), QStringList());
    QCOMPARE(told(gone), QStringList());
    m_hub->received(13, valueMessage(PeerMessage::Snapshot, kept, 0, QStringLiteral("init"), {5}));
    QCOMPARE(local.RequestAllValues(0), (ZentVArray{5}));
    // A name the peer no longer announces goes once the grace ends.
    QVERIFY(lost.isEmpty());
    QVERIFY(tarntest::waitUntil([&] { return !told(gone).isEmpty(); }, 10000));
    QCOMPARE(told(gone), QStringList{dropped});
    QCOMPARE(lost.size(), 1);
    QCOMPARE(lost.at(0).at(0).toInt(), 112);
    QVERIFY(m_registry->remotePublicationNames().contains(kept));

    // Closed again while the names linger, the remaining link lost: the
    // names go at once, not after the grace.
    m_hub->linkUp(14, 114, QStringLiteral("twelve"));
    m_hub->received(14, announce(dropped, false));
    gone.clear();
    m_hub->linkDown(13, QStringLiteral("duplicate"));
    m_hub->linkDown(14, QStringLiteral("silent"));
    QCOMPARE(told(gone), (QStringList{kept, dropped}));
    QVERIFY(!m_registry->remotePublicationNames().contains(kept));
}

void tst_PeerHub::changesOnAClosedSecondLinkGoOverTheKeptOne()
{
    // A page writes a name its owner serves; the owner closes the link the
    // change went on as the second link between the two computers, dropping
    // the change unwritten. The change, and one made while the name waits
    // for the kept link, reach the owner over the kept link.
    const QString name = QStringLiteral("Hub.Carried");
    m_hub->linkUp(15, 115, QStringLiteral("fifteen"));
    m_hub->received(15, announce(name, true));
    RecordingSubscription local(name);
    QVERIFY(tarntest::waitUntil([&] { return sentOn(15, name) == QStringList{"subscribe"}; }));
    m_hub->received(15, valueMessage(PeerMessage::Snapshot, name, 0, QStringLiteral("init"), {1, 1, 1}));
    // One change the owner wrote (and said so), one it did not.
    local.Update(QVariant(6), 2, QVariant(QStringLiteral("browser")));
    local.Update(QVariant(7), 0, QVariant(QStringLiteral("browser")));
    QVERIFY(tarntest::waitUntil([&] { return sentOn(15, name).size() == 3; }));
    PeerMessage applied = message(PeerMessage::Applied, name);
    applied.change = m_sent.at(m_sent.size() - 2).message.change;
    QVERIFY(applied.change != 0);
    m_hub->received(15, applied);

    m_hub->linkDown(15, QStringLiteral("duplicate"));
    local.Update(QVariant(8), 1, QVariant(QStringLiteral("browser")));
    m_hub->linkUp(16, 116, QStringLiteral("fifteen"));
    m_sent.clear();
    m_hub->received(16, announce(name, true));
    QCOMPARE(sentOn(16, name), (QStringList{"subscribe", "update 0 browser 7,8"}));
    // The owner's content, older than the change, does not undo it.
    m_hub->received(16, valueMessage(PeerMessage::Snapshot, name, 0, QStringLiteral("init"), {1, 1, 6}));
    QCOMPARE(local.RequestAllValues(0), (ZentVArray{7, 8, 6}));

    // A link lost for good takes its waiting changes along: the new
    // server's content is taken as it comes.
    m_hub->linkDown(16, QStringLiteral("silent"));
    m_hub->linkUp(17, 117, QStringLiteral("fifteen"));
    m_sent.clear();
    m_hub->received(17, announce(name, true));
    QCOMPARE(sentOn(17, name), QStringList{"subscribe"});
    m_hub->linkDown(17, QStringLiteral("unmounted"));
}

void tst_PeerHub::namesOfAnEndedLinkGo_data()
{
    QTest::addColumn<QString>("reason");
    QTest::newRow("lost") << "silent";
    QTest::newRow("unmounted") << "unmounted";
    // Its names stand until the grace for the link that stays ends.
    QTest::newRow("closed as the second link") << "duplicate";
}

void tst_PeerHub::namesOfAnEndedLinkGo()
{
    // A link announced three names: one alone, one that another link
    // announces too, one that a subscription here holds. When it ends, the
    // hub keeps only what the other link and the subscription still need.
    QFETCH(QString, reason);
    const QString alone = QStringLiteral("Hub.End.Alone");
    const QString shared = QStringLiteral("Hub.End.Shared");
    const QString held = QStringLiteral("Hub.End.Held");
    RecordingSubscription subscriber(held);
    const int namesBefore = m_hub->nameCount();
    const QStringList remoteBefore = m_registry->remotePublicationNames();
    QStringList gone;
    QObject telling;
    connect(m_registry, &PublicationRegistration::SignalLostPossiblePublication, &telling, [&](QString name) {
        if (name.startsWith(QLatin1String("Hub.End.")))
            gone.append(name);
    });
    m_hub->linkUp(20, 120, QStringLiteral("twenty"));
    m_hub->linkUp(21, 121, QStringLiteral("twenty-one"));
    m_hub->received(21, announce(shared, false));
    for (const QString &name : {alone, shared, held})
        m_hub->received(20, announce(name, false));
    m_hub->received(20, valueMessage(PeerMessage::Snapshot, held, 0, QStringLiteral("init"), {3}));
    QCOMPARE(subscriber.getSnglValue(0), QVariant(3));
    QCOMPARE(m_hub->nameCount(), namesBefore + 3);

    m_hub->linkDown(20, reason);
    if (reason == QLatin1String("duplicate"))
        QCOMPARE(m_hub->nameCount(), namesBefore + 3);
    QVERIFY(tarntest::waitUntil([&] { return gone.size() == 2; }, 10000));
    gone.sort();
    QCOMPARE(gone, (QStringList{alone, held}));
    QStringList remoteNow = remoteBefore;
    remoteNow << shared;
    remoteNow.sort();
    QCOMPARE(m_registry->remotePublicationNames(), remoteNow);
    QCOMPARE(m_hub->nameCount(), namesBefore + 1);
    // The subscription keeps the last content, told that no source is left.
    QCOMPARE(subscriber.getSnglValue(0), QVariant(3));

    m_hub->linkDown(21, QStringLiteral("closed by peer"));
    QCOMPARE(m_hub->nameCount(), namesBefore);
    QCOMPARE(m_registry->remotePublicationNames(), remoteBefore);
    QCOMPARE(gone.size(), 3);
}

QTEST_GUILESS_MAIN(tst_PeerHub)
#include "tst_peerhub.moc"
