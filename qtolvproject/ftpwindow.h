#pragma once
// The IDE's FTP window: connects to the legacy controller (the "qnx.*"
// login settings or an ftp URL typed into the server field), browses its
// folders, downloads the current remote file into a chosen local folder and
// uploads a chosen local file into the current remote folder. Runs in the
// GUI thread; transfers run with a modal progress dialog.
#include "filesave.h"

#include <QDialog>
#include <QHash>
#include <QNetworkConfigurationManager>

#include <memory>

class QDialogButtonBox;
class QFile;
class QFtp;
class QLabel;
class QLineEdit;
class QNetworkSession;
class QProgressDialog;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class QUrlInfo;

class FtpWindow : public QDialog
{
    Q_OBJECT
public:
    explicit FtpWindow(QWidget *parent = nullptr);
    ~FtpWindow() override;
    QSize sizeHint() const override;

    // The server text as it may be shown: an ftp URL loses its password.
    static QString withoutPassword(const QString &server);
    // Whether a name from a remote listing may become a local file name.
    static bool isPlainName(const QString &name);

public slots:
    void connectOrDisconnect();
    void connectToFtp();
    void ftpCommandFinished(int commandId, bool error);
    void addToList(const QUrlInfo &urlInfo);
    void updateDataTransferProgress(qint64 readBytes, qint64 totalBytes);
    void processItem(QTreeWidgetItem *item, int column);
    void enableDownloadButton();
    void cdToParent();
    void downloadFile();
    void uploadFile();
    void cancelDownload();
    void enableConnectButton();

private:
    void releaseFile();
    // Ends a download that is not complete: its temporary file and the empty
    // file made for it go.
    void discardDownload();

    QLabel *ftpServerLabel = nullptr;
    QLineEdit *ftpServerLineEdit = nullptr;
    QLabel *statusLabel = nullptr;
    QTreeWidget *fileList = nullptr;
    QPushButton *cdToParentButton = nullptr;
    QPushButton *connectButton = nullptr;
    QPushButton *downloadButton = nullptr;
    QPushButton *uploadButton = nullptr;
    QPushButton *quitButton = nullptr;
    QDialogButtonBox *buttonBox = nullptr;
    QProgressDialog *progressDialog = nullptr;

    QHash<QString, bool> isDirectory;
    QString currentPath;
    QFtp *ftp = nullptr;
    // The listing the file list shows: entries and the end of an older
    // listing, overtaken by browsing on, are ignored.
    int listId = 0;
    // The local file of an upload.
    QFile *file = nullptr;
    // A download: a checked save of the local file, which takes the place
    // of an empty file made for it at the start (so that a file that appears
    // meanwhile is never overwritten) only when every byte reached the disk.
    std::unique_ptr<tarn::FileSave> download;
    // The platform's network bearer classes are deprecated in Qt 5.15 but
    // still decide whether a session must be opened before connecting.
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    QNetworkSession *networkSession = nullptr;
    QNetworkConfigurationManager manager;
    QT_WARNING_POP
};
