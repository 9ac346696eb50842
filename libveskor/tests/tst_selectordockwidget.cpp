/*
 * Drives a SelectorDockWidget the way an operator does: a publication name is chosen in the
 * selector, a table shows its values, and the table's context menu changes, reports or copies
 * them. Most cases write a publication first, open the dock on it through openOn() and then
 * trigger menu entries. The outcome is read outside the dock, from its signals, the clipboard, the
 * stored values and the notifications a second subscription records. The order matters: the
 * publication must exist before its name can be chosen, and the right click must precede the
 * entry, because the click decides which row the entry works on.
 */
#include <QAction>
#include <QClipboard>
#include <QHeaderView>
#include <QInputDialog>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QtTest>

#include "dialogdriver.h"
#include "recordingsubscription.h"
#include "selectordockwidget.h"
#include "signalwaiter.h"
#include "subscription.h"
#include "widgettesthelpers.h"

using namespace veskortest;

// Expected notifications in the order they arrive; an empty list demands that nothing was written.
typedef QVector<Notification> Writes;

namespace {
const QVariant localTag(QStringLiteral("local"));
// Add Row inserts this text, while Multiple Row Additions inserts the number 0.0, so the expected
// lists must keep the two apart.
const QVariant nullText(QStringLiteral("NULL"));

// A write that leaves the flag false: index is the first value written and count the number of
// values from there on.
Notification update(int index, int count)
{
    return {false, index, count, localTag};
}

// Deleting shortens the list, which is announced with the flag true and the new size: four values
// less one give reset(3).
Notification reset(int size)
{
    return {true, 0, size, localTag};
}

ZentVArray toArray(const QVariantList &list)
{
    ZentVArray out;
    for (const QVariant &v : list)
        out.append(v);
    return out;
}

// A fresh publication name for each case.
QString freshName()
{
    // The counter lives as long as the process, so data rows of the same test function get
    // different names too. The first name ends in 1 because the counter is raised before use.
    static int serial = 0;
    return QStringLiteral("Dock.Values%1").arg(++serial);
}
} // namespace

class tst_SelectorDockWidget : public QObject
{
    Q_OBJECT
private slots:
    void selectingShowsPublication();
    void menuOperations_data();
    void menuOperations();
    void editValueAsksForCell();
    void menuWithoutSelectionDoesNothing();
    void copyTableToClipboard_data();
    void copyTableToClipboard();
    void returnReemitsSelectionOnce();
    void closeDropsModel();

private:
    // A shown dock with the publication chosen in its selector.
    bool openOn(SelectorDockWidget &dock, const QString &name);
    QTableView *table(SelectorDockWidget &dock) { return dock.findChild<QTableView *>("tableViewValues"); }
    // The menu is looked up without an object name, as a direct child of the table view; the
    // option keeps menus of deeper children out of the search.
    QMenu *menu(SelectorDockWidget &dock)
    {
        return table(dock)->findChild<QMenu *>(QString(), Qt::FindDirectChildrenOnly);
    }
    QAction *entry(SelectorDockWidget &dock, const QString &text);
};

// Returns false when the window is not exposed in time or the name is not listed, so callers wrap
// it in QVERIFY. The exposure comes first because chooseName() clicks at the position of a list
// item, which needs a laid out window.
bool tst_SelectorDockWidget::openOn(SelectorDockWidget &dock, const QString &name)
{
    dock.resize(372, 600);
    dock.show();
    if (!QTest::qWaitForWindowExposed(&dock))
        return false;
    return chooseName(&dock, name);
}

