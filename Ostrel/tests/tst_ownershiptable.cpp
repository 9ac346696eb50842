/*
 * Checks that the names and ownership modes in the main window's table agree with the stored
 * OwnerLookUp map and with the live registry behind GetCloudInstance(). Opening a window carries
 * the stored modes into both table and registry. Later edits stay in the window until a filter
 * reload hands the shown names to the registry or "&Save" writes them to the settings. Tests that
 * open a window therefore store their own map first, then compare the three places after each
 * step. The data-driven tests at the start check the conversions and the name matching without a
 * window.
 */
#include "ownershiptable.h"
#include "dialogdriver.h"
#include "signalwaiter.h"
#include "windowfixture.h"

#include "ownership.h"
#include "setupconfiguration.h"
#include "subscription.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace windowfixture;
using Mode = PublicationRegistration::LASTCHANCEMODE;

namespace {
QTableWidget *ownerTable(OstrelMainWindow *window)
{
    return child<QTableWidget>(window, "tableWidgetOwner");
}

// The table's rows as "name=mode".
QStringList rows(QTableWidget *table)
{
    // Rows come in the order now shown, so a comparison checks the sorting as well as the pairs.
    // Both columns need an item in each row, because item() returns null for an empty cell.
    QStringList result;
    for (int r = 0; r < table->rowCount(); ++r)
        result << table->item(r, 0)->text() + QLatin1Char('=') + table->item(r, 1)->text();
    return result;
}

// Sets the pattern and presses Return as a user would. Tests also call it with "*" to force a
// reload that hides no name.
void filter(OstrelMainWindow *window, const QString &pattern)
{
    auto *edit = child<QLineEdit>(window, "lineEdit_Reg");
    edit->setText(pattern);
    QTest::keyClick(edit, Qt::Key_Return);
}

// Sorting moves rows, so tests look a name up again instead of keeping its old index. Gives -1
// when the name is not shown.
int rowOf(QTableWidget *table, const QString &name)
{
    for (int r = 0; r < table->rowCount(); ++r)
        if (table->item(r, 0)->text() == name)
            return r;
    return -1;
}

// Asks the live registry about a name. OwnershipTable::registryMode, tested in modeTexts, is a
// different function: it converts a mode number.
Mode registryMode(const QString &name)
{
    return GetCloudInstance()->TestLastChance(name);
}

// Reads the settings afresh at each call, so a test can compare before and after "&Save". A
// missing value gives an empty map.
QVariantMap storedOwners()
{
    return stored(QStringLiteral("OwnerLookUp")).toMap();
}
} // namespace

// Qt Test runs the private slots in the order declared here, initTestCase first and
// cleanupTestCase last. A slot ending in _data only supplies the rows for the test of the same
// name.
class tst_OwnershipTable : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { statusNames.reset(); }
    void modeNumbers_data();
    void modeNumbers();
    void modeTexts_data();
    void modeTexts();
    void wildcard_data();
    void wildcard();
    void filledRowsKeepTheirPairsWhileSorted();

    void storedModesShownAndHandedToRegistry();
    void storedModesReachRegistryBeforePluginsLoad();
    void filterReloadsShownNamesAndSaveKeepsHiddenOnes();
    void newNameJoinsAtTheBottom();
    void selectorChangesTableAndRegistryOnlyOnReload();
    void removeSortAndSave();
    void ownershipChangeFromRegistry();
    void headerSortKeepsNamesWithTheirModes();

private:
    void storeOwners(const QVariantMap &owners);
    // Made in initTestCase and released in cleanupTestCase, so one object serves all the tests in
    // between.
    std::unique_ptr<StatusNames> statusNames;
};

void tst_OwnershipTable::initTestCase()
{
    statusNames = std::make_unique<StatusNames>();
    settingsFile();
}

void tst_OwnershipTable::storeOwners(const QVariantMap &owners)
{
    store(QStringLiteral("OwnerLookUp"), owners);
}

