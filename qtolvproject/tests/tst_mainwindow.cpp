// The IDE's main window: its menus, opening projects, clicks in the project
// tree, unsaved edits when another project opens or the IDE closes, "Open
// With" from the tree's context menu, and the language reference.
#include "dialogdriver.h"
#include "dialoghelp.h"
#include "editwindows.h"
#include "ftpwindow.h"
#include "idesettings.h"
#include "idetestenv.h"
#include "preference.h"
#include "projectqtreewidgetitem.h"
#include "signalwaiter.h"
#include "tempdir.h"
#include "tolvmainwindow.h"

#include <QAction>
#include <QDir>
#include <QApplication>
#include <QDockWidget>
#include <QFileDialog>
#include <QInputDialog>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTextBrowser>
#include <QTreeWidget>
#include <QtTest>

using namespace tarntest;

namespace {
// Gives the editor windows now on screen; the tests compare its size before and after a click to
// tell a new editor from one brought forward.
QList<EditWindows *> editors(TolvMainWindow &window)
{
    QList<EditWindows *> open;
    // The search stops at direct children, so an editor counts here when the main window itself is
    // its parent.
    const auto all = window.findChildren<EditWindows *>(QString(), Qt::FindDirectChildrenOnly);
    // An editor can be hidden, or closed and still waiting for deletion, and yet be a child, so
    // visibility decides and not existence.
    for (EditWindows *e : all)
        if (e->isVisible())
            open << e;
    return open;
}

QTreeWidget *tree(TolvMainWindow &window)
{
    // The lookup goes by object name, so the tree has to keep this name in the window.
    return window.findChild<QTreeWidget *>(QStringLiteral("ProjectTreeWidget"));
}

// Edits through the text widget, as a keyboard would, so the document becomes modified while the
// file on disk stays as it was until save().
void typeInto(EditWindows *editor, const QString &text)
{
    auto *edit = qobject_cast<QPlainTextEdit *>(editor->centralWidget());
    // insertPlainText writes at the cursor, so the cursor moves to the end first. The project
    // files here end in a newline, so text added this way starts a line of its own.
    edit->moveCursor(QTextCursor::End);
    edit->insertPlainText(text);
}

// Picks the entry of the next popup menu that has this text.
void choosePopupEntry(const QString &text)
{
    // The pick is queued, not done now: the popup appears later, inside slot_showContextMenu, and
    // the event loop running there fires this timer. Callers therefore call this before they open
    // the menu. The text is captured by value because this function has returned by then.
    QTimer::singleShot(0, qApp, [text] {
        waitUntil([] { return QApplication::activePopupWidget() != nullptr; });
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        const auto actions = menu->actions();
        for (QAction *a : actions) {
            // The raw action text is compared, mnemonic mark included: "Open &With" matches, "Open
            // With" does not.
            if (a->text() == text) {
                // Return triggers the active entry, so the entry has to be made active before the
                // key is sent.
                menu->setActiveAction(a);
                QTest::keyClick(menu, Qt::Key_Return);
                return;
            }
        }
        // No entry had the text. Closing the menu ends its event loop, so the test goes on and
        // fails at a later check instead of hanging.
        menu->close();
    });
}

// A file that cannot be opened gives an empty list, the same as an empty file.
QStringList readLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Skipping empty parts drops the piece after the last newline: "a\n" gives one line, not two.
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}
} // namespace

// Each test function makes its own main window, but the temporary folder and the redirected
// settings are shared. Qt Test runs the slots in the order declared, so what one test stores in
// the settings is there for the next. The subfolders p1, p2 and openwith keep their files apart.
class tst_MainWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void menusHoldTheirActions();
    void openProjectAndClickTree();
    void unsavedEditsAskFirst();
    void openWithStartsProgramDirectly();
    void helpNamesEveryMnemonic();

