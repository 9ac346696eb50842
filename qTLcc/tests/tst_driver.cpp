// The compiler's command line, diagnostic lines, summary and exit status.
#include "childprocess.h"
#include "compilerrun.h"
#include "fullfilesystem.h"
#include "tempdir.h"

#include <QtTest>

namespace {

const QByteArray helpLines = "--help  -h Help menu\n"
                             "-o  Output File\n"
                             "-I  Include Directory\n"
                             "Example:   qTLcc -I/usr/local/include/tolv -oScanner.p1 Scanner.tlv\n";

const QByteArray movRecord = "INSTRUCTIONS,0,1,800,a.tlv\n     mov\n     @A\n     5\n";

} // namespace

// Each test builds a fresh folder, runs the real binary there and compares whole byte strings, so
// a changed blank or a different order of diagnostics fails as well.
class TestDriver : public QObject
{
    Q_OBJECT

private slots:
    void noArguments();
    void help();
    void missingSource();
    void arguments_data();
    void arguments();
    void diagnosticQuoting_data();
    void diagnosticQuoting();
    void warningNotCounted();
    void outputCannotBeOpened();
    void outputThatIsAnInputIsRefused_data();
    void outputThatIsAnInputIsRefused();
    void failedWriteIsReported();
    void fullDiskKeepsOlderOutput_data();
    void fullDiskKeepsOlderOutput();
    void existingOutputTruncated();
};

void TestDriver::noArguments()
{
    tarntest::TempDir dir;
    const CompilerRun run = runCompiler(dir.path(), {});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.standardError, summary(0));
    QVERIFY(run.outputExists);
    QCOMPARE(run.output, QByteArray());
}

void TestDriver::help()
{
    tarntest::TempDir dir;
    const CompilerRun run = runCompiler(dir.path(), {"--help"});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.standardError, helpLines + summary(0));
    QVERIFY(run.outputExists);

    // Help is printed once for each option given, while the summary still comes once at the end.
    const CompilerRun shortForm = runCompiler(dir.path(), {"-h", "-h"});
    QCOMPARE(shortForm.standardError, helpLines + helpLines + summary(0));
}

void TestDriver::missingSource()
{
    tarntest::TempDir dir;
    dir.write("a.tlv", "mov @A, 5\n");
    // The missing file comes first to show that the compiler goes on to a.tlv. The error is
    // counted in the summary, yet the exit status stays 0.
    const CompilerRun run = runCompiler(dir.path(), {"nosuch.tlv", "a.tlv"});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.standardError,
             "\"compiler error;0;args[];E020 Could not open this file nosuch.tlv\"\n" + summary(1));
    QCOMPARE(run.output, movRecord);
}

// Each row: arguments; the file expected to hold the output; include
// directories are checked by a source that includes "h.h" from inc/.
void TestDriver::arguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QByteArray>("expected");
    const QByteArray included = "INSTRUCTIONS,0,1,800,inc/h.h\n     mov\n     @H\n     1\n";
    QTest::newRow("name glued to -o") << QStringList{"-oout.p1", "a.tlv"} << "out.p1" << movRecord;
    QTest::newRow("name after -o") << QStringList{"-o", "out.p1", "a.tlv"} << "out.p1" << movRecord;
    QTest::newRow("one character glued to -o") << QStringList{"a.tlv", "-oX"} << "X" << movRecord;
    QTest::newRow("-o last keeps default") << QStringList{"a.tlv", "-o"} << "qTLcc.p1" << movRecord;
    // -x is skipped and -o keeps waiting, so out.p1 is still taken as the output name and not as a
    // source.
    QTest::newRow("dash argument between -o and name")
        << QStringList{"-o", "-x", "out.p1", "a.tlv"} << "out.p1" << movRecord;
    QTest::newRow("unknown options ignored") << QStringList{"-q", "--verbose", "a.tlv"} << "qTLcc.p1"
                                             << movRecord;
    QTest::newRow("include glued") << QStringList{"-Iinc", "b.tlv"} << "qTLcc.p1" << included;
    QTest::newRow("include after -I") << QStringList{"-I", "inc", "b.tlv"} << "qTLcc.p1" << included;
    // Looking for -o anywhere in an argument would take -Imy-old for an output option; only its
    // beginning may decide.
    QTest::newRow("include containing -o is an include")
        << QStringList{"-Imy-old", "-Iinc", "b.tlv"} << "qTLcc.p1" << included;
    QTest::newRow("one-character include glued") << QStringList{"-I.", "a.tlv"} << "qTLcc.p1" << movRecord;
}

