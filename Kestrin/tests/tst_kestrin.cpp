// Kestrin: its command line as a table and as the real program, and its
// window in this process editing the settings files of a throw-away folder.
#include "kestrin.h"
#include "kestrincommandline.h"

#include "childprocess.h"
#include "definitions.h"
#include "dialogdriver.h"
#include "signalwaiter.h"
#include "tempdir.h"

#include <QCheckBox>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QtTest>

#include <memory>

namespace {
// Compared with the program's complete standard output, joined by newlines and with one more at
// the end, so a changed option text has to be changed here as well.
const QStringList usageLines{"kestrin [options]", "   -p project Default = quorvel",
                             "   -c configPath  default is home/config", "   -h --help this help menu"};

// Created at the first call and kept until the process ends. The window tests share it, which is
// why they use project names of their own: a file left by one test would change what another
// finds.
tarntest::TempDir &folder()
{
    static tarntest::TempDir dir;
    return dir;
}

// The file a project name stands for under the shared folder, for example "foo" gives "foo.ini"
// there. The form test holds the path label of the window against it.
QString fileOf(const QString &project)
{
    return folder().filePath(project + QStringLiteral(".ini"));
}

// A missing file and an empty one both give an empty array, so equal bytes alone do not prove that
// a file exists; tests that need this ask QFile::exists.
QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every file under the folder with its content.
QMap<QString, QByteArray> snapshot(const QString &root)
{
    QMap<QString, QByteArray> files;
    // Hidden files count, directories do not: a tree of nothing but empty folders gives an empty
    // map. The tests of refused arguments rely on this to show that nothing was written.
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(path, bytesOf(path));
    }
    return files;
}

// Row 0 is the heading line, so a list with one peer has two rows.
QStringList rows(QListWidget *list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

// Finds a widget by its type and object name and gives null when there is none. The callers use
// the result unchecked, so a widget renamed in the form ends the test run with a crash and not
// with a failed comparison.
template <class T>
T *child(QWidget *window, const char *name)
{
    return window->findChild<T *>(QString::fromLatin1(name));
}

// Selecting the old text first makes the typed keys replace it, and Return is what hands the name
// to the window. The tests show the window and wait for it before they call this.
void typeProject(Kestrin *window, const QString &name)
{
    auto *edit = child<QLineEdit>(window, "lineEditProject");
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, name);
    QTest::keyClick(edit, Qt::Key_Return);
}

// True when at least one of the four bits is set; execute bits are not looked at.
bool groupOrOthersMayRead(const QString &path)
{
    return QFile::permissions(path)
           & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther);
}

void addPeerAndConfirm(QDialog *dialog, const QString &address)
{
    tarntest::setField(dialog, QStringLiteral("lineEditIpAddress"), address);
    tarntest::clickButton(dialog, QStringLiteral("pushButtonAdd"));
    tarntest::pressStandardButton(dialog, QDialogButtonBox::Ok);
}
} // namespace

// Tests the program in two ways: as a child process where the exit code, the output and an
// untouched home folder matter, and as a Kestrin window inside this process where widgets and file
// contents are compared.
class tst_Kestrin : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void commandLine_data();
    void commandLine();
    void helpPrintsUsageBeforeAnyWindow_data();
    void helpPrintsUsageBeforeAnyWindow();
    void refusedProjectEndsWithoutWriting();
    void refusedSettingsFolderEnds_data();
    void refusedSettingsFolderEnds();
    void form();
    void threadedIsWrittenAtOnce();
    void peerDialogsWriteAtOnceOrNothing();
    void anotherProjectIsShownAndTheFirstLeftAlone();
    void refusedNameTypedWritesNothing();
    void existingFileKeepsModeAndKeys();
    void emptyListsLeaveTheirKeyOut();
};

void tst_Kestrin::initTestCase()
{
    // Set before a dialog is opened: a native dialog would have no Qt child widgets for the tests
    // to find and press.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    // The tests share one application object, and hiding a window in one of them, as form does
    // through the quit action, must not ask it to quit.
    QApplication::setQuitOnLastWindowClosed(false);
    // Points the settings of this process at the throw-away folder before the first window is
    // made, so that the window tests do not edit the user's own files.
    QVERIFY(Definitions::SetSettingPathName(folder().path()));
}

