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
#include <QtTest>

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

int subscribers(const QString &name)
{
    Publication *publication = GetCloudInstance()->findPublication(name);
    return publication ? publication->subscriberCount() : -1;
}

QByteArray announcement(const QString &name)
{
    return QByteArray("A") + name.toLatin1() + hex("00" "00000000");
}

// The 'G' reply: kind, ID, sizePblId 0, 163 zero bytes.
QByteArray created(qint32 id)
{
    return QByteArray("G") + le32(quint32(id)) + le32(0) + QByteArray(163, '\0');
}

// An instance on a port the system chooses, read back from its log line.
struct Server
{
    explicit Server(const QString &instance = QStringLiteral("Sim"), QStringList lines = {})
        : run(instance, pluginFile(), lines << QStringLiteral("PORT=0"))
    {
        const QRegularExpression line(QStringLiteral("^Sorvik %1: listening on 127\\.0\\.0\\.1 port (\\d+),")
                                          .arg(QRegularExpression::escape(instance)));
        for (const QString &text : log.lines()) {
            const QRegularExpressionMatch match = line.match(text);
            if (match.hasMatch())
                port = quint16(match.captured(1).toUInt());
        }
    }
    QTcpServer *listener() { return run.plugin()->findChildren<QTcpServer *>().value(0); }
    // The server side of each connection, in the order accepted.
    QList<QTcpSocket *> connections()
    {
        return listener()->findChildren<QTcpSocket *>(QString(), Qt::FindDirectChildrenOnly);
    }

    tarntest::LogLines log{"tarn.sorvik"};
    PluginRun run;
    quint16 port = 0;
};

} // namespace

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
};

void tst_Sorvik::listenersFromPortLines()
{
    tarntest::StatusLog status;
    {
        PluginRun none("SimNone", pluginFile(), {"LISTEN=127.0.0.1", "anything else"});
        QVERIFY2(none.isStarted(), qPrintable(none.errorString()));
        QCOMPARE(none.plugin()->findChildren<QTcpServer *>().size(), 0);
    }
    QCOMPARE(status.messages(), QStringList{"QnxSim Started"});

    const quint16 p1 = tarntest::freePort();
    quint16 p2 = tarntest::freePort();
    while (p2 == p1)
        p2 = tarntest::freePort();
    PluginRun two("SimTwo", pluginFile(), {QStringLiteral("port = %1").arg(p1), QStringLiteral("PORT=%1").arg(p2)});
    QVERIFY2(two.isStarted(), qPrintable(two.errorString()));
    QCOMPARE(two.plugin()->findChildren<QTcpServer *>().size(), 2);
    for (quint16 port : {p1, p2}) {
        raw::Client client(port);
        QVERIFY(client.waitFor([&] { return !client.payloads.isEmpty(); }));
        QCOMPARE(client.payloads.at(0), QByteArray("Y1.0"));
    }
    QCOMPARE(status.count(tarn::StatusKind::Message, "QnxSim Started"), 2);
    QVERIFY(status.errors().isEmpty());

    two.stop();
    QCOMPARE(two.plugin()->findChildren<QTcpServer *>().size(), 0);
    raw::Client after(p1);
    QVERIFY(!after.isConnected());
}

void tst_Sorvik::greetingThenNamesInOrder()
{
    Subscription b(QStringLiteral("Sim.Greet.B"));
    Subscription a(QStringLiteral("Sim.Greet.A"));
    Server server;
    QVERIFY(server.port != 0);
    // Every name of this process can be subscribed.
    QStringList names = GetAllPublicationNames();
    std::sort(names.begin(), names.end());

    raw::Client client(server.port);
    QVERIFY(client.waitFor([&] { return client.payloads.size() >= 2 + names.size(); }));
    QCOMPARE(client.payloads.at(0), hex("59312e30"));
    QCOMPARE(client.payloads.at(1), hex("5a"));
    QStringList announced;
    for (int i = 0; i < names.size(); ++i)
        QCOMPARE(client.payloads.at(2 + i), announcement(names.at(i)));

    // Later names as they become possible; heartbeats every 2000 ms.
    Subscription later(QStringLiteral("Sim.Greet.Later"));
    QVERIFY(client.waitFor([&] { return client.payloads.contains(announcement("Sim.Greet.Later")); }));
    QVERIFY(client.waitFor([&] { return client.count('Z') >= 2; }, 4000));
}

