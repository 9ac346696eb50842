/*
 * Holds the IDE's main window: a project tree, the editors opened from it, and the build. A
 * project file is read into four lists of tree items, and the build takes its arguments back out
 * of those same items. Compiler and linker run one after the other in a single shared process;
 * when one ends, its output goes to the message display and its diagnostics to a list, from which
 * a click opens the source line. Tree items and editors point at each other, so closing windows
 * and replacing entries must keep both sides in step.
 */
#include "tolvmainwindow.h"
#include "ui_tolvmainwindow.h"

#include "dialoghelp.h"
#include "editwindows.h"
#include "ftpwindow.h"
#include "ideresources.h"
#include "idesettings.h"
#include "newprojectdialog.h"
#include "preference.h"
#include "projectlinereader.h"
#include "projectqtreewidgetitem.h"
#include "projecttokens.h"
#include "filesave.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QIcon>
#include <QInputDialog>
#include <QMap>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTextCursor>

namespace {
// The lines of a tool's output, without the empty piece after the last line end.
QStringList outputLines(const QByteArray &bytes)
{
    // CR is removed so that both kinds of line end split alike. "a\nb\n" gives a and b; empty
    // output gives an empty list, because its single empty piece is dropped too.
    QString text = QString::fromUtf8(bytes);
    text.remove(QLatin1Char('\r'));
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    return lines;
}

// text up to its last occurrence of ending (any letter case); all of it
// when ending does not occur.
QString cutAtLast(const QString &text, const QString &ending)
{
    // Searches from the end, so a folder that carries the same ending stays whole:
    // "/p/x.tlv.d/b.TLV" becomes "/p/x.tlv.d/b".
    const int at = text.lastIndexOf(ending, -1, Qt::CaseInsensitive);
    return at >= 0 ? text.left(at) : text;
}
} // namespace

TolvMainWindow::TolvMainWindow(QWidget *parent) : QMainWindow(parent), ui(new Ui::TolvMainWindow)
{
    // Comes before the first icon with a ":/images/" path is asked for.
    initIdeResources();
    ui->setupUi(this);
    setWindowIcon(QIcon(QStringLiteral("images/workshop.jpeg")));

    messageDisplay = new QPlainTextEdit;
    messageDisplay->setReadOnly(true);
    setCentralWidget(messageDisplay);

    // One process serves all tool runs and is connected once, here. It can run one tool at a time,
    // which runTool keeps to by waiting for the end.
    compilerProcess = new QProcess(this);
    connect(compilerProcess, &QProcess::readyReadStandardError, this, &TolvMainWindow::slot_readErrors);
    connect(compilerProcess, &QProcess::readyReadStandardOutput, this, &TolvMainWindow::slot_readNormal);
    // finished is overloaded, so the form with the exit status has to be picked by name. The slot
    // takes the exit code and drops the rest.
    connect(compilerProcess, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            &TolvMainWindow::slot_endCompile);

    QTreeWidget *tree = ui->ProjectTreeWidget;
    headers = new ProjectQTreeWidgetItem;
    headers->setText(0, tr("Headers"));
    srcs = new ProjectQTreeWidgetItem;
    srcs->setText(0, tr("Sources"));
    projects = new ProjectQTreeWidgetItem;
    projects->setText(0, tr("Projects"));
    projects->setIcon(0, QIcon(QStringLiteral(":/images/toolbox.png")));
    tree->addTopLevelItem(headers);
    tree->addTopLevelItem(srcs);
    tree->addTopLevelItem(projects);
    // These two lists hang below the Projects item. Reading a project clears their children but
    // not those of Projects, which would delete the lists themselves.
    includepaths = AddToProjectTree(projects, tr("Include Path"));
    includepaths->setIcon(0, QIcon(QStringLiteral(":/images/open.png")));
    outputfile = AddToProjectTree(projects, tr("Output File"));

    connect(tree, &QTreeWidget::itemClicked, this, &TolvMainWindow::slot_currentItemClicked);
    connect(tree, &QWidget::customContextMenuRequested, this, &TolvMainWindow::slot_showContextMenu);

    connect(ui->action_Project, &QAction::triggered, this, &TolvMainWindow::slot_newProject);
    connect(ui->action_New_Project, &QAction::triggered, this, &TolvMainWindow::slot_importFilesToProject);
    connect(ui->action_Print, &QAction::triggered, this, &TolvMainWindow::slot_notImplemented);
    connect(ui->action_Exit, &QAction::triggered, this, &QWidget::close);
    connect(ui->action_Build, &QAction::triggered, this, &TolvMainWindow::slot_build);
    connect(ui->action_Preference, &QAction::triggered, this, &TolvMainWindow::slot_preference);
    connect(ui->action_Qnx_Ftp, &QAction::triggered, this, &TolvMainWindow::slot_ftp);
    connect(ui->action_Tolv, &QAction::triggered, this, &TolvMainWindow::slot_helptolv);
    connect(ui->action_About, &QAction::triggered, this, &TolvMainWindow::slot_about);
    connect(ui->actionAbout_QT, &QAction::triggered, qApp, &QApplication::aboutQt);
    connect(ui->action_All, &QAction::triggered, this, &TolvMainWindow::slot_viewAll);
}

