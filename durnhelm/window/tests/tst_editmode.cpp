// Edit mode of the browser window on a private X server: entering and
// leaving, inserting, editing, copying, pasting and deleting elements through
// the real property dialogs, saving, hostile values from the page, the sample
// overview page edited as it looks live, and the property dialogs on a
// 1280 x 1024 screen.
#include "adminlock.h"
#include "browsersettings.h"
#include "browsertestenv.h"
#include "dialogdriver.h"
#include "mainwindow.h"
#include "platformconnection.h"
#include "sourceeditor.h"
#include "xvfbserver.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QPushButton>
#include <QScreen>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QToolBar>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QRegularExpression>
#include <QtTest>

using namespace tarntest;

namespace {

const char *const Page = R"(<html><head><title>edit me</title></head><body>
<p id="text">Plain text</p>
<div id="slot1">&nbsp;</div><div id="slot2">&nbsp;</div><div id="slot3">&nbsp;</div>
<table><tr><td><div class='SWidget' id='SWidget1001'>&nbsp;
<script>var SWidget1001=new STagObject('SWidget1001',
{'tagname':'Edit.Value',
'DIndex':0,
});</script></div></td></tr></table>
<div><div class='SWidget' id='SWidget1003'>&nbsp;
<script>var SWidget1003=new STagObject('SWidget1003',
{'tagname':'x\');alert(1)//\u003c/script\u003e',
});</script></div></div>
<div><div class='SRptItem' id='SRpt1002'>&nbsp;
<script>var SRpt1002=new ReportItem('SRpt1002',
{'rptTagname':'length',
'rptLabel':'it\'s a \\ "label"',
});</script></div></div>
</body></html>
)";

// An unreadable file gives an empty array, so a later contains() check fails. Opened without text
// mode, the bytes compare exactly.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The tests run in the order of their declaration and share one window, one unlocked session and
// one page file. What elements() saves stays in the file: from then on SWidget1001 is gone, while
// SWidget1003 and SRpt1002 must remain, because later tests and enter() look for them. A new test
// should therefore leave the window on m_page, out of edit mode, and the file writable.
class tst_EditMode : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void enterAndLeave();
    void networkPageLeavesAtOnce();
    void elements();
    void hostileIdsAndValues();
    void readOnlyFileStaysIntact();
    void leavingWithSaveWritesFirst();
    void propertyDialogsFitTheScreen();
    void samplePageLooksLiveWhenEdited();

private:
    QVariant evaluate(const QString &script);
    void enter();
    void leave(QMessageBox::StandardButton answer);
    // Puts the caret into the element with that id (each inserted element
    // gets a box of its own, as in display pages).
    void caretIn(const QString &id);
    QAction *action(const char *name) { return m_window->findChild<QAction *>(QLatin1String(name)); }
    // Ids of the elements of one class in the page.
    QStringList ids(const QString &cls);
    // The one id in after that is not in before.
    static QString added(const QStringList &before, const QStringList &after);

    // Declared before the window, so that the folder with the page and the settings is destroyed
    // after it.
    std::unique_ptr<TempDir> m_dir;
    std::unique_ptr<MainWindow> m_window;
    QString m_page;
};

// Makes the page's asynchronous answer look like a return value by handling events until it is
// there. After 5 seconds without an answer the result is an invalid QVariant, which reads as
// false, 0 or an empty string; a QTRY check around it then simply asks again.
QVariant tst_EditMode::evaluate(const QString &script)
{
    QVariant result;
    bool done = false;
    m_window->view()->page()->runJavaScript(script, [&](const QVariant &v) {
        result = v;
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, 5000))
        return QVariant();
    return result;
}

// In document order, and empty when the page has no such element. The script's array arrives as a
// variant list, which toStringList() converts.
QStringList tst_EditMode::ids(const QString &cls)
{
    return evaluate(QString("Array.from(document.querySelectorAll('div.%1')).map(function(e){return e.id;})").arg(cls))
        .toStringList();
}

// Empty unless exactly one id is new: {"SRpt1002"} against {"SRpt1002", "SRpt7"} gives "SRpt7",
// while two new ids or none give an empty string. An element that was inserted twice therefore
// fails the test too.
QString tst_EditMode::added(const QStringList &before, const QStringList &after)
{
    QStringList fresh;
    for (const QString &id : after) {
        if (!before.contains(id))
            fresh << id;
    }
    return fresh.size() == 1 ? fresh.first() : QString();
}

