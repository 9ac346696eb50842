#include "brennickmainwindow.h"
#include "ui_brennickmainwindow.h"

#include "checkedsettings.h"
#include "definitions.h"
#include "dialogcalc.h"
#include "hostruntime.h"
#include "memoryheap.h"
#include "peerconfigdialog.h"
#include "pluginlistwidgetitem.h"
#include "pluginloader.h"
#include "pluginparameters.h"
#include "pluginstartpass.h"
#include "pmarvekdialog.h"
#include "publicationregistration.h"
#include "setupconfiguration.h"
#include "talkthread.h"
#include "vactionitem.h"
#include "workerthread.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QSettings>
#include <QThread>
#include <QToolBar>

#include <cstdio>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcBrennick, "tarn.brennick")

static void initBrennickResources()
{
    // The icons live in this static library; its resources are not
    // registered by themselves.
    Q_INIT_RESOURCE(brennick);
}

namespace {
QString settingsPath()
{
    return Definitions::GetApplicationPath(Definitions::GetApplicationName());
}
} // namespace

BrennickMainWindow::BrennickMainWindow(QWidget *parent) : QMainWindow(parent), ui(new Ui_BrennickMainWindow)
{
    initBrennickResources();
    ui->setupUi(this);

    // The project's settings file, owner-only: it names the code this
    // program loads. The runtime holds the registry, the retention store and
    // the peer links, and ends them in order.
    runtime = new HostRuntime(this);
    runtime->setProject(QStringLiteral("Brennick"));
    GetSettings();

    cloud = runtime->registry();

    worker = new WorkerThread(this);
    worker->start(QThread::InheritPriority);
    while (!worker->isRunning())
        QThread::yieldCurrentThread();

    // The peer-link thread runs (with "peerPort" and "peerKey" of the
    // settings) and the peers are mounted; "&Reset Peers" mounts them again.
    cloud->AllowAutoConnectDaemon(false);
    xtalkThread = runtime->startPeerLinks(stored.peers, stored.qpeers);
    connect(this, &BrennickMainWindow::SignalMountLibraryInstance, runtime, &HostRuntime::remountPeers);

    runtime->addRetention();
    cloud->SetGuiThread(nullptr);

    connect(this, &BrennickMainWindow::SignalWorkerProcess, worker, &WorkerThread::SlotWorkerProcess);
    connect(ui->action_Configure_Peers, &QAction::triggered, this, &BrennickMainWindow::slot_configurePeer);
    connect(ui->action_Configure_Qnx, &QAction::triggered, this, &BrennickMainWindow::slot_configureQPeer);
    connect(ui->action_Reset_Peers, &QAction::triggered, this, &BrennickMainWindow::slot_reconnectPeers);
    connect(ui->action_Exit, &QAction::triggered, this, &BrennickMainWindow::SlotExit);
    connect(ui->action_QTolvManager, &QAction::triggered, this, &BrennickMainWindow::SlotTolvMgr);
    connect(ui->action_Position_Calc, &QAction::triggered, this, &BrennickMainWindow::SlotCalculator);
    connect(ui->action_Help_QT, &QAction::triggered, qApp, &QApplication::aboutQt);
    connect(ui->action_Help_Drom, &QAction::triggered, this, &BrennickMainWindow::SlotHelpDrom);

    startPlugins();
    // Closing and a quit signal end the listed instances through the
    // runtime's shut-down, after the peer links; their records stay.
    runtime->setReleaseInstances([this] {
        while (QListWidgetItem *item = ui->listWidgetPlugins->takeItem(0))
            delete static_cast<PluginListWidgetItem *>(item);
    });
    runtime->quitOnSignals([this] { shutDown(); });

    QToolBar *toolBar = getToolBar();
    toolBar->setMovable(true);
    struct Tool
    {
        const char *icon;
        void (BrennickMainWindow::*slot)();
        QString tip;
    };
    const Tool tools[] = {
        {":/icons/pmarvek.png", &BrennickMainWindow::SlotPMarvek, tr("Play With Marvek, IE \"PMarvek\"")},
        {":/icons/configure.png", &BrennickMainWindow::slot_configurePeer,
         tr("Configure Peer Connection, Connect To A Platform Acting Main Exchange")},
        {":/icons/qnx.png", &BrennickMainWindow::slot_configureQPeer,
         tr("Configure Connection To 1 Or More QNX PRoute(s)")},
        {":/icons/tolv.png", &BrennickMainWindow::SlotTolvMgr, tr("Design Or Edit A Tolv Project")},
    };
    for (const Tool &tool : tools) {
        auto *item = new VActionItem(QString::fromLatin1(tool.icon), toolBar);
        toolBar->addAction(item);
        connect(item, &QAction::triggered, this, tool.slot);
        item->setToolTip(tool.tip);
    }
}

