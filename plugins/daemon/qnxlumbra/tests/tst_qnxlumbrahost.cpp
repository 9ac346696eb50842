// The QNX relay end to end, in three processes: this test's process runs the
// simulated equipment server Sorvik and writes //Scanner/Profile; host A
// (service mode) runs Fennick pointed at it; peerlinkpeer B is A's peer.
// B sees the name and its values only when A runs qnxlumbra.
#include "hostrun.h"
#include "loopback.h"
#include "peerprocess.h"
#include "pluginrun.h"
#include "signalwaiter.h"
#include "subscription.h"
#include "tempdir.h"

#include <QTimer>
#include <QtTest>

#include <csignal>

using tarntest::ChildProcess;
using tarntest::PluginRun;

class tst_QnxLumbraHost : public QObject
{
    Q_OBJECT
private slots:
    void relayToThePeer_data();
    void relayToThePeer();
};

void tst_QnxLumbraHost::relayToThePeer_data()
{
    QTest::addColumn<bool>("relay");
    QTest::newRow("with qnxlumbra") << true;
    QTest::newRow("without qnxlumbra") << false;
}

void tst_QnxLumbraHost::relayToThePeer()
{
    QFETCH(bool, relay);
    const QString name = QStringLiteral("//Scanner/Profile");

    // The equipment: Sorvik in this process, the profile changing every 100 ms.
    const quint16 qnxPort = tarntest::freePort();
    PluginRun sorvik("Equipment", PluginRun::pluginFile("Sorvik"), {QStringLiteral("PORT=%1").arg(qnxPort)});
    QVERIFY2(sorvik.isStarted(), qPrintable(sorvik.errorString()));
    Subscription profile(name);
    int step = 0;
    QTimer writer;
    connect(&writer, &QTimer::timeout, this, [&] {
        ++step;
        profile.Update(ZentVArray{double(step), double(step) + 0.5}, 0, QVariant("local"));
    });
    writer.start(100);

    tarntest::TempDir t;
    const QString dir = t.filePath("settings");
    const QString probeFile = t.filePath("probe.txt");
    const quint16 portA = hostrun::freePort();
    quint16 portB = hostrun::freePort();
    while (portB == portA)
        portB = hostrun::freePort();
    QVERIFY(hostrun::configure(dir, "Qnx", TARN_FENNICK_PLUGIN, {QStringLiteral("127.0.0.1:%1").arg(qnxPort)}));
    // The probe holds the name in A, so A takes its values in both runs.
    QVERIFY(hostrun::configure(dir, "Probe", TARN_HOSTPROBE_PLUGIN, {"RECORD=" + probeFile, "WATCH=" + name}));
    if (relay)
        QVERIFY(hostrun::configure(dir, "Relay", TARN_QNXLUMBRA_PLUGIN, {}));
    hostrun::setPeerSettings(dir, portA, {PeerProcess::entry(portB)});

    PeerProcess b;
    QVERIFY(b.start({"key host-test-key", QStringLiteral("port %1").arg(portB)}));
    QVERIFY(b.mount({PeerProcess::entry(portA)}) == portB);

    ChildProcess host;
    QVERIFY(hostrun::start(host, t.path(), {"-d", "-c", dir}));
    // A takes the changing profile from the equipment.
    const bool taken = tarntest::waitUntil(
        [&] {
            int changes = 0;
            for (const QString &line : hostrun::lines(probeFile))
                changes += line.startsWith("change|" + name + "|") && line.endsWith("|qnx");
            return changes >= 3;
        },
        20000);
    QVERIFY2(taken, qPrintable(hostrun::lines(probeFile).join('\n') + host.standardError()));
    // B is linked to A: it sees A's global status names.
    QVERIFY2(tarntest::waitUntil([&] { return b.saw("NEWREMOTE"); }, 20000), qPrintable(b.output()));

    if (relay) {
        QVERIFY2(b.expect("NEWREMOTE", 20000) && tarntest::waitUntil([&] { return b.saw(" " + name); }, 20000),
                 qPrintable(b.output()));
        b.send("sub " + name);
        QVERIFY(b.expect("SUBSCRIBED " + name));
        // Three changes of the profile's values reach B.
        QStringList seen;
        const bool changing = tarntest::waitUntil(
            [&] {
                QString line;
                if (b.expect("EVENT " + name, 200, &line) && !seen.contains(line.section(' ', 5)))
                    seen << line.section(' ', 5);
                return seen.size() >= 3;
            },
            20000);
        QVERIFY2(changing, qPrintable(b.output()));
    } else {
        tarntest::settle(2000);
        QVERIFY2(!b.saw(name), qPrintable(b.output()));
    }

    host.signal(SIGTERM);
    QVERIFY(host.waitForFinished(15000));
    b.send("quit");
}

QTEST_GUILESS_MAIN(tst_QnxLumbraHost)
#include "tst_qnxlumbrahost.moc"
