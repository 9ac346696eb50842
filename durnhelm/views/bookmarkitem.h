#pragma once
#include <QListWidgetItem>
#include <QString>
#include <QUrl>

class QListWidget;

// One row of the bookmarks list: the title is the item's text, the address
// is kept beside it.
class BookmarkItem : public QListWidgetItem
{
public:
    // Item type of bookmark rows.
    static const int BookmarkType = 9000;

    BookmarkItem(const QUrl &formalName, const QString &shortName, QListWidget *parent,
                 int type = BookmarkType);
    ~BookmarkItem() override;

    QUrl formalText();

private:
    QUrl formalName;
};
