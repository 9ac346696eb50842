// The host in service mode, run as a real process on settings made with
// ostrelconf.
#include <QDir>
#include <QFile>
#include <QTcpSocket>
#include <QtTest>

#include <csignal>

#include "childprocess.h"
#include "hostrun.h"
#include "setupconfiguration.h"
#include "signalwaiter.h"
#include "tempdir.h"

using tarntest::ChildProcess;
using tarntest::TempDir;

namespace {
// The build hands the plugin files in as macros. The tests compare these same strings with what
// the host logs and lists, so paths have to come back exactly as they were configured.
const QString recording = QStringLiteral(TARN_RECORDING_PLUGIN);
const QString probe = QStringLiteral(TARN_HOSTPROBE_PLUGIN);
const QString garbage = QStringLiteral(TARN_GARBAGE_PLUGIN);
const QString demo = QStringLiteral(TARN_DEMO_PLUGIN);
const QString gateway = QStringLiteral(TARN_GATEWAY_PLUGIN);

// Masks out the owner's bits and looks at what is left: rw------- gives 0 and passes, rw-r-----
// leaves ReadGroup and fails. A file that does not exist counts as a failure, so a check cannot
// pass because nothing was written.
bool ownerOnly(const QString &file)
{
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                            | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    return QFileInfo::exists(file) && (QFile::permissions(file) & others) == 0;
}

// Writes a plugin record straight into the settings file, for a file that
// ostrelconf refuses (no plugin, or missing): what the host does with such a
// record left from before.
bool record(const QString &dir, const QString &instance, const QString &file, const QStringList &lines)
{
    const QString path = dir + QStringLiteral("/Ostrel.ini");
    if (!QFile::exists(path)) {
        // A file made here gets owner-only permissions before a record goes in; an existing one
        // keeps its own. The chain stops at the first failure, and the folder comes first because
        // open cannot create it.
        QFile created(path);
        if (!QDir().mkpath(dir) || !created.open(QIODevice::WriteOnly)
            || !created.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            return false;
    }
    SetupConfiguration configuration(path);
    return configuration.AddPlugin(instance, file, lines) && configuration.SavePlugin();
}

// The recorded calls of one instance, without the unique id: "load|a|...".
QStringList callsOf(const QStringList &recorded, const QString &instance, QString *id = nullptr)
{
    // The id is learned from the "preload" line, which also holds the name in field 2; from there
    // on, lines with that id in field 1 are taken and the id is cut out. With id 7,
    // "preload|7|a|X=1" becomes "preload|a|X=1" and "unload|7" becomes "unload". Lines before the
    // preload are skipped, and a later preload of the same name, from a second run into the file,
    // moves on to the new id.
    QStringList calls;
    QString uniqueId;
    for (const QString &line : recorded) {
        QStringList parts = line.split(QLatin1Char('|'));
        if (parts.size() >= 3 && parts.at(2) == instance && parts.at(0) == QLatin1String("preload"))
            uniqueId = parts.at(1);
        if (parts.size() >= 2 && !uniqueId.isEmpty() && parts.at(1) == uniqueId) {
            parts.removeAt(1);
            calls << parts.join(QLatin1Char('|'));
        }
    }
    if (id)
        *id = uniqueId;
    return calls;
}
} // namespace

// The tests share one pattern: a throw-away folder with settings, a host process started on it, a
// wait for a sign of progress (a recorded line, a log text, a file), then a signal and a check of
// the exit code. Waits are polls with a time limit, as the host runs in a process of its own.
// QVERIFY and QCOMPARE return from the function they stand in, so a failed check skips the rest.
class tst_OstrelDaemon : public QObject
{
    Q_OBJECT
private slots:
    void startUpPass();
    void emptySettingsDirectory();
    void quitSignals_data();
    void quitSignals();
    void quitLineOnceInOneLog();
    void demoPluginPublishes();
    void readmeExampleLogsNoValues_data();
    void readmeExampleLogsNoValues();
    void twoHostsOnLoopback();
    void twoHostsKeepTheirOwnRetainedValues();
    void unloadRunsInsideTheLoop();
    void windowRefusedInServiceMode();
    void settingsFolders_data();
    void settingsFolders();
    void unknownOptionTold();
    void countsStartedInstancesOnly();
    void damagedRecordsTold_data();
    void damagedRecordsTold();
};

// Five records go in, of which three can load. The host has to load those in name order, drop the
// other two from the configuration, keep a copy of the old file, and tell each removal both in
// "Errors" and in the log; a second start then finds nothing left to drop.
void tst_OstrelDaemon::startUpPass()
{
    TempDir t;
    const QString dir = t.filePath("settings");
    const QString calls = t.filePath("calls.txt");
    const QString seen = t.filePath("probe.txt");
    const QString missing = t.filePath("gone/libnothing.so");
    // Configuring "b" before "a" matters: the recorded order below then shows that the names
    // decide, not the order of entry.
    QVERIFY(hostrun::configure(dir, "b", recording, {"RECORD=" + calls, "B=2", "x, y"}));
    QVERIFY(hostrun::configure(dir, "a", recording, {"RECORD=" + calls, "A=1"}));
    QVERIFY(record(dir, "m", missing, {"X=1", "say \"hi\""}));
    QVERIFY(record(dir, "n", garbage, {}));
    // Loads first and looks at the status publications.
    QVERIFY(hostrun::configure(dir, "0probe", probe,
                               {"RECORD=" + seen, "WATCH=Alarms", "WATCH=Errors", "WATCH=Messages"}));
    hostrun::setPeerSettings(dir, hostrun::freePort(), {});
    const QString settingsFile = dir + "/Ostrel.ini";
    QVERIFY(ownerOnly(settingsFile));

    ChildProcess host;
    QVERIFY(hostrun::start(host, t.path(), {"-d", "-c", dir}));
    QVERIFY(hostrun::waitForLine(calls, "load|"));
    // The configuration is saved without the two records that did not load.
    const auto instances = [&] { return hostrun::listed(dir).filter(QRegularExpression("^\\[")); };
    // Five records less two removed leaves three. This is polled, because the "load" line of the
    // first instance can appear before the host has rewritten the file.
    QVERIFY(tarntest::waitUntil([&] { return instances().size() == 3; }, 10000));
    QCOMPARE(instances(), (QStringList{"[0probe] " + probe, "[a] " + recording, "[b] " + recording}));

    // "a" before "b", each with its parameter lines.
    QStringList recorded = hostrun::lines(calls);
    QCOMPARE(recorded.size(), 4);
    // Field 1 is the unique id, which the test does not know in advance; "load|7|a|..." is
    // compared as "load|a|...".
    const auto strip = [](QString line) {
        QStringList parts = line.split('|');
        parts.removeAt(1);
        return parts.join('|');
    };
    QStringList withoutIds;
    for (const QString &line : recorded)
        withoutIds << strip(line);
    QCOMPARE(withoutIds, (QStringList{"preload|a|RecordingPlugin|RECORD=" + calls + "|A=1",
                                      "load|a|RecordingPlugin|RECORD=" + calls + "|A=1",
                                      "preload|b|RecordingPlugin|RECORD=" + calls + "|B=2|x, y",
                                      "load|b|RecordingPlugin|RECORD=" + calls + "|B=2|x, y"}));

    // The status publications read "NULL" before the first instance loads;
    // each removed record is told in "Errors".
    QVERIFY(tarntest::waitUntil([&] { return hostrun::lines(seen).size() >= 6; }));
    // Six lines are one load, three first values and two changes of "Errors". The first four have
    // a fixed order because load writes them in sequence before it returns.
    const QStringList probed = hostrun::lines(seen);
    QCOMPARE(probed.mid(0, 4),
             (QStringList{"load|0probe", "value|Alarms|NULL", "value|Errors|NULL", "value|Messages|NULL"}));
    const QStringList errors =
        probed.filter(QRegularExpression("^change\\|Errors\\|.* removed from the configuration "));
    QCOMPARE(errors.size(), 2);
    QVERIFY2(errors.at(0).startsWith("change|Errors|Cannot read file " + missing + ": plugin instance \"m\" removed"),
             qPrintable(errors.at(0)));
    // The message quotes each parameter line and escapes the quotes inside it, so the removed
    // record can be rebuilt from the text alone.
    QVERIFY2(errors.at(0).contains("(file " + missing + ", parameter lines \"X=1\", \"say \\\"hi\\\"\")"),
             qPrintable(errors.at(0)));
    QVERIFY(errors.at(0).endsWith("|local"));
    QVERIFY2(errors.at(1).startsWith("change|Errors|Cannot be loaded file " + garbage
                                     + ", could be wrong version: plugin instance \"n\" removed"),
             qPrintable(errors.at(1)));

    // One copy of the configuration before the removals, owner-only.
    const QStringList backups = QDir(dir).entryList({"Ostrel.ini.*.bak"}, QDir::Files);
    QCOMPARE(backups.size(), 1);
    const QString backup = dir + "/" + backups.first();
    // Both removals name the same file: one copy serves the whole pass, not one per record.
    QVERIFY(errors.at(0).contains("the previous configuration is kept in " + backup));
    QVERIFY(errors.at(1).contains("the previous configuration is kept in " + backup));
    QVERIFY(ownerOnly(backup));
    SetupConfiguration before(backup);
    // The copy still holds all five records, with the arguments of "m" intact, so it was taken
    // before the first removal.
    QCOMPARE(before.keys(), (QStringList{"0probe", "a", "b", "m", "n"}));
    QCOMPARE(before.value("m").arguments, (QStringList{"X=1", "say \"hi\""}));
    QVERIFY(ownerOnly(settingsFile));

    host.signal(SIGTERM);
    QVERIFY(host.waitForFinished(15000));
    QCOMPARE(host.exitCode(), 0);
    const QString log = host.standardError();
    QVERIFY2(log.contains("Cannot be loaded file " + garbage + ", could be wrong version"), qPrintable(log));
    QVERIFY(log.contains("plugin instance \"m\" removed from the configuration"));

    // A second start removes nothing and keeps the one copy.
    ChildProcess again;
    QVERIFY(hostrun::start(again, t.path(), {"-d", "-c" + dir}));
    // The first run left eight lines, four calls (preload, load, unload, ReleaseInstance) for each
    // of two instances. Ten lines are reached when the second run has added a preload and a load.
    QVERIFY(tarntest::waitUntil([&] { return hostrun::lines(calls).size() >= 10; }));
    again.signal(SIGTERM);
    QVERIFY(again.waitForFinished(15000));
    QCOMPARE(again.exitCode(), 0);
    QCOMPARE(QDir(dir).entryList({"Ostrel.ini.*.bak"}, QDir::Files).size(), 1);
}

void tst_OstrelDaemon::emptySettingsDirectory()
{
    // "-cDIR" in one argument; nothing there yet: no peers, no plugins, and
    // a settings file that only its owner may read.
    TempDir t;
    const QString dir = t.filePath("fresh");
    ChildProcess host;
    QVERIFY(hostrun::start(host, t.path(), {"-c" + dir, "-d"}));
    // No plugin is there to record a call, so the settings file itself is the sign that the host
    // is up.
    QVERIFY(tarntest::waitUntil([&] { return QFileInfo::exists(dir + "/Ostrel.ini"); }));
    host.signal(SIGTERM);
    QVERIFY(host.waitForFinished(15000));
    QCOMPARE(host.exitStatus(), QProcess::NormalExit);
    QCOMPARE(host.exitCode(), 0);
    QVERIFY(ownerOnly(dir + "/Ostrel.ini"));
    QCOMPARE(hostrun::listed(dir), QStringList());
}

void tst_OstrelDaemon::quitSignals_data()
{
    QTest::addColumn<int>("sig");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGQUIT") << int(SIGQUIT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

// Left to their default action, all four signals would kill the process and exitStatus would be
// CrashExit. NormalExit with code 0 therefore shows that the host caught the signal and shut down
// in order.
void tst_OstrelDaemon::quitSignals()
{
    QFETCH(int, sig);
    TempDir t;
    const QString dir = t.filePath("settings");
    const QString calls = t.filePath("calls.txt");
    const QString seen = t.filePath("probe.txt");
    const quint16 port = hostrun::freePort();
    QVERIFY(hostrun::configure(dir, "a", recording, {"RECORD=" + calls}));
    // The probe gets the host's own peer port, so its "open" and "closed" lines tell whether the
    // host is listening at load and at unload.
    QVERIFY(hostrun::configure(dir, "p", probe, {"RECORD=" + seen, "PORT=" + QString::number(port)}));
    hostrun::setPeerSettings(dir, port, {});

    ChildProcess host;
    QVERIFY(hostrun::start(host, t.path(), {"-d", "-c", dir}));
    // The wait accepts either state and the next check asks for "open"; a closed port then fails
    // at once and not after a time-out.
    QVERIFY(hostrun::waitForLine(seen, "port|load|"));
    QVERIFY(hostrun::lines(seen).contains("port|load|open"));
    host.signal(sig);
    QVERIFY(host.waitForFinished(15000));
    QCOMPARE(host.exitStatus(), QProcess::NormalExit);
    QCOMPARE(host.exitCode(), 0);
    // The whole of standard output is this one line, with the signal number filled in (15 for
    // SIGTERM); on standard error the text is only searched for among other lines, and it is
    // worded without the "=".
    QCOMPARE(host.standardOutput(), QStringLiteral("\nquit the application (user request signal = %1).\n").arg(sig));
    QVERIFY(host.standardError().contains(QStringLiteral("quit the application (user request signal %1").arg(sig)));

    // Every instance unloaded and released, in list order, the peer links
    // already down when they were.
    QString id;
    QCOMPARE(callsOf(hostrun::lines(calls), "a", &id),
             (QStringList{"preload|a|RecordingPlugin|RECORD=" + calls, "load|a|RecordingPlugin|RECORD=" + calls,
                          "unload", "ReleaseInstance"}));
    const QStringList probed = hostrun::lines(seen);
    QCOMPARE(probed.mid(probed.size() - 3), (QStringList{"port|unload|closed", "unload|p", "ReleaseInstance|p"}));
}

// Standard output and standard error into one log: the quit line stands
// there once.
void tst_OstrelDaemon::quitLineOnceInOneLog()
{
    TempDir t;
    const QString dir = t.filePath("settings");
    const QString calls = t.filePath("calls.txt");
    QVERIFY(hostrun::configure(dir, "a", recording, {"RECORD=" + calls}));
    hostrun::setPeerSettings(dir, 0, {});
    ChildProcess host;
    // Has to be set before the start, when QProcess wires up the channels. After that,
    // standardOutput carries both streams.
    host.process().setProcessChannelMode(QProcess::MergedChannels);
    QVERIFY(hostrun::start(host, t.path(), {"-d", "-c", dir}));
    QVERIFY(hostrun::waitForLine(calls, "load|"));
    host.signal(SIGTERM);
    QVERIFY(host.waitForFinished(15000));
    QCOMPARE(host.exitCode(), 0);
    const QString log = host.standardOutput();
    // quitSignals finds the text on each of the two streams; when both lead to the same place, the
    // host must write it once, in the form with "=" that belongs to standard output.
    QCOMPARE(log.count(QStringLiteral("quit the application")), 1);
    QVERIFY2(log.contains(QStringLiteral("\nquit the application (user request signal = 15).\n")), qPrintable(log));
}

void tst_OstrelDaemon::demoPluginPublishes()
{
    TempDir t;
    const QString dir = t.filePath("settings");
    const QString seen = t.filePath("probe.txt");
    // The instance name is the first part of the publication: "Line" publishes "Line.Value".
    // "Line" also comes before "p" in the list, so the demonstration plugin has started when the
    // probe takes its first values below.
    QVERIFY(hostrun::configure(dir, "Line", demo, {"PERIOD=100"}));
    QVERIFY(hostrun::configure(dir, "p", probe, {"RECORD=" + seen, "WATCH=Line.Value", "WATCH=Messages"}));
    hostrun::setPeerSettings(dir, hostrun::freePort(), {});

    ChildProcess host;
    QVERIFY(hostrun::start(host, t.path(), {"-d", "-c", dir}));
    // The counter goes up in steps of one, so once 3 is recorded the lines for 1 and 2 must be
    // there too.
    QVERIFY(hostrun::waitForLine(seen, "change|Line.Value|3|local"));
    const QStringList probed = hostrun::lines(seen);
    QCOMPARE(probed.mid(0, 3), (QStringList{"load|p", "value|Line.Value|0", "value|Messages|DemoPlugin Started"}));
    QVERIFY(probed.contains("change|Line.Value|1|local"));
    QVERIFY(probed.contains("change|Line.Value|2|local"));
    host.signal(SIGTERM);
    QVERIFY(host.waitForFinished(15000));
    QCOMPARE(host.exitCode(), 0);
    const QString log = host.standardError();
    QVERIFY2(log.contains("DemoPlugin Started: Line.Value every 100 ms"), qPrintable(log));
}

void tst_OstrelDaemon::readmeExampleLogsNoValues_data()
{
    QTest::addColumn<QString>("rules"); // QT_LOGGING_RULES of the host, none when empty
    QTest::addColumn<bool>("valueLines");
    QTest::newRow("as the README starts it") << QString() << false;
    QTest::newRow("value lines asked for") << QStringLiteral("tarn.plugin.demo.values.debug=true") << true;
}

void tst_OstrelDaemon::readmeExampleLogsNoValues()
{
    // The host as the README's worked example starts it (the demonstration
    // plugin every 500 ms and the gateway, both outputs into one log): the
    // log tells the starts and then stays quiet while the values change; a
    // line per value comes only when a logging rule asks for it.
    QFETCH(QString, rules);
    QFETCH(bool, valueLines);
    TempDir t;
    const QString dir = t.filePath("settings");
    const quint16 port = hostrun::freePort();
    QVERIFY(hostrun::configure(dir, "Demo", demo, {"PERIOD=500"}));
    QVERIFY(hostrun::configure(dir, "Gateway", gateway, {"PORT=" + QString::number(port)}));
    hostrun::setPeerSettings(dir, hostrun::freePort(), {});

    ChildProcess host;
    host.process().setProcessChannelMode(QProcess::MergedChannels);
    QVERIFY(hostrun::start(host, t.path(), {"-d", "-c", dir}, hostrun::withLoggingRules(t.path(), rules)));

    // Watched through the gateway, as the README's nc does.
    QTcpSocket watch;
    // The gateway may not listen yet, and a refused attempt puts the socket back to
    // UnconnectedState; the next poll then dials again until a connection stands. While an attempt
    // is under way the state is neither of the two, and it is left alone.
    QVERIFY(tarntest::waitUntil(
        [&] {
            if (watch.state() == QAbstractSocket::UnconnectedState)
                watch.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
            return watch.state() == QAbstractSocket::ConnectedState;
        },
        20000));
    watch.write("NOTIFY,Demo.Value\n");
    QByteArray received;
    // readAll empties the socket, so the bytes are collected in received and counted from the
    // start each time; a match split over two reads is still found. The result is a running total,
    // not the number since the last call.
    const auto changes = [&] {
        received += watch.readAll();
        return int(received.count("READDATA,Demo.Value,"));
    };
    QVERIFY2(tarntest::waitUntil([&] { return changes() >= 2; }, 20000), received.constData());
    // The line with the instance count has to be in the log before the snapshot, or start-up texts
    // would be taken for output of the running host.
    QVERIFY(tarntest::waitUntil([&] { return host.standardOutput().contains(" plugin instances"); }, 20000));
    const QString atStart = host.standardOutput();
    // Counted after the log snapshot, so the six changes waited for next are received between the
    // two snapshots of the log.
    const int seen = changes();
    // Six more steps of the counter, three seconds.
    QVERIFY2(tarntest::waitUntil([&] { return changes() >= seen + 6; }, 20000), received.constData());
    const QString later = host.standardOutput();
    host.signal(SIGTERM);
    QVERIFY(host.waitForFinished(15000));
    QCOMPARE(host.exitCode(), 0);

    QVERIFY2(atStart.contains("DemoPlugin Started: Demo.Value every 500 ms"), qPrintable(atStart));
    QVERIFY2(atStart.contains("Ostrel runs 2 plugin instances"), qPrintable(atStart));
    QVERIFY2(atStart.contains("Pandrel Gateway: listening on 127.0.0.1 port " + QString::number(port)),
             qPrintable(atStart));
    // The log only grows, so cutting off the length of the first snapshot leaves what was written
    // while the values changed.
    const QString whileRunning = later.mid(atStart.size());
    if (!valueLines) {
        QVERIFY2(whileRunning.isEmpty(), qPrintable(whileRunning));
        QVERIFY2(!later.contains("Demo.Value = "), qPrintable(later));
    } else {
        QVERIFY2(whileRunning.count(QRegularExpression("Demo\\.Value = \\d+\n")) >= 6, qPrintable(whileRunning));
    }
}

void tst_OstrelDaemon::twoHostsOnLoopback()
{
    TempDir t;
    const QString dirA = t.filePath("a");
    const QString dirB = t.filePath("b");
    const QString seen = t.filePath("probe.txt");
    const quint16 portA = hostrun::freePort();
    quint16 portB = hostrun::freePort();
    // Nothing holds portA yet, so a second call could hand out the same number, and two hosts
    // cannot listen on one port.
    while (portB == portA)
        portB = hostrun::freePort();
    QVERIFY(hostrun::configure(dirA, "Line", demo, {"PERIOD=100"}));
    QVERIFY(hostrun::configure(dirB, "p", probe, {"RECORD=" + seen, "WATCH=Line.Value"}));
    hostrun::setPeerSettings(dirA, portA, {QStringLiteral("127.0.0.1:%1:255.255.255.255").arg(portB)});
    hostrun::setPeerSettings(dirB, portB, {QStringLiteral("127.0.0.1:%1:255.255.255.255").arg(portA)});

    ChildProcess hostA;
    ChildProcess hostB;
    QVERIFY(hostrun::start(hostA, dirA, {"-d", "-c", dirA}));
    QVERIFY(hostrun::start(hostB, dirB, {"-d", "-c", dirB}));
    // The value counts on in A; B reads it as it goes.
    bool progressed = tarntest::waitUntil(
        [&] {
            // Counts the changes that B recorded with a value above 0. Field 2 is the value:
            // "change|Line.Value|3|..." gives 3, and an empty value converts to 0 and is left out.
            // Three of them show that B follows A and did not just read it once.
            int changes = 0;
            for (const QString &line : hostrun::lines(seen))
                changes += line.startsWith("change|Line.Value|") && line.section('|', 2, 2).toInt() > 0;
            return changes >= 3;
        },
        20000);
    QVERIFY2(progressed, qPrintable(hostrun::lines(seen).join('\n') + hostB.standardError()));
    // The two dial each other; one link stays, and neither reports a loss.
    for (ChildProcess *host : {&hostA, &hostB}) {
        QVERIFY2(host->standardError().contains(QStringLiteral(" up")), qPrintable(host->standardError()));
        QVERIFY2(!host->standardError().contains(QStringLiteral(" lost")), qPrintable(host->standardError()));
    }
    // The logs were checked for a loss before this point, since ending A also takes the link away
    // from B.
    for (ChildProcess *host : {&hostA, &hostB}) {
        host->signal(SIGTERM);
        QVERIFY(host->waitForFinished(15000));
        QCOMPARE(host->exitStatus(), QProcess::NormalExit);
        QCOMPARE(host->exitCode(), 0);
    }
}

void tst_OstrelDaemon::twoHostsKeepTheirOwnRetainedValues()
{
    // Two linked hosts of one user, each with its own settings folder, keep
    // a value of the same name: each gets back its own after a restart.
    TempDir t;
    const QStringList dirs{t.filePath("a"), t.filePath("b")};
    const QStringList kept{"111", "222"};
    const QStringList seen{t.filePath("a.txt"), t.filePath("b.txt")};
    const quint16 portA = hostrun::freePort();
    quint16 portB = hostrun::freePort();
    while (portB == portA)
        portB = hostrun::freePort();
    const QString peerOf = QStringLiteral("127.0.0.1:%1:255.255.255.255");
    hostrun::setPeerSettings(dirs[0], portA, {peerOf.arg(portB)});
    hostrun::setPeerSettings(dirs[1], portB, {peerOf.arg(portA)});
    for (int i = 0; i < 2; ++i)
        QVERIFY(hostrun::configure(dirs[i], "p", probe, {"RECORD=" + seen[i], "RETAIN=Host.Kept=" + kept[i]}));

    // Runs both hosts at once and stops them. With a text in expected, both must report that text;
    // with an empty one, each must report its own entry of kept, "111" for the first and "222" for
    // the second. Both are up and linked before either is stopped, so their values could meet on
    // the link.
    const auto run = [&](const QString &expected) {
        ChildProcess hosts[2];
        for (int i = 0; i < 2; ++i)
            QVERIFY(hostrun::start(hosts[i], t.path(), {"-d", "-c", dirs[i]}));
        for (int i = 0; i < 2; ++i) {
            QVERIFY(hostrun::waitForLine(seen[i], "retained|", 20000));
            QVERIFY2(tarntest::waitUntil([&] { return hosts[i].standardError().contains(QStringLiteral(" up")); }, 20000),
                     qPrintable(hosts[i].standardError()));
        }
        for (int i = 0; i < 2; ++i) {
            hosts[i].signal(SIGTERM);
            QVERIFY(hosts[i].waitForFinished(15000));
            QCOMPARE(hosts[i].exitCode(), 0);
            const QStringList retained = hostrun::lines(seen[i]).filter(QRegularExpression("^retained\\|"));
            QCOMPARE(retained.last(), "retained|Host.Kept|" + (expected.isEmpty() ? kept[i] : expected));
        }
    };
    // The first start finds nothing kept.
    run("default");
    // A failed check inside run only returns from the lambda, so the test has to ask for it here,
    // or it would go on after a failed first start.
    if (QTest::currentTestFailed())
        return;
    // Each host's store lies in its own folder, for its owner alone.
    for (const QString &dir : dirs) {
        const QStringList stores = QDir(dir).entryList({"*.Retension*"}, QDir::Files);
        QCOMPARE(stores.size(), 1);
        QVERIFY2(ownerOnly(dir + "/" + stores.first()), qPrintable(stores.first()));
    }
    run(QString());
}

void tst_OstrelDaemon::unloadRunsInsideTheLoop()
{
    // A quit signal ends the instances while the event loop still runs: what
    // an instance hands to deleteLater and the calls it queues in unload
    // still happen before the host exits.
    TempDir t;
    const QString dir = t.filePath("settings");
    const QString seen = t.filePath("probe.txt");
    QVERIFY(hostrun::configure(dir, "p", probe, {"RECORD=" + seen, "UNLOADWRITE=Probe.Unload"}));
    hostrun::setPeerSettings(dir, hostrun::freePort(), {});

    ChildProcess host;
    QVERIFY(hostrun::start(host, t.path(), {"-d", "-c", dir}));
    QVERIFY(hostrun::waitForLine(seen, "load|p"));
    host.signal(SIGTERM);
    QVERIFY(host.waitForFinished(15000));
    QCOMPARE(host.exitStatus(), QProcess::NormalExit);
    QCOMPARE(host.exitCode(), 0);
    const QStringList probed = hostrun::lines(seen);
    const int unload = probed.indexOf("unload|p");
    QVERIFY2(unload >= 0, qPrintable(probed.join('\n')));
    // Only the lines from "unload|p" on count, so a line written earlier cannot satisfy the
    // checks.
    const QStringList after = probed.mid(unload);
    QVERIFY2(after.contains("heard|Probe.Unload|unload"), qPrintable(probed.join('\n')));
    QVERIFY2(after.contains("deleted|p"), qPrintable(probed.join('\n')));
    QVERIFY(after.indexOf("ReleaseInstance|p") >= 0);
}

void tst_OstrelDaemon::windowRefusedInServiceMode()
{
    // A plugin asked for a window in service mode runs without it; the text
    // is in "Errors" and the host goes on and quits normally.
    TempDir t;
    const QString dir = t.filePath("settings");
    const QString watched = t.filePath("errors.txt");
    const QString seen = t.filePath("window.txt");
    // "0watch" sorts before "w", so it is subscribed to "Errors" before "w" loads and sees the
    // refusal as a change.
    QVERIFY(hostrun::configure(dir, "0watch", probe, {"RECORD=" + watched, "WATCH=Errors"}));
    QVERIFY(hostrun::configure(dir, "w", probe, {"RECORD=" + seen, "WINDOW=1"}));
    hostrun::setPeerSettings(dir, hostrun::freePort(), {});

    ChildProcess host;
    QVERIFY(hostrun::start(host, t.path(), {"-d", "-c", dir}));
    QVERIFY(hostrun::waitForLine(seen, "load|w"));
    QCOMPARE(hostrun::lines(seen).value(0), QStringLiteral("window|none"));
    QVERIFY(hostrun::lines(watched).contains(
        "change|Errors|HostProbePlugin: no window in service mode, running without it|local"));
    // The process is looked at before the signal goes out, as a host that ended because of the
    // window would otherwise be mistaken for one that was stopped.
    QCOMPARE(host.process().state(), QProcess::Running);
    host.signal(SIGTERM);
    QVERIFY(host.waitForFinished(15000));
    QCOMPARE(host.exitStatus(), QProcess::NormalExit);
    QCOMPARE(host.exitCode(), 0);
    QVERIFY(hostrun::lines(seen).contains("ReleaseInstance|w"));
}

void tst_OstrelDaemon::settingsFolders_data()
{
    // "<home>" and "<sub>" stand for the throw-away home and its sub-folder
    // "sub", the host's working folder. started: the plugin recorded in
    // "<home>/hostdir" runs; else the host ends with status 1 and the message.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("started");
    QTest::addColumn<QString>("message");
    QTest::newRow("relative with ..") << QStringList{"-d", "-c", "../hostdir"} << true << QString();
    QTest::newRow("joined relative") << QStringList{"-d", "-c../hostdir"} << true << QString();
    QTest::newRow("absolute with ..") << QStringList{"-d", "-c", "<sub>/../hostdir"} << true << QString();
    QTest::newRow("root") << QStringList{"-d", "-c", "/"} << false
                          << "Ostrel: settings folder \"/\" refused: the root directory\n";
    // The folder is judged after its ".." is resolved; the message shows the text as given and, in
    // parentheses, what it comes to.
    QTest::newRow("climbs to the root") << QStringList{"-d", "-c", "/tmp/.."} << false
                                        << "Ostrel: settings folder \"/tmp/..\" (/) refused: the root directory\n";
    QTest::newRow("root, window mode") << QStringList{"-c", "/"} << false
                                       << "Ostrel: settings folder \"/\" refused: the root directory\n";
    QTest::newRow("empty") << QStringList{"-d", "-c", ""} << false
                           << "Ostrel: no settings folder given with \"-c\"\n";
    QTest::newRow("-c last") << QStringList{"-d", "-c"} << false << "Ostrel: no settings folder given with \"-c\"\n";
    // The test makes "<home>/plain" as a file, so creating a folder below it fails even for root.
    QTest::newRow("cannot be made") << QStringList{"-d", "-c", "<home>/plain/cfg"} << false
                                    << "Ostrel: settings folder \"<home>/plain/cfg\" cannot be made\n";
    QTest::newRow("a file") << QStringList{"-d", "-c", "<home>/plain"} << false
                            << "Ostrel: settings folder \"<home>/plain\" refused: not a folder\n";
}

// Two folders each hold a plugin of their own: "plant" in the home's config folder, "asked" in
// hostdir. Which of the two record files appears tells which settings the host used, or that it
// used none.
void tst_OstrelDaemon::settingsFolders()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, started);
    QFETCH(QString, message);
    TempDir t;
    const QString home = t.filePath("home");
    const QString sub = home + "/sub";
    QVERIFY(QDir().mkpath(sub));
    QVERIFY(!t.write("home/plain", "not a folder").isEmpty());
    // The plant of the default folder and the one asked for.
    const QString homeCalls = t.filePath("home-calls.txt");
    const QString hostCalls = t.filePath("host-calls.txt");
    QVERIFY(hostrun::configure(home + "/config", "plant", recording, {"RECORD=" + homeCalls}));
    QVERIFY(hostrun::configure(home + "/hostdir", "asked", recording, {"RECORD=" + hostCalls}));
    hostrun::setPeerSettings(home + "/config", hostrun::freePort(), {});
    hostrun::setPeerSettings(home + "/hostdir", hostrun::freePort(), {});
    const QByteArray homeIni = [&] {
        QFile file(home + "/config/Ostrel.ini");
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    // The placeholders can only be filled in here, since the throw-away folder does not exist when
    // the rows are built.
    for (QString &argument : arguments)
        argument.replace("<home>", home).replace("<sub>", sub);
    message.replace("<home>", home);

    ChildProcess host;
    host.setEnvironment(hostrun::environment(home));
    // Relative folders are resolved against this one: "../hostdir" from home/sub leads to
    // home/hostdir.
    host.setWorkingDirectory(sub);
    QVERIFY(host.start(ChildProcess::binary("Ostrel"), arguments));
    if (started) {
        QVERIFY2(hostrun::waitForLine(hostCalls, "load|"), qPrintable(host.standardError()));
        QCOMPARE(callsOf(hostrun::lines(hostCalls), "asked").value(1), "load|asked|RecordingPlugin|RECORD=" + hostCalls);
        host.signal(SIGTERM);
        QVERIFY(host.waitForFinished(15000));
        QCOMPARE(host.exitCode(), 0);
    } else {
        QVERIFY(host.waitForFinished(15000));
        QCOMPARE(host.exitStatus(), QProcess::NormalExit);
        QCOMPARE(host.exitCode(), 1);
        // The message has to be all of standard error, so a further warning also fails the row.
        QCOMPARE(host.standardError(), message);
        QVERIFY(!QFileInfo::exists(hostCalls));
    }
    // The default folder's plant never starts, and its file is not touched.
    QVERIFY(!QFileInfo::exists(homeCalls));
    QFile file(home + "/config/Ostrel.ini");
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), homeIni);
    QVERIFY(!QFileInfo::exists(home + "/plain/cfg"));
}

