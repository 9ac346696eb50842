/*
 * Checks that edits made through a PMarvekDialog dock reach the published values, and that changes
 * made elsewhere reach its table. A Subscription supplies the starting values, a
 * RecordingSubscription on the same name collects the writes, and the values are read back through
 * the first one. Values are changed in two ways: an editor window that stays open beside the test
 * code, and an insert/delete dialog that holds up the caller and so needs a handler registered
 * first. The last test covers the lifetime of the dock and its editor.
 */
#include <QAction>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include "dialogdriver.h"
#include "inputlength.h"
#include "pmarvekdialog.h"
#include "recordingsubscription.h"
#include "signalwaiter.h"
#include "subscription.h"
#include "widgettesthelpers.h"

using namespace veskortest;

// In the entries below, the second and third members are the first index and the number of values:
// {false, 1, 2, localTag} stands for a write of two values starting at index 1.
typedef QVector<Notification> Writes;

namespace {
// The tag expected on writes made by the dock. The tests' own updates use "init" and "real", so
// the two sources can be told apart.
const QVariant localTag(QStringLiteral("local"));
// Insert and delete fill a vacant place with this text, an ordinary string and not an invalid
// QVariant.
const QVariant nullText(QStringLiteral("NULL"));

// Gives each call a name of its own, "Marvek.Values1", then "Marvek.Values2", so values published
// for one data row cannot show up in the next.
QString freshName()
{
    static int serial = 0;
    return QStringLiteral("Marvek.Values%1").arg(++serial);
}

// The value editor windows that are open.
QList<InputLength *> shownEditors()
{
    // Hidden editors are left out on purpose: the dock keeps its editor after OK and uses it
    // again, so the object existing does not mean that it is open.
    QList<InputLength *> out;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *editor = qobject_cast<InputLength *>(w)) {
            if (editor->isVisible())
                out << editor;
        }
    }
    return out;
}

// The view must already have its menu as a direct child, so call this after rightClick. The label
// has to match exactly; nullptr means that no entry has that text.
QAction *menuEntry(QTableView *view, const QString &text)
{
    QMenu *menu = view->findChild<QMenu *>(QString(), Qt::FindDirectChildrenOnly);
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}
} // namespace

class tst_PMarvekDialog : public QObject
{
    Q_OBJECT
private slots:
    void editsValueLive();
    void negativeRowOpensNoEditor();
    void insertDelete_data();
    void insertDelete();
    void closeDeletesDock();
};

