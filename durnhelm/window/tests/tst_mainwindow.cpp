// The browser window in this process, on a private X server: status panels,
// name counts, the administrator lock on the window's actions, live values
// in a page and printing to PDF.
#include "adminlock.h"
#include "browsersettings.h"
#include "browsertestenv.h"
#include "dialogdriver.h"
#include "mainwindow.h"
#include "bookmarks.h"
#include "pdftext.h"
#include "platformconnection.h"
#include "signalwaiter.h"
#include "sqlbase.h"
#include "subscription.h"
#include "memoryheap.h"
#include "xvfbserver.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QInputDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QWebEngineProfile>
#include <QMenuBar>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QStatusBar>
#include <QToolBar>
#include <QWebEngineView>
#include <QtTest>

using namespace tarntest;

namespace {
// BROWSER_FIXTURES is a string literal from the build, so the literals join at compile time and
// name is appended as given, with no check that the file exists.
QString fixture(const QString &name)
{
    return QStringLiteral(BROWSER_FIXTURES "/") + name;
}

// Answers the next administrator prompt with code, and the box after it.
void answerCode(const QString &code, QStringList *boxes)
{
    // Call this before the action that prompts, because the handler has to be waiting when the
    // dialog opens. Both handlers write through boxes, so the caller's list must outlive them. A
    // message box arriving first means no code was asked for; it is recorded and accepted in the
    // same way.
    whenDialogOpens([code, boxes](QDialog *dialog) {
        if (auto *box = qobject_cast<QMessageBox *>(dialog)) {
            boxes->append(box->windowTitle() + ": " + box->text());
            box->accept();
            return;
        }
        auto *input = qobject_cast<QInputDialog *>(dialog);
        QVERIFY(input);
        // Registered before accept(), since accepting the input is what can bring up the refusal
        // box. With a correct code no box follows and boxes stays empty.
        whenDialogOpens([boxes](QDialog *next) {
            if (auto *box = qobject_cast<QMessageBox *>(next)) {
                boxes->append(box->windowTitle() + ": " + box->text());
                box->accept();
            }
        }, 300);
        input->setTextValue(code);
        input->accept();
    }, 3000);
}
} // namespace

static QList<BookMarks *> findBookmarkWindows()
{
    // Scans the application's top-level widgets, hidden ones included, so a second bookmarks
    // window would be counted even if it were not visible. The returned pointers are borrowed.
    QList<BookMarks *> out;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *b = qobject_cast<BookMarks *>(w))
            out.append(b);
    }
    return out;
}

// One window serves all the tests, and Qt Test runs the slots in declaration order, so state
// carries over. formAndPanels needs status panels nobody has written to yet, and
// protectedWindowAsksBeforeClosing expects a value left by liveValuesReachThePage. Reordering
// slots, or running one alone, can change results.
class tst_MainWindow : public QObject
{
    Q_OBJECT
public:
    // The X server is borrowed; main owns it and keeps it alive until after the test object is
    // gone.
    explicit tst_MainWindow(tarntest::XvfbServer *x) : m_x(x) {}

private slots:
    void initTestCase();
    void cleanupTestCase();
    // Runs after each test function and each data row, so that queued events and late page reports
    // are handled before the next one starts.
    void cleanup() { settle(400); }
    void formAndPanels();
    void statusPanels_data();
    void statusPanels();
    void liveValuesReachThePage();
    void nameCounts();
    void lockGuardsTheWindowsActions();
    void printsToPdfWithText();
    void typedAddressFlushesTheCache();
    void untrustedAddressIsNotShown();
    void markOffersTheCurrentPage();
    void pageReadsTrendHistory();
    void protectedWindowAsksBeforeClosing();

private:
    tarntest::XvfbServer *m_x;
    // Declared before m_window, so it is destroyed after it and the settings folder outlasts the
    // window that uses it.
    std::unique_ptr<TempDir> m_dir;
    std::unique_ptr<MainWindow> m_window;
};

void tst_MainWindow::initTestCase()
{
    m_dir = std::make_unique<TempDir>();
    // Comes before the first BrowserSettings, so that the values below land in the temporary
    // folder. The window is built last, once settings and administrator code are in place.
    browsertest::useSettingsFolder(*m_dir);
    {
        BrowserSettings settings;
        // A trend store that answers at once: nothing listens on that port.
        settings->setValue("databaseIP", "127.0.0.1");
        settings->setValue("databasePort", "1");
        // Peer links listen on any free port, never on the plant's.
        settings->setValue("peerPort", 0);
    }
    QVERIFY(AdminLock::storeCode("482915"));
    m_window = std::make_unique<MainWindow>(QUrl::fromLocalFile(fixture("livepage.html")), false);
    m_window->resize(1000, 700);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    // The fixture page sets a title beginning with "ready" when it has loaded. Several tests below
    // reuse this as the sign of a finished load.
    QTRY_VERIFY_WITH_TIMEOUT(m_window->windowTitle().startsWith("ready"), 20000);
}

