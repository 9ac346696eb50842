/*
 * Shows plugin instances, peer lists, status tables and ownership modes in one window on top of a
 * HostRuntime, which holds the registry, the links and the status subscriptions. The constructor
 * reads filter and settings first, then fills the ownership table, starts the links and
 * subscriptions, and runs the plugin pass near its end. Registry signals and the operator's edits
 * meet in the ownership table; OwnerLookUp holds the modes in memory and SaveSettings writes it
 * together with both peer lists. Closing, a quit signal and the destructor all lead to shutDown,
 * which does its work once.
 */
#include "ostrelmainwindow.h"
#include "ownershiptable.h"
#include "ui_ostrelmainwindow.h"

#include "alarmabstracttablemodel.h"
#include "checkedsettings.h"
#include "definitions.h"
#include "dialogcalc.h"
#include "globalsubscription.h"
#include "memoryheap.h"
#include "ownership.h"
#include "peerconfigdialog.h"
#include "pluginloader.h"
#include "pmarvekdialog.h"
#include "publicationregistration.h"
#include "setupconfiguration.h"
#include "statuspanel.h"
#include "statusreport.h"
#include "subscription.h"
#include "vactionitem.h"
#include "workerthread.h"
#include "zentmask.h"

#include "hostruntime.h"
#include "pluginstartpass.h"
#include "pluginlistwidgetitem.h"
#include "pluginparameters.h"
#include "talkthread.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QSettings>
#include <QSplitter>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <QToolBar>

#include <algorithm>
#include <functional>

// Stays at file scope, outside the namespace below, because Q_INIT_RESOURCE cannot be used inside
// a namespace.
static void initWindowResources()
{
    // The icons live in this static library; its resources are not
    // registered by themselves.
    Q_INIT_RESOURCE(ostrelwindow);
}

namespace {
// Asked again for each access instead of being kept, so reads and writes in this file agree on one
// path.
QString settingsPath()
{
    return Definitions::GetApplicationPath(Definitions::GetApplicationName());
}

// The model has to be set first: column 2, whose width is set at the end, exists only once the
// view has a model. The same set-up serves alarms, errors and messages, so all three models need
// at least three columns.
void setUpStatusView(QTableView *view, AlarmAbstractTableModel *model)
{
    view->setModel(model);
    view->setSortingEnabled(true);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setShowGrid(true);
    view->horizontalHeader()->setStretchLastSection(true);
    view->verticalHeader()->hide();
    view->setColumnWidth(2, 400);
}
} // namespace