private:
    QString project(const QString &name, const QByteArray &text) { return m_dir.write(name, text); }
    // Lives as long as the test object, since the settings of all tests are kept in it too.
    TempDir m_dir;
};

void tst_MainWindow::initTestCase()
{
    // Runs before the first test, so no window is made before the settings point into the
    // temporary folder.
    idetest::redirectSettings(m_dir.filePath(QStringLiteral("settings")));
}

void tst_MainWindow::menusHoldTheirActions()
{
    TolvMainWindow window;
    QCOMPARE(window.windowTitle(), QStringLiteral("TolvMainWindow"));
    QStringList menus;
    // Runs parallel to menus: the list at index i holds the entries of the menu at index i.
    QList<QStringList> entries;
    const auto top = window.menuBar()->actions();
    for (QAction *a : top) {
        menus << a->text();
        QStringList texts;
        const auto inner = a->menu()->actions();
        // A separator is noted as "-", so its place among the entries is compared as well.
        for (QAction *b : inner)
            texts << (b->isSeparator() ? QStringLiteral("-") : b->text());
        entries << texts;
    }
    QCOMPARE(menus, (QStringList{"&File", "&Project", "&Help"}));
    QCOMPARE(entries.value(0), (QStringList{"&Project", "&New Project", "&Print", "-", "&Exit"}));
    QCOMPARE(entries.value(1), (QStringList{"&Build", "-", "&Preference", "&Qnx Ftp"}));
    QCOMPARE(entries.value(2), (QStringList{"&Tolv", "&About", "About &QT"}));
    QCOMPARE(window.findChild<QDockWidget *>("ProjectDockWidget")->windowTitle(), QStringLiteral("Project"));
    QCOMPARE(window.findChild<QDockWidget *>("StatusDockWidget")->windowTitle(), QStringLiteral("Compiler Output"));
    QCOMPARE(window.dockWidgetArea(window.findChild<QDockWidget *>("DockWidgetErrors")), Qt::LeftDockWidgetArea);
    // With this policy the tree emits customContextMenuRequested with a viewport position instead
    // of handling the menu itself.
    QCOMPARE(tree(window)->contextMenuPolicy(), Qt::CustomContextMenu);

    QString title;
    QString text;
    // The answer is armed before the trigger, because a modal box keeps trigger() from returning
    // until something closes it.
    idetest::answerMessageBox(QMessageBox::Ok, &title, &text);
    window.findChild<QAction *>("action_About")->trigger();
    // False means that the box armed for did appear; without this check, title and text could be
    // stale or empty for another reason.
    QVERIFY(!dialogMissed());
    QCOMPARE(title, QStringLiteral("About Application"));
    QVERIFY(text.startsWith(QStringLiteral("Tolv Editor Project IDE\n")));
    QVERIFY(text.endsWith(QStringLiteral("\nVersion 1.111")));
    idetest::answerMessageBox(QMessageBox::Ok, nullptr, &text);
    window.findChild<QAction *>("action_Print")->trigger();
    QVERIFY(!dialogMissed());
    QCOMPARE(text, QStringLiteral("This Function Has Not Yet Been Implemented yet"));

    // The controller login and the FTP window: a new one on every use.
    for (int i = 0; i < 2; ++i) {
        window.findChild<QAction *>("action_Preference")->trigger();
        window.findChild<QAction *>("action_Qnx_Ftp")->trigger();
    }
    // The windows of the first round were not closed, so two of each class must be found if every
    // trigger makes a new one.
    const auto logins = window.findChildren<Preference *>();
    const auto transfers = window.findChildren<FtpWindow *>();
    QCOMPARE(logins.size(), 2);
    QCOMPARE(transfers.size(), 2);
    // The main window is not shown in this test; these can be visible all the same because they
    // are windows of their own.
    QVERIFY(logins.at(1)->isVisible() && !logins.at(1)->isModal());
    QCOMPARE(logins.at(1)->windowTitle(), QStringLiteral("Preferences"));
    QVERIFY(transfers.at(1)->isVisible());
    QCOMPARE(transfers.at(1)->windowTitle(), QStringLiteral("FTP"));
}

