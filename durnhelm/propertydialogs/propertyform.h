#pragma once
#include <QString>
#include <initializer_list>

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

} // namespace propertyform