// configname becomes part of the title and the runtime's project, which is set before the settings
// are read. With initialize true the saved plugin records are cleared before the start pass. The
// steps depend on each other, so a new one has to be placed with care.
OstrelMainWindow::OstrelMainWindow(bool initialize, QString configname, QWidget *parent)
    : QMainWindow(parent), ui(new Ui_OstrelMainWindow)
{
    // Before setupUi, so that icons named in the form can already be found in the resources.
    initWindowResources();
    ui->setupUi(this);
    setWindowTitle(tr("Ostrel ") + configname);

    worker = new WorkerThread(this);
    // The loop below holds the constructor until the thread reports that it runs, before the
    // signal that hands it processes is connected.
    worker->start();
    while (!worker->isRunning())
        QThread::yieldCurrentThread();
    connect(this, &OstrelMainWindow::SignalWorkerProcess, worker, &WorkerThread::SlotWorkerProcess);

    // The project's settings file (owner-only: it names the code the host
    // loads); the runtime holds the registry, the retention store, the peer
    // links and the status subscriptions, and ends them in order.
    runtime = new HostRuntime(this);
    runtime->setProject(configname);

    mainW = new QSplitter(Qt::Horizontal, ui->frame);
    mainHL = new QSplitter(Qt::Vertical, mainW);
    mainHR = new QSplitter(Qt::Vertical, mainW);
    // The splitters only parent docks until they are placed; they take no
    // room over the tabs.
    mainW->hide();
    mainFrame = ui->frame;

    // Borrowed from the runtime, like the status subscriptions further down: this window does not
    // delete it.
    cloud = runtime->registry();
    // The filter for the ownership table. It is a copy of the field's text and changes again only
    // when Return is pressed there.
    reg = ui->lineEdit_Reg->text();
    // Fills peers, qpeers and OwnerLookUp. The ownership table and startPeerLinks below take their
    // data from these members and would start empty without it.
    GetSettings();

    QTableWidget *owners = ui->tableWidgetOwner;
    owners->horizontalHeader()->setStretchLastSection(true);
    // Rows stay in the order they are filled until the operator sorts by a
    // column header.
    owners->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    // Runs before the two registry signals are connected, so signals sent while the stored modes
    // are written to the registry do not come back into the table that is being filled.
    loadOwnershipTable();

    connect(cloud, &PublicationRegistration::SignalNewPublication, this, &OstrelMainWindow::NewName);
    connect(cloud, &PublicationRegistration::SignalGlobal, this, &OstrelMainWindow::NewOwnerName);

    runtime->addRetention();
    cloud->SetGuiThread(nullptr);

    connect(ui->action_Delete_Plugin, &QAction::triggered, this, &OstrelMainWindow::SlotDeletePlugin);
    connect(ui->action_Load_Plugin, &QAction::triggered, this, &OstrelMainWindow::SlotLoadPlugin);
    connect(ui->action_Save_Plugins, &QAction::triggered, this, &OstrelMainWindow::SlotSavePlugins);
    connect(ui->action_Persist, &QAction::triggered, this, &OstrelMainWindow::SlotChangePrefix);
    connect(ui->action_Exit, &QAction::triggered, this, &OstrelMainWindow::SlotExit);
    connect(ui->actionPeer_Connection, &QAction::triggered, this, &OstrelMainWindow::SlotPeerChange);
    connect(ui->action_Qnx_Connection, &QAction::triggered, this, &OstrelMainWindow::SlotQnxPeerChange);
    connect(ui->action_Reset_All_Peers, &QAction::triggered, this, &OstrelMainWindow::SlotResetPeers);
    connect(ui->actionP_Marvek, &QAction::triggered, this, &OstrelMainWindow::SlotPMarvek);
    connect(ui->action_Tolv_Manager, &QAction::triggered, this, &OstrelMainWindow::SlotTolvMgr);
    connect(ui->action_Position_Calc, &QAction::triggered, this, &OstrelMainWindow::SlotCalculator);
    connect(ui->action_System_Editor, &QAction::triggered, this, &OstrelMainWindow::SlotSystemEditor);
    connect(ui->action_About_QT, &QAction::triggered, qApp, &QApplication::aboutQt);
    connect(ui->action_About, &QAction::triggered, this, &OstrelMainWindow::SlotHelpDrom);

    if (QToolBar *toolBar = getToolBar()) {
        toolBar->setMovable(true);
        struct Tool
        {
            const char *icon;
            void (OstrelMainWindow::*slot)();
            QString tip;
        };
        // The buttons appear in the order of this table. An entry whose icon is nullptr becomes a
        // separator, and its empty slot is never connected.
        const Tool tools[] = {
            {":/new/ostrel/ostrel/configure.png", &OstrelMainWindow::SlotPeerChange,
             tr("Configure Peer Connection, Connect To A Platform Acting Main Exchange")},
            {":/new/ostrel/ostrel/qnx.png", &OstrelMainWindow::SlotQnxPeerChange,
             tr("Configure Connection To 1 Or More QNX PRoute(s)")},
            {":/new/ostrel/ostrel/reset.png", &OstrelMainWindow::SlotResetPeers,
             tr("Reset Connections To All QNX(s) And Peer(s)")},
            {nullptr, nullptr, QString()},
            {":/new/ostrel/ostrel/plugin.png", &OstrelMainWindow::SlotLoadPlugin, tr("Load A Plugin")},
            {":/new/ostrel/ostrel/delete.png", &OstrelMainWindow::SlotDeletePlugin, tr("Delete A Plugin Instance")},
            {":/new/ostrel/ostrel/save.png", &OstrelMainWindow::SlotSavePlugins,
             tr("Save Plugin Configurations,For Restart Retention")},
            {nullptr, nullptr, QString()},
            {":/new/ostrel/ostrel/pmarvek.png", &OstrelMainWindow::SlotPMarvek,
             tr("Play With Marvek, IE \"PMarvek\"")},
            {":/new/ostrel/ostrel/tolv.png", &OstrelMainWindow::SlotTolvMgr, tr("Design Or Edit A Tolv Project")},
        };
        for (const Tool &tool : tools) {
            if (!tool.icon) {
                toolBar->addSeparator();
                continue;
            }
            // The tool bar is the parent and so deletes the item; addAction by itself does not
            // take ownership.
            auto *item = new VActionItem(QString::fromLatin1(tool.icon), toolBar);
            toolBar->addAction(item);
            connect(item, &QAction::triggered, this, tool.slot);
            item->setToolTip(tool.tip);
        }
    }

    // What other programs write into the status publications is shown whole
    // and as it stands, never interpreted as markup.
    statusPanel = new StatusPanel(statusBar(), this);

    alarmTable = new AlarmAbstractTableModel(QStringLiteral("Alarms"), tr("System Alarms"), 50, this);
    errorTable = new AlarmAbstractTableModel(QStringLiteral("Errors"), tr("System Errors"), 50, this);
    messageTable = new AlarmAbstractTableModel(QStringLiteral("Messages"), tr("System Messages"), 50, this);
    setUpStatusView(ui->tableViewAlarms, alarmTable);
    setUpStatusView(ui->tableViewErrors, errorTable);
    setUpStatusView(ui->tableViewMessages, messageTable);

    connect(ui->tableWidgetOwner, &QTableWidget::cellPressed, this, &OstrelMainWindow::OwnerCellClicked);

    // The peer-link thread runs and the peers are mounted; a reset of the
    // peers mounts them again.
    xtalkThread = runtime->startPeerLinks(peers, qpeers);
    connect(this, &OstrelMainWindow::SignalMountLibraryInstance, runtime, &HostRuntime::remountPeers);

    runtime->watchStatus();
    // The same three steps are done for each kind: fetch the runtime's subscription, give it to
    // the panel, and connect its event to a slot that refreshes that kind. The panel knows the
    // subscription before an event can ask it to refresh.
    subscriptionAlarms = runtime->statusSubscription(tarn::StatusKind::Alarm);
    statusPanel->watch(tarn::StatusKind::Alarm, subscriptionAlarms);
    connect(subscriptionAlarms, &Subscription::SignalEventOccured, this,
            &OstrelMainWindow::SlotAlarmsNamedEventOccured);
    subscriptionErrors = runtime->statusSubscription(tarn::StatusKind::Error);
    statusPanel->watch(tarn::StatusKind::Error, subscriptionErrors);
    connect(subscriptionErrors, &Subscription::SignalEventOccured, this,
            &OstrelMainWindow::SlotErrorsNamedEventOccured);
    subscriptionMessages = runtime->statusSubscription(tarn::StatusKind::Message);
    statusPanel->watch(tarn::StatusKind::Message, subscriptionMessages);
    connect(subscriptionMessages, &Subscription::SignalEventOccured, this,
            &OstrelMainWindow::SlotMessagesNamedEventOccured);
    // Unlike the three status subscriptions this one is created here, so shutDown deletes it.
    subscriptionShiftNotes = new GlobalSubscription(QStringLiteral("ShiftNotes"), QStringLiteral("NULL"), nullptr, false);

    // Cleared before startPlugins, so that the pass does not start the old records. A failure is
    // reported and the start goes on; the status subscriptions already exist at this point.
    if (initialize && !SystemSettings()->ClearSave())
        tarn::reportStatus(tarn::StatusKind::Error, PluginStartPass::notSavedText(SystemSettings()->settingsPath()));
    startPlugins();
    // The listed instances end with the runtime's shut-down, after the peer
    // links; a quit signal runs the window's whole shut-down inside the loop.
    runtime->setReleaseInstances([this] {
        // Row 0 is taken again and again because deletePluginItem removes the row it is given;
        // item(0) is null once the list is empty, which ends the loop. Walking up by index would
        // skip rows.
        while (auto *item = static_cast<PluginListWidgetItem *>(ui->listWidgetPlugins->item(0)))
            deletePluginItem(item);
        trashCan.takeAll();
    });
    // A quit signal runs the same shutDown as closing the window; when the window is destroyed
    // later, the second call returns at once.
    runtime->quitOnSignals([this] { shutDown(); });
}

