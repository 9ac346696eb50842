#include "kestrin.h"
#include "ui_kestrin.h"

#include "checkedsettings.h"
#include "definitions.h"
#include "peerconfigdialog.h"
#include "privatefile.h"

#include <QFileInfo>
#include <QIcon>
#include <QLoggingCategory>
#include <QSettings>
#include <QStatusBar>

Q_LOGGING_CATEGORY(lcKestrin, "tarn.kestrin")

static void initKestrinResources()
{
    Q_INIT_RESOURCE(kestrin);
}

// An empty list is written by leaving its key out: a missing key reads as an
// empty list everywhere, while QSettings would write "@Invalid()", which only
// Qt reads back.
static void writeList(QSettings &settings, const QString &key, const QStringList &list)
{
    if (list.isEmpty())
        settings.remove(key);
    else
        settings.setValue(key, list);
}

Kestrin::Kestrin(const QString &project, QWidget *parent) : QMainWindow(parent), ui(new Ui_Kestrin)
{
    initKestrinResources();
    ui->setupUi(this);
    m_project = project;
    Definitions::SetConfigProjectName(project);
    ui->lineEditProject->setText(project);
    ui->labelPath->setText(settingsPath());
    GetSettings();
    connect(ui->actionPlatform_Connections, &QAction::triggered, this, &Kestrin::SlotPeerChange);
    connect(ui->actionQnx_Connections, &QAction::triggered, this, &Kestrin::SlotQnxPeerChange);
    connect(ui->action_Quit, &QAction::triggered, this, &Kestrin::SlotQuit);
    ui->actionPlatform_Connections->setIcon(QIcon(QStringLiteral(":/new/kestrin/kestrin/platform.png")));
    ui->actionQnx_Connections->setIcon(QIcon(QStringLiteral(":/new/kestrin/kestrin/qnx.png")));
}

Kestrin::~Kestrin()
{
    delete ui;
}

QString Kestrin::settingsPath() const
{
    return Definitions::GetApplicationPath(m_project);
}

void Kestrin::GetSettings()
{
    peers.clear();
    qpeers.clear();
    QSettings settings(settingsPath(), QSettings::IniFormat);
    peers = settings.value(QStringLiteral("peers")).toStringList();
    qpeers = settings.value(QStringLiteral("qpeers")).toStringList();
    ui->listWidgetPeers->clear();
    ui->listWidgetPeers->addItem(tr("Peer Connections"));
    ui->listWidgetPeers->addItems(peers);
    ui->listWidgetQnxPeers->clear();
    ui->listWidgetQnxPeers->addItem(tr("Older QNX Connections"));
    ui->listWidgetQnxPeers->addItems(qpeers);
    ui->label_2->setText(tr("Configuration Tool For %1").arg(m_project));
    ui->checkBoxThreaded->setChecked(settings.value(QStringLiteral("threaded"), false).toBool());
}

void Kestrin::SaveSettings()
{
    // Written into the file of the project shown: a name typed but not yet
    // taken never receives another project's lists.
    const QString path = settingsPath();
    // A file made here is owner-only; an existing one keeps its mode and
    // its other keys.
    PrivateFile::create(path);
    // Checked: a save that fails (a full disk) keeps the file as it was.
    tarn::CheckedSettings settings(path);
    writeList(settings, QStringLiteral("peers"), peers);
    writeList(settings, QStringLiteral("qpeers"), qpeers);
    settings.setValue(QStringLiteral("threaded"), ui->checkBoxThreaded->isChecked());
    if (!settings.save())
        qCWarning(lcKestrin).noquote() << "Cannot write" << path << settings.errorString();
}

void Kestrin::SlotPeerChange()
{
    QString address = QStringLiteral("192.168.0.");
    QString port = QStringLiteral("4892");
    QString netmask = QStringLiteral("255.255.255.205");
    if (!PeerConfigDialog::GetInformation(address, port, netmask, peers, this, false))
        return;
    SaveSettings();
    GetSettings();
}

void Kestrin::SlotQnxPeerChange()
{
    QString address = QStringLiteral("192.168.0.0");
    QString port = QStringLiteral("5050");
    QString netmask = QStringLiteral("255.255.255.0");
    if (!PeerConfigDialog::GetInformation(address, port, netmask, qpeers, this, true))
        return;
    SaveSettings();
    GetSettings();
}

void Kestrin::SlotQuit()
{
    close();
}

void Kestrin::on_checkBoxThreaded_clicked()
{
    SaveSettings();
    GetSettings();
}

void Kestrin::on_listWidgetPeers_doubleClicked(QModelIndex)
{
    SlotPeerChange();
}

void Kestrin::on_listWidgetQnxPeers_doubleClicked(QModelIndex)
{
    SlotQnxPeerChange();
}

void Kestrin::on_lineEditProject_returnPressed()
{
    takeProject();
}

void Kestrin::on_lineEditProject_editingFinished()
{
    takeProject();
}

void Kestrin::takeProject()
{
    const QString name = ui->lineEditProject->text();
    if (!Definitions::isPlainName(name)) {
        // Such a name would put the file outside the settings directory.
        statusBar()->showMessage(
            tr("Project name \"%1\" refused: a name without \"/\", \"\\\", \"..\" or control characters is needed")
                .arg(name));
        ui->lineEditProject->setText(m_project);
        return;
    }
    m_project = name;
    Definitions::SetConfigProjectName(name);
    ui->labelPath->setText(settingsPath());
    GetSettings();
}
