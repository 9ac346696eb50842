/*
 * Runs QnxClient against a QnxTestServer on the loopback address and checks both ends: the frames
 * that reached the server, and the names, values and messages that reached the local side. The
 * server announces the names in its store, a RecordingSubscription of such a name makes the client
 * send a 'C' frame, and 'D' frames then carry values in both directions. A server has to be
 * started before startClient, which needs its port. Results arrive through the event loop, so the
 * tests poll with waitUntil, and they use nextHeartBeat before claiming that nothing was sent
 * back.
 */
#include <QSignalSpy>
#include <QtTest>

#include <atomic>

#include "publicationregistration.h"
#include "qnxclient.h"
#include "qnxframe.h"
#include "qnxsprur.h"
#include "qnxtestserver.h"
#include "recordingsubscription.h"
#include "signalwaiter.h"

using QXX::QnxClient;
using QXX::QnxFrame;
using QXX::QnxSprur;

namespace {
QByteArray hex(const QString &text)
{
    return QByteArray::fromHex(text.toLatin1());
}

QString toHex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex());
}

// Takes the bytes as they lie in memory, which is the wire order on a little-endian host: 258
// becomes 02010000.
QString le32(quint32 value)
{
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(&value), 4).toHex());
}

// A 'D' payload: id, index, count, article size and type, then the elements (hex).
QByteArray updatePayload(qint32 id, quint32 index, quint32 count, quint32 size, quint8 type, const QString &elements)
{
    // The part before the elements is 185 bytes: kind 1, id 4, the length a3000000 (163) 4, 163
    // zero bytes written as 326 digits, index, count and size 4 each, type 1. The type is padded
    // to two digits, since a single one would shift the pairing of the digits behind it.
    return hex(QStringLiteral("44") + le32(quint32(id)) + QStringLiteral("a3000000") + QString(326, QLatin1Char('0'))
               + le32(index) + le32(count) + le32(size) + QString::number(type, 16).rightJustified(2, '0')
               + elements);
}

// Waits until the client has sent one more heartbeat: what it sent before
// has reached the server (a link keeps its order).
bool nextHeartBeat(const QnxTestServer &server)
{
    // The count is taken before the wait, so heartbeats that arrived earlier cannot end it.
    const int before = server.receivedOf('Z').size();
    return tarntest::waitUntil([&] { return server.receivedOf('Z').size() > before; });
}

// The failed attempts of QNX clients to make a lost link again, as logged.
std::atomic<int> g_failedAttempts{0};
// Set when reconnectAfterServerRestart installs countFailedAttempts. It receives what the counter
// passes on and is put back afterwards.
QtMessageHandler g_previousHandler = nullptr;
void countFailedAttempts(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtDebugMsg && qstrcmp(context.category, "tarn.qnx.client") == 0 && text.contains(QLatin1String(" lost: ")))
        g_failedAttempts.fetch_add(1);
    // Messages are passed on whether counted or not, so the test log loses nothing while the
    // counter is installed.
    g_previousHandler(type, context, text);
}

bool hasTag(const QVector<Notification> &seen, const QString &tag)
{
    for (const Notification &n : seen) {
        if (n.src.toString() == tag)
            return true;
    }
    return false;
}
} // namespace

// Qt Test runs the private slots as tests and first calls the slot of the same name with _data,
// which fills the table that QFETCH reads row by row. One object serves all of them, so m_hub
// carries over from test to test.
class tst_QnxClient : public QObject
{
    Q_OBJECT
private slots:
    void portText_data();
    void portText();
    void greetingHeartbeatsAndNames();
    void subscriptionDecodesElementTypes_data();
    void subscriptionDecodesElementTypes();
    void repliesChecked();
    void localWriteSentOnce_data();
    void localWriteSentOnce();
    void malformedFramesSurvived_data();
    void malformedFramesSurvived();
    void reconnectAfterServerRestart();

private:
    QnxClient *startClient(QnxTestServer &server);

    QnxSprur m_hub;
};

