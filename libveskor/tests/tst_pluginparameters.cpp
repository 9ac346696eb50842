/*
 * Drives the PluginParameters dialog through its own widgets and checks what reaches a caller. One
 * part works on a dialog object directly, reading the form's defaults and editing its list; the
 * other calls the static GetArguments, which takes a name and a list of lines by reference and
 * changes them on OK. Since that call returns only when the dialog has closed, the operator's
 * actions are registered with whenDialogOpens beforehand. The settings path is moved to a
 * temporary directory before the first dialog is built, and the file chooser test reads the stored
 * start path back from there.
 */
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QtTest>

#include "definitions.h"
#include "dialogdriver.h"
#include "pluginparameters.h"
#include "tempdir.h"

using namespace tarntest;

namespace {

// Reads from the top row down, so expected lists are written in display order: after adding A and
// then B the result is B, A.
QStringList rows(QWidget *dialog)
{
    QStringList texts;
    auto *list = child<QListWidget>(dialog, "listWidgetParameters");
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

// Runs one operator step on the open dialog:
//   "add:X"    types X into the entry field and presses "&Add"
//   "type:X"   types X into the entry field only
//   "delete:N" selects row N and presses "&Delete"
void runStep(QDialog *dialog, const QString &step)
{
    // Only the first colon splits the step; later ones stay in the text. "add:a:b" gives "add" and
    // "a:b", and "add:" gives an empty text. Spaces are kept too, which the "lines are not
    // checked" row relies on.
    const QString what = step.section(QLatin1Char(':'), 0, 0);
    const QString text = step.section(QLatin1Char(':'), 1);
    if (what == QLatin1String("add")) {
        setField(dialog, "lineEditParameters", text);
        clickButton(dialog, "pushButtonAddParameters");
    } else if (what == QLatin1String("type")) {
        setField(dialog, "lineEditParameters", text);
    } else if (what == QLatin1String("delete")) {
        // N counts rows as they stand at this step, newest first. After adding A, B and C,
        // "delete:1" hits B. Text that is no number becomes 0 and selects the top row.
        child<QListWidget>(dialog, "listWidgetParameters")->setCurrentRow(text.toInt());
        clickButton(dialog, "pushButtonDeleteParameters");
    } else {
        // QFAIL records the failure and returns from runStep only, so the caller still goes on to
        // its next step.
        QFAIL(qPrintable("unknown step " + step));
    }
}

} // namespace

class tst_PluginParameters : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void form();
    void getArguments_data();
    void getArguments();
    void addAndDeleteEditTheList();
    void fileChooserAppendsPathAndRemembersIt();

private:
    // Asked for on each call instead of being stored, because initTestCase sets the settings path
    // and the project name only after the test object has been built.
    QString settingsFile() const { return Definitions::GetApplicationPath(Definitions::GetApplicationName()); }

    // Shared by the whole class: its path becomes the settings path, and the file to be chosen is
    // written below it.
    TempDir m_dir;
};

// QtTest runs this slot before the others and skips them if a check here fails, so no dialog is
// built while the settings path is still unset.
void tst_PluginParameters::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(Definitions::SetSettingPathName(m_dir.path()));
    QVERIFY(Definitions::SetConfigProjectName("pluginparameters"));
    // The widget chooser, so that the test can drive it.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
}

