// Project files read into the IDE's project tree: the line reader, the
// tokenizer and the key/operator rules, seen through the four value lists.
#include "editwindows.h"
#include "idetestenv.h"
#include "projectqtreewidgetitem.h"
#include "signalwaiter.h"
#include "tempdir.h"
#include "tolvmainwindow.h"

#include <QPointer>
#include <QtTest>

using namespace tarntest;

namespace {
// A project read before each case, so that every case also shows that a read
// replaces the lists as a whole.
const QByteArray Previous = "includes += -I/old\ntarget = old.co\nheaders += old.hdr\nsources += old.tlv\n";
} // namespace

// Drives a real main window rather than the tokenizer alone: a text goes to a file in m_dir, the
// window reads it, and the lists are taken back with GetTreeCommandLine, the same call slot_build
// uses for its arguments.
class tst_ProjectReader : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void read_data();
    void read();
    void unreadableFileKeepsTree();
    void rereadDetachesEditors();

private:
    void readInto(TolvMainWindow &window, const QByteArray &text);
    TempDir m_dir;
};

void tst_ProjectReader::initTestCase()
{
    // Done once, before a case builds its first window, with a path inside the temporary folder.
    idetest::redirectSettings(m_dir.filePath(QStringLiteral("settings")));
}

void tst_ProjectReader::readInto(TolvMainWindow &window, const QByteArray &text)
{
    // The same file name is used for each text, so a second call replaces the file.
    // slot_saveProjectFile then reads it into the tree, whatever its name suggests.
    window.SetProjectFile(m_dir.write(QStringLiteral("p.tolv"), text));
    window.slot_saveProjectFile();
}

void tst_ProjectReader::read_data()
{
    // The four lists share one type, so values given in the wrong order still compile. A row
    // streams text, includes, sources, headers, target, and read() fetches them by these names.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("includes");
    QTest::addColumn<QStringList>("sources");
    QTest::addColumn<QStringList>("headers");
    QTest::addColumn<QStringList>("target");

    using L = QStringList;
    QTest::newRow("layout") << QByteArray("includes += -I/p/inc\nincludes += -I/q\ntarget = /p/prog.co\n"
                                          "headers += /p/inc/a.hdr\nsources += a.tlv b.tlv\nsources += c.tlv\n")
                            << L{"-I/p/inc", "-I/q"} << L{"a.tlv", "b.tlv", "c.tlv"} << L{"/p/inc/a.hdr"}
                            << L{"/p/prog.co"};
    // "target =" gives just a key and an operator. SyncProjectList wants at least three tokens, so
    // nothing is added, and the next line is still read.
    QTest::newRow("target alone") << QByteArray("target = \nsources += a.tlv\n") << L{} << L{"a.tlv"} << L{}
                                  << L{};
    // The second "=" empties the list before it adds b.co, so a.co is gone.
    QTest::newRow("= replaces") << QByteArray("target = a.co\ntarget = b.co\n") << L{} << L{} << L{} << L{"b.co"};
    QTest::newRow("+= appends") << QByteArray("target = a.co\ntarget += b.co\n") << L{} << L{} << L{}
                                << L{"a.co", "b.co"};
    // "=" clears what the two lines before it gathered, and leaves the other three lists alone.
    QTest::newRow("= after +=") << QByteArray("headers += a.hdr\nheaders += b.hdr\nheaders = x.hdr\n") << L{}
                                << L{} << L{"x.hdr"} << L{};
    QTest::newRow(":= skipped") << QByteArray("target := a.co\n") << L{} << L{} << L{} << L{};
    // Once an entry starts with a slash, a blank does not end it: one entry is expected here,
    // where "a.tlv b.tlv" in the layout row gives two.
    QTest::newRow("path continues over blank") << QByteArray("sources += /p/a.tlv /p/b.tlv\n") << L{}
                                               << L{"/p/a.tlv /p/b.tlv"} << L{} << L{};
    // A plus ends the path before it and becomes an entry of its own, so this one name arrives as
    // three.
    QTest::newRow("plus splits") << QByteArray("sources += /p/a+b.tlv\n") << L{} << L{"/p/a", "+", "b.tlv"}
                                 << L{} << L{};
    QTest::newRow("quoted") << QByteArray("sources += ab\"cd\"\n") << L{} << L{"\"cd\""} << L{} << L{};
    // Inside quotes the double slash belongs to the path; the row "double slash" shows it starting
    // a comment elsewhere.
    QTest::newRow("quoted comment kept") << QByteArray("sources += \"/p//a b.tlv\"\n") << L{}
                                         << L{"\"/p//a b.tlv\""} << L{} << L{};
    QTest::newRow("minus joined") << QByteArray("includes += - I/inc\n") << L{"-I/inc"} << L{} << L{} << L{};
    // Without quotes "//" cuts the line even in the middle of a path, so /p//a.tlv leaves /p.
    QTest::newRow("double slash") << QByteArray("sources += /p//a.tlv\nincludes += -I/x // the folder\n")
                                  << L{"-I/x"} << L{"/p"} << L{} << L{};
    // Keys are compared letter for letter, so Sources is as unknown as libs, and both lines are
    // passed over.
    QTest::newRow("key case") << QByteArray("Sources += a.tlv\nlibs += x\n") << L{} << L{} << L{} << L{};
    QTest::newRow("comments and blank lines")
        << QByteArray("// a project\n\n   \nsources += a.tlv\n") << L{} << L{"a.tlv"} << L{} << L{};
    QTest::newRow("tabs") << QByteArray("sources\t+=\ta.tlv\t\tb.tlv\n") << L{} << L{"a.tlv", "b.tlv"} << L{}
                          << L{};
    QTest::newRow("CR LF") << QByteArray("sources += a.tlv\r\nheaders += a.hdr\r\ntarget = t.co\r\n") << L{}
                           << L{"a.tlv"} << L{"a.hdr"} << L{"t.co"};
    // A backslash set off by a blank joins the next line, whose leading blanks do not count. The
    // headers line after it must still start afresh.
    QTest::newRow("continued") << QByteArray("sources += a.tlv \\\n   b.tlv\nheaders += h.hdr\n") << L{}
                               << L{"a.tlv", "b.tlv"} << L{"h.hdr"} << L{};
    QTest::newRow("continued CR LF") << QByteArray("sources += a.tlv \\\r\nb.tlv\r\ntarget = t.co\r\n") << L{}
                                     << L{"a.tlv", "b.tlv"} << L{} << L{"t.co"};
    // Here the last backslash touches the name and stays part of it, so the line does not
    // continue. The b.tlv below is then a line with too few tokens and adds nothing.
    QTest::newRow("backslash inside taken whole") << QByteArray("sources += a\\b\\\nb.tlv\n") << L{}
                                                  << L{"a\\b\\"} << L{} << L{};
    // The last line counts even when no line end follows it.
    QTest::newRow("no end of line") << QByteArray("target = t.co") << L{} << L{} << L{} << L{"t.co"};
    QTest::newRow("any script") << QByteArray("sources += /daten/\xce\xa9mega.tlv\n") << L{}
                                << L{QString::fromUtf8("/daten/\xce\xa9mega.tlv")} << L{} << L{};
}