void tst_MainWindow::cleanupTestCase()
{
    // Destroys the window while the QApplication and the X server in main still exist.
    m_window.reset();
}

void tst_MainWindow::formAndPanels()
{
    QMenuBar *menus = m_window->menuBar();
    QStringList titles;
    for (QAction *a : menus->actions())
        titles << a->text();
    QCOMPARE(titles, (QStringList{"&File", "&BookMarks", "P&Roperties", "P&latform", "&MIS Reports",
                                  "H&TML Editor", "&Help"}));
    // findChild returns null for an unknown object name, so renaming one of these toolbars in the
    // form crashes here and is not reported as a failed check.
    QVERIFY(!m_window->findChild<QToolBar *>("mainToolBar")->isVisible());
    QVERIFY(m_window->findChild<QToolBar *>("Navigation")->isVisible());
    QVERIFY(!m_window->findChild<QToolBar *>("editorToolBar")->isVisible());
    QCOMPARE(m_window->centralWidget(), static_cast<QWidget *>(m_window->view()));
    // Called through QMainWindow, where the method is public; virtual dispatch still reaches an
    // override in MainWindow. A null menu means that right-clicking a toolbar offers nothing for
    // hiding it.
    QCOMPARE(static_cast<QMainWindow *>(m_window.get())->createPopupMenu(), static_cast<QMenu *>(nullptr));
    // The store could not be opened: its message is the start message.
    QVERIFY2(m_window->statusText(0).startsWith("Error ") || m_window->statusText(0).startsWith("Peer link"),
             qPrintable(m_window->statusText(0)));
    // The store object exists even though its database could not be opened. pageReadsTrendHistory
    // relies on that and opens the same object later.
    QVERIFY(m_window->store());
    // Panels 1 and 2 show their own names until something is published to them, which holds here
    // because statusPanels has not run yet.
    QCOMPARE(m_window->statusText(1), QString("Errors"));
    // What the operator sees, from the X server itself.
    const QImage screen = m_x->screen(0);
    QVERIFY(!screen.isNull());
    screen.save(QFileInfo(grab(m_window.get(), "mainwindow")).dir().filePath("mainwindow-screen.png"));
    QCOMPARE(m_window->statusText(2), QString("Alarms"));
}

void tst_MainWindow::statusPanels_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("panel");
    QTest::addColumn<int>("shown"); // characters kept; -1: all
    // The rows sit on both sides of the limit: 100 characters stay whole, while 101 become the
    // first 100 plus " ...", 104 in all. Errors do the same at 60.
    QTest::newRow("alarm of 100") << "Alarms" << 100 << 2 << -1;
    QTest::newRow("alarm of 101") << "Alarms" << 101 << 2 << 100;
    QTest::newRow("error of 60") << "Errors" << 60 << 1 << -1;
    QTest::newRow("error of 61") << "Errors" << 61 << 1 << 60;
    QTest::newRow("message of 75") << "Messages" << 75 << 0 << 60;
}

void tst_MainWindow::statusPanels()
{
    QFETCH(QString, name);
    QFETCH(int, length);
    QFETCH(int, panel);
    QFETCH(int, shown);
    QString text;
    for (int i = 0; i < length; ++i)
        text += QChar('a' + i % 26);
    // The text goes out under the panel's name and the window picks it up. Consecutive rows expect
    // different texts, so one left from the previous row cannot pass.
    Subscription writer(name);
    writer.Update(QVariant(text), 0, QVariant("test"));
    const QString expected = shown < 0 ? text : text.left(shown) + " ...";
    QTRY_COMPARE(m_window->statusText(panel), expected);
}

void tst_MainWindow::liveValuesReachThePage()
{
    Subscription out("E2E.Out");
    // The spy is in place before the update below, so the page's answer cannot slip past it.
    QSignalSpy back(&out, &Subscription::SignalNamedEventOccured);
    Subscription in("E2E.In");
    QElapsedTimer clock;
    clock.start();
    in.Update(ZentList{17, 4}, 0, QVariant("SELF"));
    // Pushed to the page and back, not fetched on some later round: a wide
    // bound that a busy machine keeps.
    QTRY_COMPARE_WITH_TIMEOUT(m_window->windowTitle(), QString("in number:0 number:2 = 17,4"), 20000);
    QVERIFY(waitForCount(back, 1, 20000));
    // The waits allow 20 seconds so that a slow run still yields a measured time; the real limit
    // is 5 seconds from update to answer.
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(back.at(0).at(3).toString(), QString("browser"));
    QCOMPARE(out.getSnglValue(0).toString(), QString("page saw 17,4"));
}

