#pragma once
#include <QDialog>

class platformconnection;
class Ui_KeyListDialog;

// The administrator's table of the bridge's key store: one row per key, the
// value editable as text. Changes stay in memory until the bridge next
// writes its stores.
class KeyListDialog : public QDialog
{
    Q_OBJECT
public:
    KeyListDialog(platformconnection *db, QWidget *parent = nullptr);
    ~KeyListDialog() override;

    void reloadTable();

public slots:
    void on_pushButtonDelete_clicked();
    void on_buttonBox_accepted();
    void slotCellchanged(int row, int column);

private:
    platformconnection *db;
    Ui_KeyListDialog *ui;
    bool m_filling = false;
};