// Finds a menu entry by its exact text and returns nullptr if there is none. Triggering the result
// runs the entry without a mouse click on the menu.
QAction *tst_SelectorDockWidget::entry(SelectorDockWidget &dock, const QString &text)
{
    for (QAction *action : menu(dock)->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// Covers what one choice sets off: the three signals, the description field, the palette, the
// table's settings, and the replacement of the model when a second name is chosen.
void tst_SelectorDockWidget::selectingShowsPublication()
{
    const QString name = freshName();
    Subscription owner(name);
    owner.Update(ZentVArray{1, 2}, 0, QVariant(QStringLiteral("init")));
    owner.SetPublisherPropertyDescription(QStringLiteral("reel length in m"));
    owner.getPublication()->setProperty(QVariant(QStringLiteral("GLOBAL")));

    SelectorDockWidget dock(nullptr);
    QCOMPARE(dock.windowTitle(), QStringLiteral("TagViewer"));
    // The three signals share one list because their order is part of the check: name, then
    // property, then description. Separate spies would only give counts and arguments.
    QStringList order;
    connect(&dock, &SelectorDockWidget::SignalTagSelected, this, [&](QString n) { order << "name " + n; });
    connect(&dock, &SelectorDockWidget::SignalTagProperty, this,
            [&](QVariant p) { order << "property " + p.toString(); });
    connect(&dock, &SelectorDockWidget::SingalTagDesc, this, [&](QString d) { order << "description " + d; });
    QVERIFY(openOn(dock, name));
    QCOMPARE(order, (QStringList{"name " + name, "property GLOBAL", "description reel length in m"}));
    QCOMPARE(tarntest::field(&dock, "plainTextEditDesc").toString(), QStringLiteral("reel length in m"));
    const QPalette palette = dock.findChild<Selector *>("widgetTagSelector")->palette();
    const QColor steel(172, 197, 214);
    // The selector's base colour is white while it is enabled and steel when disabled; the window
    // colour is steel in all three groups.
    QCOMPARE(palette.color(QPalette::Active, QPalette::Base), QColor(Qt::white));
    QCOMPARE(palette.color(QPalette::Inactive, QPalette::Base), QColor(Qt::white));
    QCOMPARE(palette.color(QPalette::Disabled, QPalette::Base), steel);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        QCOMPARE(palette.color(group, QPalette::Window), steel);

    QTableView *view = table(dock);
    QCOMPARE(view->model()->rowCount(), 2);
    // Column 2 holds the value, so row 1 of the list {1, 2} shows 2.
    QCOMPARE(view->model()->index(1, 2).data().toInt(), 2);
    QCOMPARE(view->selectionMode(), QAbstractItemView::MultiSelection);
    QCOMPARE(view->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(view->editTriggers(), QAbstractItemView::NoEditTriggers);
    QVERIFY(view->verticalHeader()->isHidden());

    // The table follows the publication.
    Subscription other(name);
    // Index 2 is one past the end of the two stored values, so this write makes the list longer
    // and a third row has to appear.
    other.Update(QVariant(9), 2, QVariant(QStringLiteral("real")));
    // Retried, since the row may arrive only after events have been processed.
    QTRY_COMPARE(view->model()->rowCount(), 3);
    QCOMPARE(view->model()->index(2, 2).data().toInt(), 9);

    // Choosing another name drops the first model.
    QPointer<QAbstractItemModel> first = view->model();
    const QString second = freshName();
    Subscription secondOwner(second);
    QVERIFY(chooseName(&dock, second));
    // The QPointer turns null only when the object is destroyed, so this proves deletion and not
    // merely that the view got another model.
    QVERIFY(first.isNull());
    // Nothing was written under the second name, so its table starts without rows.
    QCOMPARE(view->model()->rowCount(), 0);
}

void tst_SelectorDockWidget::menuOperations_data()
{
    QTest::addColumn<QVariantList>("initial");
    QTest::addColumn<int>("row"); // -1: the empty area below the rows
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("count"); // typed into "Repeat For:"; "cancel"; empty: not asked
    QTest::addColumn<QVariantList>("expected");
    QTest::addColumn<Writes>("writes");

    const QVariantList three{1, 2, 3};
    const QVariantList four{1, 2, 3, 4};
    // The new value goes in front of the clicked row: row 1 of {1, 2, 3} gives {1, NULL, 2, 3}.
    // The notification covers the whole list, four values from index 0.
    QTest::newRow("add row") << three << 1 << "Add Row" << "" << QVariantList{1, nullText, 2, 3}
                             << Writes{update(0, 4)};
    // Clicking the last row also inserts in front of it, so 3 stays at the end.
    QTest::newRow("add row at last row") << three << 2 << "Add Row" << "" << QVariantList{1, 2, nullText, 3}
                                         << Writes{update(0, 4)};
    QTest::newRow("add row below rows") << three << -1 << "Add Row" << "" << three << Writes{};
    // Two values of 0.0 go in front of row 2, and 3 + 2 = 5 values are written in one notification
    // instead of one for each added row.
    QTest::newRow("add many") << three << 2 << "Multiple Row Additions" << "2"
                              << QVariantList{1, 2, 0.0, 0.0, 3} << Writes{update(0, 5)};
    // A cancelled dialog, a zero, a text that is no number and a count over the bound all leave
    // the list as it was. The excessive count is refused as a whole, not cut down to the bound.
    QTest::newRow("add many cancelled") << three << 2 << "Multiple Row Additions" << "cancel" << three << Writes{};
    QTest::newRow("add many zero") << three << 2 << "Multiple Row Additions" << "0" << three << Writes{};
    QTest::newRow("add many no number") << three << 2 << "Multiple Row Additions" << "two" << three << Writes{};
    QTest::newRow("add many over bound") << three << 2 << "Multiple Row Additions" << "32768" << three << Writes{};
    // The count is asked for even though no row was hit; the answer then has no effect.
    QTest::newRow("add many below rows") << three << -1 << "Multiple Row Additions" << "2" << three << Writes{};
    QTest::newRow("delete row") << four << 0 << "Delete Row" << "" << QVariantList{2, 3, 4} << Writes{reset(3)};
    QTest::newRow("delete row below rows") << four << -1 << "Delete Row" << "" << four << Writes{};
    // Only two rows exist from row 2 on, so a count of 5 removes those two and leaves {1, 2}.
    QTest::newRow("delete many past end") << four << 2 << "Multiple Row Deletions" << "5" << QVariantList{1, 2}
                                          << Writes{reset(2)};
    // Counting starts at the clicked row: rows 1 and 2 go, 1 and 4 remain.
    QTest::newRow("delete many within") << four << 1 << "Multiple Row Deletions" << "2" << QVariantList{1, 4}
                                        << Writes{reset(2)};
    QTest::newRow("delete many zero") << four << 1 << "Multiple Row Deletions" << "0" << four << Writes{};
    QTest::newRow("delete many below rows") << four << -1 << "Multiple Row Deletions" << "1" << four << Writes{};
    // These two entries only report or copy, so the recorded list must stay empty.
    QTest::newRow("edit writes nothing") << three << 1 << "Edit Value" << "" << three << Writes{};
    QTest::newRow("copy writes nothing") << three << 1 << "Copy Table To Clipboard" << "" << three << Writes{};
}

// Runs one menu entry on a fresh publication and compares three views of the result: the
// notifications, the stored values and the table's row count.
void tst_SelectorDockWidget::menuOperations()
{
    QFETCH(QVariantList, initial);
    QFETCH(int, row);
    QFETCH(QString, text);
    QFETCH(QString, count);
    QFETCH(QVariantList, expected);
    QFETCH(Writes, writes);

    const QString name = freshName();
    Subscription owner(name);
    owner.Update(toArray(initial), 0, QVariant(QStringLiteral("init")));
    SelectorDockWidget dock(nullptr);
    QVERIFY(openOn(dock, name));
    QTableView *view = table(dock);
    // The rows must be present before cellCenter() can give a position inside one of them.
    QCOMPARE(view->model()->rowCount(), initial.size());
    // Attached after the initial write, so that take() is compared with the writes of the menu
    // entry alone.
    RecordingSubscription watcher(name);

    // One request opens the menu once.
    QSignalSpy opened(menu(dock), &QMenu::aboutToShow);
    rightClick(view, row < 0 ? belowRows(view) : cellCenter(view, row, 2));
    QCOMPARE(opened.count(), 1);
    QVERIFY(menu(dock)->isVisible());
    // The popup is no longer needed. The entry is triggered directly below and still uses the row
    // of the earlier right click.
    menu(dock)->hide();

    bool asked = false;
    if (!count.isEmpty()) {
        // The handler has to be in place before trigger(), because the dialog opens and closes
        // inside that call. It uses local variables by reference, which is sound as the call ends
        // before they do.
        tarntest::whenDialogOpens([&](QDialog *dialog) {
            auto *input = qobject_cast<QInputDialog *>(dialog);
            QVERIFY(input);
            asked = true;
            QCOMPARE(input->windowTitle(), QStringLiteral("QInputDialog::getText()"));
            QCOMPARE(input->labelText(), QStringLiteral("Repeat For:"));
            QCOMPARE(input->textValue(), QStringLiteral("1"));
            if (count == QLatin1String("cancel")) {
                input->reject();
            } else {
                input->setTextValue(count);
                input->accept();
            }
        });
    }
    QAction *action = entry(dock, text);
    QVERIFY(action);
    action->trigger();
    // Checks both directions: a row with a count must have opened the dialog, and a row without
    // one must not have.
    QCOMPARE(asked, !count.isEmpty());

    QCOMPARE(watcher.take(), writes);
    // valuesOf() reads through a new subscription, independent of the dock's model. describe()
    // adds the type name to each value, so an int 0 would not pass for the expected 0.0.
    QCOMPARE(describe(valuesOf(name)), describe(toArray(expected)));
    QTRY_COMPARE(view->model()->rowCount(), expected.size());
}

// Edit Value changes nothing itself; it emits a signal with the name, the row and the stored
// value. Row 1 of {1, 2.5, "on"} gives 2.5.
void tst_SelectorDockWidget::editValueAsksForCell()
{
    const QString name = freshName();
    Subscription owner(name);
    owner.Update(ZentVArray{1, 2.5, QStringLiteral("on")}, 0, QVariant(QStringLiteral("init")));
    SelectorDockWidget dock(nullptr);
    QVERIFY(openOn(dock, name));
    QTableView *view = table(dock);
    QSignalSpy edit(&dock, &SelectorDockWidget::SignalEditThisTag);

    rightClick(view, cellCenter(view, 1, 2));
    entry(dock, "Edit Value")->trigger();
    // Outside the rows the signal is still emitted, with row -1 and an invalid value, so a
    // receiver has to expect both.
    rightClick(view, belowRows(view));
    entry(dock, "Edit Value")->trigger();
    menu(dock)->hide();

    QCOMPARE(edit.count(), 2);
    QCOMPARE(edit.at(0).at(0).toString(), name);
    QCOMPARE(edit.at(0).at(1).toInt(), 1);
    QCOMPARE(edit.at(0).at(2).value<QVariant>(), QVariant(2.5));
    QCOMPARE(edit.at(1).at(1).toInt(), -1);
    QVERIFY(!edit.at(1).at(2).value<QVariant>().isValid());
}

// The dock is shown by hand because openOn() would choose a name and thereby give the table a
// model.
void tst_SelectorDockWidget::menuWithoutSelectionDoesNothing()
{
    SelectorDockWidget dock(nullptr);
    dock.resize(372, 600);
    dock.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dock));
    QSignalSpy edit(&dock, &SelectorDockWidget::SignalEditThisTag);
    // A known text makes an unwanted copy visible, even a copy of nothing.
    QApplication::clipboard()->setText(QStringLiteral("kept"));
    // A fixed point is used, as cellCenter() needs a model to find a cell. No dialog handler is
    // registered either, so an entry that asked for a count would hold up the loop below.
    rightClick(table(dock), QPoint(10, 10));
    menu(dock)->hide();
    // No model: no count is asked, nothing is written or copied.
    for (QAction *action : menu(dock)->actions())
        action->trigger();
    QCOMPARE(edit.count(), 0);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("kept"));
}

