// The simulated QNX equipment server as the host runs it (the plugin file),
// against clients of the test that speak the protocol from its bytes.
#include "changelog.h"
#include "loglines.h"
#include "loopback.h"
#include "pluginrun.h"
#include "publication.h"
#include "publicationregistration.h"
#include "rawqnxclient.h"
#include "signalwaiter.h"
#include "subscription.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTimer>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

using raw::hex;
using raw::le32;
using tarntest::PluginRun;

namespace {

QString pluginFile()
{
    return PluginRun::pluginFile(QStringLiteral("Sorvik"));
}

// Gives -1 when no publication of that name exists, which keeps a missing name apart from one with
// no subscribers. The test's own ChangeLog or Subscription on a name counts too, so 2 usually
// reads as the test and one client.
int subscribers(const QString &name)
{
    Publication *publication = GetCloudInstance()->findPublication(name);
    return publication ? publication->subscriberCount() : -1;
}

// The name goes out in Latin-1, followed by one zero byte and four more zero bytes.
QByteArray announcement(const QString &name)
{
    return QByteArray("A") + name.toLatin1() + hex("00" "00000000");
}

// The 'G' reply: kind, ID, sizePblId 0, 163 zero bytes.
QByteArray created(qint32 id)
{
    // 172 bytes in all: 1 for the kind, 4 for the ID, 4 for the zero ID and 163 zeros.
    return QByteArray("G") + le32(quint32(id)) + le32(0) + QByteArray(163, '\0');
}

// An instance on a port the system chooses, read back from its log line.
struct Server
{
    // PORT=0 is added behind the caller's lines. The plugin logs its port while run is being
    // constructed, so the body can search the lines collected by then. If none matches, port stays
    // 0, which a case can test for.
    explicit Server(const QString &instance = QStringLiteral("Sim"), QStringList lines = {})
        : run(instance, pluginFile(), lines << QStringLiteral("PORT=0"))
    {
        // The instance name is escaped, since a dot or bracket in it would otherwise be read as
        // part of the pattern.
        const QRegularExpression line(QStringLiteral("^Sorvik %1: listening on 127\\.0\\.0\\.1 port (\\d+),")
                                          .arg(QRegularExpression::escape(instance)));
        for (const QString &text : log.lines()) {
            const QRegularExpressionMatch match = line.match(text);
            if (match.hasMatch())
                port = quint16(match.captured(1).toUInt());
        }
    }
    // The first listener, or null when the plugin has none, because value(0) gives a default for
    // an empty list.
    QTcpServer *listener() { return run.plugin()->findChildren<QTcpServer *>().value(0); }
    // The server side of each connection, in the order accepted.
    QList<QTcpSocket *> connections()
    {
        // Relies on QTcpServer making the sockets it accepts its own children; a socket moved to
        // another parent would be missed here.
        return listener()->findChildren<QTcpSocket *>(QString(), Qt::FindDirectChildrenOnly);
    }

    // The order of these members matters: log must be constructed before run, or the "listening
    // on" line would be written before anything collects it. On destruction run goes first, so
    // what it logs while stopping still has a collector.
    tarntest::LogLines log{"tarn.sorvik"};
    PluginRun run;
    quint16 port = 0;
};

} // namespace

// The cases share no fields; those that need a server start their own. They wait for a condition
// with a time limit instead of sleeping, and where nothing may arrive, they send a further message
// whose answer shows that the earlier ones were handled.
class tst_Sorvik : public QObject
{
    Q_OBJECT
private slots:
    void listenersFromPortLines();
    void greetingThenNamesInOrder();
    void subscribeWriteAndDelete();
    void malformedMessagesAreDropped();
    void badFrameLengthClosesOnlyThatConnection_data();
    void badFrameLengthClosesOnlyThatConnection();
    void closedConnectionIsNotConfusedWithNewOne();
    void foreignClientRefused();
    void startFaults_data();
    void startFaults();
    void readerOfALargeValueKeepsItsConnection();
    void clientThatDoesNotReadIsDropped();
    void badMessagesAreToldOnceASecond();
};