OstrelMainWindow::~OstrelMainWindow()
{
    // Must come before ui is deleted, since releasing the instances reads the plugin list. The
    // runtime is still there as well: as a child object it goes only after this body, in the base
    // class destructor.
    shutDown();
    delete ui;
}

QToolBar *OstrelMainWindow::getToolBar()
{
    return ui->mainToolBar;
}

// Read from the file at each call; an empty string means that no editor has been chosen.
QString OstrelMainWindow::getSystemEditor()
{
    QSettings settings(settingsPath(), QSettings::IniFormat);
    return settings.value(QStringLiteral("System-Editor")).toString();
}

void OstrelMainWindow::GetSettings()
{
    QSettings settings(settingsPath(), QSettings::IniFormat);
    // The present value serves as the default, here and in the next two lines, so a key missing
    // from the file leaves its member as it is.
    peers = settings.value(QStringLiteral("peers"), peers).toStringList();
    qpeers = settings.value(QStringLiteral("qpeers"), qpeers).toStringList();
    OwnerLookUp = settings.value(QStringLiteral("OwnerLookUp"), OwnerLookUp).toMap();
}

// Writes the three members that GetSettings reads, whichever of them changed. A peer edit
// therefore also stores the ownership modes held in memory, and saving the ownership table also
// stores the peers.
void OstrelMainWindow::SaveSettings()
{
    tarn::CheckedSettings settings(settingsPath());
    settings.setValue(QStringLiteral("peers"), peers);
    settings.setValue(QStringLiteral("qpeers"), qpeers);
    settings.setValue(QStringLiteral("OwnerLookUp"), OwnerLookUp);
    settings.saveOrReport();
}

// ---------------------------------------------------------------- status