BrennickMainWindow::~BrennickMainWindow()
{
    shutDown();
    delete ui;
}

QToolBar *BrennickMainWindow::getToolBar()
{
    return ui->mainToolBar;
}

void BrennickMainWindow::GetSettings()
{
    stored.read(settingsPath());
}

void BrennickMainWindow::SaveSettings()
{
    if (!stored.write(settingsPath()))
        qCWarning(lcBrennick).noquote() << "Cannot write the settings file" << settingsPath();
}

// ---------------------------------------------------------------- peers

void BrennickMainWindow::slot_configurePeer()
{
    QString address = QStringLiteral("192.168.0.");
    QString port = QStringLiteral("4892");
    QString netmask = QStringLiteral("255.255.255.205");
    if (PeerConfigDialog::GetInformation(address, port, netmask, stored.peers, this, false))
        SaveSettings();
}

void BrennickMainWindow::slot_configureQPeer()
{
    QString address = QStringLiteral("192.168.0.");
    QString port = QStringLiteral("5050");
    QString netmask = QStringLiteral("255.255.255.0");
    if (PeerConfigDialog::GetInformation(address, port, netmask, stored.qpeers, this, true))
        SaveSettings();
}

void BrennickMainWindow::slot_reconnectPeers()
{
    const QStringList p = stored.peers;
    const QStringList q = stored.qpeers;
    emit SignalMountLibraryInstance(p, q);
}

// ---------------------------------------------------------------- tools

void BrennickMainWindow::SlotPMarvek()
{
    auto *dock = new PMarvekDialog(this);
    addDockWidget(Qt::RightDockWidgetArea, dock);
    dock->show();
}

void BrennickMainWindow::SlotTolvMgr()
{
    // The IDE runs in this program's directory, where it finds its compiler
    // and linker; the directory is given to the started program alone, as
    // the current directory of this process is shared by every plugin (a
    // recorder's relative database file).
    const QString directory = QCoreApplication::applicationDirPath();
    emit SignalWorkerProcess(QStringLiteral("/usr/bin/env"),
                             {QStringLiteral("-C"), directory, QStringLiteral("./qtolvproject")});
}

void BrennickMainWindow::SlotCalculator()
{
    auto *calculator = new DialogCalc(this);
    calculator->show();
}

void BrennickMainWindow::SlotHelpDrom()
{
    const QString build =
        QStringLiteral("Platform 3.1.1  Build %1 %2").arg(QLatin1String(__DATE__), QLatin1String(__TIME__));
    QMessageBox box(this);
    box.setWindowTitle(tr("About Brennick"));
    const QPixmap picture(QStringLiteral(":/icons/pmarvek.png"));
    box.setWindowIcon(QIcon(picture));
    box.setIconPixmap(picture);
    box.setInformativeText(tr("Version running is") + QLatin1Char(' ') + build);
    box.exec();
}

// ---------------------------------------------------------------- ending

void BrennickMainWindow::stopWorker()
{
    if (!worker)
        return;
    worker->quit();
    worker->wait();
    delete worker;
    worker = nullptr;
}

void BrennickMainWindow::SlotExit()
{
    // Ends the process at once: the instances are not stopped and nothing
    // is saved; only the two threads are stopped first.
    stopWorker();
    if (xtalkThread) {
        xtalkThread->quit();
        xtalkThread->wait();
    }
    qCInfo(lcBrennick) << "exit without stopping the plugin instances";
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(0);
}

void BrennickMainWindow::closeEvent(QCloseEvent *event)
{
    shutDown();
    QMainWindow::closeEvent(event);
}

void BrennickMainWindow::shutDown()
{
    if (shutDownDone)
        return;
    shutDownDone = true;
    stopWorker();
    xtalkThread = nullptr;
    runtime->shutDown();
}

// ---------------------------------------------------------------- plugins

