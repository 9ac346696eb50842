// Brennick's window in this process: the form, the loading pass, adding,
// selecting, deleting and saving instances, the peer dialogs, the tools and
// the close. The settings name no peer (peerPort 0), so nothing is dialled.
#include "brennickmainwindow.h"

#include "changelog.h"
#include "childprocess.h"
#include "privatefile.h"
#include "subscription.h"
#include "definitions.h"
#include "dialogcalc.h"
#include "dialogdriver.h"
#include "pluginlistwidgetitem.h"
#include "pluginloader.h"
#include "pmarvekdialog.h"
#include "setupconfiguration.h"
#include "signalwaiter.h"
#include "tempdir.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolBar>
#include <QTcpServer>
#include <QtTest>

#include <csignal>
#include <memory>

namespace {
// Both paths come from macros defined outside this source. The recording plugin writes its calls
// to the file named by its RECORD parameter; the other file is one that the loader must refuse.
const QString recordingPlugin = QStringLiteral(TARN_RECORDING_PLUGIN);
const QString garbagePlugin = QStringLiteral(TARN_GARBAGE_PLUGIN);

// One folder for the whole run, made at the first call. All tests share the settings file in it,
// so a value stored by one test is seen by the next unless it is set again.
tarntest::TempDir &folder()
{
    static tarntest::TempDir dir;
    return dir;
}

// Built from a fixed name, so it works before a window exists; form() checks that the window's
// application name is the same one.
QString settingsFile()
{
    return Definitions::GetApplicationPath(QStringLiteral("Brennick"));
}

// Goes to the settings file through a new QSettings object and not through the window, so a check
// sees what was saved rather than the window's copy in memory.
QVariant stored(const QString &key)
{
    return QSettings(settingsFile(), QSettings::IniFormat).value(key);
}

// The temporary object is destroyed at the end of the statement, which flushes the value; a window
// opened afterwards reads it. A window already open keeps the values it read.
void store(const QString &key, const QVariant &value)
{
    QSettings(settingsFile(), QSettings::IniFormat).setValue(key, value);
}

// The constructor runs the loading pass, so instances configured beforehand have been handled when
// this returns. If the pass shows a box, the call has to be made from inside answerDialogs(), as
// loadingPass() does, because the box blocks the constructor.
std::unique_ptr<BrennickMainWindow> open()
{
    return std::make_unique<BrennickMainWindow>();
}

// Finds a descendant by type and object name at any depth; null when there is none, so a renamed
// widget shows up in the tests that use it.
template <class T>
T *child(QWidget *window, const char *name)
{
    return window->findChild<T *>(QString::fromLatin1(name));
}

QListWidget *pluginList(QWidget *window)
{
    return child<QListWidget>(window, "listWidgetPlugins");
}

// Names in row order. The cast relies on every row being a PluginListWidgetItem with a loader,
// which holds for the rows the window adds.
QStringList listedInstances(QWidget *window)
{
    QStringList names;
    QListWidget *list = pluginList(window);
    for (int i = 0; i < list->count(); ++i)
        names << static_cast<PluginListWidgetItem *>(list->item(i))->GetPluginLoader()->GetInstanceID();
    return names;
}

// The earlier selection is cleared first, because "&Delete" acts on every selected row. An unknown
// name leaves nothing selected.
void selectInstance(QWidget *window, const QString &instance)
{
    QListWidget *list = pluginList(window);
    list->clearSelection();
    for (int i = 0; i < list->count(); ++i)
        if (static_cast<PluginListWidgetItem *>(list->item(i))->GetPluginLoader()->GetInstanceID() == instance)
            list->item(i)->setSelected(true);
}

// The calls an instance recorded: "preload", "load", "unload", ...
QStringList calls(const QString &record)
{
    // Each line of the record starts with the call's name, and further fields follow after "|";
    // only the first field is kept. A record that does not exist gives an empty list, the same as
    // an instance that was never called.
    QFile file(record);
    QStringList names;
    if (file.open(QIODevice::ReadOnly | QIODevice::Text))
        for (const QString &line : QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts))
            names << line.section('|', 0, 0);
    return names;
}

// One file per name, so two instances in a test can be told apart by their records.
QString recordFile(const QString &name)
{
    return folder().filePath(name + QStringLiteral(".calls"));
}

// The instances of the saved configuration, as a new start reads them.
QStringList storedInstances()
{
    // Reads the file through an object of its own and not through SystemSettings(), so that
    // records held only in memory do not count as saved.
    return SetupConfiguration(settingsFile()).keys();
}

using Step = tarntest::DialogStep;
using tarntest::acceptDialog;
using tarntest::answerDialogs;
using tarntest::chooseFile;
using tarntest::DialogRun;
using tarntest::pluginParameters;
using tarntest::rejectDialog;
using tarntest::titleOfDialogFrom;

// Adds an instance of the recording plugin with "&Add".
void addRecording(BrennickMainWindow *window, const QString &instance, const QString &record,
                  const QStringList &more = {})
{
    // The click returns only after both dialogs have been answered. Comparing the titles also
    // shows that no third dialog, such as a loader warning, came up. A failed comparison leaves
    // only this helper; the calling test goes on.
    const DialogRun run =
        answerDialogs([window] { child<QPushButton>(window, "pushButton_add")->click(); },
                      {chooseFile(recordingPlugin), pluginParameters(instance, QStringList{"RECORD=" + record} + more)});
    QCOMPARE(run.titles, (QStringList{"Plugin Loader", "Plugin Parameters"}));
}

} // namespace

