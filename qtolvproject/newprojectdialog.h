#pragma once
// The "New Tolv Project" dialog: the operator picks headers, sources, a
// target and a project file name; on OK the project file is written and
// signal_newProject names it. The lists of the last written project and the
// last chosen names come back in the next dialog (IdeSettings).
#include <QDialog>
#include <QMap>
#include <QString>

namespace Ui {
class NewProjectDialog;
}

class NewProjectDialog : public QDialog
{
    Q_OBJECT

public:
    explicit NewProjectDialog(QWidget *parent = nullptr);
    ~NewProjectDialog() override;

public slots:
    void slot_newHeaders();
    void slot_newSources();
    void slot_deleteHeaders();
    void slot_deleteSources();
    void slot_newProjectFile();
    void slot_newTargetFile();
    void slot_createFile();
    void on_checkBoxIndependentLink_clicked();
    // One "-I<folder>" option per distinct folder of the headers.
    void setIncludePathDisplay();

signals:
    // The written project file, named as typed.
    void signal_newProject(QString projectFile);

private:
    Ui::NewProjectDialog *ui;
    QMap<QString, QString> includesMaps;
};
