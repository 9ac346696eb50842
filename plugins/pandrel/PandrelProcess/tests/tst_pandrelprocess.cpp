// The external-program runner as the host runs it (the plugin file), with
// real programs as its children.
#include "changelog.h"
#include "loglines.h"
#include "memoryuse.h"
#include "pluginrun.h"
#include "proctable.h"
#include "signalwaiter.h"
#include "tempdir.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

#include <unistd.h>

using tarntest::PluginRun;

namespace {

QString pluginFile()
{
    return PluginRun::pluginFile(QStringLiteral("PandrelProcess"));
}

// A program that writes its arguments, as a JSON list, into a file.
QString argumentRecorder(const tarntest::TempDir &dir, const QString &record)
{
    const QString path = dir.filePath("record-args");
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    // The path goes into the script as a JSON string, which Python reads as a string literal: the
    // one-element list ["/x/args.json"] loses its brackets and leaves "/x/args.json", quotes and
    // escapes included.
    file.write(QStringLiteral("#!/usr/bin/python3\n"
                              "import json, sys\n"
                              "with open(%1, 'w') as f:\n"
                              "    json.dump(sys.argv[1:], f)\n")
                   .arg(QString::fromUtf8(QJsonDocument(QJsonArray{record}).toJson(QJsonDocument::Compact)).mid(1).chopped(1))
                   .toUtf8());
    file.close();
    // Without the execute bit whyNotRunnable() would refuse the script at load.
    file.setPermissions(file.permissions() | QFile::ExeOwner);
    return path;
}

// Gives an empty list both for a program run without arguments and for a record that was never
// written, so a caller must first know that the recorder has finished.
QStringList recorded(const QString &record)
{
    QFile file(record);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList out;
    for (const QJsonValue &v : QJsonDocument::fromJson(file.readAll()).array())
        out << v.toString();
    return out;
}

// Waits for the child with a generous limit: a busy machine may take long to
// start a program, and the wait ends as soon as it runs.
proctable::Process childRunning(const QStringList &commandLine, int timeoutMs = 60000)
{
    // Overwritten by each poll; when the time runs out it holds the last miss, with pid 0, which
    // callers check.
    proctable::Process found;
    tarntest::waitUntil(
        [&] {
            found = proctable::child(getpid(), commandLine);
            return found.pid != 0;
        },
        timeoutMs);
    return found;
}

QString writeFile(const tarntest::TempDir &dir, const QString &name, const QByteArray &bytes, bool executable)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    file.close();
    if (executable)
        file.setPermissions(file.permissions() | QFile::ExeOwner);
    return path;
}

} // namespace

// Each test loads the plugin through a PluginRun of its own and watches it from outside: by its
// log lines, its status messages, its unload signal and the child processes of the test itself.
class tst_PandrelProcess : public QObject
{
    Q_OBJECT
private slots:
    void defaultProgramStartsAfterHalfASecond();
    void exitDecidesTheUnload_data();
    void exitDecidesTheUnload();
    void startFaults_data();
    void startFaults();
    void argumentsAreExact_data();
    void argumentsAreExact();
    void unloadEndsTheProgram();
    void largeOutputIsNotKept();
};

void tst_PandrelProcess::defaultProgramStartsAfterHalfASecond()
{
    // Made before the load, so that a start logged during the load would be counted too.
    tarntest::LogLines log("tarn.pandrelprocess");
    QElapsedTimer sinceLoad;
    sinceLoad.start();
    PluginRun run("Runner", pluginFile(), {});
    QVERIFY2(run.isStarted(), qPrintable(run.errorString()));
    // Nothing runs when load returns: the start waits for the event loop.
    QCOMPARE(proctable::child(getpid(), {"python3"}).pid, qint64(0));
    QCOMPARE(log.count("starting"), 0);
    // Then it starts, never before half a second (a busy machine only makes
    // it later).
    QVERIFY(log.waitFor("starting python3", 60000));
    // The clock started before the load, so the time measured includes the load as well as the
    // delay. 480 leaves 20 ms of slack under the 500 ms of StartDelayMs.
    QVERIFY2(sinceLoad.elapsed() >= 480, qPrintable(QString::number(sinceLoad.elapsed())));
    // python3 without arguments reads its program from the open standard input.
    const proctable::Process python = childRunning({"python3"});
    QVERIFY(python.pid != 0);
    run.stop();
    // Checked without waiting, because unload must not return before the program has ended.
    QVERIFY(!proctable::alive(python.pid));
}

