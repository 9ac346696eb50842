/*
 * Collects rows in order of arrival, refusing null and repeats, and hands them over together.
 */
#include "trashcan.h"

bool TrashCan::add(QListWidgetItem *item)
{
    if (!item || m_items.contains(item))
        return false;
    m_items.append(item);
    return true;
}

QList<QListWidgetItem *> TrashCan::takeAll()
{
    QList<QListWidgetItem *> items;
    // The swap leaves the can empty before the caller touches any row.
    items.swap(m_items);
    return items;
}