void tst_Sorvik::listenersFromPortLines()
{
    tarntest::StatusLog status;
    {
        // LISTEN without a PORT line is a valid setup that opens nothing. The unknown line is
        // reported as an error but does not keep the instance from starting.
        PluginRun none("SimNone", pluginFile(), {"LISTEN=127.0.0.1", "anything else"});
        QVERIFY2(none.isStarted(), qPrintable(none.errorString()));
        QCOMPARE(none.plugin()->findChildren<QTcpServer *>().size(), 0);
    }
    QCOMPARE(status.messages(), QStringList{"QnxSim Started"});
    const QStringList told{"SimNone: setting line \"anything else\" is not one of this plugin's settings"};
    QCOMPARE(status.errors(), told);

    // A free port is only a number the system had to spare at that moment, so a second request may
    // bring the same one; the loop goes on until the two differ.
    const quint16 p1 = tarntest::freePort();
    quint16 p2 = tarntest::freePort();
    while (p2 == p1)
        p2 = tarntest::freePort();
    // The two spellings check that the key is read without regard to case and that spaces around
    // the equals sign are accepted.
    PluginRun two("SimTwo", pluginFile(), {QStringLiteral("port = %1").arg(p1), QStringLiteral("PORT=%1").arg(p2)});
    QVERIFY2(two.isStarted(), qPrintable(two.errorString()));
    QCOMPARE(two.plugin()->findChildren<QTcpServer *>().size(), 2);
    for (quint16 port : {p1, p2}) {
        raw::Client client(port);
        QVERIFY(client.waitFor([&] { return !client.payloads.isEmpty(); }));
        QCOMPARE(client.payloads.at(0), QByteArray("Y1.0"));
    }
    // The status log spans both instances, so the count is one report from SimNone and one from
    // SimTwo, although SimTwo opened two ports.
    QCOMPARE(status.count(tarn::StatusKind::Message, "QnxSim Started"), 2);
    QCOMPARE(status.errors(), told);

    // Stopping must take the listeners away while the plugin object still exists, and the port
    // must then refuse a connection.
    two.stop();
    QCOMPARE(two.plugin()->findChildren<QTcpServer *>().size(), 0);
    raw::Client after(p1);
    QVERIFY(!after.isConnected());
}

void tst_Sorvik::greetingThenNamesInOrder()
{
    // B is created before A on purpose: the announcements must come in sorted order, not in the
    // order of creation.
    Subscription b(QStringLiteral("Sim.Greet.B"));
    Subscription a(QStringLiteral("Sim.Greet.A"));
    Server server;
    QVERIFY(server.port != 0);
    // Every name of this process can be subscribed.
    QStringList names = GetAllPublicationNames();
    std::sort(names.begin(), names.end());

    raw::Client client(server.port);
    // Two payloads come ahead of the names: the version greeting, whose bytes spell Y1.0, and a
    // first heartbeat Z. The names therefore start at index 2.
    QVERIFY(client.waitFor([&] { return client.payloads.size() >= 2 + names.size(); }));
    QCOMPARE(client.payloads.at(0), hex("59312e30"));
    QCOMPARE(client.payloads.at(1), hex("5a"));
    QStringList announced;
    for (int i = 0; i < names.size(); ++i)
        QCOMPARE(client.payloads.at(2 + i), announcement(names.at(i)));

    // Later names as they become possible; heartbeats every 2000 ms.
    Subscription later(QStringLiteral("Sim.Greet.Later"));
    QVERIFY(client.waitFor([&] { return client.payloads.contains(announcement("Sim.Greet.Later")); }));
    // One Z belongs to the greeting, so it takes a second one to show that the timer sends them.
    QVERIFY(client.waitFor([&] { return client.count('Z') >= 2; }, 30000));
}

