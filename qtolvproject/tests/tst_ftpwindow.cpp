/*
 * Drives the FTP window and the preferences dialog through their widgets and checks what the
 * widgets show, which files end up on disk and which commands a server received. One FTP server
 * process, started in initTestCase(), serves a small temporary tree to several tests; tests that
 * need a stalled transfer, a full disk or odd file names script a server of their own. Dialogs are
 * answered by handlers registered with whenDialogOpens() before the click that leads to them, and
 * results are awaited with waitUntil(), because connecting and transferring go on after the click.
 * init() rewrites the settings, so tests do not inherit each other's logins.
 */
#include <QtTest>

#include "dialogdriver.h"
#include "ftpserverprocess.h"
#include "ftpwindow.h"
#include "fullfilesystem.h"
#include "idetestenv.h"
#include "loopback.h"
#include "preference.h"
#include "scriptedftpserver.h"
#include "signalwaiter.h"
#include "tempdir.h"

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSettings>
#include <QTreeWidget>
#include <sys/stat.h>
#include <unistd.h>

using namespace tarntest;

namespace {
// Each call opens the same user-scope file, so a test can write through one object and read
// through another. The result has to be returned as a temporary, since QSettings can be neither
// copied nor moved.
QSettings ideSettings()
{
    return QSettings(QStringLiteral("talvorin"), QStringLiteral("qtolvproject"));
}

// Returns the first column in sorted order, whatever order the window shows, so lists to compare
// against must be sorted too. An empty folder does not give an empty list, because the window's
// placeholder row is returned like any other.
QStringList names(FtpWindow &w)
{
    QStringList out;
    auto *list = child<QTreeWidget>(&w, "fileList");
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        out.append(list->topLevelItem(i)->text(0));
    out.sort();
    return out;
}

QString status(FtpWindow &w)
{
    return child<QLabel>(&w, "statusLabel")->text();
}

bool buttonEnabled(FtpWindow &w, const char *name)
{
    return child<QPushButton>(&w, name)->isEnabled();
}

// Makes the entry current, ready for the download button. QVERIFY2 returns from the function it
// stands in, so the helper must stay void, and a failed lookup ends only the helper, not the
// calling test.
void selectEntry(FtpWindow &w, const QString &name)
{
    auto *list = child<QTreeWidget>(&w, "fileList");
    const QList<QTreeWidgetItem *> found = list->findItems(name, Qt::MatchExactly);
    QVERIFY2(found.size() == 1, qPrintable(name));
    list->setCurrentItem(found.first());
}

void activateEntry(FtpWindow &w, const QString &name)
{
    auto *list = child<QTreeWidget>(&w, "fileList");
    const QList<QTreeWidgetItem *> found = list->findItems(name, Qt::MatchExactly);
    QVERIFY2(found.size() == 1, qPrintable(name));
    // Which click or key activates an item depends on the platform, so the signal is emitted
    // directly instead of simulating input.
    emit list->itemActivated(found.first(), 0);
}

// Types the server text and presses Connect; true once the listing holds want.
bool connectTo(FtpWindow &w, const QString &server, const QStringList &want)
{
    setField(&w, "ftpServerLineEdit", server);
    clickButton(&w, "connectButton");
    // want must be sorted, as names() sorts what it returns. If the window already shows those
    // names the wait ends at once, so this suits a window that has not been connected yet.
    return waitUntil([&] { return names(w) == want; }, 15000);
}

// The folder dialog picks folder; nothing when folder is empty (cancel).
std::function<void(QDialog *)> chooseFolder(const QString &folder, QString *title = nullptr)
{
    // The handler keeps its own copy of folder but only a pointer for title, so the caller's
    // string has to live until the dialog has been handled.
    return [folder, title](QDialog *dialog) {
        auto *files = qobject_cast<QFileDialog *>(dialog);
        QVERIFY(files);
        if (title)
            *title = files->windowTitle();
        if (folder.isEmpty()) {
            dialog->reject();
            return;
        }
        files->setDirectory(folder);
        files->selectFile(folder);
        dialog->accept();
    };
}

std::function<void(QDialog *)> noteBox(QString *text)
{
    // Title and text are joined with a bar, so one comparison covers both, and a non-empty string
    // tells the waiting test that the box has appeared.
    return [text](QDialog *dialog) {
        auto *box = qobject_cast<QMessageBox *>(dialog);
        QVERIFY(box);
        *text = box->windowTitle() + "|" + box->text();
        box->accept();
    };
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

// QTest runs the test slots in declaration order, with init() before each one and before each data
// row. The members live for the whole run, so whatever a test leaves in m_root or m_local is still
// there for the tests after it.
class tst_FtpWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void urlLoginAndPath();
    void unreachableServerBoxHidesPassword();
    void plainHostUsesPort21AndSettings();
    void emptyFolderAndBrowsing();
    void downloads();
    void cancelLeavesNoPartialFile();
    void fullDiskDownloadIsNotDone_data();
    void fullDiskDownloadIsNotDone();
    void hostileNamesAreNotDownloaded();
    void uploads();
    void preferencesWriteOwnerOnlyFile_data();
    void preferencesWriteOwnerOnlyFile();
    void systemWideLoginIsTheFallback();

private:
    QString url(const QString &path = QString()) const;

    TempDir m_settings;
    TempDir m_root;
    TempDir m_local;
    // Declared after m_root, so it is destroyed before the directory it serves.
    FtpServerProcess m_server;
    const QString m_user = QStringLiteral("operator");
    QString m_password;
    // Content of the served root in the sorted order of names(); it has to match what
    // initTestCase() creates there.
    QStringList m_rootNames{"empty", "old.txt", "progs"};
};

void tst_FtpWindow::initTestCase()
{
    // Both scopes are redirected before the first QSettings object is made, because setPath() has
    // no effect on existing ones. Otherwise the tests would read and delete the real settings of
    // the machine.
    idetest::redirectSettings(m_settings.filePath("user"));
    QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, m_settings.filePath("system"));
    QVERIFY2(FtpServerProcess::available(), "python3-pyftpdlib is missing (scripts/install-deps.sh)");
    // Base 36 gives only digits and lower-case letters, so the password can be put into a URL
    // without percent-encoding.
    m_password = "pw" + QString::number(QRandomGenerator::global()->generate64(), 36);

