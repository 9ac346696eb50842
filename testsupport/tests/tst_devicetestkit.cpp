// The device-test kit itself: what other device tests rely on when they log
// changes, run a peer process through its faults, claim addresses and join
// code to a peer over a pty pair.
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "changelog.h"
#include "loopback.h"
#include "pluginrun.h"
#include "ptypair.h"
#include "scriptedpeer.h"
#include "signalwaiter.h"
#include "testpeer.h"

using namespace tarntest;

namespace {

// One line client of the echo peer.
struct LineClient
{
    bool connect(quint16 port)
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
        return socket.waitForConnected(2000);
    }
    void say(const QString &line)
    {
        socket.write((line + QLatin1Char('\n')).toUtf8());
        // Hands the bytes to the system at once instead of waiting for the next turn of the event
        // loop.
        socket.flush();
    }
    // The next answer line, or an empty text when none comes within timeoutMs.
    QString answer(int timeoutMs = 5000)
    {
        // The result of the wait is not needed, since canReadLine() decides below. A line that is
        // still incomplete stays in the socket for the next call.
        waitUntil([&] { return socket.canReadLine(); }, timeoutMs);
        return socket.canReadLine() ? QString::fromUtf8(socket.readLine()).trimmed() : QString();
    }
    QTcpSocket socket;
};

} // namespace

class tst_DeviceTestKit : public QObject
{
    Q_OBJECT
private slots:
    void changeLogKeepsWhatWasWritten();
    void statusLogKeepsTheTextsOfEachKind();
    void peerThroughStopPauseKillAndRestart();
    void loopbackAddressesAreOwnedOnce();
    void ownListenerPassesAForeignOne_data();
    void ownListenerPassesAForeignOne();
    void ptyPairCarriesBytesBothWays();
    void pluginRunOfAMissingFileDoesNotStart();
};

void tst_DeviceTestKit::changeLogKeepsWhatWasWritten()
{
    ChangeLog log(QStringLiteral("Kit.Values"));
    Subscription writer(QStringLiteral("Kit.Values"));
    // Two updates at an index, then a reset of the whole array, each with its own tag to find it
    // by.
    writer.Update(ZentVArray{1, 2, 3}, 0, QVariant("init"));
    writer.Update(ZentVArray{7, 8}, 1, QVariant("browser"));
    writer.ResetArray(ZentVArray{QVariant(9)}, QVariant("SELF"));

    const QVector<Change> changes = log.changes();
    QCOMPARE(changes.size(), 3);
    QCOMPARE(changes.at(0).values, (QVariantList{1, 2, 3}));
    // Values as they were written, not as they are now.
    QCOMPARE(changes.at(1).index, 1);
    QCOMPARE(changes.at(1).count, 2);
    QCOMPARE(changes.at(1).tag, QStringLiteral("browser"));
    QCOMPARE(changes.at(1).values, (QVariantList{7, 8}));
    QVERIFY(changes.at(2).reset);
    QCOMPARE(changes.at(2).count, 1);
    QCOMPARE(changes.at(2).values, (QVariantList{9}));
    QVERIFY(changes.at(0).ms <= changes.at(2).ms && changes.at(2).ms <= log.elapsedMs());
    QCOMPARE(log.count(QStringLiteral("SELF")), 1);
    // Only the 9 of the reset is left here, nothing of the two updates before it.
    QCOMPARE(log.values(), (QVariantList{9}));

    // Writes from another thread are logged as well; the log waits for them.
    log.clear();
    QThread *thread = QThread::create([] {
        Subscription other(QStringLiteral("Kit.Values"));
        other.Update(QVariant(42), 0, QVariant("read"));
    });
    thread->start();
    QVERIFY(log.waitFor([](const Change &c) { return c.tag == "read" && c.values == QVariantList{42}; }));
    // waitFor() can return while the thread is still finishing, and destroying a QThread that runs
    // ends the program.
    thread->wait();
    delete thread;
    QCOMPARE(log.count(), 1);
}

void tst_DeviceTestKit::statusLogKeepsTheTextsOfEachKind()
{
    StatusLog status;
    tarn::reportStatus(tarn::StatusKind::Error, QStringLiteral("first fault"));
    tarn::reportStatus(tarn::StatusKind::Message, QStringLiteral("Kit Started"));
    tarn::reportStatus(tarn::StatusKind::Error, QStringLiteral("second fault"));
    QCOMPARE(status.errors(), (QStringList{"first fault", "second fault"}));
    QCOMPARE(status.messages(), QStringList{"Kit Started"});
    QVERIFY(status.alarms().isEmpty());
    // Part of a text is enough to match, so "fault" finds both errors.
    QCOMPARE(status.count(tarn::StatusKind::Error, QStringLiteral("fault")), 2);
    QVERIFY(status.waitFor(tarn::StatusKind::Error, QStringLiteral("second"), 10));
    // The same text under another kind must not match: no alarm was reported, so this wait has to
    // run out its 10 ms.
    QVERIFY(!status.waitFor(tarn::StatusKind::Alarm, QStringLiteral("fault"), 10));
    status.clear();
    QVERIFY(status.errors().isEmpty());
}

