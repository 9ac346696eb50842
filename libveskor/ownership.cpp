/*
 * Keeps three radio buttons in step with a stored mode and row. A click stores its mode and calls
 * ReSetDisplays, which redraws the buttons and reports the change; construction and NewSelecton go
 * through the same method with first at 0, so they only redraw.
 */
#include "ownership.h"
#include "ui_ownership.h"

OwnerShip::OwnerShip(int row, QString mode, QWidget *parent)
    : QWidget(parent)
    , ui(new Ui_OwnerShip)
    , vtypeName(mode)
    , row(row)
    , first(0)
{
    ui->setupUi(this);
    ReSetDisplays();
}

OwnerShip::~OwnerShip()
{
    delete ui;
}

void OwnerShip::ReSetDisplays()
{
    if (vtypeName == QLatin1String("Local")) {
        // setChecked does not emit clicked, so the click slots are not entered again from here.
        ui->radioButtonLocal->setChecked(true);
        ui->radioButtonOwner->setChecked(false);
        ui->radioButtonDefault->setChecked(false);
    } else if (vtypeName == QLatin1String("Owner")) {
        ui->radioButtonOwner->setChecked(true);
        ui->radioButtonLocal->setChecked(false);
        ui->radioButtonDefault->setChecked(false);
    } else {
        // Other text, an empty one included, falls back to this mode, so Changed carries one of
        // three names.
        vtypeName = QStringLiteral("NotEntered");
        ui->radioButtonDefault->setChecked(true);
        ui->radioButtonOwner->setChecked(false);
        ui->radioButtonLocal->setChecked(false);
    }
    if (first != 0)
        emit Changed(row, vtypeName);
    first = 1;
}

void OwnerShip::NewSelecton(int Row, QString Vtype)
{
    // Must come before ReSetDisplays, or the move to another row would be reported as an
    // operator's change.
    first = 0;
    row = Row;
    vtypeName = Vtype;
    ReSetDisplays();
}

void OwnerShip::on_radioButtonOwner_clicked()
{
    vtypeName = QStringLiteral("Owner");
    ReSetDisplays();
}

void OwnerShip::on_radioButtonLocal_clicked()
{
    vtypeName = QStringLiteral("Local");
    ReSetDisplays();
}

void OwnerShip::on_radioButtonDefault_clicked()
{
    vtypeName = QStringLiteral("NotEntered");
    ReSetDisplays();
}
