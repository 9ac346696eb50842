/*
 * Tests the registry that keeps track of publications, their ownership, the names offered by other
 * equipment and the objects registered under a class name. There is one registry per process and
 * its entries outlast a test, so the tests use name prefixes of their own and, where signals are
 * counted, create their spies at the start. The first test creates the registry and later ones
 * fetch it with GetCloudInstance; Qt Test runs the slots in the order of their declaration, so
 * that test has to stay first. Much of the checking is about signals that must not come: repeated
 * calls that change nothing stay silent.
 */
#include <QSignalSpy>
#include <QtTest>

#include "publicationregistration.h"
#include "signalwaiter.h"
#include "subscription.h"

namespace {
// The registry hands registered objects back as untyped pointers; the id tells which of them came
// back.
struct Store
{
    int id;
};
} // namespace

class tst_PublicationRegistration : public QObject
{
    Q_OBJECT
private slots:
    void oneRegistryPerProcess();
    void processClasses();
    void slotMayFindClassAtOnce();
    void publicationNames();
    void ownershipModes();
    void offeredPossibleNames();
    void ownershipSignals();
    void globalWhileItsSubscriptionLives();
    void globalMarker_data();
    void globalMarker();
    void remoteNames();
    void relayRequests();
};

void tst_PublicationRegistration::oneRegistryPerProcess()
{
    // The second call passes another parent and still gets the first instance.
    PublicationRegistration *a = InitCloudInstance(this);
    PublicationRegistration *b = InitCloudInstance(nullptr);
    QCOMPARE(a, b);
    QCOMPARE(GetCloudInstance(), a);
}

void tst_PublicationRegistration::processClasses()
{
    PublicationRegistration *registry = GetCloudInstance();
    // The text form of the signal is checked only at run time, so a changed signature would not
    // stop the build; it would show as a wrong count below.
    QSignalSpy spy(registry, SIGNAL(SignalNewClass(QString, bool)));
    Store first{1}, second{2};

    QVERIFY(!registry->FindRegisteredClass(QStringLiteral("SQLBase")));
    registry->RegisterProcessClass(QStringLiteral("SQLBase"), &first);
    QCOMPARE(static_cast<Store *>(registry->FindRegisteredClass(QStringLiteral("SQLBase")))->id, 1);
    // Registering a name again replaces the pointer without an unregistration in between, and it
    // is announced again.
    registry->RegisterProcessClass(QStringLiteral("SQLBase"), &second);
    QCOMPARE(static_cast<Store *>(registry->FindRegisteredClass(QStringLiteral("SQLBase")))->id, 2);
    registry->UnRegisterProcessClass(QStringLiteral("SQLBase"));
    // Removing a name a second time, or one that was not registered, does nothing and sends no
    // signal.
    registry->UnRegisterProcessClass(QStringLiteral("SQLBase"));
    registry->UnRegisterProcessClass(QStringLiteral("NeverThere"));
    QVERIFY(!registry->FindRegisteredClass(QStringLiteral("SQLBase")));

    // Two registrations and one effective removal make three signals; the bool is true for a
    // registration and false for a removal.
    QCOMPARE(spy.count(), 3);
    const QList<QPair<QString, bool>> expected{
        {"SQLBase", true}, {"SQLBase", true}, {"SQLBase", false}};
    for (int i = 0; i < spy.count(); ++i) {
        QCOMPARE(spy.at(i).at(0).toString(), expected.at(i).first);
        QCOMPARE(spy.at(i).at(1).toBool(), expected.at(i).second);
    }
}

void tst_PublicationRegistration::slotMayFindClassAtOnce()
{
    // The signal comes after the lock is released: a slot may look the class up.
    PublicationRegistration *registry = GetCloudInstance();
    Store store{7};
    int found = 0;
    // The slot runs inside RegisterProcessClass, as both ends live in the same thread. If the
    // registry still held a plain lock there, the lookup would block for good.
    auto c = connect(registry, &PublicationRegistration::SignalNewClass, this, [&](QString name, bool yes) {
        if (yes)
            found = static_cast<Store *>(registry->FindRegisteredClass(name))->id;
    });
    registry->RegisterProcessClass(QStringLiteral("Finder"), &store);
    // The lambda refers to locals of this test while the registry lives on, so the connection has
    // to go before the function ends.
    disconnect(c);
    registry->UnRegisterProcessClass(QStringLiteral("Finder"));
    QCOMPARE(found, 7);
}

