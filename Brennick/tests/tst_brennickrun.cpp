// The real Brennick program: its end option, one copy per computer (the
// second copy's box answered on a private X server, as an operator would),
// "&Exit", a host on loopback whose value a Brennick instance watches, and
// the demonstration plugin recording into the test PostgreSQL server.
#include "childprocess.h"
#include "privatefile.h"
#include "setupconfiguration.h"
#include "signalwaiter.h"
#include "sqlinterfaces.h"
#include "tempdir.h"
#include "xvfbserver.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTcpServer>
#include <QtTest>

#include <csignal>

using tarntest::ChildProcess;
using tarntest::TempDir;

namespace {
// The macros have to expand to plain string literals, because QStringLiteral joins its prefix to
// them at compile time.
const QString recording = QStringLiteral(TARN_RECORDING_PLUGIN);
const QString probe = QStringLiteral(TARN_HOSTPROBE_PLUGIN);
const QString demo = QStringLiteral(TARN_DEMO_PLUGIN);

// One plugin entry for prepare(). The tests fill it by brace lists in the order instance, file,
// lines. The first two are both strings, so swapping them would still compile.
struct Record
{
    QString instance;
    QString file;
    QStringList lines;
};

// A settings folder for Brennick: no peer but those given, links on port
// (0: any free one), and the plugin records.
QString prepare(const QString &dir, const QList<Record> &records, quint16 port = 0, const QStringList &peers = {})
{
    // mkpath also makes missing parents and succeeds when the folder is already there.
    QDir().mkpath(dir);
    const QString ini = dir + QStringLiteral("/Brennick.ini");
    // Created before QSettings first opens the path, so that QSettings finds a file already in
    // place.
    PrivateFile::create(ini);
    {
        // The inner block ends the QSettings object here. Its destructor writes pending values to
        // disk, which has to happen before SetupConfiguration takes the same path.
        QSettings settings(ini, QSettings::IniFormat);
        settings.setValue(QStringLiteral("peerPort"), port);
        settings.setValue(QStringLiteral("peerKey"), QStringLiteral("brennick-test-key"));
        settings.setValue(QStringLiteral("peers"), peers);
        settings.setValue(QStringLiteral("qpeers"), QStringList());
    }
    SetupConfiguration configuration(ini);
    for (const Record &r : records)
        configuration.AddPlugin(r.instance, r.file, r.lines);
    configuration.SavePlugin();
    // Hands the folder back so that a caller can pass the result straight on as the argument of
    // "-c".
    return dir;
}

// Points a child's home at the test's own folder. XDG_CONFIG_HOME has to go as well, since it
// would take precedence over the .config folder below HOME. Without a display the child draws on
// Qt's offscreen platform; with one it connects to that X server.
QProcessEnvironment environment(const QString &home, const QString &display = QString())
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.remove(QStringLiteral("XDG_CONFIG_HOME"));
    if (display.isEmpty()) {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    } else {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), display);
    }
    return env;
}

// Environment and working directory are set before the start because a process takes both at
// launch. The result tells only whether the start succeeded; callers then wait for a record or a
// window to know that the program is up.
bool start(ChildProcess &program, const QString &name, const QString &home, const QStringList &arguments,
           const QString &display = QString())
{
    program.setEnvironment(environment(home, display));
    program.setWorkingDirectory(home);
    return program.start(ChildProcess::binary(name), arguments);
}

