// The viewer plugin as the host runs it (the plugin file), in a process with
// a widget application (offscreen): its test publications and tick, the
// simulation, the name list and remote tree, the value table and editor,
// closing and unloading.
#include "changelog.h"
#include "dialogdriver.h"
#include "peerprocess.h"
#include "peerhub.h"
#include "peerlink.h"
#include "pluginrun.h"
#include "publicationregistration.h"
#include "signalwaiter.h"
#include "subscriptionabstracttablemodel.h"
#include "talkthread.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QPluginLoader>
#include <QPushButton>
#include <QTableView>
#include <QTreeWidget>
#include <QtTest>

#include <cmath>

using tarntest::ChangeLog;
using tarntest::PluginRun;

namespace {

// The title windows() looks for by default; it has to equal the title of the viewer's dialog, or
// the tests find no window.
const QString Title = QStringLiteral("Rudazozi Rurera");

// Uses PluginRun's own lookup, so the test that loads the plugin through QPluginLoader opens the
// same file as the others.
QString pluginFile()
{
    return PluginRun::pluginFile(QStringLiteral("viewer"));
}

// Picks dialogs by their exact title from the application's top-level widgets, hidden ones
// included. Qt promises no order for them, so with two viewer windows open a test has to tell them
// apart itself.
QList<QDialog *> windows(const QString &title = Title)
{
    QList<QDialog *> out;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *dialog = qobject_cast<QDialog *>(widget);
        if (dialog && dialog->windowTitle() == title)
            out << dialog;
    }
    return out;
}

// Calls the plugin's timer slot by name and returns when it has run, so the effects can be checked
// at once. The plugin's own timer needs the event loop, so it adds no tick between two calls that
// follow each other directly. A failed QVERIFY here marks the test as failed but leaves only this
// helper.
void tick(PluginRun &run)
{
    QVERIFY(QMetaObject::invokeMethod(run.plugin(), "slot_timer", Qt::DirectConnection));
}

// Compares values by number, whatever type the variants hold; a value that does not convert
// becomes 0.
QList<int> ints(const QVariantList &values)
{
    QList<int> out;
    for (const QVariant &v : values)
        out << v.toInt();
    return out;
}

QVariantList contentOf(const QString &name)
{
    Subscription s(name);
    QVariantList out;
    for (const QVariant &v : s.RequestAllValues(0))
        out << v;
    return out;
}

// Asking needs a subscription, which counts too, so one is taken off: a name that only a ChangeLog
// listens to gives 2 - 1 = 1.
int subscribers(const QString &name)
{
    Subscription s(name);
    return s.getPublication()->subscriberCount() - 1;
}

bool isGlobal(const QString &name)
{
    return GetCloudInstance()->isGlobal(name);
}

// Keeps the row order, so that the result can be compared with a sorted copy.
QStringList listTexts(QListWidget *list)
{
    QStringList out;
    for (int row = 0; row < list->count(); ++row)
        out << list->item(row)->text();
    return out;
}

// Deletes the windows that the plugin no longer refers to.
void dropWindows()
{
    // windows() returns a list of its own, so deleting the dialogs does not disturb the loop.
    for (QDialog *d : windows())
        delete d;
    // deleteLater() only posts an event; sending the posted ones here finishes deletions that no
    // event loop has got to yet.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

// Loads the plugin anew in each test through PluginRun, apart from one test that drives it by hand
// before load. Most checks follow a direct call, a tick or an emitted registry signal; tests that
// depend on a timer or a peer process wait with a time limit.
class tst_Viewer : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void testPublicationsAndTheirTick();
    void ownTimerTicksOncePerSecond();
    void simulation();
    void localNameList();
    void remoteTreeFromThePeerLinks();
    void remoteTreeEdgeCases();
    void remoteTreeShowsAComputerOnce_data();
    void remoteTreeShowsAComputerOnce();
    void valueTableAndEditor();
    void copyKeyAndOtherKeysInTheList();
    void closingAsksForUnload();
    void closingBeforeLoadAsksForMinusOne();
    void twoInstancesUnloadEitherReleasesAll();
};

// Qt Test calls this after each test and each data row, failed ones too. By then the test's local
// PluginRun is gone, so the windows still open are leftovers; without this the next test's
// windows().value(0) could be one of them.
void tst_Viewer::cleanup()
{
    dropWindows();
}

