#pragma once
// The control-language reference ("&Tolv" in the Help menu), compiled into
// the program's resources.
#include <QDialog>

namespace Ui {
class DialogHelp;
}

class DialogHelp : public QDialog
{
    Q_OBJECT

public:
    explicit DialogHelp(QWidget *parent = nullptr);
    ~DialogHelp() override;

private:
    Ui::DialogHelp *ui;
};