// The rows ask for a search inside the text that ignores case, with "owner" tried before "local":
// "localowner" holds both and must give 0. Text with neither word, even an empty one, gives 2.
void tst_OwnershipTable::modeNumbers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("number");
    QTest::newRow("Owner") << "Owner" << 0;
    QTest::newRow("Local") << "Local" << 1;
    QTest::newRow("NotEntered") << "NotEntered" << 2;
    QTest::newRow("upper case") << "OWNER" << 0;
    QTest::newRow("owner wins over local") << "localowner" << 0;
    QTest::newRow("local inside") << "the LOCAL one" << 1;
    QTest::newRow("empty") << "" << 2;
}

void tst_OwnershipTable::modeNumbers()
{
    QFETCH(QString, text);
    QFETCH(int, number);
    QCOMPARE(OwnershipTable::modeNumber(text), number);
}

// Stored values may be out of range or no number at all, and those must end as NotEntered. A
// failed QVariant::toInt() returns 0, which here means Owner, so a failed conversion has to be
// told apart from a real 0: "1" gives Local, but "Owner" and an invalid value give NotEntered.
void tst_OwnershipTable::modeTexts_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("registry");
    QTest::newRow("0") << QVariant(0) << "Owner" << int(PublicationRegistration::Owner);
    QTest::newRow("1") << QVariant(1) << "Local" << int(PublicationRegistration::Local);
    QTest::newRow("2") << QVariant(2) << "NotEntered" << int(PublicationRegistration::NotEntered);
    QTest::newRow("7") << QVariant(7) << "NotEntered" << int(PublicationRegistration::NotEntered);
    QTest::newRow("-1") << QVariant(-1) << "NotEntered" << int(PublicationRegistration::NotEntered);
    QTest::newRow("number as text") << QVariant(QStringLiteral("1")) << "Local" << int(PublicationRegistration::Local);
    QTest::newRow("no number") << QVariant(QStringLiteral("Owner")) << "NotEntered"
                               << int(PublicationRegistration::NotEntered);
    QTest::newRow("invalid") << QVariant() << "NotEntered" << int(PublicationRegistration::NotEntered);
}

void tst_OwnershipTable::modeTexts()
{
    QFETCH(QVariant, stored);
    QFETCH(QString, text);
    QFETCH(int, registry);
    // The cleaned number feeds both conversions, so the text shown and the mode handed to the
    // registry cannot be checked against different inputs.
    const int mode = OwnershipTable::storedMode(stored);
    QCOMPARE(OwnershipTable::modeText(mode), text);
    QCOMPARE(int(OwnershipTable::registryMode(mode)), registry);
}

// A pattern must cover the whole name and respects case: "Line" does not match "Line1", and '?'
// stands for exactly one character. An unclosed "[" matches nothing, not even the name "[".
void tst_OwnershipTable::wildcard_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("matches");
    QTest::newRow("star") << "*" << "Line1.Speed" << true;
    QTest::newRow("prefix") << "B*" << "Boiler" << true;
    QTest::newRow("prefix, other name") << "B*" << "ABoiler" << false;
    QTest::newRow("case-sensitive") << "b*" << "Boiler" << false;
    QTest::newRow("question mark") << "A?" << "AB" << true;
    QTest::newRow("question mark, longer name") << "A?" << "ABC" << false;
    QTest::newRow("set") << "[AB]x" << "Bx" << true;
    QTest::newRow("set, other") << "[AB]x" << "Cx" << false;
    QTest::newRow("whole name") << "Line" << "Line1" << false;
    QTest::newRow("invalid pattern") << "[" << "[" << false;
}

void tst_OwnershipTable::wildcard()
{
    QFETCH(QString, pattern);
    QFETCH(QString, name);
    QFETCH(bool, matches);
    QCOMPARE(OwnershipTable::matches(pattern, name), matches);
}

