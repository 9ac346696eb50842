// The debugger window of the interpreter plugin, opened by a debug line of
// an instance loaded as the host loads it, on the offscreen platform: its
// form, breakpoint toggling, the lists and the position it shows, refused
// source files, and a program debugged through it.
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QShortcut>
#include <QSignalSpy>
#include <QTextBlock>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "changelog.h"
#include "codeeditor.h"
#include "dialogdriver.h"
#include "pluginrun.h"
#include "signalwaiter.h"
#include "tlexfixture.h"

using tarntest::ChangeLog;
using tarntest::PluginRun;
using namespace tlextest;

using BreakMap = QMap<QString, QHash<int, int>>;

namespace {

// The tests reach the window through its meta-object: signals by text, slots by invokeMethod, the
// class by its name. These texts must match the normalized signatures exactly, including the blank
// in "> >".
const char *const setBreakPoints = SIGNAL(signalSetBreakPoints(QMap<QString,QHash<int,int> >));
const char *const setCurrentBreakPoints = SIGNAL(signalSetCurrentFileBreakPoints(QHash<int,int>));

// The windows are recognised by class name, because no header of that class is included here.
QList<QWidget *> debugWindows()
{
    QList<QWidget *> windows;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (qstrcmp(widget->metaObject()->className(), "DebugWindow") == 0)
            windows << widget;
    }
    return windows;
}

// deleteLater() normally waits for the event loop. Sending the pending delete events for all
// objects makes the deletions happen now, so that later window counts are right.
void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// An instance of the plugin and the debugger windows it opened.
struct WindowRun {
    explicit WindowRun(const QStringList &lines)
        : before(debugWindows()), run(QStringLiteral("debug"), PluginRun::pluginFile(QStringLiteral("tlex")), lines)
    {
        // Only windows that were not there before the run belong to this instance.
        for (QWidget *widget : debugWindows()) {
            if (!before.contains(widget))
                windows << widget;
        }
    }
    // The instance is stopped first, then the deletions it asked for are carried out, so the next
    // test does not find its windows.
    ~WindowRun()
    {
        run.stop();
        flushDeletes();
    }
    // Null when the instance opened no window, which the tests check before using it.
    QWidget *window() const { return windows.value(0); }

    // Must stay in front of run: members are initialised in the order of their declaration, and
    // starting the run is what opens the windows.
    QList<QWidget *> before;
    PluginRun run;
    // Guarded pointers, since the instance and not this struct owns the windows and may delete
    // them at any time.
    QList<QPointer<QWidget>> windows;
};

QStringList texts(QListWidget *list)
{
    QStringList lines;
    for (int i = 0; i < list->count(); ++i)
        lines << list->item(i)->text();
    return lines;
}

QStringList values(QWidget *w)
{
    return texts(w->findChild<QListWidget *>(QStringLiteral("listWidget")));
}

QStringList prints(QWidget *w)
{
    return texts(w->findChild<QListWidget *>(QStringLiteral("listWidgetPrint")));
}

// The text has the form file<line>, such as dbg.tlv<3>, or <0> when no file was reported.
QString position(QWidget *w)
{
    return w->findChild<QLineEdit *>(QStringLiteral("lineEditCurrentFile"))->text();
}

CodeEditor *editor(QWidget *w)
{
    return w->findChild<CodeEditor *>(QStringLiteral("textEdit"));
}

QTreeWidget *tree(QWidget *w)
{
    return w->findChild<QTreeWidget *>(QStringLiteral("treeWidgetBPS"));
}

// Without the recursive flag the search covers only top-level items, which are the files. A
// breakpoint child is never returned, and an unlisted file gives null.
QTreeWidgetItem *fileItem(QWidget *w, const QString &path)
{
    const QList<QTreeWidgetItem *> found = tree(w)->findItems(path, Qt::MatchExactly, 0);
    return found.isEmpty() ? nullptr : found.first();
}

// The breakpoint lines under a file's item, as texts.
QStringList breakPoints(QWidget *w, const QString &path)
{
    QStringList lines;
    if (QTreeWidgetItem *item = fileItem(w, path)) {
        for (int i = 0; i < item->childCount(); ++i)
            lines << item->child(i)->text(0);
    }
    // Empty both for a file without breakpoints and for one that is not listed at all; tests that
    // need the difference also count the items or look at the map.
    return lines;
}