    QVERIFY(QDir(m_root.path()).mkpath("progs/sub"));
    QVERIFY(QDir(m_root.path()).mkpath("empty"));
    m_root.write("progs/inner.tlv", "proc main\nend\n");
    m_root.write("progs/sub/deep.txt", "deep\n");
    // The length is given explicitly because the data contains a zero byte, where a plain C string
    // would end. CR LF, zero and 0xff are bytes that a text-mode transfer or a string conversion
    // could spoil; downloads() compares them.
    m_root.write("old.txt", QByteArray("line\r\n\0\xff end", 11));
    QVERIFY2(m_server.start(m_root.path(), m_user, m_password), qPrintable(m_server.errorString()));
}

void tst_FtpWindow::init()
{
    // Removing both files gives each test and data row the same start, even when the previous one
    // failed halfway and left its own values.
    QFile::remove(ideSettings().fileName());
    QFile::remove(QSettings(QSettings::SystemScope, "talvorin", "qtolvproject").fileName());
    // A wrong login in the settings: where the URL brings its own, the
    // settings' must not be used.
    QSettings s = ideSettings();
    s.setValue("qnx.User", "nobody");
    s.setValue("qnx.Password", "nothing");
    s.setValue("projectpath", m_local.path());
}

QString tst_FtpWindow::url(const QString &path) const
{
    // The two-argument arg() fills %1 and %2 in one pass; the port and the path then each take the
    // lowest marker left. With port 2121 and /progs the result ends in :2121/progs, and without a
    // path it ends with the port.
    return QStringLiteral("ftp://%1:%2@127.0.0.1:%3%4").arg(m_user, m_password).arg(m_server.port()).arg(path);
}

