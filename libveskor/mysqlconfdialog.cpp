#include "mysqlconfdialog.h"
#include "ui_mysqlconfdialog.h"

namespace {

const char *const kMySqlPort = "3306";
const char *const kPostgresPort = "5432";

// Shows a stored value in a field with an input mask. A value the mask would
// change (a host name in the address field, a five-digit port) is shown
// without the mask, so that OK hands back exactly what was stored.
void setMaskedText(QLineEdit *edit, const QString &value)
{
    edit->setText(value);
    if (edit->text() != value) {
        edit->setInputMask(QString());
        edit->setText(value);
    }
}

} // namespace

MySqlConfDialog::MySqlConfDialog(QString &address, QString &port, QString &database, QString &user,
                                 QString &password, QString &driver, QWidget *parent)
    : QDialog(parent)
    , tok(false)
    , ui(new Ui_MySqlConfDialog)
{
    ui->setupUi(this);

    setMaskedText(ui->lineEditIP, address);
    setMaskedText(ui->lineEditPort, port);
    ui->lineEditDatabase->setText(database);
    ui->lineEditUser->setText(user);
    ui->lineEditPasswd->setText(password);

    connect(ui->buttonBox, SIGNAL(accepted()), this, SLOT(slot_ok()));
    connect(ui->checkBoxPostgresql, SIGNAL(clicked()), this, SLOT(Postgresql()));

    ui->checkBoxPostgresql->setChecked(driver.contains(QLatin1String("QPSQL")));

    // The stored port stands as it is; only an empty one shows the driver's default.
    if (port.isEmpty())
        ui->lineEditPort->setText(QLatin1String(ui->checkBoxPostgresql->isChecked() ? kPostgresPort : kMySqlPort));
}

MySqlConfDialog::~MySqlConfDialog()
{
    delete ui;
}

bool MySqlConfDialog::GetInformation(QString &ipAddress, QString &port, QString &database, QString &user,
                                     QString &passwd, QString &dtype, QWidget *parent)
{
    MySqlConfDialog dialog(ipAddress, port, database, user, passwd, dtype, parent);
    dialog.setWindowTitle(QStringLiteral("SQL Properties"));
    dialog.exec();
    if (dialog.Ok()) {
        ipAddress = dialog.ui->lineEditIP->text();
        port = dialog.ui->lineEditPort->text();
        database = dialog.ui->lineEditDatabase->text();
        user = dialog.ui->lineEditUser->text();
        passwd = dialog.ui->lineEditPasswd->text();
        dtype = dialog.ui->checkBoxPostgresql->isChecked() ? QStringLiteral("QPSQL") : QStringLiteral("QMYSQL");
    }
    return dialog.Ok();
}

bool MySqlConfDialog::Ok()
{
    return tok;
}

void MySqlConfDialog::slot_ok()
{
    tok = true;
    accept();
}

void MySqlConfDialog::Postgresql()
{
    ui->lineEditPort->setText(QLatin1String(ui->checkBoxPostgresql->isChecked() ? kPostgresPort : kMySqlPort));
}