// With sorting on, a row moves as soon as the cell in the sort column is set, and a second cell
// written to the old index would land beside another name. Lower-case copies of the names make
// such a mix-up visible.
void tst_OwnershipTable::filledRowsKeepTheirPairsWhileSorted()
{
    QTableWidget table(0, 2);
    table.setSortingEnabled(true);
    table.sortByColumn(0, Qt::DescendingOrder);
    const QStringList names{"M", "A", "Z", "C"};
    for (const QString &name : names) {
        // The returned row is where the name ended up after sorting, not where it was added: "Z"
        // comes third but sorts to row 0, above "M" and "A".
        const int row = OwnershipTable::appendRow(&table, name, name.toLower());
        QCOMPARE(table.item(row, 0)->text(), name);
    }
    QCOMPARE(rows(&table), (QStringList{"Z=z", "M=m", "C=c", "A=a"}));
    // Row 0 holds "Z=z". As "B=b" it sorts below "C" and above "A", so setRow must return 2.
    const int row = OwnershipTable::setRow(&table, 0, QStringLiteral("B"), QStringLiteral("b"));
    QCOMPARE(rows(&table), (QStringList{"M=m", "C=c", "B=b", "A=a"}));
    QCOMPARE(row, 2);
    QVERIFY(table.isSortingEnabled());
}

void tst_OwnershipTable::storedModesShownAndHandedToRegistry()
{
    // Three valid modes, one number out of range and one text that is no number. Opening the
    // window must be enough to bring all five to table and registry.
    storeOwners({{"A", 0}, {"B", 1}, {"C", 2}, {"D", 7}, {"E", QStringLiteral("junk")}});
    auto window = open();
    QCOMPARE(rows(ownerTable(window.get())),
             (QStringList{"A=Owner", "B=Local", "C=NotEntered", "D=NotEntered", "E=NotEntered"}));
    QCOMPARE(registryMode("A"), PublicationRegistration::Owner);
    QCOMPARE(registryMode("B"), PublicationRegistration::Local);
    QCOMPARE(registryMode("C"), PublicationRegistration::NotEntered);
    QCOMPARE(registryMode("D"), PublicationRegistration::NotEntered);
    QCOMPARE(registryMode("E"), PublicationRegistration::NotEntered);

    // "&Save" stores what the table shows: 7 becomes 2, the text that was no
    // number becomes 2 as shown.
    child<QPushButton>(window.get(), "pushButtonSaveOwner")->click();
    const QVariantMap owners = storedOwners();
    QCOMPARE(owners.value("D").toInt(), 2);
    QCOMPARE(owners.value("E").toInt(), 2);
    tarntest::grab(window.get(), QStringLiteral("ostrel-ownership"));
}

