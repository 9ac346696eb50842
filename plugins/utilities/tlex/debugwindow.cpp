/*
 * Shows a program's run and sends the user's requests back to it. Reports enter through the
 * display slots, which update the position, load the file if it is not the one shown and move the
 * editor to the line; buttons and function keys leave as signals. The tree is the store of the
 * breakpoints: a file item holds its lines as children, and both the editor's marks and the map
 * for the interpreters are rebuilt from it. fileName names the text in the editor and changes only
 * after a file was read.
 */
#include "debugwindow.h"
#include "codeeditor.h"
#include "tlex.h"
#include "ui_debugwindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QKeySequence>
#include <QMessageBox>
#include <QShortcut>
#include <QTreeWidgetItem>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

DebugWindow::DebugWindow(TLex *plugin, int uniqueId, QWidget *parent)
    : QWidget(parent), vparent(plugin), uniqueId(uniqueId), ui(new Ui_DebugWindow)
{
    // Creates the widgets that the rest of the constructor uses, so it comes first. The
    // on_..._clicked slots have no connect here: code generated by uic links slots of that pattern
    // by name, so renaming a slot or its widget cuts the link without a compile error.
    ui->setupUi(this);

    textEdit = new CodeEditor(ui->groupBox);
    textEdit->setObjectName(QStringLiteral("textEdit"));
    textEdit->setFrameShape(QFrame::StyledPanel);
    textEdit->setFrameShadow(QFrame::Raised);
    textEdit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    ui->gridLayout->addWidget(textEdit, 2, 1, 11, 1);

    connect(this, &DebugWindow::signalSetCurrentFileBreakPoints, textEdit, &CodeEditor::updateBreakpoints);
    if (vparent)
        connect(this, &DebugWindow::signal_UnLoadUsFromThread, vparent, &PluginClass::slot_UnLoadUsFromThread);

    // The function keys run the same slots as the buttons. The shortcuts are children of the
    // window and act while it is the active one.
    const struct {
        const char *key;
        void (DebugWindow::*slot)();
    } keys[] = {
        {"F5", &DebugWindow::on_toolButtonGo_clicked},
        {"F9", &DebugWindow::on_toolButtonBreakPoint_clicked},
        {"F10", &DebugWindow::on_toolButtonSingleStep_clicked},
        {"F1", &DebugWindow::on_toolButtonReset_clicked},
    };
    for (const auto &key : keys) {
        auto *shortcut = new QShortcut(QKeySequence(QString::fromLatin1(key.key)), this);
        connect(shortcut, &QShortcut::activated, this, key.slot);
    }
}

DebugWindow::~DebugWindow()
{
    // Frees only the form object; the widgets are children of the window and go with it.
    delete ui;
}

void DebugWindow::setPosition(const QString &file, int line)
{
    ui->lineEditCurrentFile->setText(file + QLatin1Char('<') + QString::number(line) + QLatin1Char('>'));
}

QList<QTreeWidgetItem *> DebugWindow::fileItems() const
{
    QList<QTreeWidgetItem *> items;
    for (int i = 0; i < ui->treeWidgetBPS->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = ui->treeWidgetBPS->topLevelItem(i);
        if (item->type() == FileItem)
            items << item;
    }
    return items;
}

QTreeWidgetItem *DebugWindow::fileItem(const QString &path) const
{
    for (QTreeWidgetItem *item : fileItems()) {
        // The text is compared exactly, so two spellings of one path count as two files.
        if (item->text(0) == path)
            return item;
    }
    return nullptr;
}

QHash<int, int> DebugWindow::breakPointsOf(const QTreeWidgetItem *file)
{
    QHash<int, int> lines;
    for (int i = 0; i < file->childCount(); ++i) {
        const QTreeWidgetItem *child = file->child(i);
        if (child->type() != BreakPointItem)
            continue;
        const int line = child->text(0).toInt();
        // Key and value are the same line number; two children with the same line give one entry.
        lines.insert(line, line);
    }
    return lines;
}

bool DebugWindow::readSource(const QString &path, QString *text, QString *error)
{
    // Opened without waiting and tested before anything is read: a FIFO or a
    // device named as a source file is refused at once.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // Asks about the open descriptor, not the path, so the checks and the read concern the same
    // file even if the path is replaced meanwhile.
    struct stat status;
    if (::fstat(fd, &status) != 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        *error = tr("Not a regular file");
        ::close(fd);
        return false;
    }
    const QString tooLarge = tr("Larger than %1 bytes").arg(MaxSourceBytes);
    if (status.st_size > MaxSourceBytes) {
        *error = tooLarge;
        ::close(fd);
        return false;
    }
    QFile file;
    // Once open succeeds, QFile owns the descriptor and closes it on every later return. After a
    // failure it is still ours and is closed by hand.
    if (!file.open(fd, QIODevice::ReadOnly | QIODevice::Text, QFileDevice::AutoCloseHandle)) {
        *error = file.errorString();
        ::close(fd);
        return false;
    }
    // The file can grow after fstat, so the limit is checked again on what was read. One byte more
    // than allowed is asked for: 16777216 bytes read pass, 16777217 are refused, and a growing
    // file cannot fill the memory.
    const QByteArray bytes = file.read(MaxSourceBytes + 1);
    if (bytes.size() > MaxSourceBytes) {
        *error = tooLarge;
        return false;
    }
    *text = QString::fromUtf8(bytes);
    return true;
}

