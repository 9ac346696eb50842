/*
 * Exercises the bookmarks window and its row type against a settings file under a temporary
 * directory. The helpers store() and stored() reach that file through QSettings directly, so the
 * tests compare what the window shows with what is really on disk. Buttons and fields are found by
 * object name and operated as a user would.
 */
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QtTest>

#include "bookmarkitem.h"
#include "bookmarks.h"
#include "definitions.h"
#include "dialogdriver.h"
#include "tempdir.h"

using namespace tarntest;

// Qt Test runs the private slots as test functions, with init() and cleanup() around each one and
// around each of its data rows. A slot ending in _data supplies the rows for the function it is
// named after.
class tst_BookMarks : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void addKeepsTheOfferedPage();
    void readsParallelLists_data();
    void readsParallelLists();
    void deleteRemovesSelected_data();
    void deleteRemovesSelected();
    void clickChoosesAddress();
    void exitHidesWindow();
    void itemKeepsAddress();

private:
    static QStringList stored(const char *key);
    static void store(const QStringList &titles, const QStringList &addresses);
    // findChild() returns null when the name does not match, so renaming a widget in the form
    // breaks these helpers.
    static QListWidget *listOf(BookMarks &w) { return w.findChild<QListWidget *>("listWidgetBookMarks"); }
    static QLineEdit *titleOf(BookMarks &w) { return w.findChild<QLineEdit *>("lineEditBookMark"); }

    TempDir *m_dir = nullptr;
};

// Opens the file afresh for each read. The keys are spelled out in the tests, so renaming one in
// bookmarks.cpp makes them fail.
QStringList tst_BookMarks::stored(const char *key)
{
    QSettings settings(Definitions::GetApplicationPath(Definitions::GetApplicationName()),
                       QSettings::IniFormat);
    return settings.value(key).toStringList();
}

// The settings object is destroyed on return, which writes the file before a window constructed
// next reads it. The lists may differ in length.
void tst_BookMarks::store(const QStringList &titles, const QStringList &addresses)
{
    QSettings settings(Definitions::GetApplicationPath(Definitions::GetApplicationName()),
                       QSettings::IniFormat);
    settings.setValue("sbookmarks", titles);
    settings.setValue("fbookmarks", addresses);
}

// Has to run before a BookMarks is constructed, because its constructor already reads the
// settings.
void tst_BookMarks::init()
{
    m_dir = new TempDir;
    QVERIFY(Definitions::SetSettingPathName(m_dir->path()));
    QVERIFY(Definitions::SetConfigProjectName("durnhelm"));
}

void tst_BookMarks::cleanup()
{
    delete m_dir;
    // init() allocates a new directory for the next run, so no bookmarks carry over between tests.
    m_dir = nullptr;
}

void tst_BookMarks::addKeepsTheOfferedPage()
{
    BookMarks w;
    // BookMarks sets neither the title nor the colour in its own code, so these two checks pin
    // what setupUi() applies.
    QCOMPARE(w.windowTitle(), QString("Bookmarks"));
    QCOMPARE(w.palette().color(QPalette::Window), QColor(164, 205, 255));

    // Plays the part of the main window announcing the page it shows.
    w.slotNewhtml("Overview", QUrl("file:///opt/pages/index.html"));
    QCOMPARE(titleOf(w)->text(), QString("Overview"));
    QVERIFY(clickButton(&w, "pushButtonAdd"));
    QCOMPARE(titleOf(w)->text(), QString());

    // A second add without a new page keeps the typed title and no address.
    titleOf(w)->setText("Typed");
    QVERIFY(clickButton(&w, "pushButtonAdd"));

    QCOMPARE(listOf(w)->count(), 2);
    // Compared with the number rather than BookmarkType, so a change of the constant is noticed.
    QCOMPARE(listOf(w)->item(0)->type(), 9000);
    QCOMPARE(stored("sbookmarks"), QStringList({"Overview", "Typed"}));
    QCOMPARE(stored("fbookmarks"), QStringList({"file:///opt/pages/index.html", ""}));
    // The file also holds the database password: its owner's only.
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup
                                            | QFileDevice::ReadOther | QFileDevice::WriteOther;
    // Masks out the owner's bits; what remains must be empty.
    QCOMPARE(QFile::permissions(Definitions::GetApplicationPath("durnhelm")) & others,
             QFileDevice::Permissions());

    // A new window reads the same list back.
    BookMarks again;
    // The first window still exists here, so its rows must have been saved by the Add clicks and
    // not by its destructor.
    QCOMPARE(listOf(again)->count(), 2);
    auto *first = static_cast<BookmarkItem *>(listOf(again)->item(0));
    QCOMPARE(first->text(), QString("Overview"));
    QCOMPARE(first->formalText(), QUrl("file:///opt/pages/index.html"));
}