void tst_Sorvik::subscribeWriteAndDelete()
{
    tarntest::ChangeLog three("Sim.Three");
    three.subscription().Update(ZentVArray{1.5, 2.5, 3.5}, 0, QVariant("local"));
    tarntest::ChangeLog barrier("Sim.Barrier");
    barrier.subscription().Update(QVariant(1), 0, QVariant("local"));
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
    const raw::Update first = client.updates(7).at(0);
    QCOMPARE(first.index, 0u);
    QCOMPARE(first.count, 3u);
    QCOMPARE(first.type, quint8(4));
    QCOMPARE(first.size, 8u);
    QCOMPARE(first.elements, hex("000000000000f83f" "0000000000000440" "0000000000000c40"));
    QCOMPARE(subscribers("Sim.Three"), 2);

    // The same id again gets nothing.
    client.send(raw::subscribe(7, "Sim.Three"));
    client.send(raw::subscribe(8, "Sim.Barrier"));
    QVERIFY(client.waitFor([&] { return client.updates(8).size() == 1; }));
    QCOMPARE(client.count('G'), 2);
    QCOMPARE(client.updates(7).size(), 1);
    QCOMPARE(subscribers("Sim.Three"), 2);

    // The client's 'D' (type 2 at index 1) is written with "railwayUpdate"
    // and comes back.
    client.send(raw::update(7, 1, 1, 4, 2, le32(42)));
    QVERIFY(three.waitForCount(1));
    QCOMPARE(three.last().tag, QStringLiteral("railwayUpdate"));
    QCOMPARE(three.last().index, 1);
    QCOMPARE(three.last().values, QVariantList{QVariant(42u)});
    QCOMPARE(three.values(), (QVariantList{1.5, QVariant(42u), 3.5}));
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
    three.subscription().Update(QVariant(9.5), 0, QVariant("local"));
    barrier.subscription().Update(QVariant(2), 0, QVariant("local"));
    QVERIFY(client.waitFor([&] { return client.updates(9).size() == 2; }));
    QCOMPARE(client.updates(7).size(), 2);
    QCOMPARE(subscribers("Sim.Three"), 1);

    // After 'I' none at all.
    client.send(hex("49"));
    client.send(raw::subscribe(10, "Sim.Three"));
    QVERIFY(client.waitFor([&] { return client.updates(10).size() == 1; }));
    barrier.subscription().Update(QVariant(3), 0, QVariant("local"));
    three.subscription().Update(QVariant(10.5), 0, QVariant("local"));
    QVERIFY(client.waitFor([&] { return client.updates(10).size() == 2; }));
    QCOMPARE(client.updates(8).size(), 2);
    QCOMPARE(client.updates(9).size(), 2);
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
    for (int i = 0; i < 200; ++i) {
        QByteArray payload(1 + random.bounded(300), '\0');
        for (char &byte : payload)
            byte = char(random.bounded(256));
        client.send(payload);
    }

    // A name whose last byte is a carriage return loses it.
    client.send(raw::subscribe(30, "Sim.Cr\r"));
    // The connection goes on and its subscriber is still there.
    client.send(raw::update(1, 1, 1, 8, 4, hex("0000000000001440")));
    QVERIFY(bad.waitForCount(1));
    QCOMPARE(bad.last().tag, QStringLiteral("railwayUpdate"));
    QCOMPARE(bad.values(), (QVariantList{1.0, 5.0}));
    QVERIFY(client.isConnected());
    QVERIFY(client.waitFor([&] { return client.payloads.contains(created(30)); }));
    QVERIFY(GetCloudInstance()->findPublication("Sim.Cr"));
    for (qint32 id : {21, 22, 23})
        QVERIFY(!client.payloads.contains(created(id)));
    tarntest::settle(100);
    QCOMPARE(bad.count(), 1);
}