void tst_PublicationRegistration::publicationNames()
{
    PublicationRegistration *registry = GetCloudInstance();
    QSignalSpy spy(registry, &PublicationRegistration::SignalNewPublication);
    {
        Subscription a(QStringLiteral("Names.B"));
        // The "[Owner]" suffix is a claim and not part of the name: the signal and the lists carry
        // plain "Names.A".
        Subscription b(QStringLiteral("Names.A[Owner]"));
        Subscription c(QStringLiteral("Names.B"));
    }
    // Three subscriptions but two names: the second one to "Names.B" announces nothing new.
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("Names.B"));
    QCOMPARE(spy.at(1).at(0).toString(), QStringLiteral("Names.A"));
    // The subscriptions have ended by now, yet their publications are still listed.
    const QStringList names = GetAllPublicationNames();
    QCOMPARE(names, registry->GetAllPublicationNames());
    // "Names.B" was made first and still comes after "Names.A", so the list does not follow the
    // order of creation.
    QVERIFY(names.indexOf(QStringLiteral("Names.A")) < names.indexOf(QStringLiteral("Names.B")));
    QVERIFY(registry->GetAllPossibleNames().contains(QStringLiteral("Names.A")));
}

void tst_PublicationRegistration::ownershipModes()
{
    PublicationRegistration *registry = GetCloudInstance();
    // A name without an entry answers NotEntered, which keeps it apart from one entered as Local.
    QCOMPARE(registry->TestLastChance(QStringLiteral("Modes.X")), PublicationRegistration::NotEntered);
    registry->ReWriteGlobal(QStringLiteral("Modes.X"), PublicationRegistration::Owner);
    registry->ReWriteGlobal(QStringLiteral("Modes.Y"), PublicationRegistration::Local);
    QCOMPARE(registry->TestLastChance(QStringLiteral("Modes.X")), PublicationRegistration::Owner);
    QCOMPARE(registry->TestLastChance(QStringLiteral("Modes.Y")), PublicationRegistration::Local);
    // The numbers are pinned as well, so reordering or inserting enum values fails here.
    QCOMPARE(int(PublicationRegistration::Owner), 0);
    QCOMPARE(int(PublicationRegistration::Local), 1);
    QCOMPARE(int(PublicationRegistration::NotEntered), 2);
}

void tst_PublicationRegistration::offeredPossibleNames()
{
    // Names offered by links to other equipment, counted per source.
    PublicationRegistration *registry = GetCloudInstance();
    QSignalSpy added(registry, &PublicationRegistration::SignalNewPossiblePublication);
    QSignalSpy lost(registry, &PublicationRegistration::SignalLostPossiblePublication);
    const QString offered = QStringLiteral("Offered.X");
    const QString local = QStringLiteral("Offered.Local");

    // The registry counts offers: two calls make a count of 2 but one signal. The first removal
    // leaves 1 and stays silent, the second reaches 0 and reports the loss, and the third finds
    // nothing to remove.
    registry->addPossibleName(offered);
    registry->addPossibleName(offered);
    QCOMPARE(added.count(), 1);
    QVERIFY(registry->GetAllPossibleNames().contains(offered));
    QVERIFY(registry->GetAllPossibleNamesAndInstances().contains(offered));
    // An offered name is only possible; it becomes a publication when something here subscribes to
    // it.
    QVERIFY(!registry->GetAllPublicationNames().contains(offered));
    registry->removePossibleName(offered);
    QCOMPARE(lost.count(), 0);
    QVERIFY(registry->GetAllPossibleNames().contains(offered));
    registry->removePossibleName(offered);
    registry->removePossibleName(offered);
    QCOMPARE(lost.count(), 1);
    QCOMPARE(lost.at(0).at(0).toString(), offered);
    QVERIFY(!registry->GetAllPossibleNames().contains(offered));

    // A name that is also published here stays possible, listed once.
    Subscription here(local);
    registry->addPossibleName(local);
    QCOMPARE(registry->GetAllPossibleNames().count(local), 1);
    registry->removePossibleName(local);
    // Still the one loss from above: this name has a publication here, so the end of the offer
    // does not take it off the list.
    QCOMPARE(lost.count(), 1);
    QVERIFY(registry->GetAllPossibleNames().contains(local));
}