// The defaults are compared first, on an untouched dialog; the steps near the end change the entry
// and the list and serve only the two pictures.
void tst_PluginParameters::form()
{
    PluginParameters dialog;
    QCOMPARE(dialog.windowTitle(), QString("Plugin Parameters"));
    QCOMPARE(dialog.size(), QSize(529, 433));

    auto *tabs = child<QTabWidget>(&dialog, "tabWidget");
    QVERIFY(tabs);
    QCOMPARE(tabs->count(), 2);
    QCOMPARE(tabs->widget(0)->objectName(), QString("tab_3"));
    QCOMPARE(tabs->tabText(0), QString("&Instance"));
    QCOMPARE(tabs->widget(1)->objectName(), QString("tab_2"));
    QCOMPARE(tabs->tabText(1), QString("&Parameters"));
    // The dialog opens on the second tab. The first picture below depends on this, as no tab is
    // chosen before it is taken.
    QCOMPARE(tabs->currentIndex(), 1);

    QWidget *instanceTab = tabs->widget(0);
    QWidget *parametersTab = tabs->widget(1);
    // Searching from the tab page instead of the dialog also checks that the widget sits on that
    // page.
    QCOMPARE(child<QLabel>(instanceTab, "label")->text(), QString("Unique Instance Name, this must be filled out!"));
    QCOMPARE(field(instanceTab, "lineEditUniqueInstance").toString(), QString());
    QCOMPARE(child<QLabel>(parametersTab, "label_2")->text(), QString("Enter Parameter"));

    auto *entry = child<QLineEdit>(parametersTab, "lineEditParameters");
    QVERIFY(entry);
    QCOMPARE(entry->text(), QString());
    QCOMPARE(entry->statusTip(), QString("Enter Parmeter for Plugin"));
    QCOMPARE(entry->whatsThis(), QString("Enter the parameter for the plugin"));
    QCOMPARE(entry->toolTip(), QString());

    QCOMPARE(field(&dialog, "pushButtonAddParametersFile").toString(), QString("&File"));
    QCOMPARE(field(&dialog, "pushButtonAddParameters").toString(), QString("&Add"));
    QCOMPARE(field(&dialog, "pushButtonDeleteParameters").toString(), QString("&Delete"));
    auto *list = child<QListWidget>(&dialog, "listWidgetParameters");
    QCOMPARE(list->count(), 0);
    QCOMPARE(list->selectionMode(), QAbstractItemView::SingleSelection);

    auto *box = child<QDialogButtonBox>(&dialog, "buttonBox");
    QCOMPARE(box->orientation(), Qt::Horizontal);
    QCOMPARE(box->standardButtons(), QDialogButtonBox::Ok | QDialogButtonBox::Cancel);

    // Leaves two rows, POLL=250 above the CONFIG line, with the ADDRESS line still in the entry,
    // so the picture shows both added and pending text.
    runStep(&dialog, "add:CONFIG=/opt/tarn/iomap.xml");
    runStep(&dialog, "add:POLL=250");
    runStep(&dialog, "type:ADDRESS=192.168.1.20");
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    grab(&dialog, "pluginparameters");
    tabs->setCurrentIndex(0);
    setField(&dialog, "lineEditUniqueInstance", "Line1");
    grab(&dialog, "pluginparameters-instance");
}

// Each row gives the operator's input, the button, the caller's values before the call, and then
// the expected return value, name and lines. The column names have to match the variables in the
// QFETCH lines of getArguments.
void tst_PluginParameters::getArguments_data()
{
    QTest::addColumn<QString>("typedName");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("callerName");
    QTest::addColumn<QStringList>("callerLines");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("lines");

    const QStringList none;
    // An empty name and an empty list come back as the word "null", not as an empty string or an
    // empty list.
    QTest::newRow("nothing entered") << "" << none << "ok" << "" << none << true << "null" << QStringList{"null"};
    // Each add goes to the top of the list, so A followed by B is returned as B, A.
    QTest::newRow("newest line first") << "pm1" << QStringList{"add:A", "add:B"} << "ok" << "" << none << true
                                       << "pm1" << QStringList{"B", "A"};
    // OK also takes text still waiting in the entry and treats it as the latest addition: C lands
    // in front of B and A.
    QTest::newRow("typed line not added goes first")
        << "pm1" << QStringList{"add:A", "add:B", "type:C"} << "ok" << "" << none << true << "pm1"
        << QStringList{"C", "B", "A"};
    QTest::newRow("typed line only") << "" << QStringList{"type:C"} << "ok" << "" << none << true << "null"
                                     << QStringList{"C"};
    // The list stays empty after this add, so the result is the same "null" line as with no step
    // at all.
    QTest::newRow("empty add adds nothing") << "pm1" << QStringList{"add:"} << "ok" << "" << none << true << "pm1"
                                            << QStringList{"null"};
    // The rows are C, B, A when row 1 is deleted, so B goes and C, A remain.
    QTest::newRow("deleted row is left out")
        << "pm1" << QStringList{"add:A", "add:B", "add:C", "delete:1"} << "ok" << "" << none << true << "pm1"
        << QStringList{"C", "A"};
    // Equal lines are both kept, surrounding spaces survive, and a line needs no "=".
    QTest::newRow("lines are not checked")
        << "pm1" << QStringList{"add: KEY = value ", "add: KEY = value ", "add:no key"} << "ok" << "" << none << true
        << "pm1" << QStringList{"no key", " KEY = value ", " KEY = value "};
    QTest::newRow("name is not trimmed") << "  pm1 " << QStringList{"add:A"} << "ok" << "" << none << true << "  pm1 "
                                         << QStringList{"A"};
    // The two values are treated differently: the caller's name "old" is replaced by "pm1", while
    // the line X=1 is kept and the new line follows it.
    QTest::newRow("caller lines stay in front")
        << "pm1" << QStringList{"add:A"} << "ok" << "old" << QStringList{"X=1"} << true << "pm1"
        << QStringList{"X=1", "A"};
    // With X=1 already there no "null" line is added, yet the empty name field still turns "old"
    // into "null".
    QTest::newRow("caller lines and nothing added")
        << "" << none << "ok" << "old" << QStringList{"X=1"} << true << "null" << QStringList{"X=1"};
    // Cancel discards both the added line and the pending one; name and lines come back as they
    // went in.
    QTest::newRow("cancel after editing") << "pm1" << QStringList{"add:A", "type:B"} << "cancel" << "old"
                                          << QStringList{"X=1"} << false << "old" << QStringList{"X=1"};
    QTest::newRow("window closed") << "pm1" << QStringList{"add:A"} << "close" << "old" << QStringList{"X=1"}
                                   << false << "old" << QStringList{"X=1"};
    // The "null" words belong to OK; after Cancel the empty values stay empty.
    QTest::newRow("cancel with nothing entered") << "" << none << "cancel" << "" << none << false << "" << none;
}