void OstrelMainWindow::SlotAlarmsNamedEventOccured(qint16, qint16, QVariant)
{
    // The values sent with the event are not used: the panel is told the kind alone and already
    // has the matching subscription from the constructor.
    statusPanel->refresh(tarn::StatusKind::Alarm);
}

void OstrelMainWindow::SlotErrorsNamedEventOccured(qint16, qint16, QVariant)
{
    statusPanel->refresh(tarn::StatusKind::Error);
}

void OstrelMainWindow::SlotMessagesNamedEventOccured(qint16, qint16, QVariant)
{
    statusPanel->refresh(tarn::StatusKind::Message);
}

// ---------------------------------------------------------------- peers

void OstrelMainWindow::SlotPeerChange()
{
    QString address = QStringLiteral("192.168.0.");
    QString port = QStringLiteral("4892");
    QString netmask = QStringLiteral("255.255.255.205");
    if (!PeerConfigDialog::GetInformation(address, port, netmask, peers, this, false))
        return;
    // Worked out from address and netmask as they stand after the dialog. The result is only shown
    // in the box below; it is not stored.
    const QStringList list = algo::ZentMask::ListOfSubnetAddresses(address, netmask);

    QString text = address + QStringLiteral(" In Sandbox\n");
    // Lays the addresses out three to a line. c runs 1, 2, 3 and starts over after each newline;
    // the second address of a line carries the bars on both sides. Addresses A, B, C, D give
    // "A|B|C", a newline, then "D".
    int c = 1;
    for (const QString &a : list) {
        if (c % 2)
            text += a;
        else
            text += QLatin1Char('|') + a + QLatin1Char('|');
        if (c % 3 == 0) {
            text += QLatin1Char('\n');
            c = 0;
        }
        ++c;
    }
    QMessageBox box(this);
    box.setWindowTitle(tr("About Participating"));
    const QPixmap nodes(QStringLiteral(":/new/ostrel/ostrel/nodes.png"));
    box.setWindowIcon(QIcon(nodes));
    box.setIconPixmap(nodes);
    box.setInformativeText(text);
    box.exec();
    // Reached once the box above has been closed, since exec waits for it. The links are not
    // touched here: the new list is mounted when the peers are reset.
    SaveSettings();
}

void OstrelMainWindow::SlotQnxPeerChange()
{
    QString address = QStringLiteral("192.168.0.1");
    QString port = QStringLiteral("5050");
    QString netmask = QStringLiteral("255.255.255.0");
    // Saves when the dialog was confirmed and writes nothing otherwise. As with the other list,
    // links that are running stay as they are until SlotResetPeers.
    if (PeerConfigDialog::GetInformation(address, port, netmask, qpeers, this, true))
        SaveSettings();
}

void OstrelMainWindow::SlotResetPeers()
{
    // Takes the lists as they are now, including edits made since the start, and passes them to
    // HostRuntime::remountPeers through the signal.
    const QStringList p = peers;
    const QStringList q = qpeers;
    emit SignalMountLibraryInstance(p, q);
}

// ---------------------------------------------------------------- tools

void OstrelMainWindow::SlotHelpDrom()
{
    const QString build = QStringLiteral("Platform 3.4.3 D Build %1 %2").arg(QLatin1String(__DATE__), QLatin1String(__TIME__));
    QMessageBox box(this);
    box.setWindowTitle(tr("About Ostrel"));
    const QPixmap picture(QStringLiteral(":/new/ostrel/ostrel/pmarvek.png"));
    box.setWindowIcon(QIcon(picture));
    box.setIconPixmap(picture);
    box.setInformativeText(tr("Version running is") + QLatin1Char(' ') + build);
    box.exec();
}

void OstrelMainWindow::SlotTolvMgr()
{
    // The IDE runs in the host's directory, where it finds its compiler and
    // linker; the directory is given to the started program alone, as the
    // current directory of this process is shared by every thread and plugin.
    const QString directory = QCoreApplication::applicationDirPath();
    // The -C option of env changes the directory before the command runs, so "./qtolvproject" is
    // looked up in the host's directory.
    emit SignalWorkerProcess(QStringLiteral("/usr/bin/env"),
                             {QStringLiteral("-C"), directory, QStringLiteral("./qtolvproject")});
}

void OstrelMainWindow::SlotCalculator()
{
    // Not modal: show returns at once, and another call opens another calculator beside the first.
    auto *calculator = new DialogCalc(this);
    calculator->show();
}

void OstrelMainWindow::SlotPMarvek()
{
    // The hidden splitter is just the first parent; addDockWidget moves the dock into the main
    // window. Another call adds another dock.
    auto *dock = new PMarvekDialog(mainHR);
    addDockWidget(Qt::RightDockWidgetArea, dock);
    dock->show();
}

