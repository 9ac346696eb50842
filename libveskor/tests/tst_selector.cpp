/*
 * Checks the Selector widget: which published names it lists, how it reports a chosen name, and
 * how it shows a description. Four names are published before the first test and stay until the
 * last, so each new Selector starts from at least these. Listing is tested with wildcard filters,
 * with names that appear later, also from another thread, and with names reported lost through the
 * registry's signals. Selection is tested with real mouse events, which need a window on screen,
 * and the double click also opens a message box answered by a handler registered in advance.
 */
#include <QAbstractButton>
#include <QClipboard>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include "dialogdriver.h"
#include "publicationregistration.h"
#include "selector.h"
#include "signalwaiter.h"
#include "subscription.h"
#include "widgettesthelpers.h"

using namespace veskortest;

class tst_Selector : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void filtersNames_data();
    void filtersNames();
    void filterWaitsForReturn();
    void followsNewNames();
    void lostNameRemovesExactlyThatName();
    void clickSelectsOnce();
    void doubleClickCopiesName();
    void showsDescription_data();
    void showsDescription();
    void cleanupTestCase();

private:
    // Owns the four subscriptions; they must outlive each test because the expected lists count on
    // their names. cleanupTestCase deletes them.
    QList<Subscription *> m_publications;
};

void tst_Selector::initTestCase()
{
    // "scanner1.c" differs from its neighbours in the case of its first letter, which is what the
    // case and sorting rows depend on.
    for (const char *name : {"Scanner1.A", "Scanner1.B", "scanner1.c", "Alarms"})
        m_publications << new Subscription(QString::fromLatin1(name));
}

void tst_Selector::cleanupTestCase()
{
    qDeleteAll(m_publications);
}

// A pattern has to cover the whole name and match its case; "*", "?" and "[...]" act as wildcards.
void tst_Selector::filtersNames_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QStringList>("expected");
    // Sorting goes by character code, so capitals come before small letters and "scanner1.c" is
    // last.
    QTest::newRow("all, sorted") << "*" << QStringList{"Alarms", "Scanner1.A", "Scanner1.B", "scanner1.c"};
    QTest::newRow("prefix") << "Scanner1.*" << QStringList{"Scanner1.A", "Scanner1.B"};
    QTest::newRow("case-sensitive") << "scanner1.*" << QStringList{"scanner1.c"};
    QTest::newRow("no case matches") << "SCANNER1.*" << QStringList{};
    QTest::newRow("one character") << "Scanner1.?" << QStringList{"Scanner1.A", "Scanner1.B"};
    // The set stands for one capital A or S, which again leaves out "scanner1.c".
    QTest::newRow("set") << "[AS]*" << QStringList{"Alarms", "Scanner1.A", "Scanner1.B"};
    // Being the beginning of a name is not enough: without a "*" at the end, "Scanner1" does not
    // match "Scanner1.A".
    QTest::newRow("whole name") << "Scanner1" << QStringList{};
    QTest::newRow("empty pattern") << "" << QStringList{};
}

void tst_Selector::filtersNames()
{
    QFETCH(QString, pattern);
    QFETCH(QStringList, expected);
    Selector selector(nullptr);
    // A new selector begins with the filter "*", so it lists names before anything is typed.
    QCOMPARE(selector.findChild<QLineEdit *>("lineEditReg")->text(), QStringLiteral("*"));
    applyFilter(&selector, pattern);
    QCOMPARE(listed(&selector), expected);
    // Rebuilding with the same filter lists each name once.
    applyFilter(&selector, pattern);
    QCOMPARE(listed(&selector), expected);
}