// The server must already be listening, because its port is read here. The client becomes a child
// of the test object, yet the tests end it themselves, by delete or QScopedPointer, so that it
// does not live on into the next test.
QnxClient *tst_QnxClient::startClient(QnxTestServer &server)
{
    auto *client = new QnxClient(m_hub, 1, QStringLiteral("127.0.0.1"), QString::number(server.serverPort()), this);
    // Short times in milliseconds keep the tests quick. The silence time spans ten heartbeats, so
    // one late heartbeat does not cost the link, and the retry times stay far below the 3000 ms
    // that the tests wait for a new link.
    QnxClient::Timing timing;
    timing.heartBeat = 100;
    timing.silence = 1000;
    timing.firstRetry = 100;
    timing.maxRetry = 400;
    client->setTiming(timing);
    m_hub.addQnxClient(client);
    return client;
}

void tst_QnxClient::portText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("port");
    QTest::newRow("number") << "5050" << 5050;
    QTest::newRow("blanks around") << " 5051 " << 5051;
    QTest::newRow("not a number") << "abc" << 0;
    QTest::newRow("negative") << "-1" << 0;
    // Cut to 16 bits, 70000 would turn into 4464 and the -1 above into 65535, both plausible
    // ports; the expected 0 rules out such wrapping.
    QTest::newRow("above 65535") << "70000" << 0;
    QTest::newRow("empty") << "" << 0;
}

// The client is built but never added to the hub, so the port has to be known from construction
// alone.
void tst_QnxClient::portText()
{
    QFETCH(QString, text);
    QFETCH(int, port);
    QnxClient client(m_hub, 9, QStringLiteral("127.0.0.1"), text);
    QCOMPARE(int(client.port()), port);
    QCOMPARE(client.uniqueId(), 9);
}

void tst_QnxClient::greetingHeartbeatsAndNames()
{
    PublicationRegistration *registry = GetCloudInstance();
    QSignalSpy newNames(registry, &PublicationRegistration::SignalNewPossiblePublication);
    QSignalSpy lostNames(registry, &PublicationRegistration::SignalLostPossiblePublication);
    QnxTestServer server;
    server.store.insert(QStringLiteral("Qnx.Hello.A"), ZentVArray{1});
    server.store.insert(QStringLiteral("Qnx.Hello.B"), ZentVArray{});
    QVERIFY(server.start());
    QnxClient *client = startClient(server);
    // Attached before the first wait, so entry 0 is the first link-up; the later checks of count 1
    // and of entry 1 build on that.
    QSignalSpy link(client, &QnxClient::SignalLinkChanged);

    QVERIFY(tarntest::waitUntil([&] { return client->isUp(); }));
    QVERIFY(tarntest::waitUntil([&] { return client->announcedNames().size() == 2; }));
    QVERIFY(registry->GetAllPossibleNames().contains(QStringLiteral("Qnx.Hello.A")));
    QVERIFY(registry->GetAllPossibleNames().contains(QStringLiteral("Qnx.Hello.B")));
    QVERIFY(tarntest::waitUntil([&] { return newNames.count() >= 2; }));
    QVERIFY(!registry->GetAllPublicationNames().contains(QStringLiteral("Qnx.Hello.A")));

    // The server's heartbeats keep the link up well past the silence time
    // (1000 ms: 15 of the client's heartbeats of 100 ms), and the client
    // sends its own; nothing is subscribed without a local subscriber.
    QVERIFY(tarntest::waitUntil([&] { return server.receivedOf('Z').size() >= 15; }));
    QCOMPARE(link.count(), 1);
    QVERIFY(server.receivedOf('C').isEmpty());

    // A silent server is lost: its names are withdrawn, the link comes back.
    server.heartBeats = false;
    // The loss can show only after 1000 ms without a heartbeat, hence the limit of 3000.
    QVERIFY(tarntest::waitUntil([&] { return link.count() >= 2; }, 3000));
    QCOMPARE(link.at(1).at(0).toBool(), false);
    QVERIFY(!registry->GetAllPossibleNames().contains(QStringLiteral("Qnx.Hello.B")));
    QVERIFY(tarntest::waitUntil([&] { return lostNames.count() >= 2; }));
    QVERIFY(tarntest::waitUntil([&] { return client->isUp() && client->announcedNames().size() == 2; }, 3000));
    QCOMPARE(server.acceptedCount(), 2);
    // Deleting a client whose link is up has to withdraw its names too, just as a loss does.
    delete client;
    QVERIFY(!registry->GetAllPossibleNames().contains(QStringLiteral("Qnx.Hello.A")));
}