// The logs exist before the plugin starts, so they see its first writes. One publication is
// global, described and changed by the ticks; the other is local, has no description and has to
// keep its values.
void tst_Viewer::testPublicationsAndTheirTick()
{
    tarntest::StatusLog status;
    ChangeLog owner("A/Rudazozi.Rurera.Owner");
    ChangeLog none("A/Rudazozi.Rurera.None.Owner");
    PluginRun run("A", pluginFile(), {});
    QVERIFY2(run.isStarted(), qPrintable(run.errorString()));
    QCOMPARE(windows().size(), 1);
    QVERIFY(windows().at(0)->isVisible());

    QCOMPARE(ints(owner.values()), (QList<int>{1, 2, 3, 4}));
    QCOMPARE(owner.last().tag, QStringLiteral("local"));
    QVERIFY(isGlobal("A/Rudazozi.Rurera.Owner"));
    QCOMPARE(owner.subscription().getPublication()->description(), QStringLiteral("Testing From Viewer 1"));
    QCOMPARE(ints(none.values()), (QList<int>{4, 3, 2, 1}));
    QVERIFY(!isGlobal("A/Rudazozi.Rurera.None.Owner"));
    QVERIFY(none.subscription().getPublication()->description().isEmpty());
    QCOMPARE(status.messages(), QStringList{"Viewer Started"});
    QVERIFY(status.errors().isEmpty());

    // A tick adds one to the value at index 2 and puts the old value at index 3: 3 becomes 4 with
    // 3 behind it, then 5 with 4 behind it.
    tick(run);
    QCOMPARE(ints(owner.values()), (QList<int>{1, 2, 4, 3}));
    // Both values arrive as one change that starts at index 2 and is two values long.
    QCOMPARE(owner.last().index, 2);
    QCOMPARE(owner.last().count, 2);
    tick(run);
    QCOMPARE(ints(owner.values()), (QList<int>{1, 2, 5, 4}));
    QCOMPARE(ints(none.values()), (QList<int>{4, 3, 2, 1}));

    // Fewer than three values: the next tick writes 100 at index 2.
    owner.subscription().ResetArray(ZentVArray{7}, QVariant("browser"));
    tick(run);
    QCOMPARE(owner.last().index, 2);
    // One value this time: index 2 held nothing, so there is no old value to pass on to index 3.
    QCOMPARE(owner.last().count, 1);
    QCOMPARE(owner.last().tag, QStringLiteral("local"));
    QCOMPARE(owner.subscription().getSnglValue(2).toInt(), 100);
    // Index 2 now holds 100, so the usual step is back: 101 at index 2 and the old 100 at index 3.
    tick(run);
    QCOMPARE(owner.subscription().getSnglValue(2).toInt(), 101);
    QCOMPARE(owner.subscription().getSnglValue(3).toInt(), 100);
}

// The counterpart of the tests that call tick(): here nothing but the plugin's own timer makes the
// changes, while waitForCount lets time pass.
void tst_Viewer::ownTimerTicksOncePerSecond()
{
    ChangeLog owner("T/Rudazozi.Rurera.Owner");
    PluginRun run("T", pluginFile(), {});
    QVERIFY(run.isStarted());
    // Drops the start values from the log, so that change 0 is the first tick.
    owner.clear();
    QVERIFY(owner.waitForCount(2, 5000));
    const QVector<tarntest::Change> changes = owner.changes();
    QCOMPARE(ints(changes.at(0).values), (QList<int>{4, 3}));
    QCOMPARE(ints(changes.at(1).values), (QList<int>{5, 4}));
    // The times come from a real timer on a machine that may be busy, so a nominal gap of 1000 ms
    // may measure from 700 to 1800.
    const qint64 gap = changes.at(1).ms - changes.at(0).ms;
    QVERIFY2(gap >= 700 && gap <= 1800, qPrintable(QString::number(gap)));
}