void tst_MainWindow::openProjectAndClickTree()
{
    const QString source = m_dir.write(QStringLiteral("p1/main.tlv"), "$main START\nEXIT\nENDPROC\n");
    const QString header = m_dir.write(QStringLiteral("p1/defs.hdr"), "#define X 1\n");
    // The paths are written out in full, which lets the tree's entries be compared with the same
    // strings below.
    const QString file = project(QStringLiteral("p1/one.tolv"),
                                 ("target = prog.co\nheaders += " + header + "\nsources += " + source + "\n").toUtf8());
    TolvMainWindow window;
    window.show();

    // "Projects" without a project asks for one.
    QString caption;
    whenDialogOpens([&](QDialog *dialog) {
        caption = dialog->windowTitle();
        // Rejecting stands for a user who picks no project.
        dialog->reject();
    });
    // The slot is called directly, which needs no item position; a real mouse click follows at the
    // end of this test.
    window.slot_currentItemClicked(window.projects, 0);
    QVERIFY(!dialogMissed());
    QCOMPARE(caption, QStringLiteral("Open Project"));
    QVERIFY(editors(window).isEmpty());

    // Besides filling the tree, this opens an editor on the project file itself, which is why the
    // counts below start from one.
    window.slot_openNewProject(file);
    QCOMPARE(window.GetTreeCommandLine(window.srcs), QStringList{source});
    QCOMPARE(window.GetTreeCommandLine(window.outputfile), QStringList{"prog.co"});
    // The folder is remembered here, not the project file.
    QCOMPARE(IdeSettings().value("projectpath").toString(), QFileInfo(file).absolutePath());
    EditWindows *projectEditor = window.projects->GetHelper();
    QVERIFY(projectEditor && projectEditor->isVisible());
    QCOMPARE(projectEditor->currentFile(), file);

    // A source clicked twice: one window, then brought to the front.
    QTreeWidgetItem *item = window.srcs->child(0);
    window.slot_currentItemClicked(item, 0);
    // Two windows: the project's editor and the one just opened for the source.
    QCOMPARE(editors(window).size(), 2);
    QCOMPARE(window.statusBar()->currentMessage(), "File loaded " + source);
    // Tree items are not QObjects, so qobject_cast cannot be used; the entries under srcs are
    // ProjectQTreeWidgetItem objects.
    EditWindows *sourceEditor = static_cast<ProjectQTreeWidgetItem *>(item)->GetHelper();
    QVERIFY(sourceEditor);
    QCOMPARE(sourceEditor->currentFile(), source);
    window.slot_currentItemClicked(item, 0);
    QCOMPARE(editors(window).size(), 2);
    // The unchanged count alone would also fit a click that did nothing; the message shows that
    // the open editor was raised.
    QCOMPARE(window.statusBar()->currentMessage(), "Bring to Front " + source);
    window.slot_currentItemClicked(window.headers->child(0), 0);
    QCOMPARE(editors(window).size(), 3);

    // An output file entry and the "Headers" item do nothing; "Projects"
    // with the project's editor open brings that editor forward.
    window.statusBar()->clearMessage();
    window.slot_currentItemClicked(window.outputfile->child(0), 0);
    window.slot_currentItemClicked(window.headers, 0);
    QCOMPARE(editors(window).size(), 3);
    // The message was cleared before both clicks, so an empty one shows that neither of them
    // reported anything.
    QCOMPARE(window.statusBar()->currentMessage(), QString());
    window.slot_currentItemClicked(window.projects, 0);
    QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Bring to Front Projects"));

    // Saving the project in its editor reads the tree again.
    typeInto(projectEditor, QStringLiteral("sources += extra.tlv\n"));
    QVERIFY(projectEditor->save());
    // The new entry keeps the bare name from the project file and comes after the older one, in
    // file order.
    QCOMPARE(window.GetTreeCommandLine(window.srcs), (QStringList{source, "extra.tlv"}));
    // Reading the project again replaces the source items, so an editor opened from an old item
    // must no longer point to it.
    QCOMPARE(sourceEditor->TreeParent(), nullptr);

    // The real tree click reaches the same slot.
    tree(window)->expandAll();
    // A row outside the visible part could not be hit by the click, and a child of a collapsed
    // item has no rectangle, hence the expanding before this.
    tree(window)->scrollToItem(window.srcs->child(1));
    const QRect rect = tree(window)->visualItemRect(window.srcs->child(1));
    idetest::answerMessageBox(QMessageBox::Ok); // extra.tlv does not exist
    // visualItemRect gives viewport coordinates, so the click is sent to the viewport and not to
    // the tree.
    QTest::mouseClick(tree(window)->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("File loaded extra.tlv"));
}