void tst_OwnershipTable::storedModesReachRegistryBeforePluginsLoad()
{
    // The recording plugin writes each call, with all parameter lines, into
    // a pipe. One parameter line is longer than the pipe holds, so the
    // instance cannot go past writing its preload until the test reads: what
    // the registry holds when the test opens the pipe is what it held before
    // the first plugin instance started.
    const QString pipe = QFileInfo(settingsFile()).path() + QStringLiteral("/calls.fifo");
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    storeOwners({{"OrderA", 0}, {"OrderB", 1}, {"OrderC", 2}});
    // The registry starts with modes that differ from the stored ones for all three names, so
    // leftovers from before the window opened cannot pass the check at the end.
    for (const char *name : {"OrderA", "OrderB"})
        GetCloudInstance()->ReWriteGlobal(name, PublicationRegistration::NotEntered);
    GetCloudInstance()->ReWriteGlobal("OrderC", PublicationRegistration::Owner);
    SystemSettings()->ClearSave();
    // The 200000 characters of PAD exceed the 65536 bytes a Linux pipe holds by default, which is
    // what makes the plugin wait inside its preload.
    SystemSettings()->AddPlugin(QStringLiteral("Probe"), QStringLiteral(TARN_RECORDING_PLUGIN),
                                {"RECORD=" + pipe, "PAD=" + QString(200000, QLatin1Char('x'))});
    SystemSettings()->SavePlugin();

    QByteArray written;
    QList<Mode> atPreload;
    // The plugin blocks on the pipe while open() runs in the main thread, so the reading needs a
    // thread of its own. Both captured variables are read by the test only after that thread has
    // ended.
    QThread *reader = QThread::create([&] {
        bool first = true;
        while (!written.contains("ReleaseInstance")) {
            QFile file(pipe);
            if (!file.open(QIODevice::ReadOnly))
                return;
            // Opening a pipe for reading returns once a writer has opened it, so the plugin is now
            // in its first call. The modes must be taken before readAll(), which drains the pipe
            // and lets the plugin go on.
            if (first)
                atPreload = {registryMode("OrderA"), registryMode("OrderB"), registryMode("OrderC")};
            first = false;
            // Reading ends when the writer closes the pipe. The loop then opens it again for
            // further calls until "ReleaseInstance" has come through.
            const QByteArray part = file.readAll();
            if (part.isEmpty())
                return; // opened by the clean-up below, not by the plugin
            written += part;
        }
    });
    reader->start();
    {
        // The inner scope destroys the window at once, so the plugin's unload and release are
        // recorded before the wait below.
        auto window = open();
    }
    // Whatever went wrong, the reader does not stay blocked on the pipe.
    for (int i = 0; i < 100 && !reader->wait(50); ++i) {
        // With O_NONBLOCK this open fails at once if nobody is reading, instead of hanging the
        // test. If the reader is blocked in its own open, this wakes it, and the close gives it an
        // empty read, on which it returns. The loop tries for about 5 seconds.
        const int fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    }
    QVERIFY(reader->wait(5000));
    // A QThread must not be deleted while it runs, so the wait above has to succeed first.
    delete reader;
    SystemSettings()->ClearSave();
    QStringList calls;
    for (const QByteArray &line : written.split('\n'))
        if (!line.isEmpty())
            calls << QString::fromUtf8(line).section('|', 0, 0);
    QCOMPARE(calls, (QStringList{"preload", "load", "unload", "ReleaseInstance"}));
    QCOMPARE(atPreload,
             (QList<Mode>{PublicationRegistration::Owner, PublicationRegistration::Local,
                          PublicationRegistration::NotEntered}));
}

void tst_OwnershipTable::filterReloadsShownNamesAndSaveKeepsHiddenOnes()
{
    storeOwners({{"A", 0}, {"B", 1}, {"Bx", 0}, {"C", 2}});
    auto window = open();
    // Both names now differ from their stored modes, which shows which of them the reload hands
    // over: B goes back to Local, while the hidden A keeps the changed mode.
    GetCloudInstance()->ReWriteGlobal("A", PublicationRegistration::Local);
    GetCloudInstance()->ReWriteGlobal("B", PublicationRegistration::NotEntered);

    filter(window.get(), QStringLiteral("B*"));
    QCOMPARE(rows(ownerTable(window.get())), (QStringList{"B=Local", "Bx=Owner"}));
    QCOMPARE(registryMode("B"), PublicationRegistration::Local);
    QCOMPARE(registryMode("A"), PublicationRegistration::Local); // hidden: not handed over again

    // A and C are hidden but must survive the save. A is stored as 0 although the registry now
    // says Local, so hidden modes are not taken from the registry.
    child<QPushButton>(window.get(), "pushButtonSaveOwner")->click();
    QCOMPARE(storedOwners(), (QVariantMap{{"A", 0}, {"B", 1}, {"Bx", 0}, {"C", 2}}));

    // An invalid pattern shows nothing.
    filter(window.get(), QStringLiteral("["));
    QCOMPARE(ownerTable(window.get())->rowCount(), 0);
}

void tst_OwnershipTable::newNameJoinsAtTheBottom()
{
    storeOwners({{"A", 0}, {"B", 1}});
    auto window = open();
    // The pattern hides A and does not match "Xnew" either, yet a newly announced name must still
    // appear.
    filter(window.get(), QStringLiteral("B"));
    GetCloudInstance()->ReWriteGlobal("Xnew", PublicationRegistration::Local);
    // The mode is set before the subscription announces the name, so the new row can show Local
    // from the start. QTRY_COMPARE keeps events running until the row arrives.
    Subscription x(QStringLiteral("Xnew"));
    QTRY_COMPARE(rows(ownerTable(window.get())), (QStringList{"B=Local", "Xnew=Local"}));
    // In memory only until "&Save".
    QVERIFY(!storedOwners().contains("Xnew"));
    child<QPushButton>(window.get(), "pushButtonSaveOwner")->click();
    QCOMPARE(storedOwners().value("Xnew").toInt(), 1);
    QVERIFY(storedOwners().contains("A"));
}

