// The recorder window offscreen, joined to a recorder on an SQLite store by
// the plugin's fourteen queued connections: every click's answer arrives in
// a later turn of the event loop, so the test waits for it. Last, the
// plugin file with GUI=1 in a widget application.
#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QtTest>

#include <memory>

#include "brennickplg.h"
#include "brennickplgspur.h"
#include "brennickplugin.h"
#include "definitions.h"
#include "dialogdriver.h"
#include "pluginrun.h"
#include "publication.h"
#include "signalwaiter.h"
#include "subscription.h"
#include "tempdir.h"

using tarntest::child;
using tarntest::waitUntil;

namespace {

// The texts come in row order, so comparing the result with a list checks the order of the rows as
// well as their content.
QStringList texts(QListWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out.append(list->item(i)->text());
    return out;
}

void clickItem(QListWidget *list, const QString &text)
{
    // The text has to match exactly one row, so a missing name and a name listed twice both stop
    // the helper here.
    const QList<QListWidgetItem *> items = list->findItems(text, Qt::MatchExactly);
    QVERIFY2(items.size() == 1, qPrintable(text));
    // Making the item current first scrolls it into view, so the centre of its rectangle is a
    // point the mouse can hit. The click goes to the viewport because an item view takes its mouse
    // events there and visualItemRect() is given in the viewport's coordinates.
    list->setCurrentItem(items.first());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(items.first()).center());
}

// Answers the next file dialog with the path.
void chooseFile(const QString &path)
{
    // The answer has to be set up before the button that opens the dialog is clicked. The callers
    // check dialogMissed() after the click.
    tarntest::whenDialogOpens([path](QDialog *dialog) {
        auto *files = qobject_cast<QFileDialog *>(dialog);
        QVERIFY(files);
        files->selectFile(path);
        dialog->accept();
    });
}

} // namespace

// QtTest runs init() before and cleanup() after each test function, so each one starts with a new
// folder, a recorder that already records "Old.Name" and a window joined to it. The counts in the
// tests include that name.
class tst_BrennickPlgWindow : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void pickTrendAndFollow();
    void markBackupRestoreAndScratch();
    void pluginOpensItsWindow();

private:
    // Members are destroyed in reverse order: the window, then the recorder, then the status the
    // recorder was given, and the folder with the database last.
    std::unique_ptr<tarntest::TempDir> m_dir;
    const tarn::PluginStatus m_status{QStringLiteral("BrennickPlg"), lcBrennickPlg()};
    std::unique_ptr<BrennickPlgSpur> m_recorder;
    std::unique_ptr<BrennickPlugin> m_window;
    QWidget *w() { return m_window.get(); }
};

void tst_BrennickPlgWindow::init()
{
    m_dir = std::make_unique<tarntest::TempDir>();
    m_recorder = std::make_unique<BrennickPlgSpur>(SQLBase::sqlite, m_status, false, nullptr, QStringLiteral("W"));
    m_recorder->SlotOpenDatabase(QString(), QString(), m_dir->filePath(QStringLiteral("trend.db")), QString(),
                                 QString());
    // A name recorded before the window joined.
    m_recorder->SlotAddSqlSub(QStringLiteral("Old.Name"));
    m_window = std::make_unique<BrennickPlugin>();
    m_window->show();
    BrennickPlg::connectWindow(m_window.get(), m_recorder.get());
    // The name was recorded before the connections were made, so its appearance shows that joining
    // brings the names already recorded into the list. Waiting here also means that each test
    // starts with a filled list.
    QTRY_COMPARE(texts(child<QListWidget>(w(), QStringLiteral("listWidgetTrends"))),
                 QStringList{QStringLiteral("Old.Name")});
}

// The window goes before the recorder it is connected to. Objects handed to deleteLater() are
// deleted next, while the database folder still exists, and the folder goes last. A second call
// finds empty pointers and does no harm, which pluginOpensItsWindow() relies on.
void tst_BrennickPlgWindow::cleanup()
{
    m_window.reset();
    m_recorder.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_dir.reset();
}

