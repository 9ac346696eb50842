/*
 * Drives the Ostrel main window through its widgets, slots and signals under QtTest and checks the
 * results: texts, dialogs, emitted signals, stored settings and the calls that a recording plugin
 * wrote to a file. The tests open windows of their own but share the settings file and the
 * configuration behind SystemSettings(), so a test that depends on their content prepares it
 * first. Reactions to dialogs are set up before the call that opens them, because that call does
 * not come back until the dialog is answered. Results that arrive through the event loop or from
 * another thread are awaited with the QTRY macros, waitUntil or settle.
 */
#include "dialogdriver.h"
#include "signalwaiter.h"
#include "windowfixture.h"

#include "dialogcalc.h"
#include "pluginlistwidgetitem.h"
#include "pluginloader.h"
#include "pmarvekdialog.h"
#include "setupconfiguration.h"
#include "subscription.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QThread>
#include <QToolBar>
#include <QToolBox>
#include <QtTest>

using namespace windowfixture;

namespace {
// Separators count as places: with one at 3, the first action after it has index 4. value() gives
// a null pointer for an index outside the list, where at() would assert.
QAction *toolAt(OstrelMainWindow *window, int index)
{
    return window->getToolBar()->actions().value(index);
}

// Creates the Subscription inside the writer thread, so that both its construction and the write
// happen outside the GUI thread. The caller is blocked until the write is done; a change that
// reaches a widget through the event loop must still be awaited afterwards.
void writeFromOtherThread(const QString &name, int index, const QString &text)
{
    // The lambda copies name, index and text, so the thread does not depend on the caller's
    // references.
    QThread *writer = QThread::create([=] {
        Subscription s(name);
        s.Update(QVariant(text), index, QVariant(QStringLiteral("local")));
    });
    // The order matters: the thread has no parent and is deleted here, and destroying a QThread
    // that still runs aborts the program, so wait() has to come before delete.
    writer->start();
    writer->wait();
    delete writer;
}

using Step = tarntest::DialogStep;
using tarntest::acceptDialog;
using tarntest::answerDialogs;
using tarntest::chooseFile;
using tarntest::DialogRun;
using tarntest::pluginParameters;
using tarntest::rejectDialog;
using tarntest::titleOfDialogFrom;

// The path comes in as a macro, which must expand to a string literal for QStringLiteral to accept
// it.
const QString recordingPlugin = QStringLiteral(TARN_RECORDING_PLUGIN);

// Adds an instance of the recording plugin through "&Add"; its calls go to
// the file record.
void addRecording(OstrelMainWindow *window, const QString &instance, const QString &record,
                  const QStringList &more = {})
{
    // One click leads through two dialogs, so the steps must stand in the order in which the
    // dialogs open: first the file, then the instance name and its parameters. RECORD always goes
    // first and the extra lines follow.
    const DialogRun run =
        answerDialogs([window] { child<QPushButton>(window, "pushButtonAdd")->click(); },
                      {chooseFile(recordingPlugin), pluginParameters(instance, QStringList{"RECORD=" + record} + more)});
    // A failed comparison in a helper marks the test as failed but returns only from the helper;
    // the calling test goes on.
    QCOMPARE(run.titles, (QStringList{"Plugin Loader", "Plugin Parameters"}));
}

QListWidget *pluginList(OstrelMainWindow *window)
{
    return child<QListWidget>(window, "listWidgetPlugins");
}

// Takes the names from the loaders, in row order. The row text would not do, since it is the
// plugin's file name and so the same for every instance of the recording plugin. The cast requires
// that all rows are PluginListWidgetItem objects.
QStringList listedInstances(OstrelMainWindow *window)
{
    QStringList names;
    QListWidget *list = pluginList(window);
    for (int i = 0; i < list->count(); ++i)
        names << static_cast<PluginListWidgetItem *>(list->item(i))->GetPluginLoader()->GetInstanceID();
    return names;
}

// Must be called while the instance is still listed, since the id is read through its row; without
// such a row the result is -1.
int uniqueIdOf(OstrelMainWindow *window, const QString &instance)
{
    QListWidget *list = pluginList(window);
    for (int i = 0; i < list->count(); ++i) {
        PluginLoader *loader = static_cast<PluginListWidgetItem *>(list->item(i))->GetPluginLoader();
        if (loader->GetInstanceID() == instance)
            return loader->GetUniqueID();
    }
    return -1;
}

// Clears the old selection first, so that a following delete meets only the named instance. A name
// that is not listed leaves nothing selected.
void selectInstance(OstrelMainWindow *window, const QString &instance)
{
    QListWidget *list = pluginList(window);
    list->clearSelection();
    for (int i = 0; i < list->count(); ++i)
        if (static_cast<PluginListWidgetItem *>(list->item(i))->GetPluginLoader()->GetInstanceID() == instance)
            list->item(i)->setSelected(true);
}

// The calls an instance recorded: their names, "unload" and so on.
QStringList calls(const QString &record)
{
    // A file that cannot be opened gives an empty list, just like an instance that recorded
    // nothing. Of each line only the part before the first '|' is kept, so "load|x" gives "load";
    // a line without '|' is kept whole.
    QFile file(record);
    QStringList names;
    if (file.open(QIODevice::ReadOnly | QIODevice::Text))
        for (const QString &line : QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts))
            names << line.section('|', 0, 0);
    return names;
}

// The instances of the stored configuration, as a new start reads them.
QStringList storedInstances()
{
    // Builds a new SetupConfiguration from the file on each call, so changes that exist only in
    // SystemSettings() do not show up. This is how the tests tell "changed in memory" from
    // "saved".
    return SetupConfiguration(settingsFile()).keys();
}

// The same name gives the same path, so a test can ask for it again instead of keeping it.
// Instances need names of their own, or their calls would mix in one file.
QString recordFile(const QString &name)
{
    return QFileInfo(settingsFile()).path() + QLatin1Char('/') + name + QStringLiteral(".calls");
}
} // namespace

