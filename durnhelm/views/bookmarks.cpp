/*
 * Keeps a list of titled addresses in step with the settings. An announced page waits in url and
 * the title field until Add turns it into a row; clicking a row emits its address. Adding and
 * deleting rewrite both stored lists from the rows, so the widget's list is the working copy.
 */
#include "bookmarks.h"

#include "bookmarkitem.h"
#include "browsersettings.h"
#include "ui_bookmarks.h"

#include <QListWidget>
#include <QStringList>

namespace {

const char kTitlesKey[] = "sbookmarks";
const char kAddressesKey[] = "fbookmarks";

} // namespace

BookMarks::BookMarks(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui_BookMarks)
{
    // Must come first: GetSettings() fills the list widget that this creates.
    ui->setupUi(this);
    GetSettings();
}

BookMarks::~BookMarks()
{
    delete ui;
}

void BookMarks::slotNewhtml(QString title, QUrl name)
{
    ui->lineEditBookMark->setText(title);
    url = name;
}

void BookMarks::on_pushButtonAdd_clicked()
{
    // Passing the list as parent appends the item and gives the list ownership.
    new BookmarkItem(url, ui->lineEditBookMark->text(), ui->listWidgetBookMarks,
                     BookmarkItem::BookmarkType);
    SaveSettings();
    // Forgets the address, so another Add before the next announcement stores an empty one.
    url = QUrl();
    ui->lineEditBookMark->clear();
}

void BookMarks::on_pushButtonDelete_clicked()
{
    const QList<QListWidgetItem *> selected = ui->listWidgetBookMarks->selectedItems();
    // Deleting an item also removes it from its list widget.
    for (QListWidgetItem *item : selected)
        delete item;
    SaveSettings();
}

void BookMarks::on_listWidgetBookMarks_clicked(const QModelIndex &)
{
    const QList<QListWidgetItem *> selected = ui->listWidgetBookMarks->selectedItems();
    if (selected.isEmpty())
        return;
    if (auto *item = dynamic_cast<BookmarkItem *>(selected.first()))
        emit signalNewhtml(item->formalText());
}

void BookMarks::on_pushButtonQuit_clicked()
{
    // The form closes the window itself.
}

void BookMarks::SaveSettings()
{
    QStringList titles;
    QStringList addresses;
    // item() returns null past the last row, which ends the loop.
    for (int row = 0; QListWidgetItem *item = ui->listWidgetBookMarks->item(row); ++row) {
        titles << item->text();
        auto *bookmark = dynamic_cast<BookmarkItem *>(item);
        // An empty address still takes its place, keeping both lists aligned by position.
        addresses << (bookmark ? bookmark->formalText().toString() : QString());
    }
    // The browser's settings file, which also holds the database password.
    BrowserSettings settings;
    settings->setValue(kAddressesKey, addresses);
    settings->setValue(kTitlesKey, titles);
}

void BookMarks::GetSettings()
{
    BrowserSettings settings;
    const QStringList titles = settings->value(kTitlesKey, QStringList()).toStringList();
    const QStringList addresses = settings->value(kAddressesKey, QStringList()).toStringList();
    // Stops at the shorter list. Rows are appended without clearing, so a second call would
    // duplicate them.
    for (int i = 0; i < titles.size() && i < addresses.size(); ++i)
        new BookmarkItem(QUrl(addresses.at(i), QUrl::TolerantMode), titles.at(i),
                         ui->listWidgetBookMarks, BookmarkItem::BookmarkType);
}