void tst_BrennickPlgWindow::pickTrendAndFollow()
{
    Subscription speed(QStringLiteral("Line.Speed"));
    // Two values are published before the name is recorded; they give the selector a name to list
    // and the value table its two rows.
    speed.Update(ZentVArray{1.5, 2.5}, 0, QStringLiteral("browser"));

    // First tab: the name picked in the selector, its values, "&Trend" twice.
    auto *names = child<QListWidget>(w(), QStringLiteral("listWidgetNames"));
    QVERIFY(names);
    QTRY_VERIFY(!names->findItems(QStringLiteral("Line.Speed"), Qt::MatchExactly).isEmpty());
    clickItem(names, QStringLiteral("Line.Speed"));
    // Compared without waiting: the click has to fill the field at once, whereas the value table
    // may follow in a later turn.
    QCOMPARE(tarntest::field(w(), QStringLiteral("lineEditSubscriber")).toString(), QStringLiteral("Line.Speed"));
    QTRY_COMPARE(child<QTableView>(w(), QStringLiteral("tableViewSub"))->model()->rowCount(), 2);
    auto *trends = child<QListWidget>(w(), QStringLiteral("listWidgetTrends"));
    QVERIFY(tarntest::clickButton(w(), QStringLiteral("pushButtonTrend")));
    QVERIFY(tarntest::clickButton(w(), QStringLiteral("pushButtonTrend")));
    // The wait ends as soon as "Old.Name" and "Line.Speed" are listed, which may be before the
    // second click is answered. The pause that follows gives a duplicate time to show up before
    // the matches are counted.
    QTRY_COMPARE(trends->count(), 2);
    tarntest::settle(100);
    QCOMPARE(trends->findItems(QStringLiteral("Line.Speed"), Qt::MatchExactly).size(), 1);
    SQLBase *store = m_recorder->store();
    const QString table = store->getTableFromSub(QStringLiteral("Line.Speed"));
    // The first update came before the name was recorded, so the same values are sent again to
    // give the trend table a row of 1.5 and 2.5.
    speed.Update(ZentVArray{1.5, 2.5}, 0, QStringLiteral("browser"));
    // The mark is set at the recorder and not through the box, so the box can only become checked
    // further down from what the store holds.
    m_recorder->SlotChangeProperties(QStringLiteral("Line.Speed"), {QStringLiteral("tressel")});

    // Second tab: the trend clicked shows its table, newest row, counter and mark.
    clickItem(trends, QStringLiteral("Line.Speed"));
    auto *info = child<QListWidget>(w(), QStringLiteral("listWidgetInfo2"));
    // One line names the table and the time of its newest row, and one line follows for each
    // value: 1 + 2 = 3.
    QTRY_COMPARE(info->count(), 3);
    // The time of the row is not known beforehand, so the expected text is built from the row the
    // store returns.
    const SQLBase::ZentMYSqlRecord newest = store->GetLastDataRecordsFromTrendTable(table);
    QCOMPARE(texts(info), (QStringList{QStringLiteral("%1 At %2").arg(table, newest.timeOf.toString("yyyy.MM.dd hh:mm:ss.zzz")),
                                       QStringLiteral("Database Last: 1.5"), QStringLiteral("Database Last: 2.5")}));
    QCOMPARE(tarntest::field(w(), QStringLiteral("lineEditDataTable")).toString(), table);
    QCOMPARE(tarntest::field(w(), QStringLiteral("lineEditPublicationTriggerTag")).toString(),
             QStringLiteral("Line.Speed.TrendTriggerHND"));
    QTRY_VERIFY(child<QCheckBox>(w(), QStringLiteral("checkBoxTressel"))->isChecked());
    Subscription *counter = m_window->triggerSubscription();
    QVERIFY(counter);

    // A new row refreshes the shown row without a click.
    speed.Update(ZentVArray{3.5, 4.5}, 0, QStringLiteral("browser"));
    // 4.5 is the second value of the new row. Nothing is clicked in between, so it can only arrive
    // through the trend's counter.
    QTRY_VERIFY(texts(info).contains(QStringLiteral("Database Last: 4.5")));

    // Another trend replaces the counter subscription; the same one again keeps it.
    clickItem(trends, QStringLiteral("Old.Name"));
    QTRY_COMPARE(tarntest::field(w(), QStringLiteral("lineEditPublicationTriggerTag")).toString(),
                 QStringLiteral("Old.Name.TrendTriggerHND"));
    QVERIFY(m_window->triggerSubscription());
    QVERIFY(m_window->triggerSubscription()->text() == QStringLiteral("Old.Name.TrendTriggerHND"));
    QTRY_VERIFY(!child<QCheckBox>(w(), QStringLiteral("checkBoxTressel"))->isChecked());
    Subscription *oldCounter = m_window->triggerSubscription();
    QVERIFY(tarntest::clickButton(w(), QStringLiteral("pushButtonFetch")));
    tarntest::settle(100);
    // The pointer is compared after a pause, so a replacement made by a late answer would be
    // noticed. It also shows that oldCounter still points to the living subscription, which the
    // next step uses.
    QCOMPARE(m_window->triggerSubscription(), oldCounter);

    // No name and Fetch: the counter subscription goes and nothing is asked.
    Publication *watched = oldCounter->getPublication();
    // The publication is fetched while the subscription still exists, since it is needed after
    // that one has gone. Others may subscribe to the same publication, so the test expects one
    // watcher fewer than before and not zero.
    const int watchers = watched->subscriberCount();
    QSignalSpy asked(m_window.get(), &BrennickPlugin::SigtRequestLastData);
    QVERIFY(tarntest::setField(w(), QStringLiteral("lineEditPublication"), QString()));
    QVERIFY(tarntest::clickButton(w(), QStringLiteral("pushButtonFetch")));
    QVERIFY(!m_window->triggerSubscription());
    // The window has dropped its pointer already; the falling count shows that the subscription
    // itself has left the publication, which may take a further turn of the event loop.
    QTRY_COMPARE(watched->subscriberCount(), watchers - 1);
    QCOMPARE(asked.count(), 0);

    // A recorded name holding ":" still finds its counter.
    m_recorder->SlotAddSqlSub(QStringLiteral("Pump:1"));
    // "Old.Name" and "Line.Speed" are listed already, so this name is the third.
    QTRY_COMPARE(trends->count(), 3);
    clickItem(trends, QStringLiteral("Pump:1"));
    QTRY_COMPARE(tarntest::field(w(), QStringLiteral("lineEditPublicationTriggerTag")).toString(),
                 QStringLiteral("Pump:1.TrendTriggerHND"));

    // "&Trend" with an empty name sends nothing.
    QSignalSpy add(m_window.get(), &BrennickPlugin::SigAddSqlSub);
    QVERIFY(tarntest::setField(w(), QStringLiteral("lineEditSubscriber"), QString()));
    QVERIFY(tarntest::clickButton(w(), QStringLiteral("pushButtonTrend")));
    // The spy counts the window's own signal as it is emitted, so no wait for the recorder is
    // needed.
    QCOMPARE(add.count(), 0);
}

