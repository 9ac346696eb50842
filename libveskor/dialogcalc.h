#pragma once
#include "veskor_global.h"

#include <QDialog>

class Ui_DialogCalc;

// Two-point calculator: from two (databox, position) pairs it shows the slope
// and the offset of the straight line databox = slope * position + offset.
class VESKOR_EXPORT DialogCalc : public QDialog
{
    Q_OBJECT

public:
    explicit DialogCalc(QWidget *parent = nullptr);
    ~DialogCalc() override;

    void compute();

public slots:
    void on_pushButtonCalc_clicked();
    void on_lineEditDbx1_returnPressed();
    void on_lineEditPosition1_returnPressed();
    void on_lineEditDbxN_returnPressed();
    void on_lineEditPositionN_returnPressed();

private:
    Ui_DialogCalc *ui;
};
