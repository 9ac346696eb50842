#include "deleteinsertdialog.h"
#include "ui_deleteinsertdialog.h"

DeleteInsertDialog::DeleteInsertDialog(InputAction *condition, QWidget *parent)
    : QDialog(parent), condition(condition), ui(new Ui_DeleteInsertDialog)
{
    ui->setupUi(this);
    if (condition)
        *condition = NOTHING;
}

DeleteInsertDialog::~DeleteInsertDialog()
{
    delete ui;
}

int DeleteInsertDialog::getAction(int row, QString tagname, QWidget *parent)
{
    InputAction action = NOTHING;
    DeleteInsertDialog dialog(&action, parent);
    dialog.setWindowTitle(QStringLiteral("%1 %2").arg(tagname).arg(row, 0, 10));
    // exec() shows the window itself; shown before, it would not become
    // modal and the window behind it could be closed under the running dialog.
    dialog.exec();
    return action;
}

void DeleteInsertDialog::choose(InputAction action)
{
    if (condition)
        *condition = action;
    accept();
}

void DeleteInsertDialog::on_pushButtonCancel_clicked()
{
    choose(NOTHING);
}

void DeleteInsertDialog::on_pushButtonDelete_clicked()
{
    choose(DELETE);
}

void DeleteInsertDialog::on_pushButtonInsert_clicked()
{
    choose(INSERT);
}
