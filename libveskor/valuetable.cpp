/*
 * Puts a publication's values into a table view and recognises the key that confirms a choice.
 */
#include "valuetable.h"

#include "subscriptionabstracttablemodel.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QTableView>

namespace valuetable {

SubscriptionAbstractTableModel *showPublication(QTableView *table, SubscriptionAbstractTableModel *previous,
                                                const QString &name, QObject *owner)
{
    auto *model = new SubscriptionAbstractTableModel(name, owner);
    // Fetched before setModel, because afterwards the view returns the new selection model and the
    // old one can no longer be reached. It is null while the table has no model, and deleting null
    // does nothing.
    QItemSelectionModel *oldSelection = table->selectionModel();
    table->setModel(model);
    // The view does not delete the selection model it made for the old model.
    delete oldSelection;
    // Goes only after the table has switched to the new model, so the view never points at a
    // deleted one.
    delete previous;
    table->setSortingEnabled(false);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->horizontalHeader()->setStretchLastSection(true);
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setShowGrid(true);
    return model;
}

bool isReturn(const QKeyEvent *event)
{
    // Qt reports the main key as Key_Return and the keypad key as Key_Enter.
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

} // namespace valuetable
