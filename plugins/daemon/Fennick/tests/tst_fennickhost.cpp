// End to end over the QNX bridge, in two processes: the runtime host in
// service mode runs the simulated equipment server Sorvik next to the
// demonstration plugin; this test's process (no widget application, like the
// host's service mode) loads Fennick pointed at it.
#include "changelog.h"
#include "hostrun.h"
#include "pluginrun.h"
#include "signalwaiter.h"
#include "tempdir.h"

#include <QtTest>

#include <csignal>
#include <memory>

using tarntest::Change;
using tarntest::ChildProcess;
using tarntest::PluginRun;

namespace {

bool isQnx(const Change &c)
{
    return c.tag == QLatin1String("qnx");
}

double number(const Change &c)
{
    return c.values.value(0).toDouble();
}

} // namespace

class tst_FennickHost : public QObject
{
    Q_OBJECT
private slots:
    void bridgeThroughTheHost();
};

void tst_FennickHost::bridgeThroughTheHost()
{
    tarntest::TempDir t;
    const QString dir = t.filePath("settings");
    const QString probeFile = t.filePath("probe.txt");
    const quint16 port = hostrun::freePort();
    QVERIFY(hostrun::configure(dir, "Demo", TARN_DEMO_PLUGIN, {"PERIOD=100"}));
    QVERIFY(hostrun::configure(dir, "Sim", TARN_SORVIK_PLUGIN, {QStringLiteral("PORT=%1").arg(port)}));
    QVERIFY(hostrun::configure(dir, "Probe", TARN_HOSTPROBE_PLUGIN,
                               {"RECORD=" + probeFile, "WATCH=Demo.SetPoint"}));
    hostrun::setPeerSettings(dir, hostrun::freePort(), {});
    const QString listening = QStringLiteral("Sorvik Sim: listening on 127.0.0.1 port %1").arg(port);

    auto host = std::make_unique<ChildProcess>();
    QVERIFY(hostrun::start(*host, t.path(), {"-d", "-c", dir}));
    QVERIFY2(tarntest::waitUntil([&] { return host->standardError().contains(listening); }, 20000),
             qPrintable(host->standardError()));

    tarntest::StatusLog status;
    tarntest::ChangeLog level("Demo.Level");
    tarntest::ChangeLog setPoint("Demo.SetPoint");
    PluginRun fennick("Qnx", PluginRun::pluginFile("Fennick"),
                      {"#PRELOAD GUI", QStringLiteral("127.0.0.1:%1").arg(port)});
    QVERIFY2(fennick.isStarted(), qPrintable(fennick.errorString()));
    // No widget application here: no window, and the operator is told.
    QCOMPARE(status.count(tarn::StatusKind::Error, "Fennick: no window in service mode"), 1);

    // The host's changing level reaches this process.
    QVERIFY(level.waitFor([](const Change &c) { return isQnx(c) && number(c) > 30; }, 20000));
    QVERIFY(setPoint.waitFor([](const Change &c) { return isQnx(c) && number(c) == 50; }));

    // A page's write reaches the host as the server's own and comes back once.
    setPoint.clear();
    setPoint.subscription().Update(QVariant(70.0), 0, QVariant("browser"));
    QVERIFY(hostrun::waitForLine(probeFile, "change|Demo.SetPoint|70|railwayUpdate"));
    QVERIFY(setPoint.waitFor([](const Change &c) { return isQnx(c) && number(c) == 70; }));
    QVERIFY(level.waitFor([](const Change &c) { return isQnx(c) && number(c) > 60; }, 20000));

    // Nothing goes round: over 5 s the set point stays still and the level
    // changes about once per period (100 ms).
    setPoint.clear();
    level.clear();
    tarntest::settle(5000);
    QCOMPARE(setPoint.count(), 0);
    QVERIFY2(level.count() <= 100, qPrintable(QString::number(level.count())));
    QVERIFY2(level.count() >= 10, qPrintable(QString::number(level.count())));
    int railway = 0;
    for (const QString &line : hostrun::lines(probeFile))
        railway += line.endsWith(QLatin1String("|railwayUpdate")) ? 1 : 0;
    QCOMPARE(railway, 1);

    // The host dies and comes back: the subscription receives the current
    // content again (the restarted demonstration's set point 50).
    host->kill();
    QVERIFY(host->waitForFinished(10000));
    host = std::make_unique<ChildProcess>();
    QVERIFY(hostrun::start(*host, t.path(), {"-d", "-c", dir}));
    QVERIFY2(tarntest::waitUntil([&] { return host->standardError().contains(listening); }, 20000),
             qPrintable(host->standardError()));
    QVERIFY(setPoint.waitFor([](const Change &c) { return isQnx(c) && number(c) == 50; }, 40000));
    level.clear();
    QVERIFY(level.waitForCount(3, 10000));
    QCOMPARE(level.last().tag, QStringLiteral("qnx"));

    fennick.stop();
    host->signal(SIGTERM);
    QVERIFY(host->waitForFinished(15000));
}

QTEST_GUILESS_MAIN(tst_FennickHost)
#include "tst_fennickhost.moc"
