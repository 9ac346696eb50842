/*
 * Shows the names on the bus and the values of the one picked. Registry signals keep a list of
 * publications and a tree of remote names per socket descriptor up to date; a click on a name in
 * either leads to showValues, which gives the table a new model, and pressing a cell in column 2
 * opens an editor. RemotePublications, peerItems and the tree have to change together, since the
 * maps point to items the tree owns. Closing drops the model and signals the plugin to unload.
 */
#include "viewerdialog.h"
#include "ui_viewerdialog.h"
#include "viewer.h"

#include "inputlength.h"
#include "publicationregistration.h"
#include "subscriptionabstracttablemodel.h"

#include <QCloseEvent>
#include <QHeaderView>

namespace {
const int PeerItemType = 10;
const int NameItemType = 100;
} // namespace

ViewerDialog::ViewerDialog(Viewer *vparent, QWidget *parent)
    : QDialog(parent), vparent(vparent), ui(new Ui_ViewerDialog)
{
    // setupUi also connects the on_..._itemClicked slots by object name, so renaming a widget in
    // the form cuts them off without a compile error.
    ui->setupUi(this);
    ui->listWidgetPublications->addItems(GetAllPublicationNames());

    PublicationRegistration *registry = GetCloudInstance();
    connect(registry, &PublicationRegistration::SignalNewPublication, this, &ViewerDialog::SlotNewPublication);
    connect(registry, &PublicationRegistration::SignalLostPublication, this, &ViewerDialog::SlotLostPublication);
    connect(registry, &PublicationRegistration::SignalLostRemoteDescriptor, this,
            &ViewerDialog::slot_LostRemoteDescriptor);
    connect(registry, &PublicationRegistration::SignalLostRemotePublication, this,
            &ViewerDialog::slot_LostRemotePublication);
    connect(registry, &PublicationRegistration::SignalNewRemotePublication, this,
            &ViewerDialog::slot_NewRemotePublication);
    if (vparent)
        connect(this, &ViewerDialog::signal_UnLoadUsFromThread, vparent, &PluginClass::slot_UnLoadUsFromThread);
    connect(ui->listWidgetPublications, &QListWidget::itemClicked, this, &ViewerDialog::slot_newSelection);
    connect(ui->tableViewValues, &QAbstractItemView::pressed, this, &ViewerDialog::slot_pressed);
}

ViewerDialog::~ViewerDialog()
{
    delete subscriber;
    subscriber = nullptr;
    delete ui;
}

void ViewerDialog::SlotNewPublication(QString name)
{
    // The list sorts itself.
    ui->listWidgetPublications->addItem(name);
}

void ViewerDialog::SlotLostPublication(QString name)
{
    QListWidget *list = ui->listWidgetPublications;
    // Walks backwards because taking a row shifts those after it. takeItem hands the item over, so
    // it is deleted here.
    for (int row = list->count() - 1; row >= 0; --row) {
        if (list->item(row)->text() == name)
            delete list->takeItem(row);
    }
}

void ViewerDialog::slot_SetUniqueId(int id)
{
    uniqueId = id;
}

void ViewerDialog::slot_newSelection(QListWidgetItem *item)
{
    if (item)
        showValues(item->text());
}

void ViewerDialog::on_listWidgetPublications_itemClicked(QListWidgetItem *item)
{
    if (item)
        ui->lineEditForCopy->setText(item->text());
}

void ViewerDialog::on_treeWidgetRemote_itemClicked(QTreeWidgetItem *item, int column)
{
    // Only name items have values to show; a click on a peer's own row does nothing.
    if (!item || item->type() != NameItemType)
        return;
    ui->lineEditForCopy->setText(item->text(column));
    showValues(item->text(column));
}

void ViewerDialog::showValues(const QString &name)
{
    QTableView *table = ui->tableViewValues;
    // The view lets go of the old model before that is deleted.
    table->setModel(nullptr);
    delete subscriber;
    subscriber = new SubscriptionAbstractTableModel(name, this);
    table->setModel(subscriber);
    table->setSortingEnabled(false);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->horizontalHeader()->setStretchLastSection(true);
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setShowGrid(true);
}

void ViewerDialog::slot_pressed(QModelIndex index)
{
    if (!subscriber || !index.isValid() || index.column() != 2)
        return;
    auto *editor = new InputLength(subscriber->text(), index.row(), index.data(Qt::DisplayRole),
                                   tr("input at %1").arg(index.row()), nullptr);
    // Not modal, and gone when closed.
    editor->setAttribute(Qt::WA_DeleteOnClose);
    editor->show();
}

void ViewerDialog::slot_NewRemotePublication(int desc, QString name)
{
    // The first name from a descriptor creates its top-level row and its map together; later ones
    // reuse both. A repeated name adds no second row.
    auto peer = RemotePublications.find(desc);
    if (peer == RemotePublications.end()) {
        auto *top = new QTreeWidgetItem(ui->treeWidgetRemote, QStringList{QStringLiteral("Sockdesc %1").arg(desc)},
                                        PeerItemType);
        peerItems.insert(desc, top);
        peer = RemotePublications.insert(desc, {});
    }
    if (peer->contains(name))
        return;
    peer->insert(name, new QTreeWidgetItem(peerItems.value(desc), QStringList{name}, NameItemType));
}

bool ViewerDialog::shownByAnotherPeer(int desc, const QString &name) const
{
    for (auto it = RemotePublications.cbegin(); it != RemotePublications.cend(); ++it) {
        if (it.key() != desc && it->contains(name))
            return true;
    }
    return false;
}

void ViewerDialog::slot_LostRemotePublication(int desc, QString name)
{
    auto peer = RemotePublications.find(desc);
    if (peer == RemotePublications.end() || !peer->contains(name))
        return;
    // A lost name that no other peer shows marks the descriptor as having had something of its
    // own; slot_LostRemoteDescriptor needs this once the name itself is gone.
    if (!shownByAnotherPeer(desc, name))
        peersThatLostOwnNames.insert(desc);
    delete peer->take(name);
}

void ViewerDialog::slot_LostRemoteDescriptor(int desc)
{
    auto peer = RemotePublications.find(desc);
    if (peer == RemotePublications.end())
        return;
    // A second link has no mark, and each name it still holds is shown by another peer. If 7 and 8
    // both hold A and B, losing 7 removes its row; if 8 holds only A, the row stays. remove() also
    // clears the mark, so a reused descriptor starts afresh.
    bool secondLink = !peersThatLostOwnNames.remove(desc);
    for (auto it = peer->cbegin(); it != peer->cend() && secondLink; ++it)
        secondLink = shownByAnotherPeer(desc, it.key());
    // A lost peer's top-level item stays in the tree, empty; a later name of
    // the same descriptor gets a new one. A second link to a computer that
    // another link shows goes as a whole.
    qDeleteAll(*peer);
    // The name items are deleted by now, so removing the top item below cannot free them a second
    // time.
    RemotePublications.erase(peer);
    QTreeWidgetItem *top = peerItems.take(desc);
    if (secondLink)
        delete top;
}

void ViewerDialog::closeEvent(QCloseEvent *event)
{
    // The model goes before the signal, so a closed window no longer holds one. The id sent is the
    // one slot_SetUniqueId stored.
    ui->tableViewValues->setModel(nullptr);
    delete subscriber;
    subscriber = nullptr;
    emit signal_UnLoadUsFromThread(uniqueId);
    QDialog::closeEvent(event);
}
