/*
 * Points the settings at a test folder and answers dialogs through handlers given to
 * whenDialogOpens. The answer functions only register a handler, so a test calls them before the
 * action that opens the dialog, and any pointer passed for a result must stay valid until that
 * handler has run.
 */
#include "idetestenv.h"

#include "dialogdriver.h"
#include "idesettings.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QSettings>
#include <QTest>

namespace idetest {

void redirectSettings(const QString &dir)
{
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir);
}

QString ideSettingsFile()
{
    return IdeSettings().fileName();
}

void chooseFiles(const QStringList &files, QString *start)
{
    tarntest::whenDialogOpens([files, start](QDialog *dialog) {
        auto *chooser = qobject_cast<QFileDialog *>(dialog);
        if (!chooser) {
            QFAIL("a file dialog was expected");
            return;
        }
        if (start)
            *start = chooser->directory().absolutePath();
        chooser->setDirectory(QFileInfo(files.value(0)).absolutePath());
        QStringList names;
        for (const QString &file : files)
            names << QStringLiteral("\"%1\"").arg(QFileInfo(file).fileName());
        auto *edit = chooser->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        // Several files become quoted names in one field, such as "a.txt" "b.txt"; these are bare
        // names, so they rely on the folder set above.
        if (files.size() == 1 || !edit)
            chooser->selectFile(files.value(0));
        else
            edit->setText(names.join(QLatin1Char(' ')));
        // QFileDialog::accept is protected; the call through QDialog is allowed and, being
        // virtual, still runs the file dialog's own version.
        static_cast<QDialog *>(chooser)->accept();
    });
}

void cancelFileDialog()
{
    tarntest::whenDialogOpens([](QDialog *dialog) { dialog->reject(); });
}

void answerMessageBox(QMessageBox::StandardButton button, QString *title, QString *text)
{
    tarntest::whenDialogOpens([button, title, text](QDialog *dialog) {
        auto *box = qobject_cast<QMessageBox *>(dialog);
        if (!box) {
            dialog->reject();
            return;
        }
        if (title)
            *title = box->windowTitle();
        if (text)
            *text = box->text();
        // A box without the wanted button is rejected, so that it still closes.
        if (QAbstractButton *b = box->button(button))
            b->click();
        else
            box->reject();
    });
}

} // namespace idetest
