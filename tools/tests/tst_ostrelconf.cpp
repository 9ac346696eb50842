/*
 * Runs the built ostrelconf program as a child process and checks its exit status, its two output
 * streams and the settings file it leaves. Each test works in a temporary folder passed with "-c"
 * or used as the working folder, so that no real settings are touched. The results are read back
 * through SetupConfiguration, the class the tool itself uses, as well as through the "list"
 * command. Most tests take their cases from a _data function, where placeholders such as "<dir>"
 * stand for paths known only once the test runs.
 */
#include <QDir>
#include <QFile>
#include <QtTest>

#include "childprocess.h"
#include "setupconfiguration.h"
#include "tempdir.h"

class tst_OstrelConf : public QObject
{
    Q_OBJECT
private slots:
    void writesAndLists();
    void addsOnlyPlugins_data();
    void addsOnlyPlugins();
    void settingsFolders_data();
    void settingsFolders();
    void linesFromInputOrPrivateFile_data();
    void linesFromInputOrPrivateFile();
    void commandLines_data();
    void commandLines();
    void damagedRecords_data();
    void damagedRecords();

private:
    // Returns what runProgram() returns, which the tests compare with the expected exit status.
    // The limit is 30 seconds, and a null `out` or `err` means that the caller does not look at
    // that stream.
    int run(const QStringList &arguments, QString *out = nullptr, QString *err = nullptr,
            const QString &workingDir = QString())
    {
        return tarntest::runProgram(tarntest::ChildProcess::binary(QStringLiteral("ostrelconf")), arguments, out, err,
                                    30000, workingDir);
    }
    // A file that loads as a plugin, with its path set by the build. Tests that need "add" to
    // succeed use it.
    const QString plugin = QStringLiteral(TARN_RECORDING_PLUGIN);
};