void tst_PandrelProcess::exitDecidesTheUnload_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("unloads");
    QTest::newRow("/bin/true") << QStringList{"PROCESS=/bin/true"} << true;
    QTest::newRow("/bin/false") << QStringList{"PROCESS=/bin/false"} << false;
    // The shell puts its own process id in place of $$ and so kills itself. QProcess reports an
    // end by signal as a crash, not as a normal exit, and no unload follows.
    QTest::newRow("killed by a signal") << QStringList{"PROCESS=/bin/sh", "ARGS=-c,kill -KILL $$"} << false;
    QTest::newRow("ended by SIGTERM") << QStringList{"PROCESS=/bin/sh", "ARGS=-c,kill -TERM $$"} << false;
}

void tst_PandrelProcess::exitDecidesTheUnload()
{
    QFETCH(QStringList, lines);
    QFETCH(bool, unloads);
    tarntest::LogLines log("tarn.pandrelprocess");
    PluginRun run("Runner", pluginFile(), lines);
    // The start is delayed and needs the event loop, so the spy is in place before the program can
    // end.
    QSignalSpy unload(run.plugin(), &PluginClass::signal_UnloadUs);
    QVERIFY(log.waitFor("ended:", 60000));
    if (unloads) {
        // ProcessFinished() logs "ended:" just before it emits ending(), so the unload may already
        // be counted or still be on its way; waiting unconditionally would miss one that has
        // already come.
        QVERIFY(unload.count() == 1 || unload.wait(60000));
        QCOMPARE(unload.count(), 1);
        QCOMPARE(unload.at(0).at(0).toInt(), run.uniqueId());
    } else {
        // That no unload comes can only be shown by leaving time for one.
        tarntest::settle(200);
        QCOMPARE(unload.count(), 0);
    }
}

void tst_PandrelProcess::startFaults_data()
{
    // "%dir": a folder of the test. A program that cannot be found is told at
    // load and the instance is not started; one that is found but cannot run
    // is told when it fails to start, and the instance stays.
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("atLoad");
    const QString notStarted = QStringLiteral("; the instance is not started");
    // The rows marked true cover the five reasons whyNotRunnable() can give. A slash in PROCESS
    // leads to the file checks, a bare name to the search path.
    QTest::newRow("no such file") << QStringList{"PROCESS=/nonexistent/tarn-no-such-program"}
                                  << "PandrelProcess Runner: PROCESS \"/nonexistent/tarn-no-such-program\" cannot be "
                                     "started: no such file" + notStarted
                                  << true;
    QTest::newRow("not on the search path") << QStringList{"PROCESS=tarn-no-such-program"}
                                            << "PandrelProcess Runner: PROCESS \"tarn-no-such-program\" cannot be "
                                               "started: no such program on the search path" + notStarted
                                            << true;
    // An empty value counts as given: the default python3 does not take its place.
    QTest::newRow("empty") << QStringList{"PROCESS="}
                           << "PandrelProcess Runner: PROCESS \"\" cannot be started: it names no program" + notStarted
                           << true;
    // A folder normally has the execute bit set, so it takes the isDir() check, made before
    // isExecutable(), to refuse it.
    QTest::newRow("a folder") << QStringList{"PROCESS=%dir"}
                              << "PandrelProcess Runner: PROCESS \"%dir\" cannot be started: it is a folder" + notStarted
                              << true;
    QTest::newRow("not executable") << QStringList{"PROCESS=%dir/plain.sh"}
                                    << "PandrelProcess Runner: PROCESS \"%dir/plain.sh\" cannot be started: the file "
                                       "is not executable" + notStarted
                                    << true;
    // The reason after the last colon comes from QProcess::errorString(), so the row holds only
    // the text in front of it.
    QTest::newRow("no program inside") << QStringList{"PROCESS=%dir/garbage", "ARGS=x"}
                                       << "PandrelProcess Runner: PROCESS \"%dir/garbage\" cannot be started: "
                                       << false;
}

void tst_PandrelProcess::startFaults()
{
    QFETCH(QStringList, lines);
    QFETCH(QString, error);
    QFETCH(bool, atLoad);
    tarntest::TempDir dir;
    writeFile(dir, "plain.sh", "#!/bin/sh\nexit 0\n", false);
    // Marked executable, so it passes whyNotRunnable() and fails only when QProcess tries to start
    // it.
    writeFile(dir, "garbage", QByteArray("\x7f\x01\x02 no program\n"), true);
    // The folder is made anew for each row, so its path can be filled in only here, alike in the
    // setting and in the expected text.
    lines.replaceInStrings("%dir", dir.path());
    error.replace("%dir", dir.path());

    // Must exist before the run, because the errors of the first five rows are told during the
    // load.
    tarntest::StatusLog status;
    PluginRun run("Runner", pluginFile(), lines);
    QSignalSpy unload(run.plugin(), &PluginClass::signal_UnloadUs);
    // Holds for refused instances too; startFailed() below tells the two cases apart.
    QVERIFY2(run.isStarted(), qPrintable(run.errorString()));
    if (atLoad) {
        // Comparing the whole list also shows that the fault is told once.
        QCOMPARE(status.errors(), QStringList{error});
        QVERIFY(run.loader().startFailed());
    } else {
        QVERIFY(status.waitFor(tarn::StatusKind::Error, error, 60000));
        QCOMPARE(status.errors().size(), 1);
        QVERIFY2(!status.errors().at(0).contains("not started"), qPrintable(status.errors().at(0)));
        QVERIFY(!run.loader().startFailed());
    }
    // No child, and no unload asked for.
    QVERIFY(proctable::children(getpid()).isEmpty());
    QCOMPARE(unload.count(), 0);
}

