// The source editor window: loading and saving (a failed write leaves the
// old file whole), search highlights, lines and files, the edit actions,
// closing with unsaved edits, and the project file's window re-reading the
// project on save.
#include "codeeditor.h"
#include "dialogdriver.h"
#include "editwindows.h"
#include "fullfilesystem.h"
#include "idetestenv.h"
#include "projectqtreewidgetitem.h"
#include "signalwaiter.h"
#include "tempdir.h"
#include "tolvmainwindow.h"

#include <QAction>
#include <QInputDialog>
#include <QPointer>
#include <QTextBlock>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

using namespace tarntest;

namespace {
// An unreadable file gives a marker instead of empty content, so it cannot pass for an empty file.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The text is compared with its "&" shortcut mark, as in "Cu&t". Gives null if no action has that
// text.
QAction *action(EditWindows &window, const QString &text)
{
    const auto actions = window.findChildren<QAction *>();
    for (QAction *a : actions)
        if (a->text() == text)
            return a;
    return nullptr;
}

// The handler is set up before find() opens the dialog. It checks the dialog's title and label,
// enters the text and then accepts or cancels. dialogMissed() afterwards catches the case where no
// dialog came.
void search(EditWindows &window, const QString &text, bool accept)
{
    whenDialogOpens([text, accept](QDialog *dialog) {
        auto *input = qobject_cast<QInputDialog *>(dialog);
        QVERIFY(input);
        QCOMPARE(input->windowTitle(), QStringLiteral("Search"));
        QCOMPARE(input->labelText(), QStringLiteral("QReg:exp"));
        input->setTextValue(text);
        if (accept)
            input->accept();
        else
            input->reject();
    });
    window.find();
    QVERIFY(!dialogMissed());
}

// Positions count characters from the start of the document, and the end is one past the last
// character: {0, 4} covers the first four.
QList<QPair<int, int>> highlights(EditWindows &window)
{
    QList<QPair<int, int>> ranges;
    for (const QTextEdit::ExtraSelection &s : window.editor()->extraSelections())
        ranges << qMakePair(s.cursor.selectionStart(), s.cursor.selectionEnd());
    return ranges;
}

// Inserting happens at the cursor, so the cursor is moved first; otherwise the text would land
// wherever the last action left it.
void typeInto(EditWindows &window, const QString &text)
{
    window.editor()->moveCursor(QTextCursor::End);
    window.editor()->insertPlainText(text);
}
} // namespace

class tst_EditWindows : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void missingFileThenSaveCreatesIt();
    void searchHighlightsEveryMatch();
    void linesAndFiles();
    void editActionsFollowSelection();
    void closeAsksAboutUnsavedEdits();
    void projectWindowSaveRereadsTree();
    void failedWriteKeepsOldFile();
    void fullDiskKeepsOldFile_data();
    void fullDiskKeepsOldFile();

private:
    // Shared by all tests of this class, so each test uses file names of its own.
    TempDir m_dir;
};

void tst_EditWindows::initTestCase()
{
    // Done before the first window exists, so that no window works with the user's own settings.
    idetest::redirectSettings(m_dir.filePath(QStringLiteral("settings")));
}

void tst_EditWindows::missingFileThenSaveCreatesIt()
{
    const QString name = m_dir.filePath(QStringLiteral("new/fresh.tlv"));
    // Only the folder is created. The file stays missing for the load, yet the later save has a
    // place to put it.
    QDir().mkpath(QFileInfo(name).path());
    QString title;
    QString text;
    // The constructor loads the file and reports the failure itself, so the answer has to be ready
    // before the window is built.
    idetest::answerMessageBox(QMessageBox::Ok, &title, &text);
    EditWindows window(nullptr, name);
    QVERIFY(!dialogMissed());
    QCOMPARE(title, QStringLiteral("Application"));
    QVERIFY2(text.startsWith(QStringLiteral("Cannot read file %1:\n").arg(name)), qPrintable(text));
    QCOMPARE(window.editor()->toPlainText(), QString());
    // The name is kept although the read failed; that is why save() below writes to it without
    // asking for one.
    QCOMPARE(window.windowFilePath(), name);
    QCOMPARE(window.currentFile(), name);

    typeInto(window, QStringLiteral("data x\n"));
    QVERIFY(window.isWindowModified());
    QVERIFY(window.save());
    QCOMPARE(readAll(name), QByteArray("data x\n"));
    QVERIFY(!window.isWindowModified());

    // An unnamed window is "untitled.txt" and saves through "Save As".
    EditWindows unnamed(nullptr, QString());
    QCOMPARE(unnamed.windowFilePath(), QStringLiteral("untitled.txt"));
    typeInto(unnamed, QStringLiteral("x"));
    idetest::cancelFileDialog();
    // With no name, save() depends on the file dialog, and cancelling that makes it return false.
    QVERIFY(!unnamed.save());
    QVERIFY(!dialogMissed());
}

