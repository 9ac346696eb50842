#pragma once
// Plugin list rows whose instance asked to be unloaded, waiting for the short
// timer that deletes them once control is back in the event loop. A row is
// held at most once; a row deleted by other means (the operator's delete, the
// window closing) is forgotten first, so that no row is ever deleted twice.
#include <QList>

class QListWidgetItem;

class TrashCan
{
public:
    // Adds the row; false when it is already waiting.
    bool add(QListWidgetItem *item);
    bool contains(QListWidgetItem *item) const { return m_items.contains(item); }
    // Drops the row without deleting it.
    void forget(QListWidgetItem *item) { m_items.removeAll(item); }
    // Empties the can and returns the rows in the order they came.
    QList<QListWidgetItem *> takeAll();
    bool isEmpty() const { return m_items.isEmpty(); }
    int size() const { return m_items.size(); }

private:
    QList<QListWidgetItem *> m_items;
};