TolvMainWindow::~TolvMainWindow()
{
    // Editor windows go first, while this window can still hear them let go.
    const auto windows = findChildren<EditWindows *>(QString(), Qt::FindDirectChildrenOnly);
    for (EditWindows *window : windows)
        delete window;
    // Frees the structure that holds the pointers; the widgets belong to this window and go with
    // it.
    delete ui;
    delete compilerProcess;
}

QString TolvMainWindow::ToolFolder() const
{
    // Without a folder set, the tools are looked for beside the IDE's own program.
    return toolFolder.isEmpty() ? QCoreApplication::applicationDirPath() : toolFolder;
}

// ---------------------------------------------------------------- project

void TolvMainWindow::slot_saveProjectFile()
{
    // Reads the project file into the tree and writes nothing. It runs when a project is opened,
    // and again when the project's editor reports a save, so the tree follows the edited text.
    ProjectLineReader file(projectFile);
    // Opening comes before clearing: if it fails, the tree keeps the entries it had.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    // All four lists are emptied first, so an entry whose line was removed from the file does not
    // stay behind.
    ClearTreeItemChildren(headers);
    ClearTreeItemChildren(includepaths);
    ClearTreeItemChildren(outputfile);
    ClearTreeItemChildren(srcs);
    while (!file.atEnd()) {
        QString line = file.DataLine();
        // A line such as "sources += a.tlv b.tlv" has to reach SyncProjectList as key, operator
        // and then one token for each value.
        QStringList tokens = zentglobal::GetTokens(line, QStringLiteral("+="), QStringLiteral("  "));
        zentglobal::CorrectPlusEquals(tokens);
        SyncProjectList(tokens);
    }
}

void TolvMainWindow::SyncProjectList(QStringList &list)
{
    // A key, an operator and at least one value are needed. "target =" with nothing after it
    // therefore changes nothing and does not clear the list.
    if (list.size() < 3)
        return;
    ProjectQTreeWidgetItem *target = nullptr;
    const QString key = list.at(0);
    if (key == QLatin1String("includes"))
        target = includepaths;
    else if (key == QLatin1String("sources"))
        target = srcs;
    else if (key == QLatin1String("headers"))
        target = headers;
    else if (key == QLatin1String("target"))
        target = outputfile;
    else
        return;
    // The key is taken off, so the operator is now first; list is used up on the way, and the
    // caller's tokens with it.
    list.removeFirst();

    const QString op = list.at(0);
    // With a.hdr and b.hdr in the list, "headers = x.hdr" leaves x.hdr alone, while "+=" would
    // leave all three.
    if (op == QLatin1String("="))
        ClearTreeItemChildren(target);
    else if (op != QLatin1String("+="))
        return;
    list.removeFirst();
    // Values are added in the order of the line, which is the order the compiler gets them in.
    while (!list.isEmpty())
        AddToProjectTree(target, list.takeFirst());
}

void TolvMainWindow::ClearTreeItemChildren(ProjectQTreeWidgetItem *tree)
{
    // The children are detached before they are deleted, and the list item itself stays. An editor
    // that belongs to a deleted entry stays open with no tree item.
    const QList<QTreeWidgetItem *> children = tree->takeChildren();
    qDeleteAll(children);
}

ProjectQTreeWidgetItem *TolvMainWindow::AddToProjectTree(QTreeWidgetItem *tree, const QString &NewItem)
{
    // Made as ProjectQTreeWidgetItem because slot_currentItemClicked casts to that type to reach
    // the entry's editor. The tree owns the item from addChild on.
    auto *item = new ProjectQTreeWidgetItem(0);
    item->setText(0, NewItem);
    tree->addChild(item);
    return item;
}