void TestDriver::arguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, output);
    QFETCH(QByteArray, expected);
    tarntest::TempDir dir;
    dir.write("a.tlv", "mov @A, 5\n");
    dir.write("b.tlv", "#include <h.h>\n");
    dir.write("inc/h.h", "mov @H, 1\n");
    const CompilerRun run = runCompiler(dir.path(), arguments, output);
    QCOMPARE(run.standardError, summary(0));
    QCOMPARE(run.output, expected);
    // Nothing else was written next to the sources.
    const QStringList names = QDir(dir.path()).entryList(QDir::Files);
    // The three are a.tlv, b.tlv and the one output; inc/h.h lies in a subfolder and is not
    // listed. A stray qTLcc.p1 beside a named output would make four.
    QCOMPARE(names.size(), 3);
}

void TestDriver::diagnosticQuoting_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("backslash escaped") << "a\\b.tlv"
                                       << QByteArray("\"compiler error;0;args[];E020 Could not open this file a\\\\b.tlv\"\n");
    QTest::newRow("quotes removed from names") << "\"q.tlv\""
                                               << QByteArray("\"compiler error;0;args[];E020 Could not open this file q.tlv\"\n");
    // Only the two blanks at the end disappear. The two in front follow the message's own
    // separating blank, which gives three before sp.tlv.
    QTest::newRow("blanks trimmed") << "  sp.tlv  "
                                    << QByteArray("\"compiler error;0;args[];E020 Could not open this file   sp.tlv\"\n");
    // These bytes come back unchanged only where the local encoding is UTF-8, since runCompiler
    // converts with toLocal8Bit.
    QTest::newRow("non-ASCII kept") << QString::fromUtf8("z\xc3\xa4.tlv")
                                    << QByteArray("\"compiler error;0;args[];E020 Could not open this file z\xc3\xa4.tlv\"\n");
}

void TestDriver::diagnosticQuoting()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, line);
    tarntest::TempDir dir;
    const CompilerRun run = runCompiler(dir.path(), {name});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.standardError, line + summary(1));
}

void TestDriver::warningNotCounted()
{
    tarntest::TempDir dir;
    const CompilerRun run = compileSource(dir.path(), "\n#undef NOPE\n", "a.tlv");
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.standardError, warningLine(2, "a.tlv", "E015 could not '#undef' NOPE") + summary(0));
}

void TestDriver::outputCannotBeOpened()
{
    tarntest::TempDir dir;
    dir.write("a.tlv", "mov @A, 5\nbad\n");
    const CompilerRun run = runCompiler(dir.path(), {"-onodir/x.p1", "a.tlv"});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.standardError, errorLine(-1, "optcode", "E000 cannot open tmp file nodir/x.p1")
                                    + errorLine(2, "a.tlv", "E012 instruction does not exist bad")
                                    + summary(2));
}

void TestDriver::outputThatIsAnInputIsRefused_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("victim");
    QTest::newRow("source") << QStringList{"-oa.tlv", "a.tlv"} << "a.tlv";
    // Different spelling, same file: comparing the names as plain text would miss it.
    QTest::newRow("source by another path") << QStringList{"-o", "./sub/../a.tlv", "a.tlv"} << "a.tlv";
    // inc/h.h is not among the arguments as a source, so a check of the listed sources alone would
    // let it be overwritten.
    QTest::newRow("included file") << QStringList{"-oinc/h.h", "-Iinc", "b.tlv"} << "inc/h.h";
}