void OstrelMainWindow::SlotSystemEditor()
{
    const QString editor = getSystemEditor();
    const QString chosen = QFileDialog::getOpenFileName(this, tr("System Editor"), editor);
    // A cancelled file dialog gives an empty string, and the stored editor is then left alone.
    if (chosen.isEmpty())
        return;
    tarn::CheckedSettings settings(settingsPath());
    settings.setValue(QStringLiteral("System-Editor"), chosen);
    settings.saveOrReport();
}

void OstrelMainWindow::SlotChangePrefix() {}

void OstrelMainWindow::SlotExit()
{
    close();
}

// ---------------------------------------------------------------- shut-down

void OstrelMainWindow::closeEvent(QCloseEvent *event)
{
    // Ends the instances before the base class handles the event. The event is not refused here,
    // so closing cannot be cancelled by the operator at this point.
    shutDown();
    QMainWindow::closeEvent(event);
}

void OstrelMainWindow::shutDown()
{
    if (shutDownDone)
        return;
    // Set before the work and not after it: events delivered while the instances end may lead here
    // again, and such a call has to return at once.
    shutDownDone = true;
    if (worker) {
        // quit only asks the thread's event loop to end; wait blocks until the thread is really
        // finished. Deleting a QThread that still runs would abort the program.
        worker->quit();
        worker->wait();
        delete worker;
        worker = nullptr;
    }
    delete subscriptionShiftNotes;
    subscriptionShiftNotes = nullptr;
    // The status subscriptions, the peer links and then the listed instances,
    // in this order; what the instances leave queued is still delivered.
    statusPanel->forget();
    subscriptionAlarms = subscriptionErrors = subscriptionMessages = nullptr;
    xtalkThread = nullptr;
    runtime->shutDown();
}

// ---------------------------------------------------------------- plugins

void OstrelMainWindow::startPlugins()
{
    const auto warn = [this](const QString &text) {
        QMessageBox::warning(this, tr("Plugin loader"), text, QMessageBox::Ok);
    };
    // The pass saves the configuration when it is done.
    for (const PluginStartPass::Instance &instance : runtime->runPluginPass(this, warn)) {
        // Giving the list as parent puts the row into it at once. SlotLoadPlugin passes nullptr
        // instead and adds the row after it has been marked.
        auto *item = new PluginListWidgetItem(instance.loader, instance.plugin, ui->listWidgetPlugins, 0);
        markNotStarted(item);
        // An instance whose library gave no plugin object has nothing to connect, but its row
        // remains.
        if (PluginClass *plugin = item->GetPlugin())
            connect(plugin, &PluginClass::signal_UnloadUs, this, &OstrelMainWindow::SlotUnloadPlugin);
    }
}

// This slot and the others named on_..._clicked or on_..._returnPressed are connected by setupUi
// through their names. Renaming the slot or the widget breaks the connection without a compile
// error.
void OstrelMainWindow::on_pushButtonAdd_clicked()
{
    SlotLoadPlugin();
}

void OstrelMainWindow::on_pushButtonDelete_clicked()
{
    SlotDeletePlugin();
}

void OstrelMainWindow::on_pushButtonSave_clicked()
{
    SlotSavePlugins();
}

void OstrelMainWindow::on_listWidgetPlugins_clicked(QModelIndex)
{
    SlotPluginSelected();
}

void OstrelMainWindow::SlotSavePlugins()
{
    PluginStartPass::saveConfiguration();
}

void OstrelMainWindow::SlotLoadPlugin()
{
    // The folder last used for loading, or "./" when none has been stored; the end of
    // SlotLoadPlugin writes it.
    const QString pluginDir = [] {
        QSettings settings(settingsPath(), QSettings::IniFormat);
        settings.beginGroup(QStringLiteral("DefaultPath"));
        return settings.value(QStringLiteral("pluginDir"), QStringLiteral("./")).toString();
    }();
    const QString path =
        QFileDialog::getOpenFileName(this, tr("Plugin Loader"), pluginDir, tr("Plugins(*.so)"));
    if (path.isEmpty())
        return;
    const QFileInfo file(path);
    if (!file.isReadable()) {
        QMessageBox::warning(this, tr("File access to plugin"), tr("Cannot read plugin file %1").arg(path),
                             QMessageBox::Ok);
        return;
    }

    // Called on the spot. Its returns leave just this block, so the folder is remembered below
    // even when the operator cancels the parameters or the plugin cannot be loaded: picking
    // /opt/p/a.so stores "/opt/p" in each case.
    [&] {
        QString instanceName;
        QStringList parameters;
        if (!PluginParameters::GetArguments(instanceName, parameters, this))
            return;
        // The record is made before the library is loaded, so a name that is already taken is
        // refused without running any of the plugin's code.
        if (!SystemSettings()->AddPlugin(instanceName, path, parameters)) {
            QMessageBox::warning(this, tr("Plugin loader"), tr("Duplicate Prefix, or 2 plugins with no prefix "),
                                 QMessageBox::Ok);
            return;
        }
        auto *loader = new PluginLoader(instanceName, path, MemoryHeap::toZentVArray(parameters), this);
        // The same test as the start-up pass's.
        if (!loader->loadPlugin()) {
            QMessageBox::warning(this, tr("Plugin loader"), tr("Cannot be loaded file %1").arg(path),
                                 QMessageBox::Ok);
            // Takes back the record made above, so that a file that cannot be loaded is not kept
            // among the configured plugins.
            SystemSettings()->RemovePlugin(instanceName, path);
            delete loader;
            return;
        }
        // A failed start, unlike a failed load, does not undo anything: the record and the row
        // stay, and markNotStarted greys the row.
        loader->StartInstance();
        auto *item = new PluginListWidgetItem(loader, loader->pluginInterface(), nullptr, 0);
        markNotStarted(item);
        ui->listWidgetPlugins->addItem(item);
        // No null test is needed as in startPlugins, since the row is reached only after
        // loadPlugin succeeded.
        connect(item->GetPlugin(), &PluginClass::signal_UnloadUs, this, &OstrelMainWindow::slot_UnloadPlugin);
    }();

    tarn::CheckedSettings settings(settingsPath());
    settings.beginGroup(QStringLiteral("DefaultPath"));
    settings.setValue(QStringLiteral("pluginDir"), file.absolutePath());
    settings.saveOrReport();
}