void tst_BrennickPlgWindow::markBackupRestoreAndScratch()
{
    m_recorder->SlotAddSqlSub(QStringLiteral("Line.Level"));
    Subscription level(QStringLiteral("Line.Level"));
    level.Update(QVariant(12), 0, QStringLiteral("browser"));
    auto *trends = child<QListWidget>(w(), QStringLiteral("listWidgetTrends"));
    QTRY_COMPARE(trends->count(), 2);
    clickItem(trends, QStringLiteral("Line.Level"));
    auto *info = child<QListWidget>(w(), QStringLiteral("listWidgetInfo2"));
    // One line for the table and one for the single value 12.
    QTRY_COMPARE(info->count(), 2);

    // The box stores the mark and follows what was stored.
    SQLBase *store = m_recorder->store();
    auto *box = child<QCheckBox>(w(), QStringLiteral("checkBoxTressel"));
    // Queued after the window's own connection: counts answers the window has taken.
    int answered = 0;
    connect(m_recorder.get(), &BrennickPlgSpur::SigProperties, this, [&] { ++answered; }, Qt::QueuedConnection);
    box->click();
    // The click alone already flips the box, so its state proves nothing until the recorder's
    // answer has been taken in. Counting the answers makes the checks that follow look at the
    // state after the answer.
    QTRY_COMPARE(answered, 1);
    QCOMPARE(store->GetProperties(QStringLiteral("Line.Level")), ZentVArray{QStringLiteral("tressel")});
    QVERIFY(box->isChecked());
    box->click();
    QTRY_COMPARE(answered, 2);
    // Once the mark is cleared, the store answers with the text "no property" and not with an
    // empty list.
    QCOMPARE(store->GetProperties(QStringLiteral("Line.Level")), ZentVArray{QStringLiteral("no property")});
    QVERIFY(!box->isChecked());

    // Backup through the save dialog.
    const QString backup = m_dir->filePath(QStringLiteral("set.skl"));
    chooseFile(backup);
    QVERIFY(tarntest::clickButton(w(), QStringLiteral("pushButtonBackup")));
    QVERIFY(!tarntest::dialogMissed());
    // The dialog has closed by now, but the recorder gets the request through a queued connection,
    // so the file appears only later.
    QTRY_VERIFY(QFile::exists(backup));

    // "&Scratch Db" empties the list as each removal is announced.
    QVERIFY(tarntest::clickButton(w(), QStringLiteral("pushButtonScratchDatabase")));
    // Waiting for the empty list also makes sure that the restore below starts from nothing:
    // whatever is listed afterwards came from the backup file.
    QTRY_COMPARE(trends->count(), 0);
    QCOMPARE(tarntest::field(w(), QStringLiteral("lineEditPublication")).toString(), QString());
    QVERIFY(store->getAllTracking().isEmpty());

    // Restore through the open dialog brings the names back into the list.
    chooseFile(backup);
    QVERIFY(tarntest::clickButton(w(), QStringLiteral("pushButtonRestore")));
    QVERIFY(!tarntest::dialogMissed());
    QTRY_COMPARE(trends->count(), 2);
    // The list is sorted because the test does not fix the order in which restored names arrive.
    QStringList listed = texts(trends);
    listed.sort();
    QCOMPARE(listed, (QStringList{QStringLiteral("Line.Level"), QStringLiteral("Old.Name")}));
    // The mark had been cleared before the backup, and the restored name is unmarked as well.
    QCOMPARE(store->GetProperties(QStringLiteral("Line.Level")), ZentVArray{QStringLiteral("no property")});

    // "S&cratch Trend" stops recording the shown name.
    clickItem(trends, QStringLiteral("Line.Level"));
    // The button acts on the name shown, so the test waits until the click on the list has put
    // that name in the field.
    QTRY_COMPARE(tarntest::field(w(), QStringLiteral("lineEditPublication")).toString(), QStringLiteral("Line.Level"));
    QVERIFY(tarntest::clickButton(w(), QStringLiteral("pushButtonScratchTrend")));
    QTRY_COMPARE(texts(trends), QStringList{QStringLiteral("Old.Name")});
    // An empty table name means that the store no longer keeps the name; the other name stays
    // listed.
    QVERIFY(store->getTableFromSub(QStringLiteral("Line.Level")).isEmpty());
}