// QtTest calls the private slots in the order of their declaration, with initTestCase before and
// cleanupTestCase after all of them. A slot ending in _data fills the table for the test of the
// same name, which then runs once per row.
class tst_OstrelMainWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { statusNames.reset(); }
    void form();
    void statusBarAndTables();
    void menuEntriesReachTheirSlots_data();
    void menuEntriesReachTheirSlots();
    void toolBar_data();
    void toolBar();
    void statusTextFromAnotherThread();
    void platformPeerDialogStoresAndShowsSubnet();
    void qnxPeerDialogStoresWithoutNetmask();
    void cancelledPeerDialogWritesNothing();
    void resetPeersMountsStoredLists();
    void tolvManagerStartsIdeInHostDirectory();
    void systemEditorRemembersChoice();
    void closeAndDestroyShutDownOnce();

    void addSelectDeleteAndSave();
    void addRefused_data();
    void addRefused();
    void unloadRequestRemovesThatInstanceOnce();
    void unloadRequestRacingDeleteOrClose();
    void startUpPassListsLoadableInstances();
    void failedStartIsShownAsNotRunning();
    void emptyStartLeavesEmptyConfiguration();

private:
    // Created in initTestCase and released in cleanupTestCase, so that it outlives the windows of
    // all tests.
    std::unique_ptr<StatusNames> statusNames;
};

void tst_OstrelMainWindow::initTestCase()
{
    statusNames = std::make_unique<StatusNames>();
    // Native dialogs are not made of Qt widgets and could not be filled in or answered by the
    // driver, so file dialogs have to be Qt's own.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    // "&Exit" closes a window; the test program goes on.
    QApplication::setQuitOnLastWindowClosed(false);
    // The result is not needed here; the call makes sure that settingsFile() has run before the
    // first window opens.
    settingsFile();
}

// Compares the fixed appearance of a newly opened window. The ampersands in the expected texts are
// keyboard mnemonics and belong to the text.
void tst_OstrelMainWindow::form()
{
    auto window = open();
    QCOMPARE(window->windowTitle(), QStringLiteral("Ostrel Ostrel"));
    QCOMPARE(window->size(), QSize(1190, 658));
    QVERIFY(!window->windowIcon().isNull());

    auto *tabs = child<QTabWidget>(window.get(), "tabWidget");
    QVERIFY(tabs);
    QStringList tabTitles;
    for (int i = 0; i < tabs->count(); ++i)
        tabTitles << tabs->tabText(i);
    QCOMPARE(tabTitles, (QStringList{"&Modules", "&Messages/Alarms", "&OwnerShip"}));
    // Indexes count from 0, so the window starts on "&OwnerShip", the last of the three tabs.
    QCOMPARE(tabs->currentIndex(), 2);

    auto *box = child<QToolBox>(window.get(), "toolBox");
    QStringList pages;
    for (int i = 0; i < box->count(); ++i)
        pages << box->itemText(i);
    QCOMPARE(pages, (QStringList{"Messages", "Alarms", "Errors"}));
    QCOMPARE(box->currentIndex(), 0);

    // The entries of all menus run into one list, with "-" for a separator, so that one comparison
    // covers texts, order and separators together.
    QStringList menus;
    QStringList entries;
    for (QAction *menuAction : window->menuBar()->actions()) {
        menus << menuAction->text();
        for (QAction *entry : menuAction->menu()->actions())
            entries << (entry->isSeparator() ? QStringLiteral("-") : entry->text());
    }
    QCOMPARE(menus, (QStringList{"&Files", "&Edit", "&Tools", "&Help"}));
    QCOMPARE(entries, (QStringList{"&Delete Plugin", "&Load Plugin", "&Save Plugins", "&Persist", "-", "&Exit",
                                   "Peer &Connection", "&Qnx Connection", "&Reset All Peers", "-", "P&Marvek",
                                   "&Tolv Manager", "&Position Calc", "&System Editor", "About &QT", "&About"}));

    // Pairs of object name and expected text. Reading the text through the "text" property lets
    // one loop handle buttons, labels and the line edit without casting to each class.
    const QList<QPair<const char *, QString>> buttons = {
        {"pushButtonDelete", "&Delete"}, {"pushButtonSave", "&Save"},      {"pushButtonAdd", "&Add"},
        {"pushButtonRemove", "&Remove"}, {"pushButtonSort", "S&ort"},      {"pushButtonSaveOwner", "&Save"},
        {"label_3", "Instance"},         {"label_2", "Parameters"},        {"label_4", "Ownership"},
        {"lineEdit_Reg", "*"}};
    for (const auto &b : buttons) {
        QWidget *w = child<QWidget>(window.get(), b.first);
        // Reports the object name when a widget is missing, and stops before the null pointer is
        // used.
        QVERIFY2(w, b.first);
        QCOMPARE(w->property("text").toString(), b.second);
    }
    QVERIFY(child<QPlainTextEdit>(window.get(), "plainTextEditParameters")->isReadOnly());

    auto *owners = child<QTableWidget>(window.get(), "tableWidgetOwner");
    QCOMPARE(owners->columnCount(), 2);
    QVERIFY(owners->isSortingEnabled());
    QCOMPARE(owners->horizontalHeader()->minimumSectionSize(), 200);
    QCOMPARE(owners->horizontalHeader()->defaultSectionSize(), 400);
    QVERIFY(owners->horizontalHeader()->stretchLastSection());
    QCOMPARE(owners->gridStyle(), Qt::DotLine);
    QCOMPARE(window->toolBarArea(window->getToolBar()), Qt::TopToolBarArea);
    tarntest::grab(window.get(), QStringLiteral("ostrelmainwindow"));
}