void tst_FtpWindow::urlLoginAndPath()
{
    FtpWindow w;
    w.show();
    QCOMPARE(w.windowTitle(), QString("FTP"));
    QCOMPARE(status(w), QString("Please enter the name of an FTP server."));
    QVERIFY(!child<QTreeWidget>(&w, "fileList")->isEnabled());

    setField(&w, "ftpServerLineEdit", url("/progs"));
    clickButton(&w, "connectButton");
    // The form in which the window may show the URL: the user name stays, the password is left
    // out.
    const QString shown = QStringLiteral("ftp://%1@127.0.0.1:%2/progs").arg(m_user).arg(m_server.port());
    // Read straight after the click, before any wait: connecting has to go on in the background,
    // with the button already renamed but disabled until the login is through.
    QCOMPARE(status(w), QString("Connecting to FTP server %1...").arg(shown));
    QCOMPARE(child<QPushButton>(&w, "connectButton")->text(), QString("Disconnect"));
    QVERIFY(!buttonEnabled(w, "connectButton"));

    QVERIFY(waitUntil([&] { return names(w) == QStringList{"inner.tlv", "sub"}; }, 15000));
    QCOMPARE(status(w), QString("Logged onto %1.").arg(shown));
    QVERIFY(buttonEnabled(w, "connectButton"));
    QVERIFY(child<QPushButton>(&w, "downloadButton")->isDefault());
    // The first entry is current: a file, so it can be downloaded.
    QVERIFY(buttonEnabled(w, "downloadButton"));

    clickButton(&w, "connectButton");
    QCOMPARE(child<QPushButton>(&w, "connectButton")->text(), QString("Connect"));
    QCOMPARE(status(w), QString("Please enter the name of an FTP server."));
    QVERIFY(!child<QTreeWidget>(&w, "fileList")->isEnabled());
    QVERIFY(!buttonEnabled(w, "downloadButton"));

    // A URL without a user takes the settings' login, here a wrong one.
    setField(&w, "ftpServerLineEdit", QStringLiteral("ftp://127.0.0.1:%1").arg(m_server.port()));
    clickButton(&w, "connectButton");
    QVERIFY(waitUntil([&] { return names(w) == QStringList{"<empty>"}; }, 15000));
    QVERIFY2(status(w).startsWith("Login failed: "), qPrintable(status(w)));
}

void tst_FtpWindow::unreachableServerBoxHidesPassword()
{
    FtpWindow w;
    w.show();
    const quint16 closed = freePort();
    setField(&w, "ftpServerLineEdit", QStringLiteral("ftp://%1:%2@127.0.0.1:%3/").arg(m_user, m_password).arg(closed));
    QString box;
    whenDialogOpens(noteBox(&box), 10000);
    clickButton(&w, "connectButton");
    QVERIFY(waitUntil([&] { return !box.isEmpty(); }, 10000));
    QCOMPARE(box, QString("FTP|Unable to connect to the FTP server at ftp://%1@127.0.0.1:%2/. Please check that the "
                          "host name is correct.")
                      .arg(m_user)
                      .arg(closed));
    // The window resets itself after the box is closed, which may be a moment after the box text
    // was noted, hence a second wait.
    QVERIFY(waitUntil([&] { return child<QPushButton>(&w, "connectButton")->text() == "Connect"; }));
    QVERIFY(buttonEnabled(w, "connectButton"));
    QCOMPARE(status(w), QString("Please enter the name of an FTP server."));
}

