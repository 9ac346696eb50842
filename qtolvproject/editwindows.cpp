/*
 * Runs a main window around one text editor that loads and saves a file as UTF-8 and highlights
 * search matches. New, Open, gotoFile() and closing first pass through maybeSave(), which decides
 * whether the current text may be given up. Loading, saving and clearing end in setCurrentFile(),
 * which keeps the file name, the modified flag and the title in step. A tree item and a main
 * window may point back at this window, and detach() clears those links before it goes away.
 */
#include "editwindows.h"

#include "codeeditor.h"
#include "ideresources.h"
#include "idesettings.h"
#include "projectqtreewidgetitem.h"
#include "tolvmainwindow.h"
#include "filesave.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QStatusBar>
#include <QTextEdit>
#include <QToolBar>

EditWindows::EditWindows(QWidget *parent, QString file) : QMainWindow(parent)
{
    initIdeResources();
    textEdit = new CodeEditor;
    setCentralWidget(textEdit);

    // The order matters: createActions() connects to the editor's slots, and the menus and
    // toolbars add the actions made here.
    createActions();
    createMenus();
    createToolBars();
    statusBar()->showMessage(tr("Ready"));

    readSettings();
    connect(textEdit->document(), &QTextDocument::contentsChanged, this, &EditWindows::documentWasModified);

    setCurrentFile(file);
    if (!file.isEmpty())
        loadFile(file);
}

EditWindows::~EditWindows()
{
    // Covers a window destroyed without a close event, for instance by its parent. After
    // closeEvent() both pointers are already null and this does nothing.
    detach();
}

// Clears the link in both directions, so neither partner keeps a pointer to a deleted window.
// Calling it twice does no harm, since each pointer is nulled once used.
void EditWindows::detach()
{
    if (treeParent) {
        treeParent->SetHelper(nullptr);
        treeParent = nullptr;
    }
    if (mainWindow) {
        mainWindow->SetErrorWindow(nullptr);
        mainWindow = nullptr;
    }
}

void EditWindows::closeEvent(QCloseEvent *event)
{
    // Only a close that goes ahead lets go of the tree item and the main
    // window: after Cancel the window still stands for its item.
    if (!maybeSave()) {
        event->ignore();
        return;
    }
    writeSettings();
    detach();
    event->accept();
    // Deletion waits until control is back in the event loop, because this object is still
    // handling its own event. Pointers to the window must not be kept after a close that went
    // ahead.
    deleteLater();
}

void EditWindows::newFile()
{
    if (maybeSave()) {
        textEdit->clear();
        // The empty name makes the next save() ask for one.
        setCurrentFile(QString());
    }
}

void EditWindows::open()
{
    // Asked before the file dialog opens. Discard changes nothing by itself, so cancelling the
    // dialog afterwards still leaves the edited text and its modified flag.
    if (maybeSave()) {
        const QString fileName = QFileDialog::getOpenFileName(this);
        if (!fileName.isEmpty())
            loadFile(fileName);
    }
}

bool EditWindows::save()
{
    if (curFile.isEmpty())
        return saveAs();
    const bool saved = saveFile(curFile);
    emit signal_saved();
    return saved;
}

// False means that nothing was written, be it a cancelled dialog or a failed write. Through save()
// this reaches maybeSave(), which then stops the close or the change of file.
bool EditWindows::saveAs()
{
    const QString fileName = QFileDialog::getSaveFileName(this);
    if (fileName.isEmpty())
        return false;
    return saveFile(fileName);
}

// Collects every match as an extra selection. Cancel or empty input leaves the list empty, which
// removes the old highlights but keeps lastSearch as the next suggestion.
void EditWindows::find()
{
    bool ok = false;
    const QString text = QInputDialog::getText(this, tr("Search"), tr("QReg:exp"), QLineEdit::Normal,
                                               lastSearch, &ok);
    QList<QTextEdit::ExtraSelection> found;
    if (ok && !text.isEmpty()) {
        // The search runs forward from the cursor, so matches above it would be missed without
        // this. Each hit moves the cursor on, which lets the loop end; it stays at the last match.
        textEdit->moveCursor(QTextCursor::Start);
        const QColor background = QColor(Qt::green).lighter(130);
        while (textEdit->find(text)) {
            QTextEdit::ExtraSelection selection;
            selection.format.setBackground(background);
            selection.cursor = textEdit->textCursor();
            found.append(selection);
        }
        lastSearch = text;
    }
    textEdit->setExtraSelections(found);
}

