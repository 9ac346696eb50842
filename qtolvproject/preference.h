#pragma once
// The "Preferences" dialog: address and login of the legacy controller
// ("qnx.IP", "qnx.User", "qnx.Password" in the IDE's settings). The password
// is written only into a settings file that its owner alone can read.
#include <QDialog>

class Ui_DialogPreference;

class Preference : public QDialog
{
    Q_OBJECT
public:
    explicit Preference(QWidget *parent = nullptr);
    ~Preference() override;

public slots:
    void slot_saveit();

private:
    Ui_DialogPreference *ui;
    // The address as read and as the masked field shows it: a stored value
    // the mask cannot show (a host name) is written back unchanged.
    QString loadedAddress;
    QString loadedAddressText;
};