// Walks one connection through subscribe, write, delete and delete all. Sim.Barrier serves as the
// fence: the messages of a connection are handled in order, so an answer about the barrier proves
// that what was sent before it has been dealt with.
void tst_Sorvik::subscribeWriteAndDelete()
{
    tarntest::ChangeLog three("Sim.Three");
    three.subscription().Update(ZentVArray{1.5, 2.5, 3.5}, 0, QVariant("local"));
    tarntest::ChangeLog barrier("Sim.Barrier");
    barrier.subscription().Update(QVariant(1), 0, QVariant("local"));
    // Forgets the change made by the setup, so that waitForCount(1) further down waits for the
    // client's write. The values themselves stay, as the later check of three.values() shows.
    three.clear();
    Server server;
    raw::Client client(server.port);

    // 'G', 'O', then the whole content.
    client.send(raw::subscribe(7, "Sim.Three"));
    QVERIFY(client.waitFor([&] { return client.updates(7).size() == 1; }));
    QList<QByteArray> replies;
    for (const QByteArray &p : client.payloads) {
        if (p.at(0) == 'G' || p.at(0) == 'O' || p.at(0) == 'D')
            replies << p;
    }
    QCOMPARE(replies.size(), 3);
    QCOMPARE(replies.at(0), created(7));
    QCOMPARE(replies.at(1), hex("4f" "07000000" "0000" "ffffffff"));
    // Doubles travel as type 4 with 8 bytes each, little-endian: 1.5 is 3ff8000000000000 and
    // appears as 000000000000f83f.
    const raw::Update first = client.updates(7).at(0);
    QCOMPARE(first.index, 0u);
    QCOMPARE(first.count, 3u);
    QCOMPARE(first.type, quint8(4));
    QCOMPARE(first.size, 8u);
    QCOMPARE(first.elements, hex("000000000000f83f" "0000000000000440" "0000000000000c40"));
    // The ChangeLog's own subscription and the one held for client ID 7.
    QCOMPARE(subscribers("Sim.Three"), 2);

    // The same id again gets nothing.
    client.send(raw::subscribe(7, "Sim.Three"));
    client.send(raw::subscribe(8, "Sim.Barrier"));
    QVERIFY(client.waitFor([&] { return client.updates(8).size() == 1; }));
    // One G for ID 7 and one for ID 8. A repeated subscribe that was answered would have made it
    // 3, and would have come before the barrier's update.
    QCOMPARE(client.count('G'), 2);
    QCOMPARE(client.updates(7).size(), 1);
    QCOMPARE(subscribers("Sim.Three"), 2);

    // The client's 'D' (type 2 at index 1) is written with "railwayUpdate"
    // and comes back.
    client.send(raw::update(7, 1, 1, 4, 2, le32(42)));
    // The single changed element arrives as an unsigned 42 and replaces 2.5, while its neighbours
    // stay doubles: an array may hold mixed types.
    QVERIFY(three.waitForCount(1, 30000));
    QCOMPARE(three.last().tag, QStringLiteral("railwayUpdate"));
    QCOMPARE(three.last().index, 1);
    QCOMPARE(three.last().values, QVariantList{QVariant(42u)});
    QCOMPARE(three.values(), (QVariantList{1.5, QVariant(42u), 3.5}));
    // The writer is a subscriber like the others and gets its own change back, as just the changed
    // element in the type it was written with, not as the whole array.
    QVERIFY(client.waitFor([&] { return client.updates(7).size() == 2; }));
    const raw::Update echo = client.updates(7).at(1);
    QCOMPARE(echo.index, 1u);
    QCOMPARE(echo.count, 1u);
    QCOMPARE(echo.type, quint8(2));
    QCOMPARE(echo.elements, le32(42));

    // After 'K' no more updates of that subscriber; the reply to a later
    // 'C' shows that the 'K' was handled.
    client.send(hex("4b" "07000000"));
    client.send(raw::subscribe(9, "Sim.Barrier"));
    QVERIFY(client.waitFor([&] { return client.updates(9).size() == 1; }));
    // Sim.Three is changed before the barrier. Once the barrier's second update is in, an update
    // for the deleted ID 7 would have been sent too, so the count of 2 is final.
    three.subscription().Update(QVariant(9.5), 0, QVariant("local"));
    barrier.subscription().Update(QVariant(2), 0, QVariant("local"));
    QVERIFY(client.waitFor([&] { return client.updates(9).size() == 2; }));
    QCOMPARE(client.updates(7).size(), 2);
    QCOMPARE(subscribers("Sim.Three"), 1);

    // After 'I' none at all.
    client.send(hex("49"));
    client.send(raw::subscribe(10, "Sim.Three"));
    QVERIFY(client.waitFor([&] { return client.updates(10).size() == 1; }));
    // The order is the reverse of the step before: the barrier's IDs 8 and 9 must now stay silent,
    // so it changes first and the live ID 10 on Sim.Three is the fence.
    barrier.subscription().Update(QVariant(3), 0, QVariant("local"));
    three.subscription().Update(QVariant(10.5), 0, QVariant("local"));
    QVERIFY(client.waitFor([&] { return client.updates(10).size() == 2; }));
    QCOMPARE(client.updates(8).size(), 2);
    QCOMPARE(client.updates(9).size(), 2);
    // Just the ChangeLog's own subscription is left.
    QCOMPARE(subscribers("Sim.Barrier"), 1);
}

