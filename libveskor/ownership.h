#pragma once
#include "veskor_global.h"

#include <QString>
#include <QWidget>

class Ui_OwnerShip;

// Three-way selector of a publication name's ownership mode: "Owner", "Local"
// or "NotEntered". An operator's click emits Changed(row, mode); pointing the
// selector at another row with NewSelecton emits nothing.
class VESKOR_EXPORT OwnerShip : public QWidget
{
    Q_OBJECT

public:
    OwnerShip(int row, QString mode, QWidget *parent = nullptr);
    ~OwnerShip() override;

signals:
    void Changed(int row, QString mode);

public slots:
    void NewSelecton(int Row, QString Vtype);
    void on_radioButtonOwner_clicked();
    void on_radioButtonLocal_clicked();
    void on_radioButtonDefault_clicked();
    void ReSetDisplays();

private:
    Ui_OwnerShip *ui;
    QString vtypeName;
    int row;
    int first;
};