void tst_FtpWindow::plainHostUsesPort21AndSettings()
{
    // Binding a port below 1024 normally takes root on Unix, and this test needs exactly 21, the
    // port used when the server text names none.
    if (::geteuid() != 0)
        QSKIP("port 21 needs root");
    // Its own loopback address, so that nothing else on port 21 is in the way.
    LoopbackAddress own;
    FtpServerProcess server21;
    QVERIFY2(tarntest::listenOnOwnAddress(own, 21,
                                          [&](const QHostAddress &address) {
                                              return server21.start(m_root.path(), m_user, m_password, address, 21);
                                          }),
             qPrintable(server21.errorString()));
    QSettings s = ideSettings();
    s.setValue("qnx.IP", own.text());
    s.setValue("qnx.User", m_user);
    s.setValue("qnx.Password", m_password);
    s.sync();

    FtpWindow w;
    w.show();
    QCOMPARE(field(&w, "ftpServerLineEdit").toString(), own.text());
    clickButton(&w, "connectButton");
    QCOMPARE(status(w), QString("Connecting to FTP server %1...").arg(own.text()));
    QVERIFY(waitUntil([&] { return names(w) == m_rootNames; }, 15000));
    QCOMPARE(status(w), QString("Logged onto %1.").arg(own.text()));
}

void tst_FtpWindow::emptyFolderAndBrowsing()
{
    FtpWindow w;
    w.show();
    QVERIFY(connectTo(w, url(), m_rootNames));
    auto *list = child<QTreeWidget>(&w, "fileList");
    QVERIFY(!buttonEnabled(w, "cdToParentButton"));
    QVERIFY(!child<QPushButton>(&w, "cdToParentButton")->icon().isNull());
    // QIcon has no comparison operator, so both icons are rendered at 16 pixels and compared as
    // images.
    const QImage dirIcon = list->findItems("progs", Qt::MatchExactly).value(0)->icon(0).pixmap(16).toImage();
    const QImage fileIcon = list->findItems("old.txt", Qt::MatchExactly).value(0)->icon(0).pixmap(16).toImage();
    QVERIFY(!dirIcon.isNull() && !fileIcon.isNull() && dirIcon != fileIcon);

    activateEntry(w, "empty");
    QVERIFY(waitUntil([&] { return names(w) == QStringList{"<empty>"}; }, 10000));
    // The pause gives a late update the chance to enable the list again; the placeholder row must
    // stay out of reach.
    tarntest::settle(100);
    QVERIFY(!list->isEnabled());
    QVERIFY(!buttonEnabled(w, "downloadButton"));
    QVERIFY(buttonEnabled(w, "cdToParentButton"));

    clickButton(&w, "cdToParentButton");
    QVERIFY(waitUntil([&] { return names(w) == m_rootNames; }, 10000));
    // The root has no parent, so the button is off here. After the step up from sub, further
    // below, it stays on, because /progs still has one.
    QVERIFY(!buttonEnabled(w, "cdToParentButton"));
    QVERIFY(list->isEnabled());

    // Two down, two up.
    activateEntry(w, "progs");
    QVERIFY(waitUntil([&] { return names(w) == QStringList{"inner.tlv", "sub"}; }, 10000));
    activateEntry(w, "sub");
    QVERIFY(waitUntil([&] { return names(w) == QStringList{"deep.txt"}; }, 10000));
    // Activating a file does nothing.
    activateEntry(w, "deep.txt");
    tarntest::settle(200);
    QCOMPARE(names(w), QStringList{"deep.txt"});
    clickButton(&w, "cdToParentButton");
    QVERIFY(waitUntil([&] { return names(w) == QStringList{"inner.tlv", "sub"}; }, 10000));
    QVERIFY(buttonEnabled(w, "cdToParentButton"));
    clickButton(&w, "cdToParentButton");
    QVERIFY(waitUntil([&] { return names(w) == m_rootNames; }, 10000));
    QVERIFY(!buttonEnabled(w, "cdToParentButton"));

    // Started in /progs by the URL, up goes to its parent, not to a path
    // built from the root.
    FtpWindow deeper;
    deeper.show();
    QVERIFY(connectTo(deeper, url("/progs"), QStringList({"inner.tlv", "sub"})));
    activateEntry(deeper, "sub");
    QVERIFY(waitUntil([&] { return names(deeper) == QStringList{"deep.txt"}; }, 10000));
    clickButton(&deeper, "cdToParentButton");
    QVERIFY(waitUntil([&] { return names(deeper) == QStringList({"inner.tlv", "sub"}); }, 10000));
}

