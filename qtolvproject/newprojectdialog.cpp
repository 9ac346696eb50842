/*
 * Gathers header and source paths, a project name and a target in a dialog and writes them as a
 * text project file on OK. The choosers fill the list widgets, and the "-I" options are derived
 * afresh from the header list when the slots change it and once more before writing. IdeSettings
 * carries choices from one dialog to the next: picked folders and names are stored at once, the
 * two lists only after the project file was written. The signal naming the file comes last.
 */
#include "newprojectdialog.h"
#include "ui_newprojectdialog.h"

#include "ideresources.h"
#include "idesettings.h"
#include "filesave.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

namespace {
// Array and entry names go in pairs: readArray and writeArray must get the same pair, or the
// stored list is not found again.
const char HeaderArray[] = "newprojectheader";
const char HeaderEntry[] = "tempheader";
const char SourceArray[] = "newprojectsource";
const char SourceEntry[] = "tempsrc";

QStringList readArray(QSettings &settings, const char *array, const char *entry)
{
    QStringList values;
    // An array that was never stored has size 0, which gives an empty list.
    const int size = settings.beginReadArray(QLatin1String(array));
    for (int i = 0; i < size; ++i) {
        settings.setArrayIndex(i);
        values << settings.value(QLatin1String(entry)).toString();
    }
    // Without endArray the settings object would stay inside the array, and later keys would be
    // looked up there.
    settings.endArray();
    return values;
}

void writeArray(QSettings &settings, const char *array, const char *entry, const QStringList &values)
{
    // The old array goes first: writing two values over five would otherwise leave entries 3 to 5
    // behind in the store.
    settings.remove(QLatin1String(array));
    settings.beginWriteArray(QLatin1String(array), values.size());
    for (int i = 0; i < values.size(); ++i) {
        settings.setArrayIndex(i);
        settings.setValue(QLatin1String(entry), values.at(i));
    }
    settings.endArray();
}

QStringList texts(const QListWidget *list)
{
    QStringList result;
    for (int i = 0; i < list->count(); ++i)
        result << list->item(i)->text();
    return result;
}

// The text cut at the last occurrence of ending (any case; kept whole
// without one), with replacement appended.
QString replaceEnding(const QString &text, const QString &ending, const QString &replacement)
{
    // With ".co" as the ending, "./demo.CO" becomes "./demo" plus the replacement, so
    // "./demo.tolvlst".
    const int at = text.lastIndexOf(ending, -1, Qt::CaseInsensitive);
    return (at >= 0 ? text.left(at) : text) + replacement;
}
} // namespace

NewProjectDialog::NewProjectDialog(QWidget *parent) : QDialog(parent), ui(new Ui::NewProjectDialog)
{
    initIdeResources();
    ui->setupUi(this);
    // The check box slot is missing here because setupUi connects it through its on_object_signal
    // name. A second connect would run it twice: "a.co" would become "a.tolvlst" and then
    // "a.tolvlst.tolvlst".
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &NewProjectDialog::slot_createFile);
    connect(ui->pushButtonAddHeaders, &QPushButton::clicked, this, &NewProjectDialog::slot_newHeaders);
    connect(ui->pushButtonAddSource, &QPushButton::clicked, this, &NewProjectDialog::slot_newSources);
    connect(ui->pushButtonDeleteHeaders, &QPushButton::clicked, this, &NewProjectDialog::slot_deleteHeaders);
    connect(ui->pushButtonDeleteSource, &QPushButton::clicked, this, &NewProjectDialog::slot_deleteSources);
    connect(ui->pushButtonProject, &QPushButton::clicked, this, &NewProjectDialog::slot_newProjectFile);
    connect(ui->pushButtonTarget, &QPushButton::clicked, this, &NewProjectDialog::slot_newTargetFile);

    IdeSettings settings;
    ui->lineEditProject->setText(
        settings.value(QStringLiteral("projectfile"), QStringLiteral("./NewProject.tolv")).toString());
    ui->lineEditTarget->setText(
        settings.value(QStringLiteral("targetfile"), QStringLiteral("./NewTqarget.co")).toString());
    for (const QString &header : readArray(settings, HeaderArray, HeaderEntry))
        ui->listWidgetHeaders->insertItem(0, header);
    for (const QString &source : readArray(settings, SourceArray, SourceEntry))
        ui->listWidgetSources->insertItem(0, source);
    // The include options are not stored; they follow from the headers just loaded, so this comes
    // after them.
    setIncludePathDisplay();
}

NewProjectDialog::~NewProjectDialog()
{
    delete ui;
}

void NewProjectDialog::setIncludePathDisplay()
{
    // The map holds the options that are written, and the text box only mirrors it. Two headers
    // "lib/a.hdr" and "lib/b.hdr" give a single option for "lib"; a relative path is resolved
    // against the current folder.
    includesMaps.clear();
    ui->plainTextEditInclude->clear();
    for (const QString &header : texts(ui->listWidgetHeaders)) {
        const QString option = QStringLiteral("-I") + QFileInfo(header).absolutePath();
        if (includesMaps.contains(option))
            continue;
        includesMaps.insert(option, option);
        ui->plainTextEditInclude->appendPlainText(option);
    }
}