QTreeWidgetItem *TolvMainWindow::AddToProjectTree(QTreeWidgetItem *tree, QTreeWidgetItem *NewItem)
{
    tree->addChild(NewItem);
    return NewItem;
}

QStringList TolvMainWindow::GetTreeCommandLine(ProjectQTreeWidgetItem *tree)
{
    // The texts of the direct children, from top to bottom. Each becomes one argument as it
    // stands, so a path with a blank is not split.
    QStringList result;
    for (int i = 0; i < tree->childCount(); ++i)
        result << tree->child(i)->text(0);
    return result;
}

void TolvMainWindow::slot_newProject()
{
    const QString start = IdeSettings().value(QStringLiteral("projectpath"), QStringLiteral("./")).toString();
    const QString fileName = QFileDialog::getOpenFileName(this, tr("Open Project"), start, tr("project (*.tolv )"));
    // A cancelled dialog gives an empty name, which slot_openNewProject ignores.
    slot_openNewProject(fileName);
}

void TolvMainWindow::slot_openNewProject(QString fileName)
{
    if (fileName.isEmpty())
        return;
    // The open project's editor is closed first, so that its unsaved edits
    // are offered for saving; Cancel keeps the open project.
    if (EditWindows *previous = projects->GetHelper()) {
        // Disconnected before closing, because a save during close() would read the old project
        // into the tree once more.
        disconnect(previous, &EditWindows::signal_saved, this, &TolvMainWindow::slot_saveProjectFile);
        if (!previous->close()) {
            // The user kept the project, so later saves must refresh the tree again.
            connect(previous, &EditWindows::signal_saved, this, &TolvMainWindow::slot_saveProjectFile);
            return;
        }
    }
    IdeSettings().setValue(QStringLiteral("projectpath"), QFileInfo(fileName).absolutePath());
    // Set before the read, since slot_saveProjectFile takes the name from here.
    projectFile = fileName;
    slot_saveProjectFile();

    auto *editor = new EditWindows(this, projectFile);
    // Both sides are linked: the item finds its editor to bring it to the front, and the editor
    // knows its item.
    projects->SetHelper(editor);
    editor->SetTreeParent(projects);
    connect(editor, &EditWindows::signal_saved, this, &TolvMainWindow::slot_saveProjectFile);
    editor->show();
}

void TolvMainWindow::slot_importFilesToProject()
{
    auto *dialog = new NewProjectDialog(this);
    // A project from the dialog takes the same path as one picked by name, including the question
    // about unsaved edits.
    connect(dialog, &NewProjectDialog::signal_newProject, this, &TolvMainWindow::slot_openNewProject);
    dialog->show();
}

void TolvMainWindow::slot_currentItemClicked(QTreeWidgetItem *current, int column)
{
    Q_UNUSED(column)
    auto *item = dynamic_cast<ProjectQTreeWidgetItem *>(current);
    // Null when nothing was passed or the item is of another class.
    if (!item)
        return;
    const QString text = item->text(0);
    // An entry with an open editor gets that one raised, so a file is not opened twice from the
    // same entry.
    if (EditWindows *window = item->GetHelper()) {
        window->show();
        window->raise();
        window->activateWindow();
        window->setFocus();
        statusBar()->showMessage(tr("Bring to Front ") + text, 2000);
        return;
    }
    // Projects has no editor until a project is open; until then a click offers to open one.
    if (item == projects) {
        slot_newProject();
        return;
    }
    // Include paths, program files and the headings have neither ending, and a click on them does
    // nothing.
    if (text.contains(QLatin1String(".hdr")) || text.contains(QLatin1String(".tlv"))) {
        auto *window = new EditWindows(this, text);
        window->SetTreeParent(item);
        item->SetHelper(window);
        window->show();
        statusBar()->showMessage(tr("File loaded ") + text, 2000);
    }
}

