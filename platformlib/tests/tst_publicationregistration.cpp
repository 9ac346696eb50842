/*
 * Checks the process-wide registry that maps names to class pointers, lists publication names,
 * keeps an ownership mode per name and counts names offered from outside. Qt Test runs the private
 * slots in the order they are declared, so oneRegistryPerProcess() calls InitCloudInstance()
 * before the others fetch the registry with GetCloudInstance(). They all share that one registry,
 * and what one test enters can still be there for the next. Each test therefore works with names
 * of its own, such as "Names.A" or "Modes.X", and the tests that count signals make a new spy
 * first.
 */
#include <QSignalSpy>
#include <QtTest>

#include "publicationregistration.h"
#include "signalwaiter.h"
#include "subscription.h"

namespace {
// The id shows which of several registered objects a lookup returned.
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
};

void tst_PublicationRegistration::oneRegistryPerProcess()
{
    PublicationRegistration *a = InitCloudInstance(this);
    PublicationRegistration *b = InitCloudInstance(nullptr);
    QCOMPARE(a, b);
    QCOMPARE(GetCloudInstance(), a);
}

void tst_PublicationRegistration::processClasses()
{
    PublicationRegistration *registry = GetCloudInstance();
    QSignalSpy spy(registry, SIGNAL(SignalNewClass(QString, bool)));
    Store first{1}, second{2};

    QVERIFY(!registry->FindRegisteredClass(QStringLiteral("SQLBase")));
    registry->RegisterProcessClass(QStringLiteral("SQLBase"), &first);
    QCOMPARE(static_cast<Store *>(registry->FindRegisteredClass(QStringLiteral("SQLBase")))->id, 1);
    // A second registration under the same name replaces the pointer, so the lookup now gives 2,
    // and it signals again.
    registry->RegisterProcessClass(QStringLiteral("SQLBase"), &second);
    QCOMPARE(static_cast<Store *>(registry->FindRegisteredClass(QStringLiteral("SQLBase")))->id, 2);
    // Just the first of these three calls removes something; a repeated or unknown name is ignored
    // without a signal.
    registry->UnRegisterProcessClass(QStringLiteral("SQLBase"));
    registry->UnRegisterProcessClass(QStringLiteral("SQLBase"));
    registry->UnRegisterProcessClass(QStringLiteral("NeverThere"));
    QVERIFY(!registry->FindRegisteredClass(QStringLiteral("SQLBase")));

    // Two registrations and one removal make 3. QCOMPARE leaves the function on a mismatch, so
    // expected.at(i) stays in range below.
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
    auto c = connect(registry, &PublicationRegistration::SignalNewClass, this, [&](QString name, bool yes) {
        if (yes)
            found = static_cast<Store *>(registry->FindRegisteredClass(name))->id;
    });
    registry->RegisterProcessClass(QStringLiteral("Finder"), &store);
    // The lambda refers to local variables while its context object outlives this function, so the
    // connection has to end here.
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
        Subscription b(QStringLiteral("Names.A[Owner]"));
        Subscription c(QStringLiteral("Names.B"));
    }
    // Three subscriptions but two names: the second "Names.B" is not announced again, and
    // "Names.A[Owner]" is announced without its bracketed part.
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("Names.B"));
    QCOMPARE(spy.at(1).at(0).toString(), QStringLiteral("Names.A"));
    const QStringList names = GetAllPublicationNames();
    QCOMPARE(names, registry->GetAllPublicationNames());
    // Names.A was subscribed after Names.B yet comes first: the list does not follow the order of
    // arrival.
    QVERIFY(names.indexOf(QStringLiteral("Names.A")) < names.indexOf(QStringLiteral("Names.B")));
    QVERIFY(registry->GetAllPossibleNames().contains(QStringLiteral("Names.A")));
}

void tst_PublicationRegistration::ownershipModes()
{
    PublicationRegistration *registry = GetCloudInstance();
    QCOMPARE(registry->TestLastChance(QStringLiteral("Modes.X")), PublicationRegistration::NotEntered);
    registry->ReWriteGlobal(QStringLiteral("Modes.X"), PublicationRegistration::Owner);
    registry->ReWriteGlobal(QStringLiteral("Modes.Y"), PublicationRegistration::Local);
    QCOMPARE(registry->TestLastChance(QStringLiteral("Modes.X")), PublicationRegistration::Owner);
    QCOMPARE(registry->TestLastChance(QStringLiteral("Modes.Y")), PublicationRegistration::Local);
    // Pins the numbers, so reordering the enumerators fails here.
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

    // The count goes 0, 1, 2 here and 2, 1, 0 below. Only the steps 0 to 1 and 1 to 0 signal, and
    // a removal at 0 does nothing.
    registry->addPossibleName(offered);
    registry->addPossibleName(offered);
    QCOMPARE(added.count(), 1);
    QVERIFY(registry->GetAllPossibleNames().contains(offered));
    QVERIFY(registry->GetAllPossibleNamesAndInstances().contains(offered));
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
    // The offer is gone, but the subscription still publishes the name, so the count of losses
    // stays at 1.
    QCOMPARE(lost.count(), 1);
    QVERIFY(registry->GetAllPossibleNames().contains(local));
}

QTEST_GUILESS_MAIN(tst_PublicationRegistration)
#include "tst_publicationregistration.moc"