void tst_OstrelDaemon::unknownOptionTold()
{
    // An argument no option takes is told on standard error; the host runs
    // as the other options ask.
    TempDir t;
    const QString dir = t.filePath("settings");
    const QString calls = t.filePath("calls.txt");
    QVERIFY(hostrun::configure(dir, "a", recording, {"RECORD=" + calls}));
    hostrun::setPeerSettings(dir, hostrun::freePort(), {});
    ChildProcess host;
    // --daemon is not taken for -d, so -d is still given, and dir belongs to -c; that leaves two
    // unknown arguments, "--daemon" and "extra".
    QVERIFY(hostrun::start(host, t.path(), {"--daemon", "-d", "-c", dir, "extra"}));
    QVERIFY(hostrun::waitForLine(calls, "load|"));
    host.signal(SIGTERM);
    QVERIFY(host.waitForFinished(15000));
    QCOMPARE(host.exitCode(), 0);
    const QString log = host.standardError();
    QVERIFY2(log.contains("Ostrel: unknown option \"--daemon\" ignored (Ostrel -h lists the options)\n"), qPrintable(log));
    QVERIFY2(log.contains("Ostrel: unknown option \"extra\" ignored"), qPrintable(log));

    // In window mode the options the application object takes ("-platform"
    // and its value) are Qt's, not unknown.
    const QString other = t.filePath("window");
    hostrun::setPeerSettings(other, hostrun::freePort(), {});
    ChildProcess window;
    QVERIFY(hostrun::start(window, t.path(), {"-c", other, "-platform", "offscreen", "--bogus"}));
    QVERIFY2(tarntest::waitUntil([&] { return window.standardError().contains("\"--bogus\" ignored"); }, 20000),
             qPrintable(window.standardError()));
    window.signal(SIGTERM);
    QVERIFY(window.waitForFinished(15000));
    QCOMPARE(window.exitCode(), 0);
    // One line in all, for --bogus: a second would mean that -platform or its value was reported.
    QCOMPARE(window.standardError().count("Ostrel: unknown option"), 1);
}

