/*
 * Works out the straight line through two typed points and shows its slope and offset as text.
 * Each click on the calculate button reads the four input fields afresh, so nothing is carried
 * over from one calculation to the next.
 */
#include "dialogcalc.h"
#include "ui_dialogcalc.h"

DialogCalc::DialogCalc(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui_DialogCalc)
{
    ui->setupUi(this);
}

DialogCalc::~DialogCalc()
{
    delete ui;
}

void DialogCalc::compute()
{
}

void DialogCalc::on_pushButtonCalc_clicked()
{
    // Text that is no number reads as 0.
    const double y1 = ui->lineEditDbx1->text().toDouble();
    const double y2 = ui->lineEditDbxN->text().toDouble();
    const double rise = y2 - y1;

    const double x1 = ui->lineEditPosition1->text().toDouble();
    const double x2 = ui->lineEditPositionN->text().toDouble();
    const double run = x2 - x1;

    // Equal positions give no slope, and a NaN run fails both comparisons as well; the previous
    // results then stay on display.
    if (!(run > 0 || run < 0))
        return;

    const double slope = rise / run;
    ui->lineEditSlope->setText(QStringLiteral("Slope = %1").arg(slope, 0, 'g', -1, QLatin1Char(' ')));
    ui->lineEditSlope->setCursorPosition(0);

    // Positions 1 and 3 with databoxes 3 and 7 give slope 4 / 2 = 2 and offset 3 - 2 * 1 = 1.
    const double intercept = y1 - slope * x1;
    ui->lineEditOffset->setText(QStringLiteral("Offest = %1").arg(intercept, 0, 'g', -1, QLatin1Char(' ')));
    ui->lineEditOffset->setCursorPosition(0);
}

void DialogCalc::on_lineEditDbx1_returnPressed()
{
}

void DialogCalc::on_lineEditPosition1_returnPressed()
{
}

void DialogCalc::on_lineEditDbxN_returnPressed()
{
}

void DialogCalc::on_lineEditPositionN_returnPressed()
{
}
