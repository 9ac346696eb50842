#pragma once
// The runtime host's main window: it takes the process's registry, mounts the
// peer links, shows the status publications, lists and manages the plugin
// instances, keeps the ownership table and offers the operator's tools.
// Everything runs in the GUI thread.
#include "trashcan.h"

#include <QHash>
#include <QMainWindow>
#include <QMap>
#include <QModelIndex>
#include <QSet>
#include <QStringList>
#include <QVariant>

class AlarmAbstractTableModel;
class OwnerShip;
class PluginListWidgetItem;
class PublicationRegistration;
class QCloseEvent;
class QLabel;
class StatusPanel;
class QSplitter;
class QToolBar;
class HostRuntime;
class Subscription;
class TalkThread;
class Ui_OstrelMainWindow;
class WorkerThread;

class OstrelMainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // initialize: start with an empty plugin configuration ("-i");
    // configname: the project name of the settings ("Ostrel").
    OstrelMainWindow(bool initialize, QString configname, QWidget *parent = nullptr);
    ~OstrelMainWindow() override;

    virtual void SaveSettings();
    virtual void GetSettings();

    QToolBar *getToolBar();
    QString getSystemEditor();

    // Ends the worker, the status subscriptions, the peer links and then the
    // plugin instances, in this order (the last three through the host
    // runtime). Closing the window runs it, and so do a quit signal (inside
    // the event loop) and the destructor when the event loop ended without
    // either; a second call does nothing.
    void shutDown();

signals:
    void SignalMountLibraryInstance(QStringList xargv, QStringList qargv);
    void SignalWorkerProcess(QString program, QStringList arguments);
    void SignalOwnerChange(int row, QString mode);

public slots:
    // Tools and settings.
    void SlotPMarvek();
    void SlotChangePrefix();
    void SlotPeerChange();
    void SlotQnxPeerChange();
    void SlotResetPeers();
    void SlotHelpDrom();
    void SlotTolvMgr();
    void SlotCalculator();
    void SlotSystemEditor();
    void SlotExit();
    void SlotAlarmsNamedEventOccured(qint16 index, qint16 count, QVariant src);
    void SlotErrorsNamedEventOccured(qint16 index, qint16 count, QVariant src);
    void SlotMessagesNamedEventOccured(qint16 index, qint16 count, QVariant src);

    // Plugin instances.
    void SlotLoadPlugin();
    void SlotDeletePlugin();
    void SlotSavePlugins();
    void SlotPluginSelected();
    void SlotUnloadPlugin(int uniqueId);
    void slot_UnloadPlugin(int uniqueId);
    void SlotTrash_timer();
    void on_pushButtonAdd_clicked();
    void on_pushButtonDelete_clicked();
    void on_pushButtonSave_clicked();
    void on_listWidgetPlugins_clicked(QModelIndex index);

    // Ownership table.
    void NewName(QString name);
    void NewOwnerName(QString name, bool yes);
    void OwnerCellClicked(int row, int column);
    void OwnerChange(int row, QString vtype);
    void on_pushButtonRemove_clicked();
    void on_pushButtonSort_clicked();
    void on_pushButtonSaveOwner_clicked();
    void on_lineEdit_Reg_returnPressed();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void loadOwnershipTable();
    void unloadOwnershipTable();
    void startPlugins();
    void queueUnload(int uniqueId);
    // Greys the row of an instance whose start failed and says so in its tip.
    void markNotStarted(PluginListWidgetItem *item);
    void deletePluginItem(PluginListWidgetItem *item);

    TalkThread *xtalkThread = nullptr;
    Ui_OstrelMainWindow *ui;
    OwnerShip *OwnerWidget = nullptr;
    QStringList peers;
    QStringList qpeers;
    QMap<QString, QVariant> OwnerLookUp;
    QHash<QString, int> QuicklookupOwners;
    PublicationRegistration *cloud = nullptr;
    WorkerThread *worker = nullptr;
    QSplitter *mainW = nullptr;
    QSplitter *mainHR = nullptr;
    QSplitter *mainHL = nullptr;
    QWidget *mainFrame = nullptr;
    StatusPanel *statusPanel = nullptr;
    TrashCan trashCan;
    AlarmAbstractTableModel *alarmTable = nullptr;
    AlarmAbstractTableModel *errorTable = nullptr;
    AlarmAbstractTableModel *messageTable = nullptr;
    Subscription *subscriptionAlarms = nullptr;
    Subscription *subscriptionErrors = nullptr;
    Subscription *subscriptionMessages = nullptr;
    Subscription *subscriptionShiftNotes = nullptr;
    QString reg;
    // Names taken out of the table with "&Remove" since the last "&Save".
    QSet<QString> removedOwners;
    HostRuntime *runtime = nullptr; // child of the window
    bool shutDownDone = false;
};