// Checks the simulation behind the button: the names it makes, the spread of the scanner profile,
// the pace of one step in nine ticks, and how an actuator's status and mode change what a step
// writes for it.
void tst_Viewer::simulation()
{
    PluginRun run("S", pluginFile(), {});
    QVERIFY(run.isStarted());
    // A tick before the simulation is on must not put off its first step, which is expected on the
    // first tick after the click.
    tick(run);
    QDialog *window = windows().value(0);
    QVERIFY(window);
    ChangeLog scanner("Generic.Scanner.Profile");
    ChangeLog actuator("Generic.Actuator.Profile");
    ChangeLog status("Generic.Actuator.Status");
    ChangeLog mode("Generic.Actuator.AutoManual");
    QVERIFY(tarntest::clickButton(window, "pushButtonSimulator"));
    QCOMPARE(status.values().size(), 72);
    QCOMPARE(mode.values().size(), 72);
    QCOMPARE(mode.values().at(0), QVariant(true));
    for (const QString &name : {"Generic.Scanner.Profile", "Generic.Actuator.Profile", "Generic.Actuator.Status",
                                "Generic.Actuator.AutoManual"})
        QVERIFY2(isGlobal(name), qPrintable(name));
    // Whatever the click itself wrote is dropped, so that count() below counts steps alone.
    scanner.clear();
    actuator.clear();

    // The next tick runs a step.
    tick(run);
    QCOMPARE(scanner.count(), 1);
    QCOMPARE(scanner.last().tag, QStringLiteral("local"));
    const QVariantList profile = scanner.last().values;
    QCOMPARE(profile.size(), 512);
    double sum = 0, squares = 0;
    for (const QVariant &v : profile)
        sum += v.toDouble();
    const double mean = sum / profile.size();
    for (const QVariant &v : profile)
        squares += (v.toDouble() - mean) * (v.toDouble() - mean);
    // The sample deviation, divided by 511 for 512 values. If the values are independent, their
    // mean scatters by about 0.5 / sqrt(512) = 0.022, so a limit of 0.1 leaves more than four
    // times that and random values rarely miss it.
    const double deviation = std::sqrt(squares / (profile.size() - 1));
    QVERIFY2(std::fabs(mean - 6.0) < 0.1, qPrintable(QString::number(mean)));
    QVERIFY2(std::fabs(deviation - 0.5) < 0.1, qPrintable(QString::number(deviation)));
    QCOMPARE(actuator.count(), 1);
    QVariantList act = actuator.last().values;
    QCOMPARE(act.size(), 72);
    double actSum = 0;
    for (const QVariant &v : act)
        actSum += v.toDouble();
    QVERIFY2(std::fabs(actSum / 72 - 50.0) < 5, qPrintable(QString::number(actSum / 72)));

    // Actuator 5 in alarm, actuator 7 not in mode 1.
    status.subscription().Update(QVariant(true), 5, QVariant("browser"));
    // The tag "browser" makes both writes look like those of a display page, not the plugin's own.
    mode.subscription().Update(QVariant(0), 7, QVariant("browser"));
    // What the first step gave actuator 7; the next step has to leave it as it is.
    const QVariant kept = act.at(7);
    // Eight ticks without a step, the ninth runs one.
    for (int i = 0; i < 8; ++i)
        tick(run);
    QCOMPARE(scanner.count(), 1);
    QCOMPARE(actuator.count(), 1);
    tick(run);
    QCOMPARE(scanner.count(), 2);
    QCOMPARE(actuator.count(), 2);
    act = actuator.last().values;
    // The alarmed actuator is forced to 0 and the one out of automatic keeps its value. Actuator
    // 8, left alone, has to differ from the first step; this shows that the step did write new
    // values and that 7 was really held.
    QCOMPARE(act.at(5).toDouble(), 0.0);
    QCOMPARE(act.at(7), kept);
    QVERIFY(act.at(8) != actuator.changes().at(0).values.at(8));
}

// Checks that the list starts with the registry's names in order, puts new names in their sorted
// place and removes lost ones. The name made before the plugin starts shows that the list is
// filled from the registry and not from signals alone.
void tst_Viewer::localNameList()
{
    Subscription before(QStringLiteral("ViewerList.M"));
    PluginRun run("L", pluginFile(), {});
    QVERIFY(run.isStarted());
    auto *list = windows().value(0)->findChild<QListWidget *>("listWidgetPublications");
    QVERIFY(list);
    const QStringList start = listTexts(list);
    QStringList sorted = start;
    // QString's own comparison goes by character code, so capitals come before small letters; the
    // list has to sort the same way.
    std::sort(sorted.begin(), sorted.end());
    QCOMPARE(start, sorted);
    QVERIFY(start.contains("ViewerList.M"));
    QCOMPARE(start.size(), GetAllPublicationNames().size());

    // The signals are emitted by hand and no such publication is made, so the list has to act on
    // the signal's text alone.
    emit GetCloudInstance()->SignalNewPublication(QStringLiteral("ViewerList.K"));
    emit GetCloudInstance()->SignalNewPublication(QStringLiteral("ViewerList.Mx"));
    QStringList now = listTexts(list);
    // Neighbours, not just order: K lands directly before M, and Mx directly after it.
    QCOMPARE(now.indexOf("ViewerList.K") + 1, now.indexOf("ViewerList.M"));
    QCOMPARE(now.indexOf("ViewerList.M") + 1, now.indexOf("ViewerList.Mx"));
    sorted = now;
    std::sort(sorted.begin(), sorted.end());
    QCOMPARE(now, sorted);

    // Only an exactly equal text goes.
    emit GetCloudInstance()->SignalLostPublication(QStringLiteral("ViewerList.m"));
    // The first text differs from ViewerList.M only in case and this one is only its beginning;
    // neither may remove a row.
    emit GetCloudInstance()->SignalLostPublication(QStringLiteral("ViewerList."));
    QCOMPARE(listTexts(list), now);
    emit GetCloudInstance()->SignalLostPublication(QStringLiteral("ViewerList.M"));
    now.removeAll("ViewerList.M");
    QCOMPARE(listTexts(list), now);
    QVERIFY(listTexts(list).contains("ViewerList.Mx"));
}