// Follows one settings file through adding, refusing a duplicate, reading back, removing and
// listing. The steps build on each other, so their order matters.
void tst_OstrelConf::writesAndLists()
{
    tarntest::TempDir t;
    const QString dir = t.filePath("settings");
    QString out;
    QString err;
    // The comma, space and quotes in the second parameter line would break it up if the settings
    // file did not escape them; the read-back and the listing below check that it returns whole.
    QCOMPARE(run({"-c", dir, "add", "b", plugin, "K=1", "x, \"y\""}), 0);
    // An empty instance name is a valid one and makes a record of its own.
    QCOMPARE(run({"-c", dir, "add", "", plugin}), 0);
    QCOMPARE(run({"-c", dir, "add", "a", plugin}, nullptr, &err), 0);
    // Refusing the second "b" must also leave the first one as it was, which the read-back of its
    // arguments shows.
    QCOMPARE(run({"-c", dir, "add", "b", plugin}, nullptr, &err), 1);
    QCOMPARE(err, QStringLiteral("Duplicate Prefix, or 2 plugins with no prefix \n"));

    // Only the owner may read the file that names the code the host loads.
    const QString file = dir + "/Ostrel.ini";
    // On Unix, Qt also reports the rights of the current user beside those of the owner. These
    // bits are masked out, so that what remains is exactly owner read and write, with nothing for
    // group or others.
    QCOMPARE(QFile::permissions(file) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    SetupConfiguration stored(file);
    // The records were added as "b", "" and "a" but come back sorted, the empty name first.
    QCOMPARE(stored.keys(), (QStringList{"", "a", "b"}));
    QCOMPARE(stored.value("b").arguments, (QStringList{"K=1", "x, \"y\""}));

    // The second removal finds no record and must fail, which shows that the first one was written
    // to the file.
    QCOMPARE(run({"-c", dir, "remove", "a"}), 0);
    QCOMPARE(run({"-c", dir, "remove", "a"}, nullptr, &err), 1);
    QCOMPARE(run({"-c", dir, "list"}, &out), 0);
    // The header line of a record has the name in brackets, and each parameter line follows with
    // four spaces before it.
    QCOMPARE(out, "[] " + plugin + "\n[b] " + plugin + "\n    K=1\n    x, \"y\"\n");
    QCOMPARE(run({"-c", dir, "bogus"}, nullptr, &err), 1);
    QVERIFY(err.startsWith("ostrelconf: unknown command \"bogus\"\nusage: ostrelconf"));
}

// A record of a file that is no plugin of this platform is refused with a
// message and status 1, and nothing is written.
void tst_OstrelConf::addsOnlyPlugins_data()
{
    QTest::addColumn<QString>("file");
    // Only the start of the message is given, because the reason in brackets comes from the plugin
    // loader and its wording can differ.
    QTest::addColumn<QString>("message"); // "<file>" for the file's path
    // This file fails the tool's readability test, so the loader is never asked and the message is
    // a different one from the rows below.
    QTest::newRow("missing") << "<dir>/gone.so" << "ostrelconf: cannot read file <file>; nothing added\n";
    QTest::newRow("text") << QStringLiteral(TARN_GARBAGE_PLUGIN)
                          << "ostrelconf: <file> is no plugin of this platform (";
    // The file has a root object, but not the kind the host takes, so the reason is expected to
    // begin with that object.
    QTest::newRow("other root object") << QStringLiteral(TARN_PLAINROOT_PLUGIN)
                                       << "ostrelconf: <file> is no plugin of this platform (The root object of ";
    QTest::newRow("a source file") << "<dir>/counter.tlv" << "ostrelconf: <file> is no plugin of this platform (";
}

void tst_OstrelConf::addsOnlyPlugins()
{
    QFETCH(QString, file);
    QFETCH(QString, message);
    tarntest::TempDir t;
    t.write("counter.tlv", "PROC main\nEND\n");
    // The path is completed first because the message then takes the finished path. The rows whose
    // file comes from the build hold no "<dir>" and stay as they are.
    file.replace("<dir>", t.path());
    message.replace("<file>", file);
    const QString dir = t.filePath("settings");
    // With one good record in place, the last check can show that the refused "add" neither
    // changed nor dropped what was there.
    QCOMPARE(run({"-c", dir, "add", "good", plugin}), 0);
    QString err;
    QCOMPARE(run({"-c", dir, "add", "bad", file}, nullptr, &err), 1);
    QVERIFY2(err.startsWith(message), qPrintable(err));
    QVERIFY(err.endsWith("; nothing added\n"));
    QCOMPARE(SetupConfiguration(dir + "/Ostrel.ini").keys(), QStringList{"good"});
}

// "-c" as every program takes it: a relative folder from the working folder;
// the root directory or no folder ends with status 1 and a message.
void tst_OstrelConf::settingsFolders_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("message"); // empty: accepted, the record in "<t>/cfg"
    // The program runs in "<t>/sub", so "../cfg" has to end up as "<t>/cfg".
    QTest::newRow("relative with ..") << QStringList{"-c", "../cfg"} << QString();
    QTest::newRow("root") << QStringList{"-c", "/"} << "ostrelconf: settings folder \"/\" refused: the root directory\n";
    // Going up from the root stays at the root, so more steps than the temporary folder is deep
    // always end there. The message gives both the text as typed and the folder it leads to.
    QTest::newRow("climbs to the root") << QStringList{"-c", "../../../../../../../../../../../.."}
                                        << "ostrelconf: settings folder \"../../../../../../../../../../../..\" (/) "
                                           "refused: the root directory\n";
    // An empty folder name is refused instead of falling back to the default settings folder.
    QTest::newRow("empty") << QStringList{"-c", ""} << "ostrelconf: no settings folder given with \"-c\"\n";
}