void tst_OstrelDaemon::countsStartedInstancesOnly()
{
    // Two instances of one plugin say their start failed: the count line
    // counts the two that started; all four are ended at the shut-down.
    TempDir t;
    const QString dir = t.filePath("settings");
    const QString calls = t.filePath("calls.txt");
    QVERIFY(hostrun::configure(dir, "a", recording, {"RECORD=" + calls}));
    QVERIFY(hostrun::configure(dir, "b", recording, {"RECORD=" + calls, "FAILSTART=1"}));
    QVERIFY(hostrun::configure(dir, "c", recording, {"RECORD=" + calls, "FAILSTART=1"}));
    QVERIFY(hostrun::configure(dir, "d", recording, {"RECORD=" + calls}));
    hostrun::setPeerSettings(dir, hostrun::freePort(), {});
    ChildProcess host;
    QVERIFY(hostrun::start(host, t.path(), {"-d", "-c", dir}));
    QVERIFY2(tarntest::waitUntil([&] { return host.standardError().contains(" plugin instances"); }, 20000),
             qPrintable(host.standardError()));
    const QString log = host.standardError();
    QVERIFY2(log.contains("Ostrel runs 2 plugin instances"), qPrintable(log));
    QVERIFY2(log.contains("plugin instance \"b\" (file " + recording + ") did not start"), qPrintable(log));
    QVERIFY(log.contains("plugin instance \"c\" (file " + recording + ") did not start"));
    QVERIFY(!log.contains("plugin instance \"a\" (file"));
    host.signal(SIGTERM);
    QVERIFY(host.waitForFinished(15000));
    QCOMPARE(host.exitCode(), 0);
    // Four calls each, preload, load, unload and ReleaseInstance: instances whose start failed go
    // through the same shut-down as the others.
    for (const QString instance : {"a", "b", "c", "d"})
        QCOMPARE(callsOf(hostrun::lines(calls), instance).size(), 4);
    // A failed start keeps its record for the next start.
    QCOMPARE(hostrun::listed(dir).filter(QRegularExpression("^\\[")).size(), 4);
}