void EditWindows::documentWasModified()
{
    setWindowModified(textEdit->document()->isModified());
}

void EditWindows::gotoLine(int line)
{
    textEdit->bumpTo(line);
}

// Returns false if the user cancels or the save fails, and the current text then stays. Names are
// compared as plain strings, so another spelling of the same path counts as a different file.
bool EditWindows::gotoFile(QString fileName)
{
    if (fileName == curFile)
        return true;
    if (!maybeSave())
        return false;
    loadFile(fileName);
    return true;
}

void EditWindows::createActions()
{
    // One row per action. The row holds the address of the member pointer, which the loop below
    // fills in; a null icon means text only.
    struct Spec
    {
        QAction **action;
        const char *icon;
        const char *text;
        QKeySequence::StandardKey key;
        const char *tip;
    };
    // QT_TR_NOOP only marks the texts for translation; tr() in the loop looks them up.
    const Spec specs[] = {
        {&newAct, ":/images/new.png", QT_TR_NOOP("&New"), QKeySequence::New, QT_TR_NOOP("Create a new file")},
        {&openAct, ":/images/open.png", QT_TR_NOOP("&Open..."), QKeySequence::Open,
         QT_TR_NOOP("Open an existing file")},
        {&saveAct, ":/images/save.png", QT_TR_NOOP("&Save"), QKeySequence::Save,
         QT_TR_NOOP("Save the document to disk")},
        {&saveAsAct, nullptr, QT_TR_NOOP("Save &As..."), QKeySequence::SaveAs,
         QT_TR_NOOP("Save the document under a new name")},
        {&exitAct, nullptr, QT_TR_NOOP("E&xit"), QKeySequence::Quit, QT_TR_NOOP("Exit the application")},
        {&cutAct, ":/images/cut.png", QT_TR_NOOP("Cu&t"), QKeySequence::Cut,
         QT_TR_NOOP("Cut the current selection's contents to the clipboard")},
        {&copyAct, ":/images/copy.png", QT_TR_NOOP("&Copy"), QKeySequence::Copy,
         QT_TR_NOOP("Copy the current selection's contents to the clipboard")},
        {&pasteAct, ":/images/paste.png", QT_TR_NOOP("&Paste"), QKeySequence::Paste,
         QT_TR_NOOP("Paste the clipboard's contents into the current selection")},
        {&searchAct, ":/images/search.png", QT_TR_NOOP("&Search"), QKeySequence::Find,
         QT_TR_NOOP("Search contents into the current selection")},
    };
    for (const Spec &spec : specs) {
        QAction *action = spec.icon ? new QAction(QIcon(QLatin1String(spec.icon)), tr(spec.text), this)
                                    : new QAction(tr(spec.text), this);
        // Takes the platform's own list of bindings for the standard key, which may be empty.
        action->setShortcuts(spec.key);
        action->setStatusTip(tr(spec.tip));
        *spec.action = action;
    }
    connect(newAct, &QAction::triggered, this, &EditWindows::newFile);
    connect(openAct, &QAction::triggered, this, &EditWindows::open);
    connect(saveAct, &QAction::triggered, this, &EditWindows::save);
    connect(saveAsAct, &QAction::triggered, this, &EditWindows::saveAs);
    // close() leads to closeEvent(), so Exit also asks about unsaved changes.
    connect(exitAct, &QAction::triggered, this, &QWidget::close);
    connect(cutAct, &QAction::triggered, textEdit, &QPlainTextEdit::cut);
    connect(copyAct, &QAction::triggered, textEdit, &QPlainTextEdit::copy);
    connect(pasteAct, &QAction::triggered, textEdit, &QPlainTextEdit::paste);
    connect(searchAct, &QAction::triggered, this, &EditWindows::find);

    // A new editor has no selection, and copyAvailable reports only later changes, so the starting
    // state is set by hand.
    cutAct->setEnabled(false);
    copyAct->setEnabled(false);
    connect(textEdit, &QPlainTextEdit::copyAvailable, cutAct, &QAction::setEnabled);
    connect(textEdit, &QPlainTextEdit::copyAvailable, copyAct, &QAction::setEnabled);
}

