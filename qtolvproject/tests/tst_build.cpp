// The build driver with stand-in tools: command lines, working folders and
// the pane's echo for the three kinds of project, the diagnostics list and a
// click on a diagnostic, and the faults that stop a build. Then the real
// compiler and linker of this build on two corpus programs.
#include "childprocess.h"
#include "codeeditor.h"
#include "dialogdriver.h"
#include "editwindows.h"
#include "idetestenv.h"
#include "signalwaiter.h"
#include "stubtools.h"
#include "tempdir.h"
#include "tolvmainwindow.h"

#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QtTest>

using namespace tarntest;

namespace {
// The marker keeps a file that cannot be opened apart from an empty one, and shows up in the
// failure text of a comparison.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The cast is unchecked, so the central widget has to stay a QPlainTextEdit.
QString pane(TolvMainWindow &window)
{
    return static_cast<QPlainTextEdit *>(window.centralWidget())->toPlainText();
}

// Finds the list by its object name; renaming the widget gives null here, which the callers below
// do not test for.
QListWidget *diagnostics(TolvMainWindow &window)
{
    return window.findChild<QListWidget *>(QStringLiteral("listWidgetErrors"));
}

QStringList listed(TolvMainWindow &window)
{
    QStringList lines;
    QListWidget *list = diagnostics(window);
    for (int i = 0; i < list->count(); ++i)
        lines << list->item(i)->text();
    return lines;
}

// Items have no widget of their own, and visualItemRect() answers in viewport coordinates, so the
// mouse event goes to the viewport. The row must exist and be laid out in view, which is why the
// test shows its window first.
void click(TolvMainWindow &window, int row)
{
    QListWidget *list = diagnostics(window);
    const QRect rect = list->visualItemRect(list->item(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
}
} // namespace

class tst_Build : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void commandLines_data();
    void commandLines();
    void buildWithNoProjectOpen();
    void diagnosticsListAndClick();
    void faultsStopTheBuild_data();
    void faultsStopTheBuild();
    void realTools();

private:
    // Reads the project text into a main window that uses the stubs.
    void open(TolvMainWindow &window, const QByteArray &project);
    // Works on a copy because replace() changes the string in place. With the root /tmp/x,
    // "<T>/proj" becomes "/tmp/x/proj".
    QString t(const QString &text) const { return QString(text).replace(QLatin1String("<T>"), m_root); }
    TempDir m_dir;
    // Root without symbolic links; set once in initTestCase() and used by the stubs, the projects
    // and the expected texts.
    QString m_root;
};

void tst_Build::initTestCase()
{
    idetest::redirectSettings(m_dir.filePath(QStringLiteral("settings")));
    // The stub scripts record "pwd -P", which resolves symbolic links. If the temporary folder lay
    // behind a link, a path that was not canonical would never match the recorded one.
    m_root = QDir(m_dir.path()).canonicalPath();
    QDir().mkpath(m_root + QStringLiteral("/proj"));
}

// Runs before each test function and each data row. Constructing the stubs brings back a tool that
// the previous row removed, and the calls below drop its recorded runs, modes and error lines, so
// rows do not depend on their order.
void tst_Build::init()
{
    StubTools stubs(m_root);
    stubs.takeCalls();
    for (const QString &tool : {QStringLiteral("qTLcc"), QStringLiteral("qTLco")}) {
        stubs.setMode(tool, QString());
        stubs.setErrorLines(tool, {});
    }
}

// The text is written to disk first, then the window is given its name, and slot_saveProjectFile()
// makes it read that file. A second call on the same window replaces the project, as the
// diagnostics test does.
void tst_Build::open(TolvMainWindow &window, const QByteArray &project)
{
    window.setToolFolder(m_root + QStringLiteral("/tools"));
    window.SetProjectFile(m_dir.write(QStringLiteral("proj/p.tolv"), t(QString::fromUtf8(project)).toUtf8()));
    window.slot_saveProjectFile();
}

// The runs in "calls" are compared whole and in order, while each part of "echo" only has to occur
// somewhere in the pane. An empty "linkList" means that the list file is not checked. The <T>
// marks are filled in by t() when the row is used.
void tst_Build::commandLines_data()
{
    QTest::addColumn<QByteArray>("project");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QStringList>("echo");
    QTest::addColumn<QByteArray>("linkList");

    // Both sources go into one compiler run. The intermediate file takes its name from the target,
    // prog.co giving prog.p1, and the linker gets that file. The echo puts a space after each
    // argument, hence the one before each line end.
    QTest::newRow("single target")
        << QByteArray("includes += -I<T>/inc\ntarget = <T>/proj/prog.co\nsources += a.tlv b.tlv\n")
        << QStringList{"qTLcc|<T>/proj|-I<T>/inc|-o<T>/proj/prog.p1|a.tlv|b.tlv",
                       "qTLco|<T>/proj|-o<T>/proj/prog.co|<T>/proj/prog.p1"}
        << QStringList{"\n<T>/tools/qTLcc -I<T>/inc -o<T>/proj/prog.p1 a.tlv b.tlv \n",
                       "-o<T>/proj/prog.co <T>/proj/prog.p1 \n"}
        << QByteArray();
    // A .tolvlst target compiles each source by itself and links only after the last compilation.
    // The output names come from the sources, with the suffix replaced whatever its case: b.TLV
    // gives b.p1 and then b.co. The list file names the linked files in source order.
    QTest::newRow("independent linking")
        << QByteArray("includes += -I<T>/inc\ntarget = <T>/proj/set.tolvlst\nsources += a.tlv\nsources += b.TLV\n")
        << QStringList{"qTLcc|<T>/proj|-I<T>/inc|a.tlv|-oa.p1", "qTLcc|<T>/proj|-I<T>/inc|b.TLV|-ob.p1",
                       "qTLco|<T>/proj|-oa.co|a.p1", "qTLco|<T>/proj|-ob.co|b.p1"}
        << QStringList{"Compiling a.tlv\n-I<T>/inc a.tlv -oa.p1 \n", "Compiling b.TLV\n-I<T>/inc b.TLV -ob.p1 \n",
                       "-oa.co a.p1 ", "-ob.co b.p1 "}
        << QByteArray("a.co\nb.co\n");
    // Without a target the compiler runs in the tool folder instead of the project's, with a fixed
    // output name, and the linker is not run.
    QTest::newRow("no output file")
        << QByteArray("sources += a.tlv\n") << QStringList{"qTLcc|<T>/tools|-o./qtolvmgr.p1|a.tlv"}
        << QStringList{"\n<T>/tools/qTLcc -o./qtolvmgr.p1 a.tlv \n",
                       "The project has no output file: nothing was linked.\n"}
        << QByteArray();
}

void tst_Build::commandLines()
{
    QFETCH(QByteArray, project);
    QFETCH(QStringList, calls);
    QFETCH(QStringList, echo);
    QFETCH(QByteArray, linkList);
    // A list left by an earlier row or test would otherwise be able to satisfy the comparison at
    // the end.
    QFile::remove(m_root + QStringLiteral("/proj/set.tolvlst"));

    TolvMainWindow window;
    open(window, project);
    window.slot_build();

    QStringList expected;
    for (const QString &call : calls)
        expected << t(call);
    QCOMPARE(StubTools(m_root).takeCalls(), expected);
    const QString text = pane(window);
    for (const QString &part : echo)
        QVERIFY2(text.contains(t(part)), qPrintable(t(part) + QStringLiteral("\n---- not in ----\n") + text));
    // The message for a tool that overran its time limit ends in "was stopped."; a normal build
    // must not show that word.
    QVERIFY(!text.contains(QStringLiteral("stopped")));
    if (!linkList.isEmpty())
        QCOMPARE(readAll(m_root + QStringLiteral("/proj/set.tolvlst")), linkList);
}

void tst_Build::buildWithNoProjectOpen()
{
    // The compiler runs in the IDE's folder without a source; nothing is
    // linked.
    TolvMainWindow window;
    window.setToolFolder(m_root + QStringLiteral("/tools"));
    window.slot_build();
    // The recorded line ends right after the output option: with no source there is no further
    // argument and so no further "|".
    QCOMPARE(StubTools(m_root).takeCalls(), QStringList{t(QStringLiteral("qTLcc|<T>/tools|-o./qtolvmgr.p1"))});
    const QString text = pane(window);
    for (const QString &part : {t(QStringLiteral("\n<T>/tools/qTLcc -o./qtolvmgr.p1 \n")),
                                QStringLiteral("The project has no output file: nothing was linked.\n")})
        QVERIFY2(text.contains(part), qPrintable(part + QStringLiteral("\n---- not in ----\n") + text));
    QVERIFY(!text.contains(QStringLiteral("stopped")));
}

void tst_Build::diagnosticsListAndClick()
{
    // Thirty lines, so that the highest line number used below, 25, exists in both files.
    QByteArray lines;
    for (int i = 1; i <= 30; ++i)
        lines += "line " + QByteArray::number(i) + '\n';
    const QString a = m_dir.write(QStringLiteral("proj/a.tlv"), lines);
    const QString b = m_dir.write(QStringLiteral("proj/b.tlv"), lines);
    StubTools stubs(m_root);
    const QString error12 = t(QStringLiteral("compiler error;12;<T>/proj/a.tlv;Undefined"));
    const QString error2 = t(QStringLiteral("compiler error;2;<T>/proj/a.tlv;Another"));
    const QString warning = t(QStringLiteral("compiler warning;3;<T>/proj/b.tlv;Unused"));
    const QString linker = t(QStringLiteral("linker error;25;<T>/proj/b.tlv;E140: Notifier without a home"));
    // The tools print a diagnostic inside double quotes; the list shows it without them, while the
    // pane keeps the raw line.
    auto quoted = [](const QString &line) { return QLatin1Char('"') + line + QLatin1Char('"'); };
    // One line comes twice, the order is not the sorted one, and the last line is an unquoted
    // summary that belongs in the pane but not in the list.
    stubs.setErrorLines(QStringLiteral("qTLcc"), {quoted(error12), quoted(warning), quoted(error12), quoted(error2),
                                                  QStringLiteral("3  Errors Pass 1 ")});
    stubs.setErrorLines(QStringLiteral("qTLco"), {quoted(linker)});

    TolvMainWindow window;
    window.show();
    open(window, "target = <T>/proj/prog.co\nsources += a.tlv b.tlv\n");
    window.slot_build();
    // The repeated line is listed once and the compiler's lines are sorted as text, not by number:
    // "12" comes before "2" because '1' is less than '2'. The linker's line follows those of the
    // compiler.
    QCOMPARE(listed(window), (QStringList{error12, error2, warning, linker}));
    QVERIFY(pane(window).contains(QStringLiteral("3  Errors Pass 1")));
    QVERIFY(pane(window).contains(quoted(error12)));

    // Independent linking: each compiler run lists its lines once.
    open(window, "target = <T>/proj/set.tolvlst\nsources += a.tlv b.tlv\n");
    window.slot_build();
    // Two sources make two compiler runs with three distinct lines each, then two linker runs with
    // one each: eight rows. Repeats are dropped within a run but not between runs, and the four
    // rows of the previous build are gone.
    QCOMPARE(listed(window), (QStringList{error12, error2, warning, error12, error2, warning, linker, linker}));

    // A click opens the file at the line; another file shows in the same window.
    click(window, 0);
    // A QPointer turns null when the window is deleted, which the wait further down relies on.
    QPointer<EditWindows> shown = window.ErrorWindow();
    QVERIFY(shown);
    QVERIFY(shown->isVisible());
    QCOMPARE(shown->currentFile(), a);
    QCOMPARE(shown->editor()->textCursor().blockNumber(), 11);
    // The click also replaces the pane's text with the fields of the diagnostic, split at the
    // semicolons, one to a line.
    QCOMPARE(pane(window), t(QStringLiteral("compiler error\n12\n<T>/proj/a.tlv\nUndefined\n")));
    click(window, 6);
    QCOMPARE(window.ErrorWindow(), shown.data());
    QCOMPARE(shown->currentFile(), b);
    QCOMPARE(shown->editor()->textCursor().blockNumber(), 24);

    // Once it is closed, the next click opens a new one.
    QVERIFY(shown->close());
    // The main window forgets the closed window at once, but the object itself is deleted later
    // from the event loop, so that part has to be waited for.
    QCOMPARE(window.ErrorWindow(), nullptr);
    QVERIFY(waitUntil([&] { return shown.isNull(); }));
    click(window, 1);
    QVERIFY(window.ErrorWindow());
    QCOMPARE(window.ErrorWindow()->currentFile(), a);
    QCOMPARE(window.ErrorWindow()->editor()->textCursor().blockNumber(), 1);
}

// Every row builds the sources a.tlv and b.tlv. "fault" is a stub mode, or "missing" to delete the
// compiler, or empty for a compiler that works. Where the compiler fails, "calls" ends at a.tlv:
// b.tlv is not compiled and nothing is linked. A message that ends in a colon and a space is
// followed by a reason that is not compared.
void tst_Build::faultsStopTheBuild_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QString>("message");