void TolvMainWindow::slot_showContextMenu(const QPoint &pos)
{
    QMenu menu(this);
    menu.addAction(tr("&Delete"));
    menu.addAction(tr("&Add"));
    QAction *openWithAction = menu.addAction(tr("Open &With"));
    // exec waits for the choice and returns null when the menu is dismissed. The position is
    // relative to the tree's viewport, so it is mapped from there.
    QAction *chosen = menu.exec(ui->ProjectTreeWidget->viewport()->mapToGlobal(pos));
    if (!chosen)
        return;
    qDebug() << chosen->text();
    if (chosen != openWithAction)
        return;
    QStringList files;
    const auto selected = ui->ProjectTreeWidget->selectedItems();
    for (QTreeWidgetItem *item : selected) {
        // Compared in capitals so that any letter case of the endings counts; the text passed on
        // keeps its own spelling.
        const QString upper = item->text(0).toUpper();
        if (upper.contains(QLatin1String(".HDR")) || upper.contains(QLatin1String(".TLV")))
            files << item->text(0);
    }
    if (files.isEmpty())
        return;
    openWith(files);
}

void TolvMainWindow::openWith(const QStringList &files)
{
    IdeSettings settings;
    // Set to false by Cancel, which the returned text alone would not tell.
    bool ok = false;
    const QString program = QInputDialog::getText(
        this, tr("Editor"), tr("Edit With:"), QLineEdit::Normal,
        settings.value(QStringLiteral("open_with"), QStringLiteral("kate")).toString(), &ok);
    if (!ok)
        return;
    // Stored before the start is tried, so a name that cannot be started is still offered the next
    // time.
    settings.setValue(QStringLiteral("open_with"), program);
    // The program itself, each file one argument, no shell between; it
    // outlives the IDE.
    if (!QProcess::startDetached(program, files))
        statusBar()->showMessage(tr("Cannot start %1").arg(program), 5000);
}

void TolvMainWindow::slot_about()
{
    QMessageBox::about(this, tr("About Application"),
                       tr("Tolv Editor Project IDE\nEdits and builds Tolv control programs\nVersion 1.111"));
}

void TolvMainWindow::slot_notImplemented()
{
    QMessageBox box(this);
    box.setText(tr("This Function Has Not Yet Been Implemented yet"));
    box.exec();
}

void TolvMainWindow::slot_preference()
{
    // show() returns at once, so the dialog has to outlive this call and cannot be a local object.
    auto *dialog = new Preference(this);
    dialog->show();
}

void TolvMainWindow::slot_ftp()
{
    auto *ftp = new FtpWindow(this);
    ftp->show();
}

void TolvMainWindow::slot_helptolv()
{
    auto *help = new DialogHelp(this);
    help->show();
}

void TolvMainWindow::slot_viewAll()
{
    // Brings the project tree back after its dock was closed.
    ui->ProjectDockWidget->show();
}

void TolvMainWindow::closeEvent(QCloseEvent *event)
{
    // Each editor window asks about its unsaved edits; a Cancel keeps the IDE.
    const auto windows = findChildren<EditWindows *>(QString(), Qt::FindDirectChildrenOnly);
    for (EditWindows *window : windows) {
        // The first Cancel ends the loop. Editors closed before it stay closed, though the IDE
        // goes on.
        if (!window->close()) {
            event->ignore();
            return;
        }
    }
    event->accept();
}

// ---------------------------------------------------------------- build