// One continuous scenario in which each step builds on the values left by the one before: three
// values, a fourth from another writer, an edit over two rows, and a cancelled edit.
void tst_PMarvekDialog::editsValueLive()
{
    const QString name = QStringLiteral("Scanner1.Profile");
    Subscription owner(name);
    owner.Update(ZentVArray{1.5, 2.5, 3.5}, 0, QVariant(QStringLiteral("init")));
    owner.SetPublisherPropertyDescription(QStringLiteral("please see SetPublisherPropertyDescription()"));
    Subscription alarms(QStringLiteral("Alarms")), head(QStringLiteral("HeadPosition.mm"));

    QMainWindow window;
    window.resize(1000, 620);
    auto *display = new QLabel(QStringLiteral("display page"));
    display->setAlignment(Qt::AlignCenter);
    window.setCentralWidget(display);
    auto *dock = new PMarvekDialog(&window);
    window.addDockWidget(Qt::RightDockWidgetArea, dock);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(chooseName(dock, name));
    auto *view = dock->findChild<QTableView *>("tableViewValues");
    QCOMPARE(view->model()->rowCount(), 3);

    // Another writer's change shows at once.
    Subscription other(name);
    // Index 3 is one past the three values present, so the update lengthens the array to four
    // instead of replacing a value.
    other.Update(QVariant(4.5), 3, QVariant(QStringLiteral("real")));
    // The QTRY form keeps events running until the table has caught up with the change.
    QTRY_COMPARE(view->model()->rowCount(), 4);
    QCOMPARE(view->model()->index(3, 2).data().toDouble(), 4.5);
    applyFilter(dock, QStringLiteral("*"));
    tarntest::grab(&window, QStringLiteral("pmarvekdialog-mainwindow"));
    tarntest::grab(dock, QStringLiteral("selectordockwidget"));

    // "Edit Value" on row 1 opens the value editor for that cell.
    RecordingSubscription watcher(name);
    rightClick(view, cellCenter(view, 1, 2));
    // The menu is put away and its action triggered directly, so no popup is left open in front of
    // the editor.
    view->findChild<QMenu *>(QString(), Qt::FindDirectChildrenOnly)->hide();
    menuEntry(view, QStringLiteral("Edit Value"))->trigger();
    // trigger() has returned while the editor is still open, so the test can work on it directly,
    // without whenDialogOpens.
    QCOMPARE(shownEditors().size(), 1);
    InputLength *editor = shownEditors().first();
    QCOMPARE(editor->windowTitle(), QStringLiteral("input at 1"));
    QCOMPARE(tarntest::field(editor, "lineEditValue").toString(), QStringLiteral("2.5"));
    QCOMPARE(tarntest::field(editor, "spinBoxLength").toInt(), 1);
    tarntest::grab(editor, QStringLiteral("inputlength"));
    tarntest::setField(editor, "lineEditValue", QStringLiteral("9.25"));
    // A length of 2 at row 1 puts 9.25 into indexes 1 and 2: 1.5, 2.5, 3.5, 4.5 becomes 1.5, 9.25,
    // 9.25, 4.5. The watcher must see that as a single write, not two.
    tarntest::setField(editor, "spinBoxLength", 2);
    QVERIFY(tarntest::pressStandardButton(editor, QDialogButtonBox::Ok));
    QVERIFY(shownEditors().isEmpty());
    QCOMPARE(watcher.take(), (Writes{{false, 1, 2, localTag}}));
    QCOMPARE(describe(owner.RequestAllValues(0)), QStringLiteral("double:1.5 double:9.25 double:9.25 double:4.5"));
    QTRY_COMPARE(view->model()->index(2, 2).data().toDouble(), 9.25);

    // The same editor serves the next edit, its length back to 1.
    rightClick(view, cellCenter(view, 3, 2));
    view->findChild<QMenu *>(QString(), Qt::FindDirectChildrenOnly)->hide();
    menuEntry(view, QStringLiteral("Edit Value"))->trigger();
    // Compares pointers, so a second editor object would fail here even if it looked the same.
    QCOMPARE(shownEditors(), QList<InputLength *>{editor});
    QCOMPARE(editor->windowTitle(), QStringLiteral("input at 3"));
    QCOMPARE(tarntest::field(editor, "spinBoxLength").toInt(), 1);
    QVERIFY(tarntest::pressStandardButton(editor, QDialogButtonBox::Cancel));
    QVERIFY(watcher.take().isEmpty());
}

void tst_PMarvekDialog::negativeRowOpensNoEditor()
{
    PMarvekDialog dock(nullptr);
    // The dock deletes itself when closed, as closeDeletesDock shows. Here it lives on the stack,
    // where that must not happen, so the attribute is switched off.
    dock.setAttribute(Qt::WA_DeleteOnClose, false);
    dock.SlotEditThisTagValue(QStringLiteral("Marvek.Nothing"), -1, QVariant(1));
    QVERIFY(shownEditors().isEmpty());
}