void tst_Viewer::remoteTreeFromThePeerLinks()
{
    // This process is one computer of the bus, peerlinkpeer the other.
    GetCloudInstance()->AllowAutoConnectDaemon(false);
    TalkThread talk(true);
    QVERIFY(tarntest::waitUntil([&] { return talk.isRunning(); }));
    talk.setListenAddress(QHostAddress::LocalHost);
    // Port 0 lets the system pick a free port, so runs side by side do not collide; listenPort()
    // tells which one once it is no longer 0.
    talk.setListenPort(0);
    // Mounted without peers at first: the peer has to be told this port before it can report its
    // own, and only then can the second mount name it.
    talk.SlotMountLibraryInstance({}, {});
    QVERIFY(tarntest::waitUntil([&] { return talk.listenPort() != 0; }));

    PluginRun run("R", pluginFile(), {});
    QVERIFY(run.isStarted());
    QDialog *window = windows().value(0);
    auto *tree = window->findChild<QTreeWidget *>("treeWidgetRemote");
    QVERIFY(tree);
    QCOMPARE(tree->headerItem()->text(0), QStringLiteral("1"));
    // The tree may hold rows already, so the peer's row is looked for at this index and not at 0.
    const int topBefore = tree->topLevelItemCount();

    PeerProcess peer;
    QVERIFY(peer.start());
    const quint16 peerPort = peer.mount({PeerProcess::entry(talk.listenPort())});
    QVERIFY(peerPort != 0);
    talk.SlotMountLibraryInstance({PeerProcess::entry(peerPort)}, {});
    // Both computers dial: one link stays, the other goes right after its
    // handshake. The peer's name comes once the links have settled.
    QVERIFY2(tarntest::waitUntil(
                 [&] {
                     return PeerHub::instance()->linkCount() == 1 && PeerLink::handshaking() == 0
                            && peer.links() == qMakePair(1, 0);
                 },
                 30000),
             qPrintable(peer.output()));
    // Writes the integer 42 at index 0 with the tag "local"; the name is made global after that,
    // and the tree is expected to show it.
    peer.send(QStringLiteral("write Remote.Peer.Level 0 local i:42"));
    peer.send(QStringLiteral("global Remote.Peer.Level"));

    // The user sees the computer once, with its name.
    QTreeWidgetItem *top = nullptr;
    QVERIFY2(tarntest::waitUntil(
                 [&] {
                     // Set anew on each try and null unless there is exactly one more row than
                     // before. A row for each of the two links would therefore fail the wait, and
                     // after success top points to the peer's row.
                     top = tree->topLevelItemCount() == topBefore + 1 ? tree->topLevelItem(topBefore) : nullptr;
                     return top && top->childCount() == 1
                            && top->child(0)->text(0) == QLatin1String("Remote.Peer.Level");
                 },
                 20000),
             qPrintable(peer.output()));
    // The item type tells the two levels apart: 10 for a peer, 100 for one of its names.
    QCOMPARE(top->type(), 10);
    QVERIFY(top->text(0).startsWith(QLatin1String("Sockdesc ")));
    QCOMPARE(top->child(0)->type(), 100);

    // Clicking the remote name shows its values.
    tree->setCurrentItem(top->child(0));
    // setCurrentItem() does not emit itemClicked, so the signal is given by hand.
    emit tree->itemClicked(top->child(0), 0);
    QCOMPARE(window->findChild<QLineEdit *>("lineEditForCopy")->text(), QStringLiteral("Remote.Peer.Level"));
    auto *table = window->findChild<QTableView *>("tableViewValues");
    QVERIFY(table->model());
    // The value comes over the link some time after the click, so the row and then its content are
    // waited for; column 2 holds the value.
    QVERIFY(tarntest::waitUntil([&] { return table->model()->rowCount() == 1; }, 10000));
    QVERIFY(tarntest::waitUntil([&] { return table->model()->index(0, 2).data().toInt() == 42; }, 10000));

    // The peer ends: its top-level item stays, empty.
    peer.send(QStringLiteral("quit"));
    QVERIFY(peer.child().waitForFinished(10000));
    QVERIFY(tarntest::waitUntil([&] { return top->childCount() == 0; }, 15000));
    QCOMPARE(tree->topLevelItemCount(), topBefore + 1);
    // The same item, not a new one in its place.
    QCOMPARE(tree->topLevelItem(topBefore), top);

    run.stop();
}

