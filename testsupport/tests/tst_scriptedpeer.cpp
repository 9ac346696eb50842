// The scripted TCP peer and the stall probe of the device-test kit: what the
// device tests rely on when they let a peer answer, misbehave and log, and
// when they measure how long the event loop was held.
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include "scriptedpeer.h"
#include "signalwaiter.h"
#include "stallprobe.h"

using namespace tarntest;
using Fault = ScriptedPeer::Fault;

Q_DECLARE_METATYPE(ScriptedPeer::Fault)

namespace {

// A client that blocks in its waits, as the device links under test do.
struct Client
{
    bool connect(const ScriptedPeer &peer)
    {
        socket.connectToHost(peer.host(), peer.port());
        return socket.waitForConnected(2000);
    }
    void send(const QByteArray &bytes)
    {
        socket.write(bytes);
        socket.flush();
    }
    // What arrives within ms (all of it, the wait is not cut short).
    QByteArray collect(int ms)
    {
        QByteArray got;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms) {
            socket.waitForReadyRead(int(qMax<qint64>(1, ms - clock.elapsed())));
            got += socket.readAll();
        }
        return got;
    }
    // Waits until at least n bytes came; returns what came.
    QByteArray atLeast(int n, int timeoutMs = 3000)
    {
        QByteArray got;
        QElapsedTimer clock;
        clock.start();
        while (got.size() < n && clock.elapsed() < timeoutMs) {
            socket.waitForReadyRead(50);
            got += socket.readAll();
        }
        return got;
    }
    // Waits until the peer closes the link; got takes what came before.
    bool closedByPeer(QByteArray *got = nullptr, int timeoutMs = 3000)
    {
        QByteArray bytes;
        QElapsedTimer clock;
        clock.start();
        while (socket.state() == QAbstractSocket::ConnectedState && clock.elapsed() < timeoutMs) {
            socket.waitForReadyRead(50);
            bytes += socket.readAll();
        }
        bytes += socket.readAll();
        if (got)
            *got = bytes;
        return socket.state() != QAbstractSocket::ConnectedState;
    }
    QTcpSocket socket;
};

} // namespace

class tst_ScriptedPeer : public QObject
{
    Q_OBJECT
private slots:
    void lineModeAnswersFromTableAndResponderAndLogsEachRequest();
    void framerCutsBinaryRequests();
    void faults_data();
    void faults();
    void faultsMatchPrefixAndCount();
    void trickleRunsUntilCleared();
    void refusingAndDroppingLinks();
    void unaskedBytesAndConnectionTimes();
    void stallProbeSeesABlockedLoop();
};

void tst_ScriptedPeer::lineModeAnswersFromTableAndResponderAndLogsEachRequest()
{
    ScriptedPeer peer;
    peer.setLineMode("\r");
    peer.setReply("$01M", "!01X-588\r");
    QAtomicInt asked;
    peer.setResponder([&](const QByteArray &request) {
        asked.ref();
        // Runs in the peer's thread, not in the test's.
        return QThread::currentThread() != qApp->thread() && request.startsWith("@")
                   ? QByteArray(">") + request.mid(1) + "\r"
                   : QByteArray();
    });
    QVERIFY(peer.start());
    QVERIFY(peer.port() != 0);

    Client client;
    QVERIFY(client.connect(peer));
    // Two requests in one write, and one cut in two writes.
    client.send("$01M\r@02\r");
    QCOMPARE(client.atLeast(13), QByteArray("!01X-588\r>02\r"));
    client.send("@0");
    QTest::qWait(30);
    client.send("3\r");
    QCOMPARE(client.atLeast(4), QByteArray(">03\r"));
    // Unknown to both: no reply. An empty line is a request of its own.
    client.send("?\r\r");
    QVERIFY(peer.waitForRequests(QByteArray(), 5));
    QCOMPARE(client.collect(150), QByteArray());

    const QVector<ScriptedPeer::Request> log = peer.requests();
    QCOMPARE(log.size(), 5);
    const QList<QByteArray> bytes{"$01M\r", "@02\r", "@03\r", "?\r", "\r"};
    for (int i = 0; i < log.size(); ++i) {
        QCOMPARE(log.at(i).bytes, bytes.at(i));
        QCOMPARE(log.at(i).text, bytes.at(i).left(bytes.at(i).size() - 1));
        QCOMPARE(log.at(i).link, 1);
        QVERIFY(i == 0 || log.at(i).ms >= log.at(i - 1).ms);
    }
    QVERIFY(log.at(2).ms - log.at(1).ms >= 25);
    QCOMPARE(int(asked), 4); // the table's request never reached it
    QCOMPARE(peer.requestCount("@0"), 2);
    QVERIFY(peer.waitForRequests("@0", 2, 10));
    peer.clearRequests();
    QCOMPARE(peer.requestCount(), 0);
}