void EditWindows::createMenus()
{
    fileMenu = menuBar()->addMenu(tr("&File"));
    fileMenu->addAction(newAct);
    fileMenu->addAction(openAct);
    fileMenu->addAction(saveAct);
    fileMenu->addAction(saveAsAct);
    fileMenu->addSeparator();
    fileMenu->addAction(exitAct);

    editMenu = menuBar()->addMenu(tr("&Edit"));
    editMenu->addAction(cutAct);
    editMenu->addAction(copyAct);
    editMenu->addAction(pasteAct);

    menuBar()->addSeparator();
    helpMenu = menuBar()->addMenu(tr("&Help"));
}

// The buttons share their QAction objects with the menus, so enabling or disabling Cut acts on
// both. Search has a button but no menu entry.
void EditWindows::createToolBars()
{
    fileToolBar = addToolBar(tr("File"));
    fileToolBar->addAction(newAct);
    fileToolBar->addAction(openAct);
    fileToolBar->addAction(saveAct);

    editToolBar = addToolBar(tr("Edit"));
    editToolBar->addAction(cutAct);
    editToolBar->addAction(copyAct);
    editToolBar->addAction(pasteAct);
    editToolBar->addAction(searchAct);
}

// The defaults apply until a window has been closed once. The keys must match those in
// writeSettings().
void EditWindows::readSettings()
{
    EditorSettings settings;
    const QPoint pos = settings.value(QStringLiteral("pos"), QPoint(200, 200)).toPoint();
    const QSize size = settings.value(QStringLiteral("size"), QSize(400, 400)).toSize();
    resize(size);
    move(pos);
}

void EditWindows::writeSettings()
{
    EditorSettings settings;
    settings.setValue(QStringLiteral("pos"), pos());
    settings.setValue(QStringLiteral("size"), size());
}

// True means the caller may replace or drop the text: it was unmodified, was saved, or the user
// chose Discard. Escape in the box counts as Cancel.
bool EditWindows::maybeSave()
{
    if (!textEdit->document()->isModified())
        return true;
    const QMessageBox::StandardButton answer = QMessageBox::warning(
        this, tr("Application"), tr("The document has been modified.\nDo you want to save your changes?"),
        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
    if (answer == QMessageBox::Save)
        return save();
    if (answer == QMessageBox::Cancel)
        return false;
    return true;
}

void EditWindows::loadFile(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QMessageBox::warning(this, tr("Application"),
                             tr("Cannot read file %1:\n%2.").arg(fileName, file.errorString()));
        setCurrentFile(fileName);
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Filling the editor also fires contentsChanged, so setCurrentFile() must come afterwards to
    // leave the document marked as unmodified.
    textEdit->setPlainText(QString::fromUtf8(file.readAll()));
    QApplication::restoreOverrideCursor();
    setCurrentFile(fileName);
    statusBar()->showMessage(tr("File loaded"), 2000);
}

bool EditWindows::saveFile(const QString &fileName)
{
    // A failed write leaves the old file as it was.
    QString error;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool written = tarn::saveWholeFile(fileName, textEdit->toPlainText().toUtf8(), &error);
    // Override cursors are stacked, so each one set needs one restore; doing it here also gives
    // the warning box a normal cursor.
    QApplication::restoreOverrideCursor();
    if (!written) {
        QMessageBox::warning(this, tr("Application"), tr("Cannot write file %1:\n%2.").arg(fileName, error));
        return false;
    }
    // Reached only after a successful write, so a failed Save As keeps the old name and the
    // modified flag.
    setCurrentFile(fileName);
    statusBar()->showMessage(tr("File saved"), 2000);
    return true;
}

void EditWindows::setCurrentFile(const QString &fileName)
{
    curFile = fileName;
    textEdit->document()->setModified(false);
    setWindowModified(false);
    // The placeholder is for the title only; curFile itself stays empty, which is what save()
    // tests.
    setWindowFilePath(curFile.isEmpty() ? QStringLiteral("untitled.txt") : curFile);
}
