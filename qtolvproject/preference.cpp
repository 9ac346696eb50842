/*
 * Loads the controller's address and login from IdeSettings into a form and stores them again when
 * the form is accepted. Before storing, slot_saveit checks that the settings file exists and that
 * group and others can neither read nor write it; otherwise nothing is stored.
 */
#include "preference.h"

#include "ideresources.h"
#include "idesettings.h"
#include "ui_preference.h"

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
    initIdeResources();
    ui->setupUi(this);
    IdeSettings settings;
    loadedAddress = settings.value(QStringLiteral("qnx.IP")).toString();
    ui->lineEditIPAddress->setText(loadedAddress);
    // Read back from the field, not copied from the setting, because the mask may alter the text;
    // slot_saveit compares against this to see whether the user changed it.
    loadedAddressText = ui->lineEditIPAddress->text();
    ui->lineEditUser->setText(settings.value(QStringLiteral("qnx.User")).toString());
    ui->lineEditPasswd->setText(settings.value(QStringLiteral("qnx.Password")).toString());
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &Preference::slot_saveit);
}

Preference::~Preference()
{
    delete ui;
}

void Preference::slot_saveit()
{
    // The store makes its file owner-only; the password must never sit in a
    // file that others can read, so a file that could not be narrowed stays
    // without it.
    IdeSettings settings;
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther
                                            | QFileDevice::WriteOther;
    // The IdeSettings constructor tries to create and narrow the file but reports no failure, so
    // the outcome is checked here.
    if (!QFileInfo::exists(settings.fileName()) || (QFile::permissions(settings.fileName()) & others)) {
        qCWarning(lcPreference) << "cannot make" << settings.fileName() << "owner-only";
        QMessageBox::warning(this, tr("Preferences"),
                             tr("The settings file %1 cannot be made private; the login was not saved.")
                                 .arg(settings.fileName()));
        return;
    }
    // The input mask turns an empty field into "..." and cannot hold a host name.
    QString address = ui->lineEditIPAddress->text();
    // An unchanged field gives back the stored value, even a host name the mask could not show. A
    // changed field without a digit, such as "...", is stored as empty.
    if (address == loadedAddressText)
        address = loadedAddress;
    else if (!address.contains(QRegularExpression(QStringLiteral("[0-9]"))))
        address.clear();
    settings.setValue(QStringLiteral("qnx.IP"), address);
    settings.setValue(QStringLiteral("qnx.User"), ui->lineEditUser->text());
    settings.setValue(QStringLiteral("qnx.Password"), ui->lineEditPasswd->text());
    // Asking with save() lets a failed write be shown to the user.
    if (!settings.save())
        QMessageBox::warning(this, tr("Preferences"),
                             tr("The settings file %1 cannot be written (%2); the login was not saved.")
                                 .arg(settings.fileName(), settings.errorString()));
}
