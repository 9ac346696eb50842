#pragma once
#include <QString>
#include <initializer_list>

class QBoxLayout;
class QComboBox;
class QDialog;
class QLineEdit;
class QWidget;

// Form helpers shared by the element property dialogs.
namespace propertyform {

// Puts a stored size ("200px", "50%") into its number field and unit list:
// a text with "px" selects "px", else one with "%" selects "%", each with the
// unit removed; a text with neither leaves field and unit as they are.
void fillSize(const QString &text, QLineEdit *field, QComboBox *unit);

void setEnabled(bool enabled, std::initializer_list<QWidget *> widgets);

// The OK path: with a field to complain about, the focus goes there and the
// dialog stays open; otherwise the dialog's OK flag is set and it is accepted.
void finishOk(QDialog *dialog, QWidget *badField, bool &tok);

// The page of a property dialog that holds its fields: inside a scroll area,
// added to outer, that asks for the whole page but no more than fits the
// screen with room for the dialog's button row and title bar, so that every
// dialog fits its screen and scrolls where it must. The fields' layout goes
// on the page; the buttons go into outer after it.
QWidget *scrollingPage(QDialog *dialog, QBoxLayout *outer);

} // namespace propertyform