// The texts of the warning boxes open over the window; closes them.
QStringList takeBoxes(QWidget *w)
{
    // Boxes that are already closed but not yet deleted are skipped. The deletions are flushed
    // only after the loop, so the pointers in the list stay valid while it runs.
    QStringList shown;
    for (QMessageBox *box : w->findChildren<QMessageBox *>()) {
        if (!box->isVisible())
            continue;
        shown << box->windowTitle() + QLatin1Char('|') + box->text();
        box->close();
    }
    flushDeletes();
    return shown;
}

// invokeMethod finds the slot by name and argument types and returns false if there is none.
// Callers check the result, so a renamed slot fails the test instead of passing unnoticed.
bool loadFile(QWidget *w, const QString &path)
{
    return QMetaObject::invokeMethod(w, "slotLoadfile", Q_ARG(QString, path));
}

bool aboutToDo(QWidget *w, const QString &file, int line)
{
    return QMetaObject::invokeMethod(w, "slotDisplayAboutToDoValues", Q_ARG(QString, file), Q_ARG(int, line));
}

ZentVArray array(const QVariantList &list)
{
    ZentVArray out;
    for (const QVariant &v : list)
        out.append(v);
    return out;
}

// The three lists stand for the value groups that an Interpreter reports with a line; an empty one
// is passed as an empty array, not left out.
bool localValues(QWidget *w, const QString &file, int line, const QVariantList &s1, const QVariantList &s2,
                 const QVariantList &s3)
{
    return QMetaObject::invokeMethod(w, "slotDisplayLocalValues", Q_ARG(QString, file), Q_ARG(int, line),
                                     Q_ARG(ZentVArray, array(s1)), Q_ARG(ZentVArray, array(s2)),
                                     Q_ARG(ZentVArray, array(s3)));
}

// Presses a key on the active window, as an operator does.
bool press(QWidget *w, Qt::Key key)
{
    // A shortcut reacts only while its window is active, so a key sent to an inactive window would
    // be lost. The function then returns false and sends nothing.
    w->activateWindow();
    if (!QTest::qWaitForWindowActive(w))
        return false;
    QTest::keyClick(w, key);
    return true;
}

// Gives an empty map both when nothing was sent and when the map sent was empty. A test that needs
// the difference checks the spy's size as well.
BreakMap lastMap(const QSignalSpy &spy)
{
    return spy.isEmpty() ? BreakMap() : spy.last().at(0).value<BreakMap>();
}

using LineSet = QHash<int, int>;

LineSet lastSet(const QSignalSpy &spy)
{
    return spy.isEmpty() ? LineSet() : spy.last().at(0).value<LineSet>();
}

// Builds the form the window sends, each line stored under itself: lines({3}) is {3 -> 3}, and
// lines({}) is an empty set.
QHash<int, int> lines(std::initializer_list<int> numbers)
{
    QHash<int, int> set;
    for (int n : numbers)
        set.insert(n, n);
    return set;
}