// Drives the tree with registry signals for a made-up descriptor, so no link or peer process is
// needed and the result can be checked right after each signal.
void tst_Viewer::remoteTreeEdgeCases()
{
    PluginRun run("E", pluginFile(), {});
    QVERIFY(run.isStarted());
    QDialog *window = windows().value(0);
    auto *tree = window->findChild<QTreeWidget *>("treeWidgetRemote");
    PublicationRegistration *registry = GetCloudInstance();
    const int desc = 9901;

    emit registry->SignalNewRemotePublication(desc, QStringLiteral("Far.A"));
    emit registry->SignalNewRemotePublication(desc, QStringLiteral("Far.A"));
    emit registry->SignalNewRemotePublication(desc, QStringLiteral("Far.B"));
    // Three signals, but Far.A came twice: one peer row with two names.
    QCOMPARE(tree->topLevelItemCount(), 1);
    QTreeWidgetItem *top = tree->topLevelItem(0);
    QCOMPARE(top->text(0), QStringLiteral("Sockdesc 9901"));
    QCOMPARE(top->type(), 10);
    QCOMPARE(top->childCount(), 2);

    // Unknown peer or name: nothing; a known name goes.
    emit registry->SignalLostRemotePublication(desc + 1, QStringLiteral("Far.A"));
    emit registry->SignalLostRemotePublication(desc, QStringLiteral("Far.C"));
    QCOMPARE(top->childCount(), 2);
    emit registry->SignalLostRemotePublication(desc, QStringLiteral("Far.A"));
    QCOMPARE(top->childCount(), 1);
    QCOMPARE(top->child(0)->text(0), QStringLiteral("Far.B"));

    // A click on the peer's own item does nothing.
    auto *copy = window->findChild<QLineEdit *>("lineEditForCopy");
    // Emptied first, so that a click that wrongly fills the field shows.
    copy->clear();
    emit tree->itemClicked(top, 0);
    QVERIFY(copy->text().isEmpty());

    // Lost descriptor: the row stays, empty; a later name makes a new row.
    emit registry->SignalLostRemoteDescriptor(desc);
    // Reporting the same loss again must change nothing.
    emit registry->SignalLostRemoteDescriptor(desc);
    QCOMPARE(tree->topLevelItemCount(), 1);
    QCOMPARE(top->childCount(), 0);
    emit registry->SignalNewRemotePublication(desc, QStringLiteral("Far.B"));
    // The descriptor number is the same, but the emptied row is not used again: it stays at index
    // 0 and the new one follows at index 1.
    QCOMPARE(tree->topLevelItemCount(), 2);
    QCOMPARE(top->childCount(), 0);
    QCOMPARE(tree->topLevelItem(1)->text(0), QStringLiteral("Sockdesc 9901"));
    QCOMPARE(tree->topLevelItem(1)->child(0)->type(), 100);
}