void tst_OwnershipTable::selectorChangesTableAndRegistryOnlyOnReload()
{
    storeOwners({{"A", 0}, {"B", 1}, {"C", 2}});
    auto window = open();
    QTableWidget *table = ownerTable(window.get());
    // Only the mode column opens a selector; a click on the name in column 0 must not.
    window->OwnerCellClicked(0, 0);
    QVERIFY(!window->findChild<OwnerShip *>());
    window->OwnerCellClicked(0, 1);
    auto *selector = window->findChild<OwnerShip *>();
    QVERIFY(selector);
    QVERIFY(selector->findChild<QRadioButton *>("radioButtonOwner")->isChecked());

    selector->findChild<QRadioButton *>("radioButtonLocal")->click();
    QCOMPARE(rows(table), (QStringList{"A=Local", "B=Local", "C=NotEntered"}));
    // The table already says Local, but the registry keeps Owner until the reload further down.
    QCOMPARE(registryMode("A"), PublicationRegistration::Owner);

    // Pointing the selector at another row changes no row.
    window->OwnerCellClicked(2, 1);
    // The same selector is used again, not a second one. Pointing it at C checks another radio
    // button from code, and that must not be taken for a user's choice.
    QCOMPARE(window->findChildren<OwnerShip *>().size(), 1);
    QVERIFY(selector->findChild<QRadioButton *>("radioButtonDefault")->isChecked());
    QCOMPARE(rows(table), (QStringList{"A=Local", "B=Local", "C=NotEntered"}));
    selector->findChild<QRadioButton *>("radioButtonOwner")->click();
    QCOMPARE(rows(table), (QStringList{"A=Local", "B=Local", "C=Owner"}));

    // The edits were never saved, yet the reload keeps them and hands them to the registry, so it
    // works from the window's own modes and not from the settings.
    filter(window.get(), QStringLiteral("*"));
    QCOMPARE(registryMode("A"), PublicationRegistration::Local);
    QCOMPARE(registryMode("C"), PublicationRegistration::Owner);
    QCOMPARE(rows(table), (QStringList{"A=Local", "B=Local", "C=Owner"}));
    // A reload takes the selector away.
    QTRY_VERIFY(!window->findChild<OwnerShip *>());
    // A choice for a row that is gone is ignored.
    window->OwnerChange(9, QStringLiteral("Owner"));
    QCOMPARE(table->rowCount(), 3);
}

void tst_OwnershipTable::removeSortAndSave()
{
    storeOwners({{"A", 0}, {"B", 1}, {"C", 2}});
    auto window = open();
    QTableWidget *table = ownerTable(window.get());
    // Row 1 is B. Removing it is not final before a save: "Sort" brings B back with its mode, so
    // that button refills the table and does more than reorder rows.
    table->selectRow(1);
    child<QPushButton>(window.get(), "pushButtonRemove")->click();
    QCOMPARE(rows(table), (QStringList{"A=Owner", "C=NotEntered"}));
    child<QPushButton>(window.get(), "pushButtonSort")->click();
    QCOMPARE(rows(table), (QStringList{"A=Owner", "B=Local", "C=NotEntered"}));

    table->selectRow(rowOf(table, "B"));
    child<QPushButton>(window.get(), "pushButtonRemove")->click();
    child<QPushButton>(window.get(), "pushButtonSaveOwner")->click();
    QCOMPARE(storedOwners(), (QVariantMap{{"A", 0}, {"C", 2}}));

    // A name removed while the filter hides others: the hidden ones stay.
    storeOwners({{"A", 0}, {"B", 1}, {"C", 2}});
    // The first half left B out of the settings, so the map is stored anew and a fresh window
    // opened to read it.
    auto second = open();
    filter(second.get(), QStringLiteral("[AB]"));
    ownerTable(second.get())->selectRow(rowOf(ownerTable(second.get()), "A"));
    child<QPushButton>(second.get(), "pushButtonRemove")->click();
    child<QPushButton>(second.get(), "pushButtonSaveOwner")->click();
    // A and C are both absent from the table when it is saved, but only A was removed. The save
    // must tell a removed name from one the filter hides.
    QCOMPARE(storedOwners(), (QVariantMap{{"B", 1}, {"C", 2}}));
}