// Opens the FIFO for writing after a while, so that a reader blocked in
// open() comes free and the test fails instead of hanging.
class FifoWatchdog
{
public:
    // The path is encoded before the thread starts and handed over by value, so the thread does
    // not depend on the caller's string.
    explicit FifoWatchdog(const QString &path)
        : m_thread([this, file = QFile::encodeName(path)] {
              std::unique_lock<std::mutex> lock(m_mutex);
              // Waits at most five seconds. The predicate covers a destructor that ran before the
              // wait began as well as a wakeup without a cause; a true result means the watchdog
              // was not needed.
              if (m_done.wait_for(lock, std::chrono::seconds(5), [this] { return m_finished; }))
                  return;
              // A non-blocking open for writing fails when the FIFO has no reader, so the watchdog
              // cannot get stuck itself. With a reader waiting, it succeeds and releases that
              // reader.
              const int fd = ::open(file.constData(), O_WRONLY | O_NONBLOCK);
              if (fd >= 0)
                  ::close(fd);
          })
    {
    }
    ~FifoWatchdog()
    {
        {
            // The flag is set under the mutex so that the thread cannot miss it between testing
            // and sleeping. The block ends before join(), because the thread needs the mutex to
            // wake up.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_all();
        // The thread uses the members of this object and must end before they do. Destroying a
        // thread that was not joined would also end the process.
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    // Must stay the last member: the thread starts while this one is constructed and uses the
    // mutex, the condition and the flag at once.
    std::thread m_thread;
};

// @X is 1 after the entry line, 2 at the first print and 7 at the second, so each print tells how
// far the program has run. The comments serve as markers for lineOf().
const char *const debuggedSource = "@X INT [ 1 ]\n"
                                   "$main START\n"
                                   "MOV @X, 1 // entry\n"
                                   "INC @X // inc\n"
                                   "PRINT @X // first print\n"
                                   "MOV @X, 7 // seven\n"
                                   "PRINT @X // second print\n"
                                   "EXIT\n"
                                   "ENDPROC\n";

} // namespace

class TestTlexDebugWindow : public QObject
{
    Q_OBJECT

private:
    tarntest::TempDir m_dir;
    QString m_a;
    QString m_b;
    // The name that the marker program publishes to; a ChangeLog on it shows what the program did.
    QString m_markerLog;
    // The program file of the marker. Loading it publishes 1, and running it publishes 11, which
    // tells a program waiting at its entry from one that ran.
    QString m_marker;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Program files name their sources relative to where they were
        // compiled: here.
        QVERIFY(QDir::setCurrent(m_dir.path()));
        // The spies and the queued arguments look these types up by name, so they are registered
        // under the same spelling as in the signal texts.
        qRegisterMetaType<BreakMap>("QMap<QString,QHash<int,int> >");
        qRegisterMetaType<QHash<int, int>>("QHash<int,int>");
        // Every line begins with the letter of its file, so the start of the editor's text shows
        // which of the two files is loaded.
        m_a = m_dir.write(QStringLiteral("a.tlv"), "a one\na two\na three\na four\na five\n");
        m_b = m_dir.write(QStringLiteral("b.tlv"), "b one\nb two\nb three\n");
        m_markerLog = uniqueName(QStringLiteral("Window.Marker"));
        m_marker = build(m_dir,
                         QStringLiteral("@L INT [ 1 ] 1\n"
                                        "ATTACH @L PO 0 1 \"%1\"\n"
                                        "$main START\n"
                                        "MOV @L, 11\n"
                                        "UPDATE @L\n"
                                        "EXIT\n"
                                        "ENDPROC\n")
                             .arg(m_markerLog),
                         QStringLiteral("marker.tlv"));
        QVERIFY(!m_marker.isEmpty());
        QVERIFY(QDir().mkpath(m_dir.filePath("app-data")));
        // The folder name contains "-d", the same letters as the short debug key. The copy serves
        // to show that such letters in a path open no window.
        QVERIFY(QFile::copy(m_marker, m_dir.filePath("app-data/marker.co")));
    }

    // Runs after every test and every data row, so deletions still pending from one do not show up
    // in the next.
    void cleanup() { flushDeletes(); }