void tst_QnxClient::subscriptionDecodesElementTypes_data()
{
    QTest::addColumn<quint8>("type");
    QTest::addColumn<quint32>("size");
    QTest::addColumn<QString>("elements");
    QTest::addColumn<ZentVArray>("values");

    QTest::newRow("0 unsigned 8 bits") << quint8(0) << 1u << "00ff" << ZentVArray{0, 255};
    QTest::newRow("1 unsigned 16 bits") << quint8(1) << 2u << "3412ffff" << ZentVArray{4660, 65535};
    QTest::newRow("2 unsigned 32 bits") << quint8(2) << 4u << "01000000ffffffff" << ZentVArray{1u, 4294967295u};
    // 0000c03f is 0x3fc00000, the float 1.5, and 000020c1 is 0xc1200000, or -10.
    QTest::newRow("3 float") << quint8(3) << 4u << "0000c03f000020c1" << ZentVArray{1.5f, -10.0f};
    QTest::newRow("4 double") << quint8(4) << 8u << "0000000000000440" << ZentVArray{2.5};
    QTest::newRow("5 records") << quint8(5) << 2u << "01020304"
                               << ZentVArray{QByteArray("\x01\x02"), QByteArray("\x03\x04")};
    // Each text is a 32-bit length, the Latin-1 bytes and the trailer 0100000000; one more trailer
    // ends the list. The byte b0 is the degree sign.
    QTest::newRow("7 texts") << quint8(7) << 1u << "020000006162" "0100000000" "01000000b0" "0100000000" "0100000000"
                             << ZentVArray{"ab", QString::fromUtf8("°")};
}

void tst_QnxClient::subscriptionDecodesElementTypes()
{
    QFETCH(quint8, type);
    QFETCH(quint32, size);
    QFETCH(QString, elements);
    QFETCH(ZentVArray, values);
    const QString name = QStringLiteral("Qnx.Type.%1").arg(type);

    QnxTestServer server;
    server.store.insert(name, ZentVArray{});
    QVERIFY(server.start());
    QScopedPointer<QnxClient> client(startClient(server));
    QVERIFY(tarntest::waitUntil([&] { return client->announcedNames().contains(name); }));

    // The local subscription makes the client subscribe on the server.
    RecordingSubscription local(name);
    // A new client numbers its subscribers from 1. The hand-made update below is addressed to that
    // id, so it must not be sent before the server knows the subscriber.
    QVERIFY(tarntest::waitUntil([&] { return server.subscriberId(name) == 1; }));
    QCOMPARE(server.receivedOf('C').size(), 1);
    QCOMPARE(toHex(server.receivedOf('C').at(0)),
             QStringLiteral("43" "01000000") + le32(quint32(name.size())) + QStringLiteral("00000000" "00000000")
                 + toHex(name.toLatin1()));

    server.sendPayload(updatePayload(1, 0, quint32(values.size()), size, type, elements));
    QVERIFY(tarntest::waitUntil([&] { return local.getSize() == values.size(); }));
    const ZentVArray stored = local.RequestAllValues(0);
    for (int i = 0; i < values.size(); ++i) {
        // QVariant compares numbers across types, so 1 would equal 1u; the type needs a check of
        // its own.
        QCOMPARE(stored.at(i).userType(), values.at(i).userType());
        QCOMPARE(stored.at(i), values.at(i));
    }
    const QVector<Notification> seen = local.take();
    // One frame makes one notification for the whole range, not one for each element.
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen.at(0), (Notification{false, 0, int(values.size()), QVariant(QStringLiteral("qnx"))}));
    // Values that came from the server are not sent back.
    QVERIFY(nextHeartBeat(server));
    QVERIFY(server.receivedOf('D').isEmpty());
}

