#pragma once
#include "veskor_global.h"

#include <QDialog>
#include <QString>

class Ui_DeleteInsertDialog;

// The choice between deleting and inserting an element of a publication.
class VESKOR_EXPORT DeleteInsertDialog : public QDialog
{
    Q_OBJECT
public:
    enum InputAction { NOTHING = 0, INSERT = 1, DELETE = 2 };
    Q_ENUM(InputAction)

    // Writes NOTHING into *condition when it is given; the buttons write the
    // operator's choice there.
    explicit DeleteInsertDialog(InputAction *condition, QWidget *parent = nullptr);
    ~DeleteInsertDialog() override;

    // Asks, modally, what to do at row of tagname; NOTHING when the window is
    // closed without a choice.
    static int getAction(int row, QString tagname, QWidget *parent = nullptr);

public slots:
    void on_pushButtonCancel_clicked();
    void on_pushButtonDelete_clicked();
    void on_pushButtonInsert_clicked();

private:
    void choose(InputAction action);

    InputAction *condition;
    Ui_DeleteInsertDialog *ui;
};