void tst_EditWindows::searchHighlightsEveryMatch()
{
    const QString name = m_dir.write(QStringLiteral("search.tlv"), "Loop one\nloops LOOP\nno match\nLoop\n");
    EditWindows window(nullptr, name);
    search(window, QStringLiteral("loop"), true);
    // The search ignores case and also matches inside words. The first line takes positions 0 to 8
    // with its line end, so "loops" starts at 9 and "LOOP" at 15. The third line starts at 20 and
    // takes nine more, which puts the last match at 29.
    QCOMPARE(highlights(window), (QList<QPair<int, int>>{{0, 4}, {9, 13}, {15, 19}, {29, 33}}));
    // The cursor ends on the last match.
    QCOMPARE(window.editor()->textCursor().selectionStart(), 29);
    const QColor green = QColor(Qt::green).lighter(130);
    QCOMPARE(window.editor()->extraSelections().value(0).format.background().color(), green);

    search(window, QStringLiteral("ONE"), true);
    // The new match replaces the four old ones instead of joining them.
    QCOMPARE(highlights(window), (QList<QPair<int, int>>{{5, 8}}));
    // A cancelled search clears the highlights; the next one starts from the
    // last searched text.
    search(window, QStringLiteral("ignored"), false);
    QCOMPARE(highlights(window), (QList<QPair<int, int>>{}));
    // The dialog offers "ONE", not "ignored": a cancelled text is not remembered.
    whenDialogOpens([](QDialog *dialog) {
        QCOMPARE(static_cast<QInputDialog *>(dialog)->textValue(), QStringLiteral("ONE"));
        dialog->reject();
    });
    window.find();
    QVERIFY(!dialogMissed());
}

void tst_EditWindows::linesAndFiles()
{
    QByteArray text;
    for (int i = 1; i <= 20; ++i)
        text += "line " + QByteArray::number(i) + '\n';
    const QString first = m_dir.write(QStringLiteral("first.tlv"), text);
    const QString second = m_dir.write(QStringLiteral("second.tlv"), "other\n");
    EditWindows window(nullptr, first);
    window.gotoLine(12);
    QCOMPARE(window.editor()->textCursor().blockNumber(), 11);
    QCOMPARE(window.editor()->textCursor().positionInBlock(), 0);
    QVERIFY(!window.editor()->textCursor().hasSelection());

    // The shown file keeps its unsaved edits.
    typeInto(window, QStringLiteral("edited"));
    // Going to the file already shown succeeds without reloading it; a reload would lose the typed
    // text.
    QVERIFY(window.gotoFile(first));
    QVERIFY(window.editor()->toPlainText().endsWith(QStringLiteral("edited")));
    // Another file: the edits are offered for saving first; Cancel keeps them.
    idetest::answerMessageBox(QMessageBox::Cancel);
    QVERIFY(!window.gotoFile(second));
    QVERIFY(!dialogMissed());
    QCOMPARE(window.currentFile(), first);
    QVERIFY(window.editor()->toPlainText().endsWith(QStringLiteral("edited")));
    idetest::answerMessageBox(QMessageBox::Discard);
    QVERIFY(window.gotoFile(second));
    QCOMPARE(window.currentFile(), second);
    QCOMPARE(window.editor()->toPlainText(), QStringLiteral("other\n"));
    // Discard drops the edits without writing them, so the first file still has its original
    // content.
    QCOMPARE(readAll(first), text);
    QCOMPARE(window.windowFilePath(), second);
}

void tst_EditWindows::editActionsFollowSelection()
{
    const QString name = m_dir.write(QStringLiteral("cut.tlv"), "alpha beta\n");
    EditWindows window(nullptr, name);
    QAction *cut = action(window, QStringLiteral("Cu&t"));
    QAction *copy = action(window, QStringLiteral("&Copy"));
    QAction *paste = action(window, QStringLiteral("&Paste"));
    QVERIFY(cut && copy && paste);
    // Nothing is selected in a freshly loaded file, so there is nothing to cut or copy.
    QVERIFY(!cut->isEnabled());
    QVERIFY(!copy->isEnabled());

    // textCursor() returns a copy, so the selection counts only once it is set back. The anchor
    // stays at 0 while the position moves to 5, which selects "alpha".
    QTextCursor cursor = window.editor()->textCursor();
    cursor.setPosition(0);
    cursor.setPosition(5, QTextCursor::KeepAnchor);
    window.editor()->setTextCursor(cursor);
    QVERIFY(cut->isEnabled());
    QVERIFY(copy->isEnabled());
    cut->trigger();
    QCOMPARE(window.editor()->toPlainText(), QStringLiteral(" beta\n"));
    // Cutting removes the selection along with the text, so both actions are disabled again.
    QVERIFY(!cut->isEnabled());
    QVERIFY(!copy->isEnabled());
    // The end lies after the final line break, so the pasted word forms a new last line.
    window.editor()->moveCursor(QTextCursor::End);
    paste->trigger();
    QCOMPARE(window.editor()->toPlainText(), QStringLiteral(" beta\nalpha"));
}