void tst_Selector::filterWaitsForReturn()
{
    Selector selector(nullptr);
    auto *line = selector.findChild<QLineEdit *>("lineEditReg");
    // With the initial "*" selected, the typed text replaces it instead of being added to it.
    line->selectAll();
    QTest::keyClicks(line, QStringLiteral("Alarms"));
    QCOMPARE(line->text(), QStringLiteral("Alarms"));
    // Typing alone leaves the list as it was, with all four names, although the line already reads
    // "Alarms".
    QCOMPARE(listed(&selector).size(), 4);
    // The entry slot for callers with a button of their own acts as Return.
    selector.on_pushButtonEnter_clicked();
    QCOMPARE(listed(&selector), QStringList{"Alarms"});
}

void tst_Selector::followsNewNames()
{
    Selector selector(nullptr);
    applyFilter(&selector, QStringLiteral("Scanner1.*"));

    Subscription matching(QStringLiteral("Scanner1.AB"));
    Subscription other(QStringLiteral("Scanner2.A"));
    // Names created in the selector's own thread are listed at once, so no waiting is needed.
    // "Scanner1.AB" goes to its sorted place and "Scanner2.A" fails the filter.
    QCOMPARE(listed(&selector), (QStringList{"Scanner1.A", "Scanner1.AB", "Scanner1.B"}));

    // A name created in another thread is announced in the selector's thread.
    QThread *thread = QThread::create([] { Subscription far(QStringLiteral("Scanner1.0")); });
    thread->start();
    // By now the thread's Subscription has been destroyed, yet its name is still expected in the
    // list: the end of a subscription does not take the name away.
    thread->wait();
    delete thread;
    // The announcement from the other thread arrives through this thread's event loop, so the
    // check has to let events run.
    QTRY_COMPARE(listed(&selector), (QStringList{"Scanner1.0", "Scanner1.A", "Scanner1.AB", "Scanner1.B"}));
    // Handles whatever is still pending before counting again, so a second announcement that
    // listed a name twice would be noticed.
    tarntest::settle();
    QCOMPARE(listed(&selector).size(), 4);
}

void tst_Selector::lostNameRemovesExactlyThatName()
{
    // The registry's signals are emitted by hand below, which makes names come and go without a
    // real peer.
    PublicationRegistration *registry = GetCloudInstance();
    Subscription xo(QStringLiteral("XO")), xe(QStringLiteral("Xe")), xowner(QStringLiteral("XOwner"));
    Selector selector(nullptr);
    applyFilter(&selector, QStringLiteral("X*"));
    // A peer's name that carries the ownership claim in it.
    emit registry->SignalNewPossiblePublication(QStringLiteral("X[Owner]"));
    // By character code "O" comes before "[" and "[" before "e", which puts "X[Owner]" between
    // "XOwner" and "Xe".
    QCOMPARE(listed(&selector), (QStringList{"XO", "XOwner", "X[Owner]", "Xe"}));

    // As a pattern "X[Owner]" would also match "XO" and "Xe".
    emit registry->SignalLostPossiblePublication(QStringLiteral("X[Owner]"));
    QCOMPARE(listed(&selector), (QStringList{"XO", "XOwner", "Xe"}));
    // None of these three may remove anything: "xo" differs in case, "X*" would match the whole
    // list if read as a pattern, and the last name was never there.
    emit registry->SignalLostPossiblePublication(QStringLiteral("xo"));
    emit registry->SignalLostPossiblePublication(QStringLiteral("X*"));
    emit registry->SignalLostPossiblePublication(QStringLiteral("NeverListed"));
    QCOMPARE(listed(&selector), (QStringList{"XO", "XOwner", "Xe"}));
    emit registry->SignalLostPossiblePublication(QStringLiteral("XO"));
    // "XOwner" stays although it begins with the lost name.
    QCOMPARE(listed(&selector), (QStringList{"XOwner", "Xe"}));
}