void tst_OstrelMainWindow::statusBarAndTables()
{
    auto window = open();
    const QList<QLabel *> labels = window->statusBar()->findChildren<QLabel *>();
    QStringList texts;
    for (QLabel *label : qAsConst(labels)) {
        texts << label->text();
        // frameStyle() returns the frame's shape and shadow combined in one number, so this single
        // comparison covers both.
        QCOMPARE(label->frameStyle(), 50);
        // Plain text keeps markup in a status message from being interpreted;
        // statusTextFromAnotherThread writes such a message.
        QCOMPARE(label->textFormat(), Qt::PlainText);
    }
    // "Errors" stands between the other two, which is why the label is called middle in
    // statusTextFromAnotherThread.
    QCOMPARE(texts, (QStringList{"Messages", "Errors", "Alarms"}));

    const QList<QPair<const char *, QString>> views = {{"tableViewAlarms", "Alarms"},
                                                       {"tableViewErrors", "Errors"},
                                                       {"tableViewMessages", "Messages"}};
    // The three views share one behaviour: the operator can sort them and select one whole row at
    // a time, but not edit a cell.
    for (const auto &v : views) {
        auto *view = child<QTableView>(window.get(), v.first);
        QVERIFY(view->model());
        QVERIFY(view->isSortingEnabled());
        QCOMPARE(view->selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(view->selectionMode(), QAbstractItemView::SingleSelection);
        QCOMPARE(view->editTriggers(), QAbstractItemView::NoEditTriggers);
        QVERIFY(view->showGrid());
        QVERIFY(view->horizontalHeader()->stretchLastSection());
        QVERIFY(view->verticalHeader()->isHidden());
    }
    // Sections count from 0, so this is the title of the third column.
    QCOMPARE(child<QTableView>(window.get(), "tableViewErrors")->model()->headerData(2, Qt::Horizontal).toString(),
             QStringLiteral("System Errors"));
}

// What each slot visibly does, so that a menu entry and a toolbar action can
// be checked to reach it.
enum class Effect { Mount, Worker, Dialog, Calculator, Dock, Closes, Nothing };
// Lets QVariant and the test table carry an Effect, which addColumn and QFETCH below need. The
// macro specialises a Qt template, so it must stand outside any namespace and after the enum.
Q_DECLARE_METATYPE(Effect)

namespace {
// Triggers the action and compares every kind of effect, not only the expected one, so an action
// wired to the wrong slot fails on what is missing or on what is extra. With no PMarvekDialog
// before, Dock expects one afterwards and the other effects expect none. Nothing means no dialog,
// no signal, no new child and a window still visible.
void checkEffect(OstrelMainWindow *window, QAction *action, Effect effect, const QString &dialogTitle)
{
    // A wrong object name gives a null action and ends the check here, before the trigger.
    QVERIFY(action);
    QSignalSpy mount(window, &OstrelMainWindow::SignalMountLibraryInstance);
    QSignalSpy worker(window, &OstrelMainWindow::SignalWorkerProcess);
    // Spies and counts must be taken before the trigger, since the comparisons below look at the
    // difference it makes.
    const int calculators = window->findChildren<DialogCalc *>().size();
    const int docks = window->findChildren<PMarvekDialog *>().size();
    // The window has to be on screen first: Closes is judged by isVisible(), and a window never
    // shown would look closed already.
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // An empty title stands for no dialog, which is what the other effects expect.
    const QString title = titleOfDialogFrom([action] { action->trigger(); });
    QCOMPARE(title, effect == Effect::Dialog ? dialogTitle : QString());
    QCOMPARE(mount.count(), effect == Effect::Mount ? 1 : 0);
    QCOMPARE(worker.count(), effect == Effect::Worker ? 1 : 0);
    QCOMPARE(window->findChildren<DialogCalc *>().size(), calculators + (effect == Effect::Calculator ? 1 : 0));
    QCOMPARE(window->findChildren<PMarvekDialog *>().size(), docks + (effect == Effect::Dock ? 1 : 0));
    QCOMPARE(window->isVisible(), effect != Effect::Closes);
}
} // namespace

// The first column holds the action's object name, by which the test finds it, and not the text
// seen in the menu.
void tst_OstrelMainWindow::menuEntriesReachTheirSlots_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<Effect>("effect");
    QTest::addColumn<QString>("dialogTitle");
    QTest::newRow("Delete Plugin") << "action_Delete_Plugin" << Effect::Nothing << QString();
    QTest::newRow("Load Plugin") << "action_Load_Plugin" << Effect::Dialog << "Plugin Loader";
    QTest::newRow("Save Plugins") << "action_Save_Plugins" << Effect::Nothing << QString();
    QTest::newRow("Persist") << "action_Persist" << Effect::Nothing << QString();
    QTest::newRow("Exit") << "action_Exit" << Effect::Closes << QString();
    // Both peer entries open a dialog with the same title. What differs between them, the netmask
    // field and the stored list, is covered by the two peer dialog tests.
    QTest::newRow("Peer Connection") << "actionPeer_Connection" << Effect::Dialog << "Peer Properties";
    QTest::newRow("Qnx Connection") << "action_Qnx_Connection" << Effect::Dialog << "Peer Properties";
    QTest::newRow("Reset All Peers") << "action_Reset_All_Peers" << Effect::Mount << QString();
    QTest::newRow("PMarvek") << "actionP_Marvek" << Effect::Dock << QString();
    QTest::newRow("Tolv Manager") << "action_Tolv_Manager" << Effect::Worker << QString();
    QTest::newRow("Position Calc") << "action_Position_Calc" << Effect::Calculator << QString();
    QTest::newRow("System Editor") << "action_System_Editor" << Effect::Dialog << "System Editor";
    QTest::newRow("About QT") << "action_About_QT" << Effect::Dialog << "About Qt";
    QTest::newRow("About") << "action_About" << Effect::Dialog << "About Ostrel";
}

void tst_OstrelMainWindow::menuEntriesReachTheirSlots()
{
    QFETCH(QString, action);
    QFETCH(Effect, effect);
    QFETCH(QString, dialogTitle);
    auto window = open();
    checkEffect(window.get(), window->findChild<QAction *>(action), effect, dialogTitle);
}