// What an action is expected to do. A row names one effect, and actions() also checks that the
// other effects did not occur.
enum class Effect { Mount, Worker, Dialog, Calculator, Dock, Nothing };
// Lets the enumeration travel through QVariant, which the columns of a data table need.
Q_DECLARE_METATYPE(Effect)

class tst_BrennickMainWindow : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs this slot once before the others and then runs the tests in the order they are
    // declared here.
    void initTestCase();
    void form();
    void actions_data();
    void actions();
    void helpDromNamesTheBuild();
    void addSelectDeleteAndSave();
    void addRefused_data();
    void addRefused();
    void loadingPass();
    void failedStartShownAsNotRunning();
    void closeStopsEveryInstanceAndKeepsRecords();
    void peerDialogs();
    void resetPeersMountsTheEditedLists();
    void tolvManagerStartsIdeInProgramDirectory();
    void resetPeersJoinsAHostOnLoopback();
};

void tst_BrennickMainWindow::initTestCase()
{
    // The dialog helpers work on Qt's own widgets; a file dialog drawn by the desktop would have
    // none for them to find.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    // Tests close or destroy the only window, which would otherwise ask the application to quit in
    // the middle of the run.
    QApplication::setQuitOnLastWindowClosed(false);
    // Has to come before the first store() and the first window, as both take their path from this
    // folder.
    QVERIFY(Definitions::SetSettingPathName(folder().path()));
    Definitions::SetConfigProjectName(QStringLiteral("brennick"));
    // No peer is dialled and the links listen on a free port.
    store(QStringLiteral("peerPort"), 0);
    store(QStringLiteral("peers"), QStringList());
    // The empty list is stored on purpose: with the key missing, the window would take the
    // built-in QNX peer and try to reach it.
    store(QStringLiteral("qpeers"), QStringList());
}

void tst_BrennickMainWindow::form()
{
    auto window = open();
    QCOMPARE(window->windowTitle(), QStringLiteral("BrennickMainWindow"));
    QCOMPARE(window->size(), QSize(918, 599));
    QVERIFY(!window->windowIcon().isNull());
    // settingsFile() uses this name for its path. Were they to differ, the window would work on
    // one file and the checks would look at another.
    QCOMPARE(Definitions::GetApplicationName(), QStringLiteral("Brennick"));

    auto *tabs = child<QTabWidget>(window.get(), "tabWidget");
    QCOMPARE(tabs->count(), 1);
    QCOMPARE(tabs->tabText(0), QStringLiteral("&Plugins"));
    const QList<QPair<const char *, QString>> buttons = {
        {"pushButton_add", "&Add"}, {"pushButton_delete", "&Delete"}, {"pushButton_save", "&Save"}};
    // The texts keep their "&", so the keyboard shortcuts of the buttons are checked as well.
    for (const auto &b : buttons)
        QCOMPARE(child<QPushButton>(window.get(), b.first)->text(), b.second);
    QVERIFY(child<QLineEdit>(window.get(), "lineEdit"));
    QVERIFY(child<QPlainTextEdit>(window.get(), "plainTextEditParameters"));

    QStringList menus;
    QStringList entries;
    // Flattens the menus into one list of entries in the order shown, so a moved entry fails the
    // comparison below as surely as a missing one. A separator would appear as an empty text.
    for (QAction *menuAction : window->menuBar()->actions()) {
        menus << menuAction->text();
        for (QAction *entry : menuAction->menu()->actions())
            entries << entry->text();
    }
    QCOMPARE(menus, (QStringList{"&Files", "&Edit", "&Tools", "&Help"}));
    QCOMPARE(entries, (QStringList{"Configure &Peers", "Configure &Qnx", "&Reset Peers", "&Exit", "&Print",
                                   "&QTolvManager", "&Position Calc", "&Help QT", "Help &Drom"}));

    const QList<QToolBar *> bars = window->findChildren<QToolBar *>();
    // The form brings two bars; getToolBar() returns the one that the window's constructor fills.
    QCOMPARE(bars.size(), 2);
    for (QToolBar *bar : bars)
        QCOMPARE(window->toolBarArea(bar), Qt::TopToolBarArea);
    QToolBar *first = window->getToolBar();
    QVERIFY(first->isMovable());
    QStringList tips;
    for (QAction *action : first->actions()) {
        tips << action->toolTip();
        // Asking for a pixmap shows that a picture can really be drawn: an icon whose resource was
        // not registered would give a null pixmap. The icons live in a static library, which has
        // to register them itself.
        QVERIFY(!action->icon().pixmap(16, 16).isNull());
    }
    // The order matters beyond this test, as the rows "tool0" to "tool3" of actions_data() address
    // the tools by position.
    QCOMPARE(tips, (QStringList{"Play With Marvek, IE \"PMarvek\"",
                                "Configure Peer Connection, Connect To A Platform Acting Main Exchange",
                                "Configure Connection To 1 Or More QNX PRoute(s)", "Design Or Edit A Tolv Project"}));
    tarntest::grab(window.get(), QStringLiteral("brennickmainwindow"));
}

