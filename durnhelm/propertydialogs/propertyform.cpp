#include "propertyform.h"

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>

namespace propertyform {

void fillSize(const QString &text, QLineEdit *field, QComboBox *unit)
{
    for (const QString u : {QStringLiteral("px"), QStringLiteral("%")}) {
        if (text.contains(u)) {
            field->setText(QString(text).remove(u));
            unit->setCurrentIndex(unit->findText(u));
            return;
        }
    }
}

void setEnabled(bool enabled, std::initializer_list<QWidget *> widgets)
{
    for (QWidget *w : widgets)
        w->setEnabled(enabled);
}

void finishOk(QDialog *dialog, QWidget *badField, bool &tok)
{
    if (badField) {
        badField->setFocus(Qt::OtherFocusReason);
        return;
    }
    tok = true;
    dialog->accept();
}

} // namespace propertyform