// The order matters: the settings folder is redirected first, so that what is stored next goes to
// the test's own folder, and the settings, the lock's code and the page are all written before the
// window is constructed.
void tst_EditMode::initTestCase()
{
    m_dir = std::make_unique<TempDir>();
    browsertest::useSettingsFolder(*m_dir);
    {
        BrowserSettings settings;
        settings->setValue("databaseIP", "127.0.0.1");
        settings->setValue("databasePort", "1");
    }
    QVERIFY(AdminLock::storeCode("482915"));
    m_page = m_dir->write("page.htm", Page);
    m_window = std::make_unique<MainWindow>(QUrl::fromLocalFile(m_page), false);
    m_window->resize(1000, 700);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QTRY_COMPARE_WITH_TIMEOUT(m_window->windowTitle(), QString("edit me"), 20000);
    // Unlock once; the lock stays open for the rest of the test.
    whenDialogOpens([](QDialog *dialog) {
        auto *input = qobject_cast<QInputDialog *>(dialog);
        QVERIFY(input);
        input->setTextValue("482915");
        input->accept();
    }, 3000);
    // This call opens the code dialog and returns only once it is closed, so the helper that fills
    // it in had to be set up before.
    QVERIFY(m_window->isPasswd());
}

void tst_EditMode::cleanupTestCase()
{
    m_window.reset();
}