void tst_FtpWindow::downloads()
{
    FtpWindow w;
    w.show();
    QVERIFY(connectTo(w, url(), m_rootNames));
    TempDir target;
    const QString local = target.filePath("old.txt");

    // A folder dialog that is cancelled fetches nothing.
    selectEntry(w, "old.txt");
    QVERIFY(buttonEnabled(w, "downloadButton"));
    QString title;
    whenDialogOpens(chooseFolder(QString(), &title));
    clickButton(&w, "downloadButton");
    QVERIFY(!dialogMissed());
    QCOMPARE(title, QString("Open Destination Directory"));
    // An unwanted download would need a moment to create its file, so both the target and the
    // project folder are checked after a pause.
    tarntest::settle(200);
    QVERIFY(QDir(target.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    QVERIFY(QDir(m_local.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());

    // Into a chosen folder, byte for byte.
    whenDialogOpens(chooseFolder(target.path()));
    clickButton(&w, "downloadButton");
    QVERIFY(waitUntil([&] { return status(w) == QString("Downloaded %1 to current directory.").arg(local); }, 15000));
    QCOMPARE(readAll(local), readAll(m_root.filePath("old.txt")));
    QVERIFY(buttonEnabled(w, "downloadButton"));
    QVERIFY(!child<QProgressDialog>(&w, "progressDialog")->isVisible());

    // An existing file is refused and left alone.
    QFile::remove(local);
    target.write("old.txt", "mine");
    QString box;
    // The message box follows the folder dialog, so its handler is registered inside the first
    // one, and before chooseFolder() accepts: once the dialog is accepted, the box can open at any
    // moment.
    whenDialogOpens([&](QDialog *folder) {
        whenDialogOpens(noteBox(&box));
        chooseFolder(target.path())(folder);
    });
    clickButton(&w, "downloadButton");
    QVERIFY(waitUntil([&] { return !box.isEmpty(); }));
    QCOMPARE(box, QString("FTP|There already exists a file called %1 in the current directory.").arg(local));
    tarntest::settle(200);
    QCOMPARE(readAll(local), QByteArray("mine"));
}

void tst_FtpWindow::cancelLeavesNoPartialFile()
{
    ScriptedFtpServer server;
    server.stallRetr = true;
    server.files.insert("big.bin", QByteArray(100000, 'b'));
    server.listing = "-rw-r--r-- 1 u g 100000 Mar 05 2020 big.bin\r\n";
    QVERIFY(server.listen());

    FtpWindow w;
    w.show();
    QVERIFY(connectTo(w, QStringLiteral("ftp://u:p@127.0.0.1:%1/").arg(server.port()), QStringList{"big.bin"}));
    TempDir target;
    const QString local = target.filePath("big.bin");
    bool sawPartial = false;
    QString label;
    whenDialogOpens([&](QDialog *folder) {
        whenDialogOpens([&](QDialog *dialog) {
            auto *progress = qobject_cast<QProgressDialog *>(dialog);
            QVERIFY(progress);
            label = progress->labelText();
            // The first bytes are on disk; the server holds the rest back.
            sawPartial = waitUntil([&] { return progress->value() == 1000; }, 10000) && QFile::exists(local);
            QCOMPARE(progress->maximum(), 100000);
            // By default the cancel button is the only push button in a QProgressDialog, so it can
            // be found without a name.
            progress->findChild<QPushButton *>()->click();
        });
        chooseFolder(target.path())(folder);
    });
    clickButton(&w, "downloadButton");
    QVERIFY(waitUntil([&] { return status(w) == QString("Canceled download of %1.").arg(local); }, 10000));
    // Shows that a partial file was there before the cancel. Without this, the missing file below
    // could just mean that nothing had been written yet.
    QVERIFY(sawPartial);
    QCOMPARE(label, QString("from QNX %1...").arg(local));
    QVERIFY(!QFile::exists(local));
    // The abort is written before the window says so; the server may read it a moment later.
    QVERIFY(waitUntil([&] { return server.commands.contains("ABOR"); }));
    QVERIFY(buttonEnabled(w, "downloadButton"));
}

void tst_FtpWindow::fullDiskDownloadIsNotDone_data()
{
    // The two sizes meet the full disk at different points. 100 bytes fit into the buffer, so
    // writing them seems to succeed and the error shows only when the buffer is flushed; 40000
    // bytes do not fit and can fail while data is still being written.
    QTest::addColumn<int>("size");
    QTest::newRow("small file") << 100; // inside Qt's write buffer
    QTest::newRow("file beyond the write buffer") << 40000;
}

void tst_FtpWindow::fullDiskDownloadIsNotDone()
{
    QFETCH(int, size);
    FullFilesystem fs;
    if (!fs.isValid())
        QSKIP(qPrintable(fs.reason()));
    ScriptedFtpServer server;
    server.files.insert("data.bin", QByteArray(size, 'd'));
    server.listing = "-rw-r--r-- 1 u g " + QByteArray::number(size) + " Mar 05 2020 data.bin\r\n";
    QVERIFY(server.listen());

    FtpWindow w;
    w.show();
    QVERIFY(connectTo(w, QStringLiteral("ftp://u:p@127.0.0.1:%1/").arg(server.port()), QStringList{"data.bin"}));
    selectEntry(w, "data.bin");
    // Filled only now, with the connection made and the listing read, so that the lack of space
    // hits the download.
    QVERIFY(fs.fill());
    const QString local = fs.filePath("data.bin");
    whenDialogOpens(chooseFolder(fs.path()));
    clickButton(&w, "downloadButton");
    // A success would read "Downloaded", which does not match this prefix, so it ends in a timeout
    // instead of passing. The full text is compared afterwards, so the log shows it if it differs.
    QVERIFY(waitUntil([&] { return status(w).startsWith(QLatin1String("Download of")); }, 15000));
    QCOMPARE(status(w), QString("Download of %1 failed: No space left on device").arg(local));
    // Neither the empty file that held the name nor a temporary file stays.
    QCOMPARE(QDir(fs.path()).entryList(QDir::Files), QStringList());
    QVERIFY(buttonEnabled(w, "downloadButton"));
}

void tst_FtpWindow::hostileNamesAreNotDownloaded()
{
    ScriptedFtpServer server;
    // Names that would leave the chosen folder, point into a subfolder or mean the folder itself,
    // next to one ordinary name. All four have to appear in the listing; the refusal comes at the
    // download.
    server.listing = "-rw-r--r-- 1 u g 3 Mar 05 2020 ../x\r\n"
                     "-rw-r--r-- 1 u g 3 Mar 05 2020 a/b\r\n"
                     "-rw-r--r-- 1 u g 3 Mar 05 2020 .\r\n"
                     "-rw-r--r-- 1 u g 3 Mar 05 2020 good.txt\r\n";
    for (const char *name : {"../x", "a/b", ".", "good.txt"})
        server.files.insert(name, "bad");
    QVERIFY(server.listen());

    FtpWindow w;
    w.show();
    QVERIFY(connectTo(w, QStringLiteral("ftp://u:p@127.0.0.1:%1").arg(server.port()),
                      QStringList({".", "../x", "a/b", "good.txt"})));
    TempDir outer;
    // The project folder lies one level inside outer, so a file written as ../x would land in
    // outer, where the last checks would find it.
    QVERIFY(QDir(outer.path()).mkdir("chosen"));
    QSettings s = ideSettings();
    s.setValue("projectpath", outer.filePath("chosen"));
    s.sync();

    for (const QString &name : {QString("../x"), QString("a/b"), QString(".")}) {
        selectEntry(w, name);
        QString box;
        // Takes whichever dialog comes first. If the folder dialog opens, box gets a text that
        // fails the comparison below: the name has to be refused before the user is asked for a
        // folder.
        whenDialogOpens([&](QDialog *d) {
            if (qobject_cast<QFileDialog *>(d)) {
                box = "folder dialog";
                chooseFolder(outer.filePath("chosen"))(d);
            } else {
                noteBox(&box)(d);
            }
        });
        clickButton(&w, "downloadButton");
        QVERIFY(waitUntil([&] { return !box.isEmpty(); }));
        QCOMPARE(box, QString("FTP|The remote name %1 cannot be used as a local file name.").arg(name));
    }
    tarntest::settle(200);
    // A refusal that came only after the request would still leave a RETR among the recorded
    // commands.
    for (const QByteArray &line : qAsConst(server.commands))
        QVERIFY2(!line.startsWith("RETR"), line.constData());
    QCOMPARE(QDir(outer.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{"chosen"});
    QVERIFY(QDir(outer.filePath("chosen")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

void tst_FtpWindow::uploads()
{
    {
        // Without a connection there is nothing to upload to.
        FtpWindow idle;
        idle.show();
        // Here the handler is meant to miss: dialogMissed() turning true shows that no dialog
        // opened. Should one open after all, it is rejected so that the test does not hang on it.
        whenDialogOpens([](QDialog *d) { d->reject(); }, 500);
        clickButton(&idle, "uploadButton");
        QVERIFY(waitUntil([] { return dialogMissed(); }, 2000));
        QCOMPARE(status(idle), QString("Not connected."));
    }

    FtpWindow w;
    w.show();
    QVERIFY(connectTo(w, url("/progs"), QStringList({"inner.tlv", "sub"})));
    const QString first = m_local.write("first.co", QByteArray("\x01\x02\r\n\x00co", 7));
    const QString second = m_local.write("second.co", QByteArray(200000, '\xfe') + "\r\n");

    for (const QString &path : {first, second}) {
        QString title;
        whenDialogOpens([&](QDialog *d) {
            auto *files = qobject_cast<QFileDialog *>(d);
            QVERIFY(files);
            title = files->windowTitle();
            files->selectFile(path);
            d->accept();
        });
        clickButton(&w, "uploadButton");
        QCOMPARE(title, QString("Open File"));
        QVERIFY(waitUntil([&] { return status(w) == QString("Uploaded %1.").arg(path); }, 15000));
        QVERIFY(buttonEnabled(w, "uploadButton"));
    }
    QCOMPARE(readAll(m_root.filePath("progs/first.co")), readAll(first));
    QCOMPARE(readAll(m_root.filePath("progs/second.co")), readAll(second));
    // The listing is read anew after each upload, not added to.
    QVERIFY(waitUntil([&] { return names(w) == QStringList({"first.co", "inner.tlv", "second.co", "sub"}); }, 10000));
    QVERIFY(QFile::exists(first));
    // m_root is shared, and other tests expect /progs to hold just inner.tlv and sub.
    QFile::remove(m_root.filePath("progs/first.co"));
    QFile::remove(m_root.filePath("progs/second.co"));
}

void tst_FtpWindow::preferencesWriteOwnerOnlyFile_data()
{
    QTest::addColumn<int>("before"); // mode of the settings file before, -1: none
    // The rows differ in how the file comes about: created by the dialog, where a common umask
    // would leave it readable to others, or already there with open permissions that have to be
    // tightened.
    QTest::newRow("no file yet") << -1;
    QTest::newRow("file readable by all") << 0644;
}

void tst_FtpWindow::preferencesWriteOwnerOnlyFile()
{
    QFETCH(int, before);
    const QString path = ideSettings().fileName();
    QFile::remove(path);
    if (before >= 0) {
        QSettings s = ideSettings();
        s.setValue("projectpath", "/somewhere");
        s.sync();
        // The mode is set after sync(), because the file has to exist on disk by then.
        QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(before)) == 0);
    }

    Preference dialog;
    QCOMPARE(dialog.windowTitle(), QString("Preferences"));
    QCOMPARE(field(&dialog, "lineEditIPAddress").toString(), QString("..."));
    dialog.show();
    setField(&dialog, "lineEditIPAddress", "127.0.0.9");
    setField(&dialog, "lineEditUser", "qnxuser");
    setField(&dialog, "lineEditPasswd", "abcd1234");
    QVERIFY(pressStandardButton(&dialog, QDialogButtonBox::Ok));

    struct stat st;
    QVERIFY(::stat(QFile::encodeName(path).constData(), &st) == 0);
    // The mask leaves the nine permission bits and drops the file type; 0600 is read and write for
    // the owner and nothing for group and others.
    QCOMPARE(int(st.st_mode & 0777), 0600);

    QSettings s = ideSettings();
    QCOMPARE(s.value("qnx.IP").toString(), QString("127.0.0.9"));
    QCOMPARE(s.value("qnx.User").toString(), QString("qnxuser"));
    QCOMPARE(s.value("qnx.Password").toString(), QString("abcd1234"));
    // Saving must merge into the existing file: the key written above does not belong to the
    // dialog and has to survive.
    if (before >= 0)
        QCOMPARE(s.value("projectpath").toString(), QString("/somewhere"));

    // Cancel writes nothing.
    Preference again;
    again.show();
    setField(&again, "lineEditPasswd", "changed9");
    QVERIFY(pressStandardButton(&again, QDialogButtonBox::Cancel));
    QCOMPARE(ideSettings().value("qnx.Password").toString(), QString("abcd1234"));
}

void tst_FtpWindow::systemWideLoginIsTheFallback()
{
    // The login from init() lies in the user scope, which QSettings consults first, so it would
    // hide the system-wide values.
    QFile::remove(ideSettings().fileName());
    {
        // The braces end the object's life here, and its destructor writes the values out before
        // the window and the dialog look for them.
        QSettings system(QSettings::SystemScope, "talvorin", "qtolvproject");
        system.setValue("qnx.IP", "controller");
        system.setValue("qnx.User", "qnxuser");
        system.setValue("qnx.Password", "abcd1234");
    }
    FtpWindow w;
    QCOMPARE(field(&w, "ftpServerLineEdit").toString(), QString("controller"));

    Preference dialog;
    QCOMPARE(field(&dialog, "lineEditUser").toString(), QString("qnxuser"));
    QCOMPARE(field(&dialog, "lineEditPasswd").toString(), QString("abcd1234"));
    dialog.show();
    setField(&dialog, "lineEditPasswd", "wxyz9876");
    QVERIFY(pressStandardButton(&dialog, QDialogButtonBox::Ok));
    // The host name, which the address field cannot show, is kept.
    QSettings user(ideSettings().fileName(), QSettings::IniFormat);
    // Opened by file name, QSettings reads that one file and has no fallback. Through
    // ideSettings() the check would pass even if the host had not been saved, since the system
    // scope supplies it.
    QCOMPARE(user.value("qnx.IP").toString(), QString("controller"));
    QCOMPARE(user.value("qnx.Password").toString(), QString("wxyz9876"));
    QFile::remove(QSettings(QSettings::SystemScope, "talvorin", "qtolvproject").fileName());
}

// Sets up a QApplication, which widgets need. The moc file is included below because the Q_OBJECT
// class is declared in a source file, not a header.
QTEST_MAIN(tst_FtpWindow)
#include "tst_ftpwindow.moc"