void tst_PluginParameters::getArguments()
{
    QFETCH(QString, typedName);
    QFETCH(QStringList, steps);
    QFETCH(QString, button);
    QFETCH(QString, callerName);
    QFETCH(QStringList, callerLines);
    QFETCH(bool, result);
    QFETCH(QString, name);
    QFETCH(QStringList, lines);

    QString title;
    // Registered before GetArguments is called, since control does not come back here until the
    // dialog is closed. The lambda captures by reference, which works because it runs during that
    // call, while these locals still exist.
    whenDialogOpens([&](QDialog *dialog) {
        title = dialog->windowTitle();
        setField(dialog, "lineEditUniqueInstance", typedName);
        for (const QString &step : steps)
            runStep(dialog, step);
        // "close" shuts the window without pressing a button and has to end like Cancel.
        if (button == QLatin1String("close"))
            dialog->close();
        else
            pressStandardButton(dialog, button == QLatin1String("ok") ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel);
    });
    // Both variables are input and output. In the "caller lines stay in front" row they go in as
    // "old" and X=1 and come out as "pm1" and X=1, A.
    QString instanceName = callerName;
    QStringList parameters = callerLines;
    QCOMPARE(PluginParameters::GetArguments(instanceName, parameters, nullptr), result);
    QVERIFY(!dialogMissed());
    QCOMPARE(title, QString("Plugin Parameters"));
    QCOMPARE(instanceName, name);
    QCOMPARE(parameters, lines);
}

void tst_PluginParameters::addAndDeleteEditTheList()
{
    PluginParameters dialog;
    auto *entry = child<QLineEdit>(&dialog, "lineEditParameters");
    runStep(&dialog, "add:A");
    // Add must empty the entry: text left behind would be taken a second time by OK.
    QCOMPARE(entry->text(), QString());
    runStep(&dialog, "add:B");
    runStep(&dialog, "add:");
    QCOMPARE(rows(&dialog), (QStringList{"B", "A"}));

    // Delete without a selection removes nothing.
    auto *list = child<QListWidget>(&dialog, "listWidgetParameters");
    // clearSelection() does not reset a current row, so this step is about the selection alone.
    list->clearSelection();
    clickButton(&dialog, "pushButtonDeleteParameters");
    QCOMPARE(rows(&dialog), (QStringList{"B", "A"}));

    // Row 0 is B, the newest line. Once it is gone A moves up to row 0, so the same step then
    // empties the list.
    runStep(&dialog, "delete:0");
    QCOMPARE(rows(&dialog), QStringList{"A"});
    runStep(&dialog, "delete:0");
    QCOMPARE(rows(&dialog), QStringList());
}

