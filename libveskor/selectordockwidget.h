#pragma once
#include "veskor_global.h"

#include <QDockWidget>
#include <QModelIndex>
#include <QString>
#include <QVariant>

class QAction;
class QMenu;
class SubscriptionAbstractTableModel;
class Ui_SelectorDockWidget;

// A dock with a publication selector and a table of the selected name's
// values. The table's context menu edits, adds and deletes values and copies
// the selected cells; every write carries the tag "local".
class VESKOR_EXPORT SelectorDockWidget : public QDockWidget
{
    Q_OBJECT
public:
    explicit SelectorDockWidget(QWidget *parent = nullptr);
    ~SelectorDockWidget() override;

signals:
    void SignalTagSelected(QString tagname);
    void SignalTagProperty(QVariant property);
    void SingalTagDesc(QString description);
    void SignalEditThisTag(QString tagname, int row, QVariant v);
    // Not emitted by the dock itself: for clients that want to ask for an
    // insertion or deletion at a row.
    void SignalInsertDelete(QString tagname, int row);

public slots:
    void SlotTagSelected(QString name);
    void on_tableViewValues_clicked(QModelIndex index);
    void on_tableViewValues_customContextMenuRequested(QPoint pos);
    void onEdit();
    void onAdd();
    void onAddMany();
    void onDelete();
    void onDeleteMany();
    void onSelectColumn();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    // The count for the multiple additions and deletions; false when the
    // operator cancels or gives no count within the bounds.
    bool askCount(int &count);

    Ui_SelectorDockWidget *ui;
    QString selectedTagName;
    SubscriptionAbstractTableModel *subscriber = nullptr;
    QMenu *m_pContextMenu = nullptr;
    int Row = 0;
    int Col = 0;
    QModelIndex Index;
    QAction *m_pActionEdit = nullptr;
    QAction *m_pActionAdd = nullptr;
    QAction *m_pActionAddMany = nullptr;
    QAction *m_pActionDelete = nullptr;
    QAction *m_pActionDeleteMany = nullptr;
    QAction *m_pActionCopyCol = nullptr;
};