void tst_Kestrin::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("project");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<bool>("help");
    QTest::newRow("no option") << QStringList{} << "vantrel" << false << false;
    QTest::newRow("-p foo") << QStringList{"-p", "foo"} << "foo" << false << false;
    QTest::newRow("-pfoo") << QStringList{"-pfoo"} << "foo" << false << false;
    // The argument after a lone "-p" is its value whatever it looks like, so "-h" becomes the
    // project name here and help stays false.
    QTest::newRow("-p takes the next whole") << QStringList{"-p", "-h"} << "-h" << false << false;
    QTest::newRow("-c then -p") << QStringList{"-c", "/srv/k", "-p", "foo", "x"} << "foo" << false << false;
    // A refused name is still kept as typed, because the program quotes it in its message; the
    // flag alone tells that it must not be used.
    QTest::newRow("-p ../x") << QStringList{"-p", "../x"} << "../x" << true << false;
    QTest::newRow("-p a/b") << QStringList{"-pa/b"} << "a/b" << true << false;
    QTest::newRow("-p ..") << QStringList{"-p", ".."} << ".." << true << false;
    QTest::newRow("control character") << QStringList{QStringLiteral("-pa\tb")} << "a\tb" << true << false;
    // Reading ends at the help option: the "-p foo" after it is not seen and the project keeps its
    // default. In the next row the project comes first and is kept.
    QTest::newRow("-h stops") << QStringList{"-h", "-p", "foo"} << "vantrel" << false << true;
    QTest::newRow("--help") << QStringList{"-pfoo", "--help"} << "foo" << false << true;
}

void tst_Kestrin::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, project);
    QFETCH(bool, refused);
    QFETCH(bool, help);
    const KestrinCommandLine line = KestrinCommandLine::read(arguments);
    QCOMPARE(line.project, project);
    QCOMPARE(line.projectRefused, refused);
    QCOMPARE(line.help, help);
    // Sets the throw-away folder again after each row, so that the window tests which follow write
    // there whatever the options of the row were.
    QVERIFY(Definitions::SetSettingPathName(folder().path()));
}

void tst_Kestrin::helpPrintsUsageBeforeAnyWindow_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("-h") << QStringList{"-h"};
    QTest::newRow("--help") << QStringList{"--help"};
    // "-hx" counts as help as well, since the option is recognized by its beginning.
    QTest::newRow("after a project") << QStringList{"-p", "foo", "-hx"};
}

void tst_Kestrin::helpPrintsUsageBeforeAnyWindow()
{
    QFETCH(QStringList, arguments);
    // No display at all: a window could not even be tried.
    tarntest::ChildProcess kestrin;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With the xcb platform and no DISPLAY, creating a QApplication aborts the process. A normal
    // exit with code 0 therefore proves that the usage text is printed before the application
    // object is made.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("DISPLAY"));
    kestrin.setEnvironment(env);
    QVERIFY(kestrin.start(tarntest::ChildProcess::binary(QStringLiteral("Kestrin")), arguments));
    QVERIFY(kestrin.waitForFinished(20000));
    // Checked before the exit code, which means something only when the process ended normally.
    QCOMPARE(kestrin.exitStatus(), QProcess::NormalExit);
    QCOMPARE(kestrin.exitCode(), 0);
    QCOMPARE(kestrin.standardOutput(), usageLines.join('\n') + '\n');
}