void tst_MainWindow::unsavedEditsAskFirst()
{
    const QString first = project(QStringLiteral("p2/first.tolv"), "sources += first.tlv\n");
    const QString second = project(QStringLiteral("p2/second.tolv"), "sources += second.tlv\n");
    auto window = std::make_unique<TolvMainWindow>();
    window->show();
    window->slot_openNewProject(first);
    // A QPointer turns null when the editor is deleted, which is what is waited for further down;
    // a plain pointer would dangle there.
    QPointer<EditWindows> editor = window->projects->GetHelper();
    // The added line is a comment, so the entries expected in the tree do not change.
    typeInto(editor, QStringLiteral("// note\n"));

    // Another project: Cancel keeps the open one with its edits.
    QString text;
    idetest::answerMessageBox(QMessageBox::Cancel, nullptr, &text);
    window->slot_openNewProject(second);
    QVERIFY(!dialogMissed());
    QCOMPARE(text, QStringLiteral("The document has been modified.\nDo you want to save your changes?"));
    QCOMPARE(window->ProjectFile(), first);
    QCOMPARE(window->GetTreeCommandLine(window->srcs), QStringList{"first.tlv"});
    // File name, tree and editor are checked separately, since a cancelled switch must leave all
    // three with the first project.
    QCOMPARE(window->projects->GetHelper(), editor.data());
    QVERIFY(editor->isVisible());
    // Its saves still read the project again.
    typeInto(editor, QStringLiteral("sources += more.tlv\n"));
    QVERIFY(editor->save());
    QCOMPARE(window->GetTreeCommandLine(window->srcs), (QStringList{"first.tlv", "more.tlv"}));

    // Save at the question writes the first project, then the second opens.
    typeInto(editor, QStringLiteral("// saved\n"));
    // The line just typed makes the document modified again after the save above; without it there
    // would be nothing to ask about.
    idetest::answerMessageBox(QMessageBox::Save);
    window->slot_openNewProject(second);
    QVERIFY(!dialogMissed());
    QVERIFY(QFile(first).open(QIODevice::ReadOnly));
    // The old editor may be deleted from the event loop, after the slot has returned, so its end
    // is waited for.
    QVERIFY(waitUntil([&] { return editor.isNull(); }));
    QCOMPARE(window->ProjectFile(), second);
    // One entry, so the first project's sources were removed and not added to.
    QCOMPARE(window->GetTreeCommandLine(window->srcs), QStringList{"second.tlv"});
    QCOMPARE(window->projects->GetHelper()->currentFile(), second);

    // Closing the IDE ("&Exit"): each editor asks; Cancel keeps the IDE open.
    typeInto(window->projects->GetHelper(), QStringLiteral("// unsaved\n"));
    idetest::answerMessageBox(QMessageBox::Cancel);
    // Goes through the menu action first; the second attempt below calls close() itself.
    window->findChild<QAction *>("action_Exit")->trigger();
    QVERIFY(!dialogMissed());
    QVERIFY(window->isVisible());
    // One answer is enough: the second project's editor is the one still open, as no source was
    // clicked.
    idetest::answerMessageBox(QMessageBox::Discard);
    QVERIFY(window->close());
    QVERIFY(!dialogMissed());
    QVERIFY(!window->isVisible());
    // The original text is 22 bytes long. Had "// unsaved" been written with its newline, the size
    // would be 33.
    QCOMPARE(QFile(second).size(), qint64(strlen("sources += second.tlv\n")));
}

