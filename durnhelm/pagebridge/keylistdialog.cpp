/*
 * Shows the bridge's key map as a two-column table and changes that same map in place, since
 * getMapOfKeys hands out a reference. An edit in the second column arrives through cellChanged
 * and, if it differs from the stored value, replaces it as a string; a deletion acts on the
 * current row. Both changes end in reloadTable, which rebuilds all the rows.
 */
#include "keylistdialog.h"

#include "platformconnection.h"
#include "ui_keylistdialog.h"

#include <QTableWidgetItem>

KeyListDialog::KeyListDialog(platformconnection *bridge, QWidget *parent)
    : QDialog(parent), db(bridge), ui(new Ui_KeyListDialog)
{
    ui->setupUi(this);
    reloadTable();
    connect(ui->tableWidget, &QTableWidget::cellChanged, this, &KeyListDialog::slotCellchanged);
}

KeyListDialog::~KeyListDialog()
{
    delete ui;
}

void KeyListDialog::reloadTable()
{
    // setItem makes the table emit cellChanged, so without this flag each filled cell would come
    // back to slotCellchanged as an edit.
    m_filling = true;
    const QMap<QString, QVariant> &keys = db->getMapOfKeys();
    ui->tableWidget->clear();
    ui->tableWidget->setColumnCount(2);
    ui->tableWidget->setRowCount(keys.size());
    int row = 0;
    for (auto it = keys.constBegin(); it != keys.constEnd(); ++it, ++row) {
        ui->tableWidget->setItem(row, 0, new QTableWidgetItem(it.key()));
        ui->tableWidget->setItem(row, 1, new QTableWidgetItem(it.value().toString()));
    }
    m_filling = false;
}

void KeyListDialog::slotCellchanged(int row, int column)
{
    if (m_filling || column != 1)
        return;
    QTableWidgetItem *keyItem = ui->tableWidget->item(row, 0);
    QTableWidgetItem *valueItem = ui->tableWidget->item(row, 1);
    if (!keyItem || !valueItem)
        return;
    const QString key = keyItem->text();
    const QVariant value(valueItem->text());
    QMap<QString, QVariant> &keys = db->getMapOfKeys();
    // value() gives an invalid variant for a missing key, hence the contains test first.
    if (keys.contains(key) && keys.value(key) == value)
        return;
    keys.remove(key);
    keys.insert(key, value);
    // Refilled once the table has finished with the edited item.
    QMetaObject::invokeMethod(this, &KeyListDialog::reloadTable, Qt::QueuedConnection);
}

void KeyListDialog::on_pushButtonDelete_clicked()
{
    const int row = ui->tableWidget->currentRow();
    if (row < 0)
        return;
    QTableWidgetItem *keyItem = ui->tableWidget->item(row, 0);
    if (!keyItem)
        return;
    db->getMapOfKeys().remove(keyItem->text());
    // Refilling at once works here: the click comes from the button, not from an item that clear()
    // deletes.
    reloadTable();
}

void KeyListDialog::on_buttonBox_accepted()
{
}
