/*
 * Drives one QFtp session at a time from a dialog: slots queue commands on it and
 * ftpCommandFinished reacts as each one ends. connectOrDisconnect sets ftp up or tears it down,
 * and a null ftp means there is no session. Entering a folder, going to the parent or finishing an
 * upload empties fileList and isDirectory and starts a new listing, whose id in listId decides
 * which entries addToList accepts. A non-null file or download marks a running transfer and blocks
 * a second one; normally ftpCommandFinished releases it, otherwise a disconnect or the destructor
 * does.
 */
#include "ftpwindow.h"

#include "checkedsettings.h"
#include "ideresources.h"
#include "idesettings.h"
#include "qftp.h"
#include "qurlinfo.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QNetworkSession>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

// The suppression spans the whole file because the deprecated session classes are used in several
// methods; the matching pop is the last line.
QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED

namespace {
// Only marked for translation here and translated by tr() where it is shown, so the context
// "FtpWindow" has to match the class name.
const char *const PleaseEnter = QT_TRANSLATE_NOOP("FtpWindow", "Please enter the name of an FTP server.");

// A remote name as it may appear in a message: control characters shown as "?".
QString printable(const QString &name)
{
    QString out = name;
    for (QChar &c : out) {
        // A line break or tab in a remote name would otherwise change the layout of the message
        // box.
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char('?');
    }
    return out;
}
} // namespace

// Builds the widgets and wires them in the disconnected state. No network traffic starts here;
// that waits for a click on the connect button.
FtpWindow::FtpWindow(QWidget *parent)
    : QDialog(parent)
{
    // Comes before the buttons are made because the icon below is loaded from a ":/images"
    // resource path.
    initIdeResources();
    setWindowTitle(tr("FTP"));

    ftpServerLabel = new QLabel(tr("Ftp &server:"), this);
    ftpServerLabel->setObjectName(QStringLiteral("ftpServerLabel"));
    // The setting is only the starting text. connectToFtp reads the field itself, so an edited
    // name applies to the next connection and is not written back here.
    ftpServerLineEdit = new QLineEdit(IdeSettings().value(QStringLiteral("qnx.IP")).toString(), this);
    ftpServerLineEdit->setObjectName(QStringLiteral("ftpServerLineEdit"));
    ftpServerLabel->setBuddy(ftpServerLineEdit);

    statusLabel = new QLabel(tr(PleaseEnter), this);
    statusLabel->setObjectName(QStringLiteral("statusLabel"));

    fileList = new QTreeWidget(this);
    fileList->setObjectName(QStringLiteral("fileList"));
    fileList->setEnabled(false);
    fileList->setRootIsDecorated(false);
    fileList->setHeaderLabels({tr("Name"), tr("Size"), tr("Owner"), tr("Group"), tr("Time")});
    fileList->header()->setStretchLastSection(false);

    cdToParentButton = new QPushButton(this);
    cdToParentButton->setObjectName(QStringLiteral("cdToParentButton"));
    cdToParentButton->setIcon(QPixmap(QStringLiteral(":/images/cdtoparent.png")));
    cdToParentButton->setEnabled(false);

    connectButton = new QPushButton(tr("Connect"), this);
    connectButton->setObjectName(QStringLiteral("connectButton"));
    connectButton->setDefault(true);

    downloadButton = new QPushButton(tr("Download From QNX"), this);
    downloadButton->setObjectName(QStringLiteral("downloadButton"));
    // Download starts disabled until a listing entry that is not a folder becomes current. Upload
    // stays enabled, since uploadFile itself reports a missing connection.
    downloadButton->setEnabled(false);
    uploadButton = new QPushButton(tr("Upload To QNX"), this);
    uploadButton->setObjectName(QStringLiteral("uploadButton"));
    quitButton = new QPushButton(tr("Quit"), this);
    quitButton->setObjectName(QStringLiteral("quitButton"));

    buttonBox = new QDialogButtonBox(this);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    buttonBox->addButton(downloadButton, QDialogButtonBox::ActionRole);
    buttonBox->addButton(uploadButton, QDialogButtonBox::ActionRole);
    buttonBox->addButton(quitButton, QDialogButtonBox::RejectRole);

    progressDialog = new QProgressDialog(this);
    progressDialog->setObjectName(QStringLiteral("progressDialog"));
    // A new progress dialog shows itself after a few seconds unless reset.
    progressDialog->reset();

    connect(fileList, &QTreeWidget::itemActivated, this, &FtpWindow::processItem);
    connect(fileList, &QTreeWidget::currentItemChanged, this, &FtpWindow::enableDownloadButton);
    connect(progressDialog, &QProgressDialog::canceled, this, &FtpWindow::cancelDownload);
    connect(connectButton, &QPushButton::clicked, this, &FtpWindow::connectOrDisconnect);
    connect(cdToParentButton, &QPushButton::clicked, this, &FtpWindow::cdToParent);
    connect(downloadButton, &QPushButton::clicked, this, &FtpWindow::downloadFile);
    connect(uploadButton, &QPushButton::clicked, this, &FtpWindow::uploadFile);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &FtpWindow::close);

    auto *topLayout = new QHBoxLayout;
    topLayout->addWidget(ftpServerLabel);
    topLayout->addWidget(ftpServerLineEdit);
    topLayout->addWidget(cdToParentButton);
    topLayout->addWidget(connectButton);

    auto *mainLayout = new QVBoxLayout(this);
    mainLayout->addLayout(topLayout);
    mainLayout->addWidget(fileList);
    mainLayout->addWidget(statusLabel);
    mainLayout->addWidget(buttonBox);
}