void BrennickMainWindow::startPlugins()
{
    const auto warn = [this](const QString &text) {
        QMessageBox::warning(this, tr("Plugin loader"), text, QMessageBox::Ok);
    };
    // A record whose file cannot be read or loaded leaves the configuration
    // with a report in "Errors" (after a copy of the settings file); the
    // configuration is saved after the pass.
    for (const PluginStartPass::Instance &instance : runtime->runPluginPass(this, warn))
        markNotStarted(new PluginListWidgetItem(instance.loader, instance.plugin, ui->listWidgetPlugins));
}

void BrennickMainWindow::markNotStarted(PluginListWidgetItem *item)
{
    // The row stays (its text the file name) so that the operator sees the
    // record and can delete it, but it is greyed: nothing runs for it.
    PluginLoader *loader = item->GetPluginLoader();
    if (!loader || !loader->startFailed())
        return;
    item->setForeground(QBrush(Qt::gray));
    item->setToolTip(PluginStartPass::notStartedText(loader->GetInstanceID()));
}

void BrennickMainWindow::clearInstanceView()
{
    ui->lineEdit->clear();
    ui->plainTextEditParameters->clear();
}

void BrennickMainWindow::on_pushButton_add_clicked()
{
    const QString pluginDir = [] {
        QSettings settings(settingsPath(), QSettings::IniFormat);
        settings.beginGroup(QStringLiteral("DefaultPath"));
        return settings.value(QStringLiteral("pluginDir"), QStringLiteral("./")).toString();
    }();
    const QString path =
        QFileDialog::getOpenFileName(this, tr("Plugin Loader"), pluginDir, tr("Plugins(*.so)"));
    if (path.isEmpty())
        return;
    clearInstanceView();
    const QFileInfo file(path);
    if (!file.isReadable()) {
        QMessageBox::warning(this, tr("File access to plugin"), tr("Cannot read plugin file %1").arg(path),
                             QMessageBox::Ok);
        return;
    }

    [&] {
        QString instanceName;
        QStringList parameters;
        if (!PluginParameters::GetArguments(instanceName, parameters, this))
            return;
        // A name already configured is refused and changes nothing.
        if (!SystemSettings()->AddPlugin(instanceName, path, parameters))
            return;
        auto *loader = new PluginLoader(instanceName, path, MemoryHeap::toZentVArray(parameters), this);
        if (!loader->loadPlugin()) {
            QMessageBox::warning(this, tr("Plugin loader"), tr("Cannot be loaded file %1").arg(path),
                                 QMessageBox::Ok);
            // No instance runs for it, and none is listed: the record goes
            // too, so that it is neither saved nor blocks the name.
            SystemSettings()->RemovePlugin(instanceName, path);
            delete loader;
            return;
        }
        loader->StartInstance();
        auto *item = new PluginListWidgetItem(loader, loader->pluginInterface());
        markNotStarted(item);
        ui->listWidgetPlugins->addItem(item);
    }();

    tarn::CheckedSettings settings(settingsPath());
    settings.beginGroup(QStringLiteral("DefaultPath"));
    settings.setValue(QStringLiteral("pluginDir"), file.absolutePath());
    settings.saveOrReport();
}

void BrennickMainWindow::on_pushButton_delete_clicked()
{
    const QList<QListWidgetItem *> selected = ui->listWidgetPlugins->selectedItems();
    for (QListWidgetItem *listed : selected) {
        auto *item = static_cast<PluginListWidgetItem *>(listed);
        item->RemoveRetenative();
        // The row's destructor stops the instance and frees its loader.
        delete item;
    }
    clearInstanceView();
}

void BrennickMainWindow::on_pushButton_save_clicked()
{
    PluginStartPass::saveConfiguration();
}

void BrennickMainWindow::on_listWidgetPlugins_clicked(QModelIndex)
{
    clearInstanceView();
    const QList<QListWidgetItem *> selected = ui->listWidgetPlugins->selectedItems();
    if (selected.isEmpty())
        return;
    PluginLoader *loader = static_cast<PluginListWidgetItem *>(selected.first())->GetPluginLoader();
    if (!loader)
        return;
    ui->lineEdit->setText(loader->GetInstanceID());
    // A line whose key names a secret shows its key only.
    for (const QString &line : MemoryHeap::toQStringList(loader->GetArguments())) {
        ui->plainTextEditParameters->moveCursor(QTextCursor::End);
        ui->plainTextEditParameters->insertPlainText(PluginStartPass::withoutSecret(line) + QLatin1Char('\n'));
    }
}