    // Debug lines open one window per instance; a path never asks for one.
    // With a window the programs wait at their entry.
    void windowsOfAnInstance_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("windows");
        QTest::addColumn<QList<int>>("published");
        // Two debug lines still give one window. Only the 1 of the load is published, since the
        // program has not been started.
        QTest::newRow("two debug lines") << QStringList{"--debug", "-d", "TLEX=" + m_marker} << 1 << QList<int>{1};
        // Here the "-d" stands in the key in front of the equals sign, where it does count.
        QTest::newRow("debug key with a value") << QStringList{"run-d=yes", "TLEX=" + m_marker} << 1
                                                << QList<int>{1};
        // Without a window the program runs at once, so 11 follows the 1 of the load.
        QTest::newRow("program under app-data")
            << QStringList{"TLEX=" + m_dir.filePath("app-data/marker.co")} << 0 << QList<int>{1, 11};
    }
    void windowsOfAnInstance()
    {
        QFETCH(QStringList, lines);
        QFETCH(int, windows);
        QFETCH(QList<int>, published);
        // The log must exist before the run starts; the 1 is written during the load.
        ChangeLog log(m_markerLog);
        WindowRun run(lines);
        QCOMPARE(run.windows.size(), windows);
        QList<int> seen;
        for (const tarntest::Change &change : log.changes())
            seen << change.values.value(0).toInt();
        QCOMPARE(seen, published);
        if (windows)
            QVERIFY(run.window()->isVisible());
    }

    // Title, size, texts, tooltips and shortcuts; each key and each button
    // sends its request once.
    void form()
    {
        WindowRun run({"--debug"});
        QWidget *w = run.window();
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), QStringLiteral("Tolv Debugger Fronted"));
        QCOMPARE(w->size(), QSize(1259, 648));
        auto *outer = w->findChild<QGroupBox *>(QStringLiteral("groupBox_2"));
        QVERIFY(outer);
        QCOMPARE(outer->title(), QStringLiteral("Funtionallity"));
        QCOMPARE(outer->palette().color(QPalette::Button), QColor(0, 192, 0));
        QCOMPARE(outer->palette().color(QPalette::Base), QColor(Qt::white));
        QCOMPARE(outer->palette().color(QPalette::Window), QColor(149, 178, 214));
        QCOMPARE(w->findChild<QGroupBox *>(QStringLiteral("groupBox"))->title(), QStringLiteral("Interactive"));
        auto *valueList = w->findChild<QListWidget *>(QStringLiteral("listWidget"));
        QCOMPARE(valueList->toolTip(), QStringLiteral("Outputs of operations"));
        QCOMPARE(valueList->whatsThis(), QStringLiteral("Outputs"));
        QVERIFY(w->findChild<QListWidget *>(QStringLiteral("listWidgetPrint")));
        QVERIFY(w->findChild<QLineEdit *>(QStringLiteral("lineEditCurrentFile"))->isReadOnly());
        auto *label = w->findChild<QLabel *>(QStringLiteral("label"));
        QCOMPARE(label->text(), QStringLiteral("BreakPoints"));
        QCOMPARE(label->alignment(), Qt::AlignCenter);
        QTreeWidget *t = tree(w);
        QCOMPARE(t->headerItem()->text(0), QStringLiteral("File Name"));
        QCOMPARE(t->headerItem()->text(1), QStringLiteral("Break Point"));
        QCOMPARE(t->toolTip(), QStringLiteral("Break Points Exapnd to see them"));
        QCOMPARE(t->whatsThis(), QStringLiteral("Break Points"));
        QVERIFY(t->isSortingEnabled());
        QCOMPARE(t->indentation(), 10);
        QVERIFY(t->tabKeyNavigation());
        QCOMPARE(t->autoExpandDelay(), 1);
        QVERIFY(t->allColumnsShowFocus());
        CodeEditor *e = editor(w);
        QVERIFY(e);
        QCOMPARE(e->parentWidget()->objectName(), QStringLiteral("groupBox"));
        QCOMPARE(e->frameShape(), QFrame::StyledPanel);
        QCOMPARE(e->frameShadow(), QFrame::Raised);

        QStringList keys;
        for (QShortcut *shortcut : w->findChildren<QShortcut *>())
            keys << shortcut->key().toString();
        // Sorted as texts, which puts F10 before F5.
        keys.sort();
        QCOMPARE(keys, (QStringList{"F1", "F10", "F5", "F9"}));

        const struct {
            const char *button;
            const char *text;
            const char *tip;
            const char *what;
            Qt::Key key;
            const char *signal;
        } buttons[] = {
            {"toolButtonBreakPoint", "BP F9", "<html><head/><body><p>Toggle Break Points</p></body></html>",
             "Break Point ", Qt::Key_F9, setBreakPoints},
            {"toolButtonGo", "Go F5", "Go, Run to break point or end", "Go to break point or end", Qt::Key_F5,
             SIGNAL(signalGo())},
            {"toolButtonSingleStep", "&Single Step F10", "Single Step", "Single Step", Qt::Key_F10,
             SIGNAL(signalStep())},
            {"toolButtonReset", "Reset F1", "Reset", "Reset ", Qt::Key_F1, SIGNAL(signalReset())},
        };
        for (const auto &b : buttons) {
            auto *button = w->findChild<QToolButton *>(QString::fromLatin1(b.button));
            QVERIFY2(button, b.button);
            QCOMPARE(button->text(), QString::fromLatin1(b.text));
            QCOMPARE(button->toolTip(), QString::fromLatin1(b.tip));
            QCOMPARE(button->whatsThis(), QString::fromLatin1(b.what));
            // A new spy for each button counts from zero: the key must give one signal and the
            // click exactly one more. No program is loaded, so the requests go out regardless.
            QSignalSpy spy(w, b.signal);
            QVERIFY(press(w, b.key));
            QCOMPARE(spy.size(), 1);
            button->click();
            QCOMPARE(spy.size(), 2);
        }
        tarntest::grab(w, QStringLiteral("tlex-debugwindow-form"));
    }

    // F9 toggles the breakpoint at the editor's line in the file shown and
    // sends the whole map; a selection over several lines toggles line 0;
    // before any file only the empty map goes out.
    void breakPointToggling()
    {
        WindowRun run({"--debug"});
        QWidget *w = run.window();
        QVERIFY(w);
        QSignalSpy all(w, setBreakPoints);
        QSignalSpy current(w, setCurrentBreakPoints);
        QVERIFY(all.isValid() && current.isValid());

        QVERIFY(press(w, Qt::Key_F9));
        QCOMPARE(all.size(), 1);
        // The signal is sent although there is nothing to toggle; its map is empty, and no file
        // item appears in the tree.
        QCOMPARE(lastMap(all), BreakMap());
        QCOMPARE(tree(w)->topLevelItemCount(), 0);
        QCOMPARE(current.size(), 0);

        QVERIFY(loadFile(w, m_a));
        // Showing a file sends its breakpoint set once, even though that set is still empty.
        QCOMPARE(current.size(), 1);
        editor(w)->gotoLine(3);
        QVERIFY(press(w, Qt::Key_F9));
        QCOMPARE(lastMap(all), (BreakMap{{m_a, lines({3})}}));
        QCOMPARE(lastSet(current), lines({3}));
        QCOMPARE(breakPoints(w, m_a), QStringList{"3"});

        QVERIFY(press(w, Qt::Key_F9));
        QCOMPARE(all.size(), 3);
        // Removing the last breakpoint keeps the file in the map with an empty set. The three
        // signals so far are the one without a file, the set and the removal.
        QCOMPARE(lastMap(all), (BreakMap{{m_a, LineSet()}}));
        QCOMPARE(breakPoints(w, m_a), QStringList());

        QTextCursor selection(editor(w)->document()->findBlockByNumber(1));
        selection.setPosition(editor(w)->document()->findBlockByNumber(3).position() + 1, QTextCursor::KeepAnchor);
        editor(w)->setTextCursor(selection);
        QVERIFY(press(w, Qt::Key_F9));
        QCOMPARE(lastMap(all), (BreakMap{{m_a, lines({0})}}));
        QCOMPARE(breakPoints(w, m_a), QStringList{"0"});

        QVERIFY(loadFile(w, m_b));
        QCOMPARE(lastSet(current), lines({}));
        editor(w)->gotoLine(2);
        QVERIFY(press(w, Qt::Key_F9));
        // The map carries the breakpoints of all files, while the current set carries only those
        // of the file shown.
        QCOMPARE(lastMap(all), (BreakMap{{m_a, lines({0})}, {m_b, lines({2})}}));
        QCOMPARE(lastSet(current), lines({2}));
        // Reading a file again shows its breakpoints again.
        QVERIFY(loadFile(w, m_a));
        QCOMPARE(lastSet(current), lines({0}));
        // Loading a.tlv again shows its stored breakpoints and adds no second item for it.
        QCOMPARE(tree(w)->topLevelItemCount(), 2);
    }

    // The print list keeps the ten newest lines, newest first.
    void printList()
    {
        WindowRun run({"--debug"});
        QWidget *w = run.window();
        QVERIFY(w);
        QStringList expected;
        // Eleven prints are one more than the list holds, so the oldest, "PRINT 1,", must fall out
        // at the end.
        for (int i = 1; i <= 11; ++i) {
            QVERIFY(QMetaObject::invokeMethod(w, "DisplayPrint", Q_ARG(QVariant, QVariant(QStringLiteral("%1,").arg(i)))));
            expected.prepend(QStringLiteral("PRINT %1,").arg(i));
        }
        QCOMPARE(prints(w), expected.mid(0, 10));
    }

    // The value list, the position text and the editor's line for the
    // reports of an Interpreter.
    void valuesAndPosition()
    {
        WindowRun run({"--debug"});
        QWidget *w = run.window();
        QVERIFY(w);
        QVERIFY(localValues(w, m_a, 2, {1, 2.5}, {}, {QStringLiteral("x")}));
        // A group's heading appears only when the group has values, so "<Src 2>" is missing here.
        QCOMPARE(values(w), (QStringList{"<Src 1>", "1", "2.5", "<Src 3>", "x"}));
        QCOMPARE(position(w), m_a + "<2>");
        QCOMPARE(editor(w)->getLineNumber(), 2);
        QCOMPARE(editor(w)->toPlainText(), QStringLiteral("a one\na two\na three\na four\na five\n"));

        // An Interpreter sends this report without a file whenever it is told to go. It changes
        // the position text only: file and values stay, and no warning box opens.
        QVERIFY(aboutToDo(w, QString(), 0));
        QCOMPARE(position(w), QStringLiteral("<0>"));
        QVERIFY(editor(w)->toPlainText().startsWith("a one"));
        QCOMPARE(values(w).size(), 5);

        QVERIFY(aboutToDo(w, m_b, 3));
        QCOMPARE(position(w), m_b + "<3>");
        QVERIFY(editor(w)->toPlainText().startsWith("b one"));
        QCOMPARE(editor(w)->getLineNumber(), 3);
        // Announcing a line moves the editor but leaves the values of the last instruction in the
        // list; only a report of values replaces them.
        QCOMPARE(values(w).size(), 5);

        QVERIFY(localValues(w, m_b, 1, {}, {QStringLiteral("y")}, {}));
        QCOMPARE(values(w), (QStringList{"<Src 2>", "y"}));
        QCOMPARE(editor(w)->getLineNumber(), 1);
        // Both reported files got an item in the tree, although neither was loaded by a separate
        // call.
        QCOMPARE(tree(w)->topLevelItemCount(), 2);
        QCOMPARE(takeBoxes(w), QStringList());
    }

    // A click on a breakpoint of another file shows that file at that line;
    // clicks outside column 0 do nothing.
    void treeClicks()
    {
        WindowRun run({"--debug"});
        QWidget *w = run.window();
        QVERIFY(w);
        QVERIFY(loadFile(w, m_a));
        editor(w)->gotoLine(4);
        QVERIFY(press(w, Qt::Key_F9));
        QVERIFY(loadFile(w, m_b));
        QTreeWidget *t = tree(w);
        // A breakpoint is a child item and has an empty rectangle while its file is collapsed, so
        // there would be nothing to click on.
        t->expandAll();
        QTreeWidgetItem *breakPoint = fileItem(w, m_a)->child(0);
        auto click = [t](QTreeWidgetItem *item, int column) {
            const QRect row = t->visualItemRect(item);
            // The point lies in the middle of the column and of the row, in the coordinates of the
            // viewport, which is the widget that receives the click.
            const QPoint at(t->columnViewportPosition(column) + t->columnWidth(column) / 2, row.center().y());
            QTest::mouseClick(t->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        };
        // The other column of the same row comes first: the view must still show b.tlv before the
        // real click moves it.
        click(breakPoint, 1);
        QVERIFY(editor(w)->toPlainText().startsWith("b one"));
        click(breakPoint, 0);
        QVERIFY(editor(w)->toPlainText().startsWith("a one"));
        QCOMPARE(editor(w)->getLineNumber(), 4);
        QCOMPARE(position(w), m_a + "<4>");
        // A click on the file's own item, without any breakpoint, shows that file too.
        click(fileItem(w, m_b), 0);
        QVERIFY(editor(w)->toPlainText().startsWith("b one"));
    }

    // A source that is missing, or no regular file, or too large gives the
    // warning box naming it at every reported position; the window keeps
    // the file it shows. A FIFO is refused without waiting for a writer.
    void refusedSources_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << "gone.tlv" << "No such file or directory";
        QTest::newRow("FIFO") << "fifo.tlv" << "Not a regular file";
        QTest::newRow("folder") << "folder.tlv" << "Not a regular file";
        QTest::newRow("larger than 16 MB") << "huge.tlv" << "Larger than 16777216 bytes";
    }
    void refusedSources()
    {
        QFETCH(QString, name);
        QFETCH(QString, reason);
        const QString path = m_dir.filePath(name);
        // mkfifo fails if the path is already there, so the FIFO is created only once.
        if (name == QLatin1String("fifo.tlv") && !QFileInfo::exists(path))
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        if (name == QLatin1String("folder.tlv"))
            QVERIFY(QDir().mkpath(path));
        if (name == QLatin1String("huge.tlv")) {
            QFile huge(path);
            QVERIFY(huge.open(QIODevice::WriteOnly));
            // One byte more than the limit of 16777216. Setting the length avoids writing the
            // contents.
            QVERIFY(huge.resize(16 * 1024 * 1024 + 1));
        }
        WindowRun run({"--debug"});
        QWidget *w = run.window();
        QVERIFY(w);
        // A readable file is loaded first, so that keeping it after the refusal can be checked.
        QVERIFY(loadFile(w, m_a));
        const QString box = "Application|Cannot read file " + path + ":\n" + reason + ".";
        QElapsedTimer clock;
        clock.start();
        {
            // Guards both reports. If the window waited for a writer, the watchdog would free it
            // after five seconds; the block ends the watchdog before the time is read.
            FifoWatchdog watchdog(m_dir.filePath("fifo.tlv"));
            QVERIFY(aboutToDo(w, path, 3));
            QVERIFY(localValues(w, path, 4, {1}, {}, {}));
        }
        // The limit lies below the watchdog's five seconds, so a window that was only freed by the
        // watchdog still fails here.
        QVERIFY2(clock.elapsed() < 4000, qPrintable(QString::number(clock.elapsed())));
        // One box for each of the two reports: the second one is not left out because the first is
        // still open.
        QCOMPARE(takeBoxes(w), (QStringList{box, box}));
        // The position text follows the report even though its file was refused, while the editor
        // and the tree stay with a.tlv.
        QCOMPARE(position(w), path + "<4>");
        QVERIFY(editor(w)->toPlainText().startsWith("a one"));
        QCOMPARE(tree(w)->topLevelItemCount(), 1);
    }

    // A program debugged through the window: ready at its entry, F10 steps,
    // a breakpoint set with F9 stops F5 before its line and the next F5
    // runs on to the end.
    void debugAProgram()
    {
        const QString source = QString::fromLatin1(debuggedSource);
        const QString program = build(m_dir, source, QStringLiteral("dbg.tlv"));
        QVERIFY(!program.isEmpty());
        // Gives the position text for a marked line; at("// entry") is dbg.tlv<3>. The name has no
        // folder, because the program was built from the current directory.
        const auto at = [&source](const char *marker) {
            return QStringLiteral("dbg.tlv<%1>").arg(lineOf(source, QString::fromLatin1(marker)));
        };
        WindowRun run({"--debug", "TLEX=" + program});
        QWidget *w = run.window();
        QVERIFY(w);
        QCOMPARE(tree(w)->topLevelItemCount(), 1);
        QVERIFY(fileItem(w, QStringLiteral("dbg.tlv")));
        // The window read the source through that relative name, which works because initTestCase
        // made the folder current.
        QCOMPARE(editor(w)->toPlainText(), source);
        QCOMPARE(values(w), (QStringList{"<Src 1>", "Ready For Debugging"}));
        QCOMPARE(position(w), at("// entry"));
        QCOMPARE(editor(w)->getLineNumber(), lineOf(source, "// entry"));

        QVERIFY(press(w, Qt::Key_F10));
        QCOMPARE(position(w), at("// inc"));
        QCOMPARE(editor(w)->getLineNumber(), lineOf(source, "// inc"));
        // The step executed MOV @X, 1, and both value groups show 1. The position has already
        // moved on to the INC line.
        QCOMPARE(values(w), (QStringList{"<Src 1>", "1", "<Src 2>", "1"}));
        QCOMPARE(prints(w), QStringList());

        editor(w)->gotoLine(lineOf(source, "// seven"));
        QVERIFY(press(w, Qt::Key_F9));
        QVERIFY(press(w, Qt::Key_F5));
        QCOMPARE(position(w), at("// seven"));
        // F5 ran the INC, which made @X 2, and the first print, then stopped before the MOV of 7.
        QCOMPARE(prints(w), QStringList{"PRINT 2,"});
        tarntest::grab(w, QStringLiteral("tlex-debugwindow-breakpoint"));

        QVERIFY(press(w, Qt::Key_F5));
        QCOMPARE(prints(w), (QStringList{"PRINT 7,", "PRINT 2,"}));
        QCOMPARE(position(w), QStringLiteral("<0>"));
        QCOMPARE(takeBoxes(w), QStringList());
    }

    // The programs of a link list take the window's requests and show their
    // values, but their print output and file lists stay out of it.
    void listedPrograms()
    {
        const QString in = uniqueName(QStringLiteral("Window.In"));
        const QString out = uniqueName(QStringLiteral("Window.Out"));
        const QString program = build(m_dir,
                                      QStringLiteral("@I INT [ 1 ]\n"
                                                     "@O INT [ 1 ]\n"
                                                     "ATTACH @I SN 0 1 \"%1\"\n"
                                                     "ATTACH @O PO 0 1 \"%2\"\n"
                                                     "NOTIFY @I\n"
                                                     "$n START\n"
                                                     "MOV @O, @I\n"
                                                     "PRINT @O\n"
                                                     "UPDATE @O\n"
                                                     "RETURN\n"
                                                     "ENDPROC\n")
                                          .arg(in, out),
                                      QStringLiteral("listed.tlv"));
        QVERIFY(!program.isEmpty());
        // The link list is a text file that holds just the path of the program.
        const QString list = m_dir.write(QStringLiteral("listed.tolvlst"), program.toUtf8());
        ChangeLog outs(out);
        ChangeLog ins(in);
        WindowRun run({"--debug", "TOLVLST=" + list});
        QWidget *w = run.window();
        QVERIFY(w);
        QCOMPARE(tree(w)->topLevelItemCount(), 0);
        // Drops the value that the PO wrote at load, so the counts below concern the notifier
        // alone.
        outs.clear();
        // Held while the program waits for the debugger.
        ins.subscription().Update(QVariant(33), 0, QVariant(QStringLiteral("test")));
        QCOMPARE(outs.count(), 0);
        // F5 reaches a listed program like any other: it runs the held notifier, which copies 33
        // to @O and publishes it.
        QVERIFY(press(w, Qt::Key_F5));
        QCOMPARE(outs.count(), 1);
        QCOMPARE(outs.last().values, QVariantList{33});
        // The notifier did execute PRINT @O, so the empty list shows that the line was kept out
        // and not that it never ran.
        QCOMPARE(prints(w), QStringList());
        QVERIFY(!values(w).isEmpty());
        QVERIFY2(values(w).contains("33"), qPrintable(values(w).join(" ")));
    }

    // Closing the window asks the host to end the instance; ReleaseInstance
    // deletes the window.
    void closeAndRelease()
    {
        WindowRun run({"--debug"});
        // A guarded pointer, because the test has to see the moment when the window is deleted.
        QPointer<QWidget> w = run.window();
        QVERIFY(w);
        QSignalSpy unload(run.run.plugin(), &PluginClass::signal_UnloadUs);
        QVERIFY(w->close());
        QCOMPARE(unload.size(), 1);
        QCOMPARE(unload.at(0).at(0).toInt(), run.run.uniqueId());
        // Closing only hides the window. It has to live on until the host releases the instance in
        // answer to the signal.
        QVERIFY(w);
        QVERIFY(!w->isVisible());
        run.run.stop();
        // The deletion may be deferred to the event loop, so the test waits for it instead of
        // checking at once.
        QVERIFY(tarntest::waitUntil([&w] { return w.isNull(); }));
    }
};

// The full QApplication is needed here, since the tests create widgets and send them keys and
// clicks.
QTEST_MAIN(TestTlexDebugWindow)
#include "tst_tlexdebugwindow.moc"