    const QString list = QStringLiteral("<T>/proj/set.tolvlst");
    QTest::newRow("missing compiler") << list << "missing" << QStringList{}
                                      << "qTLcc could not be started: ";
    QTest::newRow("compiler crashes") << list << "crash" << QStringList{"qTLcc|<T>/proj|a.tlv|-oa.p1"}
                                      << "qTLcc crashed: ";
    QTest::newRow("compiler too slow") << list << "sleep" << QStringList{"qTLcc|<T>/proj|a.tlv|-oa.p1"}
                                       << "qTLcc did not finish within 3000 ms and was stopped.";
    // The folder is checked before a tool is started, so no run is recorded.
    QTest::newRow("missing folder") << "<T>/nowhere/set.tolvlst" << "" << QStringList{}
                                    << "The target folder <T>/nowhere does not exist.";
    // The target is an existing folder, which cannot be opened as a file whatever the user's
    // permissions. The list is written last, so all four runs take place before the fault shows.
    QTest::newRow("link list not writable") << "<T>/proj/adir.tolvlst" << ""
                                            << QStringList{"qTLcc|<T>/proj|a.tlv|-oa.p1", "qTLcc|<T>/proj|b.tlv|-ob.p1",
                                                           "qTLco|<T>/proj|-oa.co|a.p1", "qTLco|<T>/proj|-ob.co|b.p1"}
                                            << "Cannot write the link list <T>/proj/adir.tolvlst: ";
}

