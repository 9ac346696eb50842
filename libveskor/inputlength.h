#pragma once
#include "veskor_global.h"

#include <QDialog>
#include <QString>
#include <QVariant>

class Ui_InputLength;

// The value editor: on OK it writes the typed value, as many times as the
// length says, into a publication from an index, with the tag "local".
// Callers show it without waiting for it.
class VESKOR_EXPORT InputLength : public QDialog
{
    Q_OBJECT
public:
    InputLength(QString tag, int index, QVariant value, QString title, QWidget *parent = nullptr);
    ~InputLength() override;

    // Points the dialog at another publication, index and value; the length
    // goes back to 1.
    void setDialog(QString tag, int index, QVariant value, QString title);

public slots:
    void on_buttonBox_accepted();
    void on_buttonBox_rejected();

private:
    QString tag;
    int index;
    Ui_InputLength *ui;
};