void tst_ScriptedPeer::framerCutsBinaryRequests()
{
    ScriptedPeer peer;
    // Binary frames: a length byte, then that many bytes.
    peer.setFramer([](const QByteArray &pending) {
        return pending.isEmpty() || pending.size() < 1 + quint8(pending.at(0)) ? 0 : 1 + quint8(pending.at(0));
    });
    peer.setReply(QByteArray("\x02\x00\x01", 3), QByteArray("\x01\xff", 2));
    QVERIFY(peer.start());
    Client client;
    QVERIFY(client.connect(peer));
    client.send(QByteArray("\x02\x00\x01\x03\r\n", 6));
    QCOMPARE(client.atLeast(2), QByteArray("\x01\xff", 2));
    QVERIFY(peer.waitForRequests(QByteArray(), 1));
    client.send(QByteArray("\x00", 1));
    QVERIFY(peer.waitForRequests(QByteArray(), 2));
    QCOMPARE(peer.requests().at(0).bytes, QByteArray("\x02\x00\x01", 3));
    QCOMPARE(peer.requests().at(1).bytes, QByteArray("\x03\r\n\x00", 4));

    // Raw mode: every chunk read is a request.
    peer.setRawMode();
    peer.clearRequests();
    client.send("abc");
    QVERIFY(peer.waitForRequests("abc"));
}

void tst_ScriptedPeer::faults_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QByteArray>("received"); // what the client gets
    QTest::addColumn<bool>("dropped");        // whether the peer then closes the link
    QTest::newRow("silent") << Fault::Silent << QByteArray() << false;
    QTest::newRow("garbage") << Fault::Garbage << QByteArray("\xfe\x01?*garbage*\x7f\r", 14) << false;
    QTest::newRow("split") << Fault::Split << QByteArray(">0F3C\r") << false;
    QTest::newRow("drop before reply") << Fault::DropBeforeReply << QByteArray() << true;
    QTest::newRow("drop mid reply") << Fault::DropMidReply << QByteArray(">0F") << true;
    QTest::newRow("late") << Fault::Late << QByteArray(">0F3C\r") << false;
}

void tst_ScriptedPeer::faults()
{
    QFETCH(Fault, fault);
    QFETCH(QByteArray, received);
    QFETCH(bool, dropped);

    ScriptedPeer peer;
    peer.setLineMode("\r");
    peer.setReply("@01", ">0F3C\r");
    peer.setSplitGap(250);
    peer.setLateMs(250);
    peer.setFault(fault);
    QVERIFY(peer.start());
    Client client;
    QVERIFY(client.connect(peer));
    QElapsedTimer sinceSent;
    sinceSent.start();
    client.send("@01\r");

    if (fault == Fault::Split) {
        // The first half alone, the rest only after the gap.
        QCOMPARE(client.atLeast(1), QByteArray(">0F"));
        QCOMPARE(client.atLeast(3), QByteArray("3C\r"));
    } else if (fault == Fault::Late) {
        // Nothing before the delay, then the whole reply. The first bytes
        // are seen later than they came (a busy machine only adds), never
        // earlier.
        const QByteArray first = client.atLeast(1);
        const qint64 firstMs = sinceSent.elapsed();
        QVERIFY2(firstMs >= 240, qPrintable(QString::number(firstMs)));
        QCOMPARE(first + client.atLeast(6 - first.size()), received);
    } else if (dropped) {
        QByteArray got;
        QVERIFY(client.closedByPeer(&got));
        QCOMPARE(got, received);
        QVERIFY(peer.waitForDisconnections(1));
        QCOMPARE(peer.openLinks(), 0);
    } else {
        // What comes (a busy machine may take long), then nothing more.
        QVERIFY(peer.waitForRequests("@01", 1));
        QByteArray got = received.isEmpty() ? QByteArray() : client.atLeast(received.size());
        got += client.collect(150);
        QCOMPARE(got, received);
    }
    QCOMPARE(peer.requestCount("@01"), 1);
}

void tst_ScriptedPeer::faultsMatchPrefixAndCount()
{
    ScriptedPeer peer;
    peer.setLineMode("\r");
    peer.setReply("$01M", "!01X-588\r");
    peer.setReply("@01", ">00\r");
    peer.setFault(Fault::Silent, "@01", 2);
    QVERIFY(peer.start());
    Client client;
    QVERIFY(client.connect(peer));
    // Other requests are answered; the matching ones twice not, then again.
    client.send("$01M\r@01\r");
    QCOMPARE(client.atLeast(9), QByteArray("!01X-588\r"));
    QVERIFY(peer.waitForRequests("@01", 1));
    QCOMPARE(client.collect(150), QByteArray());
    client.send("@01\r");
    QVERIFY(peer.waitForRequests("@01", 2));
    QCOMPARE(client.collect(150), QByteArray());
    client.send("@01\r");
    QCOMPARE(client.atLeast(4), QByteArray(">00\r"));
    // The newest matching fault wins; clearFaults ends them.
    peer.setFault(Fault::Silent);
    peer.setFault(Fault::Garbage, "@");
    peer.setGarbage("??\r");
    client.send("@01\r$01M\r");
    QCOMPARE(client.atLeast(3), QByteArray("??\r"));
    QVERIFY(peer.waitForRequests("$01M", 2));
    QCOMPARE(client.collect(150), QByteArray());
    peer.clearFaults();
    client.send("@01\r");
    QCOMPARE(client.atLeast(4), QByteArray(">00\r"));
}