void tst_PublicationRegistration::ownershipSignals()
{
    PublicationRegistration *registry = GetCloudInstance();
    QSignalSpy global(registry, &PublicationRegistration::SignalGlobal);
    registry->ReWriteGlobal(QStringLiteral("Own.A"), PublicationRegistration::Owner);
    // The same mode again is no change and sends nothing. The NotEntered call two lines below is
    // silent as well, since that name had no entry before.
    registry->ReWriteGlobal(QStringLiteral("Own.A"), PublicationRegistration::Owner);
    registry->ReWriteGlobal(QStringLiteral("Own.B"), PublicationRegistration::Local);
    registry->ReWriteGlobal(QStringLiteral("Own.C"), PublicationRegistration::NotEntered);
    Subscription claim(QStringLiteral("Own.D[Owner]"));
    {
        // A second claim on an owned name sends no signal, neither when it starts nor when it
        // ends, and the first claim keeps the ownership.
        Subscription again(QStringLiteral("Own.D[Owner]"));
    }
    // The bool is true for Owner and false for Local. The claim on Own.D made through a
    // subscription counts like an entry made by ReWriteGlobal.
    const QList<QPair<QString, bool>> expected{{"Own.A", true}, {"Own.B", false}, {"Own.D", true}};
    QCOMPARE(global.count(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        QCOMPARE(global.at(i).at(0).toString(), expected.at(i).first);
        QCOMPARE(global.at(i).at(1).toBool(), expected.at(i).second);
    }
    QVERIFY(registry->isOwnedHere(QStringLiteral("Own.A")));
    QVERIFY(!registry->isOwnedHere(QStringLiteral("Own.B")));
    QVERIFY(!registry->isOwnedHere(QStringLiteral("Own.C")));
    QVERIFY(registry->isOwnedHere(QStringLiteral("Own.D")));
    // The host's table decides over a claim.
    registry->ReWriteGlobal(QStringLiteral("Own.D"), PublicationRegistration::Local);
    // The claiming subscription still exists here, but the explicit Local entry outweighs it.
    QVERIFY(!registry->isOwnedHere(QStringLiteral("Own.D")));
}

void tst_PublicationRegistration::globalWhileItsSubscriptionLives()
{
    PublicationRegistration *registry = GetCloudInstance();
    QSignalSpy changed(registry, &PublicationRegistration::SignalModeChanged);
    // On the heap, so that it can be ended in the middle of the test while the plain subscription
    // lives on.
    auto *first = new Subscription(QStringLiteral("Life.G"));
    first->ForceGlobal();
    // Repeating the call on the same subscription must not count as a second claim; otherwise the
    // single delete below would leave the name global.
    first->ForceGlobal();
    Subscription plain(QStringLiteral("Life.G"));
    {
        Subscription second(QStringLiteral("Life.G"));
        second.ForceGlobal();
    }
    // The second claimant has come and gone, but the first still holds its claim, so the name
    // stays global.
    QVERIFY(registry->isGlobal(QStringLiteral("Life.G")));
    delete first;
    // The plain subscription still exists. What makes the name global is a living claim, not a
    // living subscription.
    QVERIFY(!registry->isGlobal(QStringLiteral("Life.G")));
    QVERIFY(!registry->globalNames().contains(QStringLiteral("Life.G")));
    // One signal for the whole sequence: the repeated call and the second claimant's coming and
    // going add none.
    QCOMPARE(changed.count(), 1);

    {
        Subscription claim(QStringLiteral("Life.O[Owner]"));
        QVERIFY(registry->isOwnedHere(QStringLiteral("Life.O")));
    }
    // Ownership claimed through the suffix ends with its subscription in the same way.
    QVERIFY(!registry->isOwnedHere(QStringLiteral("Life.O")));
}

void tst_PublicationRegistration::globalMarker_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("global");
    QTest::newRow("plain") << "temp" << "temp" << false;
    QTest::newRow("marker") << "GLOBAL@temp" << "temp" << true;
    // The marker is found in any mix of case, while the name behind it keeps its own: "Temp" stays
    // "Temp".
    QTest::newRow("mixed case") << "Global@Temp" << "Temp" << true;
    // Whatever stands before the marker is dropped together with it, so "//area/GLOBAL@temp" gives
    // "temp".
    QTest::newRow("after a prefix") << "//area/GLOBAL@temp" << "temp" << true;
    QTest::newRow("marker alone") << "GLOBAL@" << "" << true;
}

void tst_PublicationRegistration::globalMarker()
{
    QFETCH(QString, text);
    QFETCH(QString, name);
    QFETCH(bool, global);
    // Starts as the opposite of the expected answer, so the test also fails if the function leaves
    // the flag untouched.
    bool isGlobal = !global;
    QCOMPARE(PublicationRegistration::resolveGlobalMarker(text, &isGlobal), name);
    QCOMPARE(isGlobal, global);
}