void tst_Sorvik::badFrameLengthClosesOnlyThatConnection_data()
{
    QTest::addColumn<QByteArray>("length");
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
    raw::Client bystander(server.port);
    bystander.send(raw::subscribe(1, "Sim.Length"));
    QVERIFY(bystander.waitFor([&] { return bystander.updates(1).size() == 1; }));

    raw::Client broken(server.port);
    QVERIFY(broken.waitFor([&] { return !broken.payloads.isEmpty(); }));
    broken.sendRaw(length + QByteArray(64, 'Z'));
    QVERIFY(broken.waitForClose());
    QVERIFY(server.log.waitFor("closed: frame length"));

    watched.subscription().Update(QVariant(2), 0, QVariant("local"));
    QVERIFY(bystander.waitFor([&] { return bystander.updates(1).size() == 2; }));
    QVERIFY(bystander.isConnected());
}

void tst_Sorvik::closedConnectionIsNotConfusedWithNewOne()
{
    tarntest::ChangeLog reuse("Sim.Reuse");
    reuse.subscription().Update(QVariant(1), 0, QVariant("local"));
    Server server;
    auto first = std::make_unique<raw::Client>(server.port);
    first->send(raw::subscribe(1, "Sim.Reuse"));
    QVERIFY(first->waitFor([&] { return first->updates(1).size() == 1; }));
    QCOMPARE(server.connections().size(), 1);
    QTcpSocket *firstSide = server.connections().at(0);
    const qintptr descriptor = firstSide->socketDescriptor();
    QPointer<Subscription> firstSub = firstSide->findChild<Subscription *>();
    QVERIFY(firstSub);
    QCOMPARE(subscribers("Sim.Reuse"), 2);

    // Right after a tick (its heartbeat), so the next tick is ~2000 ms away.
    const int beats = first->count('Z');
    QVERIFY(first->waitFor([&] { return first->count('Z') > beats; }, 4000));
    QElapsedTimer sinceClose;
    sinceClose.start();
    first.reset();
    QVERIFY(tarntest::waitUntil([&] { return firstSide->state() == QAbstractSocket::UnconnectedState; }));

    // The new connection gets the closed one's descriptor.
    raw::Client second(server.port);
    QVERIFY(tarntest::waitUntil([&] { return server.connections().size() == 2; }));
    QTcpSocket *secondSide = server.connections().at(1);
    QCOMPARE(secondSide->socketDescriptor(), descriptor);
    second.send(raw::subscribe(1, "Sim.Reuse"));
    QVERIFY(second.waitFor([&] { return second.updates(1).size() == 1; }));
    QPointer<Subscription> secondSub = secondSide->findChild<Subscription *>();
    QVERIFY(secondSub);
    QVERIFY2(firstSub, "the closed connection went before the tick");
    QCOMPARE(subscribers("Sim.Reuse"), 3);

    // The closed one's subscriber goes at the next tick, the new one's stays.
    QVERIFY(tarntest::waitUntil([&] { return !firstSub; }, 4000));
    QVERIFY2(sinceClose.elapsed() < 2000 + 1000, qPrintable(QString::number(sinceClose.elapsed())));
    QVERIFY(secondSub);
    const int secondBeats = second.count('Z');
    QVERIFY(second.waitFor([&] { return second.count('Z') >= secondBeats + 1; }, 4000));
    QVERIFY(secondSub);
    QCOMPARE(subscribers("Sim.Reuse"), 2);
    reuse.subscription().Update(QVariant(2), 0, QVariant("local"));
    QVERIFY(second.waitFor([&] { return second.updates(1).size() == 2; }));
}

void tst_Sorvik::foreignClientRefused()
{
    Server server;
    raw::Client foreign(server.port, QHostAddress(QStringLiteral("127.0.0.2")));
    QVERIFY(foreign.waitForClose());
    QCOMPARE(foreign.bytesReceived, 0);
    QVERIFY(server.log.waitFor("refused connection from 127.0.0.2"));
    QVERIFY(server.connections().isEmpty());

    raw::Client local(server.port);
    QVERIFY(local.waitFor([&] { return !local.payloads.isEmpty(); }));
}

QTEST_GUILESS_MAIN(tst_Sorvik)
#include "tst_sorvik.moc"