void tst_SelectorDockWidget::copyTableToClipboard_data()
{
    QTest::addColumn<QList<int>>("rows"); // rows clicked; -1 for only the value cell of row 1
    QTest::addColumn<QString>("expected");
    // A copied row reads index, type, value. Rows are joined by a line break, with none after the
    // last.
    QTest::newRow("two rows") << QList<int>{0, 1} << "0,int,1\n1,int,2";
    QTest::newRow("rows in click order") << QList<int>{2, 0} << "2,int,3\n0,int,1";
    // A single selected cell is copied as its value alone, without index and type.
    QTest::newRow("one cell") << QList<int>{-1} << "2";
    // With no selection the clipboard is emptied, not left at its former text.
    QTest::newRow("nothing selected") << QList<int>{} << "";
}

void tst_SelectorDockWidget::copyTableToClipboard()
{
    QFETCH(QList<int>, rows);
    QFETCH(QString, expected);
    const QString name = freshName();
    Subscription owner(name);
    owner.Update(ZentVArray{1, 2, 3}, 0, QVariant(QStringLiteral("init")));
    SelectorDockWidget dock(nullptr);
    QVERIFY(openOn(dock, name));
    QTableView *view = table(dock);
    for (int row : rows) {
        // The view selects whole rows on a click, so a single cell has to be selected through the
        // selection model. Clicks add up under MultiSelection, which is how two rows come to be
        // selected.
        if (row < 0)
            view->selectionModel()->select(view->model()->index(1, 2), QItemSelectionModel::ClearAndSelect);
        else
            leftClick(view, row, 1);
    }
    QApplication::clipboard()->setText(QStringLiteral("before"));
    // Only a context menu event is sent, without a mouse press, so the selection made above stays
    // as it is.
    rightClick(view, cellCenter(view, 0, 0));
    menu(dock)->hide();
    entry(dock, "Copy Table To Clipboard")->trigger();
    QCOMPARE(QApplication::clipboard()->text(), expected);
}