void tst_DeviceTestKit::peerThroughStopPauseKillAndRestart()
{
    const quint16 port = freePort();
    // With port 0 TestPeer would skip its connection probe and call the peer ready as soon as it
    // is started.
    QVERIFY(port != 0);
    TestPeer peer;
    peer.setCommand(TestPeer::python(),
                    {TestPeer::kitScript(QStringLiteral("echo_peer.py")), QStringLiteral("--port"), QString::number(port)});
    peer.setAddress(QHostAddress::LocalHost, port);
    QVERIFY2(peer.start(), qPrintable(peer.errorString()));

    LineClient client;
    QVERIFY(client.connect(port));
    client.say(QStringLiteral("hello"));
    QCOMPARE(client.answer(), QStringLiteral("echo hello"));
    // The answer comes over TCP and the log line over the peer's standard output, so one can be
    // here before the other. Hence a wait, not a plain count.
    QVERIFY(peer.waitForLog(QStringLiteral("request hello")));

    // Commands on standard input change the peer's behaviour.
    peer.send(QStringLiteral("prefix ok"));
    // The command and the pings travel by separate channels, so the first pings may still get the
    // old prefix. Asking again until "ok ping" comes avoids a fixed delay.
    QVERIFY(waitUntil([&] {
        client.say(QStringLiteral("ping"));
        return client.answer(500) == QLatin1String("ok ping");
    }));

    // Paused, it takes nothing in; resumed, it answers what waited.
    peer.pause();
    // The write succeeds although the peer is stopped, because the system keeps the connection and
    // buffers the bytes. That is what lets the line be answered after resume().
    client.say(QStringLiteral("while paused"));
    QCOMPARE(client.answer(300), QString());
    QCOMPARE(peer.logCount(QStringLiteral("while paused")), 0);
    peer.resume();
    QCOMPARE(client.answer(), QStringLiteral("ok while paused"));

    // Killed, the address refuses; restarted, it answers there again.
    peer.kill();
    QVERIFY(!peer.isRunning());
    QTcpSocket refused;
    refused.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(!refused.waitForConnected(1000));
    // The peer is already dead, so the stop() within restart() does nothing and this is a plain
    // start with the stored command and port.
    QVERIFY2(peer.restart(), qPrintable(peer.errorString()));
    QCOMPARE(peer.port(), port);
    LineClient again;
    QVERIFY(again.connect(port));
    again.say(QStringLiteral("back"));
    // It is "echo" again, not "ok": the prefix set through standard input was lost with the killed
    // process.
    QCOMPARE(again.answer(), QStringLiteral("echo back"));

    // The log spans the runs until it is cleared.
    QVERIFY(peer.waitForLog(QStringLiteral("request back")));
    QCOMPARE(peer.logCount(QStringLiteral("request hello")), 1);
    // Clearing hides only lines that have already arrived. Without the wait for "request back"
    // above, that line could come in after the mark and make the size below 2.
    peer.clearLog();
    QVERIFY(peer.log().isEmpty());
    again.say(QStringLiteral("after clear"));
    QVERIFY(peer.waitForLog(QStringLiteral("request after clear")));
    QCOMPARE(peer.log().size(), 1);

    peer.stop();
    QVERIFY(!peer.isRunning());
}

void tst_DeviceTestKit::loopbackAddressesAreOwnedOnce()
{
    LoopbackAddress a;
    LoopbackAddress b;
    QVERIFY(a.isValid() && b.isValid());
    QVERIFY(a.address() != b.address());
    for (const LoopbackAddress *own : {&a, &b}) {
        QVERIFY(own->address().isLoopback());
        const int n = own->text().section(QLatin1Char('.'), 3).toInt();
        QVERIFY2(n >= 16 && n <= 254, qPrintable(own->text()));
    }
    // A fixed port on the test's own address.
    const quint16 port = freePort(a.address());
    QTcpServer server;
    QVERIFY(server.listen(a.address(), port));
    QTcpSocket other;
    other.connectToHost(b.address(), port);
    // The server is bound to the address of a alone, so the same port on b has no listener. This
    // is what lets tests with their own addresses share a port number.
    QVERIFY(!other.waitForConnected(1000));
}

void tst_DeviceTestKit::ownListenerPassesAForeignOne_data()
{
    // The text is both the row's name and the value on which the test picks its branch.
    QTest::addColumn<QString>("listener");
    QTest::newRow("server") << "server";
    QTest::newRow("scripted peer") << "scripted peer";
    QTest::newRow("server that fails once") << "server that fails once";
    QTest::newRow("nothing") << "nothing";
}

