#pragma once
// What the selector widget and the selector dock share about their table of
// a publication's values. Private to the library.
#include <QString>

class QKeyEvent;
class QObject;
class QTableView;
class SubscriptionAbstractTableModel;

namespace valuetable {

// Shows the values of name in table through a new model owned by owner,
// deletes the previous model (may be null) and returns the new one. The table
// is set up read-only, without sorting, one whole row per click.
SubscriptionAbstractTableModel *showPublication(QTableView *table, SubscriptionAbstractTableModel *previous,
                                                const QString &name, QObject *owner);

// Return or Enter.
bool isReturn(const QKeyEvent *event);

} // namespace valuetable