void tst_MainWindow::openWithStartsProgramDirectly()
{
    // A stand-in editor that writes each argument it receives on a line.
    const QString record = m_dir.filePath(QStringLiteral("openwith/args"));
    // The script writes to a ".tmp" name and then renames it, so the record appears complete and
    // the wait below cannot catch it half written. The blank in the program's own name checks that
    // this path is not split either.
    const QString editorProgram = m_dir.write(
        QStringLiteral("openwith/my editor"),
        "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + QFile::encodeName(record) + ".tmp'\nmv '"
            + QFile::encodeName(record) + ".tmp' '" + QFile::encodeName(record) + "'\n");
    // The owner's execute bit is added to the permissions already there, or the script could not
    // be started.
    QFile::setPermissions(editorProgram, QFile::permissions(editorProgram) | QFileDevice::ExeOwner);
    // A source whose name holds blanks and a ";" arrives as one argument.
    const QString odd = m_dir.filePath(QStringLiteral("openwith/a b;echo x.tlv"));
    TolvMainWindow window;
    window.show();
    // The entry is added straight to the tree, with no project open; it is the name that matters,
    // and no file of that name is written.
    QTreeWidgetItem *source = window.AddToProjectTree(window.srcs, odd);
    // A real right click would make the item current; calling the slot directly does not, so it is
    // done here.
    tree(window)->setCurrentItem(source);

    QString prefilled;
    // Both drivers are armed before the menu opens: the popup is picked from first, and the entry
    // picked then opens this dialog, all inside slot_showContextMenu.
    whenDialogOpens([&](QDialog *dialog) {
        auto *input = qobject_cast<QInputDialog *>(dialog);
        QVERIFY(input);
        QCOMPARE(input->windowTitle(), QStringLiteral("Editor"));
        QCOMPARE(input->labelText(), QStringLiteral("Edit With:"));
        // Read before it is overwritten, to be compared after the dialog has closed.
        prefilled = input->textValue();
        input->setTextValue(editorProgram);
        input->accept();
    });
    choosePopupEntry(QStringLiteral("Open &With"));
    window.slot_showContextMenu(tree(window)->visualItemRect(source).center());
    QVERIFY(!dialogMissed());
    // The suggestion when no "open_with" is stored yet; the settings are fresh and this is their
    // first use for it.
    QCOMPARE(prefilled, QStringLiteral("kate"));
    QVERIFY(waitUntil([&] { return QFile::exists(record); }, 10000));
    // A shell command line would have been cut at the blanks and ended at the ";". One line equal
    // to the whole path shows that no shell split it.
    QCOMPARE(readLines(record), QStringList{odd});
    QCOMPARE(IdeSettings().value("open_with").toString(), editorProgram);

    // With "Headers" selected nothing is asked and nothing starts.
    QFile::remove(record);
    tree(window)->setCurrentItem(window.headers);
    // Should a dialog open after all, it is rejected, so the test fails below instead of hanging.
    whenDialogOpens([](QDialog *dialog) { dialog->reject(); }, 200);
    choosePopupEntry(QStringLiteral("Open &With"));
    window.slot_showContextMenu(tree(window)->visualItemRect(window.headers).center());
    // Leaves time for a program started by mistake to write its record before the absence is
    // checked.
    settle(500);
    // Here a missed dialog is the wanted result, the reverse of the checks above.
    QVERIFY(dialogMissed());
    QVERIFY(!QFile::exists(record));

    // A program that does not start is told in the status bar.
    tree(window)->setCurrentItem(source);
    whenDialogOpens([&](QDialog *dialog) {
        // Nothing was written under this name, so the start must fail.
        static_cast<QInputDialog *>(dialog)->setTextValue(m_dir.filePath(QStringLiteral("no such editor")));
        static_cast<QInputDialog *>(dialog)->accept();
    });
    choosePopupEntry(QStringLiteral("Open &With"));
    window.slot_showContextMenu(tree(window)->visualItemRect(source).center());
    QVERIFY(window.statusBar()->currentMessage().startsWith(QStringLiteral("Cannot start ")));
}