// Runs a full "add" with the given options, so an accepted folder is proved by the record found in
// it and a refused one by the status and the exact message.
void tst_OstrelConf::settingsFolders()
{
    QFETCH(QStringList, options);
    QFETCH(QString, message);
    tarntest::TempDir t;
    QVERIFY(QDir().mkpath(t.filePath("sub")));
    QString err;
    // The options go in front because the tool takes them only before the command.
    const int status = run(options + QStringList{"add", "a", plugin}, nullptr, &err, t.filePath("sub"));
    if (message.isEmpty()) {
        QCOMPARE(status, 0);
        QCOMPARE(SetupConfiguration(t.filePath("cfg/Ostrel.ini")).keys(), QStringList{"a"});
    } else {
        QCOMPARE(status, 1);
        QCOMPARE(err, message);
    }
    // Whether accepted or refused, the folder option must leave nothing in the working folder
    // itself.
    QCOMPARE(QDir(t.filePath("sub")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

// Secret parameter lines reach the record without standing on the command
// line: from standard input or from a file only its owner may read.
void tst_OstrelConf::linesFromInputOrPrivateFile_data()
{
    QTest::addColumn<QString>("from");      // "-", or a file's permissions in octal
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("stored"); // after "PERIOD=1"
    QTest::addColumn<QString>("error");

    // The second line has a comma and quotes, so these rows also check that such text passes
    // through the input and the settings file unchanged.
    const QStringList secret{"DBUSER=tarn", "DBPASSWORD=s3cret, \"quoted\""};
    const QByteArray text = "DBUSER=tarn\nDBPASSWORD=s3cret, \"quoted\"\n";
    QTest::newRow("standard input") << "-" << text << 0 << secret << QString();
    // The carriage return is dropped from the first line, and the second counts although no line
    // end follows it.
    QTest::newRow("no last line end, CR LF") << "-" << QByteArray("A=1\r\nB=2") << 0 << QStringList{"A=1", "B=2"}
                                             << QString();
    QTest::newRow("owner-only file") << "600" << text << 0 << secret << QString();
    // The tool only reads the file, so the right to write it is not required.
    QTest::newRow("owner read-only file") << "400" << text << 0 << secret << QString();
    QTest::newRow("group may read") << "640" << text << 1 << QStringList() << "may be read by others";
    QTest::newRow("others may read") << "604" << text << 1 << QStringList() << "may be read by others";
    // "none" is no mode: the test then creates no file and passes the path all the same.
    QTest::newRow("missing file") << "none" << text << 1 << QStringList() << "no file ";
}

// Uses QProcess directly instead of run(), since it has to feed standard input.
void tst_OstrelConf::linesFromInputOrPrivateFile()
{
    QFETCH(QString, from);
    QFETCH(QByteArray, input);
    QFETCH(int, status);
    QFETCH(QStringList, stored);
    QFETCH(QString, error);
    tarntest::TempDir t;
    const QString dir = t.filePath("settings");
    QString source = from;
    if (from != "-") {
        source = t.filePath("lines");
        if (from != "none") {
            t.write("lines", input);
            // Octal digits of owner, group and others, as chmod takes them.
            const int mode = from.toInt(nullptr, 8);
            // Qt keeps each class of rights in its own hexadecimal digit: owner, current user,
            // group, others. For "640" the mode splits into 6, 4 and 0, and the result is 0x6640,
            // with the owner's digit used for the current user too.
            const int owner = (mode >> 6) & 7;
            const int bits = (owner << 12) | (owner << 8) | (((mode >> 3) & 7) << 4) | (mode & 7);
            QVERIFY(QFile::setPermissions(source, QFileDevice::Permissions(bits)));
        }
    }

    QProcess conf;
    conf.start(tarntest::ChildProcess::binary(QStringLiteral("ostrelconf")),
               {"-c", dir, "add", "Demo", plugin, "PERIOD=1", "--lines", source});
    QVERIFY(conf.waitForStarted());
    // The input is sent in every row, but the tool reads it only for "-". Closing the channel
    // gives it the end of input, without which it would wait for more lines.
    conf.write(input);
    conf.closeWriteChannel();
    QVERIFY(conf.waitForFinished(30000));
    QCOMPARE(conf.exitCode(), status);
    // An empty expected text is contained in any output, so the rows that succeed do not check
    // standard error here.
    QVERIFY2(QString::fromLocal8Bit(conf.readAllStandardError()).contains(error), qPrintable(error));
    SetupConfiguration records(dir + "/Ostrel.ini");
    // A refused source must stop the whole "add"; the record may not appear with only the
    // "PERIOD=1" from the command line.
    if (status != 0) {
        QVERIFY(!records.contains("Demo"));
        return;
    }
    // Lines read through "--lines" come after those given as arguments, in the order they were
    // read.
    QCOMPARE(records.value("Demo").arguments, QStringList{"PERIOD=1"} + stored);
}

// Help on request, status 0; a command line that cannot be run names the
// argument at fault, then the usage, status 1, and writes nothing.
void tst_OstrelConf::commandLines_data()
{
    QTest::addColumn<QStringList>("arguments"); // "<dir>" the settings folder
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");  // the start of standard output
    QTest::addColumn<QString>("err");  // the start of standard error; then the usage when status is 1

    const QString usage = QStringLiteral("usage: ostrelconf [-c DIR] list\n");
    QTest::newRow("-h") << QStringList{"-h"} << 0 << usage << QString();
    QTest::newRow("--help") << QStringList{"--help"} << 0 << usage << QString();
    // Help is answered while the options are read, before the folder is looked at or a command is
    // asked for.
    QTest::newRow("-h after -c") << QStringList{"-c", "<dir>", "-h"} << 0 << usage << QString();
    QTest::newRow("unknown option") << QStringList{"--bogus"} << 1 << QString()
                                    << "ostrelconf: unknown option \"--bogus\"\n";
    QTest::newRow("unknown option after -c") << QStringList{"-c", "<dir>", "-x", "list"} << 1 << QString()
                                             << "ostrelconf: unknown option \"-x\"\n";
    QTest::newRow("unknown command") << QStringList{"-c", "<dir>", "lst"} << 1 << QString()
                                     << "ostrelconf: unknown command \"lst\"\n";
    QTest::newRow("no command") << QStringList{"-c", "<dir>"} << 1 << QString() << "ostrelconf: no command given\n";
    // Without "-c" this would concern the default settings folder, but the missing command is
    // refused before any settings are opened.
    QTest::newRow("nothing") << QStringList() << 1 << QString() << "ostrelconf: no command given\n";
    // After the command, an extra argument that begins with a dash is reported as an option and
    // any other as an unexpected argument, as the next row shows.
    QTest::newRow("list with an option") << QStringList{"-c", "<dir>", "list", "--all"} << 1 << QString()
                                         << "ostrelconf: unknown option \"--all\"\n";
    QTest::newRow("list with a word") << QStringList{"-c", "<dir>", "list", "a"} << 1 << QString()
                                      << "ostrelconf: unexpected argument \"a\"\n";
    QTest::newRow("add without a file") << QStringList{"-c", "<dir>", "add", "a"} << 1 << QString()
                                        << "ostrelconf: add needs an instance name and a file\n";
    QTest::newRow("remove without a name") << QStringList{"-c", "<dir>", "remove"} << 1 << QString()
                                           << "ostrelconf: remove needs an instance name\n";
    QTest::newRow("remove with two names") << QStringList{"-c", "<dir>", "remove", "a", "b"} << 1 << QString()
                                           << "ostrelconf: unexpected argument \"b\"\n";
    // The plugin path is given so that the argument count passes and the fault lies in "--lines"
    // alone: it has to be followed by exactly one argument.
    QTest::newRow("--lines without its argument")
        << QStringList{"-c", "<dir>", "add", "a", "<plugin>", "--lines"} << 1 << QString()
        << "ostrelconf: \"--lines\" takes one argument, - or a file, and stands last\n";
    // The tool takes the missing folder as an empty one, so the message is the same as for "-c"
    // with an empty name.
    QTest::newRow("-c without a folder") << QStringList{"-c"} << 1 << QString()
                                         << "ostrelconf: no settings folder given with \"-c\"\n";
}

void tst_OstrelConf::commandLines()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);
    tarntest::TempDir t;
    const QString dir = t.filePath("settings");
    // Created beforehand, so that the checks at the end can list it and find it still empty.
    QVERIFY(QDir().mkpath(dir));
    arguments.replaceInStrings("<dir>", dir).replaceInStrings("<plugin>", plugin);
    QString stdOut;
    QString stdErr;
    // From an empty working folder, so that nothing lands in a default one.
    QCOMPARE(run(arguments, &stdOut, &stdErr, t.path()), status);
    // An empty expected text matches any output. Where a stream must really be empty, the checks
    // below test it.
    QVERIFY2(stdOut.startsWith(out), qPrintable(stdOut));
    QVERIFY2(stdErr.startsWith(err), qPrintable(stdErr));
    if (status == 0) {
        QCOMPARE(stdErr, QString());
        // The last usage line shows that the whole text was printed, not only its start.
        QVERIFY(stdOut.contains("ostrelconf -h|--help\n"));
    } else if (!err.contains("\"-c\"")) {
        // Looks at what follows directly after the expected message. The row about "-c" without a
        // folder is left out because the folder check reports its error without the usage.
        QVERIFY2(stdErr.mid(err.size()).startsWith("usage: ostrelconf"), qPrintable(stdErr));
        QCOMPARE(stdOut, QString());
    }
    // No row may write anything, be it help or refusal, in the settings folder or beside it.
    QCOMPARE(QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    QCOMPARE(QDir(t.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"settings"});
}

// A records file cut short or overwritten: every command tells it, list ends
// with status 1, add keeps a copy before it writes the complete records and
// the new one; "cannot write" is never said for a file that was written. An
// empty file holds no records. Without room for the copy nothing is written.
void tst_OstrelConf::damagedRecords_data()
{
    QTest::addColumn<QString>("damage"); // "cut", "garbage" or "empty"
    // Set for the case in which the copy cannot be written, which has to stop the rewrite.
    QTest::addColumn<bool>("noRoom");    // no file larger than 4 KB may be written
    QTest::newRow("cut to 60 %") << "cut" << false;
    QTest::newRow("garbage") << "garbage" << false;
    QTest::newRow("empty") << "empty" << false;
    QTest::newRow("garbage, no room for the copy") << "garbage" << true;
}

// Builds a file of three records, damages it in place, and then runs "list" and "add" on it. What
// should be listed or kept is taken from reading the damaged file in this process, so the test
// need not know how many records survive a cut.
void tst_OstrelConf::damagedRecords()
{
    QFETCH(QString, damage);
    QFETCH(bool, noRoom);
    tarntest::TempDir t;
    const QString dir = t.filePath("settings");
    const QString file = dir + "/Ostrel.ini";
    for (const QString instance : {"a", "b", "c"})
        QCOMPARE(run({"-c", dir, "add", instance, plugin, "K=" + instance}), 0);
    QByteArray content;
    {
        // The block closes the file, so the new content is on its way to disk before anything
        // reads it again.
        QFile settings(file);
        QVERIFY(settings.open(QIODevice::ReadWrite));
        content = settings.readAll();
        if (damage == "cut") {
            // Whole-number arithmetic: of 1000 bytes the first 600 stay.
            content = content.left(content.size() * 6 / 10);
        } else if (damage == "garbage") {
            // Twice the 4096 bytes allowed in the case without room, so a full copy cannot fit
            // under that limit.
            content = tarntest::garbageBytes(8192);
        } else {
            content.clear();
        }
        // The file is emptied and rewritten in place, which keeps its permissions. The seek is
        // needed because reading left the position at the old end, and writing there would put a
        // gap of zero bytes in front.
        QVERIFY(settings.resize(0));
        QVERIFY(settings.seek(0));
        QCOMPARE(settings.write(content), qint64(content.size()));
    }
    // What can be read of it, as the host reads it.
    const SetupConfiguration read(file);
    // An empty file counts as one without records, not as a damaged one.
    QCOMPARE(read.isDamaged(), damage != "empty");
    QString listing;
    // Repeats the form that "list" prints. Each instance was given "K=" and its own name, so the
    // name fills both places.
    for (const PluginA &record : read.values())
        listing += QStringLiteral("[%1] %2\n    K=%1\n").arg(record.nameInstance, record.plugin);
    const QString told = read.isDamaged() ? "ostrelconf: " + read.damageText() + "\n" : QString();

    QString out;
    QString err;
    // "list" still prints the records that could be read, even when it ends with status 1.
    QCOMPARE(run({"-c", dir, "list"}, &out, &err), read.isDamaged() ? 1 : 0);
    QCOMPARE(out, listing);
    QCOMPARE(err, told);

    int status;
    if (noRoom) {
        // The shell ignores the signal for a file that grows too large, and that setting survives
        // exec, so a write beyond 4096 bytes fails with an error the tool can handle instead of
        // ending it. The program path becomes "$0" and the rest "$@", so each argument arrives
        // unchanged.
        status = tarntest::runProgram("/bin/sh",
                                      {"-c", "trap '' XFSZ; exec prlimit --fsize=4096 -- \"$0\" \"$@\"",
                                       tarntest::ChildProcess::binary(QStringLiteral("ostrelconf")), "-c", dir,
                                       "add", "E", plugin},
                                      &out, &err);
    } else {
        status = run({"-c", dir, "add", "E", plugin}, &out, &err);
    }
    QVERIFY2(!err.contains("cannot write"), qPrintable(err));
    const QStringList copies = QDir(dir).entryList({"Ostrel.ini.*.bak"}, QDir::Files);
    if (noRoom) {
        // The damage is told first and the reason for not rewriting last.
        QCOMPARE(status, 1);
        QVERIFY2(err.startsWith(told), qPrintable(err));
        QVERIFY2(err.endsWith("\nostrelconf: no copy of the damaged file could be kept, so it is not rewritten\n"),
                 qPrintable(err));
        // A copy that could not be completed must not be left behind as if it were a good one.
        QCOMPARE(copies, QStringList());
        QFile settings(file);
        QVERIFY(settings.open(QIODevice::ReadOnly));
        // The damaged file is still there byte for byte, so nothing that might be recovered from
        // it is lost.
        QCOMPARE(settings.readAll(), content);
        return;
    }
    QCOMPARE(status, 0);
    if (!read.isDamaged()) {
        QCOMPARE(err, QString());
        QCOMPARE(copies, QStringList());
    } else {
        // Exactly one copy is expected, although "list" ran on the same damaged file before: only
        // a command that rewrites makes one.
        QCOMPARE(copies.size(), 1);
        const QString copy = dir + "/" + copies.first();
        QCOMPARE(err, told + "ostrelconf: the damaged file is kept in " + copy + "\n");
        QFile kept(copy);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        // The copy has to hold the damaged bytes themselves, not just the records that could be
        // read from them.
        QCOMPARE(kept.readAll(), content);
    }
    const SetupConfiguration written(file);
    QVERIFY(!written.isDamaged());
    // Capital letters sort before small ones, so "E" stands ahead of the surviving names.
    QCOMPARE(written.keys(), QStringList(QStringList{"E"} + read.keys()));
    // After the rewrite the file is whole again, so "list" succeeds and has nothing to report.
    QCOMPARE(run({"-c", dir, "list"}, &out, &err), 0);
    QCOMPARE(err, QString());
}

// The tests need no window, so this main creates a QCoreApplication and runs without a display.
// The moc file is included after it because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(tst_OstrelConf)
#include "tst_ostrelconf.moc"
