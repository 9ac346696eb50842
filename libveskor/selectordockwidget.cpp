/*
 * Shows the values of the publication picked in the tag selector and lets the operator change them
 * from a context menu. SlotTagSelected switches the subscription behind the table and announces
 * the name, property and description by signals. The menu handler records the clicked cell in
 * Index, Row and Col, which the edit, add and delete actions rely on. Adding and deleting change a
 * copy of the array and write it back through a temporary Subscription, while editing is left to
 * the receiver of SignalEditThisTag. The menu actions test subscriber first, as closing the dock
 * sets it to null.
 */
#include "selectordockwidget.h"
#include "ui_selectordockwidget.h"

#include "memoryheap.h"
#include "subscription.h"
#include "subscriptionabstracttablemodel.h"
#include "valuetable.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QInputDialog>
#include <QItemSelectionModel>
#include <QMenu>

namespace {
const QVariant LocalTag(QStringLiteral("local"));
const QVariant NullText(QStringLiteral("NULL"));
// A publication holds at most MaxSize values and notifications carry 16-bit
// counts, so no typed count goes beyond this.
constexpr int MaxCount = MemoryHeap::MaxSize - 1;
} // namespace

SelectorDockWidget::SelectorDockWidget(QWidget *parent) : QDockWidget(parent), ui(new Ui_SelectorDockWidget)
{
    // The form connects on_tableViewValues_customContextMenuRequested by its
    // name; connecting it here again would open the menu twice.
    ui->setupUi(this);
    connect(ui->widgetTagSelector, SIGNAL(SignalSelected(QString)), this, SLOT(SlotTagSelected(QString)));
    // Without this policy the view does not emit customContextMenuRequested.
    ui->tableViewValues->setContextMenuPolicy(Qt::CustomContextMenu);

    // The menu is a child of the table and its actions are children of the menu, so the destructor
    // need not delete them.
    m_pContextMenu = new QMenu(ui->tableViewValues);
    m_pActionEdit = m_pContextMenu->addAction(QStringLiteral("Edit Value"));
    m_pActionAdd = m_pContextMenu->addAction(QStringLiteral("Add Row"));
    m_pActionAddMany = m_pContextMenu->addAction(QStringLiteral("Multiple Row Additions"));
    m_pActionDelete = m_pContextMenu->addAction(QStringLiteral("Delete Row"));
    m_pActionDeleteMany = m_pContextMenu->addAction(QStringLiteral("Multiple Row Deletions"));
    m_pActionCopyCol = m_pContextMenu->addAction(QStringLiteral("Copy Table To Clipboard"));
    connect(m_pActionEdit, SIGNAL(triggered()), this, SLOT(onEdit()));
    connect(m_pActionAdd, SIGNAL(triggered()), this, SLOT(onAdd()));
    connect(m_pActionAddMany, SIGNAL(triggered()), this, SLOT(onAddMany()));
    connect(m_pActionDelete, SIGNAL(triggered()), this, SLOT(onDelete()));
    connect(m_pActionDeleteMany, SIGNAL(triggered()), this, SLOT(onDeleteMany()));
    connect(m_pActionCopyCol, SIGNAL(triggered()), this, SLOT(onSelectColumn()));

    connect(this, SIGNAL(SingalTagDesc(QString)), ui->widgetTagSelector, SLOT(SlotNewDesc(QString)));
}

SelectorDockWidget::~SelectorDockWidget()
{
    delete ui;
}

void SelectorDockWidget::SlotTagSelected(QString name)
{
    selectedTagName = name;
    // The old subscriber goes in and the one to use from now on comes back; it is dereferenced
    // below, so it must not be null.
    subscriber = valuetable::showPublication(ui->tableViewValues, subscriber, name, this);
    // Each click adds or removes a row, for copying several rows.
    ui->tableViewValues->setSelectionMode(QAbstractItemView::MultiSelection);
    emit SignalTagSelected(selectedTagName);
    emit SignalTagProperty(subscriber->getProperty());
    emit SingalTagDesc(subscriber->getDescription());
}

void SelectorDockWidget::on_tableViewValues_clicked(QModelIndex index)
{
    Q_UNUSED(index)
}

void SelectorDockWidget::on_tableViewValues_customContextMenuRequested(QPoint pos)
{
    // A click beside the cells gives an invalid index with row and column -1, on which the add and
    // delete actions change nothing.
    Index = ui->tableViewValues->indexAt(pos);
    Row = Index.row();
    Col = Index.column();
    // Only x follows the click. A table 300 high and a menu 150 high give y = 450 in the dock's
    // coordinates, whichever row was clicked.
    const QPoint at(pos.x(), ui->tableViewValues->height() + m_pContextMenu->height());
    m_pContextMenu->popup(mapToGlobal(at));
}

