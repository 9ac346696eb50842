/*
 * Checks that a double click on a list item opens a file chooser and that the chosen path becomes
 * the item's text. The dialog is answered by a handler registered beforehand, which also notes its
 * title, filters and directory for later comparison.
 */
#include <QFileDialog>
#include <QtTest>

#include "dialogdriver.h"
#include "tempdir.h"
#include "vfqlistwidget.h"

using namespace tarntest;

Q_DECLARE_METATYPE(QListWidgetItem *)

class tst_VFQListWidget : public QObject
{
    Q_OBJECT
private slots:
    // The spy can only store the signal's item pointer if its type is known by name at run time.
    void initTestCase() { qRegisterMetaType<QListWidgetItem *>(); }
    void doubleClickChoosesFile_data();
    void doubleClickChoosesFile();
};

void tst_VFQListWidget::doubleClickChoosesFile_data()
{
    QTest::addColumn<bool>("choose");
    QTest::newRow("file chosen") << true;
    QTest::newRow("chooser cancelled") << false;
}

void tst_VFQListWidget::doubleClickChoosesFile()
{
    QFETCH(bool, choose);

    TempDir dir;
    // The item's text is this path, and the chooser is expected to open in its directory.
    const QString start = dir.write("start.html", "<html></html>");
    const QString page = dir.write("overview.htm", "<html></html>");

    VFQListWidget list;
    list.addItems({"other.html", start});
    // Another row is made current first, so that a move to the edited item can be seen.
    list.setCurrentRow(0);
    QListWidgetItem *item = list.item(1);
    QSignalSpy changed(&list, SIGNAL(Signal_itemTextChanged(QListWidgetItem*)));

    QString title, directory;
    QStringList filters;
    whenDialogOpens([&](QDialog *dialog) {
        auto *chooser = qobject_cast<QFileDialog *>(dialog);
        if (chooser) {
            title = chooser->windowTitle();
            filters = chooser->nameFilters();
            directory = chooser->directory().absolutePath();
            if (choose) {
                chooser->selectFile(page);
                // accept() is protected in QFileDialog but public in QDialog, hence the cast.
                static_cast<QDialog *>(chooser)->accept();
                return;
            }
        }
        dialog->reject();
    });
    // Emitting the signal stands in for the mouse; the chooser has been answered by the time it
    // returns.
    emit list.itemDoubleClicked(item);
    QVERIFY(!dialogMissed());

    QCOMPARE(title, QString("Open HTML"));
    QCOMPARE(filters, QStringList{"html (*.htm *.html *.HTML *.HTM *.com *.COM)"});
    QCOMPARE(directory, dir.path());
    if (choose) {
        QCOMPARE(item->text(), page);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).value<QListWidgetItem *>(), item);
        QCOMPARE(list.currentItem(), item);
    } else {
        QCOMPARE(item->text(), start);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(list.currentRow(), 0);
    }
}

QTEST_MAIN(tst_VFQListWidget)
#include "tst_vfqlistwidget.moc"
