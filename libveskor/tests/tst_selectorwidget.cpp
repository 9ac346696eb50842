/*
 * Exercises SelectorWidget, which lists publication names, shows the values of the chosen one and
 * can overwrite a value when its row is clicked. Each case creates its publication first, shows
 * the widget and picks the name through chooseName(). A click on a row emits an edit signal, and
 * with input switched on it also opens a text dialog whose answer is written back. The cases
 * compare the signal, the recorded notifications and the stored value, including its type.
 */
#include <QInputDialog>
#include <QSignalSpy>
#include <QtTest>

#include "dialogdriver.h"
#include "recordingsubscription.h"
#include "selectorwidget.h"
#include "signalwaiter.h"
#include "subscription.h"
#include "widgettesthelpers.h"

using namespace veskortest;

// The notifications one click may cause; an empty list means that the publication stays untouched.
typedef QVector<Notification> Writes;

class tst_SelectorWidget : public QObject
{
    Q_OBJECT
private slots:
    void selectingShowsValues();
    void clickOnRow_data();
    void clickOnRow();
    void returnReemitsSelectionOnce();
    void closeDropsModel();
};

namespace {
QString freshName()
{
    // Each call gives a new name, so values written by one case cannot show up in the next.
    static int serial = 0;
    return QStringLiteral("Widget.Values%1").arg(++serial);
}
} // namespace

void tst_SelectorWidget::selectingShowsValues()
{
    const QString name = freshName();
    Subscription owner(name);
    owner.Update(ZentVArray{1, 2, 3}, 0, QVariant(QStringLiteral("init")));
    SelectorWidget widget(nullptr);
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    QSignalSpy selected(&widget, &SelectorWidget::SignalTagSelected);
    QVERIFY(chooseName(&widget, name));
    // Filtering and clicking together count as one choice.
    QCOMPARE(selected.count(), 1);
    QCOMPARE(selected.at(0).at(0).toString(), name);
    auto *view = widget.findChild<QTableView *>("tableViewValues");
    QCOMPARE(view->model()->rowCount(), 3);
    // One row at a time, as a click here means a single value to edit.
    QCOMPARE(view->selectionMode(), QAbstractItemView::SingleSelection);
    // Index 3 is just past the three stored values, so the table must grow by a row, possibly only
    // after events have run.
    owner.Update(QVariant(4), 3, QVariant(QStringLiteral("real")));
    QTRY_COMPARE(view->model()->rowCount(), 4);
}

// The clicked row is 1, whose stored value is the int 2; rows that expect no write therefore end
// with that same int.
void tst_SelectorWidget::clickOnRow_data()
{
    QTest::addColumn<bool>("input");
    QTest::addColumn<QString>("typed"); // empty: no dialog expected; "cancel"
    QTest::addColumn<Writes>("writes");
    QTest::addColumn<QVariant>("value"); // at index 1 afterwards
    const QVariant local(QStringLiteral("local"));
    // The notification says one value from index 1, so the neighbouring values are not written
    // again.
    QTest::newRow("input writes text") << true << "hello" << Writes{{false, 1, 1, local}}
                                       << QVariant(QStringLiteral("hello"));
    // The answer is stored as text even if it looks like a number and replaces an int.
    QTest::newRow("digits stay text") << true << "7" << Writes{{false, 1, 1, local}} << QVariant(QStringLiteral("7"));
    QTest::newRow("cancelled") << true << "cancel" << Writes{} << QVariant(2);
    // The marker stands for confirming an empty line, since an empty column already means that no
    // dialog may open. Such an answer writes nothing, just like a cancelled dialog.
    QTest::newRow("empty text") << true << "<empty>" << Writes{} << QVariant(2);
    QTest::newRow("input off") << false << "" << Writes{} << QVariant(2);
}

// Clicks row 1 once and checks what the dialog was given, what was written and what is stored
// afterwards.
void tst_SelectorWidget::clickOnRow()
{
    QFETCH(bool, input);
    QFETCH(QString, typed);
    QFETCH(Writes, writes);
    QFETCH(QVariant, value);
    const QString name = freshName();
    Subscription owner(name);
    owner.Update(ZentVArray{1, 2, 3}, 0, QVariant(QStringLiteral("init")));
    SelectorWidget widget(nullptr);
    // Decides whether the click asks for a value; it is set before the click that depends on it.
    widget.setInput(input);
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    QVERIFY(chooseName(&widget, name));
    // Subscribed only now, so the initial write does not mix with the one under test.
    RecordingSubscription watcher(name);
    QSignalSpy edit(&widget, &SelectorWidget::SignalEditThisTag);

    bool asked = false;
    if (!typed.isEmpty()) {
        // Registered ahead of the click, because the dialog runs within the click's handling and
        // would otherwise wait for an answer.
        tarntest::whenDialogOpens([&](QDialog *dialog) {
            auto *ask = qobject_cast<QInputDialog *>(dialog);
            QVERIFY(ask);
            asked = true;
            QCOMPARE(ask->windowTitle(), QStringLiteral("QInputDialog::getText()"));
            QCOMPARE(ask->labelText(), QStringLiteral("Value:"));
            // The dialog starts with the current value as text, here the int 2.
            QCOMPARE(ask->textValue(), QStringLiteral("2"));
            if (typed == QLatin1String("cancel")) {
                ask->reject();
                return;
            }
            ask->setTextValue(typed == QLatin1String("<empty>") ? QString() : typed);
            ask->accept();
        });
    }
    leftClick(widget.findChild<QTableView *>("tableViewValues"), 1, 2);
    QCOMPARE(asked, !typed.isEmpty());
    // The signal comes exactly once in all data rows, also when the dialog is cancelled or never
    // opened.
    QCOMPARE(edit.count(), 1);
    QCOMPARE(edit.at(0).at(0).toString(), name);
    QCOMPARE(edit.at(0).at(1).toInt(), 1);
    QCOMPARE(watcher.take(), writes);
    const QVariant stored = owner.getSnglValue(1);
    // The type is compared on its own, so that the text "7" cannot pass for the number 7.
    QCOMPARE(stored.userType(), value.userType());
    QCOMPARE(stored, value);
}

// Choosing the name gives the first emission and Return the second. Key_Enter is sent in between
// and must add none, or the count would be 3.
void tst_SelectorWidget::returnReemitsSelectionOnce()
{
    const QString name = freshName();
    Subscription owner(name);
    SelectorWidget widget(nullptr);
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    QSignalSpy selected(&widget, &SelectorWidget::SignalTagSelected);
    QVERIFY(chooseName(&widget, name));
    QTest::keyClick(&widget, Qt::Key_Enter);
    QTest::keyClick(&widget, Qt::Key_Return);
    QCOMPARE(selected.count(), 2);
    QCOMPARE(selected.at(1).at(0).toString(), name);
}

// The view's model must be gone as soon as close() returns; the QPointer notices its destruction.
void tst_SelectorWidget::closeDropsModel()
{
    const QString name = freshName();
    Subscription owner(name);
    SelectorWidget widget(nullptr);
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    QVERIFY(chooseName(&widget, name));
    QPointer<QAbstractItemModel> model = widget.findChild<QTableView *>("tableViewValues")->model();
    QVERIFY(widget.close());
    QVERIFY(model.isNull());
}

QTEST_MAIN(tst_SelectorWidget)
#include "tst_selectorwidget.moc"
