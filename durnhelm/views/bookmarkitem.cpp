/*
 * Builds a list row that shows a title and keeps its address for formalText() to return.
 */
#include "bookmarkitem.h"

BookmarkItem::BookmarkItem(const QUrl &formalName, const QString &shortName, QListWidget *parent,
                           int type)
    : QListWidgetItem(shortName, parent, type)
    , formalName(formalName)
{
}

BookmarkItem::~BookmarkItem() = default;

QUrl BookmarkItem::formalText()
{
    return formalName;
}