void tst_MainWindow::helpNamesEveryMnemonic()
{
    // The compiler's opcode table, read from whichever of its sources holds it.
    QString text;
    int start = -1;
    const QDir sources(QStringLiteral(QTLCC_SOURCE_DIR));
    // Looks at the files directly in that folder, not in folders below it.
    for (const QString &name : sources.entryList({QStringLiteral("*.cpp")}, QDir::Files)) {
        QFile source(sources.filePath(name));
        QVERIFY(source.open(QIODevice::ReadOnly));
        text = QString::fromUtf8(source.readAll());
        // Leaving the loop at a hit keeps text and start from the same file, which the cutting
        // below relies on.
        start = text.indexOf(QStringLiteral("opCodeTable[] = {"));
        if (start > 0)
            break;
    }
    // The first "};" after the start closes the table; a "}," between entries does not match.
    const int end = text.indexOf(QStringLiteral("};"), start);
    QVERIFY(start > 0 && end > start);
    QStringList mnemonics;
    // An entry such as {"NAME", 7} gives NAME. The spacing must match exactly, with one blank
    // after the comma.
    QRegularExpression entry(QStringLiteral("\\{\"([A-Z_]+)\", (\\d+)\\}"));
    auto it = entry.globalMatch(text.mid(start, end - start));
    while (it.hasNext())
        mnemonics << it.next().captured(1);
    // Guards the pattern as well as the table: an entry laid out in another way would be skipped
    // and lower the count. A new opcode means changing this number.
    QCOMPARE(mnemonics.size(), 62);

    TolvMainWindow window;
    window.findChild<QAction *>("action_Tolv")->trigger();
    auto *help = window.findChild<DialogHelp *>();
    QVERIFY(help && help->isVisible());
    QCOMPARE(help->windowTitle(), QStringLiteral("Dialog"));
    auto *browser = help->findChild<QTextBrowser *>(QStringLiteral("textBrowser"));
    QCOMPARE(browser->source(), QUrl(QStringLiteral("qrc:/images/TLexInstructionrev1.htm")));
    const QString page = browser->toPlainText();
    // A page that did not load would have little or no text; checking the size first tells that
    // apart from one missing mnemonic.
    QVERIFY(page.size() > 1000);
    // The word boundaries keep a short mnemonic from being found inside a longer word: AB does not
    // match in ABC or AB_C. The failure message names the mnemonic.
    for (const QString &mnemonic : qAsConst(mnemonics))
        QVERIFY2(page.contains(QRegularExpression(QStringLiteral("\\b%1\\b").arg(mnemonic))), qPrintable(mnemonic));
    // Searched as plain text, since "#" is no word character and a boundary in front of it would
    // not match after a blank.
    for (const char *directive : {"#include", "#define", "#undef", "#ifdef", "#ifndef", "#if", "#elseif", "#else",
                                  "#endif", "ATTACH", "NOTIFY", "START", "ENDPROC"})
        QVERIFY2(page.contains(QLatin1String(directive)), directive);
}

// Creates the QApplication that the widgets need, then runs the slots.
QTEST_MAIN(tst_MainWindow)
#include "tst_mainwindow.moc"