FtpWindow::~FtpWindow()
{
    // A download cut short by closing the window leaves no partial file.
    discardDownload();
    // The upload's QFile has no parent, so nothing else would delete it.
    if (file) {
        file->close();
        releaseFile();
    }
}

QSize FtpWindow::sizeHint() const
{
    return QSize(500, 300);
}

QString FtpWindow::withoutPassword(const QString &server)
{
    const QUrl url(server);
    if (url.isValid() && !url.scheme().isEmpty())
        return url.toString(QUrl::RemovePassword);
    // Not a valid URL, but it may still hold "user:password@".
    static const QRegularExpression login(QStringLiteral("(//[^/@:]*):[^@/]*@"));
    // The text up to the colon is kept and the password dropped: "//bob:pw@plc" becomes
    // "//bob@plc".
    return QString(server).replace(login, QStringLiteral("\\1@"));
}

// Refuses separators of both kinds, control characters, the empty name and the two dot names,
// because downloadFile joins the name to the chosen folder and the result must stay directly
// inside it. "..x" is accepted, "a/b" is not.
bool FtpWindow::isPlainName(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

// Resetting the pointer matters as much as the delete: a non-null file means that an upload is
// running.
void FtpWindow::releaseFile()
{
    delete file;
    file = nullptr;
}

// Must not be called once a commit has succeeded, because it removes the file at the final path.
// It does nothing when no download exists, so callers need not check first.
void FtpWindow::discardDownload()
{
    if (!download)
        return;
    download->cancel();
    // The path is read from download, so this has to come before the reset.
    QFile::remove(download->fileName());
    download.reset();
}

// ---- connecting

void FtpWindow::connectOrDisconnect()
{
    // An existing session makes the click a disconnect. ftpCommandFinished also comes this way
    // after a failed connection, to get the same cleanup.
    if (ftp) {
        // Signals of the old session would arrive after it is forgotten.
        ftp->disconnect(this);
        ftp->abort();
        // Deleted later, not at once, because this method can be running inside a signal that the
        // same QFtp object is emitting.
        ftp->deleteLater();
        ftp = nullptr;
        // The finished handler can no longer run for an interrupted transfer, so its cleanup is
        // done here. Hiding the progress dialog also ends the exec() that downloadFile or
        // uploadFile is waiting in.
        if (file || download) {
            if (file) {
                file->close();
                releaseFile();
            }
            discardDownload();
            progressDialog->hide();
            uploadButton->setEnabled(true);
        }
        fileList->setEnabled(false);
        cdToParentButton->setEnabled(false);
        downloadButton->setEnabled(false);
        connectButton->setEnabled(true);
        connectButton->setText(tr("Connect"));
        unsetCursor();
        statusLabel->setText(tr(PleaseEnter));
        return;
    }

    setCursor(Qt::WaitCursor);
    if (manager.capabilities() & QNetworkConfigurationManager::NetworkSessionRequired
        && (!networkSession || !networkSession->isOpen())) {
        // The session object is made once and reused, so the signal connections below are made
        // only once as well.
        if (!networkSession) {
            QSettings qtSettings(QSettings::UserScope, QStringLiteral("QtProject"));
            qtSettings.beginGroup(QStringLiteral("QtNetwork"));
            const QString id = qtSettings.value(QStringLiteral("DefaultNetworkConfiguration")).toString();
            qtSettings.endGroup();
            QNetworkConfiguration config = manager.configurationFromIdentifier(id);
            // The state is a set of flags, hence the mask. A remembered configuration that is
            // unknown or not in reach now gives way to the default one.
            if ((config.state() & QNetworkConfiguration::Discovered) != QNetworkConfiguration::Discovered)
                config = manager.defaultConfiguration();
            networkSession = new QNetworkSession(config, this);
            connect(networkSession, &QNetworkSession::opened, this, &FtpWindow::connectToFtp);
            connect(networkSession, QOverload<QNetworkSession::SessionError>::of(&QNetworkSession::error), this,
                    &FtpWindow::enableConnectButton);
        }
        // Stays disabled while the session opens, so a second click cannot start another attempt.
        connectButton->setEnabled(false);
        statusLabel->setText(tr("Opening network session."));
        networkSession->open();
        // connectToFtp must not run yet; the session's opened signal calls it.
        return;
    }
    connectToFtp();
}

void FtpWindow::connectToFtp()
{
    // Called directly by connectOrDisconnect or by the opened signal of the network session. It
    // queues connect, login and perhaps a folder change and returns at once; the results arrive in
    // ftpCommandFinished.
    ftp = new QFtp(this);
    ftp->setObjectName(QStringLiteral("ftp"));
    connect(ftp, &QFtp::commandFinished, this, &FtpWindow::ftpCommandFinished);
    connect(ftp, &QFtp::listInfo, this, &FtpWindow::addToList);
    connect(ftp, &QFtp::dataTransferProgress, this, &FtpWindow::updateDataTransferProgress);

    fileList->clear();
    // An empty path stands for the folder the session starts in, not for the server's root.
    currentPath.clear();
    isDirectory.clear();

    IdeSettings settings;
    const QString user = settings.value(QStringLiteral("qnx.User")).toString();
    const QString password = settings.value(QStringLiteral("qnx.Password")).toString();

    const QString server = ftpServerLineEdit->text();
    const QUrl url(server);
    // Text that is not an ftp URL is taken whole as the host name, with the standard port and the
    // login from the settings.
    if (!url.isValid() || url.scheme().toLower() != QLatin1String("ftp")) {
        ftp->connectToHost(server, 21);
        ftp->login(user, password);
    } else {
        ftp->connectToHost(url.host(), quint16(url.port(21)));
        // A login in the URL takes precedence over the settings. Full decoding turns escapes such
        // as "%40" back into "@" before they are sent.
        if (!url.userName().isEmpty())
            ftp->login(url.userName(QUrl::FullyDecoded), url.password(QUrl::FullyDecoded));
        else
            ftp->login(user, password);
        if (!url.path().isEmpty())
            ftp->cd(url.path(QUrl::FullyDecoded));
    }

    fileList->setEnabled(true);
    // Already reads "Disconnect" but cannot be clicked until ftpCommandFinished has seen the
    // connection succeed.
    connectButton->setEnabled(false);
    connectButton->setText(tr("Disconnect"));
    statusLabel->setText(tr("Connecting to FTP server %1...").arg(withoutPassword(server)));
}

// Runs when the network session reports an error. Besides storing the configuration, it undoes the
// wait cursor and the disabled button that connectOrDisconnect left behind.
void FtpWindow::enableConnectButton()
{
    // Remember the configuration the operator picked for the next session.
    QNetworkConfiguration config = networkSession->configuration();
    QString id;
    // A user-choice configuration only stands for a selection, so the identifier of what was
    // picked has to come from the session's property.
    if (config.type() == QNetworkConfiguration::UserChoice)
        id = networkSession->sessionProperty(QStringLiteral("UserChoiceConfiguration")).toString();
    else
        id = config.identifier();
    tarn::CheckedSettings qtSettings(QStringLiteral("QtProject"), QString());
    qtSettings.beginGroup(QStringLiteral("QtNetwork"));
    // The same group and key that connectOrDisconnect reads when it creates the session.
    qtSettings.setValue(QStringLiteral("DefaultNetworkConfiguration"), id);
    qtSettings.endGroup();
    qtSettings.save();

    connectButton->setEnabled(true);
    unsetCursor();
    statusLabel->setText(tr(PleaseEnter));
}

// ---- command results

void FtpWindow::ftpCommandFinished(int commandId, bool error)
{
    // Matches the wait cursor set when connecting or changing folder; the end of any command takes
    // it away.
    unsetCursor();
    if (!ftp)
        return;
    const QString server = withoutPassword(ftpServerLineEdit->text());

    switch (ftp->currentCommand()) {
    case QFtp::ConnectToHost:
        if (error) {
            QMessageBox::information(
                this, tr("FTP"),
                tr("Unable to connect to the FTP server at %1. Please check that the host name is correct.")
                    .arg(server));
            // With ftp set, this call disconnects and leaves ftp null, so the method has to return
            // without touching it again.
            connectOrDisconnect();
            return;
        }
        statusLabel->setText(tr("Logged onto %1.").arg(server));
        fileList->setFocus();
        downloadButton->setDefault(true);
        connectButton->setEnabled(true);
        break;
    case QFtp::Login:
        if (error)
            statusLabel->setText(ftp->errorString());
        // A folder change from the URL was queued before this listing, so the first listing shows
        // that folder.
        listId = ftp->list();
        break;
    case QFtp::Cd:
        if (error)
            statusLabel->setText(ftp->errorString());
        break;
    case QFtp::Get:
        if (download) {
            const QString fileName = download->fileName();
            // The local save has not failed, so the transfer itself ended early. This is shown as
            // a cancel, whether the user or the connection stopped it.
            if (error && !download->failed()) {
                statusLabel->setText(tr("Canceled download of %1.").arg(fileName));
                discardDownload();
            } else if (!error && download->commit()) {
                statusLabel->setText(tr("Downloaded %1 to current directory.").arg(fileName));
                // Only the object goes. discardDownload would delete the file that was just
                // completed.
                download.reset();
            } else {
                // A full disk (the transfer may have stopped at it): nothing
                // is said to be downloaded that is not.
                if (download->isOpen())
                    download->commit();
                // The error text belongs to download, so the message is built before the object is
                // discarded.
                statusLabel->setText(tr("Download of %1 failed: %2").arg(fileName, download->errorString()));
                discardDownload();
            }
        }
        enableDownloadButton();
        progressDialog->hide();
        break;
    case QFtp::Put:
        if (file) {
            if (error)
                statusLabel->setText(tr("Upload of %1 failed: %2").arg(file->fileName(), ftp->errorString()));
            else
                statusLabel->setText(tr("Uploaded %1.").arg(file->fileName()));
            file->close();
            releaseFile();
        }
        uploadButton->setEnabled(true);
        progressDialog->hide();
        // The listing is read anew, not added to the old one.
        fileList->clear();
        isDirectory.clear();
        listId = ftp->list();
        break;
    case QFtp::List:
        // isDirectory gets an entry for each accepted line, so if it is still empty when the
        // current listing ends, the folder is empty. The end of an older listing has another id
        // and is ignored.
        if (commandId == listId && isDirectory.isEmpty()) {
            fileList->addTopLevelItem(new QTreeWidgetItem(QStringList{tr("<empty>")}));
            fileList->setEnabled(false);
        }
        break;
    case QFtp::None:
        break;
    }
}

void FtpWindow::addToList(const QUrlInfo &urlInfo)
{
    if (!ftp || ftp->currentId() != listId)
        return;
    auto *item = new QTreeWidgetItem;
    item->setText(0, urlInfo.name());
    item->setText(1, QString::number(urlInfo.size()));
    item->setText(2, urlInfo.owner());
    item->setText(3, urlInfo.group());
    item->setText(4, urlInfo.lastModified().toString(QStringLiteral("MMM dd yyyy")));
    item->setIcon(0, QPixmap(urlInfo.isDir() ? QStringLiteral(":/images/dir.png") : QStringLiteral(":/images/file.png")));
    // Has to be set before setCurrentItem below, which triggers enableDownloadButton and looks
    // this name up. A repeated name keeps the value of its last entry.
    isDirectory[urlInfo.name()] = urlInfo.isDir();
    fileList->addTopLevelItem(item);
    if (!fileList->currentItem()) {
        fileList->setCurrentItem(fileList->topLevelItem(0));
        // Undoes the disabling that an earlier empty folder caused.
        fileList->setEnabled(true);
    }
}

void FtpWindow::updateDataTransferProgress(qint64 readBytes, qint64 totalBytes)
{
    // The dialog counts in int; large files are shown in KiB.
    while (totalBytes > std::numeric_limits<int>::max() || readBytes > std::numeric_limits<int>::max()) {
        totalBytes /= 1024;
        readBytes /= 1024;
    }
    progressDialog->setMaximum(int(totalBytes));
    progressDialog->setValue(int(readBytes));
}

// ---- browsing

void FtpWindow::processItem(QTreeWidgetItem *item, int)
{
    if (!ftp || !item)
        return;
    const QString name = item->text(0);
    // value() returns false for names not in the hash, so activating a file or the "<empty>" line
    // does nothing.
    if (!isDirectory.value(name))
        return;
    fileList->clear();
    isDirectory.clear();
    currentPath += QLatin1Char('/') + name;
    ftp->cd(name);
    // Taking the new id at once makes entries still arriving from the previous listing be ignored.
    listId = ftp->list();
    cdToParentButton->setEnabled(true);
    setCursor(Qt::WaitCursor);
}

void FtpWindow::cdToParent()
{
    if (!ftp)
        return;
    setCursor(Qt::WaitCursor);
    fileList->clear();
    isDirectory.clear();
    // "/a/b" becomes "/a", and "/a" becomes empty, which disables the button: browsing does not go
    // above the folder the session started in.
    currentPath = currentPath.left(currentPath.lastIndexOf(QLatin1Char('/')));
    if (currentPath.isEmpty())
        cdToParentButton->setEnabled(false);
    // One level up from where the session is, which need not be the server's
    // root: the login folder or the folder of the URL may lie deeper.
    ftp->cd(QStringLiteral(".."));
    listId = ftp->list();
}

void FtpWindow::enableDownloadButton()
{
    QTreeWidgetItem *current = fileList->currentItem();
    // There is no current item after the list is cleared, so the button goes off until a new entry
    // is selected.
    downloadButton->setEnabled(current && !isDirectory.value(current->text(0)));
}

// ---- transfers

void FtpWindow::downloadFile()
{
    QTreeWidgetItem *current = fileList->currentItem();
    // A transfer under way is refused here because file, download and the progress dialog each
    // serve one at a time.
    if (!ftp || !current || file || download)
        return;
    const QString name = current->text(0);
    if (!isPlainName(name)) {
        QMessageBox::information(this, tr("FTP"),
                                 tr("The remote name %1 cannot be used as a local file name.").arg(printable(name)));
        return;
    }
    const QString folder = QFileDialog::getExistingDirectory(
        this, tr("Open Destination Directory"), IdeSettings().value(QStringLiteral("projectpath"), QStringLiteral("./")).toString(),
        QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    if (folder.isEmpty())
        return;
    const QString fileName = folder + QLatin1Char('/') + name;
    if (QFile::exists(fileName)) {
        QMessageBox::information(this, tr("FTP"),
                                 tr("There already exists a file called %1 in the current directory.").arg(fileName));
        return;
    }
    {
        // NewOnly: a file that appeared since the check above is not
        // overwritten. The empty file holds the name until the download
        // takes its place.
        QFile placeholder(fileName);
        if (!placeholder.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            QMessageBox::information(this, tr("FTP"),
                                     tr("Unable to save the file %1: %2.").arg(fileName, placeholder.errorString()));
            return;
        }
    }
    // Created only after the placeholder has been made, and closed by the end of its block. From
    // here on discardDownload removes fileName, which must never be a file that existed before.
    download = std::make_unique<tarn::FileSave>(fileName);
    if (!download->open()) {
        QMessageBox::information(this, tr("FTP"), tr("Unable to save the file %1: %2.").arg(fileName, download->errorString()));
        discardDownload();
        return;
    }
    // Only queues the command. The data moves while exec() below runs the event loop, and
    // ftpCommandFinished ends that loop by hiding the dialog.
    ftp->get(name, download->device(), QFtp::Binary);
    progressDialog->reset();
    progressDialog->setLabelText(tr("from QNX %1...").arg(fileName));
    downloadButton->setEnabled(false);
    progressDialog->exec();
}

void FtpWindow::uploadFile()
{
    if (!ftp) {
        statusLabel->setText(tr("Not connected."));
        return;
    }
    if (file || download)
        return;
    const QString fileName = QFileDialog::getOpenFileName(
        this, tr("Open File"), IdeSettings().value(QStringLiteral("projectpath"), QStringLiteral("./")).toString());
    // Allocated on the heap and kept in the member because QFtp reads from it while the transfer
    // runs; ftpCommandFinished closes and deletes it.
    file = new QFile(fileName);
    if (!file->open(QIODevice::ReadOnly)) {
        QMessageBox::information(this, tr("FTP"), tr("Unable to read the file %1: %2.").arg(fileName, file->errorString()));
        releaseFile();
        return;
    }
    // The local folders are cut off, so the file lands in the current remote folder under its own
    // name.
    ftp->put(file, QFileInfo(fileName).fileName(), QFtp::Binary);
    progressDialog->reset();
    progressDialog->setLabelText(tr("To Qnx %1...").arg(fileName));
    // Enabled again when the upload finishes or the session is disconnected.
    uploadButton->setEnabled(false);
    progressDialog->exec();
}

void FtpWindow::cancelDownload()
{
    if (!ftp)
        return;
    ftp->abort();
    // The end of the aborted command (ftpCommandFinished) deletes a partial
    // download; an upload's local file stays.
    if (file)
        file->close();
    if (download)
        download->cancel();
}

QT_WARNING_POP
