// The viewer in a real host: Ostrel in service mode (no widget application)
// runs an instance configured with ostrelconf; a second computer of the bus
// (peerlinkpeer, on loopback) reads the instance's test publication tick. The
// host's log has a line per tick only when a logging rule asks for it.
#include "hostrun.h"
#include "peerprocess.h"
#include "signalwaiter.h"
#include "tempdir.h"

#include <QRegularExpression>
#include <QtTest>

#include <csignal>

using tarntest::ChildProcess;

class tst_ViewerHost : public QObject
{
    Q_OBJECT
private slots:
    void serviceModeTicksWithoutAWindow_data();
    void serviceModeTicksWithoutAWindow();
};

void tst_ViewerHost::serviceModeTicksWithoutAWindow_data()
{
    QTest::addColumn<QString>("rules"); // QT_LOGGING_RULES of the host, none when empty
    QTest::addColumn<bool>("valueLines");
    QTest::newRow("default settings") << QString() << false;
    QTest::newRow("value lines asked for") << QStringLiteral("tarn.viewer.values.debug=true") << true;
}

void tst_ViewerHost::serviceModeTicksWithoutAWindow()
{
    QFETCH(QString, rules);
    QFETCH(bool, valueLines);
    tarntest::TempDir t;
    const QString dir = t.filePath("settings");
    QVERIFY(hostrun::configure(dir, "V1", TARN_VIEWER_PLUGIN, {}));

    PeerProcess peer;
    QVERIFY(peer.start({QStringLiteral("key host-test-key")}));
    const quint16 peerPort = peer.mount({});
    QVERIFY(peerPort != 0);
    const quint16 hostPort = hostrun::freePort();
    hostrun::setPeerSettings(dir, hostPort, {PeerProcess::entry(peerPort)});

    ChildProcess host;
    QVERIFY(hostrun::start(host, t.path(), {"-d", "-c", dir}, hostrun::withLoggingRules(t.path(), rules)));
    peer.mount({PeerProcess::entry(hostPort)});
    peer.send(QStringLiteral("sub V1/Rudazozi.Rurera.Owner"));

    // Element 2 rises by one per tick, element 3 holds the one before.
    static const QRegularExpression tickLine(
        QStringLiteral("EVENT V1/Rudazozi.Rurera.Owner 2 2 local i:(\\d+),i:(\\d+)"));
    QList<int> seen;
    QVERIFY2(tarntest::waitUntil(
                 [&] {
                     seen.clear();
                     auto it = tickLine.globalMatch(peer.output());
                     while (it.hasNext()) {
                         const auto m = it.next();
                         if (m.captured(1).toInt() != m.captured(2).toInt() + 1)
                             return false;
                         seen << m.captured(1).toInt();
                     }
                     return seen.size() >= 3;
                 },
                 30000),
             qPrintable(peer.output() + host.standardError()));
    for (int i = 1; i < seen.size(); ++i)
        QCOMPARE(seen.at(i), seen.at(i - 1) + 1);

    // No window: the operator is told, and the host stays up.
    QVERIFY2(host.standardError().contains(QStringLiteral("Viewer: no window in service mode")),
             qPrintable(host.standardError()));
    QVERIFY(host.standardError().contains(QStringLiteral("Viewer Started")));
    QCOMPARE(host.process().state(), QProcess::Running);

    // A line per notification of the test publications only when asked for,
    // its counter counting each notification.
    static const QRegularExpression valueLine(
        QStringLiteral("\\[Owner\\] Slot(Named|UserData)EventOccured (\\d+):"));
    QList<int> counters;
    const auto count = [&] {
        counters.clear();
        auto it = valueLine.globalMatch(host.standardError());
        while (it.hasNext())
            counters << it.next().captured(2).toInt();
        return counters.size();
    };
    if (!valueLines) {
        QVERIFY2(count() == 0, qPrintable(host.standardError()));
        QVERIFY(!host.standardError().contains(QStringLiteral("EventOccured")));
    } else {
        // Two lines (named and user data) for each tick the peer saw.
        QVERIFY2(tarntest::waitUntil([&] { return count() >= 2 * seen.size(); }, 10000),
                 qPrintable(host.standardError()));
        for (int i = 0; i < counters.size(); ++i)
            QCOMPARE(counters.at(i), i);
    }

    host.signal(SIGTERM);
    QVERIFY(host.waitForFinished(15000));
}

QTEST_GUILESS_MAIN(tst_ViewerHost)
#include "tst_viewerhost.moc"
