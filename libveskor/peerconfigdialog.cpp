/*
 * Lets the operator build a list of colon-separated peer entries from three input fields.
 * GetInformation fills the form through the constructor, waits in exec() and copies the fields and
 * the list back if slot_ok has set tok. Add appends an entry made from the fields, and a click on
 * a row loads its address and port for reuse.
 */
#include "peerconfigdialog.h"
#include "ui_peerconfigdialog.h"

#include <QMessageBox>

// The reference arguments are only read here. Inside this constructor netmask means the string
// argument, which hides the bool member of the same name; that member takes dimNetmask.
PeerConfigDialog::PeerConfigDialog(QString &address, QString &port, QString &netmask, QStringList &entries,
                                   QWidget *parent, bool dimNetmask)
    : QDialog(parent)
    , tok(false)
    , netmask(dimNetmask)
    , ui(new Ui_PeerConfigDialog)
{
    ui->setupUi(this);

    ui->lineEditIpAddress->setText(address);
    ui->lineEditPort->setText(port);
    ui->lineEditIpNetMask->setText(netmask);
    ui->lineEditIpNetMask->setEnabled(!dimNetmask);

    // This comes after the fields are filled, so a first entry with an address and a port replaces
    // the values passed in.
    if (!entries.isEmpty())
        showEntry(entries.first());
    ui->listWidgetConnections->addItems(entries);

    connect(ui->buttonBox, SIGNAL(accepted()), this, SLOT(slot_ok()));
}

PeerConfigDialog::~PeerConfigDialog()
{
    delete ui;
}

bool PeerConfigDialog::GetInformation(QString &ipAddress, QString &port, QString &netmask, QStringList &lst,
                                      QWidget *parent, bool dimNetmask)
{
    PeerConfigDialog dialog(ipAddress, port, netmask, lst, parent, dimNetmask);
    dialog.setWindowTitle(QStringLiteral("Peer Properties"));
    dialog.exec();
    if (dialog.Ok()) {
        ipAddress = dialog.ui->lineEditIpAddress->text();
        port = dialog.ui->lineEditPort->text();
        lst = dialog.getConnections();
        netmask = dialog.ui->lineEditIpNetMask->text();
    }
    return dialog.Ok();
}

QStringList PeerConfigDialog::getConnections()
{
    QStringList connections;
    for (int i = 0; i < ui->listWidgetConnections->count(); ++i)
        connections << ui->listWidgetConnections->item(i)->text();
    return connections;
}

bool PeerConfigDialog::Ok()
{
    return tok;
}

void PeerConfigDialog::slot_ok()
{
    tok = true;
    accept();
}

void PeerConfigDialog::on_pushButtonAdd_clicked()
{
    const QString address = ui->lineEditIpAddress->text();
    const QString port = ui->lineEditPort->text();

    // A peer without an address or with a port outside 1..65535 can never be
    // reached; refuse it here rather than let the peer link fail later.
    QString problem;
    bool isNumber = false;
    // Empty text, letters and values too large for int clear isNumber; 70000 converts and is
    // refused by the range test instead.
    const int portNumber = port.trimmed().toInt(&isNumber);
    if (address.trimmed().isEmpty())
        problem = tr("The peer needs an IP address.");
    else if (!isNumber || portNumber < 1 || portNumber > 65535)
        problem = tr("The port must be a number from 1 to 65535.");
    if (!problem.isEmpty()) {
        QMessageBox::warning(this, tr("Warning"), problem);
        return;
    }

    // Here netmask is the flag, and true means that the entry carries no mask: "host:5000" instead
    // of "host:5000:mask".
    QString entry = address + QLatin1Char(':') + port;
    if (!netmask)
        entry += QLatin1Char(':') + ui->lineEditIpNetMask->text();
    ui->listWidgetConnections->addItem(entry);
}

void PeerConfigDialog::on_pushButtonDelete_clicked()
{
    const QList<QListWidgetItem *> selected = ui->listWidgetConnections->selectedItems();
    // Deleting an item also takes it out of the widget; the loop runs over a separate list of
    // pointers and is not disturbed.
    for (QListWidgetItem *item : selected)
        delete item;
}

void PeerConfigDialog::on_listWidgetConnections_itemClicked(QListWidgetItem *item)
{
    if (item)
        showEntry(item->text());
}

// Shows the address and port of an entry in the fields. An entry that does
// not split into at least an address and a port leaves the fields alone; the
// netmask part is never read back.
void PeerConfigDialog::showEntry(const QString &entry)
{
    // Empty parts do not count: "host:5000:mask" fills in host and 5000, while "host:" has one
    // part and changes nothing.
    const QStringList parts = entry.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (parts.size() < 2)
        return;
    ui->lineEditIpAddress->setText(parts.at(0));
    ui->lineEditPort->setText(parts.at(1));
}