void TestDriver::outputThatIsAnInputIsRefused()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, victim);
    tarntest::TempDir dir;
    dir.write("a.tlv", "mov @A, 5\n");
    dir.write("b.tlv", "#include h.h\n");
    dir.write("inc/h.h", "mov @H, 1\n");
    // The path ./sub/../a.tlv resolves only when sub exists.
    QDir(dir.path()).mkdir("sub");
    QFile before(dir.filePath(victim));
    QVERIFY(before.open(QIODevice::ReadOnly));
    const QByteArray content = before.readAll();
    before.close();

    const CompilerRun run = runCompiler(dir.path(), arguments, victim);
    QCOMPARE(run.exitCode, 0);
    // A separate -o takes the name from the next argument; a glued one such as -oa.tlv loses its
    // first two characters and leaves a.tlv.
    const QString given = arguments.at(0) == "-o" ? arguments.at(1) : arguments.at(0).mid(2);
    QCOMPARE(run.standardError, errorLine(-1, "optcode", "E002 output file is a source file " + given)
                                    + summary(1));
    QCOMPARE(run.output, content);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 2);
}

void TestDriver::failedWriteIsReported()
{
    // A file-size limit makes the writes fail part way, as a full disk does.
    tarntest::TempDir dir;
    QByteArray source;
    // A record takes at least 51 bytes here, so 2000 of them pass 100,000 bytes, well beyond a
    // limit of four blocks of 512 or 1024 bytes.
    for (int i = 0; i < 2000; ++i)
        source += "mov @A, " + QByteArray::number(i) + "\n";
    dir.write("a.tlv", source);
    const QString program = tarntest::ChildProcess::binary("qTLcc");
    QString err;
    // Going over the limit raises XFSZ, which would kill the process. The shell ignores it and
    // exec passes that on, so the write returns an error that the compiler can report. The program
    // path arrives as $0 and needs no quoting inside the script.
    const int status = tarntest::runProgram(
        "/bin/sh", {"-c", "trap '' XFSZ; ulimit -f 4; exec \"$0\" a.tlv", program}, nullptr, &err,
        30000, dir.path());
    // A failed write gives exit status 1, unlike errors in the source or an output that cannot be
    // opened, which leave it at 0.
    QCOMPARE(status, 1);
    QCOMPARE(err.toLocal8Bit(), errorLine(-1, "optcode", "E001 cannot write " + dir.path() + "/qTLcc.p1")
                                    + summary(1));
    // No partial output is left behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"a.tlv"});
}

void TestDriver::fullDiskKeepsOlderOutput_data()
{
    QTest::addColumn<int>("statements");
    // One record fits Qt's write buffer: it is written only at the end.
    QTest::newRow("small output") << 1;
    QTest::newRow("output beyond the write buffer") << 2000;
}

void TestDriver::fullDiskKeepsOlderOutput()
{
    QFETCH(int, statements);
    tarntest::FullFilesystem fs;
    if (!fs.isValid())
        QSKIP(qPrintable(fs.reason()));
    QByteArray source;
    for (int i = 0; i < statements; ++i)
        source += "mov @A, " + QByteArray::number(i) + "\n";
    const QByteArray older = "INSTRUCTIONS,0,1,800,older.tlv\n     mov\n     @B\n     1\n";
    // Both files must be in place before the file system is filled. The older record names @B, so
    // it cannot be mistaken for new output.
    QVERIFY(!fs.write("a.tlv", source).isEmpty() && !fs.write("X.p1", older).isEmpty());
    QVERIFY(fs.fill());

    const CompilerRun run = runCompiler(fs.path(), {"-oX.p1", "a.tlv"}, "X.p1");
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.standardError, errorLine(-1, "optcode", "E001 cannot write X.p1") + summary(1));
    QCOMPARE(run.output, older);
    // Sorting by name puts the capital X before a. The outer parentheses keep the comma in the
    // braces from splitting the macro's arguments.
    QCOMPARE(QDir(fs.path()).entryList(QDir::Files, QDir::Name), (QStringList{"X.p1", "a.tlv"}));
}

void TestDriver::existingOutputTruncated()
{
    tarntest::TempDir dir;
    dir.write("qTLcc.p1", "old content that is longer than the new\n");
    dir.write("a.tlv", "mov @A, 5\n");
    const CompilerRun run = runCompiler(dir.path(), {"a.tlv"});
    QCOMPARE(run.output, movRecord);
}

QTEST_GUILESS_MAIN(TestDriver)
#include "tst_driver.moc"