void tst_BrennickMainWindow::actions_data()
{
    QTest::addColumn<QString>("action"); // object name, or "tool<N>" for the tool bar
    QTest::addColumn<Effect>("effect");
    QTest::addColumn<QString>("dialogTitle");
    // "&Exit" has no row here, because SlotExit() leaves the process through _exit and would take
    // the whole test run with it.
    QTest::newRow("Configure Peers") << "action_Configure_Peers" << Effect::Dialog << "Peer Properties";
    QTest::newRow("Configure Qnx") << "action_Configure_Qnx" << Effect::Dialog << "Peer Properties";
    QTest::newRow("Reset Peers") << "action_Reset_Peers" << Effect::Mount << QString();
    QTest::newRow("Print") << "action_Print" << Effect::Nothing << QString();
    QTest::newRow("QTolvManager") << "action_QTolvManager" << Effect::Worker << QString();
    QTest::newRow("Position Calc") << "action_Position_Calc" << Effect::Calculator << QString();
    QTest::newRow("Help QT") << "action_Help_QT" << Effect::Dialog << "About Qt";
    QTest::newRow("Help Drom") << "action_Help_Drom" << Effect::Dialog << "About Brennick";
    // The digit is an index into getToolBar()->actions(), so these four rows follow the order of
    // the tool table in the window's constructor.
    QTest::newRow("tool pmarvek") << "tool0" << Effect::Dock << QString();
    QTest::newRow("tool configure") << "tool1" << Effect::Dialog << "Peer Properties";
    QTest::newRow("tool qnx") << "tool2" << Effect::Dialog << "Peer Properties";
    QTest::newRow("tool tolv") << "tool3" << Effect::Worker << QString();
}

void tst_BrennickMainWindow::actions()
{
    QFETCH(QString, action);
    QFETCH(Effect, effect);
    QFETCH(QString, dialogTitle);
    auto window = open();
    // For "tool2", mid(4) gives "2" and so the third action of the bar. An index out of range
    // yields null, and so does an unknown object name; the check below catches both.
    QAction *a = action.startsWith("tool") ? window->getToolBar()->actions().value(action.mid(4).toInt())
                                           : window->findChild<QAction *>(action);
    QVERIFY(a);
    // Nothing must start for real: the IDE's start is only seen as the signal.
    disconnect(window.get(), &BrennickMainWindow::SignalWorkerProcess, nullptr, nullptr);
    // The spies are made after the disconnect, which drops every receiver of the worker signal and
    // would have dropped its spy too. The mount signal keeps its receiver, so "Reset Peers" does
    // remount, with the two empty lists.
    QSignalSpy mount(window.get(), &BrennickMainWindow::SignalMountLibraryInstance);
    QSignalSpy worker(window.get(), &BrennickMainWindow::SignalWorkerProcess);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // A modal dialog keeps trigger() from returning, so the helper has to see the dialog and end
    // it. With no dialog the title is empty, which is what the rows without one expect.
    const QString title = titleOfDialogFrom([a] { a->trigger(); });
    QCOMPARE(title, effect == Effect::Dialog ? dialogTitle : QString());
    // All effects are counted in every row: an action that does its own work and also sends a
    // second signal or opens a second tool fails here.
    QCOMPARE(mount.count(), effect == Effect::Mount ? 1 : 0);
    QCOMPARE(worker.count(), effect == Effect::Worker ? 1 : 0);
    // The calculator and the dock are shown without blocking, so they bring no dialog title and
    // are looked for among the window's children.
    QCOMPARE(window->findChildren<DialogCalc *>().size(), effect == Effect::Calculator ? 1 : 0);
    QCOMPARE(window->findChildren<PMarvekDialog *>().size(), effect == Effect::Dock ? 1 : 0);
    if (effect == Effect::Dock)
        QCOMPARE(window->dockWidgetArea(window->findChild<PMarvekDialog *>()), Qt::RightDockWidgetArea);
    QVERIFY(window->isVisible());
}

void tst_BrennickMainWindow::helpDromNamesTheBuild()
{
    auto window = open();
    QString text;
    bool picture = false;
    // Set up before the slot is called, since exec() inside it returns only when this handler
    // accepts the box. Text and pictures are copied out because the box is a local of the slot and
    // is gone afterwards.
    tarntest::whenDialogOpens([&](QDialog *dialog) {
        auto *box = qobject_cast<QMessageBox *>(dialog);
        QVERIFY(box);
        text = box->informativeText();
        picture = !box->iconPixmap().isNull() && !box->windowIcon().isNull();
        box->accept();
    });
    window->SlotHelpDrom();
    QVERIFY(picture);
    // The pattern allows for the form of __DATE__, which pads a one-digit day with a space: day 7
    // comes as " 7" and matches "[ 0-9]\d". The two spaces before "Build" belong to the text.
    QVERIFY2(QRegularExpression("^Version running is Platform 3\\.1\\.1  Build [A-Z][a-z]{2} [ 0-9]\\d \\d{4} "
                                "\\d\\d:\\d\\d:\\d\\d$")
                 .match(text)
                 .hasMatch(),
             qPrintable(text));
}