void NewProjectDialog::slot_newHeaders()
{
    IdeSettings settings;
    // A cancelled chooser returns an empty list, so the loop adds nothing and the remembered
    // folder stays.
    const QStringList files = QFileDialog::getOpenFileNames(
        this, tr("Open File"), settings.value(QStringLiteral("headerpath"), QStringLiteral("./")).toString(),
        tr("Projects (*.hdr)"));
    for (const QString &file : files) {
        ui->listWidgetHeaders->insertItem(0, file);
        settings.setValue(QStringLiteral("headerpath"), QFileInfo(file).path());
    }
    setIncludePathDisplay();
}

void NewProjectDialog::slot_newSources()
{
    IdeSettings settings;
    const QStringList files = QFileDialog::getOpenFileNames(
        this, tr("Open File"), settings.value(QStringLiteral("sourcepath"), QStringLiteral("./")).toString(),
        tr("Projects (*.tlv)"));
    for (const QString &file : files) {
        ui->listWidgetSources->insertItem(0, file);
        settings.setValue(QStringLiteral("sourcepath"), QFileInfo(file).path());
    }
}

void NewProjectDialog::slot_deleteHeaders()
{
    // Deleting an item also takes it out of its list widget. selectedItems returns a list of its
    // own, so the deletions do not disturb the walk over it.
    qDeleteAll(ui->listWidgetHeaders->selectedItems());
    setIncludePathDisplay();
}

void NewProjectDialog::slot_deleteSources()
{
    // Sources have no part in the include options, so nothing is refreshed.
    qDeleteAll(ui->listWidgetSources->selectedItems());
}

void NewProjectDialog::slot_newProjectFile()
{
    IdeSettings settings;
    const QString file = QFileDialog::getSaveFileName(
        this, tr("Open File"),
        settings.value(QStringLiteral("projectfile"), QStringLiteral("./NewProject.tolv")).toString(),
        tr("Projects (*.tolv)"));
    if (file.isEmpty())
        return;
    ui->lineEditProject->setText(file);
    // Stored at the time of choosing, so the next dialog offers this name even if this one is
    // cancelled.
    settings.setValue(QStringLiteral("projectfile"), file);
}

void NewProjectDialog::slot_newTargetFile()
{
    IdeSettings settings;
    const QString file = QFileDialog::getSaveFileName(
        this, tr("Open File"),
        settings.value(QStringLiteral("targetfile"), QStringLiteral("./NewTqarget.co")).toString(),
        tr("Projects (*.co)"));
    if (file.isEmpty())
        return;
    ui->lineEditTarget->setText(file);
    settings.setValue(QStringLiteral("targetfile"), file);
}

void NewProjectDialog::on_checkBoxIndependentLink_clicked()
{
    // Checking the box turns a ".co" ending into ".tolvlst", and unchecking turns it back; a
    // target with neither ending just gets the new one appended.
    const QString target = ui->lineEditTarget->text();
    if (ui->checkBoxIndependentLink->isChecked())
        ui->lineEditTarget->setText(replaceEnding(target, QStringLiteral(".co"), QStringLiteral(".tolvlst")));
    else
        ui->lineEditTarget->setText(replaceEnding(target, QStringLiteral(".tolvlst"), QStringLiteral(".co")));
}

void NewProjectDialog::slot_createFile()
{
    setIncludePathDisplay();
    const QString name = ui->lineEditProject->text();
    const QStringList headers = texts(ui->listWidgetHeaders);
    const QStringList sources = texts(ui->listWidgetSources);

    // The whole text is built in memory before the file is touched. The map walk gives the include
    // lines in sorted order; headers and sources keep the order of their lists.
    QByteArray text;
    for (const QString &option : qAsConst(includesMaps))
        text += "includes += " + option.toUtf8() + '\n';
    text += "target = " + ui->lineEditTarget->text().toUtf8() + '\n';
    for (const QString &header : headers)
        text += "headers += " + header.toUtf8() + '\n';
    for (const QString &source : sources)
        text += "sources += " + source.toUtf8() + '\n';

    // A failed write neither cuts an existing project nor opens a broken one.
    QString error;
    if (!tarn::saveWholeFile(name, text, &error)) {
        QMessageBox::warning(this, tr("Application"), tr("Cannot write file %1:\n%2.").arg(name, error));
        return;
    }
    // The lists of the last written project come back in the next dialog.
    IdeSettings settings;
    // Reached only after a successful write, so a failed one leaves the stored lists as they were.
    writeArray(settings, HeaderArray, HeaderEntry, headers);
    writeArray(settings, SourceArray, SourceEntry, sources);
    // Emitted last, when the file is in place for a receiver that opens it.
    emit signal_newProject(name);
}