// Does nothing for a row without a loader or with an instance that started. It has to run after
// the start was attempted, because it asks the loader whether that failed.
void OstrelMainWindow::markNotStarted(PluginListWidgetItem *item)
{
    // The row stays (its text the file name) so that the operator sees the
    // record and can delete it, but it is greyed: nothing runs for it.
    PluginLoader *loader = item->GetPluginLoader();
    if (!loader || !loader->startFailed())
        return;
    item->setForeground(QBrush(Qt::gray));
    item->setToolTip(PluginStartPass::notStartedText(loader->GetInstanceID()));
}

void OstrelMainWindow::deletePluginItem(PluginListWidgetItem *item)
{
    // Out of the list and out of the trash first: a request that the stopping
    // instance makes now finds no row, and no timer deletes the row again.
    const int row = ui->listWidgetPlugins->row(item);
    // takeItem hands the row over to the caller, which is why it is deleted at the end of this
    // method. For a row that is not listed, row() gives -1 and this step is left out.
    if (row >= 0)
        ui->listWidgetPlugins->takeItem(row);
    trashCan.forget(item);
    item->RemoveRetenative();
    delete item;
}

void OstrelMainWindow::SlotDeletePlugin()
{
    // A copy of the selection, as each deletion changes the list widget's own one.
    const QList<QListWidgetItem *> selected = ui->listWidgetPlugins->selectedItems();
    for (QListWidgetItem *item : selected)
        deletePluginItem(static_cast<PluginListWidgetItem *>(item));
    ui->lineEdit->clear();
    // Fills the fields from whatever is selected after the deletion, or leaves them empty.
    SlotPluginSelected();
}

void OstrelMainWindow::SlotPluginSelected()
{
    // Cleared before the early returns, so that the fields do not go on showing an instance that
    // is no longer selected or a row that has no loader.
    ui->lineEdit->clear();
    ui->plainTextEditParameters->clear();
    const QList<QListWidgetItem *> selected = ui->listWidgetPlugins->selectedItems();
    if (selected.isEmpty())
        return;
    PluginLoader *loader = static_cast<PluginListWidgetItem *>(selected.first())->GetPluginLoader();
    if (!loader)
        return;
    ui->lineEdit->setText(loader->GetInstanceID());
    // One parameter per line, each followed by a newline: the parameters "a" and "b" show as two
    // lines with an empty one after them.
    QString lines;
    for (const QString &line : MemoryHeap::toQStringList(loader->GetArguments()))
        lines += line + QLatin1Char('\n');
    ui->plainTextEditParameters->setPlainText(lines);
}

void OstrelMainWindow::SlotUnloadPlugin(int uniqueId)
{
    queueUnload(uniqueId);
}

void OstrelMainWindow::slot_UnloadPlugin(int uniqueId)
{
    queueUnload(uniqueId);
}

// Finds the row by the loader's unique id and marks it for deletion; an id that no row has is
// ignored. Both unload slots end here, one connected for instances of the start pass and the other
// for those loaded by hand.
void OstrelMainWindow::queueUnload(int uniqueId)
{
    for (int row = 0; QListWidgetItem *listed = ui->listWidgetPlugins->item(row); ++row) {
        auto *item = static_cast<PluginListWidgetItem *>(listed);
        // Rows without a loader have no id to compare and are passed over.
        if (!item->GetPluginLoader() || item->GetPluginLoader()->GetUniqueID() != uniqueId)
            continue;
        // Never inside the plugin's own signal: the row goes once control is
        // back in the event loop.
        if (trashCan.add(item))
            QTimer::singleShot(1, this, &OstrelMainWindow::SlotTrash_timer);
        return;
    }
}