// The test server is told not to answer subscriptions, so the test sends the replies itself and
// decides their order.
void tst_QnxClient::repliesChecked()
{
    // Values count only for a subscriber whose 'G' came; an 'O' must follow its 'G'.
    const QString name = QStringLiteral("Qnx.Replies");
    RecordingSubscription local(name);
    QnxTestServer server;
    server.answerSubscriptions = false;
    server.store.insert(name, ZentVArray{});
    QVERIFY(server.start());
    QScopedPointer<QnxClient> client(startClient(server));
    QVERIFY(tarntest::waitUntil([&] { return server.subscriberId(name) == 1; }));

    // Same id and index as the valid update, but the value 7 instead of 5: were it accepted, a
    // second notification would be recorded.
    const QByteArray early = updatePayload(1, 0, 1, 4, 2, "07000000");
    const QByteArray update = updatePayload(1, 0, 1, 4, 2, "05000000");
    const QByteArray created = hex("4701000000") + QByteArray(167, '\0');
    const QByteArray validity = hex("4f010000000000ffffffff");
    server.sendPayload(early);
    server.sendPayload(validity);
    server.sendPayload(created);
    server.sendPayload(validity);
    server.sendPayload(update);
    // The frames are handled in order: the early ones changed nothing.
    QVERIFY(tarntest::waitUntil([&] { return local.getSnglValue(0) == QVariant(5u); }));
    QCOMPARE(local.take().size(), 1);
    QVERIFY(client->isUp());
}

void tst_QnxClient::localWriteSentOnce_data()
{
    QTest::addColumn<ZentVArray>("values");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("golden"); // index, count, size, type, elements
    QTest::addColumn<bool>("echoed");    // the equipment reads the type back

    QTest::newRow("int") << ZentVArray{1, 2} << 0 << "00000000" "02000000" "04000000" "02" "0100000002000000" << true;
    QTest::newRow("double at index 2") << ZentVArray{2.5, -1.0} << 2
                                       << "02000000" "02000000" "08000000" "04" "0000000000000440" "000000000000f0bf"
                                       << true;
    QTest::newRow("text") << ZentVArray{"ab"} << 0
                          << "00000000" "01000000" "01000000" "07" "020000006162" "0100000000" "0100000000" << false;
}

// Checks that a local write goes out as one 'D' frame with the expected bytes, and that its echo
// starts no loop.
void tst_QnxClient::localWriteSentOnce()
{
    QFETCH(ZentVArray, values);
    QFETCH(int, index);
    QFETCH(QString, golden);
    QFETCH(bool, echoed);
    const QString name = QStringLiteral("Qnx.Write.%1").arg(QTest::currentDataTag());

    // The local subscriber exists before the link: the announcement subscribes.
    RecordingSubscription local(name);
    QnxTestServer server;
    server.store.insert(name, ZentVArray{0});
    QVERIFY(server.start());
    QScopedPointer<QnxClient> client(startClient(server));
    // The stored int 0 comes back as unsigned, since ints travel as type 2. Its arrival shows that
    // the subscription is in place, so the write below has an id to go to.
    QVERIFY(tarntest::waitUntil([&] { return local.getSnglValue(0) == QVariant(0u); }));
    QVERIFY(server.receivedOf('D').isEmpty());
    // Drops the notification of the first content, which came from the server as well and could
    // pass for the echo awaited below.
    local.take();

    local.Update(values, index, QVariant(QStringLiteral("browser")));
    QVERIFY(tarntest::waitUntil([&] { return !server.receivedOf('D').isEmpty(); }));
    QCOMPARE(toHex(server.receivedOf('D').at(0)),
             QStringLiteral("44" "01000000" "a3000000") + QString(326, QLatin1Char('0')) + golden);
    if (echoed) {
        QVERIFY(tarntest::waitUntil([&] { return hasTag(local.seen, QStringLiteral("qnx")); }));
        // Two values written at index 2 leave the server with four: the store grows to cover the
        // index.
        QCOMPARE(server.store.value(name).size(), index + values.size());
    }
    // Not sent again: neither the write nor the server's echo of it.
    QVERIFY(nextHeartBeat(server));
    QCOMPARE(server.receivedOf('D').size(), 1);
    QCOMPARE(local.RequestValues(index, values.size()).size(), values.size());
}