void tst_MainWindow::nameCounts()
{
    QSignalSpy names(m_window.get(), &MainWindow::SignalName);
    // Line.Speed is entered locally and by peer 3, giving a count of 2, and Line.Width once.
    // SignalName fires when a name first appears and when its last publisher leaves, so three
    // entries give two signals.
    m_window->SlotNewPublication("Line.Speed");
    m_window->SlotNewRemotePublication(3, "Line.Speed");
    m_window->SlotNewRemotePublication(3, "Line.Width");
    QCOMPARE(m_window->nameCounts().value("Line.Speed"), 2);
    m_window->SlotLostRemotePublication(3, "Line.Speed");
    QCOMPARE(m_window->nameCounts().value("Line.Speed"), 1);
    m_window->SlotLostPublication("Nobody.Knows");
    // Losing one of two publishers of Line.Speed, or a name that was not known, sends no signal.
    QCOMPARE(names.count(), 2); // entered twice, left never
    QCOMPARE(m_window->GetListOfPossiblePublications("Line.*"), (QStringList{"Line.Speed", "Line.Width"}));
    QCOMPARE(m_window->GetListOfPossiblePublications("*Width"), QStringList{"Line.Width"});
    // Matching is case sensitive. The "*" check below uses contains because other names may be
    // present as well.
    QCOMPARE(m_window->GetListOfPossiblePublications("line.*"), QStringList());
    QVERIFY(m_window->GetListOfPossiblePublications("*").contains("Line.Width"));
    // The last publisher of Line.Width leaves, which gives the third signal, with false as its
    // second argument.
    m_window->SlotLostRemotePublication(3, "Line.Width");
    QCOMPARE(names.count(), 3);
    QCOMPARE(names.at(2).at(1).toBool(), false);
    // Takes out the remaining entry so that later tests do not inherit it.
    m_window->SlotLostPublication("Line.Speed");
}

void tst_MainWindow::lockGuardsTheWindowsActions()
{
    // Opens the settings afresh on each call, so it sees what the window has stored by then. A
    // missing key gives an empty QUrl.
    auto homepage = [] {
        BrowserSettings settings;
        return settings->value("homepage").toUrl();
    };
    QStringList boxes;
    answerCode("111111", &boxes);
    m_window->slot_setHomePage();
    QTRY_COMPARE(boxes, QStringList{"Sorry: Password Incorrect"});
    QCOMPARE(homepage(), QUrl());

    boxes.clear();
    answerCode("482915", &boxes);
    m_window->slot_setHomePage();
    QCOMPARE(homepage(), m_window->view()->url());
    // Outlasts the 300 given to answerCode's second handler, so a box following the correct code
    // would be in the list before it is compared with an empty one.
    settle(400);
    QCOMPARE(boxes, QStringList());

    // Unlocked: no further prompt until Log Out.
    Subscription messages("Messages");
    m_window->slot_restartPeers();
    QCOMPARE(messages.getSnglValue(0).toString(), QString("Peers restarted"));

    m_window->slot_logout();
    boxes.clear();
    whenDialogOpens([](QDialog *d) { d->reject(); }, 3000);
    // Overwrites "Peers restarted" from the unlocked call; otherwise a refused restart would look
    // the same as a successful one.
    messages.Update(QVariant("before"), 0, QVariant("test"));
    m_window->slot_restartPeers();
    QCOMPARE(messages.getSnglValue(0).toString(), QString("before"));
    // Shows that the prompt did open and was rejected, and that the restart was not simply
    // ignored.
    QVERIFY(!dialogMissed());

    // With no code configured every guarded action refuses, without a prompt.
    {
        BrowserSettings settings;
        settings->remove("adminCode");
    }
    QString seen;
    whenDialogOpens([&seen](QDialog *d) {
        // Records the dialog's class, so an unexpected code prompt shows up as "QInputDialog" in
        // the failure text.
        seen = d->metaObject()->className();
        if (auto *box = qobject_cast<QMessageBox *>(d))
            seen += ": " + box->text();
        d->reject();
    }, 3000);
    m_window->slot_restartPeers();
    QVERIFY2(seen.startsWith("QMessageBox: No administrator code is set"), qPrintable(seen));
    QCOMPARE(messages.getSnglValue(0).toString(), QString("before"));
    // Puts the code back, since later tests answer prompts with it.
    QVERIFY(AdminLock::storeCode("482915"));
}