void tst_Viewer::remoteTreeShowsAComputerOnce_data()
{
    // The registry's remote signals in order: "+N name" a new name of peer
    // link N, "-N name" a lost name, "!N" a lost link. The tree after them:
    // one entry per top-level item, "N: names".
    QTest::addColumn<QStringList>("events");
    // The expected rows in tree order; a row without names ends in a blank, as in "1: ".
    QTest::addColumn<QStringList>("tree");

    // Two computers that dial each other: both links announce, the second
    // one goes once the kept one has announced its names again.
    QTest::newRow("second link goes after the kept one announced")
        << QStringList{"+1 Far.A", "+1 Far.B", "+2 Far.A", "+2 Far.B", "-2 Far.A", "-2 Far.B", "!2"}
        << QStringList{"1: Far.A Far.B"};
    // The link that goes was the first to be announced, yet the row that remains has to carry the
    // number of the kept link.
    QTest::newRow("the first link is the second one")
        << QStringList{"+2 Far.A", "+1 Far.A", "-2 Far.A", "!2"} << QStringList{"1: Far.A"};
    // No "-2 Far.A" comes before "!2", so the loss of the link alone has to clear up its names.
    QTest::newRow("link lost with its names still shown")
        << QStringList{"+1 Far.A", "+2 Far.A", "!2"} << QStringList{"1: Far.A"};
    // A name that no other link shows went with the link: a computer lost.
    QTest::newRow("a name of its own went with it")
        << QStringList{"+1 Far.A", "+2 Far.A", "+2 Far.C", "-2 Far.A", "-2 Far.C", "!2"}
        << QStringList{"1: Far.A", "2: "};
    // Far.C is shown by no other link, so link 2 counts as a computer of its own and its emptied
    // row stays.
    QTest::newRow("link lost with a name of its own still shown")
        << QStringList{"+1 Far.A", "+2 Far.A", "+2 Far.C", "!2"} << QStringList{"1: Far.A", "2: "};
    QTest::newRow("the only link lost") << QStringList{"+1 Far.A", "-1 Far.A", "!1"} << QStringList{"1: "};
    // Link 2 goes as a double and leaves no row; link 1 goes as the last one and leaves its row
    // empty.
    QTest::newRow("both links lost")
        << QStringList{"+1 Far.A", "+2 Far.A", "-2 Far.A", "!2", "-1 Far.A", "!1"} << QStringList{"1: "};
    // The second link comes and goes twice, and the second round must leave nothing behind either.
    QTest::newRow("second link back later")
        << QStringList{"+1 Far.A", "+2 Far.A", "-2 Far.A", "!2", "+2 Far.A", "-2 Far.A", "!2"}
        << QStringList{"1: Far.A"};
}

// Plays the events of one data row into the registry, then writes the tree in the form of the
// expected column and compares the two.
void tst_Viewer::remoteTreeShowsAComputerOnce()
{
    QFETCH(QStringList, events);
    QFETCH(QStringList, tree);

    PluginRun run("C", pluginFile(), {});
    QVERIFY(run.isStarted());
    auto *view = windows().value(0)->findChild<QTreeWidget *>("treeWidgetRemote");
    PublicationRegistration *registry = GetCloudInstance();
    const int base = 9950;
    // "+2 Far.A" becomes descriptor 9950 + 2 = 9952 and the name "Far.A", which starts at
    // character 3. For "!2" the name is empty and not used.
    for (const QString &event : events) {
        const int desc = base + event.mid(1, 1).toInt();
        const QString name = event.mid(3);
        if (event.startsWith('+'))
            emit registry->SignalNewRemotePublication(desc, name);
        else if (event.startsWith('-'))
            emit registry->SignalLostRemotePublication(desc, name);
        else
            emit registry->SignalLostRemoteDescriptor(desc);
    }

    QStringList shown;
    for (int i = 0; i < view->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *top = view->topLevelItem(i);
        QStringList names;
        for (int c = 0; c < top->childCount(); ++c)
            names << top->child(c)->text(0);
        // Takes the number back from the row's text: "Sockdesc 9951" gives 9951 - 9950 = 1, the
        // link number of the data row.
        const int desc = top->text(0).mid(QStringLiteral("Sockdesc ").size()).toInt();
        shown << QStringLiteral("%1: %2").arg(desc - base).arg(names.join(' '));
    }
    QCOMPARE(shown, tree);
}

