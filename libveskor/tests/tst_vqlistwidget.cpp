/*
 * Checks that a double click on a list item opens a text dialog and that a confirmed answer
 * replaces the item's text. Each data row gives the typed text, the button and the expected
 * result, including how often the change signal is emitted.
 */
#include <QInputDialog>
#include <QLineEdit>
#include <QtTest>

#include "dialogdriver.h"
#include "vqlistwidget.h"

using namespace tarntest;

Q_DECLARE_METATYPE(QListWidgetItem *)

class tst_VQListWidget : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { qRegisterMetaType<QListWidgetItem *>(); }
    void doubleClickEdits_data();
    void doubleClickEdits();
};

void tst_VQListWidget::doubleClickEdits_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("emissions");

    QTest::newRow("new text") << "Pump 2" << true << "Pump 2" << 1;
    // An empty answer is valid when confirmed: it clears the item and counts as a change.
    QTest::newRow("empty text") << "" << true << "" << 1;
    // The text is typed here too, so only the button keeps it from being used.
    QTest::newRow("cancel") << "Pump 2" << false << "Pump 1" << 0;
}

void tst_VQListWidget::doubleClickEdits()
{
    QFETCH(QString, typed);
    QFETCH(bool, confirm);
    QFETCH(QString, text);
    QFETCH(int, emissions);

    VQListWidget list;
    list.addItems({"Head", "Pump 1", "Valve"});
    // Row 0 is current at the start; a confirmed edit moves the current item to row 1, a cancelled
    // one leaves it.
    list.setCurrentRow(0);
    QListWidgetItem *item = list.item(1);
    QSignalSpy changed(&list, SIGNAL(Signal_itemTextChanged(QListWidgetItem*)));

    QString title, label, start;
    whenDialogOpens([&](QDialog *dialog) {
        auto *input = qobject_cast<QInputDialog *>(dialog);
        if (input) {
            title = input->windowTitle();
            label = input->labelText();
            start = input->textValue();
            input->setTextValue(typed);
        }
        // Outside the condition, so that a dialog of another kind is closed as well and the
        // comparisons below report it.
        pressStandardButton(dialog, confirm ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel);
    });
    emit list.itemDoubleClicked(item);
    // Catches the case that no dialog appeared, before the noted texts are compared.
    QVERIFY(!dialogMissed());

    QCOMPARE(title, QString("Edit"));
    QCOMPARE(label, QString("Enter New Value:"));
    QCOMPARE(start, QString("Pump 1"));
    QCOMPARE(item->text(), text);
    QCOMPARE(changed.count(), emissions);
    if (emissions) {
        QCOMPARE(changed.at(0).at(0).value<QListWidgetItem *>(), item);
        QCOMPARE(list.currentItem(), item);
    } else {
        QCOMPARE(list.currentRow(), 0);
    }
}

QTEST_MAIN(tst_VQListWidget)
#include "tst_vqlistwidget.moc"