void tst_BrennickMainWindow::addSelectDeleteAndSave()
{
    // SystemSettings() is shared by the whole process, and the window starts whatever is
    // configured. Without clearing, and saving the cleared state, records of an earlier test would
    // be started and listed here.
    SystemSettings()->ClearSave();
    auto window = open();
    QVERIFY(listedInstances(window.get()).isEmpty());
    const QString record = recordFile(QStringLiteral("add"));
    // Two of the extra lines have keys that name a secret and one does not, for the check of the
    // parameter view further down.
    addRecording(window.get(), QStringLiteral("Rec1"), record,
                 {QStringLiteral("PASSWORD=hunter22"), QStringLiteral("dbKey = k1"), QStringLiteral("SPEED=3")});
    QCOMPARE(listedInstances(window.get()), QStringList{"Rec1"});
    QCOMPARE(pluginList(window.get())->item(0)->text(), QFileInfo(recordingPlugin).fileName());
    // The instance runs as soon as it is added; no save is needed for that.
    QCOMPARE(calls(record), (QStringList{"preload", "load"}));
    QCOMPARE(stored("DefaultPath/pluginDir").toString(), QFileInfo(recordingPlugin).absolutePath());

    // A click shows the name and the lines, a secret's value hidden.
    pluginList(window.get())->item(0)->setSelected(true);
    // Selecting a row from code sends no click, so the slot is called directly; it ignores the
    // index and works on the selection.
    window->on_listWidgetPlugins_clicked(QModelIndex());
    QCOMPARE(child<QLineEdit>(window.get(), "lineEdit")->text(), QStringLiteral("Rec1"));
    const QString shown = child<QPlainTextEdit>(window.get(), "plainTextEditParameters")->toPlainText();
    // The lines appear in reverse of the order entered, so RECORD, given first, comes last. In
    // "dbKey = k1" the space before the equals sign stays, and everything after the sign, its
    // leading space included, becomes "***".
    QCOMPARE(shown, "SPEED=3\ndbKey =***\nPASSWORD=***\nRECORD=" + record + "\n");

    // A name already configured changes nothing, and says nothing.
    const QString other = recordFile(QStringLiteral("add-again"));
    // The second attempt names another record file. If an instance were started in spite of the
    // known name, that file would come into being.
    const DialogRun again = answerDialogs([&] { child<QPushButton>(window.get(), "pushButton_add")->click(); },
                                          {chooseFile(recordingPlugin), pluginParameters("Rec1", {"RECORD=" + other})});
    QCOMPARE(again.titles, (QStringList{"Plugin Loader", "Plugin Parameters"}));
    // Gives a late message box time to open before the test claims that there is none.
    tarntest::settle(100);
    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(listedInstances(window.get()), QStringList{"Rec1"});
    QVERIFY(!QFile::exists(other));
    // RECORD is the last argument here too, because of the reversed order; it still names the
    // first file, so the refused add did not overwrite the parameters.
    QCOMPARE(SystemSettings()->value("Rec1").arguments.last(), "RECORD=" + record);

    // Saved with "&Save" only.
    QVERIFY(storedInstances().isEmpty());
    child<QPushButton>(window.get(), "pushButton_save")->click();
    QCOMPARE(storedInstances(), QStringList{"Rec1"});

    // Delete stops the instance at once; its record goes with the next save.
    selectInstance(window.get(), QStringLiteral("Rec1"));
    child<QPushButton>(window.get(), "pushButton_delete")->click();
    QVERIFY(listedInstances(window.get()).isEmpty());
    // Both ending calls are recorded by the time the click returns: deleting the row stops the
    // instance within the slot.
    QCOMPARE(calls(record), (QStringList{"preload", "load", "unload", "ReleaseInstance"}));
    QVERIFY(child<QLineEdit>(window.get(), "lineEdit")->text().isEmpty());
    QVERIFY(child<QPlainTextEdit>(window.get(), "plainTextEditParameters")->toPlainText().isEmpty());
    QCOMPARE(storedInstances(), QStringList{"Rec1"});
    child<QPushButton>(window.get(), "pushButton_save")->click();
    QVERIFY(storedInstances().isEmpty());
}

void tst_BrennickMainWindow::addRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    // "%1" is filled with the path in addRefused(), where the file of the row is known.
    QTest::newRow("no plugin") << "garbage" << "Plugin loader" << "Cannot be loaded file %1";
    QTest::newRow("unreadable file") << "unreadable" << "File access to plugin" << "Cannot read plugin file %1";
    // An empty title means that no message is expected: cancelling is the operator's own choice.
    QTest::newRow("parameters cancelled") << "cancel" << QString() << QString();
}

