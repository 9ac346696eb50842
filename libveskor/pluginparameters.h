#pragma once
#include "veskor_global.h"

#include <QDialog>
#include <QString>
#include <QStringList>

class Ui_PluginParameters;

// Asks the operator for the name of a new plugin instance and its parameter
// lines. Every line enters the list at the top, so the lines come back newest
// first.
class VESKOR_EXPORT PluginParameters : public QDialog
{
    Q_OBJECT

public:
    explicit PluginParameters(QWidget *parent = nullptr);
    ~PluginParameters() override;

    // Runs the dialog modally. Only after OK are the arguments written: the
    // list's lines are appended to parameters (["null"] when there is none at
    // all) and instanceName becomes the typed name ("null" when left empty).
    static bool GetArguments(QString &instanceName, QStringList &parameters, QWidget *parent = nullptr);

public slots:
    void slotAddParameter();
    void slotDeleteParameter();
    void slotAccepted();
    void on_pushButtonAddParametersFile_clicked();

private:
    Ui_PluginParameters *ui;
};
