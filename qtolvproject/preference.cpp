#include "preference.h"

#include "ui_preference.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSettings>

Q_LOGGING_CATEGORY(lcPreference, "tarn.qtolvproject.preference")

Preference::Preference(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui_DialogPreference)
{
    ui->setupUi(this);
    QSettings settings(QStringLiteral("talvorin"), QStringLiteral("qtolvproject"));
    loadedAddress = settings.value(QStringLiteral("qnx.IP")).toString();
    ui->lineEditIPAddress->setText(loadedAddress);
    loadedAddressText = ui->lineEditIPAddress->text();
    ui->lineEditUser->setText(settings.value(QStringLiteral("qnx.User")).toString());
    ui->lineEditPasswd->setText(settings.value(QStringLiteral("qnx.Password")).toString());
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &Preference::slot_saveit);
}

Preference::~Preference()
{
    delete ui;
}

bool Preference::restrictToOwner(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.exists() && !file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    file.close();
    return file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void Preference::slot_saveit()
{
    QSettings settings(QStringLiteral("talvorin"), QStringLiteral("qtolvproject"));
    // The password must never sit in a file that others can read.
    if (!restrictToOwner(settings.fileName())) {
        qCWarning(lcPreference) << "cannot make" << settings.fileName() << "owner-only";
        QMessageBox::warning(this, tr("Preferences"),
                             tr("The settings file %1 cannot be made private; the login was not saved.")
                                 .arg(settings.fileName()));
        return;
    }
    // The input mask turns an empty field into "..." and cannot hold a host name.
    QString address = ui->lineEditIPAddress->text();
    if (address == loadedAddressText)
        address = loadedAddress;
    else if (!address.contains(QRegularExpression(QStringLiteral("[0-9]"))))
        address.clear();
    settings.setValue(QStringLiteral("qnx.IP"), address);
    settings.setValue(QStringLiteral("qnx.User"), ui->lineEditUser->text());
    settings.setValue(QStringLiteral("qnx.Password"), ui->lineEditPasswd->text());
    settings.sync();
}
