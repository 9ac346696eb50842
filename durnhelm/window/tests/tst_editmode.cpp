// Edit mode of the browser window on a private X server: entering and
// leaving, inserting, editing, copying, pasting and deleting elements through
// the real property dialogs, saving, and hostile values from the page.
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
#include <QFile>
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

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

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

    std::unique_ptr<TempDir> m_dir;
    std::unique_ptr<MainWindow> m_window;
    QString m_page;
};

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

QStringList tst_EditMode::ids(const QString &cls)
{
    return evaluate(QString("Array.from(document.querySelectorAll('div.%1')).map(function(e){return e.id;})").arg(cls))
        .toStringList();
}

QString tst_EditMode::added(const QStringList &before, const QStringList &after)
{
    QStringList fresh;
    for (const QString &id : after) {
        if (!before.contains(id))
            fresh << id;
    }
    return fresh.size() == 1 ? fresh.first() : QString();
}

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
    QVERIFY(m_window->isPasswd());
}

void tst_EditMode::cleanupTestCase()
{
    m_window.reset();
}

void tst_EditMode::enter()
{
    // The page of the last period has come back from its file.
    QTRY_COMPARE_WITH_TIMEOUT(m_window->view()->url(), QUrl::fromLocalFile(m_page), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(m_window->windowTitle(), QString("edit me"), 10000);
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
    QTRY_VERIFY_WITH_TIMEOUT(!evaluate("document.body.isContentEditable").toBool(), 5000);
}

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
    m_window->LoadURL(QUrl::fromLocalFile(m_page));
    QTRY_COMPARE_WITH_TIMEOUT(m_window->windowTitle(), QString("edit me"), 10000);
}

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
    QTRY_COMPARE(evaluate(inserted + ".json.tagname").toString(), QString("Inserted.Tag"));
    QTRY_VERIFY(m_window->isWindowModified());

    // A double-click opens the widget dialog preset with the element's
    // properties; OK rebuilds it under a new id.
    QString seenTag;
    whenDialogOpens([&](QDialog *dialog) {
        seenTag = field(dialog, "lineEdit_Tag").toString();
        setField(dialog, "lineEdit_Tag", "Edited.Value");
        clickButton(dialog, "pushButton_Ok");
        if (dialog->isVisible())
            clickButton(dialog, "pushButton_Cancel");
    }, 10000);
    evaluate(QString("var e = document.getElementById('%1'); e.click();"
                     "e.dispatchEvent(new MouseEvent('dblclick', {bubbles: true})); true").arg(inserted));
    QTRY_COMPARE_WITH_TIMEOUT(seenTag, QString("Inserted.Tag"), 10000);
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
    QVERIFY(!action("action_Delete_Widget")->isEnabled());
    QTRY_VERIFY(evaluate("document.getElementById('SWidget1001') === null").toBool());

    // Save, leave, enter again: the elements are in the file.
    QTRY_VERIFY(m_window->isWindowModified());
    action("action_Save")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->isWindowModified(), 5000);
    const QByteArray saved = readFile(m_page);
    QVERIFY(saved.contains(edited.toUtf8()));
    QVERIFY(saved.contains(pasted.toUtf8()));
    QVERIFY(!saved.contains(inserted.toUtf8()));
    QVERIFY(!saved.contains("<tbody>"));
    QVERIFY(!saved.contains("SWidget1001"));
    leave(QMessageBox::Cancel);
    QTRY_COMPARE_WITH_TIMEOUT(m_window->view()->url(), QUrl::fromLocalFile(m_page), 10000);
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
    evaluate("window.injected = 0; window.alert = function() { window.injected++; }; true");
    evaluate("platformConnection.selectedHtmlElement(\"x');alert(1)//\"); true");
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
    QTRY_COMPARE(evaluate(pasted + ".json.tagname").toString(), QString("x');alert(1)//</script>"));
    QCOMPARE(evaluate("window.injected").toInt(), 0);
    QVERIFY(evaluate("document.getElementById('SWidget1003') !== null").toBool());
    leave(QMessageBox::Discard);
}

void tst_EditMode::readOnlyFileStaysIntact()
{
    const QByteArray before = readFile(m_page);
    enter();
    evaluate("var r = document.createRange(); r.selectNodeContents(document.getElementById('text'));"
             "var s = window.getSelection(); s.removeAllRanges(); s.addRange(r); true");
    action("action_Bold")->trigger();
    QTRY_VERIFY(m_window->isWindowModified());
    QVERIFY(QFile::setPermissions(m_page, QFileDevice::ReadOwner | QFileDevice::ReadUser));
    QString warning;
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
    QVERIFY(m_window->isWindowModified());
    QTRY_VERIFY(evaluate("document.body.isContentEditable").toBool());
    leave(QMessageBox::Discard);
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
    leave(QMessageBox::Save);
    QVERIFY(!action("action_EditMode")->isChecked());
    QVERIFY(!m_window->isWindowModified());
    QVERIFY(readFile(m_page).contains("<i>Plain text</i>"));
    QTRY_COMPARE_WITH_TIMEOUT(m_window->view()->url(), QUrl::fromLocalFile(m_page), 10000);
}

int main(int argc, char **argv)
{
    tarntest::XvfbServer x;
    QString why;
    if (!x.start(1, 1280, 800, &why)) {
        std::fprintf(stderr, "tst_editmode: %s\n", qPrintable(why));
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