void tst_MainWindow::printsToPdfWithText()
{
    const QString pdf = m_dir->filePath("page.pdf");
    // Format and file name are set on the window's own printer beforehand, so accepting the print
    // dialog unchanged writes the PDF to this path.
    m_window->printerObject()->setOutputFormat(QPrinter::PdfFormat);
    m_window->printerObject()->setOutputFileName(pdf);
    whenDialogOpens([](QDialog *d) { d->accept(); }, 5000);
    m_window->slot_print();
    QVERIFY(!dialogMissed());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(pdf).size() > 0, 20000);
    // A size above zero only shows that writing has begun; the pause lets it finish before the
    // file is read.
    settle(500);
    QFile file(pdf);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(bytes.startsWith("%PDF-"));
    // Kept beside the screenshots for a look by eye.
    const QString keep = QFileInfo(grab(m_window.get(), "mainwindow")).dir().filePath("mainwindow-print.pdf");
    // QFile::copy does not overwrite, so a file kept from an earlier run has to go first.
    QFile::remove(keep);
    QFile::copy(pdf, keep);
    const QString text = browsertest::pdfText(bytes);
    QVERIFY2(text.contains("Durnhelm Print Fixture"), qPrintable(text.left(300)));
    QVERIFY2(text.contains("Second line of the fixture page."), qPrintable(text.left(300)));
}