void tst_DeviceTestKit::ownListenerPassesAForeignOne()
{
    // Another program listens at the port on the address the test drew
    // (the lock files do not keep it away): the test's own listener draws
    // another address and starts there.
    QFETCH(QString, listener);
    LoopbackAddress own;
    QVERIFY(own.isValid());
    // Kept as a copy, since own moves to another address below and the end of the test compares
    // the two.
    const QHostAddress taken = own.address();
    const quint16 port = freePort(taken);
    QVERIFY(port != 0);
    const int foreign = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    QVERIFY(foreign >= 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // toIPv4Address() gives the number in host byte order, while the socket call wants network
    // order.
    address.sin_addr.s_addr = htonl(taken.toIPv4Address());
    address.sin_port = htons(port);
    const bool bound = ::bind(foreign, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
                       && ::listen(foreign, 1) == 0;
    // Set up before the check of bound, because a failing QVERIFY returns from the function and
    // would leave the descriptor open.
    const auto closeForeign = qScopeGuard([foreign] { ::close(foreign); });
    QVERIFY(bound);

    QTcpServer server;
    // Built for each row but started only in the "scripted peer" row. It works on own itself, so a
    // newly drawn address shows in both, as the comparison of host() below checks.
    ScriptedPeer peer(own, port);
    peer.setReply("ping", "pong");
    int starts = 0;
    bool started = false;
    if (listener == QLatin1String("scripted peer")) {
        started = peer.start();
        QCOMPARE(peer.host(), own.address());
    } else if (listener == QLatin1String("nothing")) {
        started = listenOnOwnAddress(own, port);
    } else {
        const bool failOnce = listener == QLatin1String("server that fails once");
        started = listenOnOwnAddress(own, port, [&](const QHostAddress &at) {
            // In the "fails once" row the first call gives 1 > 1, which is false, so the server is
            // not touched; the second gives 2 > 1 and listens. In the "server" row 1 > 0 listens
            // at once.
            return ++starts > (failOnce ? 1 : 0) && server.listen(at, port);
        });
        // A count of 1 in the "server" row also shows that the occupied address was passed over
        // without calling the function, as listening there would have failed and cost a second
        // call.
        QCOMPARE(starts, failOnce ? 2 : 1);
    }
    QVERIFY(started);
    QVERIFY(own.isValid());
    QVERIFY2(own.address() != taken, qPrintable(own.text()));

    QTcpSocket client;
    client.connectToHost(own.address(), port);
    const bool connected = client.waitForConnected(2000);
    // In the "nothing" row no function was passed, so an address is drawn but nobody may be
    // listening on it. In the other rows the system completes the connection from the listen
    // queue, before the server accepts it.
    QCOMPARE(connected, listener != QLatin1String("nothing"));
    if (listener == QLatin1String("scripted peer")) {
        client.write("ping");
        QVERIFY(waitUntil([&] { return client.bytesAvailable() >= 4; }));
        QCOMPARE(client.readAll(), QByteArray("pong"));
    }
}

void tst_DeviceTestKit::ptyPairCarriesBytesBothWays()
{
    PtyPair line;
    QVERIFY2(line.open(), qPrintable(line.errorString()));
    QVERIFY(line.first() != line.second());
    // O_NOCTTY keeps the line from becoming the test's controlling terminal. O_NONBLOCK lets the
    // read below return at once when nothing is there, so that waitUntil() can keep to its
    // timeout.
    const int a = ::open(QFile::encodeName(line.first()).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    const int b = ::open(QFile::encodeName(line.second()).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    QVERIFY(a >= 0 && b >= 0);
    auto carry = [](int from, int to, const QByteArray &bytes) {
        if (::write(from, bytes.constData(), size_t(bytes.size())) != bytes.size())
            return false;
        QByteArray got;
        waitUntil([&] {
            char buf[64];
            const ssize_t n = ::read(to, buf, sizeof buf);
            // Zero or a negative result only means nothing was read this time. Bytes may come in
            // several pieces, so they are gathered until the expected length is reached.
            if (n > 0)
                got.append(buf, int(n));
            return got.size() >= bytes.size();
        });
        // The length alone would not do: a translated line end can keep the size and still change
        // a byte.
        return got == bytes;
    };
    // Raw: binary bytes, a zero and a line end pass unchanged.
    QVERIFY(carry(a, b, QByteArray::fromHex("03030000000ac5cd")));
    // The length is given because the text starts with a zero byte, at which a plain C string
    // would end and leave nothing to send.
    QVERIFY(carry(b, a, QByteArray("\x00\r\n\x11", 4)));
    ::close(a);
    ::close(b);
    line.close();
    QVERIFY(!line.isOpen());
}

void tst_DeviceTestKit::pluginRunOfAMissingFileDoesNotStart()
{
    // The missing file must show as a state and an error text that a test can report, not as a
    // crash or a hang in the constructor.
    PluginRun run(QStringLiteral("Nobody"), PluginRun::pluginFile(QStringLiteral("nosuchplugin")), {});
    QVERIFY(!run.isStarted());
    QVERIFY(!run.errorString().isEmpty());
    // The path is built from the bare name: "x" becomes libx.so in the plugins folder.
    QVERIFY(run.pluginFile("x").endsWith(QLatin1String("/plugins/libx.so")));
}

// The tests need an event loop but no display, so an application object without a GUI is enough.
QTEST_GUILESS_MAIN(tst_DeviceTestKit)
#include "tst_devicetestkit.moc"