void tst_Selector::clickSelectsOnce()
{
    Selector selector(nullptr);
    selector.show();
    // Mouse events are aimed at positions in the list, so the window has to be on screen first.
    QVERIFY(QTest::qWaitForWindowExposed(&selector));
    QSignalSpy selected(&selector, SIGNAL(SignalSelected(QString)));
    QVERIFY(clickName(&selector, QStringLiteral("Scanner1.B")));
    tarntest::grab(&selector, QStringLiteral("selector"));
    QCOMPARE(selected.count(), 1);
    QCOMPARE(selected.at(0).at(0).toString(), QStringLiteral("Scanner1.B"));
    QVERIFY(clickName(&selector, QStringLiteral("Alarms")));
    // The spy keeps counting over both clicks, so 2 means one signal for each.
    QCOMPARE(selected.count(), 2);
    QCOMPARE(selected.at(1).at(0).toString(), QStringLiteral("Alarms"));
}

void tst_Selector::doubleClickCopiesName()
{
    Selector selector(nullptr);
    selector.show();
    QVERIFY(QTest::qWaitForWindowExposed(&selector));
    // A known text on the clipboard makes it possible to tell when the copy takes place.
    QApplication::clipboard()->setText(QStringLiteral("before"));
    QSignalSpy selected(&selector, SIGNAL(SignalSelected(QString)));

    QString title, text, clipboardWhileOpen;
    tarntest::whenDialogOpens([&](QDialog *dialog) {
        auto *box = qobject_cast<QMessageBox *>(dialog);
        QVERIFY(box);
        title = box->windowTitle();
        text = box->text();
        // Still "before" at this moment: the name is copied only after the message box has been
        // closed.
        clipboardWhileOpen = QApplication::clipboard()->text();
        QCOMPARE(box->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
        box->button(QMessageBox::Ok)->click();
    });
    QListWidget *list = nameList(&selector);
    QListWidgetItem *item = list->findItems(QStringLiteral("Alarms"), Qt::MatchExactly).first();
    // An operator's double click: press and release, then the double click.
    const QPoint at = list->visualItemRect(item).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    // Ends on either outcome, the box having been handled or missed; the next line then tells
    // which it was.
    QTRY_VERIFY(!title.isEmpty() || tarntest::dialogMissed());
    QVERIFY(!tarntest::dialogMissed());
    QCOMPARE(title, QStringLiteral("copied to clipboard"));
    QCOMPARE(text, QStringLiteral("Alarms"));
    QCOMPARE(clipboardWhileOpen, QStringLiteral("before"));
    QCOMPARE(QApplication::clipboard()->text(QClipboard::Clipboard), QStringLiteral("Alarms"));
    // The number of signals is left open, since a double click includes more than one press; only
    // the name in the first signal is fixed.
    QVERIFY(!selected.isEmpty());
    QCOMPARE(selected.at(0).at(0).toString(), QStringLiteral("Alarms"));
}

void tst_Selector::showsDescription_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("styleSheet");
    QTest::addColumn<QString>("shown");
    const QString missing = QStringLiteral("please see SetPublisherPropertyDescription()");
    // This exact text counts as no description: the box turns yellow and the warning line appears
    // five times above it.
    QTest::newRow("missing description")
        << missing << "background-color: yellow" << QString("Not Kelvash Proof!\n").repeated(5) + missing;
    QTest::newRow("description") << "head position in mm"
                                 << "background-color: white"
                                 << "head position in mm";
    // An empty description is not treated as a missing one; the box stays white and shows nothing.
    QTest::newRow("empty") << ""
                           << "background-color: white"
                           << "";
}

void tst_Selector::showsDescription()
{
    QFETCH(QString, description);
    QFETCH(QString, styleSheet);
    QFETCH(QString, shown);
    Selector selector(nullptr);
    auto *box = selector.findChild<QPlainTextEdit *>("plainTextEditDesc");
    QVERIFY(box->isReadOnly());
    // An earlier text is set first, so the comparison also shows that a new description replaces
    // the old one and is not appended to it.
    selector.SlotNewDesc(QStringLiteral("an earlier description"));
    selector.SlotNewDesc(description);
    QCOMPARE(box->styleSheet(), styleSheet);
    QCOMPARE(box->toPlainText(), shown);
}

QTEST_MAIN(tst_Selector)
#include "tst_selector.moc"