void tst_ProjectReader::read()
{
    QFETCH(QByteArray, text);
    TolvMainWindow window;
    readInto(window, Previous);
    // Proves that the first read filled the tree; without this an empty list later could not show
    // that the old entries were removed.
    QCOMPARE(window.GetTreeCommandLine(window.srcs), QStringList{"old.tlv"});
    readInto(window, text);

    // QTEST compares with the named column of the current row.
    QTEST(window.GetTreeCommandLine(window.includepaths), "includes");
    QTEST(window.GetTreeCommandLine(window.srcs), "sources");
    QTEST(window.GetTreeCommandLine(window.headers), "headers");
    QTEST(window.GetTreeCommandLine(window.outputfile), "target");
}

void tst_ProjectReader::unreadableFileKeepsTree()
{
    TolvMainWindow window;
    readInto(window, Previous);
    // A missing file and a folder both fail to open, and slot_saveProjectFile returns before it
    // clears a list.
    for (const QString &name : {m_dir.filePath(QStringLiteral("missing.tolv")), m_dir.path()}) {
        window.SetProjectFile(name);
        window.slot_saveProjectFile();
        QCOMPARE(window.GetTreeCommandLine(window.srcs), QStringList{"old.tlv"});
        QCOMPARE(window.GetTreeCommandLine(window.headers), QStringList{"old.hdr"});
        QCOMPARE(window.GetTreeCommandLine(window.includepaths), QStringList{"-I/old"});
        QCOMPARE(window.GetTreeCommandLine(window.outputfile), QStringList{"old.co"});
    }
    // The fixed items stay where they are.
    QCOMPARE(window.projects->childCount(), 2);
    QCOMPARE(window.includepaths->parent(), window.projects);
    QCOMPARE(window.outputfile->parent(), window.projects);
}

void tst_ProjectReader::rereadDetachesEditors()
{
    // Items and editor windows point at each other; a re-read deletes the
    // items, and the windows stay open without them.
    auto *window = new TolvMainWindow;
    readInto(*window, "sources += a.tlv b.tlv\n");
    // The cast holds because AddToProjectTree creates list entries as ProjectQTreeWidgetItem.
    auto *item = static_cast<ProjectQTreeWidgetItem *>(window->srcs->child(0));
    const QString source = m_dir.write(QStringLiteral("a.tlv"), "data x\n");
    // QPointer turns null when the window is destroyed, so the checks below can ask whether it
    // still exists.
    QPointer<EditWindows> editor = new EditWindows(window, source);
    // Both directions are linked by hand, as slot_currentItemClicked does for a clicked entry.
    editor->SetTreeParent(item);
    item->SetHelper(editor);
    editor->show();

    readInto(*window, "sources += c.tlv\n");
    QVERIFY(editor);
    QVERIFY(editor->isVisible());
    // The old item is deleted by now, so a pointer kept here would dangle.
    QCOMPARE(editor->TreeParent(), nullptr);

    // The other way: a closed window lets go of its item.
    auto *second = static_cast<ProjectQTreeWidgetItem *>(window->srcs->child(0));
    QPointer<EditWindows> other = new EditWindows(window, source);
    other->SetTreeParent(second);
    second->SetHelper(other);
    other->show();
    QVERIFY(other->close());
    // The item must have forgotten the window once close() returns; the object itself may go
    // later, which is why the next line waits.
    QCOMPARE(second->GetHelper(), nullptr);
    QVERIFY(waitUntil([&] { return other.isNull(); }));

    // The main window goes with an editor still linked to the window and an item.
    second->SetHelper(editor);
    editor->SetTreeParent(second);
    editor->SetMainWindowParent(window);
    window->SetErrorWindow(editor);
    // The destructor deletes the editors while the tree items still exist, so an editor can still
    // reach its item and its main window as it goes.
    delete window;
    QVERIFY(editor.isNull());
}

// The cases build widgets, so they need the application object that QTEST_MAIN creates.
QTEST_MAIN(tst_ProjectReader)
#include "tst_projectreader.moc"