void tst_BrennickMainWindow::addRefused()
{
    QFETCH(QString, kind);
    QFETCH(QString, title);
    QFETCH(QString, text);
    SystemSettings()->ClearSave();
    auto window = open();
    QString path = kind == "garbage" ? garbagePlugin : recordingPlugin;
    const QString chosen = folder().filePath("chosen-" + kind);
    QDir().mkpath(chosen);
    if (kind == "unreadable") {
        // This row works on a copy in its own folder, so the shared plugin file stays as it is for
        // the other tests.
        path = chosen + "/libgone.so";
        QVERIFY(QFile::copy(recordingPlugin, path));
    }
    // Fixes the folder in which the file dialog opens, and gives the last comparison a known value
    // to start from.
    store("DefaultPath/pluginDir", chosen);

    // The dialogs differ by row. "garbage" goes through the file, the parameters and the message,
    // three steps; "unreadable" stops after the file with a message, two steps; "cancel" has the
    // file and the rejected parameters, also two.
    QList<Step> steps{chooseFile(path, kind == "unreadable")};
    if (kind == "cancel")
        steps << rejectDialog();
    else if (kind != "unreadable")
        steps << pluginParameters(QStringLiteral("Refused"), {});
    if (!title.isEmpty())
        steps << acceptDialog();
    const DialogRun run = answerDialogs([&] { window->on_pushButton_add_clicked(); }, steps);
    // As many dialogs as steps: a missing message and an additional one both fail.
    QCOMPARE(run.titles.size(), steps.size());
    if (!title.isEmpty()) {
        QCOMPARE(run.titles.last(), title);
        // The message is the last dialog of the run, but its text is expected as the first entry
        // of texts.
        QCOMPARE(run.texts.value(0), text.arg(path));
    }
    QVERIFY(listedInstances(window.get()).isEmpty());
    // Nothing is left configured: no record for an instance that never ran.
    QVERIFY(SystemSettings()->keys().isEmpty());
    // Saving after the refusal shows that no leftover record reaches the file either.
    window->on_pushButton_save_clicked();
    QVERIFY(storedInstances().isEmpty());
    // A refused load and cancelled parameters leave only the inner lambda of the add slot, so the
    // folder is still remembered after it. An unreadable file leaves the slot before that point,
    // and the value stored above stays.
    QCOMPARE(stored("DefaultPath/pluginDir").toString(), kind == "unreadable" ? chosen : QFileInfo(path).absolutePath());
}

void tst_BrennickMainWindow::loadingPass()
{
    // Three records cover the outcomes of the pass: a plugin that loads, a file that does not
    // exist and a file that exists but does not load. The order of the records does not spare the
    // good one from its neighbours' failures, and it must still run.
    const QString record = recordFile(QStringLiteral("pass"));
    const QString gone = folder().filePath(QStringLiteral("libvanished.so"));
    SystemSettings()->ClearSave();
    SystemSettings()->AddPlugin(QStringLiteral("Good"), recordingPlugin, {"RECORD=" + record});
    // The password is there to be searched for later: the report about the removed record must not
    // carry it.
    SystemSettings()->AddPlugin(QStringLiteral("Gone"), gone, {QStringLiteral("PASSWORD=topsecret")});
    SystemSettings()->AddPlugin(QStringLiteral("Junk"), garbagePlugin, {});
    SystemSettings()->SavePlugin();

    // Made before the window, since the reports arise while the window is being constructed.
    tarntest::StatusLog status;
    std::unique_ptr<BrennickMainWindow> window;
    // The box opens inside the constructor, so the construction itself runs under answerDialogs().
    // One step is enough: the vanished file is only reported, without a box. The pointer is
    // declared outside so that the window outlives the lambda.
    const DialogRun run = answerDialogs([&] { window = open(); }, {acceptDialog()});
    // The file that does not load is told in the box; both are reported.
    QCOMPARE(run.titles, QStringList{"Plugin loader"});
    QCOMPARE(run.texts, QStringList{QStringLiteral("Cannot be loaded file %1, could be wrong version").arg(garbagePlugin)});
    QCOMPARE(listedInstances(window.get()), QStringList{"Good"});
    QCOMPARE(pluginList(window.get())->item(0)->text(), QFileInfo(recordingPlugin).fileName());
    QCOMPARE(calls(record), (QStringList{"preload", "load"}));
    // The pass saves the cleaned configuration by itself; "&Save" was not pressed.
    QCOMPARE(storedInstances(), QStringList{"Good"});
    QVERIFY(status.waitFor(tarn::StatusKind::Error, QStringLiteral("\"Gone\" removed from the configuration")));
    QVERIFY(status.waitFor(tarn::StatusKind::Error, QStringLiteral("\"Junk\" removed from the configuration")));
    // Checks every error seen so far, not just the two awaited above.
    for (const QString &text : status.errors())
        QVERIFY2(!text.contains(QLatin1String("topsecret")), qPrintable(text));
    // The configuration as it was is kept beside the settings file.
    const QStringList copies =
        QDir(folder().path()).entryList({QStringLiteral("Brennick.ini.*.bak")}, QDir::Files);
    QVERIFY(!copies.isEmpty());
    // Opens a copy as a configuration of its own: the record dropped from the settings file must
    // still be found there, so it can be recovered.
    QVERIFY(SetupConfiguration(folder().filePath(copies.last())).keys().contains(QStringLiteral("Gone")));
    window.reset();
}

