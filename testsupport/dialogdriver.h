#pragma once
// Drives modal dialogs in widget tests: waits for a dialog to open (from a
// static call such as GetInformation, which runs its own event loop), fills
// its fields by object name and presses its buttons; grabs widgets to PNG so
// that what an operator sees can be looked at.
#include <QDialog>
#include <QDialogButtonBox>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

namespace tarntest {

// Calls handler with the next modal dialog that opens within timeoutMs (from
// the event loop, so install it before the call that runs the dialog). If no
// dialog opens, the handler is never called and dialogMissed() turns true.
void whenDialogOpens(const std::function<void(QDialog *)> &handler, int timeoutMs = 5000);
bool dialogMissed();

// The child named objectName of type T, or null.
template <class T>
T *child(QWidget *parent, const QString &objectName)
{
    return parent ? parent->findChild<T *>(objectName) : nullptr;
}

// Set a line edit, spin box, combo box (by text), check box or radio button
// found by object name; returns false when no such widget exists.
bool setField(QWidget *parent, const QString &objectName, const QVariant &value);
// The text or state of such a widget.
QVariant field(QWidget *parent, const QString &objectName);
// Clicks the button found by object name (or a QDialogButtonBox standard
// button when objectName is empty).
bool clickButton(QWidget *parent, const QString &objectName);
bool pressStandardButton(QWidget *parent, QDialogButtonBox::StandardButton which);

// Modal dialogs answered one after the other: each step answers one dialog,
// and the next step waits for the dialog that opens after it.
using DialogStep = std::function<void(QDialog *)>;

// What a run of steps saw: the titles of the dialogs in the order they
// opened, and the texts of the message boxes among them.
struct DialogRun
{
    QStringList titles;
    QStringList texts;
};

// Runs trigger with the steps answering the dialogs it opens; returns when
// every step has had its dialog or a dialog did not open in time.
DialogRun answerDialogs(const std::function<void()> &trigger, const QList<DialogStep> &steps);

// Chooses path in a file dialog; with removeAfterChoice the file is removed
// at once, so that it is gone when the program reads it.
DialogStep chooseFile(const QString &path, bool removeAfterChoice = false);
DialogStep acceptDialog();
DialogStep rejectDialog();
// Fills the plugin parameter dialog: the instance name, each parameter line
// added in turn, then OK.
DialogStep pluginParameters(const QString &instance, const QStringList &lines);

// Runs trigger and rejects the modal dialog it opens; that dialog's title, or
// an empty string when none opened within timeoutMs.
QString titleOfDialogFrom(const std::function<void()> &trigger, int timeoutMs = 3000);

// Saves a picture of the widget under the screenshots folder (TARN_SCREENSHOTS
// or <build>/screenshots) and returns its path.
QString grab(QWidget *widget, const QString &name);

} // namespace tarntest