// init() has already built a recorder and a window, so they are taken down first and only those of
// the plugin remain. The QtTest call of cleanup() afterwards then has nothing left to delete.
void tst_BrennickPlgWindow::pluginOpensItsWindow()
{
    cleanup();
    tarntest::TempDir dir;
    const QString file = dir.filePath(QStringLiteral("plugin.db"));
    tarntest::PluginRun run(QStringLiteral("Win"), tarntest::PluginRun::pluginFile(QStringLiteral("brennickplg")),
                            {QStringLiteral("GUI=true"), QStringLiteral("TYPE=sqlite"), "NAME=" + file});
    QVERIFY2(run.isStarted(), qPrintable(run.errorString()));
    QWidget *window = nullptr;
    // The method is called by its name through the meta-object. The call has to be direct, because
    // a queued one could not hand back the window pointer.
    QMetaObject::invokeMethod(run.plugin(), "window", Qt::DirectConnection, Q_RETURN_ARG(QWidget *, window),
                              Q_ARG(int, run.uniqueId()));
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QCOMPARE(window->windowTitle(), QStringLiteral("BrennickPlugin %1").arg(run.uniqueId()));
    QCOMPARE(window->size(), QSize(917, 510));
    // Its requests reach the instance's recorder and the answers come back.
    QVERIFY(tarntest::setField(window, QStringLiteral("lineEditSubscriber"), QStringLiteral("Win.Value")));
    QVERIFY(tarntest::clickButton(window, QStringLiteral("pushButtonTrend")));
    // The database file is new, so the requested name has to be the only one listed.
    QTRY_COMPARE(texts(child<QListWidget>(window, QStringLiteral("listWidgetTrends"))),
                 QStringList{QStringLiteral("Win.Value")});
    tarntest::grab(window, QStringLiteral("brennickplugin"));
    // The guard is set before the stop and turns null when the window is destroyed. The wait
    // allows for a deletion put off to a later turn.
    QPointer<QWidget> guard(window);
    run.stop();
    QTRY_VERIFY(guard.isNull());
}

// With widgets in use, this main creates a QApplication, which the windows and dialogs need.
QTEST_MAIN(tst_BrennickPlgWindow)
#include "tst_brennickplgwindow.moc"