void tst_Kestrin::refusedProjectEndsWithoutWriting()
{
    tarntest::TempDir dir;
    const QString settings = dir.filePath(QStringLiteral("config"));
    QDir().mkpath(settings);
    // Both spellings, the name as its own argument and joined to "-p", have to be refused alike.
    // The settings folder is a usable one, so exit code 1 comes from the name.
    for (const QStringList &arguments : {QStringList{"-c", settings, "-p", "../x"}, QStringList{"-c", settings, "-p../x"}}) {
        tarntest::ChildProcess kestrin;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // The home folder lies inside the temporary folder as well, so a file written to a default
        // place below it would show up in the snapshot.
        env.insert(QStringLiteral("HOME"), dir.path());
        kestrin.setEnvironment(env);
        QVERIFY(kestrin.start(tarntest::ChildProcess::binary(QStringLiteral("Kestrin")), arguments));
        QVERIFY(kestrin.waitForFinished(20000));
        QCOMPARE(kestrin.exitCode(), 1);
        QVERIFY2(kestrin.standardError().contains(QLatin1String("\"../x\" refused")), qPrintable(kestrin.standardError()));
        // The folder made by mkpath is still there, but the snapshot lists files and so must be
        // empty.
        QVERIFY(snapshot(dir.path()).isEmpty());
    }
}

void tst_Kestrin::refusedSettingsFolderEnds_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    QTest::newRow("root") << QStringList{"-c", "/"} << "kestrin: settings folder \"/\" refused: the root directory\n";
    // The message names the folder as typed and, when it differs, the place it leads to:
    // "/tmp/../.." goes up twice and ends at "/".
    QTest::newRow("climbs to the root") << QStringList{"-c/tmp/../.."}
                                        << "kestrin: settings folder \"/tmp/../..\" (/) refused: the root directory\n";
    // A "-c" with no argument left is refused with a message of its own, although the project name
    // before it is fine.
    QTest::newRow("-c last") << QStringList{"-p", "foo", "-c"} << "kestrin: no settings folder given with \"-c\"\n";
}

void tst_Kestrin::refusedSettingsFolderEnds()
{
    // Never the default folder instead: the program ends before any window,
    // and nothing is written under the home folder.
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    tarntest::TempDir dir;
    tarntest::ChildProcess kestrin;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), dir.path());
    kestrin.setEnvironment(env);
    QVERIFY(kestrin.start(tarntest::ChildProcess::binary(QStringLiteral("Kestrin")), arguments));
    QVERIFY(kestrin.waitForFinished(20000));
    QCOMPARE(kestrin.exitCode(), 1);
    // The whole error output is compared, so an extra line, such as a warning from Qt, fails the
    // test too.
    QCOMPARE(kestrin.standardError(), message);
    QVERIFY(snapshot(dir.path()).isEmpty());
}

// Checks a window for a project without a file: texts, size, headings and menu, and that building
// it creates no file.
void tst_Kestrin::form()
{
    Kestrin window(QStringLiteral("vantrel"));
    QCOMPARE(window.windowTitle(), QStringLiteral("Peer Configuration"));
    QCOMPARE(window.size(), QSize(626, 374));
    QCOMPARE(child<QLabel>(&window, "label_2")->text(), QStringLiteral("Configuration Tool For vantrel"));
    QCOMPARE(child<QLabel>(&window, "labelPath")->text(), fileOf("vantrel"));
    QCOMPARE(child<QLabel>(&window, "label")->text(), QStringLiteral("Product"));
    QCOMPARE(child<QLineEdit>(&window, "lineEditProject")->text(), QStringLiteral("vantrel"));
    QCOMPARE(child<QCheckBox>(&window, "checkBoxThreaded")->text(), QStringLiteral("Threaded"));
    QVERIFY(!child<QCheckBox>(&window, "checkBoxThreaded")->isChecked());
    // Both lists start with their heading line, also when empty.
    QCOMPARE(rows(child<QListWidget>(&window, "listWidgetPeers")), QStringList{"Peer Connections"});
    QCOMPARE(rows(child<QListWidget>(&window, "listWidgetQnxPeers")), QStringList{"Older QNX Connections"});
    QStringList entries;
    QCOMPARE(window.menuBar()->actions().size(), 1);
    QCOMPARE(window.menuBar()->actions().at(0)->text(), QStringLiteral("&Config"));
    for (QAction *entry : window.menuBar()->actions().at(0)->menu()->actions()) {
        entries << entry->text();
        // A pixmap that is not null shows that the icon's image was really found; an icon with a
        // wrong path would give a null one.
        if (entry->text() != QLatin1String("&Quit"))
            QVERIFY(!entry->icon().pixmap(16, 16).isNull());
    }
    QCOMPARE(entries, (QStringList{"&Platform Connections", "&Qnx Connections", "&Quit"}));
    // Nothing is written by looking.
    QVERIFY(!QFile::exists(fileOf("vantrel")));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    tarntest::grab(&window, QStringLiteral("kestrin"));
    window.findChild<QAction *>(QStringLiteral("action_Quit"))->trigger();
    QVERIFY(!window.isVisible());
}