// The index counts separators too, so 3 and 7 are left out here; toolBar() checks that separators
// stand there.
void tst_OstrelMainWindow::toolBar_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("toolTip");
    QTest::addColumn<Effect>("effect");
    QTest::addColumn<QString>("dialogTitle");
    QTest::newRow("configure") << 0 << "Configure Peer Connection, Connect To A Platform Acting Main Exchange"
                               << Effect::Dialog << "Peer Properties";
    QTest::newRow("qnx") << 1 << "Configure Connection To 1 Or More QNX PRoute(s)" << Effect::Dialog
                         << "Peer Properties";
    QTest::newRow("reset") << 2 << "Reset Connections To All QNX(s) And Peer(s)" << Effect::Mount << QString();
    QTest::newRow("plugin") << 4 << "Load A Plugin" << Effect::Dialog << "Plugin Loader";
    QTest::newRow("delete") << 5 << "Delete A Plugin Instance" << Effect::Nothing << QString();
    QTest::newRow("save") << 6 << "Save Plugin Configurations,For Restart Retention" << Effect::Nothing << QString();
    QTest::newRow("pmarvek") << 8 << "Play With Marvek, IE \"PMarvek\"" << Effect::Dock << QString();
    QTest::newRow("tolv") << 9 << "Design Or Edit A Tolv Project" << Effect::Worker << QString();
}

void tst_OstrelMainWindow::toolBar()
{
    QFETCH(int, index);
    QFETCH(QString, toolTip);
    QFETCH(Effect, effect);
    QFETCH(QString, dialogTitle);
    auto window = open();
    QToolBar *bar = window->getToolBar();
    QVERIFY(bar->isMovable());
    // Eight actions and two separators. The size is checked first because at() asserts on an index
    // outside the list.
    QCOMPARE(bar->actions().size(), 10);
    QVERIFY(bar->actions().at(3)->isSeparator());
    QVERIFY(bar->actions().at(7)->isSeparator());
    QAction *action = toolAt(window.get(), index);
    QCOMPARE(action->toolTip(), toolTip);
    QVERIFY(!action->icon().isNull());
    // An icon made from a file name is not null even if the file cannot be read, so a pixmap is
    // requested as well to prove that there is an image.
    QVERIFY(!action->icon().pixmap(16, 16).isNull());
    checkEffect(window.get(), action, effect, dialogTitle);
}

void tst_OstrelMainWindow::statusTextFromAnotherThread()
{
    auto window = open();
    QLabel *middle = nullptr;
    // The label is recognised by its initial text, so it has to be found before the first write
    // replaces that text.
    for (QLabel *label : window->statusBar()->findChildren<QLabel *>())
        if (label->text() == QLatin1String("Errors"))
            middle = label;
    QVERIFY(middle);
    writeFromOtherThread(QStringLiteral("Errors"), 0, QStringLiteral("<b>pump 3</b> failed"));
    // text() returns the raw string whatever the format is, so the tags appear here in either
    // case; the textFormat check that follows proves that they are not rendered.
    QTRY_COMPARE(middle->text(), QStringLiteral("<b>pump 3</b> failed"));
    QCOMPARE(middle->textFormat(), Qt::PlainText);

    // A write further down refreshes the label from index 0.
    Subscription(QStringLiteral("Errors")).Update(QVariant(QStringLiteral("first")), 0, QVariant(QStringLiteral("x")));
    // Setting the label by hand makes the refresh visible: it has to go from "cleared" to "first",
    // the text at index 0, although the write that causes it puts "fourth" at index 3.
    middle->setText(QStringLiteral("cleared"));
    writeFromOtherThread(QStringLiteral("Errors"), 3, QStringLiteral("fourth"));
    QTRY_COMPARE(middle->text(), QStringLiteral("first"));

    auto *errors = child<QTableView>(window.get(), "tableViewErrors");
    QTRY_VERIFY(errors->model()->rowCount() >= 3);
}

// Fills in the dialog, adds the peer and confirms, then checks both the message about the subnet
// and the stored entry. The flag starts as false so that a handler that never ran fails the test.
void tst_OstrelMainWindow::platformPeerDialogStoresAndShowsSubnet()
{
    // Starts from an empty list, so that the entry added below is the only one in the final
    // comparison.
    store(QStringLiteral("peers"), QStringList());
    auto window = open();
    QString boxTitle;
    QString boxText;
    bool netmaskEnabled = false;
    // Registered before SlotPeerChange is called, because the dialog is operated while that slot
    // is still running. The locals captured by reference are compared only after it has returned.
    tarntest::whenDialogOpens([&](QDialog *dialog) {
        netmaskEnabled = tarntest::child<QWidget>(dialog, QStringLiteral("lineEditIpNetMask"))->isEnabled();
        tarntest::setField(dialog, QStringLiteral("lineEditIpAddress"), QStringLiteral("192.168.5.8"));
        tarntest::setField(dialog, QStringLiteral("lineEditPort"), QStringLiteral("4892"));
        tarntest::setField(dialog, QStringLiteral("lineEditIpNetMask"), QStringLiteral("255.255.255.251"));
        tarntest::clickButton(dialog, QStringLiteral("pushButtonAdd"));
        // The second handler has to be in place before OK is pressed, since pressing it brings up
        // the message box while this handler is still running.
        tarntest::whenDialogOpens([&](QDialog *box) {
            boxTitle = box->windowTitle();
            boxText = static_cast<QMessageBox *>(box)->informativeText();
            tarntest::grab(box, QStringLiteral("ostrel-about-participating"));
            box->accept();
        });
        tarntest::pressStandardButton(dialog, QDialogButtonBox::Ok);
    });
    window->SlotPeerChange();
    QCOMPARE(boxTitle, QStringLiteral("About Participating"));
    QVERIFY(netmaskEnabled);
    // Five addresses, .8 to .12, beginning with the one entered; five is also 256 - 251, from the
    // last part of the netmask. A line break follows the third address and a '|' each of the
    // others.
    QCOMPARE(boxText, QStringLiteral("192.168.5.8 In Sandbox\n"
                                     "192.168.5.8|192.168.5.9|192.168.5.10\n"
                                     "192.168.5.11|192.168.5.12|"));
    // A platform peer is stored as address:port:netmask.
    QCOMPARE(stored(QStringLiteral("peers")).toStringList(), QStringList{"192.168.5.8:4892:255.255.255.251"});
}