// All rows start from the values 1, 2, 3. A change is expected as one write of the whole array
// from index 0, and a refused or cancelled one as no write.
void tst_PMarvekDialog::insertDelete_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QVariantList>("expected");
    QTest::addColumn<Writes>("writes");
    const QVariantList three{1, 2, 3};
    // Deleting keeps the length: 2 and 3 move up one place and the last place gets "NULL".
    QTest::newRow("delete first") << 0 << "pushButtonDelete" << QVariantList{2, 3, nullText}
                                  << Writes{{false, 0, 3, localTag}};
    QTest::newRow("delete last") << 2 << "pushButtonDelete" << QVariantList{1, 2, nullText}
                                 << Writes{{false, 0, 3, localTag}};
    // The last valid index is 2, so row 3 has nothing to delete and nothing is written.
    QTest::newRow("delete past end") << 3 << "pushButtonDelete" << three << Writes{};
    // The new place comes before the given row, so 2 and 3 move to indexes 2 and 3 and the write
    // covers four values.
    QTest::newRow("insert") << 1 << "pushButtonInsert" << QVariantList{1, nullText, 2, 3}
                            << Writes{{false, 0, 4, localTag}};
    // A row far past the end only appends: "NULL" goes to index 3, and the gap up to row 7 is not
    // filled.
    QTest::newRow("insert past end") << 7 << "pushButtonInsert" << QVariantList{1, 2, 3, nullText}
                                     << Writes{{false, 0, 4, localTag}};
    // The dialog still opens with -1 in its title, but pressing Insert changes nothing.
    QTest::newRow("insert at -1") << -1 << "pushButtonInsert" << three << Writes{};
    QTest::newRow("cancel") << 1 << "pushButtonCancel" << three << Writes{};
}

void tst_PMarvekDialog::insertDelete()
{
    QFETCH(int, row);
    QFETCH(QString, button);
    QFETCH(QVariantList, expected);
    QFETCH(Writes, writes);
    const QString name = freshName();
    Subscription owner(name);
    owner.Update(ZentVArray{1, 2, 3}, 0, QVariant(QStringLiteral("init")));
    // Created after the starting values are published, so take() returns just what the dialog
    // wrote.
    RecordingSubscription watcher(name);
    PMarvekDialog dock(nullptr);
    dock.setAttribute(Qt::WA_DeleteOnClose, false);

    QString title;
    tarntest::whenDialogOpens([&](QDialog *dialog) {
        title = dialog->windowTitle();
        QVERIFY(tarntest::clickButton(dialog, button));
    });
    // Emitting the dock's signal opens the dialog and comes back once the handler has pressed its
    // button, so the results can be compared straight away.
    emit dock.SignalInsertDelete(name, row);
    QVERIFY(!tarntest::dialogMissed());
    QCOMPARE(title, QStringLiteral("%1 %2").arg(name).arg(row));
    QCOMPARE(watcher.take(), writes);
    ZentVArray expectedValues;
    for (const QVariant &v : expected)
        expectedValues.append(v);
    // describe() puts the type in front of each value, as in "double:1.5", so an integer that came
    // back as a double would not match.
    QCOMPARE(describe(owner.RequestAllValues(0)), describe(expectedValues));
}

void tst_PMarvekDialog::closeDeletesDock()
{
    const QString name = freshName();
    Subscription owner(name);
    owner.Update(ZentVArray{1}, 0, QVariant(QStringLiteral("init")));
    QMainWindow window;
    // QPointer turns null when its object is destroyed, which lets the test watch the dock and the
    // editor without owning them.
    QPointer<PMarvekDialog> dock = new PMarvekDialog(&window);
    window.addDockWidget(Qt::RightDockWidgetArea, dock);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(chooseName(dock, name));
    dock->SlotEditThisTagValue(name, 0, QVariant(1));
    QCOMPARE(shownEditors().size(), 1);
    QPointer<InputLength> editor = shownEditors().first();

    QVERIFY(dock->close());
    // The dock is deleted from the event loop after close() has returned, hence the waiting check.
    // The editor must be gone by the time the dock is, so its check does not wait.
    QTRY_VERIFY(dock.isNull());
    QVERIFY(editor.isNull());
}

QTEST_MAIN(tst_PMarvekDialog)
#include "tst_pmarvekdialog.moc"