// The first two rows break the length prefix itself and cost the link. The framed rows put a
// correct length around a bad payload, so the start of the next frame can still be found.
void tst_QnxClient::malformedFramesSurvived_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("dropsLink");

    auto framed = [](const QByteArray &payload) { return QnxFrame::frame(payload); };
    QTest::newRow("negative length") << hex("ffffffff5a") << true;
    QTest::newRow("length 0x7fffffff") << hex("ffffff7f5a") << true;
    QTest::newRow("announcement name past the payload") << framed(hex("41616263")) << false;
    QTest::newRow("update shorter than its header") << framed(updatePayload(1, 0, 1, 1, 0, "01").left(100)) << false;
    QTest::newRow("count beyond the payload") << framed(updatePayload(1, 0, 3, 4, 2, "0100000002000000")) << false;
    // At 8 bytes each this count needs more than 32 bits; a product cut to 32 bits would be
    // 0xfffffff8.
    QTest::newRow("count 0xffffffff") << framed(updatePayload(1, 0, 0xffffffffu, 8, 4, "00")) << false;
    QTest::newRow("unknown type") << framed(updatePayload(1, 0, 1, 4, 6, "01000000")) << false;
    QTest::newRow("text length past the payload")
        << framed(updatePayload(1, 0, 1, 1, 7, "ffffff7f61" "0100000000")) << false;
    // The one subscription here has id 1, so 77 matches none, and neither does 99 (0x63) in the
    // next row.
    QTest::newRow("update for an unknown subscriber") << framed(updatePayload(77, 0, 1, 4, 2, "09000000")) << false;
    QTest::newRow("'G' for an unknown subscriber") << framed(hex("4763000000") + QByteArray(167, '\0')) << false;
    QTest::newRow("short 'O'") << framed(hex("4f01000000")) << false;
}

// Sends the bad bytes over a working link and a good update right behind them; the arrival of the
// value 2 shows that the client got over them.
void tst_QnxClient::malformedFramesSurvived()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, dropsLink);
    const QString name = QStringLiteral("Qnx.Bad.%1").arg(QTest::currentDataTag());

    RecordingSubscription local(name);
    QnxTestServer server;
    server.store.insert(name, ZentVArray{1});
    QVERIFY(server.start());
    QScopedPointer<QnxClient> client(startClient(server));
    QSignalSpy link(client.data(), &QnxClient::SignalLinkChanged);
    // Once the first content is there, id 1 is subscribed; without this wait, the rows addressed
    // to id 1 could be dropped merely as unknown.
    QVERIFY(tarntest::waitUntil([&] { return local.getSnglValue(0) == QVariant(1u); }));

    server.sendRaw(bytes);
    server.publish(name, 0, ZentVArray{2});
    if (dropsLink) {
        // The stream has no frame boundary left: the link is dropped and made
        // again, and the subscriber gets the current content.
        QVERIFY(tarntest::waitUntil([&] { return link.count() >= 3; }, 3000));
        QCOMPARE(link.at(1).at(0).toBool(), false);
        QCOMPARE(link.at(2).at(0).toBool(), true);
        QVERIFY(tarntest::waitUntil([&] { return local.getSnglValue(0) == QVariant(2u); }));
        QCOMPARE(server.acceptedCount(), 2);
    } else {
        // Only the frame is dropped; the next one is handled.
        QVERIFY(tarntest::waitUntil([&] { return local.getSnglValue(0) == QVariant(2u); }));
        QCOMPARE(link.count(), 1);
        QCOMPARE(server.acceptedCount(), 1);
        QCOMPARE(local.getSize(), 1);
    }
}