void tst_OstrelMainWindow::qnxPeerDialogStoresWithoutNetmask()
{
    store(QStringLiteral("qpeers"), QStringList());
    auto window = open();
    // Starts as true, the opposite of what is expected, so that the test fails if the handler
    // never runs.
    bool netmaskEnabled = true;
    QString port;
    tarntest::whenDialogOpens([&](QDialog *dialog) {
        netmaskEnabled = tarntest::child<QWidget>(dialog, QStringLiteral("lineEditIpNetMask"))->isEnabled();
        // The port is read but not set, so "5050" is what the dialog offers by itself, and it ends
        // up in the stored entry. That entry has only address and port, as the netmask field is
        // disabled.
        port = tarntest::field(dialog, QStringLiteral("lineEditPort")).toString();
        tarntest::setField(dialog, QStringLiteral("lineEditIpAddress"), QStringLiteral("10.0.0.7"));
        tarntest::clickButton(dialog, QStringLiteral("pushButtonAdd"));
        tarntest::pressStandardButton(dialog, QDialogButtonBox::Ok);
    });
    window->SlotQnxPeerChange();
    QVERIFY(!netmaskEnabled);
    QCOMPARE(port, QStringLiteral("5050"));
    QCOMPARE(stored(QStringLiteral("qpeers")).toStringList(), QStringList{"10.0.0.7:5050"});
}

void tst_OstrelMainWindow::cancelledPeerDialogWritesNothing()
{
    store(QStringLiteral("peers"), QStringList{"10.1.1.1:4892:255.255.255.205"});
    auto window = open();
    // Puts a plain string in place of the list once the window is open. If cancelling wrote the
    // peers back, this string would be gone.
    store(QStringLiteral("peers"), QStringLiteral("untouched"));
    tarntest::whenDialogOpens([](QDialog *dialog) {
        // Add is pressed before the rejection, so that the dialog is cancelled after it has been
        // used and not untouched.
        tarntest::clickButton(dialog, QStringLiteral("pushButtonAdd"));
        dialog->reject();
    });
    window->SlotPeerChange();
    QCOMPARE(stored(QStringLiteral("peers")).toString(), QStringLiteral("untouched"));
}

void tst_OstrelMainWindow::resetPeersMountsStoredLists()
{
    const QStringList peers{"127.0.0.1:4999:255.255.255.205"};
    const QStringList qpeers{"127.0.0.2:5050"};
    store(QStringLiteral("peers"), peers);
    store(QStringLiteral("qpeers"), qpeers);
    auto window = open();
    QSignalSpy mount(window.get(), &OstrelMainWindow::SignalMountLibraryInstance);
    window->SlotResetPeers();
    QCOMPARE(mount.count(), 1);
    // One signal carries both lists, the platform peers first and the QNX peers second.
    QCOMPARE(mount.at(0).at(0).toStringList(), peers);
    QCOMPARE(mount.at(0).at(1).toStringList(), qpeers);
    // The stored lists outlive the window, so they are emptied again for the tests that follow.
    store(QStringLiteral("peers"), QStringList());
    store(QStringLiteral("qpeers"), QStringList());
}

void tst_OstrelMainWindow::tolvManagerStartsIdeInHostDirectory()
{
    // A stand-in IDE beside the test program tells where it was started.
    const QString hostDir = QCoreApplication::applicationDirPath();
    const QString ide = hostDir + QStringLiteral("/qtolvproject");
    const QString probe = QDir(QFileInfo(settingsFile()).path()).filePath(QStringLiteral("ide-started-in"));
    {
        QFile script(ide);
        QVERIFY(script.open(QIODevice::WriteOnly));
        // Writes the directory to a temporary name and then renames it, so that the probe file
        // appears only when it is complete. The wait below looks only for its existence.
        script.write("#!/bin/sh\npwd > \"$TARN_IDE_PROBE.tmp\" && mv \"$TARN_IDE_PROBE.tmp\" \"$TARN_IDE_PROBE\"\n");
        script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    }
    // The started process inherits the environment, so the variable must be set before the action
    // is triggered.
    qputenv("TARN_IDE_PROBE", probe.toLocal8Bit());
    const QString before = QDir::currentPath();
    // Moves the test program away from the host directory. Otherwise the script would report that
    // directory merely by inheriting it.
    QDir::setCurrent(QDir::tempPath());

    auto window = open();
    window->findChild<QAction *>(QStringLiteral("action_Tolv_Manager"))->trigger();
    // Starting the IDE must not change the current directory of this process, only that of the new
    // one. Canonical paths are compared because the temporary directory may be reached through a
    // symbolic link.
    QCOMPARE(QDir::currentPath(), QDir(QDir::tempPath()).canonicalPath());
    const bool started = tarntest::waitUntil([&] { return QFile::exists(probe); }, 10000);
    // The script and the current directory are put right before the result is checked, because a
    // failing QVERIFY leaves the test at once.
    QFile::remove(ide);
    QDir::setCurrent(before);
    QVERIFY(started);
    QFile result(probe);
    QVERIFY(result.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromLocal8Bit(result.readAll()).trimmed(), QDir(hostDir).canonicalPath());
}

