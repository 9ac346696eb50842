#pragma once
// The trending plugin host's window: it joins the value bus as a peer (the
// host runtime holds the registry, the retention store "<application
// name>.Retension" and the peer-link thread), runs the configured plugin
// instances, lists them with their parameter lines and lets the operator add,
// delete and save instances and edit the peer lists. Everything runs in the
// GUI thread.
#include "brennicksettings.h"

#include <QMainWindow>
#include <QModelIndex>
#include <QStringList>

class HostRuntime;
class PluginListWidgetItem;
class PublicationRegistration;
class QCloseEvent;
class QToolBar;
class TalkThread;
class Ui_BrennickMainWindow;
class WorkerThread;

class BrennickMainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit BrennickMainWindow(QWidget *parent = nullptr);
    ~BrennickMainWindow() override;

    void GetSettings();
    void SaveSettings();
    const BrennickSettings &settings() const { return stored; }

    QToolBar *getToolBar();

    // What closing the window does: the worker, then (through the host
    // runtime) the peer links unmounted and stopped, every listed instance
    // ended (their records stay), what they left queued delivered and the
    // retention store written. A second call does nothing.
    void shutDown();

signals:
    void SignalMountLibraryInstance(QStringList xargv, QStringList qargv);
    void SignalWorkerProcess(QString program, QStringList arguments);

public slots:
    void slot_configurePeer();
    void slot_configureQPeer();
    void slot_reconnectPeers();
    void SlotExit();
    void SlotPMarvek();
    void SlotTolvMgr();
    void SlotHelpDrom();
    void SlotCalculator();
    void on_pushButton_add_clicked();
    void on_pushButton_delete_clicked();
    void on_pushButton_save_clicked();
    void on_listWidgetPlugins_clicked(QModelIndex index);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void startPlugins();
    // Greys the row of an instance whose start failed and says so in its tip.
    void markNotStarted(PluginListWidgetItem *item);
    void stopWorker();
    void clearInstanceView();

    Ui_BrennickMainWindow *ui;
    TalkThread *xtalkThread = nullptr; // held by the runtime
    PublicationRegistration *cloud = nullptr;
    BrennickSettings stored;
    WorkerThread *worker = nullptr;
    HostRuntime *runtime = nullptr; // child of the window
    bool shutDownDone = false;
};