void tst_Build::faultsStopTheBuild()
{
    QFETCH(QString, target);
    QFETCH(QString, fault);
    QFETCH(QStringList, calls);
    QFETCH(QString, message);
    StubTools stubs(m_root);
    if (fault == QLatin1String("missing"))
        stubs.remove(QStringLiteral("qTLcc"));
    else
        stubs.setMode(QStringLiteral("qTLcc"), fault);
    // An earlier link list, to show that a build which stops leaves it as it was.
    const QString oldList = m_dir.write(QStringLiteral("proj/set.tolvlst"), "old.co\nkept.co\n");
    QDir().mkpath(m_root + QStringLiteral("/proj/adir.tolvlst"));

    TolvMainWindow window;
    // Far below the 30 seconds of the sleeping stub, so the limit ends that run; the expected
    // message quotes this number.
    window.setToolTimeout(3000);
    open(window, "target = " + target.toUtf8() + "\nsources += a.tlv b.tlv\n");
    window.slot_build();

    QStringList expected;
    for (const QString &call : calls)
        expected << t(call);
    QCOMPARE(stubs.takeCalls(), expected);
    QVERIFY2(pane(window).contains(t(message)), qPrintable(pane(window)));
    QCOMPARE(readAll(oldList), QByteArray("old.co\nkept.co\n"));

    // The next build runs normally: nothing is left running.
    stubs.setMode(QStringLiteral("qTLcc"), QString());
    // Constructing the stubs again puts back the compiler that the "missing" row deleted.
    StubTools fresh(m_root);
    window.SetProjectFile(m_dir.write(QStringLiteral("proj/p.tolv"), t("target = <T>/proj/prog.co\nsources += a.tlv\n").toUtf8()));
    window.slot_saveProjectFile();
    window.slot_build();
    // The earlier takeCalls() emptied the record, so these two are the compiler and linker runs of
    // the second build alone.
    QCOMPARE(fresh.takeCalls().size(), 2);
}