// Return repeats the signal for the chosen name and is silent while none is chosen; Key_Enter, the
// keypad's key, does not repeat it.
void tst_SelectorDockWidget::returnReemitsSelectionOnce()
{
    const QString name = freshName();
    Subscription owner(name);
    SelectorDockWidget dock(nullptr);
    QSignalSpy selected(&dock, &SelectorDockWidget::SignalTagSelected);
    QTest::keyClick(&dock, Qt::Key_Return);
    QCOMPARE(selected.count(), 0);
    QVERIFY(openOn(dock, name));
    // chooseName() presses Return in the filter line as well, yet the whole choice must count as
    // one emission.
    QCOMPARE(selected.count(), 1);
    QTest::keyClick(&dock, Qt::Key_Return);
    QCOMPARE(selected.count(), 2);
    QCOMPARE(selected.at(1).at(0).toString(), name);
    QTest::keyClick(&dock, Qt::Key_Enter);
    QCOMPARE(selected.count(), 2);
}

// Closing must destroy the model, not just hide the dock. The menu entries still exist afterwards
// and must leave the publication with its two values.
void tst_SelectorDockWidget::closeDropsModel()
{
    const QString name = freshName();
    Subscription owner(name);
    owner.Update(ZentVArray{1, 2}, 0, QVariant(QStringLiteral("init")));
    SelectorDockWidget dock(nullptr);
    QVERIFY(openOn(dock, name));
    QPointer<QAbstractItemModel> model = table(dock)->model();
    QVERIFY(dock.close());
    // Checked straight after close(), without waiting for events.
    QVERIFY(model.isNull());
    // Without a model the menu does nothing.
    RecordingSubscription watcher(name);
    entry(dock, "Add Row")->trigger();
    QVERIFY(watcher.take().isEmpty());
    QCOMPARE(owner.getSize(), 2);
}

// The macro supplies main() with an application object. The moc file is included below it because
// the Q_OBJECT class is defined in this source file.
QTEST_MAIN(tst_SelectorDockWidget)
#include "tst_selectordockwidget.moc"