void tst_OstrelMainWindow::systemEditorRemembersChoice()
{
    const QString editor = QFileInfo(settingsFile()).path() + QStringLiteral("/editor");
    // Creates an empty file, so that the file dialog has something existing to select. The
    // temporary QFile closes it at the end of the statement.
    QFile(editor).open(QIODevice::WriteOnly);
    auto window = open();
    QCOMPARE(window->getSystemEditor(), QString());
    tarntest::whenDialogOpens([&](QDialog *dialog) {
        auto *files = qobject_cast<QFileDialog *>(dialog);
        QVERIFY(files);
        files->selectFile(editor);
        // accept() is protected in QFileDialog but public in QDialog. Calling it through the base
        // class is allowed and, being virtual, still runs the file dialog's version.
        static_cast<QDialog *>(files)->accept();
    });
    window->SlotSystemEditor();
    QCOMPARE(window->getSystemEditor(), editor);

    // A cancelled choice keeps the stored one; the next choice starts there.
    QString startDir;
    tarntest::whenDialogOpens([&](QDialog *dialog) {
        // Read before the rejection, while the dialog still exists.
        startDir = static_cast<QFileDialog *>(dialog)->directory().absolutePath();
        dialog->reject();
    });
    window->SlotSystemEditor();
    QCOMPARE(window->getSystemEditor(), editor);
    QCOMPARE(startDir, QFileInfo(editor).absolutePath());
}

void tst_OstrelMainWindow::closeAndDestroyShutDownOnce()
{
    // Closing runs the shut-down; destroying afterwards does not repeat it.
    // Destroying a window that was never closed (a quit signal, a hidden
    // window) runs it from the destructor. A thread destroyed while running
    // would abort the test.
    {
        auto window = open();
        window->show();
        QVERIFY(window->close());
        // The threads are children of the window, so an empty list after closing means that they
        // are no longer there and not just idle.
        QVERIFY(window->findChildren<QThread *>().isEmpty());
    }
    {
        auto window = open();
        // Proves that there are still threads to shut down when the window is destroyed at the end
        // of this block without having been closed.
        QVERIFY(!window->findChildren<QThread *>().isEmpty());
    }
}

// Follows one instance from adding to deletion and compares three places on the way: the list in
// the window, the configuration in memory and the settings file. The file changes only when the
// plugins are saved.
void tst_OstrelMainWindow::addSelectDeleteAndSave()
{
    auto window = open(true);
    QVERIFY(listedInstances(window.get()).isEmpty());
    const QString record = recordFile(QStringLiteral("add"));
    addRecording(window.get(), QStringLiteral("Rec1"), record, {QStringLiteral("SPEED=3")});
    QCOMPARE(listedInstances(window.get()), QStringList{"Rec1"});
    QCOMPARE(pluginList(window.get())->item(0)->text(), QFileInfo(recordingPlugin).fileName());
    QCOMPARE(calls(record), (QStringList{"preload", "load"}));
    QSettings settings(settingsFile(), QSettings::IniFormat);
    QCOMPARE(settings.value("DefaultPath/pluginDir").toString(), QFileInfo(recordingPlugin).absolutePath());

    // Selecting shows the instance and its lines, newest first.
    pluginList(window.get())->item(0)->setSelected(true);
    // Selecting in code does not count as a click, so the slot is called directly. It gets an
    // invalid index and has to go by the selection.
    window->on_listWidgetPlugins_clicked(QModelIndex());
    QCOMPARE(child<QLineEdit>(window.get(), "lineEdit")->text(), QStringLiteral("Rec1"));
    QCOMPARE(child<QPlainTextEdit>(window.get(), "plainTextEditParameters")->toPlainText(),
             "SPEED=3\nRECORD=" + record + "\n");

    // Not stored until saved.
    QVERIFY(!storedInstances().contains("Rec1"));
    child<QPushButton>(window.get(), "pushButtonSave")->click();
    QCOMPARE(storedInstances(), QStringList{"Rec1"});
    QCOMPARE(SetupConfiguration(settingsFile()).value("Rec1").plugin, recordingPlugin);

    // Deleting stops the instance and takes its record out (in memory).
    child<QPushButton>(window.get(), "pushButtonDelete")->click();
    QVERIFY(listedInstances(window.get()).isEmpty());
    QCOMPARE(calls(record), (QStringList{"preload", "load", "unload", "ReleaseInstance"}));
    QVERIFY(child<QLineEdit>(window.get(), "lineEdit")->text().isEmpty());
    QVERIFY(child<QPlainTextEdit>(window.get(), "plainTextEditParameters")->toPlainText().isEmpty());
    QVERIFY(!SystemSettings()->contains("Rec1"));
    // Rec1 has left the list and the memory but is still in the file, until SlotSavePlugins writes
    // the configuration again.
    QCOMPARE(storedInstances(), QStringList{"Rec1"});
    window->SlotSavePlugins();
    QVERIFY(storedInstances().isEmpty());

    // Deleting with nothing selected only clears the fields.
    addRecording(window.get(), QStringLiteral("Rec2"), recordFile(QStringLiteral("add2")));
    // Gives the field some content, so that its clearing can be seen. Rec2 stays, as no row is
    // selected.
    child<QLineEdit>(window.get(), "lineEdit")->setText(QStringLiteral("typed"));
    pluginList(window.get())->clearSelection();
    window->SlotDeletePlugin();
    QCOMPARE(listedInstances(window.get()), QStringList{"Rec2"});
    QVERIFY(child<QLineEdit>(window.get(), "lineEdit")->text().isEmpty());
}

// kind steers the preparation in addRefused, title and text belong to the message expected at the
// end. An empty title means that no message comes, and %1 stands for the path of the chosen file.
void tst_OstrelMainWindow::addRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::newRow("duplicate name") << "duplicate" << "Plugin loader"
                                    << "Duplicate Prefix, or 2 plugins with no prefix ";
    QTest::newRow("no plugin at all") << "garbage" << "Plugin loader" << "Cannot be loaded file %1";
    QTest::newRow("no plugin of this platform") << "plainroot" << "Plugin loader" << "Cannot be loaded file %1";
    QTest::newRow("unreadable file") << "unreadable" << "File access to plugin" << "Cannot read plugin file %1";
    QTest::newRow("parameters cancelled") << "cancel" << QString() << QString();
}