// A records file cut short or overwritten is told in "Errors" before the
// first instance loads and in the log, copied before the pass's save
// rewrites it, and its complete records run. The peer settings stay readable
// in each file, so that no host listens on its default port.
void tst_OstrelDaemon::damagedRecordsTold_data()
{
    QTest::addColumn<QString>("damage"); // "cut", "garbage" or "none"
    QTest::addColumn<QString>("why");
    QTest::addColumn<QStringList>("running"); // the instances besides the probe
    // The cut falls into "b", so "a" remains whole. The probe also runs in this row and is added
    // separately in the test.
    QTest::newRow("cut inside the last record") << "cut" << "its last line is cut short: it has no line end"
                                                << QStringList{"a"};
    QTest::newRow("garbage") << "garbage" << "it holds bytes that are no text, on line 1" << QStringList();
    QTest::newRow("no records") << "none" << QString() << QStringList();
}

void tst_OstrelDaemon::damagedRecordsTold()
{
    QFETCH(QString, damage);
    QFETCH(QString, why);
    QFETCH(QStringList, running);
    TempDir t;
    const QString dir = t.filePath("settings");
    const QString file = dir + "/Ostrel.ini";
    const QString calls = t.filePath("calls.txt");
    const QString seen = t.filePath("probe.txt");
    QVERIFY(QDir().mkpath(dir));
    // This has to come first in all rows: the cut row needs these settings ahead of its records,
    // and the other two read back the file it creates.
    hostrun::setPeerSettings(dir, hostrun::freePort(), {});
    QByteArray content;
    if (damage == "cut") {
        // The records follow the peer settings; the file is cut inside the
        // file key of "b", the last record.
        QVERIFY(hostrun::configure(dir, "0probe", probe, {"RECORD=" + seen, "WATCH=Errors"}));
        QVERIFY(hostrun::configure(dir, "a", recording, {"RECORD=" + calls}));
        QVERIFY(hostrun::configure(dir, "b", recording, {"RECORD=" + calls}));
        QFile settings(file);
        QVERIFY(settings.open(QIODevice::ReadOnly));
        content = settings.readAll();
        // Guards the cut: it only lands in the file key of "b" if that is the third record and
        // nothing but the size line follows it.
        QVERIFY(content.endsWith("3\\plugin=" + recording.toUtf8() + "\nsize=3\n"));
        // Keeps the first half of the last plugin path: for a path of 40 characters, 20 remain.
        // The second half goes, with the line end and the size line.
        content.truncate(content.lastIndexOf(recording.toUtf8()) + recording.size() / 2);
    } else {
        QFile settings(file);
        QVERIFY(settings.open(QIODevice::ReadOnly));
        const QByteArray peers = settings.readAll();
        // The line end keeps the first peer line apart from the garbage, so those settings still
        // read. In the "none" row content is just the peer settings.
        if (damage == "garbage")
            content = tarntest::garbageBytes(4096) + "\n";
        content += peers;
    }
    {
        // The block closes the file, which flushes it, before the host opens it.
        QFile settings(file);
        QVERIFY(settings.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(settings.write(content), qint64(content.size()));
    }

    ChildProcess host;
    QVERIFY(hostrun::start(host, t.path(), {"-d", "-c", dir}));
    QVERIFY2(tarntest::waitUntil([&] { return host.standardError().contains(" plugin instances"); }, 20000),
             qPrintable(host.standardError()));
    host.signal(SIGTERM);
    QVERIFY(host.waitForFinished(15000));
    QCOMPARE(host.exitCode(), 0);
    const QString log = host.standardError();
    const QStringList copies = QDir(dir).entryList({"Ostrel.ini.*.bak"}, QDir::Files);
    // The comparison adds 1 for the probe, which is configured in the cut row alone: 1 + 1 = 2
    // there, and 0 in the other two.
    QVERIFY2(log.contains(QStringLiteral("Ostrel runs %1 plugin instances").arg(running.size() + (damage == "cut"))),
             qPrintable(log));
    // An empty why marks the row without damage: a file without records is normal, so there is no
    // message and no copy.
    if (why.isEmpty()) {
        QVERIFY2(!log.contains("is damaged"), qPrintable(log));
        QCOMPARE(copies, QStringList());
        return;
    }
    // One copy, the file as it was; the text names it.
    QCOMPARE(copies.size(), 1);
    const QString copy = dir + "/" + copies.first();
    QVERIFY(ownerOnly(copy));
    QFile kept(copy);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    // Compared with the bytes written above, so the copy is from before the host's own save.
    QCOMPARE(kept.readAll(), content);
    const int records = running.size() + (damage == "cut");
    // The two-argument arg fills %1 and %2 in one go; the next calls each fill the lowest number
    // left, so records goes to %3 and copy to %4.
    const QString text = QStringLiteral("The plugin records file %1 is damaged (%2); %3 complete records could be read "
                                        "from it; the damaged file is kept in %4")
                             .arg(file, why)
                             .arg(records)
                             .arg(copy);
    QVERIFY2(log.contains("Errors: " + text), qPrintable(log));
    if (damage == "cut") {
        // The probe, loaded first, found it in "Errors".
        QCOMPARE(hostrun::lines(seen).mid(0, 2), (QStringList{"load|0probe", "value|Errors|" + text}));
        // An instance has recorded calls exactly when it is in running: "a" does, "b" with its
        // halved file name does not.
        for (const QString &instance : {"a", "b"})
            QCOMPARE(!callsOf(hostrun::lines(calls), instance).isEmpty(), running.contains(instance));
    }
    // The pass saved the complete records; the file reads whole again.
    QString out;
    QString err;
    // ostrelconf reads the file as a separate program; status 0 and an empty standard error show
    // that it has nothing to complain about.
    QCOMPARE(tarntest::runProgram(ChildProcess::binary(QStringLiteral("ostrelconf")), {"-c", dir, "list"}, &out, &err),
             0);
    QCOMPARE(err, QString());
    // The cut row leaves "0probe" and "a"; in the garbage row no record was complete, so the list
    // is empty.
    QCOMPARE(SetupConfiguration(file).keys(), (damage == "cut" ? QStringList{"0probe"} : QStringList()) + running);
}

QTEST_GUILESS_MAIN(tst_OstrelDaemon)
#include "tst_ostreldaemon.moc"