void OstrelMainWindow::SlotTrash_timer()
{
    // Goes round again because an instance that is stopping may ask for another one to be
    // unloaded, which puts a new row into the trash during the inner loop.
    while (!trashCan.isEmpty()) {
        const QList<QListWidgetItem *> items = trashCan.takeAll();
        for (QListWidgetItem *item : items)
            deletePluginItem(static_cast<PluginListWidgetItem *>(item));
    }
}

// ---------------------------------------------------------------- ownership

void OstrelMainWindow::unloadOwnershipTable()
{
    // Clears what is shown and leaves OwnerLookUp alone. QuicklookupOwners keeps its old row
    // numbers, which NewOwnerName checks before it uses them.
    ui->tableWidgetOwner->setRowCount(0);
    if (OwnerWidget) {
        // Deleted later, from the event loop, as the selector may be the sender of a signal still
        // being handled. The null pointer makes the next click on a mode create a new one.
        OwnerWidget->deleteLater();
        OwnerWidget = nullptr;
    }
}

void OstrelMainWindow::loadOwnershipTable()
{
    unloadOwnershipTable();
    QTableWidget *table = ui->tableWidgetOwner;
    {
        // With sorting active, setting the name could move the new row at once, and the mode would
        // then be written into a different row. The block ends the pause before the loop below
        // reads the final positions.
        OwnershipTable::SortingPause pause(table);
        for (auto it = OwnerLookUp.cbegin(); it != OwnerLookUp.cend(); ++it) {
            if (!OwnershipTable::matches(reg, it.key()))
                continue;
            const int mode = OwnershipTable::storedMode(it.value());
            const int row = table->rowCount();
            table->insertRow(row);
            table->setItem(row, 0, new QTableWidgetItem(it.key()));
            QuicklookupOwners.insert(it.key(), row);
            table->setItem(row, 1, new QTableWidgetItem(OwnershipTable::modeText(mode)));
            // Tells the registry the stored mode as well, so filling the table is more than a
            // change of display. Names that the filter leaves out are not rewritten.
            cloud->ReWriteGlobal(it.key(), OwnershipTable::registryMode(mode));
        }
    }
    // The rows as the table's sorting placed them.
    for (int row = 0; row < table->rowCount(); ++row)
        QuicklookupOwners.insert(table->item(row, 0)->text(), row);
}

void OstrelMainWindow::on_lineEdit_Reg_returnPressed()
{
    // The table is built again from OwnerLookUp, so modes changed by OwnerChange but not yet saved
    // are still there under the new filter.
    reg = ui->lineEdit_Reg->text();
    loadOwnershipTable();
}

void OstrelMainWindow::NewName(QString name)
{
    QTableWidget *table = ui->tableWidgetOwner;
    int mode = cloud->TestLastChance(name);
    if (OwnerLookUp.contains(name)) {
        // For a known name the stored mode takes the place of the registry's answer. If the table
        // has no row for it, the loop finds nothing and the name stays out of sight.
        mode = OwnershipTable::storedMode(OwnerLookUp.value(name));
        for (int row = 0; row < table->rowCount(); ++row) {
            QTableWidgetItem *item = table->item(row, 0);
            if (item && item->text() == name) {
                QuicklookupOwners.insert(name, row);
                OwnershipTable::setMode(table, row, OwnershipTable::modeText(mode));
                break;
            }
        }
        return;
    }
    const int row = OwnershipTable::appendRow(table, name, OwnershipTable::modeText(mode));
    // From now on the name counts as known, so a second announcement updates its row and does not
    // add another one.
    OwnerLookUp.insert(name, mode);
    QuicklookupOwners.insert(name, row);
}

// Shows who owns a name after the registry reports a change. It writes the table cell and not
// OwnerLookUp; the new mode gets there when the table is saved, because saving reads the cells.
void OstrelMainWindow::NewOwnerName(QString name, bool yes)
{
    if (!OwnerLookUp.contains(name))
        return;
    QTableWidget *table = ui->tableWidgetOwner;
    // A name without a remembered row gives -1, which showsName rejects, so it takes the same way
    // through the search as a row that has moved.
    int row = QuicklookupOwners.value(name, -1);
    auto showsName = [table, &name](int r) {
        QTableWidgetItem *item = r >= 0 && r < table->rowCount() ? table->item(r, 0) : nullptr;
        return item && item->text() == name;
    };
    if (!showsName(row)) {
        // The remembered row is a hint; sorting may have moved the name.
        row = -1;
        // Stops at the first match because the condition also asks for row to be negative. If it
        // is still -1 afterwards the name has no row, and nothing is changed.
        for (int r = 0; r < table->rowCount() && row < 0; ++r)
            if (showsName(r))
                row = r;
        if (row < 0)
            return;
        QuicklookupOwners.insert(name, row);
    }
    OwnershipTable::setMode(table, row, yes ? QStringLiteral("Owner") : QStringLiteral("Local"));
}