void tst_OstrelMainWindow::addRefused()
{
    QFETCH(QString, kind);
    QFETCH(QString, title);
    QFETCH(QString, text);
    auto window = open(true);
    QString path = recordingPlugin;
    if (kind == "garbage")
        path = QStringLiteral(TARN_GARBAGE_PLUGIN);
    if (kind == "plainroot")
        path = QStringLiteral(TARN_PLAINROOT_PLUGIN);
    const QString folder = QFileInfo(settingsFile()).path() + "/chosen-" + kind;
    QDir().mkpath(folder);
    if (kind == "unreadable") {
        // Works on a copy, so that the plugin used by the other tests is left alone.
        path = folder + "/libgone.so";
        QVERIFY(QFile::copy(recordingPlugin, path));
    }
    // Puts "Dup" in the list first; the attempt below uses the same name and so meets a duplicate.
    if (kind == "duplicate")
        addRecording(window.get(), QStringLiteral("Dup"), recordFile(QStringLiteral("dup")));
    // Taken after the preparation, so that "Dup" counts as already present. A refused plugin must
    // leave both the list and the configuration as they are here.
    const QStringList before = listedInstances(window.get());
    const QStringList configured = SystemSettings()->keys();
    // Set after the possible addRecording, which stores the plugin's own folder. For a readable
    // file the preset differs from the folder chosen, so the last check can tell that it was
    // replaced. The temporary QSettings writes it out at the end of the statement.
    QSettings(settingsFile(), QSettings::IniFormat).setValue("DefaultPath/pluginDir", folder);

    // Builds the dialogs expected for each kind. Garbage gives three (file, parameters, message),
    // since it is refused only after the parameters. An unreadable file gives two (file, message),
    // and a cancelled one also two (file, rejected parameters).
    QList<Step> steps{chooseFile(path, kind == "unreadable")};
    if (kind == "cancel")
        steps << rejectDialog();
    else if (kind != "unreadable")
        steps << pluginParameters(QStringLiteral("Dup"), {});
    if (!title.isEmpty())
        steps << acceptDialog();
    const DialogRun run = answerDialogs([&] { window->SlotLoadPlugin(); }, steps);
    // As many dialogs as steps: none was left out and none came in addition.
    QCOMPARE(run.titles.size(), steps.size());
    if (!title.isEmpty()) {
        QCOMPARE(run.titles.last(), title);
        // arg() is used only where the text has a %1, because it warns when there is no place to
        // fill.
        QCOMPARE(run.texts.value(0), text.contains("%1") ? text.arg(path) : text);
    }
    QCOMPARE(listedInstances(window.get()), before);
    QCOMPARE(SystemSettings()->keys(), configured);
    // Saving must not bring the refused plugin into the file either.
    window->SlotSavePlugins();
    QCOMPARE(storedInstances(), configured);
    // The folder of a readable choice is remembered, whatever came after.
    const QString remembered = QSettings(settingsFile(), QSettings::IniFormat).value("DefaultPath/pluginDir").toString();
    QCOMPARE(remembered, kind == "unreadable" ? folder : QFileInfo(path).absolutePath());
}

void tst_OstrelMainWindow::unloadRequestRemovesThatInstanceOnce()
{
    auto window = open(true);
    const QString r1 = recordFile(QStringLiteral("unload1"));
    const QString r2 = recordFile(QStringLiteral("unload2"));
    addRecording(window.get(), QStringLiteral("U2"), r2);
    // UNLOADAFTER makes the plugin ask for its own unloading a little later, so the end of U1 is
    // awaited. U2 was added first and must stay.
    addRecording(window.get(), QStringLiteral("U1"), r1, {QStringLiteral("UNLOADAFTER=20")});
    QTRY_COMPARE(listedInstances(window.get()), QStringList{"U2"});
    QCOMPARE(calls(r1), (QStringList{"preload", "load", "unload", "ReleaseInstance"}));
    QVERIFY(!SystemSettings()->contains("U1"));
    QVERIFY(SystemSettings()->contains("U2"));

    // Asked twice, from this thread and from another one, and for an id no
    // row has: unloaded once.
    addRecording(window.get(), QStringLiteral("U3"), recordFile(QStringLiteral("unload3")));
    const int id = uniqueIdOf(window.get(), QStringLiteral("U3"));
    // U2 holds row 0 after U1 has gone, so U3 is in row 1.
    auto *item = static_cast<PluginListWidgetItem *>(pluginList(window.get())->item(1));
    QObject *plugin = item->GetPlugin();
    emit item->GetPlugin()->signal_UnloadUs(id);
    // Called by name, since the pointer is a plain QObject that does not declare this method. The
    // name and the argument type must match the plugin's exactly.
    QMetaObject::invokeMethod(plugin, "requestUnloadFromThread", Q_ARG(int, id));
    emit item->GetPlugin()->signal_UnloadUs(-5);
    // Removal has to wait until the emit is over: the plugin is the sender, and this test goes on
    // using the item and the plugin between the requests.
    QCOMPARE(listedInstances(window.get()), (QStringList{"U2", "U3"})); // not inside the signal
    QTRY_COMPARE(listedInstances(window.get()), QStringList{"U2"});
    // Gives a second removal time to happen, so that the comparison below would show "unload"
    // twice if the repeated request were obeyed.
    tarntest::settle(50);
    QCOMPARE(calls(recordFile(QStringLiteral("unload3"))), (QStringList{"preload", "load", "unload", "ReleaseInstance"}));
    QCOMPARE(calls(r2), (QStringList{"preload", "load"}));
}

// An unload request is followed at once by another way of ending the same instance. The request
// then finds its row gone and must neither unload a second time nor touch another instance.
void tst_OstrelMainWindow::unloadRequestRacingDeleteOrClose()
{
    const QString r1 = recordFile(QStringLiteral("race1"));
    const QString r2 = recordFile(QStringLiteral("race2"));
    {
        auto window = open(true);
        addRecording(window.get(), QStringLiteral("R1"), r1);
        addRecording(window.get(), QStringLiteral("R2"), r2);
        window->slot_UnloadPlugin(uniqueIdOf(window.get(), QStringLiteral("R1")));
        selectInstance(window.get(), QStringLiteral("R1"));
        window->SlotDeletePlugin();
        // Lets the pending request for R1 arrive after its row has been deleted; R2 must survive
        // it.
        tarntest::settle(30);
        QCOMPARE(listedInstances(window.get()), QStringList{"R2"});

        window->SlotUnloadPlugin(uniqueIdOf(window.get(), QStringLiteral("R2")));
        window->show();
        window->close();
        tarntest::settle(30);
    }
    // Compared after the window has been destroyed, so that calls made by its destructor are
    // included.
    QCOMPARE(calls(r1), (QStringList{"preload", "load", "unload", "ReleaseInstance"}));
    QCOMPARE(calls(r2), (QStringList{"preload", "load", "unload", "ReleaseInstance"}));
}