// Brings the window from the plain page into a fully working edit mode. It loads nothing itself
// and only waits for m_page, so a test that went elsewhere must load that page again first. A
// failed check in here returns from this helper only; the calling test goes on with its next line.
void tst_EditMode::enter()
{
    // The page of the last period has come back from its file.
    QTRY_COMPARE_WITH_TIMEOUT(m_window->view()->url(), QUrl::fromLocalFile(m_page), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(m_window->windowTitle(), QString("edit me"), 10000);
    // Checking the action enters edit mode within this call, so the bridge can be asked at once.
    // The editable body and the source text come only after the page has loaded and given its
    // HTML, hence the waits that follow.
    action("action_EditMode")->setChecked(true);
    QVERIFY(m_window->bridge()->editMode());
    QTRY_VERIFY_WITH_TIMEOUT(evaluate("document.body.isContentEditable").toBool(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(m_window->findChild<SourceEditor *>()
                                 && m_window->findChild<SourceEditor *>()->editorContent().contains("SRpt1002"),
                             10000);
    // The element scripts talk to the bridge once the channel is up.
    QTRY_VERIFY_WITH_TIMEOUT(evaluate("typeof platformConnection === 'object' && platformConnection !== null").toBool(),
                             5000);
}

// The answer is used only when the window is modified. On an unmodified page no question is
// expected and nothing stands ready to answer one, so passing Cancel there also checks that none
// comes. The helper is set up before the action is unchecked, because the message box blocks until
// it is answered.
void tst_EditMode::leave(QMessageBox::StandardButton answer)
{
    if (m_window->isWindowModified()) {
        whenDialogOpens([answer](QDialog *dialog) {
            auto *box = qobject_cast<QMessageBox *>(dialog);
            QVERIFY(box);
            QCOMPARE(box->text(), QString("The document has been modified.\nDo you want to save your changes?"));
            box->button(answer)->click();
        }, 3000);
    }
    action("action_EditMode")->setChecked(false);
}

// Puts the caret behind the last content of the element: the range spans all of it and is then
// collapsed to its end. Because evaluate() waits for the script, the caret is in place when the
// next action runs. The final "true" gives the script a plain result to return.
void tst_EditMode::caretIn(const QString &id)
{
    m_window->view()->setFocus();
    evaluate(QString("document.body.focus(); var r = document.createRange();"
                     "r.selectNodeContents(document.getElementById('%1'));"
                     "r.collapse(false); var s = window.getSelection(); s.removeAllRanges(); s.addRange(r); true")
                 .arg(id));
}

void tst_EditMode::enterAndLeave()
{
    QToolBar *navigation = m_window->findChild<QToolBar *>("Navigation");
    QToolBar *editor = m_window->findChild<QToolBar *>("editorToolBar");
    enter();
    QVERIFY(!navigation->isVisible());
    QVERIFY(editor->isVisible());
    // Still used after leave(): leaving closes this dock, and only the next entry deletes it, so
    // the pointer must not be kept across a second enter().
    SourceEditor *source = m_window->findChild<SourceEditor *>();
    QCOMPARE(m_window->dockWidgetArea(source), Qt::BottomDockWidgetArea);
    QVERIFY(source->isVisible());
    QVERIFY(m_window->bridge()->editMode());
    QVERIFY(!m_window->isWindowModified());

    // Unchanged: no question, back to the page's address.
    leave(QMessageBox::Cancel);
    QVERIFY(!m_window->bridge()->editMode());
    QTRY_VERIFY(navigation->isVisible());
    QVERIFY(!editor->isVisible());
    QVERIFY(!source->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(m_window->view()->url(), QUrl::fromLocalFile(m_page), 10000);
    // Editability was set by a script in the shown page and is not in the file, so the reloaded
    // page must be without it.
    QTRY_VERIFY_WITH_TIMEOUT(!evaluate("document.body.isContentEditable").toBool(), 5000);
}

// The help page comes from the resources, so its address has no local file to edit. Entry and its
// undoing both happen inside setChecked(true), which is why the action, the bridge and the tool
// bar are checked without waiting.
void tst_EditMode::networkPageLeavesAtOnce()
{
    const QUrl help("qrc:/icons/drom.html");
    m_window->LoadURL(help);
    QTRY_COMPARE_WITH_TIMEOUT(m_window->view()->url(), help, 10000);
    action("action_EditMode")->setChecked(true);
    QVERIFY(!action("action_EditMode")->isChecked());
    QVERIFY(!m_window->bridge()->editMode());
    QVERIFY(m_window->findChild<QToolBar *>("Navigation")->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(m_window->view()->url(), help, 10000);
    // Back to the edited page, since the next test's enter() waits for it but does not load it.
    m_window->LoadURL(QUrl::fromLocalFile(m_page));
    QTRY_COMPARE_WITH_TIMEOUT(m_window->windowTitle(), QString("edit me"), 10000);
}

// One long path through an element's life: inserted, edited, copied, pasted, deleted, saved and
// read back. The ids gathered on the way (inserted, edited, pasted) are checked against the saved
// file at the end, so the steps cannot be reordered or split without carrying them along.
void tst_EditMode::elements()
{
    enter();
    // Insert a value widget through its dialog.
    const QStringList widgetsBefore = ids("SWidget");
    caretIn("slot1");
    whenDialogOpens([](QDialog *dialog) {
        setField(dialog, "lineEdit_Tag", "Inserted.Tag");
        clickButton(dialog, "pushButton_Ok");
    });
    action("action_Insert_Widget")->trigger();
    QVERIFY(!dialogMissed());
    QTRY_VERIFY_WITH_TIMEOUT(!added(widgetsBefore, ids("SWidget")).isEmpty(), 5000);
    const QString inserted = added(widgetsBefore, ids("SWidget"));
    QVERIFY2(QRegularExpression("^SWidget\\d+$").match(inserted).hasMatch(), qPrintable(inserted));
    // Each element's script creates a variable with the same name as the element's id, so the id
    // followed by .json.tagname reads the property. Finding it shows that the script of the
    // inserted element has run, not just that its markup is there.
    QTRY_COMPARE(evaluate(inserted + ".json.tagname").toString(), QString("Inserted.Tag"));
    QTRY_VERIFY(m_window->isWindowModified());

    // A double-click opens the widget dialog preset with the element's
    // properties; OK rebuilds it under a new id.
    QString seenTag;
    // If OK does not close the dialog, Cancel does; an open dialog would hold up the rest of the
    // test.
    whenDialogOpens([&](QDialog *dialog) {
        seenTag = field(dialog, "lineEdit_Tag").toString();
        setField(dialog, "lineEdit_Tag", "Edited.Value");
        clickButton(dialog, "pushButton_Ok");
        if (dialog->isVisible())
            clickButton(dialog, "pushButton_Cancel");
    }, 10000);
    // The click selects the element and the double-click asks for its dialog. The event is made to
    // bubble so that a listener on an ancestor hears it too. The dialog may open after the script
    // has returned, so the next line waits for the tag seen in it.
    evaluate(QString("var e = document.getElementById('%1'); e.click();"
                     "e.dispatchEvent(new MouseEvent('dblclick', {bubbles: true})); true").arg(inserted));
    QTRY_COMPARE_WITH_TIMEOUT(seenTag, QString("Inserted.Tag"), 10000);
    // A rebuilt widget has an M before its number: SWidgetM12 matches the pattern, SWidget1001
    // does not. The length must be exactly 1, so that index 0 below means the edited widget.
    const QString rebuilt = "Array.from(document.querySelectorAll('div.SWidget')).map(function(e){return e.id;})"
                            ".filter(function(id){return /^SWidgetM\\d+$/.test(id);})";
    QTRY_COMPARE_WITH_TIMEOUT(evaluate(rebuilt + ".length").toInt(), 1, 5000);
    const QString edited = evaluate(rebuilt + "[0]").toString();
    QVERIFY(evaluate(QString("document.getElementById('%1') === null").arg(inserted)).toBool());
    QTRY_COMPARE(evaluate(edited + ".json.tagname").toString(), QString("Edited.Value"));

    // Copy the report item and paste it: a new report item with the same
    // properties, quotes and backslashes included.
    evaluate("document.getElementById('SRpt1002').click(); true");
    QTRY_VERIFY(action("action_Delete_Widget")->isEnabled());
    action("action_Copy_Widget")->trigger();
    QVERIFY(action("action_Paste_Widget")->isEnabled());
    // Paste is enabled as soon as Copy is triggered, so its state does not tell when the copy is
    // complete; a fixed wait gives it time.
    QTest::qWait(500);
    caretIn("slot2");
    action("action_Paste_Widget")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!added({"SRpt1002"}, ids("SRptItem")).isEmpty(), 5000);
    const QString pasted = added({"SRpt1002"}, ids("SRptItem"));
    QVERIFY2(QRegularExpression("^SRpt\\d+$").match(pasted).hasMatch(), qPrintable(pasted));
    QTRY_COMPARE(evaluate(pasted + ".json.rptLabel").toString(), QString("it's a \\ \"label\""));
    QCOMPARE(evaluate(pasted + " instanceof ReportItem").toBool(), true);

    // Delete a widget of the page.
    evaluate("document.getElementById('SWidget1001').click(); true");
    QTRY_VERIFY(action("action_Delete_Widget")->isEnabled());
    action("action_Delete_Widget")->trigger();
    // The selection is dropped at once, while the element leaves the page a little later; only the
    // second check has to wait.
    QVERIFY(!action("action_Delete_Widget")->isEnabled());
    QTRY_VERIFY(evaluate("document.getElementById('SWidget1001') === null").toBool());

    // Save, leave, enter again: the elements are in the file.
    QTRY_VERIFY(m_window->isWindowModified());
    action("action_Save")->trigger();
    // The flag is cleared after the file has been written, so once it is off the file can be read.
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->isWindowModified(), 5000);
    const QByteArray saved = readFile(m_page);
    QVERIFY(saved.contains(edited.toUtf8()));
    QVERIFY(saved.contains(pasted.toUtf8()));
    // The inserted widget was rebuilt under its new id, so the old id must not be left in the
    // file.
    QVERIFY(!saved.contains(inserted.toUtf8()));
    // The HTML parser adds a tbody to the page's table, so the shown document has one; the saved
    // file must be without it, as the page was written.
    QVERIFY(!saved.contains("<tbody>"));
    QVERIFY(!saved.contains("SWidget1001"));
    leave(QMessageBox::Cancel);
    QTRY_COMPARE_WITH_TIMEOUT(m_window->view()->url(), QUrl::fromLocalFile(m_page), 10000);
    // The elements now come from the file alone: their saved scripts have to run again and give
    // the same values.
    enter();
    QTRY_COMPARE(evaluate(pasted + ".json.rptLabel").toString(), QString("it's a \\ \"label\""));
    QCOMPARE(evaluate(edited + ".json.tagname").toString(), QString("Edited.Value"));
    leave(QMessageBox::Discard);
}

// Ids and values that come from the page run no script and select nothing
// they should not.
void tst_EditMode::hostileIdsAndValues()
{
    enter();
    // The page's alert is replaced by a counter. Injected script would then raise the number
    // instead of blocking the test in a dialog, and the check near the end expects 0.
    evaluate("window.injected = 0; window.alert = function() { window.injected++; }; true");
    // Joined unescaped into a script such as f('...'), this id would close the string and the
    // call, run alert(1) and turn the rest into a comment. It names no element, so nothing may
    // become selected.
    evaluate("platformConnection.selectedHtmlElement(\"x');alert(1)//\"); true");
    // The expected outcome is that nothing happens, and there is no state to wait for, so the time
    // is fixed.
    QTest::qWait(300);
    QVERIFY(!action("action_Delete_Widget")->isEnabled());
    action("action_Delete_Widget")->trigger();

    // An element whose tag holds a quote, a comment and a script end tag,
    // copied and pasted.
    evaluate("document.getElementById('SWidget1003').click(); true");
    QTRY_VERIFY(action("action_Delete_Widget")->isEnabled());
    action("action_Copy_Widget")->trigger();
    QTest::qWait(500);
    const QStringList before = ids("SWidget");
    caretIn("slot3");
    action("action_Paste_Widget")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!added(before, ids("SWidget")).isEmpty(), 5000);
    const QString pasted = added(before, ids("SWidget"));
    // The value must come back exactly, quote and end tag included; merely dropping the dangerous
    // characters would not pass.
    QTRY_COMPARE(evaluate(pasted + ".json.tagname").toString(), QString("x');alert(1)//</script>"));
    QCOMPARE(evaluate("window.injected").toInt(), 0);
    QVERIFY(evaluate("document.getElementById('SWidget1003') !== null").toBool());
    leave(QMessageBox::Discard);
}

void tst_EditMode::readOnlyFileStaysIntact()
{
    const QByteArray before = readFile(m_page);
    enter();
    // Selects the paragraph's text, so that Bold has something to change and the window becomes
    // modified.
    evaluate("var r = document.createRange(); r.selectNodeContents(document.getElementById('text'));"
             "var s = window.getSelection(); s.removeAllRanges(); s.addRange(r); true");
    action("action_Bold")->trigger();
    QTRY_VERIFY(m_window->isWindowModified());
    QVERIFY(QFile::setPermissions(m_page, QFileDevice::ReadOwner | QFileDevice::ReadUser));
    QString warning;
    // Any dialog is closed, but only a message box fills the warning, with its title in front of
    // its text. The save's answer comes later, so the warning is waited for after the action was
    // triggered.
    whenDialogOpens([&](QDialog *dialog) {
        auto *box = qobject_cast<QMessageBox *>(dialog);
        if (box)
            warning = box->windowTitle() + ": " + box->text();
        dialog->accept();
    }, 5000);
    action("action_Save")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!warning.isEmpty(), 5000);
    QVERIFY2(warning.startsWith("Warning: "), qPrintable(warning));
    QCOMPARE(readFile(m_page), before);
    // The failed save leaves the change unsaved and the body editable again, so the operator can
    // still save under another name.
    QVERIFY(m_window->isWindowModified());
    QTRY_VERIFY(evaluate("document.body.isContentEditable").toBool());
    leave(QMessageBox::Discard);
    // Writable again, because the next test saves to the same file.
    QVERIFY(QFile::setPermissions(m_page, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser));
}

// "Save" at the question when leaving writes the page before it reloads.
void tst_EditMode::leavingWithSaveWritesFirst()
{
    enter();
    evaluate("var r = document.createRange(); r.selectNodeContents(document.getElementById('text'));"
             "var s = window.getSelection(); s.removeAllRanges(); s.addRange(r); true");
    action("action_Italic")->trigger();
    QTRY_VERIFY(m_window->isWindowModified());
    // Returns only after the question was answered and the save finished, so the checks on the
    // action, the flag and the file need no waiting. The expected markup holds the italic tag
    // alone, which works because the previous test discarded its bold text.
    leave(QMessageBox::Save);
    QVERIFY(!action("action_EditMode")->isChecked());
    QVERIFY(!m_window->isWindowModified());
    QVERIFY(readFile(m_page).contains("<i>Plain text</i>"));
    QTRY_COMPARE_WITH_TIMEOUT(m_window->view()->url(), QUrl::fromLocalFile(m_page), 10000);
}

namespace {
// Where a property dialog stands: inside the free area of its screen, with
// its OK and Cancel buttons shown inside the dialog. Empty when it fits.
QString misfit(QDialog *dialog)
{
    const QRect screen = dialog->screen()->availableGeometry();
    QString why;
    if (!screen.contains(dialog->frameGeometry()))
        why += QStringLiteral("dialog %1x%2 at %3,%4 on a screen of %5x%6; ")
                   .arg(dialog->frameGeometry().width())
                   .arg(dialog->frameGeometry().height())
                   .arg(dialog->frameGeometry().x())
                   .arg(dialog->frameGeometry().y())
                   .arg(screen.width())
                   .arg(screen.height());
    // The button's rectangle is brought into the dialog's coordinates, as it may sit in a nested
    // widget. In a dialog 700 pixels high, a button reaching down to 720 is reported even though
    // it counts as visible.
    for (const char *name : {"pushButton_Ok", "pushButton_Cancel"}) {
        auto *button = dialog->findChild<QPushButton *>(QLatin1String(name));
        const QRect place = button ? QRect(button->mapTo(dialog, QPoint(0, 0)), button->size()) : QRect();
        if (!button || !button->isVisible() || !dialog->rect().contains(place))
            why += QStringLiteral("%1 not shown; ").arg(QLatin1String(name));
    }
    return why;
}
} // namespace

// Every element property dialog fits the screen, its buttons within reach.
void tst_EditMode::propertyDialogsFitTheScreen()
{
    // The size given to the X server in main(); on any other screen the results below would say
    // nothing about this one.
    QCOMPARE(QGuiApplication::primaryScreen()->size(), QSize(1280, 1024));
    enter();
    QStringList seen;
    // Sets up the measuring of the next dialog, so it is called before the action or double-click
    // that opens it. The label is captured by value because the helper runs after this lambda has
    // returned. Cancel leaves the page unchanged.
    auto check = [&seen](const QString &what) {
        whenDialogOpens([&seen, what](QDialog *dialog) {
            const QString why = misfit(dialog);
            seen << what + ": " + (why.isEmpty() ? QStringLiteral("fits") : why);
            clickButton(dialog, "pushButton_Cancel");
        }, 10000);
    };
    check("widget");
    action("action_Insert_Widget")->trigger();
    check("graph");
    action("action_Insert_Graph")->trigger();
    check("widget preset");
    evaluate("var e = document.querySelector('div.SWidget'); e.click();"
             "e.dispatchEvent(new MouseEvent('dblclick', {bubbles: true})); true");
    // A double-click reaches the window through the page and its dialog may open later, so the
    // third result is awaited before the helper for the fourth dialog is set up.
    QTRY_COMPARE_WITH_TIMEOUT(seen.size(), 3, 10000);
    check("report item");
    evaluate("var e = document.getElementById('SRpt1002'); e.click();"
             "e.dispatchEvent(new MouseEvent('dblclick', {bubbles: true})); true");
    QTRY_COMPARE_WITH_TIMEOUT(seen.size(), 4, 10000);
    // Comparing the whole list shows the measurements of a dialog that does not fit in the failure
    // message.
    QCOMPARE(seen, (QStringList{"widget: fits", "graph: fits", "widget preset: fits", "report item: fits"}));
    leave(QMessageBox::Discard);
}

// The sample overview page in edit mode, from a copy of the pages folder:
// its style sheet and its element library load against the page's own
// address, so each element has the size it has live and can be picked; what
// the library draws is not saved with the page.
void tst_EditMode::samplePageLooksLiveWhenEdited()
{
    // The pages are copied because the test saves one of them; the folder they come from stays
    // unchanged.
    const QString pages = m_dir->filePath("pages");
    QDirIterator files(QStringLiteral(TARN_PAGES_DIR), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString from = files.next();
        // Keeps the part below the source folder: with a base ending in "pages", the file
        // "pages/css/display.css" becomes "/css/display.css" under the copy. The relative links of
        // the page depend on this layout.
        const QString to = pages + from.mid(QStringLiteral(TARN_PAGES_DIR).size());
        QVERIFY(QDir().mkpath(QFileInfo(to).path()));
        QVERIFY(QFile::copy(from, to));
    }
    const QString overview = pages + "/index.html";
    m_window->LoadURL(QUrl::fromLocalFile(overview));
    QTRY_COMPARE_WITH_TIMEOUT(m_window->windowTitle(), QString("Demonstration - Overview"), 20000);
    // Entered by hand, because enter() waits for the address, the title and the report item of the
    // other page.
    action("action_EditMode")->setChecked(true);
    QTRY_VERIFY_WITH_TIMEOUT(evaluate("document.body.isContentEditable").toBool(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(evaluate("typeof platformConnection === 'object' && platformConnection !== null").toBool(),
                             5000);

    // Styles: the header's colour from css/display.css.
    QTRY_COMPARE_WITH_TIMEOUT(evaluate("getComputedStyle(document.querySelector('header')).backgroundColor").toString(),
                              QString("rgb(37, 65, 92)"), 10000);
    // Elements drawn as live (without values), each with its real size.
    QTRY_COMPARE_WITH_TIMEOUT(evaluate("SWidget1001.view !== null && SWidget1001.view.box.textContent").toString(),
                              QString("---"), 10000);
    // Lower limits instead of exact sizes, so that fonts may differ. An element that was not drawn
    // or not styled would not reach them.
    const QVariantList counter =
        evaluate("var r = document.getElementById('SWidget1001').getBoundingClientRect(); [r.width, r.height]").toList();
    QCOMPARE(counter.size(), 2);
    QVERIFY2(counter.at(0).toDouble() >= 100 && counter.at(1).toDouble() >= 20,
             qPrintable(QString("counter %1 x %2").arg(counter.at(0).toDouble()).arg(counter.at(1).toDouble())));
    QVERIFY(evaluate("document.getElementById('SGraph2002').getBoundingClientRect().height").toDouble() >= 200);
    QTest::qWait(500);
    grab(m_window.get(), "editmode-overview");

    // A click on the counter, where an operator sees it, picks it.
    QVERIFY(!action("action_Delete_Widget")->isEnabled());
    // Measured from the top left corner of the visible part of the page: a left edge at 40 and a
    // width of 100 give 90. The point is used unchanged as a position in the widget, which holds
    // as long as the page is not zoomed.
    const QVariantList centre =
        evaluate("var r = document.getElementById('SWidget1001').getBoundingClientRect();"
                 "[r.left + r.width / 2, r.top + r.height / 2]")
            .toList();
    QCOMPARE(centre.size(), 2);
    // The web view takes its input through a child widget set as its focus proxy, so the click is
    // sent there if there is one. Unlike the script clicks in the other tests, it hits whatever
    // lies at that point.
    QWidget *surface = m_window->view()->focusProxy() ? m_window->view()->focusProxy() : m_window->view();
    QTest::mouseClick(surface, Qt::LeftButton, Qt::NoModifier,
                      QPoint(int(centre.at(0).toDouble()), int(centre.at(1).toDouble())));
    QTRY_VERIFY_WITH_TIMEOUT(action("action_Delete_Widget")->isEnabled(), 5000);

    // Saved, the page holds its own markup and nothing that was drawn.
    evaluate("var r = document.createRange(); r.selectNodeContents(document.querySelector('h1'));"
             "var s = window.getSelection(); s.removeAllRanges(); s.addRange(r); true");
    // A visible change is needed, so that the window becomes modified and the cleared flag below
    // proves that the save took place.
    action("action_Italic")->trigger();
    QTRY_VERIFY(m_window->isWindowModified());
    action("action_Save")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->isWindowModified(), 5000);
    const QByteArray saved = readFile(overview);
    QVERIFY(saved.contains("<i>Demonstration - Overview</i>"));
    // The element's own script must be saved character for character, while the class names looked
    // for below belong to what the library draws at run time.
    QVERIFY(saved.contains("<script>var SWidget1001=new STagObject('SWidget1001',"));
    QVERIFY(saved.contains("<link rel=\"stylesheet\" href=\"css/display.css\">"));
    QVERIFY2(!saved.contains("value-widget") && !saved.contains("graph-canvas"), saved.constData());
    leave(QMessageBox::Discard);
    QTRY_COMPARE_WITH_TIMEOUT(m_window->view()->url(), QUrl::fromLocalFile(overview), 10000);
    m_window->LoadURL(QUrl::fromLocalFile(m_page));
    QTRY_COMPARE_WITH_TIMEOUT(m_window->windowTitle(), QString("edit me"), 10000);
}

// The X server has to run and the environment to name its display before the application object is
// made, because that connects to the display. Both attributes must also be set before it; the web
// engine needs the shared OpenGL contexts. Being declared first, the server is stopped last, after
// the application and the test object are gone.
int main(int argc, char **argv)
{
    tarntest::XvfbServer x;
    QString why;
    if (!x.start(1, 1280, 1024, &why)) {
        std::fprintf(stderr, "tst_editmode: %s\n", qPrintable(why));
        // Without a screen the program ends with a failure and not as a skipped test.
        return 1;
    }
    tarntest::XvfbServer::prepareEnvironment(x.display());
    QCoreApplication::setAttribute(Qt::AA_UseOpenGLES);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    Q_INIT_RESOURCE(browser);
    tst_EditMode test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_editmode.moc"
