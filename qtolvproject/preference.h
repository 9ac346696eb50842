#pragma once
// The "Preferences" dialog: address and login of the legacy controller
// ("qnx.IP", "qnx.User", "qnx.Password" in the IDE's settings). The settings
// file is made readable and writable by its owner only before the password
// is written into it.
#include <QDialog>

class Ui_DialogPreference;

class Preference : public QDialog
{
    Q_OBJECT
public:
    explicit Preference(QWidget *parent = nullptr);
    ~Preference() override;

    // Makes the file at path (created when missing) owner-only; false when
    // that is not possible.
    static bool restrictToOwner(const QString &path);

public slots:
    void slot_saveit();

private:
    Ui_DialogPreference *ui;
    // The address as read and as the masked field shows it: a stored value
    // the mask cannot show (a host name) is written back unchanged.
    QString loadedAddress;
    QString loadedAddressText;
};