// A file that can't be opened gives the same empty list as an empty file, so the polling
// conditions can call this before the child has written anything.
QStringList lines(const QString &file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(in.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The names of the recording fixture's calls.
QStringList calls(const QString &file)
{
    QStringList names;
    // "change|Line.Value|7" gives "change"; a line without a bar is taken whole.
    for (const QString &line : lines(file))
        names << line.section(QLatin1Char('|'), 0, 0);
    return names;
}

// Port 0 lets the system choose. The listener closes on return, so that a child can bind the
// number; nothing reserves it, and two calls may give the same one.
quint16 freePort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

// Runs one xdotool command and blocks for up to 15 seconds. The exit status is not looked at: a
// search without a match, or a tool that doesn't start, shows up as an empty result.
QString xdo(const QString &display, const QStringList &arguments)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("xdotool"), arguments);
    if (!p.waitForFinished(15000))
        p.kill();
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

// The visible window whose whole name is name, or empty.
QString window(const QString &display, const QString &name)
{
    // xdotool takes the name as a regular expression, so it is escaped and anchored; otherwise
    // "Warning" would also match a longer title. Matches are printed one per line, and the first
    // is taken.
    return xdo(display, {"search", "--onlyvisible", "--name", "^" + QRegularExpression::escape(name) + "$"})
        .section(QLatin1Char('\n'), 0, 0);
}

// Sends keys to a window until condition holds (a key can be lost while the
// window is still coming up).
bool keysUntil(const QString &display, const QString &target, const QList<QStringList> &keys,
               const std::function<bool()> &condition, int attempts = 3)
{
    // Each attempt sends the whole key sequence again and then polls for up to 10 seconds, so
    // three attempts spend about 30 seconds waiting before this gives up.
    for (int attempt = 0; attempt < attempts; ++attempt) {
        xdo(display, {"windowraise", target});
        // The keys are sent without a window argument and go to whatever has the focus, so the
        // focus has to have arrived before the first key. That is what --sync waits for.
        xdo(display, {"windowfocus", "--sync", target});
        for (const QStringList &k : keys)
            xdo(display, k);
        if (tarntest::waitUntil(condition, 10000))
            return true;
        // A menu left open by a lost key closes before the next attempt.
        xdo(display, {"key", "Escape"});
    }
    return false;
}

// QProcess changes this state only once it has handled the child's end, through event processing
// or one of its wait calls.
bool stillRuns(ChildProcess &program)
{
    return program.process().state() == QProcess::Running;
}

// SIGTERM's default action would kill the program and show as a crash exit, so NormalExit with 0
// proves that the program handled the signal. A failing check here leaves only this helper: the
// calling test is marked failed but carries on with its next line.
void endWithSigterm(ChildProcess &program)
{
    program.signal(SIGTERM);
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}
} // namespace

// Qt Test runs the private slots and feeds each one that has a "_data" partner once per row. The
// tests share no members, and each builds its own temporary home. As one copy of Brennick runs per
// computer, a test has to see its copy end before the next test starts another.
class tst_BrennickRun : public QObject
{
    Q_OBJECT
private slots:
    void endOption_data();
    void endOption();
    void settingsFolders_data();
    void settingsFolders();
    void oneCopyPerComputerAndExit();
    void watchesAHostOnLoopback();
    void demonstrationRecordsIntoPostgres();
};

void tst_BrennickRun::endOption_data()
{
    QTest::addColumn<QStringList>("arguments");
    // "@" stands for the settings folder, whose path isn't known until endOption() has made its
    // temporary home. The replacement works inside strings too, so "-c@" becomes "-c" with the
    // path attached.
    QTest::newRow("-d") << QStringList{"-d"};
    QTest::newRow("-d after -c") << QStringList{"-c", "@", "-d"};
    QTest::newRow("-dx before -c") << QStringList{"x", "-dx", "-c@"};
}

