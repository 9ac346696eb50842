/*
 * Checks DeleteInsertDialog in two ways: through the static getAction(), which returns the
 * operator's choice, and as an object that writes the choice into a variable of the caller.
 * Closing the window must give the same answer as Cancel.
 */
#include <QPushButton>
#include <QtTest>

#include "deleteinsertdialog.h"
#include "dialogdriver.h"

class tst_DeleteInsertDialog : public QObject
{
    Q_OBJECT
private slots:
    void getActionReturnsChoice_data();
    void getActionReturnsChoice();
    void constructorClearsCondition();
    void worksWithoutCondition();
};

void tst_DeleteInsertDialog::getActionReturnsChoice_data()
{
    QTest::addColumn<QString>("button"); // empty: the window is closed
    QTest::addColumn<int>("expected");
    QTest::newRow("cancel") << "pushButtonCancel" << int(DeleteInsertDialog::NOTHING);
    QTest::newRow("delete") << "pushButtonDelete" << int(DeleteInsertDialog::DELETE);
    QTest::newRow("insert") << "pushButtonInsert" << int(DeleteInsertDialog::INSERT);
    QTest::newRow("closed") << "" << int(DeleteInsertDialog::NOTHING);
}

void tst_DeleteInsertDialog::getActionReturnsChoice()
{
    QFETCH(QString, button);
    QFETCH(int, expected);
    QString title;
    QStringList buttons;
    // The handler is set up before getAction(), which does not return until the dialog is closed.
    // It fills title and buttons by reference for the checks afterwards.
    tarntest::whenDialogOpens([&](QDialog *dialog) {
        title = dialog->windowTitle();
        for (QPushButton *b : dialog->findChildren<QPushButton *>())
            buttons << b->text();
        if (button.isEmpty())
            dialog->close();
        else
            QVERIFY(tarntest::clickButton(dialog, button));
    });
    const int action = DeleteInsertDialog::getAction(4, QStringLiteral("Scanner1.Profile"), nullptr);
    // Tested first, because the values below mean nothing if the handler did not run.
    QVERIFY(!tarntest::dialogMissed());
    QCOMPARE(action, expected);
    QCOMPARE(title, QStringLiteral("Scanner1.Profile 4"));
    QCOMPARE(buttons, (QStringList{"&Cancel", "&Delete", "&Insert"}));
}

void tst_DeleteInsertDialog::constructorClearsCondition()
{
    // Starts from INSERT so that the constructor's reset to NOTHING can be seen.
    DeleteInsertDialog::InputAction condition = DeleteInsertDialog::INSERT;
    DeleteInsertDialog dialog(&condition);
    QCOMPARE(condition, DeleteInsertDialog::NOTHING);
    dialog.on_pushButtonDelete_clicked();
    QCOMPARE(condition, DeleteInsertDialog::DELETE);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
}

// With a null pointer there is nowhere to store the choice; the button must still close the dialog
// as accepted.
void tst_DeleteInsertDialog::worksWithoutCondition()
{
    DeleteInsertDialog dialog(nullptr);
    dialog.show();
    QVERIFY(tarntest::clickButton(&dialog, "pushButtonInsert"));
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
}

QTEST_MAIN(tst_DeleteInsertDialog)
#include "tst_deleteinsertdialog.moc"