void tst_Sorvik::malformedMessagesAreDropped()
{
    tarntest::ChangeLog bad("Sim.Bad");
    bad.subscription().Update(ZentVArray{1.0, 2.0}, 0, QVariant("local"));
    bad.clear();
    Server server;
    raw::Client client(server.port);
    client.send(raw::subscribe(1, "Sim.Bad"));
    QVERIFY(client.waitFor([&] { return client.updates(1).size() == 1; }));

    // Most of the D messages use the live ID 1, so that they fall to the fault named beside them
    // and not to an unknown subscriber. The limits are met closely: 184 bytes is one short of the
    // 185-byte header, index 32767 with 2 values ends at 32769 against 32768, and 65537 is 64 KiB
    // and one.
    const QList<QByteArray> dropped = {
        hex("43" "15000000" "03000000" "000000"),              // 'C' shorter than its record
        raw::subscribe(21, "abc", 4),                          // 'C' shorter than its name
        raw::subscribe(22, QByteArray(513, 'n')),              // 'C' name above 512 bytes
        raw::subscribe(23, "", 0),                             // 'C' without a name
        raw::update(1, 0, 1, 8, 4, hex("00000000")).left(184), // 'D' shorter than its header
        raw::update(1, 0, 3, 8, 4, QByteArray(16, '\1')),      // 'D' shorter than its elements
        raw::update(1, 0, 0, 8, 4, QByteArray()),              // 'D' without values
        raw::update(1, 32767, 2, 1, 0, hex("0102")),           // 'D' past 32768 values
        raw::update(1, 0, 0x80000000u, 8, 4, QByteArray(8, '\0')), // 'D' count negative as signed
        raw::update(1, 0, 1, 4, 6, le32(1)),                   // 'D' of type 6
        raw::update(1, 0, 1, 1, 7, hex("0100000061" "0100000000")), // 'D' of a text: not read here
        raw::update(1, 0, 1, 0, 5, hex("01")),                 // 'D' record of size 0
        raw::update(1, 0, 1, 65537, 5, QByteArray(65537, '\1')), // 'D' record above 64 KiB
        raw::update(99, 0, 1, 8, 4, QByteArray(8, '\0')),      // 'D' for no subscriber
        hex("4b" "010000"),                                    // 'K' shorter than 5 bytes
        hex("42"), hex("51"), hex("48"), hex("4a"), hex("78"), // ignored kinds
    };
    for (const QByteArray &payload : dropped)
        client.send(payload);
    // Frames of random bytes.
    QRandomGenerator random(40);
    // The generator's seed is fixed, so every run sends the same 200 payloads and a failure can be
    // repeated. Another seed might yield a payload that opens with I, which could end the
    // subscription the checks below depend on.
    for (int i = 0; i < 200; ++i) {
        // Lengths run from 1 to 300, as bounded(300) gives 0 to 299. send() puts a correct frame
        // length in front, so it is the content that is random and the stream stays in step.
        QByteArray payload(1 + random.bounded(300), '\0');
        for (char &byte : payload)
            byte = char(random.bounded(256));
        client.send(payload);
    }

    // A name whose last byte is a carriage return loses it.
    client.send(raw::subscribe(30, "Sim.Cr\r"));
    // The connection goes on and its subscriber is still there.
    client.send(raw::update(1, 1, 1, 8, 4, hex("0000000000001440")));
    // The bytes sent are the double 5.0 for index 1. The first recorded change being this one,
    // with 1.0 untouched at index 0, shows that none of the messages before it wrote a value.
    QVERIFY(bad.waitForCount(1, 30000));
    QCOMPARE(bad.last().tag, QStringLiteral("railwayUpdate"));
    QCOMPARE(bad.values(), (QVariantList{1.0, 5.0}));
    QVERIFY(client.isConnected());
    QVERIFY(client.waitFor([&] { return client.payloads.contains(created(30)); }));
    QVERIFY(GetCloudInstance()->findPublication("Sim.Cr"));
    // The reply for ID 30 was sent after these three were handled, so a G for one of them would
    // already be here.
    for (qint32 id : {21, 22, 23})
        QVERIFY(!client.payloads.contains(created(id)));
    // A short pause for stragglers: a change that came late would raise the count above 1.
    tarntest::settle(100);
    QCOMPARE(bad.count(), 1);
}

void tst_Sorvik::badFrameLengthClosesOnlyThatConnection_data()
{
    QTest::addColumn<QByteArray>("length");
    // The lengths are little-endian. ffffff7f is the largest signed value, feffffff is -2 when
    // read as signed, and the last row is one byte past the 16 MiB limit.
    QTest::newRow("0x7fffffff") << hex("ffffff7f");
    QTest::newRow("negative") << hex("feffffff");
    QTest::newRow("16 MiB and one") << le32(16 * 1024 * 1024 + 1);
}