void tst_BrennickRun::endOption()
{
    QFETCH(QStringList, arguments);
    TempDir home;
    // The folder is only named, not created, so that whatever turns up under the home later was
    // written by the program.
    const QString dir = home.filePath(QStringLiteral("settings"));
    arguments.replaceInStrings(QStringLiteral("@"), dir);
    // No display: a window could not even be tried.
    ChildProcess brennick;
    QProcessEnvironment env = environment(home.path());
    // Replaces the offscreen platform chosen by environment(). With xcb and no display, Qt aborts
    // as soon as a GUI application object is made, and that would fail the exit checks below.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("DISPLAY"));
    brennick.setEnvironment(env);
    QVERIFY(brennick.start(ChildProcess::binary(QStringLiteral("Brennick")), arguments));
    QVERIFY(brennick.waitForFinished(20000));
    QCOMPARE(brennick.exitStatus(), QProcess::NormalExit);
    QCOMPARE(brennick.exitCode(), 0);
    // Nothing was built: no settings file, no folder.
    QDirIterator files(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    // QDir::Hidden matters in this walk: without it, files under a dotted folder such as .config
    // would go unnoticed.
    QVERIFY2(!files.hasNext(), qPrintable(files.hasNext() ? files.next() : QString()));
}

void tst_BrennickRun::settingsFolders_data()
{
    // Run from "<home>/sub"; empty message: the instance recorded in
    // "<home>/cfg" runs, else the program ends with status 1 and the message.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    // Resolved against the working directory "<home>/sub", "../cfg" is "<home>/cfg".
    QTest::newRow("relative with ..") << QStringList{"-c", "../cfg"} << QString();
    QTest::newRow("root") << QStringList{"-c", "/"}
                          << "Brennick: settings folder \"/\" refused: the root directory\n";
    // An empty folder argument and a missing one, as in the next row, have to give the same
    // message. The final newline belongs to the text because the whole error output is compared.
    QTest::newRow("empty") << QStringList{"-c", ""} << "Brennick: no settings folder given with \"-c\"\n";
    QTest::newRow("-c last") << QStringList{"-c"} << "Brennick: no settings folder given with \"-c\"\n";
}

void tst_BrennickRun::settingsFolders()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    TempDir home;
    QDir().mkpath(home.filePath(QStringLiteral("sub")));
    const QString asked = home.filePath(QStringLiteral("asked.calls"));
    const QString plant = home.filePath(QStringLiteral("plant.calls"));
    // Two folders hold different instances, each with its own record file, so the files show which
    // folder was used.
    prepare(home.filePath(QStringLiteral("cfg")), {{"Asked", recording, {"RECORD=" + asked}}});
    prepare(home.filePath(QStringLiteral("config")), {{"Plant", recording, {"RECORD=" + plant}}});

    ChildProcess brennick;
    brennick.setEnvironment(environment(home.path()));
    brennick.setWorkingDirectory(home.filePath(QStringLiteral("sub")));
    QVERIFY(brennick.start(ChildProcess::binary(QStringLiteral("Brennick")), arguments));
    if (message.isEmpty()) {
        QVERIFY2(tarntest::waitUntil([&] { return calls(asked).contains("load"); }, 30000),
                 qPrintable(brennick.standardError()));
        endWithSigterm(brennick);
    } else {
        QVERIFY(brennick.waitForFinished(20000));
        QCOMPARE(brennick.exitStatus(), QProcess::NormalExit);
        QCOMPARE(brennick.exitCode(), 1);
        // An exact match of the whole error output: one extra line, even a warning from a library,
        // fails the row.
        QCOMPARE(brennick.standardError(), message);
        QVERIFY(!QFile::exists(asked));
    }
    // The default folder's plant never starts.
    QVERIFY(!QFile::exists(plant));
}