// A click has to reach the file at once, with no save step: both reads happen while the window is
// still open.
void tst_Kestrin::threadedIsWrittenAtOnce()
{
    Kestrin window(QStringLiteral("foo"));
    // Making the window writes nothing; the file appears with the first click.
    QVERIFY(!QFile::exists(fileOf("foo")));
    auto *box = child<QCheckBox>(&window, "checkBoxThreaded");
    box->click();
    QCOMPARE(QSettings(fileOf("foo"), QSettings::IniFormat).value("threaded").toString(), QStringLiteral("true"));
    QVERIFY(box->isChecked());
    // A file made here is owner-only.
    QVERIFY(!groupOrOthersMayRead(fileOf("foo")));
    box->click();
    // Unchecking stores "false" and does not take the key away, unlike an emptied peer list.
    QCOMPARE(QSettings(fileOf("foo"), QSettings::IniFormat).value("threaded").toString(), QStringLiteral("false"));
}

void tst_Kestrin::peerDialogsWriteAtOnceOrNothing()
{
    Kestrin window(QStringLiteral("peersfoo"));
    // Has to be arranged before SlotPeerChange is called: the dialog runs inside that call, so the
    // next line is reached only after the dialog has closed.
    tarntest::whenDialogOpens([](QDialog *dialog) { addPeerAndConfirm(dialog, QStringLiteral("127.0.0.5")); });
    window.SlotPeerChange();
    QCOMPARE(QSettings(fileOf("peersfoo"), QSettings::IniFormat).value("peers").toStringList(),
             QStringList{"127.0.0.5:4892:255.255.255.205"});
    QCOMPARE(rows(child<QListWidget>(&window, "listWidgetPeers")),
             (QStringList{"Peer Connections", "127.0.0.5:4892:255.255.255.205"}));

    // The QNX list through a double click on its list.
    QString port;
    tarntest::whenDialogOpens([&port](QDialog *dialog) {
        port = tarntest::field(dialog, QStringLiteral("lineEditPort")).toString();
        addPeerAndConfirm(dialog, QStringLiteral("127.0.0.6"));
    });
    auto *qnx = child<QListWidget>(&window, "listWidgetQnxPeers");
    // The index is that of the heading row, the one row of a list that is still empty. The double
    // click must open the dialog there too, or a first peer could not be added this way.
    emit qnx->doubleClicked(qnx->model()->index(0, 0));
    // The wait covers a dialog that opens later from the event loop. It also keeps port, which the
    // callback fills by reference, alive until the row is there.
    QVERIFY(tarntest::waitUntil([&] { return rows(qnx).size() == 2; }));
    QCOMPARE(port, QStringLiteral("5050"));
    QCOMPARE(QSettings(fileOf("peersfoo"), QSettings::IniFormat).value("qpeers").toStringList(),
             QStringList{"127.0.0.6:5050"});

    // Cancelled: the file stays byte for byte.
    const QByteArray before = bytesOf(fileOf("peersfoo"));
    tarntest::whenDialogOpens([](QDialog *dialog) {
        tarntest::setField(dialog, QStringLiteral("lineEditIpAddress"), QStringLiteral("127.0.0.9"));
        tarntest::clickButton(dialog, QStringLiteral("pushButtonAdd"));
        // The address has been added inside the dialog by now, so rejecting must also drop changes
        // that the dialog already lists.
        dialog->reject();
    });
    window.SlotPeerChange();
    QCOMPARE(bytesOf(fileOf("peersfoo")), before);
    QCOMPARE(rows(child<QListWidget>(&window, "listWidgetPeers")).size(), 2);
}