void tst_Sorvik::badFrameLengthClosesOnlyThatConnection()
{
    QFETCH(QByteArray, length);
    tarntest::ChangeLog watched("Sim.Length");
    watched.subscription().Update(QVariant(1), 0, QVariant("local"));
    Server server;
    // The bystander has a working subscription before the other connection breaks, so its next
    // update shows whether the fault stayed with the one connection.
    raw::Client bystander(server.port);
    bystander.send(raw::subscribe(1, "Sim.Length"));
    QVERIFY(bystander.waitFor([&] { return bystander.updates(1).size() == 1; }));

    raw::Client broken(server.port);
    QVERIFY(broken.waitFor([&] { return !broken.payloads.isEmpty(); }));
    // sendRaw() adds no frame, so these four bytes are taken as the length. Only 64 bytes follow,
    // and the server has to close on the length alone instead of waiting for the rest.
    broken.sendRaw(length + QByteArray(64, 'Z'));
    QVERIFY(broken.waitForClose());
    QVERIFY(server.log.waitFor("closed: frame length", 30000));

    watched.subscription().Update(QVariant(2), 0, QVariant("local"));
    QVERIFY(bystander.waitFor([&] { return bystander.updates(1).size() == 2; }));
    QVERIFY(bystander.isConnected());
}

// A closed connection stays in place until the next tick, and meanwhile a new one can receive the
// same socket descriptor. The case brings about that overlap and checks that the clean-up removes
// the old subscriber and leaves the new one, though both use client ID 1 on the same name.
void tst_Sorvik::closedConnectionIsNotConfusedWithNewOne()
{
    tarntest::ChangeLog reuse("Sim.Reuse");
    reuse.subscription().Update(QVariant(1), 0, QVariant("local"));
    Server server;
    // The case needs the tick that deletes the closed connection to come
    // after the new one is in place; a busy machine may let a tick pass
    // between, and then the case is tried again.
    bool happened = false;
    for (int attempt = 0; attempt < 10 && !happened; ++attempt) {
        // Held by pointer so that the client can be closed in the middle of the attempt.
        auto first = std::make_unique<raw::Client>(server.port);
        first->send(raw::subscribe(1, "Sim.Reuse"));
        QVERIFY(first->waitFor([&] { return first->updates(1).size() == 1; }, 30000));
        // Waits for exactly one connection because the second client of a failed attempt may still
        // be awaiting its own removal.
        QVERIFY(tarntest::waitUntil([&] { return server.connections().size() == 1; }, 30000));
        // A QPointer turns null when its object is deleted, which is how the case sees the tick do
        // its work without touching a dead object.
        QPointer<QTcpSocket> firstSide = server.connections().at(0);
        // Must be read while connected: a closed socket reports -1.
        const qintptr descriptor = firstSide->socketDescriptor();
        QPointer<Subscription> firstSub = firstSide->findChild<Subscription *>();
        QVERIFY(firstSub);
        QCOMPARE(subscribers("Sim.Reuse"), 2);

        // Right after a tick (its heartbeat), so the next tick is ~2000 ms away.
        const int beats = first->count('Z');
        QVERIFY(first->waitFor([&] { return first->count('Z') > beats; }, 30000));
        // When the close is reported, the connection and its subscriber stay.
        bool keptAtClose = false;
        const QMetaObject::Connection atClose =
            QObject::connect(firstSide, &QAbstractSocket::disconnected, firstSide,
                             [&] { keptAtClose = firstSub && server.connections().contains(firstSide.data()); });
        first.reset();
        QVERIFY(tarntest::waitUntil(
            [&] { return !firstSide || firstSide->state() == QAbstractSocket::UnconnectedState; }, 30000));
        // The lambda refers to variables of this attempt, so it must be cut off before they go out
        // of scope.
        QObject::disconnect(atClose);
        // If a tick has already removed the subscriber there is nothing left to compare, and the
        // attempt is sorted out further down.
        if (firstSub)
            QVERIFY(keptAtClose);

        // The new connection gets the closed one's descriptor.
        raw::Client second(server.port);
        second.send(raw::subscribe(1, "Sim.Reuse"));
        QVERIFY(second.waitFor([&] { return second.updates(1).size() == 1; }, 30000));
        QTcpSocket *secondSide = nullptr;
        // The closed socket may still be in the list, so the new side is the one that is not it.
        // After an early tick firstSide is null and the remaining socket is taken.
        for (QTcpSocket *side : server.connections()) {
            if (side != firstSide.data())
                secondSide = side;
        }
        QVERIFY(secondSide);
        QPointer<Subscription> secondSub = secondSide->findChild<Subscription *>();
        QVERIFY(secondSub);
        if (!firstSub) {
            // A tick came before the new connection was in place.
            QVERIFY(tarntest::waitUntil([&] { return subscribers("Sim.Reuse") == 2; }, 30000));
            continue;
        }
        // The system gives out the lowest free descriptor. The second client's socket takes the
        // number the first client gave back, and the accepted side then takes the one its
        // predecessor had.
        QCOMPARE(secondSide->socketDescriptor(), descriptor);
        // The ChangeLog, the closed connection's subscriber and the new one. After the tick it is
        // back to 2.
        QCOMPARE(subscribers("Sim.Reuse"), 3);
        happened = true;

        // The closed one's subscriber goes at a tick, the new one's stays,
        // there and at the ticks after.
        QVERIFY(tarntest::waitUntil([&] { return !firstSub; }, 30000));
        QVERIFY(secondSub);
        const int secondBeats = second.count('Z');
        // Two further heartbeats mean two further ticks, so a late clean-up that mistook the new
        // subscriber for the old one would show.
        QVERIFY(second.waitFor([&] { return second.count('Z') >= secondBeats + 2; }, 30000));
        QVERIFY(secondSub);
        QCOMPARE(subscribers("Sim.Reuse"), 2);
        reuse.subscription().Update(QVariant(2 + attempt), 0, QVariant("local"));
        QVERIFY(second.waitFor([&] { return second.updates(1).size() == 2; }, 30000));
    }
    QVERIFY2(happened, "a tick always came before the new connection was in place");
}

