/*
 * Drives the options dialog through GetInformation, once confirmed and once cancelled. A callback
 * set up beforehand records what the dialog shows, edits every field and presses a button. When
 * the call has returned, the test compares the recorded values with the ones passed in and checks
 * that the variables changed on OK only.
 */
#include "dialogdriver.h"
#include "misoptionsdialog.h"

#include <QApplication>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <QTimeEdit>

using namespace tarntest;

// The MIS options dialog through its static call.
class tst_MisOptionsDialog : public QObject
{
    Q_OBJECT

private slots:
    void getInformation_data()
    {
        QTest::addColumn<bool>("ok");
        QTest::newRow("OK writes back") << true;
        QTest::newRow("Cancel writes nothing") << false;
    }
    void getInformation()
    {
        QFETCH(bool, ok);
        QTime day(6, 0), shift1(7, 30);
        bool two = true;
        QString dbName = QStringLiteral("mis");
        QString title;
        QTime shownDay, shownShift1;
        // Starts as the opposite of two, so finding it true later proves that the dialog showed
        // the passed value.
        bool shownTwo = false;
        QString shownDb;
        // Must be set up before GetInformation, which returns only after the dialog is closed. The
        // callback just records: a failing QCOMPARE in here would leave the lambda before the
        // button is pressed.
        whenDialogOpens([&](QDialog *dialog) {
            title = dialog->windowTitle();
            shownDay = child<QTimeEdit>(dialog, QStringLiteral("timeEditDay"))->time();
            shownShift1 = child<QTimeEdit>(dialog, QStringLiteral("timeEditShift1"))->time();
            shownTwo = child<QRadioButton>(dialog, QStringLiteral("radioButton_2shift"))->isChecked();
            shownDb = child<QLineEdit>(dialog, QStringLiteral("lineEditDbName"))->text();
            // The fields are edited in the Cancel case too; otherwise unchanged variables would
            // prove nothing.
            child<QTimeEdit>(dialog, QStringLiteral("timeEditDay"))->setTime(QTime(5, 15));
            child<QTimeEdit>(dialog, QStringLiteral("timeEditShift1"))->setTime(QTime(22, 0));
            child<QRadioButton>(dialog, QStringLiteral("radioButton_3shift"))->setChecked(true);
            setField(dialog, QStringLiteral("lineEditDbName"), QStringLiteral("mis2"));
            pressStandardButton(dialog, ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel);
        });
        const bool result = misoptionsdialog::GetInformation(day, shift1, two, dbName);
        // Checked first, because without a dialog the recorded values below would be mere
        // defaults.
        QVERIFY(!dialogMissed());
        QCOMPARE(title, QStringLiteral("MIS Options"));
        QCOMPARE(shownDay, QTime(6, 0));
        QCOMPARE(shownShift1, QTime(7, 30));
        QVERIFY(shownTwo);
        QCOMPARE(shownDb, QStringLiteral("mis"));
        QCOMPARE(result, ok);
        if (ok) {
            QCOMPARE(day, QTime(5, 15));
            QCOMPARE(shift1, QTime(22, 0));
            QVERIFY(!two);
            QCOMPARE(dbName, QStringLiteral("mis2"));
        } else {
            QCOMPARE(day, QTime(6, 0));
            QCOMPARE(shift1, QTime(7, 30));
            QVERIFY(two);
            QCOMPARE(dbName, QStringLiteral("mis"));
        }
    }
};

QTEST_MAIN(tst_MisOptionsDialog)
#include "tst_misoptionsdialog.moc"
