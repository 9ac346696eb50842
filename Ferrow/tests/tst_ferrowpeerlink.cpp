// The simulator on the bus: another program, in a process of its own joined
// by an authenticated peer link on loopback, watches the head move and starts
// a scan by writing the scan button.
#include "simulatorfixture.h"

#include "peerprocess.h"
#include "publicationregistration.h"
#include "talkthread.h"

#include <QtTest>

class tst_FerrowPeerLink : public QObject
{
    Q_OBJECT
private slots:
    void anotherProgramStartsAScan();
};

void tst_FerrowPeerLink::anotherProgramStartsAScan()
{
    const QString key = QStringLiteral("ferrow-test-key");
    PeerProcess other;
    QVERIFY(other.start({QStringLiteral("key ") + key}));
    const quint16 otherPort = other.mount({});
    QVERIFY(otherPort != 0);

    // The simulator takes its peers, its port and the shared key from its
    // settings store.
    SimulatorFixture f;
    f.writeSettings(QString(), {PeerProcess::entry(otherPort)}, key);
    SimulatorMainWindow *w = f.start(true);
    auto *talk = w->findChild<TalkThread *>();
    QVERIFY(talk);
    QVERIFY(tarntest::waitUntil([&] { return talk->listenPort() != 0; }));
    other.mount({PeerProcess::entry(talk->listenPort())});

    // The other program sees the simulator's names and the head at home.
    other.send(QStringLiteral("sub prefix.HeadPosition.mm"));
    QVERIFY2(other.expect(QStringLiteral("EVENT prefix.HeadPosition.mm 0 1 init")), qPrintable(other.output()));
    QVERIFY(other.saw(QStringLiteral("NEWREMOTE")));
    QVERIFY(!other.saw(QStringLiteral("failed authentication")));

    // It presses Scan: the simulator scans and the head moves away from home.
    other.send(QStringLiteral("sub prefix.ScanButton"));
    QVERIFY(other.expect(QStringLiteral("EVENT prefix.ScanButton 0 1 init")));
    other.send(QStringLiteral("write prefix.ScanButton 0 browser i:1"));
    QVERIFY(tarntest::waitUntil([&] { return w->currentState() == SimulatorMainWindow::Scan; }, 10000));
    QString first, second;
    QVERIFY(other.expect(QStringLiteral("EVENT prefix.HeadPosition.mm 0 1 local d:"), 10000, &first));
    QVERIFY(other.expect(QStringLiteral("EVENT prefix.HeadPosition.mm 0 1 local d:"), 10000, &second));
    auto position = [](const QString &line) { return line.section(QStringLiteral("d:"), 1).toDouble(); };
    // The first position may still be home (0) when the scan starts on a busy machine; the next is further out.
    QVERIFY2(position(second) > position(first) && position(first) >= 0, qPrintable(first + " / " + second));
    // The button went back to 0 on the simulator's tick.
    QVERIFY(other.saw(QStringLiteral("EVENT prefix.ScanButton 0 1 local i:0")));
}

QTEST_MAIN(tst_FerrowPeerLink)
#include "tst_ferrowpeerlink.moc"