void tst_Sorvik::foreignClientRefused()
{
    Server server;
    raw::Client foreign(server.port, QHostAddress(QStringLiteral("127.0.0.2")));
    QVERIFY(foreign.waitForClose());
    // The refusal comes before the greeting, so not even the version reaches a foreign client.
    QCOMPARE(foreign.bytesReceived, 0);
    QVERIFY(server.log.waitFor("refused connection from 127.0.0.2", 30000));
    QVERIFY(server.connections().isEmpty());

    raw::Client local(server.port);
    QVERIFY(local.waitFor([&] { return !local.payloads.isEmpty(); }));
}

void tst_Sorvik::startFaults_data()
{
    // "%held": a port this test holds. Each fault gives one text in "Errors";
    // the instance is not started: no listener at all, no start report.
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("error");
    const QString notStarted = QStringLiteral("; the instance is not started");
    // In the rows that begin with PORT=0 that line is good in itself. They show that a fault in a
    // later line also leaves the good port closed.
    QTest::newRow("PORT in use") << QStringList{"PORT=0", "PORT=%held"}
                                 << "Sorvik SimBad: cannot listen at PORT %held on 127.0.0.1: The bound address is "
                                    "already in use" + notStarted;
    QTest::newRow("PORT not a number") << QStringList{"PORT=0", "Port = 50a0"}
                                       << "Sorvik SimBad: PORT line \"Port = 50a0\" names no port number from 0 to "
                                          "65535" + notStarted;
    QTest::newRow("PORT empty") << QStringList{"PORT="}
                                << "Sorvik SimBad: PORT line \"PORT=\" names no port number from 0 to 65535"
                                       + notStarted;
    QTest::newRow("PORT past 65535") << QStringList{"PORT=65536"}
                                     << "Sorvik SimBad: PORT line \"PORT=65536\" names no port number from 0 to 65535"
                                            + notStarted;
    QTest::newRow("PORT negative") << QStringList{"PORT=-5"}
                                   << "Sorvik SimBad: PORT line \"PORT=-5\" names no port number from 0 to 65535"
                                          + notStarted;
    QTest::newRow("LISTEN not an address") << QStringList{"PORT=0", "LISTEN=plant"}
                                           << "Sorvik SimBad: LISTEN \"plant\" is not an address or \"any\""
                                                  + notStarted;
    QTest::newRow("ALLOW entry not an address")
        << QStringList{"PORT=0", "ALLOW=plant-net"}
        << "Sorvik SimBad: ALLOW entry \"plant-net\" is not an address or address/prefix" + notStarted;
}

void tst_Sorvik::startFaults()
{
    QFETCH(QStringList, lines);
    QFETCH(QString, error);
    QTcpServer held;
    // Listening on port 0 takes a port from the system, and held keeps it occupied until the case
    // ends.
    QVERIFY(held.listen(QHostAddress::LocalHost, 0));
    const QString heldPort = QString::number(held.serverPort());
    lines.replaceInStrings("%held", heldPort);
    error.replace("%held", heldPort);

    tarntest::LogLines log("tarn.sorvik");
    tarntest::StatusLog status;
    PluginRun run("SimBad", pluginFile(), lines);
    // The host counts the plugin as started even so; the failure is told through the status errors
    // and loader().startFailed().
    QVERIFY2(run.isStarted(), qPrintable(run.errorString()));
    QCOMPARE(status.errors(), QStringList{error});
    QVERIFY(status.messages().isEmpty());
    QVERIFY(run.loader().startFailed());
    QCOMPARE(run.plugin()->findChildren<QTcpServer *>().size(), 0);
    QCOMPARE(log.count("listening on"), 0);
    run.stop();
    // A good instance after it starts.
    PluginRun good("SimBad", pluginFile(), {"PORT=0"});
    QVERIFY(!good.loader().startFailed());
    QCOMPARE(status.messages(), QStringList{"QnxSim Started"});
    QCOMPARE(status.errors(), QStringList{error});
}