// Destroys the server twice and puts a new one on the same port, since the client keeps trying the
// address it was given. The server is held by pointer to allow this.
void tst_QnxClient::reconnectAfterServerRestart()
{
    const QString name = QStringLiteral("Qnx.Restart");
    PublicationRegistration *registry = GetCloudInstance();
    RecordingSubscription local(name);
    auto server = std::make_unique<QnxTestServer>();
    server->store.insert(name, ZentVArray{1, 2, 3});
    QVERIFY(server->start());
    const quint16 port = server->serverPort();
    // The link's loss reaches "Errors" and its return "Messages", as a peer
    // link's does.
    QStringList errors, messages;
    Subscription errorsSeen(QStringLiteral("Errors")), messagesSeen(QStringLiteral("Messages"));
    // The lambdas write to errors and messages, which are declared before the two subscriptions
    // and therefore outlive them and their connections.
    connect(&errorsSeen, &Subscription::SignalEventOccured, this,
            [&](qint16, qint16, QVariant) { errors << errorsSeen.getSnglValue(0).toString(); });
    connect(&messagesSeen, &Subscription::SignalEventOccured, this,
            [&](qint16, qint16, QVariant) { messages << messagesSeen.getSnglValue(0).toString(); });
    const QString link = QStringLiteral("QNX link 127.0.0.1:%1 ").arg(port);
    QScopedPointer<QnxClient> client(startClient(*server));
    QVERIFY(tarntest::waitUntil([&] { return local.getSize() == 3; }));
    QCOMPARE(messages, QStringList{link + QStringLiteral("up, server version 1.0")});
    local.take();

    for (const ZentVArray &content : {ZentVArray{4, 5, 6}, ZentVArray{4, 5, 6}}) {
        errors.clear();
        messages.clear();
        server.reset();
        QVERIFY(tarntest::waitUntil([&] { return !client->isUp(); }));
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.at(0).startsWith(link + QStringLiteral("lost: ")), qPrintable(errors.at(0)));
        QVERIFY(messages.isEmpty());
        // The local publication stays subscribable while the link is down,
        // and the client tries in vain to make it again.
        QVERIFY(registry->GetAllPossibleNames().contains(name));
        g_failedAttempts = 0;
        g_previousHandler = qInstallMessageHandler(countFailedAttempts);
        // The result is kept instead of checked here: a failing QVERIFY returns from the function
        // and would leave the counter installed.
        const bool failed = tarntest::waitUntil([] { return g_failedAttempts.load() >= 1; });
        qInstallMessageHandler(g_previousHandler);
        QVERIFY(failed);

        server = std::make_unique<QnxTestServer>();
        server->store.insert(name, content);
        QVERIFY(server->start(port));
        QVERIFY(tarntest::waitUntil([&] { return client->isUp(); }, 3000));
        // Subscribed again, and the current content reaches the subscriber
        // even when it did not change.
        QVERIFY(tarntest::waitUntil([&] { return !local.seen.isEmpty(); }));
        // The count belongs to the new server object, so 1 means a single subscription on this
        // link.
        QCOMPARE(server->receivedOf('C').size(), 1);
        QCOMPARE(local.take().at(0), (Notification{false, 0, 3, QVariant(QStringLiteral("qnx"))}));
        QCOMPARE(local.RequestAllValues(0), (ZentVArray{4u, 5u, 6u}));
        // Failed attempts while the server was away reach only the log.
        QCOMPARE(errors.size(), 1);
        QCOMPARE(messages, QStringList{link + QStringLiteral("up, server version 1.0")});
    }
}

QTEST_GUILESS_MAIN(tst_QnxClient)
#include "tst_qnxclient.moc"