void DebugWindow::warnUnreadable(const QString &path, const QString &error)
{
    // Modal to the window, without an event loop of its own: the reports
    // come from inside a program's run, which must not be re-entered or
    // ended while the box is up.
    auto *box = new QMessageBox(QMessageBox::Warning, tr("Application"),
                                tr("Cannot read file %1:\n%2.").arg(path, error), QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void DebugWindow::slotLoadfile(QString FileName)
{
    QString text;
    QString error;
    if (!readSource(FileName, &text, &error)) {
        warnUnreadable(FileName, error);
        return;
    }
    fileName = FileName;
    // Loading a file again keeps its item and with it the breakpoints set earlier.
    if (!fileItem(fileName)) {
        auto *item = new QTreeWidgetItem(FileItem);
        item->setText(0, fileName);
        ui->treeWidgetBPS->addTopLevelItem(item);
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    textEdit->setPlainText(text);
    QApplication::restoreOverrideCursor();
    // Sent after the new text is in place, so the marks meet the lines they belong to. A file
    // without breakpoints sends an empty hash rather than nothing.
    for (QTreeWidgetItem *item : fileItems()) {
        const QHash<int, int> lines = breakPointsOf(item);
        if (item->text(0) == fileName)
            emit signalSetCurrentFileBreakPoints(lines);
    }
}

void DebugWindow::slotDisplayLocalValues(QString filename, int lineNumber, ZentVArray s1, ZentVArray s2, ZentVArray s3)
{
    setPosition(filename, lineNumber);
    // The file is read again only when the program moves to another one; steps within a file leave
    // the text alone.
    if (filename != fileName)
        slotLoadfile(filename);
    textEdit->gotoLine(lineNumber);
    ui->listWidget->clear();
    const ZentVArray *sources[] = {&s1, &s2, &s3};
    for (int i = 0; i < 3; ++i) {
        // An empty source is skipped but keeps its number: with s1 empty and s2 filled, the first
        // heading is "<Src 2>".
        if (sources[i]->isEmpty())
            continue;
        ui->listWidget->addItem(QStringLiteral("<Src %1>").arg(i + 1));
        for (const QVariant &value : *sources[i])
            ui->listWidget->addItem(value.toString());
    }
}

void DebugWindow::slotDisplayAboutToDoValues(QString filename, int lineNumber)
{
    setPosition(filename, lineNumber);
    // An empty name keeps the text shown and only moves the line in it.
    if (!filename.isEmpty() && filename != fileName)
        slotLoadfile(filename);
    textEdit->gotoLine(lineNumber);
}

void DebugWindow::DisplayPrint(QVariant v)
{
    ui->listWidgetPrint->insertItem(0, QStringLiteral("PRINT %1").arg(v.toString()));
    // New lines enter at the top, so the eleventh pushes out the oldest at the bottom. takeItem
    // gives up ownership, hence the delete.
    while (ui->listWidgetPrint->count() > PrintLines)
        delete ui->listWidgetPrint->takeItem(ui->listWidgetPrint->count() - 1);
}

void DebugWindow::DisplayAllFiles(QStringList files)
{
    // The warning box for an unreadable file does not hold up the loop: the others still load, and
    // the last one read stays in the editor.
    for (const QString &file : files)
        slotLoadfile(file);
}

// Toggles the breakpoint at the editor's line: one that exists is removed, and a new one is added
// only if none was there. With no file loaded, found is empty and nothing is added.
void DebugWindow::on_toolButtonBreakPoint_clicked()
{
    QList<QTreeWidgetItem *> found;
    for (QTreeWidgetItem *item : fileItems()) {
        if (item->text(0) == fileName)
            found << item;
    }
    const int line = textEdit->getLineNumber();
    bool removed = false;
    for (QTreeWidgetItem *item : qAsConst(found)) {
        // Runs backwards because takeChild moves the later children down by one index. The child
        // taken out belongs to the caller and is deleted.
        for (int i = item->childCount() - 1; i >= 0; --i) {
            QTreeWidgetItem *child = item->child(i);
            if (child->type() == BreakPointItem && child->text(0).toInt() == line) {
                delete item->takeChild(i);
                removed = true;
            }
        }
    }
    if (!removed) {
        for (QTreeWidgetItem *item : qAsConst(found)) {
            auto *child = new QTreeWidgetItem(BreakPointItem);
            // A number, so that the lines sort as numbers.
            child->setData(0, Qt::DisplayRole, line);
            item->addChild(child);
        }
    }
    // The map goes out complete after each toggle, with an empty hash for a file without
    // breakpoints, so the removal of a file's last one is reported too.
    QMap<QString, QHash<int, int>> all;
    for (QTreeWidgetItem *item : fileItems()) {
        const QHash<int, int> lines = breakPointsOf(item);
        all.insert(item->text(0), lines);
        if (item->text(0) == fileName)
            emit signalSetCurrentFileBreakPoints(lines);
    }
    emit signalSetBreakPoints(all);
}

void DebugWindow::on_toolButtonReset_clicked()
{
    emit signalReset();
}

void DebugWindow::on_toolButtonSingleStep_clicked()
{
    emit signalStep();
}

void DebugWindow::on_toolButtonGo_clicked()
{
    emit signalGo();
}

void DebugWindow::on_treeWidgetBPS_itemClicked(QTreeWidgetItem *item, int column)
{
    if (!item || column != 0)
        return;
    if (item->type() == FileItem) {
        slotLoadfile(item->text(0));
        return;
    }
    // A breakpoint item carries only its line number; the path comes from its parent.
    QTreeWidgetItem *file = item->parent();
    if (item->type() != BreakPointItem || !file)
        return;
    const QString path = file->text(0);
    const int line = item->text(0).toInt();
    slotLoadfile(path);
    textEdit->gotoLine(line);
    setPosition(path, line);
}

void DebugWindow::closeEvent(QCloseEvent *event)
{
    // Only a request carrying the instance's id; the window does not delete itself here.
    emit signal_UnLoadUsFromThread(uniqueId);
    QWidget::closeEvent(event);
}