void tst_BrennickRun::oneCopyPerComputerAndExit()
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        QSKIP("Xvfb or xdotool is not installed");
    TempDir home;
    const QString firstCalls = home.filePath(QStringLiteral("first.calls"));
    const QString secondCalls = home.filePath(QStringLiteral("second.calls"));
    const QString first = prepare(home.filePath(QStringLiteral("first")), {{"One", recording, {"RECORD=" + firstCalls}}});
    const QString second =
        prepare(home.filePath(QStringLiteral("second")), {{"Two", recording, {"RECORD=" + secondCalls}}});

    tarntest::XvfbServer server;
    QString why;
    QVERIFY2(server.start(1, 1280, 1024, &why), qPrintable(why));
    const QString display = server.display();

    ChildProcess one;
    QVERIFY(start(one, QStringLiteral("Brennick"), home.path(), {"-c", first}, display));
    // The first copy must be fully up before the second starts; otherwise it would be open which
    // of them finds the other running.
    QVERIFY2(tarntest::waitUntil([&] { return calls(firstCalls).contains("load"); }, 30000),
             qPrintable(one.standardError()));
    QString mainWindow;
    // The window's id is kept for the menu keys further down.
    QVERIFY(tarntest::waitUntil([&] { return !(mainWindow = window(display, "BrennickMainWindow")).isEmpty(); }, 20000));

    // A second copy says so in a box and ends with 0 once it is answered;
    // it loaded nothing.
    ChildProcess two;
    // The second copy gets a different settings folder, so what stops it is the computer-wide rule
    // and not a folder in use.
    QVERIFY(start(two, QStringLiteral("Brennick"), home.path(), {"-c", second}, display));
    QString box;
    QVERIFY2(tarntest::waitUntil([&] { return !(box = window(display, "Warning")).isEmpty(); }, 30000),
             qPrintable(two.standardError()));
    QVERIFY(keysUntil(display, box, {{"key", "Return"}}, [&] { return !stillRuns(two); }));
    QVERIFY(two.waitForFinished(10000));
    QCOMPARE(two.exitStatus(), QProcess::NormalExit);
    QCOMPARE(two.exitCode(), 0);
    QVERIFY(!QFile::exists(secondCalls));
    QVERIFY(stillRuns(one));
    QCOMPARE(calls(firstCalls), (QStringList{"preload", "load"}));

    // "&Files", "&Exit": status 0 at once, the instance not stopped.
    QVERIFY(keysUntil(display, mainWindow, {{"key", "--clearmodifiers", "alt+f"}, {"key", "e"}},
                      [&] { return !stillRuns(one); }));
    QVERIFY(one.waitForFinished(10000));
    QCOMPARE(one.exitStatus(), QProcess::NormalExit);
    QCOMPARE(one.exitCode(), 0);
    QCOMPARE(calls(firstCalls), (QStringList{"preload", "load"}));

    // The copy that left without releasing the computer's key does not
    // block the next one; a quit signal ends its instance in order.
    ChildProcess three;
    // Started without a display, hence offscreen. The second folder is used again: its record file
    // was checked to be absent above, so the calls compared at the end all come from this copy.
    QVERIFY(start(three, QStringLiteral("Brennick"), home.path(), {"-c", second}));
    QVERIFY2(tarntest::waitUntil([&] { return calls(secondCalls).contains("load"); }, 30000),
             qPrintable(three.standardError()));
    endWithSigterm(three);
    QCOMPARE(calls(secondCalls), (QStringList{"preload", "load", "unload", "ReleaseInstance"}));
}

void tst_BrennickRun::watchesAHostOnLoopback()
{
    TempDir home;
    const QString seen = home.filePath(QStringLiteral("probe.txt"));
    const quint16 hostPort = freePort();
    quint16 brennickPort = freePort();
    // The host and Brennick listen on the same machine, so their ports have to differ.
    while (brennickPort == hostPort)
        brennickPort = freePort();

    // The runtime host runs the demonstration plugin.
    const QString hostDir = home.filePath(QStringLiteral("host"));
    QDir().mkpath(hostDir);
    {
        const QString ini = hostDir + QStringLiteral("/Ostrel.ini");
        PrivateFile::create(ini);
        QSettings settings(ini, QSettings::IniFormat);
        settings.setValue(QStringLiteral("peerPort"), hostPort);
        // The same key that prepare() writes for Brennick; the two programs are set up as a pair.
        settings.setValue(QStringLiteral("peerKey"), QStringLiteral("brennick-test-key"));
        // Each side lists the other's port: the host names brennickPort here, and Brennick's
        // folder names hostPort below.
        settings.setValue(QStringLiteral("peers"),
                          QStringList{QStringLiteral("127.0.0.1:%1:255.255.255.255").arg(brennickPort)});
        // Unlike in prepare(), the settings object is still alive when SetupConfiguration takes
        // the file, so the values must be written out now and not by the destructor.
        settings.sync();
        SetupConfiguration configuration(ini);
        configuration.AddPlugin(QStringLiteral("Line"), demo, {QStringLiteral("PERIOD=100")});
        configuration.SavePlugin();
    }
    const QString dir = prepare(home.filePath(QStringLiteral("brennick")),
                                {{"p", probe, {"RECORD=" + seen, "WATCH=Line.Value"}}}, brennickPort,
                                {QStringLiteral("127.0.0.1:%1:255.255.255.255").arg(hostPort)});

    ChildProcess host;
    // Given to Ostrel, "-d" leaves the program running, whereas Brennick ends at once with it.
    QVERIFY(start(host, QStringLiteral("Ostrel"), home.path(), {"-d", "-c", hostDir}));
    ChildProcess brennick;
    QVERIFY(start(brennick, QStringLiteral("Brennick"), home.path(), {"-c", dir}));
    // The value counts on in the host; the instance in Brennick sees it go.
    const bool progressed = tarntest::waitUntil(
        [&] {
            // Counted afresh on each poll, since the whole file is read again.
            // "change|Line.Value|7" adds 1; a value of 0, or one that isn't a number, adds
            // nothing.
            int changes = 0;
            for (const QString &line : lines(seen))
                changes += line.startsWith("change|Line.Value|") && line.section('|', 2, 2).toInt() > 0;
            return changes >= 3;
        },
        30000);
    QVERIFY2(progressed, qPrintable(lines(seen).join('\n') + brennick.standardError()));
    // Brennick ends first and is waited for, so its record is complete when the unload line is
    // looked up.
    endWithSigterm(brennick);
    QVERIFY(lines(seen).contains("unload|p"));
    endWithSigterm(host);
}

