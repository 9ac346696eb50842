/*
 * Lets the operator edit the MIS options in widgets that hold working copies, so the caller's
 * variables stay untouched while the dialog is open. The static function fills the widgets, runs
 * the dialog and copies the values back.
 */
#include "misoptionsdialog.h"

#include "ui_misoptionsdialog.h"

misoptionsdialog::misoptionsdialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui_misoptionsdialog)
{
    ui->setupUi(this);
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &misoptionsdialog::slot_ok);
}

misoptionsdialog::~misoptionsdialog()
{
    delete ui;
}

void misoptionsdialog::slot_ok()
{
    // GetInformation() reads this flag once exec() has returned, instead of the dialog's result
    // code.
    tok = true;
    accept();
}

bool misoptionsdialog::GetInformation(QTime &dayStart, QTime &shiftStart1, bool &twoShiftPerDay,
                                      QString &dbNameForMis, QWidget *parent)
{
    misoptionsdialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("MIS Options"));
    dialog.ui->timeEditDay->setTime(dayStart);
    dialog.ui->timeEditShift1->setTime(shiftStart1);
    if (twoShiftPerDay)
        dialog.ui->radioButton_2shift->setChecked(true);
    else
        dialog.ui->radioButton_3shift->setChecked(true);
    dialog.ui->lineEditDbName->setText(dbNameForMis);
    dialog.exec();
    if (!dialog.Ok())
        return false;
    dayStart = dialog.ui->timeEditDay->time();
    shiftStart1 = dialog.ui->timeEditShift1->time();
    // Only the two-shift button is read back; unchecked means three shifts.
    twoShiftPerDay = dialog.ui->radioButton_2shift->isChecked();
    dbNameForMis = dialog.ui->lineEditDbName->text();
    return true;
}