void tst_ScriptedPeer::trickleRunsUntilCleared()
{
    ScriptedPeer peer;
    peer.setLineMode("\r");
    peer.setReply("@01", ">00\r");
    peer.setTrickle("12", 5);
    peer.setFault(Fault::Trickle, "@01");
    QVERIFY(peer.start());
    Client client;
    QVERIFY(client.connect(peer));
    client.send("@01\r");
    const QByteArray first = client.atLeast(6);
    QVERIFY2(first.startsWith("121212"), first.constData());
    QVERIFY(!first.contains('\r'));
    // It keeps coming while the client says nothing more.
    QVERIFY(client.atLeast(4).size() >= 4);
    // Once cleared, at most what was on its way comes before the answer to
    // the next request, and nothing after it.
    peer.clearFaults();
    client.send("@01\r");
    QByteArray got;
    for (int i = 0; i < 100 && !got.endsWith(">00\r"); ++i)
        got += client.atLeast(1, 100);
    QVERIFY2(got.endsWith(">00\r"), got.constData());
    got.chop(4);
    QVERIFY2(QByteArray(got).replace('1', "").replace('2', "").isEmpty(), got.constData());
    QCOMPARE(client.collect(150), QByteArray());
}

void tst_ScriptedPeer::refusingAndDroppingLinks()
{
    ScriptedPeer peer;
    QVERIFY(peer.start());
    const quint16 port = peer.port();
    Client a;
    Client b;
    QVERIFY(a.connect(peer));
    QVERIFY(b.connect(peer));
    QVERIFY(peer.waitForConnections(2));
    QCOMPARE(peer.openLinks(), 2);

    peer.dropLinks();
    QVERIFY(a.closedByPeer());
    QVERIFY(b.closedByPeer());
    QVERIFY(peer.waitForDisconnections(2));

    // Refusing: the open link is closed and new connections are refused.
    Client c;
    QVERIFY(c.connect(peer));
    QVERIFY(peer.waitForConnections(3));
    peer.setRefusing(true);
    QVERIFY(c.closedByPeer());
    QTcpSocket refused;
    refused.connectToHost(peer.host(), port);
    QVERIFY(!refused.waitForConnected(1000));
    QCOMPARE(refused.error(), QAbstractSocket::ConnectionRefusedError);

    // Accepting again, on the same port.
    peer.setRefusing(false);
    QCOMPARE(peer.port(), port);
    Client d;
    QVERIFY(d.connect(peer));
    QVERIFY(peer.waitForConnections(4));
    QCOMPARE(peer.connectionCount(), 4);
    d.socket.disconnectFromHost();
    QVERIFY(peer.waitForDisconnections(4));
    QCOMPARE(peer.openLinks(), 0);

    // A second peer cannot take the same address.
    ScriptedPeer taken(peer.host(), port);
    QVERIFY(!taken.start());
}

void tst_ScriptedPeer::unaskedBytesAndConnectionTimes()
{
    ScriptedPeer peer;
    QVERIFY(peer.start());
    QCOMPARE(peer.send("nobody"), 0);
    Client a;
    QVERIFY(a.connect(peer));
    QVERIFY(peer.waitForConnections(1));
    settle(100);
    Client b;
    QVERIFY(b.connect(peer));
    QVERIFY(peer.waitForConnections(2));

    QCOMPARE(peer.send("[D05:ACK]"), 2);
    QCOMPARE(a.atLeast(9), QByteArray("[D05:ACK]"));
    QCOMPARE(b.atLeast(9), QByteArray("[D05:ACK]"));
    QCOMPARE(peer.requestCount(), 0);

    const QVector<qint64> times = peer.connectionTimes();
    QCOMPARE(times.size(), 2);
    QVERIFY2(times.at(1) - times.at(0) >= 90, qPrintable(QString::number(times.at(1) - times.at(0))));
    QVERIFY(times.at(1) <= peer.elapsedMs());
}

void tst_ScriptedPeer::stallProbeSeesABlockedLoop()
{
    StallProbe probe;
    settle(100);
    QVERIFY(probe.ticks() >= 3);
    QVERIFY2(probe.largestGapMs() < 150, qPrintable(QString::number(probe.largestGapMs())));

    // A slot that holds the loop for 200 ms.
    QTimer::singleShot(20, [] { QThread::msleep(200); });
    settle(300);
    QVERIFY2(probe.largestGapMs() >= 195, qPrintable(QString::number(probe.largestGapMs())));

    probe.restart();
    settle(50);
    QVERIFY(probe.largestGapMs() < 150);
    // Time the loop does not run at all counts up to now.
    QThread::msleep(120);
    QVERIFY(probe.largestGapMs() >= 115);
}

QTEST_GUILESS_MAIN(tst_ScriptedPeer)
#include "tst_scriptedpeer.moc"