namespace {

// 32768 records of 280 bytes: a 'D' of 9175225 bytes, 8.75 MiB, below the
// 16 MiB frame limit and above the 8 MiB a client may leave unread.
QByteArray largeRecords(char first)
{
    // Each record repeats a single letter and the letters cycle: with 'a' first, record 0 is all
    // a, record 25 all z and record 26 a again. Neighbouring records differ, so a shift by one
    // record fails the comparison.
    QByteArray elements;
    elements.reserve(32768 * 280);
    for (int i = 0; i < 32768; ++i)
        elements += QByteArray(280, char(first + i % 26));
    return elements;
}

} // namespace

void tst_Sorvik::readerOfALargeValueKeepsItsConnection()
{
    Server server;
    raw::Client reader(server.port);
    raw::Client writer(server.port);
    reader.send(raw::subscribe(1, "Sim.Large"));
    writer.send(raw::subscribe(2, "Sim.Large"));
    // The O reply shows that the subscription is in place. Writing before both have it could let
    // the large value arrive as the initial content instead of as a change.
    QVERIFY(reader.waitFor([&] { return reader.count('O') == 1; }, 30000));
    QVERIFY(writer.waitFor([&] { return writer.count('O') == 1; }, 30000));

    const QByteArray elements = largeRecords('a');
    const QByteArray payload = raw::update(2, 0, 32768, 280, 5, elements);
    // 185 header bytes and 32768 times 280, which is 9175040. The size must stay between the two
    // limits or the case no longer tests a single value larger than the unread allowance.
    QCOMPARE(payload.size(), 9175225);
    writer.send(payload);
    for (raw::Client *client : {&reader, &writer}) {
        const qint32 id = client == &reader ? 1 : 2;
        QVERIFY(client->waitFor([&] { return client->updates(id).size() == 1; }, 60000));
        const raw::Update got = client->updates(id).at(0);
        QCOMPARE(got.count, 32768u);
        QCOMPARE(got.size, 280u);
        QCOMPARE(got.type, quint8(5));
        QVERIFY(got.elements == elements);
    }
    // A later subscriber gets the whole value at once.
    raw::Client later(server.port);
    later.send(raw::subscribe(3, "Sim.Large"));
    QVERIFY(later.waitFor([&] { return later.updates(3).size() == 1; }, 60000));
    QVERIFY(later.updates(3).at(0).elements == elements);

    // All three stay: heartbeats of two more ticks come, and a change.
    const int beats = reader.count('Z');
    // Counted from the heartbeats already seen, so that two whole new ones are needed after the
    // large transfers.
    QVERIFY(reader.waitFor([&] { return reader.count('Z') >= beats + 2; }, 30000));
    writer.send(raw::update(2, 0, 1, 280, 5, QByteArray(280, 'z')));
    for (raw::Client *client : {&reader, &writer, &later}) {
        const qint32 id = client == &reader ? 1 : client == &writer ? 2 : 3;
        QVERIFY(client->waitFor([&] { return client->updates(id).size() == 2; }, 30000));
        QCOMPARE(client->updates(id).at(1).elements, QByteArray(280, 'z'));
        QVERIFY(client->isConnected());
    }
    // The log is searched too, as a client could lose its connection after the loop has looked at
    // it.
    QCOMPARE(server.log.count("disconnected"), 0);
}