void tst_PandrelProcess::argumentsAreExact_data()
{
    QTest::addColumn<QString>("args");
    QTest::addColumn<QStringList>("expected");
    // The text splits into "-u", "" and "x.py", and the empty part is left out.
    QTest::newRow("empty parts dropped") << "ARGS=-u,,x.py" << QStringList{"-u", "x.py"};
    // The comma is the one separator, so the blank stays inside a single argument, and $(id)
    // arrives as text where a shell would have run it.
    QTest::newRow("no shell") << "ARGS=a b;$(id)" << QStringList{"a b;$(id)"};
    QTest::newRow("quotes and globs stay") << "ARGS='q' \"r\",*,>out" << QStringList{"'q' \"r\"", "*", ">out"};
    // No ARGS line is passed at all; splitting the empty text must give no argument rather than
    // one empty one.
    QTest::newRow("none") << "" << QStringList{};
}

void tst_PandrelProcess::argumentsAreExact()
{
    QFETCH(QString, args);
    QFETCH(QStringList, expected);
    tarntest::TempDir dir;
    const QString record = dir.filePath("args.json");
    QStringList lines{"PROCESS=" + argumentRecorder(dir, record)};
    if (!args.isEmpty())
        lines << args;
    PluginRun run("Runner", pluginFile(), lines);
    QSignalSpy unload(run.plugin(), &PluginClass::signal_UnloadUs);
    // The recorder exits with code 0 only after its file is written and closed, so the unload also
    // tells that the record is complete.
    QVERIFY(unload.wait(60000));
    QCOMPARE(recorded(record), expected);
    QVERIFY(!QFile::exists(dir.filePath("out")));
}

void tst_PandrelProcess::unloadEndsTheProgram()
{
    // One that ends on SIGTERM, and one that must be killed.
    const QList<QStringList> programs = {
        {"PROCESS=sleep", "ARGS=601"},
        {"PROCESS=/bin/sh", "ARGS=-c,trap '' TERM; sleep 602; :"},
    };
    // The same programs as they appear in the process table. The shell ignores SIGTERM, so stop()
    // has to wait out TerminateGraceMs, 1000 ms, and then kill it; the closing ":" keeps sleep
    // from being the last command, which a shell may run in its own place.
    const QList<QStringList> commands = {{"sleep", "601"}, {"/bin/sh", "-c", "trap '' TERM; sleep 602; :"}};
    for (int i = 0; i < programs.size(); ++i) {
        PluginRun run("Runner", pluginFile(), programs.at(i));
        const proctable::Process child = childRunning(commands.at(i));
        // The program must be running before the stop: an unload within the start delay would
        // merely cancel the start and test nothing here.
        QVERIFY(child.pid != 0);
        QSignalSpy unload(run.plugin(), &PluginClass::signal_UnloadUs);
        run.stop();
        QVERIFY2(!proctable::alive(child.pid), qPrintable(commands.at(i).join(' ')));
        tarntest::settle(100);
        // An unload the host made itself must not be answered with a request for another.
        QCOMPARE(unload.count(), 0);
    }
}

void tst_PandrelProcess::largeOutputIsNotKept()
{
    if (!tarntest::residentMeaningful())
        QSKIP("memory figures mean nothing under AddressSanitizer");
    // The peak is reset before the baseline is taken, so that memory used by earlier tests does
    // not count.
    tarntest::resetPeakResident();
    const long before = tarntest::residentKiB();
    // 314572800 bytes are 300 MiB, about nine times the 32 MiB of growth allowed below, so keeping
    // the output would show clearly.
    PluginRun run("Runner", pluginFile(), {"PROCESS=head", "ARGS=-c,314572800,/dev/zero"});
    QSignalSpy unload(run.plugin(), &PluginClass::signal_UnloadUs);
    // head cannot finish while its pipe is full, so this exit with code 0 also shows that the
    // runner reads on long after its log limit of 64 KiB.
    QVERIFY(unload.wait(120000));
    // The peak is used because a buffer that grew and was freed before this point would not show
    // in the current figure.
    const long growth = tarntest::peakResidentKiB() - before;
    QVERIFY2(growth < 32 * 1024, qPrintable(QStringLiteral("%1 KiB more").arg(growth)));
}

QTEST_GUILESS_MAIN(tst_PandrelProcess)
#include "tst_pandrelprocess.moc"