void SelectorDockWidget::onEdit()
{
    if (!subscriber)
        return;
    // Row can be -1 here, so the receiver has to check it, as PMarvekDialog does.
    emit SignalEditThisTag(subscriber->text(), Row, Index.data(Qt::DisplayRole));
}

void SelectorDockWidget::onAdd()
{
    if (!subscriber || Row < 0)
        return;
    Subscription publication(subscriber->text(), nullptr);
    ZentVArray values = publication.getMemoryHeap()->readArray(0, 0);
    if (Row < values.size())
        values.insert(Row, NullText);
    else
        values.append(NullText);
    // Elements behind the new one have moved, so the array is written from index 0 and not just at
    // Row.
    publication.Update(values, 0, LocalTag);
}

void SelectorDockWidget::onAddMany()
{
    if (!subscriber)
        return;
    int count = 0;
    // The input box runs an event loop in which the dock can be closed, so subscriber is tested
    // again after the answer.
    if (!askCount(count) || !subscriber || Row < 0)
        return;
    Subscription publication(subscriber->text(), nullptr);
    ZentVArray values = publication.getMemoryHeap()->readArray(0, 0);
    const QVariant zero(0.0);
    if (Row < values.size()) {
        // A count of 3 at row 1 of a, b gives a, 0, 0, 0, b.
        values.insert(Row, count, zero);
    } else {
        for (int i = 0; i < count; ++i)
            values.append(zero);
    }
    publication.Update(values, 0, LocalTag);
}

void SelectorDockWidget::onDelete()
{
    if (!subscriber || Row < 0)
        return;
    Subscription publication(subscriber->text(), nullptr);
    ZentVArray values = publication.getMemoryHeap()->readArray(0, 0);
    if (Row < values.size())
        values.remove(Row);
    // Unlike the delete in PMarvekDialog, nothing is padded with "NULL": the array handed over is
    // one element shorter, or unchanged when Row lies past its end.
    publication.ResetArray(values, LocalTag);
}

void SelectorDockWidget::onDeleteMany()
{
    if (!subscriber)
        return;
    int count = 0;
    if (!askCount(count) || !subscriber || Row < 0)
        return;
    Subscription publication(subscriber->text(), nullptr);
    ZentVArray values = publication.getMemoryHeap()->readArray(0, 0);
    // The count is cut to the rows that exist: 5 from row 3 of a six-element array removes qMin(5,
    // 3) = 3.
    if (Row < values.size())
        values.remove(Row, qMin(count, values.size() - Row));
    publication.ResetArray(values, LocalTag);
}

void SelectorDockWidget::onSelectColumn()
{
    if (!subscriber)
        return;
    // Qt does not sort this list, so the copied text follows the order of the selection model and
    // not necessarily that of the table.
    const QModelIndexList selected = ui->tableViewValues->selectionModel()->selectedIndexes();
    QString text;
    for (int i = 0; i < selected.size(); ++i) {
        text += selected.at(i).data(Qt::DisplayRole).toString();
        // A comma joins neighbours in the same row, a line break marks a change of row, and
        // nothing follows the last cell.
        if (i + 1 < selected.size())
            text += selected.at(i + 1).row() != selected.at(i).row() ? QStringLiteral("\n") : QStringLiteral(",");
    }
    QApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

bool SelectorDockWidget::askCount(int &count)
{
    bool ok = false;
    const QString text = QInputDialog::getText(this, QStringLiteral("QInputDialog::getText()"),
                                               QStringLiteral("Repeat For:"), QLineEdit::Normal,
                                               QStringLiteral("1"), &ok);
    if (!ok || text.isEmpty())
        return false;
    // Text that is no number converts to 0 and fails the lower bound. count is overwritten even
    // then, so callers may use it only after true.
    count = text.toInt(nullptr, 10);
    return count >= 1 && count <= MaxCount;
}

void SelectorDockWidget::keyPressEvent(QKeyEvent *event)
{
    if (valuetable::isReturn(event) && !selectedTagName.isEmpty()) {
        // Return announces the selected tag once more; with the name cleared, further presses go
        // to the base class until another tag is picked.
        emit SignalTagSelected(selectedTagName);
        selectedTagName.clear();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SelectorDockWidget::closeEvent(QCloseEvent *event)
{
    // The subscription ends on closing, since a dock without WA_DeleteOnClose is only hidden and
    // lives on. The pointer must become null, because the menu actions test it and the destructor
    // does not touch it.
    delete subscriber;
    subscriber = nullptr;
    QDockWidget::closeEvent(event);
    event->accept();
}
