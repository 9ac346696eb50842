#pragma once
// The viewer's window: the sorted list of local names, the tree of the
// names of peer computers (one "Sockdesc N" item per peer link), and the
// value table of the chosen name, whose value cells open the value editor.
// Closing it asks the host to end the viewer's instance.
//
// A lost peer link leaves its item in the tree, empty, so that the operator
// sees the computer went. A link whose names all went on under another link
// (the second of two links that two computers dialled at once) was no
// computer of its own: its item goes, so that no computer shows twice.
//
// Runs: in the GUI thread; registry signals arrive there.
#include <QDialog>
#include <QMap>
#include <QModelIndex>
#include <QSet>
#include <QString>

class QListWidgetItem;
class QTreeWidgetItem;
class SubscriptionAbstractTableModel;
class Ui_ViewerDialog;
class Viewer;

class ViewerDialog : public QDialog
{
    Q_OBJECT
public:
    ViewerDialog(Viewer *vparent, QWidget *parent = nullptr);
    ~ViewerDialog() override;

    int uniqueIdForUnload() const { return uniqueId; }
    // The model of the value table; null when no name is shown.
    SubscriptionAbstractTableModel *model() const { return subscriber; }

signals:
    void signal_UnLoadUsFromThread(int id);

public slots:
    void SlotNewPublication(QString name);
    void SlotLostPublication(QString name);
    void slot_SetUniqueId(int id);
    void slot_newSelection(QListWidgetItem *item);
    void slot_pressed(QModelIndex index);
    void slot_NewRemotePublication(int desc, QString name);
    void slot_LostRemotePublication(int desc, QString name);
    void slot_LostRemoteDescriptor(int desc);
    void on_treeWidgetRemote_itemClicked(QTreeWidgetItem *item, int column);
    void on_listWidgetPublications_itemClicked(QListWidgetItem *item);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void showValues(const QString &name);
    // Whether a peer link other than desc shows name.
    bool shownByAnotherPeer(int desc, const QString &name) const;

    Viewer *vparent;
    int uniqueId = -1;
    SubscriptionAbstractTableModel *subscriber = nullptr;
    QMap<int, QMap<QString, QTreeWidgetItem *>> RemotePublications;
    QMap<int, QTreeWidgetItem *> peerItems; // the top-level item of each known peer
    QSet<int> peersThatLostOwnNames;        // a name of theirs went that no other peer shows
    Ui_ViewerDialog *ui;
};
