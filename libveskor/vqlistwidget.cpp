/*
 * Lets a double click open a text prompt and stores the answer in the item.
 */
#include "vqlistwidget.h"

#include <QInputDialog>
#include <QLineEdit>

VQListWidget::VQListWidget(QWidget *parent)
    : QListWidget(parent)
{
    connect(this, SIGNAL(itemDoubleClicked(QListWidgetItem*)), this, SLOT(Slot_itemDoubleClicked(QListWidgetItem*)));
}

void VQListWidget::Slot_itemDoubleClicked(QListWidgetItem *item)
{
    if (!item)
        return;
    bool ok = false;
    const QString text = QInputDialog::getText(this, tr("Edit"), tr("Enter New Value:"), QLineEdit::Normal,
                                               item->text(), &ok);
    // Cancelling is told by ok and not by an empty text, so a user can confirm an empty text to
    // clear the item.
    if (!ok)
        return;
    item->setText(text);
    setCurrentItem(item);
    emit Signal_itemTextChanged(item);
}