void tst_BookMarks::readsParallelLists_data()
{
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QStringList>("addresses");
    QTest::addColumn<int>("rows");

    // The expected row count is the length of the shorter list: 3 titles with 2 addresses give 2
    // rows.
    QTest::newRow("more titles") << QStringList({"A", "B", "C"})
                                 << QStringList({"http://127.0.0.1/a", "file:///b.html"}) << 2;
    QTest::newRow("more addresses") << QStringList({"A"})
                                    << QStringList({"http://127.0.0.1/a", "file:///b.html"}) << 1;
    QTest::newRow("none") << QStringList() << QStringList() << 0;
}

void tst_BookMarks::readsParallelLists()
{
    QFETCH(QStringList, titles);
    QFETCH(QStringList, addresses);
    QFETCH(int, rows);

    store(titles, addresses);
    BookMarks w;
    QCOMPARE(listOf(w)->count(), rows);
    for (int i = 0; i < rows; ++i) {
        auto *item = static_cast<BookmarkItem *>(listOf(w)->item(i));
        QCOMPARE(item->text(), titles.at(i));
        QCOMPARE(item->formalText().toString(), addresses.at(i));
    }
    // The next save drops the entries without a partner.
    w.SaveSettings();
    // mid(0, rows) keeps the first rows entries, so with three titles the stored list shrinks to A
    // and B.
    QCOMPARE(stored("sbookmarks"), titles.mid(0, rows));
    QCOMPARE(stored("fbookmarks"), addresses.mid(0, rows));
}

void tst_BookMarks::deleteRemovesSelected_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QStringList>("titles");

    QTest::newRow("middle") << 1 << QStringList({"A", "C"});
    // Row -1 stands for no selection; the test then skips setSelected() and expects all three
    // titles to remain.
    QTest::newRow("nothing selected") << -1 << QStringList({"A", "B", "C"});
}

void tst_BookMarks::deleteRemovesSelected()
{
    QFETCH(int, row);
    QFETCH(QStringList, titles);

    store({"A", "B", "C"}, {"file:///a", "file:///b", "file:///c"});
    BookMarks w;
    if (row >= 0)
        listOf(w)->item(row)->setSelected(true);
    // The list is written on every delete, also when nothing was selected.
    store({}, {});
    // The file was emptied just before, so the titles read below can only come from this click
    // saving the widget's rows.
    QVERIFY(clickButton(&w, "pushButtonDelete"));
    QCOMPARE(stored("sbookmarks"), titles);
    QCOMPARE(stored("fbookmarks").size(), titles.size());
    QCOMPARE(listOf(w)->count(), titles.size());
}

void tst_BookMarks::clickChoosesAddress()
{
    store({"Overview", "Manual"}, {"file:///opt/pages/index.html", "file:///opt/doc/manual.pdf"});
    BookMarks w;
    // The window must be shown and laid out first, since the click needs real coordinates.
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QSignalSpy chosen(&w, &BookMarks::signalNewhtml);

    QListWidget *list = listOf(w);
    // Rows are not widgets, so the click goes to the viewport, whose coordinates visualItemRect()
    // uses. The press selects the second row and the release triggers the slot that reads the
    // selection.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(1)).center());
    QCOMPARE(chosen.count(), 1);
    QCOMPARE(chosen.at(0).at(0).toUrl(), QUrl("file:///opt/doc/manual.pdf"));
    grab(&w, "bookmarks");
}

// The window's own Quit slot is empty, so this test guards the connection in the form that closes
// it.
void tst_BookMarks::exitHidesWindow()
{
    BookMarks w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(clickButton(&w, "pushButtonQuit"));
    QVERIFY(!w.isVisible());
}

void tst_BookMarks::itemKeepsAddress()
{
    QListWidget list;
    // The list takes ownership through the parent argument and frees the item when it goes out of
    // scope.
    auto *item = new BookmarkItem(QUrl("file:///x.html"), "X", &list, 9000);
    QCOMPARE(list.count(), 1);
    QCOMPARE(item->type(), 9000);
    QCOMPARE(item->text(), QString("X"));
    QCOMPARE(item->formalText(), QUrl("file:///x.html"));
}

// Supplies main() with an application object, which widgets need. The moc include below is
// required because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(tst_BookMarks)
#include "tst_bookmarks.moc"