// An instance whose plugin says its start failed keeps its row (the file's
// name) greyed, with a tip that it did not start; a started one is not marked.
void tst_BrennickMainWindow::failedStartShownAsNotRunning()
{
    SystemSettings()->ClearSave();
    // FAILSTART=1 makes the recording plugin report that its start failed. The file itself loads,
    // so the record is kept, unlike a record whose file cannot be loaded.
    SystemSettings()->AddPlugin(QStringLiteral("Failing"), recordingPlugin,
                                {"RECORD=" + recordFile(QStringLiteral("failing")), QStringLiteral("FAILSTART=1")});
    SystemSettings()->AddPlugin(QStringLiteral("Running"), recordingPlugin,
                                {"RECORD=" + recordFile(QStringLiteral("running"))});
    SystemSettings()->SavePlugin();
    auto window = open();
    // "Late" takes the other way in, through "&Add"; both ways have to mark the row. The helper's
    // check of the titles also shows that a failed start opens no message box.
    addRecording(window.get(), QStringLiteral("Late"), recordFile(QStringLiteral("late")), {QStringLiteral("FAILSTART=1")});
    QCOMPARE(listedInstances(window.get()), (QStringList{"Failing", "Running", "Late"}));
    QListWidget *list = pluginList(window.get());
    // Rows 0 and 2 are "Failing" and "Late"; "Running" lies between them, so a mark applied to the
    // wrong row or to all rows is noticed.
    for (int row : {0, 2}) {
        QCOMPARE(list->item(row)->text(), QFileInfo(recordingPlugin).fileName());
        QCOMPARE(list->item(row)->foreground().color(), QColor(Qt::gray));
        QCOMPARE(list->item(row)->toolTip(),
                 QStringLiteral("Instance \"%1\" did not start; the reason is in \"Errors\"")
                     .arg(listedInstances(window.get()).at(row)));
    }
    QVERIFY(list->item(1)->foreground().color() != QColor(Qt::gray));
    QVERIFY(list->item(1)->toolTip().isEmpty());
    window.reset();
}

void tst_BrennickMainWindow::closeStopsEveryInstanceAndKeepsRecords()
{
    const QString a = recordFile(QStringLiteral("close-a"));
    const QString b = recordFile(QStringLiteral("close-b"));
    SystemSettings()->ClearSave();
    // "A" is started by the loading pass and "B" is added to the open window; closing has to end
    // both kinds.
    SystemSettings()->AddPlugin(QStringLiteral("A"), recordingPlugin, {"RECORD=" + a});
    SystemSettings()->SavePlugin();
    auto window = open();
    addRecording(window.get(), QStringLiteral("B"), b);
    window->on_pushButton_save_clicked();
    window->show();
    QVERIFY(window->close());
    // Checked while the window object still exists, so the calls come from the close event and not
    // from the destructor.
    QCOMPARE(calls(a), (QStringList{"preload", "load", "unload", "ReleaseInstance"}));
    QCOMPARE(calls(b), (QStringList{"preload", "load", "unload", "ReleaseInstance"}));
    // The worker was created as a child of the window; none may be left once the window is closed.
    QVERIFY(window->findChildren<QThread *>().isEmpty());
    QCOMPARE(storedInstances(), (QStringList{"A", "B"}));
    // Closing takes the rows out without removing their records, in contrast to "&Delete", so the
    // configuration in memory stays whole as well.
    QCOMPARE(SystemSettings()->keys(), (QStringList{"A", "B"}));
    window.reset();
    // The destructor calls shutDown() a second time, and shutDownDone makes that call return at
    // once. A fifth entry would mean that an instance was ended twice.
    QCOMPARE(calls(a).size(), 4);
}

void tst_BrennickMainWindow::peerDialogs()
{
    // Both lists start empty, so each comparison below can name the complete list.
    store(QStringLiteral("peers"), QStringList());
    store(QStringLiteral("qpeers"), QStringList());
    auto window = open();
    // Confirmed: the list is written at once, every key with it.
    tarntest::whenDialogOpens([](QDialog *dialog) {
        tarntest::setField(dialog, QStringLiteral("lineEditIpAddress"), QStringLiteral("127.0.0.9"));
        tarntest::setField(dialog, QStringLiteral("lineEditPort"), QStringLiteral("4999"));
        tarntest::setField(dialog, QStringLiteral("lineEditIpNetMask"), QStringLiteral("255.255.255.255"));
        tarntest::clickButton(dialog, QStringLiteral("pushButtonAdd"));
        tarntest::pressStandardButton(dialog, QDialogButtonBox::Ok);
    });
    window->slot_configurePeer();
    // An entry is written as address, port and netmask joined by colons.
    QCOMPARE(stored(QStringLiteral("peers")).toStringList(), QStringList{"127.0.0.9:4999:255.255.255.255"});
    // The test never sets this key itself; it is in the file because confirming a dialog saves the
    // whole set of settings.
    QCOMPARE(stored(QStringLiteral("databasePort")).toString(), QStringLiteral("3306"));

    // The QNX dialog opens on port 5050 without a netmask.
    QString port;
    // Starts as true, the opposite of what is expected, so the check fails if the handler below
    // never runs.
    bool netmaskEnabled = true;
    tarntest::whenDialogOpens([&](QDialog *dialog) {
        // The port is read before any field is changed, so it is the value that the window handed
        // to the dialog.
        port = tarntest::field(dialog, QStringLiteral("lineEditPort")).toString();
        netmaskEnabled = tarntest::child<QWidget>(dialog, QStringLiteral("lineEditIpNetMask"))->isEnabled();
        tarntest::setField(dialog, QStringLiteral("lineEditIpAddress"), QStringLiteral("127.0.0.8"));
        tarntest::clickButton(dialog, QStringLiteral("pushButtonAdd"));
        tarntest::pressStandardButton(dialog, QDialogButtonBox::Ok);
    });
    window->slot_configureQPeer();
    QCOMPARE(port, QStringLiteral("5050"));
    QVERIFY(!netmaskEnabled);
    // With the netmask field disabled, the entry has two parts only, address and port.
    QCOMPARE(stored(QStringLiteral("qpeers")).toStringList(), QStringList{"127.0.0.8:5050"});

    // Cancelled: nothing is written and nothing changes.
    store(QStringLiteral("peers"), QStringLiteral("untouched"));
    // The marker was put into the file behind the window's back, and the window still holds its
    // own list. Any save after the cancel would replace the marker.
    tarntest::whenDialogOpens([](QDialog *dialog) {
        // An entry is added before the dialog is rejected. The window passes its own list to the
        // dialog, so the check of settings() below makes sure that the abandoned entry did not get
        // into it.
        tarntest::clickButton(dialog, QStringLiteral("pushButtonAdd"));
        dialog->reject();
    });
    window->slot_configurePeer();
    QCOMPARE(stored(QStringLiteral("peers")).toString(), QStringLiteral("untouched"));
    QCOMPARE(window->settings().peers, QStringList{"127.0.0.9:4999:255.255.255.255"});
    // The window is ended before the lists are emptied for the tests that follow; they expect to
    // start without peers.
    window.reset();
    store(QStringLiteral("peers"), QStringList());
    store(QStringLiteral("qpeers"), QStringList());
}