void tst_EditWindows::closeAsksAboutUnsavedEdits()
{
    const QString name = m_dir.write(QStringLiteral("close.tlv"), "keep\n");
    TolvMainWindow main;
    // Three links are set by hand here: the tree item points to the window, the window points back
    // to the item, and the main window holds it as its diagnostics window. Closing has to undo the
    // item's and the main window's pointers.
    auto *item = new ProjectQTreeWidgetItem;
    item->setText(0, name);
    main.srcs->addChild(item);
    // Created with new because the window deletes itself after closing; the QPointer shows when
    // that has happened.
    QPointer<EditWindows> window = new EditWindows(&main, name);
    window->SetTreeParent(item);
    item->SetHelper(window);
    window->SetMainWindowParent(&main);
    main.SetErrorWindow(window);
    window->show();
    typeInto(*window, QStringLiteral("more"));

    // Cancel: still open, still the item's window and the diagnostics window.
    QString text;
    idetest::answerMessageBox(QMessageBox::Cancel, nullptr, &text);
    // close() returns false when the window refuses, and a refused close must leave all the links
    // in place.
    QVERIFY(!window->close());
    QVERIFY(!dialogMissed());
    QCOMPARE(text, QStringLiteral("The document has been modified.\nDo you want to save your changes?"));
    QVERIFY(window->isVisible());
    QCOMPARE(item->GetHelper(), window.data());
    QCOMPARE(window->TreeParent(), item);
    QCOMPARE(main.ErrorWindow(), window.data());

    // Discard: closed, both links gone, the file as it was.
    idetest::answerMessageBox(QMessageBox::Discard);
    QVERIFY(window->close());
    // Both pointers are cleared during close(), before the object is deleted, so neither can be
    // followed to a window that no longer exists.
    QCOMPARE(item->GetHelper(), nullptr);
    QCOMPARE(main.ErrorWindow(), nullptr);
    QVERIFY(waitUntil([&] { return window.isNull(); }));
    QCOMPARE(readAll(name), QByteArray("keep\n"));

    // Save at the question writes the file before the window goes.
    QPointer<EditWindows> saving = new EditWindows(&main, name);
    saving->show();
    typeInto(*saving, QStringLiteral("more"));
    idetest::answerMessageBox(QMessageBox::Save);
    QVERIFY(saving->close());
    // The typed text follows the line break of the old content, and no line break is added at the
    // end.
    QCOMPARE(readAll(name), QByteArray("keep\nmore"));
}

void tst_EditWindows::projectWindowSaveRereadsTree()
{
    const QString project = m_dir.write(QStringLiteral("tree.tolv"), "sources += a.tlv\n");
    TolvMainWindow main;
    main.SetProjectFile(project);
    // Reads the first version of the project, so the tree holds a.tlv before the window edits the
    // file.
    main.slot_saveProjectFile();
    EditWindows window(&main, project);
    window.SetTreeParent(main.projects);
    main.projects->SetHelper(&window);
    // The link from saving to re-reading is made here. The slot reads the project from disk, so
    // the window has to write the file before it emits the signal; otherwise the tree would still
    // show the old sources.
    connect(&window, &EditWindows::signal_saved, &main, &TolvMainWindow::slot_saveProjectFile);
    QSignalSpy saved(&window, &EditWindows::signal_saved);

    typeInto(window, QStringLiteral("sources += b.tlv\n"));
    QVERIFY(window.save());
    QCOMPARE(saved.count(), 1);
    QCOMPARE(main.GetTreeCommandLine(main.srcs), (QStringList{"a.tlv", "b.tlv"}));

    // "Save As" to another name writes there and reads nothing again.
    const QString copy = m_dir.filePath(QStringLiteral("copy.tolv"));
    typeInto(window, QStringLiteral("sources += c.tlv\n"));
    idetest::chooseFiles({copy});
    QVERIFY(window.saveAs());
    // The count stays at 1 from the earlier save, and the tree keeps two sources although the copy
    // names three.
    QCOMPARE(saved.count(), 1);
    QCOMPARE(main.GetTreeCommandLine(main.srcs), (QStringList{"a.tlv", "b.tlv"}));
    QCOMPARE(readAll(copy), QByteArray("sources += a.tlv\nsources += b.tlv\nsources += c.tlv\n"));
    QCOMPARE(window.currentFile(), copy);
    // The window is a local object and is destroyed before the main window, so the tree must not
    // keep a pointer to it.
    main.projects->SetHelper(nullptr);
}

