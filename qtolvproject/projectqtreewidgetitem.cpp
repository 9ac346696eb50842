/*
 * Destroying a tree item clears the back link in its editor window.
 */
#include "projectqtreewidgetitem.h"

#include "editwindows.h"

ProjectQTreeWidgetItem::ProjectQTreeWidgetItem(int type) : QTreeWidgetItem(type) {}

ProjectQTreeWidgetItem::~ProjectQTreeWidgetItem()
{
    if (editHelper)
        editHelper->SetTreeParent(nullptr);
}