void tst_BrennickMainWindow::resetPeersMountsTheEditedLists()
{
    auto window = open();
    tarntest::whenDialogOpens([](QDialog *dialog) {
        // A loopback address, so that the mount started by "&Reset Peers" stays on this computer.
        tarntest::setField(dialog, QStringLiteral("lineEditIpAddress"), QStringLiteral("127.0.0.7"));
        tarntest::setField(dialog, QStringLiteral("lineEditPort"), QStringLiteral("1"));
        tarntest::setField(dialog, QStringLiteral("lineEditIpNetMask"), QStringLiteral("255.255.255.255"));
        tarntest::clickButton(dialog, QStringLiteral("pushButtonAdd"));
        tarntest::pressStandardButton(dialog, QDialogButtonBox::Ok);
    });
    window->slot_configurePeer();
    // Made after the dialog was confirmed, so the one signal counted is that of "&Reset Peers".
    QSignalSpy mount(window.get(), &BrennickMainWindow::SignalMountLibraryInstance);
    window->findChild<QAction *>(QStringLiteral("action_Reset_Peers"))->trigger();
    QCOMPARE(mount.count(), 1);
    // The first argument carries the platform peers and the second the QNX peers. The edited list
    // arrives without a restart, because the slot takes both from the settings in memory.
    QCOMPARE(mount.at(0).at(0).toStringList(), QStringList{"127.0.0.7:1:255.255.255.255"});
    QCOMPARE(mount.at(0).at(1).toStringList(), QStringList());
    window.reset();
    store(QStringLiteral("peers"), QStringList());
}

void tst_BrennickMainWindow::tolvManagerStartsIdeInProgramDirectory()
{
    // A stand-in IDE beside the test program tells where it was started.
    const QString programDir = QCoreApplication::applicationDirPath();
    // The name has to match the relative one that SlotTolvMgr() asks for.
    const QString ide = programDir + QStringLiteral("/qtolvproject");
    const QString probe = folder().filePath(QStringLiteral("ide-started-in"));
    {
        // The block closes the file before it is started; Linux refuses to execute a file that is
        // still open for writing.
        QFile script(ide);
        QVERIFY(script.open(QIODevice::WriteOnly));
        // The script writes to a temporary name and then renames it, so once the probe file exists
        // its content is complete and can be read at once.
        script.write("#!/bin/sh\npwd > \"$TARN_IDE_PROBE.tmp\" && mv \"$TARN_IDE_PROBE.tmp\" \"$TARN_IDE_PROBE\"\n");
        script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    }
    // Set in this process before the start, as the script learns the place of the probe file from
    // the environment it inherits.
    qputenv("TARN_IDE_PROBE", probe.toLocal8Bit());
    const QString before = QDir::currentPath();
    // Moves this process away from the program's folder. A script that merely inherited the
    // current directory would then report the temporary folder and fail the last comparison.
    QDir::setCurrent(QDir::tempPath());

    auto window = open();
    window->findChild<QAction *>(QStringLiteral("action_QTolvManager"))->trigger();
    // Starting the tool must leave the directory of this process alone, as the plugins share it.
    // The canonical path is compared because the temporary folder may be reached through a
    // symbolic link.
    QCOMPARE(QDir::currentPath(), QDir(QDir::tempPath()).canonicalPath());
    // The start happens outside this thread, so the file is awaited for up to ten seconds. The
    // result is only kept here, so that the script is removed and the directory restored before a
    // failure can leave the test.
    const bool started = tarntest::waitUntil([&] { return QFile::exists(probe); }, 10000);
    QFile::remove(ide);
    QDir::setCurrent(before);
    QVERIFY(started);
    QFile result(probe);
    QVERIFY(result.open(QIODevice::ReadOnly));
    // trimmed() takes off the line end that pwd prints.
    QCOMPARE(QString::fromLocal8Bit(result.readAll()).trimmed(), QDir(programDir).canonicalPath());
}