void tst_OwnershipTable::ownershipChangeFromRegistry()
{
    storeOwners({{"A", 1}, {"B", 1}});
    auto window = open();
    QTableWidget *table = ownerTable(window.get());
    // The signal is emitted by hand: true must show as Owner and false as Local, and an unknown
    // name adds no row. The comparisons do not wait, so the table has to change during the emit.
    emit GetCloudInstance()->SignalGlobal(QStringLiteral("A"), true);
    QCOMPARE(rows(table), (QStringList{"A=Owner", "B=Local"}));
    emit GetCloudInstance()->SignalGlobal(QStringLiteral("A"), false);
    QCOMPARE(rows(table), (QStringList{"A=Local", "B=Local"}));
    emit GetCloudInstance()->SignalGlobal(QStringLiteral("Unknown"), true);
    QCOMPARE(rows(table), (QStringList{"A=Local", "B=Local"}));
    // The table only: "&Save" takes the text over.
    emit GetCloudInstance()->SignalGlobal(QStringLiteral("B"), true);
    QCOMPARE(storedOwners().value("B").toInt(), 1);
    child<QPushButton>(window.get(), "pushButtonSaveOwner")->click();
    QCOMPARE(storedOwners().value("B").toInt(), 0);
}

void tst_OwnershipTable::headerSortKeepsNamesWithTheirModes()
{
    storeOwners({{"A", 2}, {"B", 0}, {"C", 1}});
    auto window = open();
    QTableWidget *table = ownerTable(window.get());
    // The column sorts by text: Local, NotEntered, Owner. That gives C, A, B, whereas the numbers
    // 1, 2 and 0 would put B first and the names would give A, B, C.
    table->sortByColumn(1, Qt::AscendingOrder);
    QCOMPARE(rows(table), (QStringList{"C=Local", "A=NotEntered", "B=Owner"}));

    // Rows filled while the table is sorted by mode keep every name with its
    // own mode.
    filter(window.get(), QStringLiteral("*"));
    QCOMPARE(rows(table), (QStringList{"C=Local", "A=NotEntered", "B=Owner"}));
    GetCloudInstance()->ReWriteGlobal("Asorted", PublicationRegistration::Owner);
    Subscription s(QStringLiteral("Asorted"));
    QTRY_COMPARE(table->rowCount(), 4);
    // Only the pair is checked, not its place, since B and "Asorted" have the same mode and either
    // may come first.
    QVERIFY(rows(table).contains("Asorted=Owner"));
    child<QPushButton>(window.get(), "pushButtonSort")->click();
    for (const QString &row : rows(table))
        QVERIFY2(QStringList({"A=NotEntered", "Asorted=Owner", "B=Owner", "C=Local"}).contains(row), qPrintable(row));

    // The selector follows its name when a choice moves the row.
    const int a = rowOf(table, "A");
    window->OwnerCellClicked(a, 1);
    window->findChild<OwnerShip *>()->findChild<QRadioButton *>("radioButtonLocal")->click();
    // The row is looked up again after each choice because the index in a may by then belong to
    // another name. The last check shows that neither choice landed on C.
    QCOMPARE(table->item(rowOf(table, "A"), 1)->text(), QStringLiteral("Local"));
    window->findChild<OwnerShip *>()->findChild<QRadioButton *>("radioButtonOwner")->click();
    QCOMPARE(table->item(rowOf(table, "A"), 1)->text(), QStringLiteral("Owner"));
    QCOMPARE(table->item(rowOf(table, "C"), 1)->text(), QStringLiteral("Local"));
}

// These tests create widgets, which need the QApplication that QTEST_MAIN sets up.
QTEST_MAIN(tst_OwnershipTable)
#include "tst_ownershiptable.moc"
