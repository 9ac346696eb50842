/*
 * Collects a plugin's instance name and parameter lines in a modal dialog. Lines go from the entry
 * field into the list widget, which holds them until GetArguments copies them out after OK. A file
 * path can be picked to complete the line being typed, and the path is stored in the application's
 * settings as the starting point for the next file dialog.
 */
#include "pluginparameters.h"
#include "ui_pluginparameters.h"

#include "checkedsettings.h"
#include "definitions.h"

#include <QFileDialog>
#include <QSettings>

namespace {
const QString fileGroup = QStringLiteral("DefaultFilePath");
const QString fileKey = QStringLiteral("FileDir");
const QString nullLine = QStringLiteral("null");

QString settingsPath()
{
    return Definitions::GetApplicationPath(Definitions::GetApplicationName());
}
} // namespace

PluginParameters::PluginParameters(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui_PluginParameters)
{
    ui->setupUi(this);
    // Made after the form's own accepted() -> accept(), so a line still in the
    // entry field joins the list before exec() returns.
    connect(ui->pushButtonAddParameters, SIGNAL(clicked()), this, SLOT(slotAddParameter()));
    connect(ui->pushButtonDeleteParameters, SIGNAL(clicked()), this, SLOT(slotDeleteParameter()));
    connect(ui->buttonBox, SIGNAL(accepted()), this, SLOT(slotAccepted()));
}

PluginParameters::~PluginParameters()
{
    delete ui;
}

bool PluginParameters::GetArguments(QString &instanceName, QStringList &parameters, QWidget *parent)
{
    PluginParameters dialog(parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;

    // item(i) returns null past the last row, which ends the loop.
    for (int i = 0; QListWidgetItem *item = dialog.ui->listWidgetParameters->item(i); ++i)
        parameters.append(item->text());
    // The test looks at the caller's whole list, so lines that were in it before the call also
    // keep "null" out.
    if (parameters.isEmpty())
        parameters.append(nullLine);

    instanceName = dialog.ui->lineEditUniqueInstance->text();
    if (instanceName.isEmpty())
        instanceName = nullLine;
    return true;
}

void PluginParameters::slotAddParameter()
{
    const QString line = ui->lineEditParameters->text();
    if (line.isEmpty())
        return;
    ui->listWidgetParameters->insertItem(0, line);
    ui->lineEditParameters->clear();
}

void PluginParameters::slotDeleteParameter()
{
    // Each deleted item leaves the list widget by itself; with no selection nothing happens.
    qDeleteAll(ui->listWidgetParameters->selectedItems());
}

void PluginParameters::slotAccepted()
{
    // An empty entry field adds nothing, so a line already added with the button is not entered
    // twice by OK.
    slotAddParameter();
}

void PluginParameters::on_pushButtonAddParametersFile_clicked()
{
    QString start;
    {
        // The inner scope closes this settings object before the file dialog opens and before the
        // second object writes to the same path.
        QSettings settings(settingsPath(), QSettings::IniFormat);
        settings.beginGroup(fileGroup);
        start = settings.value(fileKey, QStringLiteral("./")).toString();
    }

    const QString path = QFileDialog::getOpenFileName(this, tr("Open"), start, tr("Files (*)"));

    {
        tarn::CheckedSettings settings(settingsPath());
        settings.beginGroup(fileGroup);
        settings.setValue(fileKey, path);
        settings.saveOrReport();
    }
    // The operator types a key and "=" and picks the file for its value.
    ui->lineEditParameters->setText(ui->lineEditParameters->text() + path);
}