void tst_MainWindow::typedAddressFlushesTheCache()
{
    platformconnection *bridge = m_window->bridge();
    QVERIFY(bridge->cachedCount() >= 1);
    QLineEdit *address = m_window->findChild<QToolBar *>("Navigation")->findChild<QLineEdit *>();
    QVERIFY(address);
    address->setText(QUrl::fromLocalFile(fixture("livepage.html")).toString());
    // Replaces the "ready" title, so that the wait below can be met only by a new load.
    m_window->setWindowTitle("typed");
    QStringList boxes;
    answerCode("482915", &boxes); // not asked when still unlocked
    // setText does not emit returnPressed, so the signal is sent by hand. The count is compared
    // straight afterwards, before the reloaded page can fill the cache again.
    emit address->returnPressed();
    QCOMPARE(bridge->cachedCount(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(m_window->windowTitle().startsWith("ready"), 20000);
    QVERIFY(bridge->cachedCount() >= 1);
}

void tst_MainWindow::untrustedAddressIsNotShown()
{
    const QUrl shown = m_window->view()->url();
    m_window->slot_NewHtml(QUrl("http://127.0.0.1:1/other.html"));
    QTRY_COMPARE(m_window->statusText(1), QString("Not a trusted address: http://127.0.0.1:1/other.html"));
    // Gives a navigation that should not have started time to change the view's address before it
    // is compared.
    settle(300);
    QCOMPARE(m_window->view()->url(), shown);
    QVERIFY(m_window->bridge()->pageTrusted());
}

void tst_MainWindow::markOffersTheCurrentPage()
{
    // "&Mark" opens one bookmarks window offering the page shown; choosing a
    // bookmark there loads it in the window.
    QAction *mark = m_window->findChild<QAction *>("action_Mark");
    QVERIFY(mark);
    mark->trigger();
    // The second trigger has to reuse the open window, hence exactly one in the list.
    mark->trigger();
    const QList<BookMarks *> windows = findBookmarkWindows();
    QCOMPARE(windows.size(), 1);
    BookMarks *marks = windows.first();
    QLineEdit *title = marks->findChild<QLineEdit *>("lineEditBookMark");
    QVERIFY(title);
    QCOMPARE(title->text(), m_window->view()->title());
    const QUrl shown = m_window->view()->url();
    // The bookmark sent is the page already shown, so the address alone could not prove a load;
    // the title going from "marked" to "ready" does.
    m_window->setWindowTitle("marked");
    emit marks->signalNewhtml(shown);
    QTRY_VERIFY_WITH_TIMEOUT(m_window->windowTitle().startsWith("ready"), 20000);
    QCOMPARE(m_window->view()->url(), shown);
}

void tst_MainWindow::pageReadsTrendHistory()
{
    // The window's own store, opened on the test server when there is one.
    if (qEnvironmentVariableIsEmpty("TARN_PG_PORT")) {
        // On a build server a missing database is a failure, so that the test cannot drop out
        // unnoticed; elsewhere it is skipped.
        if (qgetenv("CI") == "true")
            QFAIL("no PostgreSQL server: TARN_PG_PORT is not set");
        QSKIP("no PostgreSQL server: TARN_PG_PORT is not set (scripts/services.sh)");
    }
    SQLBase *store = m_window->store();
    QCOMPARE(store->OpenDatabase(qEnvironmentVariable("TARN_PG_HOST"), qEnvironmentVariable("TARN_PG_PORT"),
                                 qEnvironmentVariable("TARN_PG_DB"), qEnvironmentVariable("TARN_PG_USER"),
                                 qEnvironmentVariable("TARN_PG_PASSWORD")),
             QString("Database Open"));
    // The table may remain from an earlier run, so it is looked up before being created, then
    // emptied so that the answer holds exactly one row.
    QString table = store->getTableFromSub("Page.Trend");
    if (table.isEmpty())
        table = store->TrendThis("Page.Trend");
    QVERIFY(!table.isEmpty());
    QVERIFY(store->ClearAllData(table));
    QVERIFY(store->AddData(table, MemoryHeap::toZentVArray(ZentList{2.0, 4.0, 0.0})));

    // JavaScript dates cross the web channel as times; the answer is keyed
    // by local time texts.
    m_window->view()->page()->runJavaScript(
        "bridge.getTrendValues('Page.Trend', new Date(Date.now() - 600000), new Date(Date.now() + 600000),"
        " function (m) { report('trend ' + JSON.stringify(m)); });");
    // runJavaScript returns at once, and the page reports through the title. The script asks for
    // ten minutes either side of now, and mid(6) below cuts off "trend ".
    QTRY_VERIFY_WITH_TIMEOUT(m_window->windowTitle().startsWith("trend "), 5000);
    const QJsonObject answer = QJsonDocument::fromJson(m_window->windowTitle().mid(6).toUtf8()).object();
    QCOMPARE(answer.size(), 1);
    const QDateTime rowTime = QDateTime::fromString(answer.keys().at(0), "yyyy/MM/dd hh:mm:ss");
    // The key is read as local time and must lie within ten seconds of now, so a key in UTC would
    // fail wherever local time differs from it.
    QVERIFY2(qAbs(rowTime.secsTo(QDateTime::currentDateTime())) < 10, qPrintable(answer.keys().at(0)));
    // The row of 2, 4 and 0 comes back as 3, the midpoint of the first two values; the mean of all
    // three would be 2.
    QCOMPARE(answer.value(answer.keys().at(0)).toDouble(), 3.0);
}

void tst_MainWindow::protectedWindowAsksBeforeClosing()
{
    MainWindow second(QUrl::fromLocalFile(fixture("livepage.html")), true);
    second.show();
    QVERIFY(QTest::qWaitForWindowExposed(&second));
    // Two windows share the trend store, each has a web profile of its own.
    QCOMPARE(second.store(), m_window->store());
    QVERIFY(second.view()->page()->profile() != m_window->view()->page()->profile());
    QVERIFY(second.view()->page()->profile()->storageName()
            != m_window->view()->page()->profile()->storageName());

    // Rejecting the prompt makes close() return false and leaves the window open.
    whenDialogOpens([](QDialog *d) { d->reject(); }, 3000);
    QVERIFY(!second.close());
    QVERIFY(second.isVisible());

    QStringList boxes;
    answerCode("482915", &boxes);
    QVERIFY(second.close());
    QVERIFY(!second.isVisible());
    // The bridge is gone once the window has closed, although the window object itself lives until
    // the end of this function.
    QCOMPARE(second.bridge(), static_cast<platformconnection *>(nullptr));
    // The first window keeps working.
    Subscription in("E2E.In");
    // One value is sent, hence number:1, yet the title still ends in 4: that second value was left
    // by liveValuesReachThePage.
    in.Update(ZentList{5}, 0, QVariant("SELF"));
    QTRY_COMPARE_WITH_TIMEOUT(m_window->windowTitle(), QString("in number:0 number:1 = 5,4"), 20000);
}

int main(int argc, char **argv)
{
    // Declared first so that it outlives the application. The server must be running and its
    // display in the environment before QApplication is constructed, because that is when Qt
    // connects to it.
    tarntest::XvfbServer x;
    QString why;
    if (!x.start(1, 1280, 800, &why)) {
        std::fprintf(stderr, "tst_mainwindow: %s\n", qPrintable(why));
        return 1;
    }
    tarntest::XvfbServer::prepareEnvironment(x.display());
    // Qt requires both attributes to be set before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_UseOpenGLES);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    // Registers the browser resources explicitly, as is needed when they are linked in from a
    // static library.
    Q_INIT_RESOURCE(browser);
    tst_MainWindow test(&x);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mainwindow.moc"