void tst_OstrelMainWindow::startUpPassListsLoadableInstances()
{
    const QString record = recordFile(QStringLiteral("startup"));
    SystemSettings()->ClearSave();
    // The delay has to be long enough for Good to be still in the list when it is compared below,
    // before its own request removes it.
    SystemSettings()->AddPlugin(QStringLiteral("Good"), recordingPlugin,
                                {"RECORD=" + record, QStringLiteral("UNLOADAFTER=100")});
    SystemSettings()->AddPlugin(QStringLiteral("Bad"), QStringLiteral(TARN_GARBAGE_PLUGIN), {});
    SystemSettings()->SavePlugin();

    std::unique_ptr<OstrelMainWindow> window;
    // The window is opened inside the driver, because the message about the bad plugin comes up
    // during opening. The pointer is declared outside, so the window lives on after the dialogs.
    const DialogRun run = answerDialogs([&] { window = open(); }, {acceptDialog()});
    QCOMPARE(run.titles, QStringList{"Plugin loader"});
    QCOMPARE(run.texts, QStringList{QStringLiteral("Cannot be loaded file %1, could be wrong version")
                                        .arg(QStringLiteral(TARN_GARBAGE_PLUGIN))});
    QCOMPARE(listedInstances(window.get()), QStringList{"Good"});
    // Start-up itself took the record that cannot be loaded out of the file; the test saves
    // nothing after opening.
    QCOMPARE(storedInstances(), QStringList{"Good"});
    // Its unload request reaches the window.
    QTRY_VERIFY(listedInstances(window.get()).isEmpty());
    QCOMPARE(calls(record), (QStringList{"preload", "load", "unload", "ReleaseInstance"}));
    // Unloading at the plugin's own request empties the list but leaves the stored record, so the
    // instance is there again at the next start.
    QCOMPARE(storedInstances(), QStringList{"Good"});
}

// An instance whose plugin says its start failed keeps its row (the file's
// name, so that the operator can see and delete the record) but greyed and
// with a tip that it did not start; an instance that started is not marked.
void tst_OstrelMainWindow::failedStartIsShownAsNotRunning()
{
    SystemSettings()->ClearSave();
    SystemSettings()->AddPlugin(QStringLiteral("Failing"), recordingPlugin,
                                {"RECORD=" + recordFile(QStringLiteral("failing")), QStringLiteral("FAILSTART=1")});
    SystemSettings()->AddPlugin(QStringLiteral("Running"), recordingPlugin,
                                {"RECORD=" + recordFile(QStringLiteral("running"))});
    SystemSettings()->SavePlugin();
    auto window = open();
    addRecording(window.get(), QStringLiteral("AddedFailing"), recordFile(QStringLiteral("addedfailing")),
                 {QStringLiteral("FAILSTART=1")});
    addRecording(window.get(), QStringLiteral("AddedRunning"), recordFile(QStringLiteral("addedrunning")));
    // The stored instances come first and those added by hand after them. This gives failed and
    // running rows in turn, on which the loop below relies.
    QCOMPARE(listedInstances(window.get()), (QStringList{"Failing", "Running", "AddedFailing", "AddedRunning"}));
    QListWidget *list = pluginList(window.get());
    // Row 1 is "Running", an instance that started, so its colour serves as the unmarked one.
    const QColor normal = list->item(1)->foreground().color();
    for (int row = 0; row < list->count(); ++row) {
        QListWidgetItem *item = list->item(row);
        // Even rows, 0 and 2, hold the failing instances and odd rows, 1 and 3, the running ones.
        const bool failed = row % 2 == 0;
        const QString instance = listedInstances(window.get()).at(row);
        QCOMPARE(item->text(), QFileInfo(recordingPlugin).fileName());
        QCOMPARE(item->toolTip(), failed ? "Instance \"" + instance + "\" did not start; the reason is in \"Errors\""
                                         : QString());
        QCOMPARE(item->foreground().color() == QColor(Qt::gray), failed);
        QVERIFY(failed || item->foreground().color() == normal);
    }
    // The record stays configured; deleting its row ends it as any other.
    window->SlotSavePlugins();
    // The stored names come back sorted, unlike the rows, which keep the order of adding.
    QCOMPARE(storedInstances(), (QStringList{"AddedFailing", "AddedRunning", "Failing", "Running"}));
    selectInstance(window.get(), QStringLiteral("Failing"));
    window->SlotDeletePlugin();
    // A plugin whose start failed was still loaded, so deleting it makes the same closing calls as
    // for one that runs.
    QCOMPARE(calls(recordFile(QStringLiteral("failing"))), (QStringList{"preload", "load", "unload", "ReleaseInstance"}));
}

// Saves a record first, so that there is something to drop. After open(true) both the list and the
// file are empty, which the tests beginning with open(true) build on.
void tst_OstrelMainWindow::emptyStartLeavesEmptyConfiguration()
{
    SystemSettings()->AddPlugin(QStringLiteral("Left"), recordingPlugin, {});
    SystemSettings()->SavePlugin();
    auto window = open(true);
    QVERIFY(listedInstances(window.get()).isEmpty());
    QVERIFY(storedInstances().isEmpty());
}

// Creates the QApplication that widgets need and then runs the tests. The .moc file is included at
// the end because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(tst_OstrelMainWindow)
#include "tst_ostrelmainwindow.moc"