void tst_Kestrin::anotherProjectIsShownAndTheFirstLeftAlone()
{
    {
        // The inner block ends the life of this QSettings object, whose destructor writes pending
        // changes, so the file is complete before its bytes are read for comparison.
        QSettings bar(fileOf("bar"), QSettings::IniFormat);
        bar.setValue("peers", QStringList{"127.0.0.2:4892:255.255.255.255"});
        bar.setValue("qpeers", QStringList{"127.0.0.3:5050", "127.0.0.4:5050"});
        bar.setValue("threaded", true);
    }
    Kestrin window(QStringLiteral("first"));
    // Creates the first project's file, which gives the later byte comparison something to
    // compare.
    child<QCheckBox>(&window, "checkBoxThreaded")->click();
    const QByteArray firstBefore = bytesOf(fileOf("first"));
    const QByteArray barBefore = bytesOf(fileOf("bar"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    typeProject(&window, QStringLiteral("bar"));
    QCOMPARE(window.project(), QStringLiteral("bar"));
    QCOMPARE(child<QLabel>(&window, "labelPath")->text(), fileOf("bar"));
    QCOMPARE(child<QLabel>(&window, "label_2")->text(), QStringLiteral("Configuration Tool For bar"));
    QCOMPARE(rows(child<QListWidget>(&window, "listWidgetPeers")),
             (QStringList{"Peer Connections", "127.0.0.2:4892:255.255.255.255"}));
    QCOMPARE(rows(child<QListWidget>(&window, "listWidgetQnxPeers")),
             (QStringList{"Older QNX Connections", "127.0.0.3:5050", "127.0.0.4:5050"}));
    QVERIFY(child<QCheckBox>(&window, "checkBoxThreaded")->isChecked());
    // Changing the project must save neither what was shown before nor what is shown now: both
    // files keep their bytes.
    QCOMPARE(bytesOf(fileOf("first")), firstBefore);
    QCOMPARE(bytesOf(fileOf("bar")), barBefore);

    // A project without a file shows empty lists and an unchecked box.
    typeProject(&window, QStringLiteral("nofile"));
    QCOMPARE(rows(child<QListWidget>(&window, "listWidgetPeers")), QStringList{"Peer Connections"});
    QVERIFY(!child<QCheckBox>(&window, "checkBoxThreaded")->isChecked());
    QVERIFY(!QFile::exists(fileOf("nofile")));
}

void tst_Kestrin::refusedNameTypedWritesNothing()
{
    Kestrin window(QStringLiteral("kept"));
    child<QCheckBox>(&window, "checkBoxThreaded")->click();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Appended to the folder's path, "../x" with ".ini" would land one level up, which is why the
    // parent folder is watched too.
    const QString parent = QFileInfo(folder().path()).path();
    const QMap<QString, QByteArray> before = snapshot(folder().path());
    // Such a file may be there already for reasons outside this test, so its state is compared
    // before and after and not required to be absent.
    const bool siblingBefore = QFile::exists(parent + QStringLiteral("/x.ini"));
    typeProject(&window, QStringLiteral("../x"));
    QVERIFY2(window.statusBar()->currentMessage().contains(QLatin1String("\"../x\" refused")),
             qPrintable(window.statusBar()->currentMessage()));
    QCOMPARE(child<QLineEdit>(&window, "lineEditProject")->text(), QStringLiteral("kept"));
    QCOMPARE(window.project(), QStringLiteral("kept"));
    // A change now still goes to the project shown.
    child<QCheckBox>(&window, "checkBoxThreaded")->click();
    // The first click stored true and this second one false, so reading false from "kept" proves
    // that the later change went to the same project.
    QCOMPARE(QSettings(fileOf("kept"), QSettings::IniFormat).value("threaded").toBool(), false);
    QMap<QString, QByteArray> after = snapshot(folder().path());
    // The click above changed this file on purpose, so it leaves both sides. Of the others the
    // names are compared, not the contents.
    after.remove(fileOf("kept"));
    QMap<QString, QByteArray> expected = before;
    expected.remove(fileOf("kept"));
    QCOMPARE(after.keys(), expected.keys());
    QCOMPARE(QFile::exists(parent + QStringLiteral("/x.ini")), siblingBefore);
}

void tst_Kestrin::existingFileKeepsModeAndKeys()
{
    const QString path = fileOf("shared");
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Written as raw text to look like a file from elsewhere: "serverName" and the "Opc" group
        // are keys that this test's click does not touch and that must survive.
        file.write("[General]\nserverName=opc1\npeers=127.0.0.1:4892:255.255.255.255\n\n[Opc]\nrate=250\n");
    }
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
                                    | QFileDevice::WriteUser | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    // Read back, not taken from the flags set above, because the system reports the flags in its
    // own combination and the final comparison is exact.
    const QFileDevice::Permissions mode = QFile::permissions(path);
    Kestrin window(QStringLiteral("shared"));
    QCOMPARE(rows(child<QListWidget>(&window, "listWidgetPeers")),
             (QStringList{"Peer Connections", "127.0.0.1:4892:255.255.255.255"}));
    child<QCheckBox>(&window, "checkBoxThreaded")->click();
    QSettings settings(path, QSettings::IniFormat);
    QCOMPARE(settings.value("threaded").toBool(), true);
    QCOMPARE(settings.value("serverName").toString(), QStringLiteral("opc1"));
    QCOMPARE(settings.value("Opc/rate").toInt(), 250);
    QCOMPARE(settings.value("peers").toStringList(), QStringList{"127.0.0.1:4892:255.255.255.255"});
    QCOMPARE(QFile::permissions(path), mode);
}

// An empty list is written by leaving its key out, never as QSettings'
// "@Invalid()": a list emptied in the dialog takes its key away, the other
// list and the file's other keys stay.
void tst_Kestrin::emptyListsLeaveTheirKeyOut()
{
    Kestrin fresh(QStringLiteral("emptylists"));
    child<QCheckBox>(&fresh, "checkBoxThreaded")->click();
    QByteArray text = bytesOf(fileOf("emptylists"));
    QVERIFY2(!text.contains("@Invalid()"), text.constData());
    // Covers both lists with one search, since "qpeers" contains "peers".
    QVERIFY2(!text.contains("peers"), text.constData());
    QVERIFY2(text.contains("threaded=true"), text.constData());

    const QString path = fileOf("emptied");
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[General]\nserverName=opc1\npeers=127.0.0.1:4892:255.255.255.255\nqpeers=127.0.0.3:5050\n");
    }
    Kestrin window(QStringLiteral("emptied"));
    // Deletes the only entry and confirms, so the dialog gives back an empty list.
    tarntest::whenDialogOpens([](QDialog *dialog) {
        auto *list = dialog->findChild<QListWidget *>(QStringLiteral("listWidgetConnections"));
        list->setCurrentRow(0);
        tarntest::clickButton(dialog, QStringLiteral("pushButtonDelete"));
        tarntest::pressStandardButton(dialog, QDialogButtonBox::Ok);
    });
    window.SlotPeerChange();
    text = bytesOf(path);
    QVERIFY2(!text.contains("@Invalid()"), text.constData());
    // The address is part of the search because "peers=" alone would also be found inside the
    // "qpeers=" line that has to stay.
    QVERIFY2(!text.contains("peers=127.0.0.1"), text.constData());
    QVERIFY2(text.contains("qpeers=127.0.0.3:5050"), text.constData());
    QVERIFY2(text.contains("serverName=opc1"), text.constData());
    QSettings settings(path, QSettings::IniFormat);
    QVERIFY(!settings.contains("peers"));
    // A reader of the file still gets an empty list for the missing key, so leaving it out loses
    // nothing.
    QCOMPARE(settings.value("peers").toStringList(), QStringList());
    QCOMPARE(rows(child<QListWidget>(&window, "listWidgetPeers")), QStringList{"Peer Connections"});
}

// Supplies a main function with a QApplication, which the widgets need. The include after it
// brings in the meta-object code, needed because the Q_OBJECT class is declared in a source file.
QTEST_MAIN(tst_Kestrin)
#include "tst_kestrin.moc"