// Follows a value from the name list to the table, into the editor window and back to the
// publication. Real mouse events go to the viewports, since item views take their mouse input
// there.
void tst_Viewer::valueTableAndEditor()
{
    Subscription values(QStringLiteral("ViewerTable.V"));
    values.Update(ZentVArray{10, 11, 12, 13, 14}, 0, QVariant("local"));
    PluginRun run("V", pluginFile(), {});
    QVERIFY(run.isStarted());
    QDialog *window = windows().value(0);
    auto *list = window->findChild<QListWidget *>("listWidgetPublications");
    auto *table = window->findChild<QTableView *>("tableViewValues");
    auto *copy = window->findChild<QLineEdit *>("lineEditForCopy");
    const QList<QListWidgetItem *> found = list->findItems("ViewerTable.V", Qt::MatchExactly);
    QCOMPARE(found.size(), 1);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(found.at(0)).center());
    QCOMPARE(copy->text(), QStringLiteral("ViewerTable.V"));
    QAbstractItemModel *model = table->model();
    QVERIFY(model);
    QCOMPARE(model->rowCount(), 5);
    // A row stands for an index and column 2 for its value, so row 3 shows 13.
    QCOMPARE(model->index(3, 2).data().toInt(), 13);
    // Editing within the cells is off because a click on a value opens a separate editor window.
    QCOMPARE(table->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(table->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(table->selectionMode(), QAbstractItemView::SingleSelection);
    QVERIFY(!table->verticalHeader()->isVisible());

    // Choosing another name replaces the model.
    QPointer<QAbstractItemModel> first(model);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(found.at(0)).center());
    // The QPointer turns null when its object is deleted, so this proves that the old model is
    // gone and not merely replaced. Choosing the same name again is enough for that.
    QVERIFY(first.isNull());
    // The earlier pointer is dangling by now and has to be fetched again.
    model = table->model();

    // Other columns open nothing.
    table->scrollTo(model->index(3, 2));
    for (int column : {0, 1}) {
        QTest::mousePress(table->viewport(), Qt::LeftButton, {}, table->visualRect(model->index(3, column)).center());
        QTest::mouseRelease(table->viewport(), Qt::LeftButton, {}, table->visualRect(model->index(3, column)).center());
    }
    QVERIFY(windows("input at 3").isEmpty());
    QTest::mousePress(table->viewport(), Qt::LeftButton, {}, table->visualRect(model->index(3, 2)).center());
    QTest::mouseRelease(table->viewport(), Qt::LeftButton, {}, table->visualRect(model->index(3, 2)).center());
    // The editor's title carries the index of the value, which is how windows() finds it.
    QCOMPARE(windows("input at 3").size(), 1);
    QPointer<QDialog> editor = windows("input at 3").at(0);
    QVERIFY(editor->isVisible());
    // A modal editor would block the viewer's other windows while it is open.
    QVERIFY(!editor->isModal());
    QCOMPARE(tarntest::field(editor, "lineEditValue").toString(), QStringLiteral("13"));

    ChangeLog log("ViewerTable.V");
    QVERIFY(tarntest::setField(editor, "lineEditValue", QStringLiteral("77")));
    QVERIFY(tarntest::pressStandardButton(editor, QDialogButtonBox::Ok));
    // OK makes a single write, of index 3 alone; the other four values are not sent again.
    QCOMPARE(log.count(), 1);
    QCOMPARE(log.last().index, 3);
    QCOMPARE(log.last().tag, QStringLiteral("local"));
    QCOMPARE(values.getSnglValue(3).toInt(), 77);
    // The publication has the new value at once, but the table may follow later, hence the wait.
    QVERIFY(tarntest::waitUntil([&] { return model->index(3, 2).data().toInt() == 77; }));
    // A closed editor goes by itself.
    QVERIFY(tarntest::waitUntil([&] { return editor.isNull(); }));
}

// Checks that plain keys neither move the current row nor copy, and that the copy key takes the
// whole list.
void tst_Viewer::copyKeyAndOtherKeysInTheList()
{
    PluginRun run("C", pluginFile(), {});
    QVERIFY(run.isStarted());
    auto *list = windows().value(0)->findChild<QListWidget *>("listWidgetPublications");
    QVERIFY(list->count() > 2);
    // Row 1 is neither the first nor the last of more than two rows, so Down and End would both
    // move away from it if the list handled them.
    list->setCurrentRow(1);
    list->item(1)->setSelected(true);
    QApplication::clipboard()->clear();

    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_End);
    QTest::keyClick(list, Qt::Key_Z);
    // The letter of the copy key without its modifier has to count as any other key.
    QTest::keyClick(list, Qt::Key_C);
    QCOMPARE(list->currentRow(), 1);
    QVERIFY(QApplication::clipboard()->text().isEmpty());

    QKeyEvent copyKey(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, QStringLiteral("c"));
    // The platform decides what the copy key is; this makes sure that the event built here is one
    // before the list is tested with it.
    QVERIFY(copyKey.matches(QKeySequence::Copy));
    QApplication::sendEvent(list, &copyKey);
    // All names are copied although only row 1 is selected.
    QCOMPARE(QApplication::clipboard()->text(), listTexts(list).join('\n'));
    QCOMPARE(list->currentRow(), 1);
}

// Closing the window does not end the instance: it drops the value table's model and asks the host
// to unload. The window goes when the host has answered.
void tst_Viewer::closingAsksForUnload()
{
    PluginRun run("W", pluginFile(), {});
    QVERIFY(run.isStarted());
    QDialog *window = windows().value(0);
    auto *list = window->findChild<QListWidget *>("listWidgetPublications");
    // Gives the window a model, so that the check after closing has something to miss.
    emit list->itemClicked(list->item(0));
    QVERIFY(window->findChild<SubscriptionAbstractTableModel *>());

    QSignalSpy unloadUs(run.plugin(), &PluginClass::signal_UnloadUs);
    QVERIFY(window->close());
    QCOMPARE(unloadUs.size(), 1);
    // The signal carries the id under which the host loaded the instance, so the host knows which
    // one to end.
    QCOMPARE(unloadUs.at(0).at(0).toInt(), run.uniqueId());
    QVERIFY(!window->findChild<SubscriptionAbstractTableModel *>());
    QVERIFY(!window->findChild<QTableView *>("tableViewValues")->model());

    // The host's answer: the instance ends and the window goes.
    QPointer<QDialog> gone(window);
    run.stop();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(gone.isNull());
}