void tst_Build::realTools()
{
    // The window needs the folder of the tools, not the path of one of them.
    const QString bin = QFileInfo(ChildProcess::binary(QStringLiteral("qTLcc"))).absolutePath();
    const QString corpus = QStringLiteral(QTLCO_CORPUS_DIR);
    const QString real = m_root + QStringLiteral("/real");
    QDir().mkpath(real);
    // QFile::copy() does not overwrite, so the folder must not hold these files yet. The tools
    // write beside the copies and leave the corpus untouched.
    QVERIFY(QFile::copy(corpus + QStringLiteral("/example/prog.tlv"), real + QStringLiteral("/prog.tlv")));
    QVERIFY(QFile::copy(corpus + QStringLiteral("/errors/bad.tlv"), real + QStringLiteral("/bad.tlv")));

    // The example as a single-target project gives what the tools give by hand.
    TolvMainWindow window;
    window.setToolFolder(bin);
    window.SetProjectFile(m_dir.write(QStringLiteral("real/prog.tolv"),
                                      ("target = " + real + "/prog.co\nsources += " + real + "/prog.tlv\n").toUtf8()));
    window.slot_saveProjectFile();
    window.slot_build();
    QVERIFY2(listed(window).isEmpty(), qPrintable(pane(window)));
    const QByteArray built = readAll(real + QStringLiteral("/prog.co"));
    // The marker text of readAll() is not empty, so the size alone would let a missing file pass.
    QVERIFY(built.size() > 0 && built != "<missing>");
    // The build's result is already in memory. Both files go, so that the comparison below cannot
    // read a leftover of the build.
    QVERIFY(QFile::remove(real + QStringLiteral("/prog.co")));
    QVERIFY(QFile::remove(real + QStringLiteral("/prog.p1")));
    QString out;
    QString err;
    // The same two steps by hand, compiler first, because the linker reads the .p1 file that it
    // writes. Each must exit with 0 within 30 seconds.
    QCOMPARE(runProgram(bin + QStringLiteral("/qTLcc"), {"-o" + real + "/prog.p1", real + "/prog.tlv"}, &out, &err,
                        30000, real),
             0);
    QCOMPARE(runProgram(bin + QStringLiteral("/qTLco"), {"-o" + real + "/prog.co", real + "/prog.p1"}, &out, &err,
                        30000, real),
             0);
    QCOMPARE(readAll(real + QStringLiteral("/prog.co")), built);

    // The linker's faults of the error corpus, each line once.
    window.SetProjectFile(m_dir.write(QStringLiteral("real/bad.tolv"),
                                      ("target = " + real + "/bad.co\nsources += bad.tlv\n").toUtf8()));
    window.slot_saveProjectFile();
    window.slot_build();
    // The recorded output is reduced in the same way as the list treats one linker run: only the
    // diagnostics, each once, sorted as text.
    QStringList expected = QString::fromUtf8(readAll(corpus + QStringLiteral("/errors/link.txt")))
                               .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                               .filter(QStringLiteral("linker error;"));
    expected.removeDuplicates();
    std::sort(expected.begin(), expected.end());
    QCOMPARE(listed(window), expected);
    // If link.txt could not be read, the expected list would be empty and could equal an empty
    // result; this check requires a real entry.
    QCOMPARE(listed(window).filter(QStringLiteral("E131")).size(), 1);
}

QTEST_MAIN(tst_Build)
#include "tst_build.moc"