// Two dialogs are nested here. The outer handler drives the parameters dialog and, before each
// press of "&File", registers an inner handler for the chooser, because the press returns only
// after the chooser has closed. The first choice is accepted and the second rejected.
void tst_PluginParameters::fileChooserAppendsPathAndRemembersIt()
{
    // The file has to exist on disk, because the chooser does not accept a missing file when
    // opening.
    const QString chosen = m_dir.write("maps/iomap.xml", "<IOMaps/>\n");
    // Starts without stored settings, so the first chooser cannot pick up a directory from an
    // earlier run of the dialog.
    QFile::remove(settingsFile());

    // Results are collected here and compared after GetArguments has returned. A failing QCOMPARE
    // leaves the function it stands in, so in the outer handler it would skip the OK press that
    // closes the dialog.
    QString firstStart, secondStart, afterChoice, afterCancel, storedAfterChoice;
    QStringList rowsAfterChoice;
    bool fileDialogMissed = false;
    whenDialogOpens([&](QDialog *dialog) {
        setField(dialog, "lineEditParameters", "CONFIG=");

        whenDialogOpens([&](QDialog *chooser) {
            auto *files = qobject_cast<QFileDialog *>(chooser);
            QVERIFY(files);
            QCOMPARE(files->windowTitle(), QString("Open"));
            QCOMPARE(files->nameFilters(), QStringList{"Files (*)"});
            // Read before selectFile(), which moves the chooser to the directory of the path it is
            // given.
            firstStart = files->directory().absolutePath();
            files->selectFile(chosen);
            chooser->accept(); // QFileDialog::accept, which checks the chosen file
        });
        clickButton(dialog, "pushButtonAddParametersFile");
        // Combined after each press, so that a chooser missed the first time is not hidden by the
        // second result.
        fileDialogMissed = fileDialogMissed || dialogMissed();
        afterChoice = field(dialog, "lineEditParameters").toString();
        rowsAfterChoice = rows(dialog);
        // A new QSettings object reads the value between the two choices; the cancelled one
        // overwrites it.
        storedAfterChoice = QSettings(settingsFile(), QSettings::IniFormat).value("DefaultFilePath/FileDir").toString();

        whenDialogOpens([&](QDialog *chooser) {
            secondStart = qobject_cast<QFileDialog *>(chooser)->directory().absolutePath();
            chooser->reject();
        });
        clickButton(dialog, "pushButtonAddParametersFile");
        fileDialogMissed = fileDialogMissed || dialogMissed();
        afterCancel = field(dialog, "lineEditParameters").toString();

        pressStandardButton(dialog, QDialogButtonBox::Ok);
    });
    QString instanceName;
    QStringList parameters;
    QVERIFY(PluginParameters::GetArguments(instanceName, parameters, nullptr));
    QVERIFY(!fileDialogMissed);

    // No "FileDir" yet: the chooser starts in "./".
    QCOMPARE(firstStart, QDir::current().absolutePath());
    QCOMPARE(afterChoice, "CONFIG=" + chosen);
    QCOMPARE(rowsAfterChoice, QStringList());
    QCOMPARE(storedAfterChoice, chosen);
    // The next choice starts where the last one ended.
    QCOMPARE(secondStart, QFileInfo(chosen).absolutePath());
    // A cancelled choice appends nothing and leaves an empty "FileDir".
    QCOMPARE(afterCancel, "CONFIG=" + chosen);
    QSettings settings(settingsFile(), QSettings::IniFormat);
    // A missing key would also read as an empty string, so contains() is needed to show that the
    // key was written.
    QVERIFY(settings.contains("DefaultFilePath/FileDir"));
    QCOMPARE(settings.value("DefaultFilePath/FileDir").toString(), QString());
    // The line enters the list by OK.
    QCOMPARE(parameters, QStringList{"CONFIG=" + chosen});
}

// Creates the application object and runs the slots. The moc include after it is needed because
// the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(tst_PluginParameters)
#include "tst_pluginparameters.moc"