void OstrelMainWindow::OwnerCellClicked(int row, int column)
{
    // Column 0 holds the name and column 1 the mode; pressing a name opens no selector.
    if (column != 1)
        return;
    QTableWidgetItem *item = ui->tableWidgetOwner->item(row, 1);
    if (!item)
        return;
    const QString text = item->text();
    if (!OwnerWidget) {
        // One selector serves the whole table: the first click creates it with its row and text,
        // and later clicks point it at another row through SignalOwnerChange.
        OwnerWidget = new OwnerShip(row, text, ui->widgetOwner);
        connect(OwnerWidget, &OwnerShip::Changed, this, &OstrelMainWindow::OwnerChange);
        connect(this, &OstrelMainWindow::SignalOwnerChange, OwnerWidget, &OwnerShip::NewSelecton);
        OwnerWidget->show();
    } else {
        emit SignalOwnerChange(row, text);
    }
}

void OstrelMainWindow::OwnerChange(int row, QString vtype)
{
    QTableWidget *table = ui->tableWidgetOwner;
    // The selector keeps a row number while the table can shrink or be filled again, so the number
    // is checked before use.
    if (row < 0 || row >= table->rowCount())
        return;
    QTableWidgetItem *nameItem = table->item(row, 0);
    if (!nameItem)
        return;
    // nameItem was fetched before this call on purpose: the pointer stays with its item when the
    // table sorts. If row 4 moves to 1, nameItem still gives the right name, its row() is 1, and
    // the selector is told 1.
    OwnershipTable::setMode(table, row, vtype);
    OwnerLookUp.insert(nameItem->text(), OwnershipTable::modeNumber(vtype));
    // A table sorted by mode may have moved the row: the selector follows it.
    if (nameItem->row() != row)
        emit SignalOwnerChange(nameItem->row(), vtype);
}

void OstrelMainWindow::on_pushButtonRemove_clicked()
{
    QTableWidget *table = ui->tableWidgetOwner;
    QList<int> rows;
    // The selection lists cells, so a row with both cells selected would come up twice; a second
    // removal would then hit the row that moved into its place.
    for (const QModelIndex &index : table->selectionModel()->selectedIndexes())
        if (!rows.contains(index.row()))
            rows.append(index.row());
    // From the highest row down, because removing a row shifts those below it. With 2 and 5
    // selected, removing 2 first would turn 5 into 4.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    for (int row : qAsConst(rows)) {
        if (QTableWidgetItem *item = table->item(row, 0))
            removedOwners.insert(item->text());
        table->removeRow(row);
    }
}

void OstrelMainWindow::on_pushButtonSort_clicked()
{
    QTableWidget *table = ui->tableWidgetOwner;
    OwnershipTable::SortingPause pause(table);
    int i = 0;
    // The map runs through its keys in ascending order, so the position in the map is the row.
    // With two rows and three names, rows 0 and 1 are overwritten and the third name is appended;
    // the pause keeps rows where they are written meanwhile.
    for (auto it = OwnerLookUp.cbegin(); it != OwnerLookUp.cend(); ++it, ++i) {
        const QString mode = OwnershipTable::modeText(OwnershipTable::storedMode(it.value()));
        if (i < table->rowCount())
            OwnershipTable::setRow(table, i, it.key(), mode);
        else
            OwnershipTable::appendRow(table, it.key(), mode);
    }
}

void OstrelMainWindow::on_pushButtonSaveOwner_clicked()
{
    QTableWidget *table = ui->tableWidgetOwner;
    // Built from nothing in two steps: names hidden by the filter first, then the table's rows,
    // which win where a name occurs in both. A name that matches the filter but has no row is
    // therefore dropped.
    QMap<QString, QVariant> stored;
    // Names the filter hides keep what was stored for them; names the
    // operator removed from the table leave.
    for (auto it = OwnerLookUp.cbegin(); it != OwnerLookUp.cend(); ++it)
        if (!OwnershipTable::matches(reg, it.key()) && !removedOwners.contains(it.key()))
            stored.insert(it.key(), it.value());
    for (int row = 0; row < table->rowCount(); ++row) {
        QTableWidgetItem *name = table->item(row, 0);
        QTableWidgetItem *mode = table->item(row, 1);
        // A row without both cells is not stored.
        if (name && mode)
            stored.insert(name->text(), OwnershipTable::modeNumber(mode->text()));
    }
    OwnerLookUp = stored;
    // The removals are now part of OwnerLookUp itself. Left in the set, they would take out a name
    // that is registered again later and hidden by the filter at the next save.
    removedOwners.clear();
    SaveSettings();
}
