#pragma once
// Shared set-up of the IDE's widget tests: the native settings of the IDE
// and its editor windows in a throw-away folder, and answers to the file
// dialogs and message boxes that the IDE opens.
#include <QMessageBox>
#include <QString>
#include <QStringList>

namespace idetest {

// Sends the native settings (user scope) into dir; call before any window
// or dialog of the IDE is made.
void redirectSettings(const QString &dir);
// The path of the IDE's own settings file ("talvorin/qtolvproject").
QString ideSettingsFile();

// The next file dialog chooses these files (all in one folder; one name for
// a save dialog) and is accepted. With start set, the folder the dialog
// opened in is written there.
void chooseFiles(const QStringList &files, QString *start = nullptr);
// The next file dialog is cancelled.
void cancelFileDialog();
// The next message box is answered with button; its title and text are
// kept when asked for.
void answerMessageBox(QMessageBox::StandardButton button, QString *title = nullptr, QString *text = nullptr);

} // namespace idetest