void tst_BrennickMainWindow::resetPeersJoinsAHostOnLoopback()
{
#ifndef TARN_DEMO_PLUGIN
    QSKIP("built without the runtime host and the demonstration plugin");
#else
    // Binding to port 0 lets the system choose a free port, and the server gives it back on
    // return. As a released port may be handed out again, the loop repeats until the result
    // differs from the other one. The first call passes 0, which a bound port never equals.
    const auto freePort = [](quint16 other) {
        for (;;) {
            QTcpServer server;
            server.listen(QHostAddress::LocalHost, 0);
            if (server.serverPort() != other)
                return server.serverPort();
        }
    };
    const quint16 hostPort = freePort(0);
    const quint16 ownPort = freePort(hostPort);
    // The same key is stored for the host and for the window.
    const QString key = QStringLiteral("brennick-window-test-key");

    // A runtime host on loopback runs the demonstration plugin.
    tarntest::TempDir home;
    const QString hostIni = home.filePath(QStringLiteral("Ostrel.ini"));
    // Created first, with the restricted permissions, because the key is written into it next.
    PrivateFile::create(hostIni);
    {
        QSettings settings(hostIni, QSettings::IniFormat);
        settings.setValue(QStringLiteral("peerPort"), hostPort);
        settings.setValue(QStringLiteral("peerKey"), key);
        // The host lists the window's port as its peer, and the dialog further down adds the
        // host's port to the window: each side names the other.
        settings.setValue(QStringLiteral("peers"),
                          QStringList{QStringLiteral("127.0.0.1:%1:255.255.255.255").arg(ownPort)});
        // Puts the keys into the file before the configuration object opens the same file and
        // saves its record there.
        settings.sync();
        SetupConfiguration configuration(hostIni);
        configuration.AddPlugin(QStringLiteral("Wave"), QStringLiteral(TARN_DEMO_PLUGIN), {QStringLiteral("PERIOD=100")});
        configuration.SavePlugin();
    }
    tarntest::ChildProcess host;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The host gets a home folder of its own, so it does not touch the files of the user who runs
    // the test.
    env.insert(QStringLiteral("HOME"), home.path());
    host.setEnvironment(env);
    QVERIFY(host.start(tarntest::ChildProcess::binary(QStringLiteral("Ostrel")), {"-d", "-c", home.path()}));

    // The window starts with no peer; the dialog adds the host and
    // "&Reset Peers" mounts the edited list.
    SystemSettings()->ClearSave();
    // Port and key have to be stored before the window opens, as the peer links start in its
    // constructor.
    store(QStringLiteral("peerPort"), ownPort);
    store(QStringLiteral("peerKey"), key);
    store(QStringLiteral("peers"), QStringList());
    auto window = open();
    // Subscribed while no peer is mounted yet, so whatever arrives has come through the link made
    // afterwards.
    Subscription value(QStringLiteral("Wave.Value"));
    tarntest::whenDialogOpens([hostPort](QDialog *dialog) {
        tarntest::setField(dialog, QStringLiteral("lineEditIpAddress"), QStringLiteral("127.0.0.1"));
        tarntest::setField(dialog, QStringLiteral("lineEditPort"), QString::number(hostPort));
        tarntest::setField(dialog, QStringLiteral("lineEditIpNetMask"), QStringLiteral("255.255.255.255"));
        tarntest::clickButton(dialog, QStringLiteral("pushButtonAdd"));
        tarntest::pressStandardButton(dialog, QDialogButtonBox::Ok);
    });
    window->slot_configurePeer();
    window->findChild<QAction *>(QStringLiteral("action_Reset_Peers"))->trigger();
    QSet<int> seen;
    const bool counting = tarntest::waitUntil(
        [&] {
            // Collects the different whole numbers seen and takes 0 out again. Readings of 0, 4,
            // 4, 5, 6 leave the set {4, 5, 6}, and its size of three ends the wait; one value that
            // stays the same is not enough to show that the link is delivering changes.
            seen.insert(value.getSnglValue(0).toInt());
            seen.remove(0);
            return seen.size() >= 3;
        },
        30000);
    // The window goes first, then the shared settings return to the state that the other tests
    // expect, and the host is ended last. The outcome of the wait is checked only after that, so a
    // failure still cleans up.
    window.reset();
    store(QStringLiteral("peerPort"), 0);
    store(QStringLiteral("peerKey"), QString());
    store(QStringLiteral("peers"), QStringList());
    host.signal(SIGTERM);
    // The host has to end by itself after SIGTERM, within 15 seconds.
    QVERIFY(host.waitForFinished(15000));
    // Checked after the host has ended, so the message can show all that it wrote to its error
    // output.
    QVERIFY2(counting, qPrintable(host.standardError()));
#endif
}

// Creates a full QApplication, which the widgets need.
QTEST_MAIN(tst_BrennickMainWindow)
#include "tst_brennickmainwindow.moc"
