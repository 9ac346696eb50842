/*
 * Checks which clients a hub keeps or deletes as they are added, removed and mounted, using a test
 * server on the loopback address. A connected client brings the server's names into the cloud
 * registry, and ending the client takes them out again. Connections need time, so the tests wait
 * for names to appear, while removals are checked at once. The peer hub is shared by the last two
 * tests, and both leave it without peer clients.
 */
#include <QPointer>
#include <QtTest>

#include "publicationregistration.h"
#include "qnxclient.h"
#include "qnxsprur.h"
#include "qnxtestserver.h"
#include "recordingsubscription.h"
#include "signalwaiter.h"
#include "talkthread.h"

using QXX::QnxClient;
using QXX::QnxSprur;

class tst_QnxSprur : public QObject
{
    Q_OBJECT
private slots:
    void messageGoesToMessages();
    void removeEndsOnlyThatInstance();
    void mountPeersReplacesPreviousSet();
    void talkThreadMountsQnxPeers();
};

void tst_QnxSprur::messageGoesToMessages()
{
    // The subscription exists before the message is sent, so its record holds that one update:
    // index 0, count 1, source "local".
    RecordingSubscription messages(QStringLiteral("Messages"));
    QnxSprur hub;
    hub.Message(QStringLiteral("Fennick Started"));
    QCOMPARE(messages.getSnglValue(0), QVariant(QStringLiteral("Fennick Started")));
    QCOMPARE(messages.take(), (QVector<Notification>{{false, 0, 1, QVariant(QStringLiteral("local"))}}));
}

void tst_QnxSprur::removeEndsOnlyThatInstance()
{
    QnxTestServer server;
    server.store.insert(QStringLiteral("Qnx.Hub.X"), ZentVArray{1});
    QVERIFY(server.start());
    const QString port = QString::number(server.serverPort());

    // A QPointer turns null when its object is deleted, which lets the test see the hub delete
    // clients whose QObject parent is the test itself.
    QPointer<QnxClient> a1, a2, b;
    {
        QnxSprur hub;
        a1 = new QnxClient(hub, 1, QStringLiteral("127.0.0.1"), port, this);
        // Text that is not a port number still gives a client that the hub holds and counts,
        // without a second server.
        a2 = new QnxClient(hub, 1, QStringLiteral("127.0.0.1"), QStringLiteral("not a port"), this);
        b = new QnxClient(hub, 2, QStringLiteral("127.0.0.1"), QStringLiteral("not a port"), this);
        hub.addQnxClient(a1);
        hub.addQnxClient(a2);
        hub.addQnxClient(b);
        // Adding the same client twice must leave a single entry, or the hub would hold the
        // pointer twice when it ends its clients.
        hub.addQnxClient(b);
        QCOMPARE(hub.clients(1).size(), 2);
        QCOMPARE(hub.clients(2), QList<QnxClient *>{b.data()});
        QVERIFY(tarntest::waitUntil(
            [&] { return GetCloudInstance()->GetAllPossibleNames().contains(QStringLiteral("Qnx.Hub.X")); }));

        hub.removeQnxClient(1);
        // No event loop runs in between, so the clients must be deleted within the call and not by
        // deleteLater.
        QVERIFY(!a1 && !a2);
        QVERIFY(b);
        QVERIFY(hub.clients(1).isEmpty());
        QCOMPARE(hub.clients(2).size(), 1);
        // The ended client's names are withdrawn.
        QVERIFY(!GetCloudInstance()->GetAllPossibleNames().contains(QStringLiteral("Qnx.Hub.X")));
        // An instance number without clients is accepted and leaves the others alone.
        hub.removeQnxClient(3);
        QVERIFY(b);
    }
    // The hub ends the clients it still holds.
    QVERIFY(!b);
}

void tst_QnxSprur::mountPeersReplacesPreviousSet()
{
    // Four entries give two clients: the one without a colon and the blank one are dropped. The
    // brackets keep the colons of the IPv6 address apart from the one before the port, and are not
    // part of the host.
    QnxSprur::mountPeers({QStringLiteral("127.0.0.1:5050"), QStringLiteral("[::1]:6000"), QStringLiteral("nocolon"),
                          QStringLiteral(" ")});
    const QList<QnxClient *> first = QnxSprur::peerHub().clients(QnxSprur::PeerInstanceId);
    QCOMPARE(first.size(), 2);
    QCOMPARE(first.at(0)->host(), QStringLiteral("127.0.0.1"));
    QCOMPARE(int(first.at(0)->port()), 5050);
    QCOMPARE(first.at(1)->host(), QStringLiteral("::1"));
    QCOMPARE(int(first.at(1)->port()), 6000);
    QPointer<QnxClient> old(first.at(0));

    QnxTestServer server;
    server.store.insert(QStringLiteral("Qnx.Peer.Y"), ZentVArray{});
    QVERIFY(server.start());
    QnxSprur::mountPeers({QStringLiteral("127.0.0.1:%1").arg(server.serverPort())});
    // The earlier set is deleted before mountPeers returns, so pointers taken from clients() must
    // not be used after another mount.
    QVERIFY(!old);
    const QList<QnxClient *> second = QnxSprur::peerHub().clients(QnxSprur::PeerInstanceId);
    QCOMPARE(second.size(), 1);
    QVERIFY(tarntest::waitUntil([&] { return second.at(0)->announcedNames() == QStringList{"Qnx.Peer.Y"}; }));

    QnxSprur::mountPeers({});
    QVERIFY(QnxSprur::peerHub().clients(QnxSprur::PeerInstanceId).isEmpty());
}

void tst_QnxSprur::talkThreadMountsQnxPeers()
{
    // The peer-link thread's mount takes the "qpeers" list to the QNX servers,
    // and unmounting drops those clients again.
    QnxTestServer server;
    server.store.insert(QStringLiteral("Qnx.Talk.Z"), ZentVArray{});
    QVERIFY(server.start());
    TalkThread talk(true);
    talk.setListenAddress(QHostAddress(QHostAddress::LocalHost));
    // Port 0 lets the system choose a free port, so the test cannot clash with a running service.
    talk.setListenPort(0);
    talk.start();
    QVERIFY(tarntest::waitUntil([&] { return talk.isRunning(); }));
    talk.SlotMountLibraryInstance({}, {QStringLiteral("127.0.0.1:%1").arg(server.serverPort())});
    const QList<QnxClient *> clients = QnxSprur::peerHub().clients(QnxSprur::PeerInstanceId);
    QCOMPARE(clients.size(), 1);
    QVERIFY(tarntest::waitUntil([&] { return clients.at(0)->announcedNames() == QStringList{"Qnx.Talk.Z"}; }));
    QVERIFY(GetCloudInstance()->GetAllPossibleNames().contains(QStringLiteral("Qnx.Talk.Z")));
    talk.UnMountLibraryInstance();
    QVERIFY(QnxSprur::peerHub().clients(QnxSprur::PeerInstanceId).isEmpty());
    // A QThread destroyed while it runs aborts the program, so the thread has to finish before
    // talk goes out of scope.
    talk.quit();
    talk.wait();
}

QTEST_GUILESS_MAIN(tst_QnxSprur)
#include "tst_qnxsprur.moc"