// preload() already makes the window, but the plugin has no instance id until load(). A window
// closed in between therefore reports -1, not the 4711 given to preload().
void tst_Viewer::closingBeforeLoadAsksForMinusOne()
{
    QPluginLoader loader(pluginFile());
    auto *plugin = qobject_cast<PluginClass *>(loader.instance());
    QVERIFY2(plugin, qPrintable(loader.errorString()));
    plugin->preload(4711, QStringLiteral("P"), QStringLiteral("viewer"), ZentVArray());
    QCOMPARE(windows().size(), 1);
    QSignalSpy unloadUs(plugin, &PluginClass::signal_UnloadUs);
    windows().at(0)->close();
    QCOMPARE(unloadUs.size(), 1);
    QCOMPARE(unloadUs.at(0).at(0).toInt(), -1);
    // The host's side done by hand: releasing the preloaded id schedules the window's deletion,
    // which the next line carries out.
    plugin->ReleaseInstance(4711);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(windows().isEmpty());
}

// Two instances share one set of publications, made by the first load. The test unloads the second
// and expects the shared names, the simulation and the ticks to end, though the first instance is
// still loaded.
void tst_Viewer::twoInstancesUnloadEitherReleasesAll()
{
    // Counts from before the plugin starts, so that other subscribers in this process do not
    // matter.
    const int alarms = subscribers("Alarms");
    const int errors = subscribers("Errors");
    const int messages = subscribers("Messages");
    ChangeLog owner("First/Rudazozi.Rurera.Owner");
    PluginRun first("First", pluginFile(), {});
    // Taken while it is the only viewer window; later the order of windows() could not tell which
    // is which.
    QDialog *firstWindow = windows().value(0);
    PluginRun second("Second", pluginFile(), {});
    QVERIFY(first.isStarted() && second.isStarted());
    QCOMPARE(windows().size(), 2);
    QDialog *secondWindow = windows().at(0) == firstWindow ? windows().at(1) : windows().at(0);
    // The second load only counts: no publications of its own.
    QCOMPARE(subscribers("Second/Rudazozi.Rurera.Owner"), 0);
    // No subscriptions of its own on the status publications.
    QCOMPARE(subscribers("Alarms"), alarms);
    QCOMPARE(subscribers("Messages"), messages);
    QVERIFY(tarntest::clickButton(firstWindow, "pushButtonSimulator"));
    // Shows that the simulation is subscribed now, so that the zeros after the unload mean
    // something.
    QCOMPARE(subscribers("Generic.Scanner.Profile"), 1);

    // Unloading the second (not the first) releases everything.
    QPointer<QDialog> firstAlive(firstWindow), secondAlive(secondWindow);
    second.stop();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(subscribers("Alarms"), alarms);
    QCOMPARE(subscribers("Errors"), errors);
    QCOMPARE(subscribers("Messages"), messages);
    QCOMPARE(subscribers("First/Rudazozi.Rurera.Owner"), 1); // the log's own
    QCOMPARE(subscribers("First/Rudazozi.Rurera.None.Owner"), 0);
    for (const QString &name : {"Generic.Scanner.Profile", "Generic.Actuator.Profile", "Generic.Actuator.Status",
                                "Generic.Actuator.AutoManual"})
        QCOMPARE(subscribers(name), 0);
    // The log still subscribes to the name, so the publication lives on; what ended is its being
    // global.
    QVERIFY(!isGlobal("First/Rudazozi.Rurera.Owner"));
    // The latest window went; the first stays.
    QVERIFY(secondAlive.isNull());
    QVERIFY(!firstAlive.isNull());

    // No more ticks.
    owner.clear();
    // The slot can still be called, but it must no longer write.
    tick(first);
    // Longer than the timer's period of one second, so a timer left running would show up in the
    // log.
    tarntest::settle(1500);
    QCOMPARE(owner.count(), 0);
    first.stop();
    // Unloading left this window open, so the test deletes it itself.
    delete firstAlive.data();
}

// Creates the application object that widgets and the clipboard need, which the guiless variant of
// this macro would not.
QTEST_MAIN(tst_Viewer)
#include "tst_viewer.moc"