void TolvMainWindow::appendOutput(const QString &text)
{
    // A cursor of its own writes at the end, so the user's cursor and selection are not moved. No
    // line end is added; callers bring their own.
    QTextCursor cursor(messageDisplay->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
}

void TolvMainWindow::echoArguments(const QStringList &arguments)
{
    // The blanks are for reading only. The process gets the list itself, so an argument with
    // blanks stays one argument.
    for (const QString &argument : arguments)
        appendOutput(argument + QLatin1Char(' '));
}

// Starts a tool and blocks until it ends, is stopped or fails. True means that it started and
// ended without a crash; the exit code has no part in that. The finished signal is delivered
// during the wait, so slot_endCompile has already shown the output when this returns.
bool TolvMainWindow::runTool(const QString &program, const QStringList &arguments)
{
    const QString name = QFileInfo(program).fileName();
    compilerProcess->setProgram(program);
    compilerProcess->setArguments(arguments);
    compilerProcess->start(QIODevice::ReadWrite);
    if (!compilerProcess->waitForStarted(toolTimeoutMs)) {
        // Both values are put in by one call, so a percent sign in the name is not taken for the
        // next placeholder.
        appendOutput(tr("\n%1 could not be started: %2\n").arg(name, compilerProcess->errorString()));
        // The wait can run out while the process is still starting. It is stopped here, or the
        // next run could not use it.
        if (compilerProcess->state() != QProcess::NotRunning) {
            compilerProcess->kill();
            compilerProcess->waitForFinished(toolTimeoutMs);
        }
        return false;
    }
    if (!compilerProcess->waitForFinished(toolTimeoutMs)) {
        // Noted before kill() changes the state: a tool still running was too slow, otherwise the
        // wait itself failed.
        const bool late = compilerProcess->state() != QProcess::NotRunning;
        if (late) {
            compilerProcess->kill();
            compilerProcess->waitForFinished(toolTimeoutMs);
            appendOutput(tr("\n%1 did not finish within %2 ms and was stopped.\n").arg(name).arg(toolTimeoutMs));
        } else {
            appendOutput(tr("\n%1 failed: %2\n").arg(name, compilerProcess->errorString()));
        }
        return false;
    }
    if (compilerProcess->exitStatus() == QProcess::CrashExit) {
        appendOutput(tr("\n%1 crashed: %2\n").arg(name, compilerProcess->errorString()));
        return false;
    }
    return true;
}

void TolvMainWindow::slot_build()
{
    // Cleared here and not for each tool, so the diagnostics of all tools in one build add up.
    ui->listWidgetErrors->clear();
    messageDisplay->clear();

    const QString compiler = ToolFolder() + QStringLiteral("/qTLcc");
    const QString linker = ToolFolder() + QStringLiteral("/qTLco");
    QString target;
    QString workingFolder = ToolFolder();
    // With several entries the last one wins. For /p/prog.co the working folder is /p and the
    // target /p/prog.co; with no entry the target stays empty and the tool folder is used.
    for (const QString &entry : GetTreeCommandLine(outputfile)) {
        const QFileInfo info(entry);
        workingFolder = info.absolutePath();
        target = workingFolder + QLatin1Char('/') + info.fileName();
    }
    const QStringList includes = GetTreeCommandLine(includepaths);
    const QStringList sources = GetTreeCommandLine(srcs);
    const QString stopped = tr("Build stopped.\n");

    // Checked first, because a process cannot start in a folder that is missing; this gives the
    // reason in plain words.
    if (!QFileInfo(workingFolder).isDir()) {
        appendOutput(tr("The target folder %1 does not exist.\n").arg(workingFolder) + stopped);
        return;
    }

    // The ending of the output file chooses the kind of build. An empty target comes this way too.
    if (!target.contains(QLatin1String(".tolvlst"), Qt::CaseInsensitive)) {
        // One intermediate file and one program file for all sources.
        const int dot = target.lastIndexOf(QLatin1Char('.'));
        // /p/prog.co gives /p/prog.p1. Without a dot, as with an empty target, a fixed name in the
        // working folder is used.
        const QString intermediate =
            dot >= 0 ? target.left(dot) + QStringLiteral(".p1") : QStringLiteral("./qtolvmgr.p1");
        appendOutput(tr("Compiling %1\n").arg(target.isEmpty() ? projectFile : target));
        // "+" binds tighter than "<<", so the option and its file form one argument: -I/p/inc
        // -o/p/prog.p1 a.tlv b.tlv.
        const QStringList arguments = QStringList(includes) << QStringLiteral("-o") + intermediate << sources;
        appendOutput(QLatin1Char('\n') + compiler + QLatin1Char(' '));
        echoArguments(arguments);
        // Relative source names are resolved from here. The setting stays on the shared process,
        // so the linker runs in the same folder.
        compilerProcess->setWorkingDirectory(workingFolder);
        if (!runTool(compiler, arguments)) {
            appendOutput(stopped);
            return;
        }
        if (target.isEmpty()) {
            // Nothing to link into: the linker would take the intermediate
            // file for its output.
            appendOutput(tr("The project has no output file: nothing was linked.\n"));
            return;
        }
        // For /p/prog.co the linker gets -o/p/prog.co and /p/prog.p1.
        const QStringList linkArguments{QStringLiteral("-o") + target, intermediate};
        echoArguments(linkArguments);
        if (!runTool(linker, linkArguments))
            appendOutput(stopped);
        return;
    }

    // Independent linking: one intermediate and one program file per source,
    // listed in the link list.
    QStringList bases;
    // One base for each source at the same index: /p/a.tlv gives /p/a, from which /p/a.p1 and
    // /p/a.co are formed.
    for (const QString &source : sources)
        bases << cutAtLast(source, QStringLiteral(".tlv"));
    // All sources are compiled before the first link. A tool that fails ends the build, and an
    // existing link list is left as it was.
    for (int i = 0; i < sources.size(); ++i) {
        appendOutput(tr("Compiling %1\n").arg(sources.at(i)));
        const QStringList arguments = QStringList(includes)
                                      << sources.at(i) << QStringLiteral("-o") + bases.at(i) + QStringLiteral(".p1");
        echoArguments(arguments);
        appendOutput(QStringLiteral("\n"));
        compilerProcess->setWorkingDirectory(workingFolder);
        if (!runTool(compiler, arguments)) {
            appendOutput(stopped);
            return;
        }
    }
    QByteArray linkList;
    for (const QString &base : qAsConst(bases)) {
        const QString program = base + QStringLiteral(".co");
        // Grows by one line for each program, such as /p/a.co, in the order of the sources.
        linkList += program.toLatin1() + '\n';
        const QStringList arguments{QStringLiteral("-o") + program, base + QStringLiteral(".p1")};
        echoArguments(arguments);
        if (!runTool(linker, arguments)) {
            appendOutput(stopped);
            return;
        }
    }
    QString error;
    // Reached once all programs are linked, so the list is not written for a build that stopped
    // halfway.
    if (!tarn::saveWholeFile(target, linkList, &error))
        appendOutput(tr("\nCannot write the link list %1: %2\n").arg(target, error));
}

void TolvMainWindow::slot_readErrors()
{
    // Just a sign of life. The text is left in the process for slot_endCompile; reading it here
    // would take it away from the diagnostics.
    appendOutput(tr("\nProcessing"));
}

void TolvMainWindow::slot_readNormal()
{
    // Leaves the output unread too, for the same reason.
    appendOutput(tr("\nProcessing"));
}

void TolvMainWindow::slot_endCompile(int exitCode)
{
    Q_UNUSED(exitCode)
    appendOutput(QStringLiteral("\n\n"));
    // Standard output comes first and errors after it, whatever order the tool wrote them in. A
    // tool that crashed or was killed gets here as well, so what it had written is still shown.
    for (const QString &line : outputLines(compilerProcess->readAllStandardOutput()))
        appendOutput(line + QLatin1Char('\n'));
    // The map sorts the lines and keeps one of each, so a message given twice is listed once.
    QMap<QString, int> diagnostics;
    for (QString line : outputLines(compilerProcess->readAllStandardError())) {
        appendOutput(line + QLatin1Char('\n'));
        if (line.contains(QLatin1String("error;")) || line.contains(QLatin1String("warning;"))) {
            // Quotes would otherwise end up in the file name that a click takes from this line.
            line.remove(QLatin1Char('"'));
            diagnostics.insert(line, -1);
        }
    }
    ui->listWidgetErrors->addItems(diagnostics.keys());
}

// Connected by its name: setupUi looks for slots called on_, then the object name, then the
// signal. Renaming the slot or the list widget would cut the link without a compile error.
void TolvMainWindow::on_listWidgetErrors_clicked(const QModelIndex &index)
{
    Q_UNUSED(index)
    QListWidgetItem *item = ui->listWidgetErrors->currentItem();
    if (!item)
        return;
    // A line such as "error;12;/p/a.tlv;text" splits into kind, line, file and message.
    const QStringList parts = item->text().split(QLatin1Char(';'));
    messageDisplay->clear();
    for (const QString &part : parts)
        appendOutput(part + QLatin1Char('\n'));
    // value() gives an empty string for a part that is absent, so a short line yields 0 and no
    // file instead of reading past the end.
    const int line = parts.value(1).toInt();
    const QString file = parts.value(2);

    bool shown = true;
    // One window serves all diagnostics: while it exists, it is sent to the next file instead of a
    // second one being opened.
    if (errorFiles) {
        shown = errorFiles->gotoFile(file);
    } else {
        errorFiles = new EditWindows(this, file);
        errorFiles->SetMainWindowParent(this);
    }
    // Left out when the file was not changed to, since the line number would then apply to another
    // file.
    if (shown)
        errorFiles->gotoLine(line);
    errorFiles->show();
    errorFiles->raise();
}