void tst_Sorvik::clientThatDoesNotReadIsDropped()
{
    Server server;
    tarntest::ChangeLog flood("Sim.Flood");
    flood.subscription().Update(QVariant(0.0), 0, QVariant("local"));
    // A raw client with a small receive buffer that subscribes and never reads.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(fd >= 0);
    // The buffer is set before connect(), where TCP settles its window. A small one makes the
    // unread data pile up at the server instead of in this socket.
    const int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons(server.port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // This blocking call returns without the server's event loop running, since the system
    // completes connections for a listening socket by itself.
    QCOMPARE(::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to), 0);
    const QByteArray subscribe = raw::frame(raw::subscribe(1, "Sim.Flood"));
    QCOMPARE(::send(fd, subscribe.constData(), size_t(subscribe.size()), 0), qint64(subscribe.size()));
    raw::Client reader(server.port); // reads all the while, and stays
    reader.send(raw::subscribe(1, "Sim.Flood"));
    // The ChangeLog, the silent client and the reader.
    QVERIFY(tarntest::waitUntil([&] { return subscribers("Sim.Flood") == 3; }, 30000));

    // 8192 doubles (a 64 KiB 'D') 100 times a second.
    int round = 0;
    QTimer ticker;
    // Each round is 8192 times 8, or 65536 bytes of values, so 8 MiB is reached after about 128
    // unread rounds. The values start at the round number, so every round differs from the one
    // before.
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        ZentVArray values(8192);
        for (int i = 0; i < values.size(); ++i)
            values[i] = double(round + i);
        ++round;
        flood.subscription().Update(values, 0, QVariant("test"));
    });
    ticker.start(10);
    // Falling from 3 to 2 means that one of the two clients has gone; the checks on the reader
    // below show that it was the silent one.
    const bool dropped = tarntest::waitUntil([&] { return subscribers("Sim.Flood") == 2; }, 120000);
    ticker.stop();
    ::close(fd);
    QVERIFY2(dropped, qPrintable(QStringLiteral("%1 rounds").arg(round)));
    QCOMPARE(server.log.count("; disconnected"), 1);
    // The reader was served all along and still is.
    QVERIFY(reader.isConnected());
    const int seen = reader.updates(1).size();
    flood.subscription().Update(QVariant(-1.0), 0, QVariant("test"));
    // Updates from the flood may still be under way. They carry 8192 values, so a count of 1 picks
    // out the final one.
    QVERIFY(reader.waitFor([&] { return reader.updates(1).size() > seen && reader.updates(1).last().count == 1; },
                           60000));
}

void tst_Sorvik::badMessagesAreToldOnceASecond()
{
    tarntest::ChangeLog barrier("Sim.Told");
    barrier.subscription().Update(QVariant(1.0), 0, QVariant("local"));
    barrier.clear();
    Server server;
    raw::Client client(server.port);
    client.send(raw::subscribe(1, "Sim.Told"));
    QVERIFY(client.waitFor([&] { return client.updates(1).size() == 1; }, 30000));
    // The warnings name the client by address and port, so its local port singles out the lines of
    // this connection.
    const QString who = QStringLiteral("QNX client 127.0.0.1 port %1: ").arg(client.socket.localPort());

    // About 1.2 MB of messages that are each dropped.
    const QList<QByteArray> bad = {
        raw::update(1, 0, 0, 8, 4, QByteArray()),          // no values
        raw::update(99, 0, 1, 8, 4, QByteArray(8, '\0')),  // no such subscriber
        hex("43" "15000000" "03000000"),                   // 'C' shorter than its record
        hex("4b" "0100"),                                  // 'K' shorter than 5 bytes
        hex("78" "00"),                                    // unknown kind
    };
    QByteArray stream;
    int sent = 0;
    // The five kinds of fault are sent in turn and sent keeps the exact number, which the warnings
    // must add up to later.
    while (stream.size() < 1200 * 1000) {
        stream += raw::frame(bad.at(sent % bad.size()));
        ++sent;
    }
    QElapsedTimer took;
    took.start();
    client.sendRaw(stream);
    // A valid write of 2.0 behind the whole stream. When it reaches the ChangeLog, every bad
    // message before it has been handled.
    client.send(raw::update(1, 0, 1, 8, 4, hex("0000000000000040")));
    QVERIFY(barrier.waitForCount(1, 120000));
    QVERIFY(client.isConnected());

    // Every drop is counted in the warnings of this connection, one a second
    // at most.
    const QRegularExpression counted(QStringLiteral("^(\\d+) messages dropped since the last warning, the last: "));
    int told = 0;
    int lines = 0;
    // Each poll counts the whole log afresh, hence the reset. A line with a number stands for that
    // many drops and one without for a single drop: a plain line and one saying 40 make 41.
    QVERIFY2(tarntest::waitUntil(
                 [&] {
                     told = 0;
                     lines = 0;
                     for (const QString &line : server.log.lines()) {
                         if (!line.startsWith(who))
                             continue;
                         ++lines;
                         const QRegularExpressionMatch m = counted.match(line.mid(who.size()));
                         told += m.hasMatch() ? m.captured(1).toInt() : 1;
                     }
                     return told >= sent;
                 },
                 60000),
             qPrintable(QStringLiteral("%1 of %2 told").arg(told).arg(sent)));
    // The wait ends at sent or more, so this comparison is what catches a drop that was counted
    // twice.
    QCOMPARE(told, sent);
    const qint64 seconds = took.elapsed() / 1000;
    // Besides one warning for each full second there may be one at the very start and one for the
    // remainder: 3500 ms allow at most 5 lines.
    QVERIFY2(lines <= seconds + 2, qPrintable(QStringLiteral("%1 warnings in %2 ms").arg(lines).arg(took.elapsed())));
}

QTEST_GUILESS_MAIN(tst_Sorvik)
#include "tst_sorvik.moc"
