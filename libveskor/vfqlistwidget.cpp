/*
 * Lets a double click open a file dialog and stores the chosen name as the item's text.
 */
#include "vfqlistwidget.h"

#include <QFileDialog>

VFQListWidget::VFQListWidget(QWidget *parent)
    : QListWidget(parent)
{
    connect(this, SIGNAL(itemDoubleClicked(QListWidgetItem*)), this, SLOT(Slot_itemDoubleClicked(QListWidgetItem*)));
}

void VFQListWidget::Slot_itemDoubleClicked(QListWidgetItem *item)
{
    if (!item)
        return;
    const QString fileName = QFileDialog::getOpenFileName(this, tr("Open HTML"), item->text(),
                                                          tr("html (*.htm *.html *.HTML *.HTM *.com *.COM)"));
    // A cancelled dialog returns an empty name, so the item keeps its text and no signal is sent.
    if (fileName.isEmpty())
        return;
    item->setText(fileName);
    setCurrentItem(item);
    emit Signal_itemTextChanged(item);
}