void tst_EditWindows::failedWriteKeepsOldFile()
{
    // A file-size limit below the new text: the write fails part way.
    QByteArray old;
    // The old text is 2490 bytes (10 lines of 11, 90 of 12 and 100 of 13), and the new one is
    // 8000. Both exceed the limit of 1024 set below, so a save that overwrote the file could not
    // put the old text back either.
    for (int i = 0; i < 200; ++i)
        old += "old line " + QByteArray::number(i) + '\n';
    const QString name = m_dir.write(QStringLiteral("limited.tlv"), old);
    EditWindows window(nullptr, name);
    QSignalSpy saved(&window, &EditWindows::signal_saved);
    window.editor()->setPlainText(QString(8000, QLatin1Char('x')));

    // Going over the file-size limit raises SIGXFSZ, which ends the process by default. With the
    // signal ignored the write fails with an error instead, and the window can report it.
    struct sigaction ignore = {};
    struct sigaction before = {};
    ignore.sa_handler = SIG_IGN;
    QVERIFY(::sigaction(SIGXFSZ, &ignore, &before) == 0);
    rlimit saved_limit = {};
    QVERIFY(::getrlimit(RLIMIT_FSIZE, &saved_limit) == 0);
    rlimit low = saved_limit;
    // Only the soft limit is lowered. The hard limit stays, so the old value can be restored
    // without special rights.
    low.rlim_cur = 1024;
    QVERIFY(::setrlimit(RLIMIT_FSIZE, &low) == 0);

    QString text;
    idetest::answerMessageBox(QMessageBox::Ok, nullptr, &text);
    // The result is stored rather than checked here, because a failing QVERIFY returns from the
    // function at once and would leave the limit and the ignored signal in force for the rest of
    // the program.
    const bool result = window.save();
    ::setrlimit(RLIMIT_FSIZE, &saved_limit);
    ::sigaction(SIGXFSZ, &before, nullptr);

    QVERIFY(!dialogMissed());
    QVERIFY(!result);
    QVERIFY2(text.startsWith(QStringLiteral("Cannot write file %1:\n").arg(name)), qPrintable(text));
    QCOMPARE(readAll(name), old);
    // The text is still unsaved, so the window must go on saying so.
    QVERIFY(window.isWindowModified());
    // The signal comes once even though the write failed, so a receiver cannot take it as a sign
    // of success.
    QCOMPARE(saved.count(), 1);
    // Nothing was left beside the file.
    QCOMPARE(QDir(m_dir.path()).entryList({"limited.tlv*"}, QDir::Files | QDir::Hidden), QStringList{"limited.tlv"});
}

void tst_EditWindows::fullDiskKeepsOldFile_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("small file") << 100; // inside Qt's write buffer
    // A text that fits in the buffer reaches the disk only when it is flushed, so its error
    // appears later than that of a text which overflows the buffer while it is being written. The
    // two rows cover both moments.
    QTest::newRow("file beyond the write buffer") << 40000;
}

void tst_EditWindows::fullDiskKeepsOldFile()
{
    QFETCH(int, size);
    FullFilesystem fs;
    // Where such a file system cannot be set up, the test is skipped with the reason instead of
    // failing.
    if (!fs.isValid())
        QSKIP(qPrintable(fs.reason()));
    const QString name = fs.write(QStringLiteral("full.tlv"), "old text\n");
    QVERIFY(!name.isEmpty());
    EditWindows window(nullptr, name);
    window.editor()->setPlainText(QString(size, QLatin1Char('x')));
    // Filled only now, because the old file needed room for itself and the window had to load it
    // first.
    QVERIFY(fs.fill());

    QString text;
    idetest::answerMessageBox(QMessageBox::Ok, nullptr, &text);
    QVERIFY(!window.save());
    QVERIFY(!dialogMissed());
    // The cause is known here, so the whole message is compared and not just its beginning.
    QCOMPARE(text, QStringLiteral("Cannot write file %1:\nNo space left on device.").arg(name));
    QCOMPARE(readAll(name), QByteArray("old text\n"));
    QVERIFY(window.isWindowModified());
    // A partly written temporary file would show up as a second name.
    QCOMPARE(QDir(fs.path()).entryList(QDir::Files), QStringList{"full.tlv"});
}

QTEST_MAIN(tst_EditWindows)
#include "tst_editwindows.moc"
