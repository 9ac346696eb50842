#pragma once
#include "veskor_global.h"

#include <QDialog>
#include <QString>

class Ui_MySqlConfDialog;

// Edits the connection parameters of an SQL database and the choice between
// the MySQL ("QMYSQL") and PostgreSQL ("QPSQL") drivers.
class VESKOR_EXPORT MySqlConfDialog : public QDialog
{
    Q_OBJECT

public:
    MySqlConfDialog(QString &address, QString &port, QString &database, QString &user, QString &password,
                    QString &driver, QWidget *parent = nullptr);
    ~MySqlConfDialog() override;

    // Runs the dialog modally; only after OK are the arguments overwritten.
    static bool GetInformation(QString &ipAddress, QString &port, QString &database, QString &user,
                               QString &passwd, QString &dtype, QWidget *parent = nullptr);

    bool Ok();

public slots:
    void slot_ok();
    void Postgresql();

private:
    bool tok;
    Ui_MySqlConfDialog *ui;
};