void tst_PublicationRegistration::remoteNames()
{
    PublicationRegistration *registry = GetCloudInstance();
    QSignalSpy newRemote(registry, &PublicationRegistration::SignalNewRemotePublication);
    QSignalSpy lostRemote(registry, &PublicationRegistration::SignalLostRemotePublication);
    QSignalSpy newPossible(registry, &PublicationRegistration::SignalNewPossiblePublication);
    QSignalSpy lostPossible(registry, &PublicationRegistration::SignalLostPossiblePublication);
    QSignalSpy lostPeer(registry, &PublicationRegistration::SignalLostRemoteDescriptor);

    registry->remotePublicationAdded(5, QStringLiteral("Rem.A"));
    registry->remotePublicationAdded(6, QStringLiteral("Rem.A"));
    registry->remotePublicationAdded(6, QStringLiteral("Rem.A"));
    // Remote signals count pairs of peer and name: 5 and 6 make two, and the repeated call for 6
    // adds none. The possible name is announced once, with its first source.
    QCOMPARE(newRemote.count(), 2);
    QCOMPARE(newPossible.count(), 1);
    QCOMPARE(registry->GetAllPossibleNamesAndInstances().value(QStringLiteral("Rem.A")), 2);
    QVERIFY(registry->GetAllPossibleNames().contains(QStringLiteral("Rem.A")));
    QVERIFY(!registry->GetAllPublicationNames().contains(QStringLiteral("Rem.A")));

    registry->remotePublicationRemoved(5, QStringLiteral("Rem.A"));
    QCOMPARE(lostRemote.count(), 1);
    // Peer 6 still has the name, so losing peer 5 ends one remote publication but not the possible
    // name.
    QCOMPARE(lostPossible.count(), 0);
    // Losing a peer withdraws its names without a removal call for each: Rem.A is reported lost
    // for peer 6, and as its last source is gone, the possible name is lost too.
    registry->remotePeerLost(6);
    QCOMPARE(lostRemote.count(), 2);
    QCOMPARE(lostRemote.at(1), (QList<QVariant>{6, QStringLiteral("Rem.A")}));
    QCOMPARE(lostPossible.count(), 1);
    QCOMPARE(lostPeer.count(), 1);
    QCOMPARE(lostPeer.at(0).at(0).toInt(), 6);
    QVERIFY(!registry->GetAllPossibleNames().contains(QStringLiteral("Rem.A")));

    // A name only subscribed here has no live source once its last peer
    // goes: that is told, though its publication (and last content) stays.
    Subscription held(QStringLiteral("Rem.B"));
    registry->remotePublicationAdded(7, QStringLiteral("Rem.B"));
    registry->remotePeerLost(7);
    QCOMPARE(lostPossible.count(), 2);
    QCOMPARE(lostPossible.at(1).at(0).toString(), QStringLiteral("Rem.B"));
    QVERIFY(registry->GetAllPossibleNames().contains(QStringLiteral("Rem.B")));
    // A name served here stays possible when a peer that also has it goes.
    Subscription served(QStringLiteral("Rem.C"));
    // This is what tells the case from Rem.B: a global subscription is a source in its own right,
    // so the loss of peer 8 leaves the count of lost names at 2.
    served.ForceGlobal();
    registry->remotePublicationAdded(8, QStringLiteral("Rem.C"));
    registry->remotePeerLost(8);
    QCOMPARE(lostPossible.count(), 2);
}

void tst_PublicationRegistration::relayRequests()
{
    PublicationRegistration *registry = GetCloudInstance();
    QSignalSpy relay(registry, &PublicationRegistration::SignalRequestRelay);
    registry->setRelayRequest(QStringLiteral("Relay.A"), true);
    registry->setRelayRequest(QStringLiteral("Relay.A"), true);
    registry->setRelayRequest(QStringLiteral("Relay.B"), true);
    QCOMPARE(registry->GetRelayRequests(), (QStringList{"Relay.A", "Relay.B"}));
    registry->setRelayRequest(QStringLiteral("Relay.A"), false);
    // Withdrawing a request that was not made changes nothing and sends no signal.
    registry->setRelayRequest(QStringLiteral("Relay.C"), false);
    QCOMPARE(registry->GetRelayRequests(), QStringList{"Relay.B"});
    // Three real changes out of five calls: Relay.A on, Relay.B on, Relay.A off. The signal
    // carries the state as a number, 0 for a withdrawn request.
    QCOMPARE(relay.count(), 3);
    QCOMPARE(relay.at(2), (QList<QVariant>{QStringLiteral("Relay.A"), 0}));
}

QTEST_GUILESS_MAIN(tst_PublicationRegistration)
#include "tst_publicationregistration.moc"