void tst_BrennickRun::demonstrationRecordsIntoPostgres()
{
    // Without a server the test is skipped on a developer's machine but fails in CI, where a skip
    // could go unnoticed.
    if (qEnvironmentVariable("TARN_PG_PORT").isEmpty()) {
        if (qEnvironmentVariable("CI") == QLatin1String("true"))
            QFAIL("no PostgreSQL server (TARN_PG_PORT, see scripts/services.sh)");
        QSKIP("no PostgreSQL server (TARN_PG_PORT, see scripts/services.sh)");
    }
    TempDir home;
    const QString dir = prepare(home.filePath(QStringLiteral("settings")),
                                {{"BrDemo", demo,
                                  {QStringLiteral("PERIOD=50"), "DBHOST=" + qEnvironmentVariable("TARN_PG_HOST"),
                                   "DBPORT=" + qEnvironmentVariable("TARN_PG_PORT"),
                                   "DBNAME=" + qEnvironmentVariable("TARN_PG_DB"),
                                   "DBUSER=" + qEnvironmentVariable("TARN_PG_USER"),
                                   "DBPASSWORD=" + qEnvironmentVariable("TARN_PG_PASSWORD")}}});
    // The test's own connection, with the same parameters as the plugin's, reads back what the
    // plugin stores.
    PostgresInterface store(qEnvironmentVariable("TARN_PG_HOST"), qEnvironmentVariable("TARN_PG_PORT"),
                            qEnvironmentVariable("TARN_PG_DB"), qEnvironmentVariable("TARN_PG_USER"),
                            qEnvironmentVariable("TARN_PG_PASSWORD"));
    // OpenDatabase() reports its outcome as text, so the check depends on this exact wording.
    QCOMPARE(store.OpenDatabase(), QStringLiteral("Database Open"));
    // The start of the time range keeps rows of earlier runs out of the count. The second of
    // margin allows for small differences in the time stamps.
    const QDateTime from = QDateTime::currentDateTime().addSecs(-1);

    ChildProcess brennick;
    QVERIFY(start(brennick, QStringLiteral("Brennick"), home.path(), {"-c", dir}));
    int rows = 0;
    const bool recorded = tarntest::waitUntil(
        [&] {
            // Looked up on each poll, because the table may not exist until the plugin has begun
            // to record. The name is the instance given to prepare() plus ".Level".
            const QString table = store.getTableFromSub(QStringLiteral("BrDemo.Level"));
            if (table.isEmpty())
                return false;
            rows = store.GetDataRecordsFromTrendTable(table, from, QDateTime::currentDateTime().addSecs(1)).size();
            return rows >= 5;
        },
        30000);
    QVERIFY2(recorded, qPrintable(QString::number(rows) + brennick.standardError()));
    endWithSigterm(brennick);
    // The password stays out of the program's output.
    QVERIFY(!brennick.standardError().contains(qEnvironmentVariable("TARN_PG_PASSWORD")));
    QVERIFY(!brennick.standardOutput().contains(qEnvironmentVariable("TARN_PG_PASSWORD")));
}

// The test itself needs no GUI application, since windows belong to the child processes; this main
// runs it without a display.
QTEST_GUILESS_MAIN(tst_BrennickRun)
#include "tst_brennickrun.moc"
