/*
 * Runs the browser window: a web view held to trusted origins, a bridge object that page scripts
 * reach over a web channel, navigation, status panels, an editor for local pages, and report
 * docks. An edit goes from a toolbar slot through PageScript to runInPage; slot_adjustSource then
 * fetches the page text for the source view and marks the window modified. The page answers later,
 * in callbacks, so editGeneration tells the answers of an ended edit session apart. The trend
 * store and the peer links are shared by the windows, counted, and released with the last one.
 */
#include "mainwindow.h"
#include "bookmarks.h"

#include "browserpage.h"
#include "browsersettings.h"
#include "insertgraphdialog.h"
#include "insertnrmlwidgetdialog.h"
#include "keylistdialog.h"
#include "misoptionsdialog.h"
#include "mysqlconfdialog.h"
#include "mysqlinterface.h"
#include "pagefile.h"
#include "pagetrust.h"
#include "peerconfigdialog.h"
#include "platformconnection.h"
#include "pmarvekdialog.h"
#include "rptitemdialog.h"
#include "sourceeditor.h"
#include "postgresinterface.h"
#include "publicationregistration.h"
#include "statusreport.h"
#include "subscription.h"
#include "hostruntime.h"
#include "talkthread.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QColorDialog>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QNetworkProxyFactory>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineHistory>
#include <QWebEngineView>

#include <cstdio>
#include <unistd.h>


Q_LOGGING_CATEGORY(lcBrowser, "tarn.browser")

namespace {
// Used when the settings hold no databaseIP value.
const char *DefaultDatabaseHost = "192.168.1.10";
const char *PeerAddressPreset = "192.168.1.";
// The first window uses this name as it is. A second one, with windowNumber 1, gets
// durnhelm3Profile-2.
const char *ProfileName = "durnhelm3Profile";
// The engine shows no page content above 2 MB handed to it directly.
const qint64 MaxEditedPageBytes = 2 * 1024 * 1024;
// How long a save asked for before leaving edit mode or closing may take.
const int SaveWaitMs = 30000;

// What the windows of one process share: the trend store (a registered
// store would otherwise delete the one of the other window) and the peer
// thread (the registry and its peers are the process's).
struct Shared
{
    // Raised in the constructor and lowered once per window in releaseShared; the step to zero
    // takes down the runtime and the store. The value before the raise also decides the window's
    // profile name.
    int windows = 0;
    // Made by the first window that finds none here. The windows keep a plain pointer to it in db
    // and leave its deletion to releaseShared.
    SQLBase *store = nullptr;
    // What OpenDatabase returned when the store was made, kept so that a later window, which does
    // not open it again, can show the same text.
    QString storeMessage;
    HostRuntime *runtime = nullptr; // the peer links of the process
};
// The static is made at the first call, so it does not depend on the order in which other globals
// are set up.
Shared &shared()
{
    static Shared s;
    return s;
}
} // namespace

// The order of the steps matters. GetSettings supplies the database values and the peer lists, the
// page takes the trusted origins, the bridge takes the store, and the channel publishes the
// bridge. setupEditMode connects to the page and its actions, so createWebChannel must have
// installed the page before it.
MainWindow::MainWindow(const QUrl &start, bool protectionFlag, QWidget *parent)
    : QMainWindow(parent), progress(0), protection(protectionFlag), ui(new Ui_MainWindow)
{
    const int windowNumber = shared().windows++;
    // The registry lives in this (the GUI) thread: made here before any
    // store or peer thread asks for it.
    GetCloudInstance();
    ui->setupUi(this);

    GetSettings();
    m_trustedOrigins = PageTrust::trustedOrigins();

    printer = new QPrinter(QPrinter::ScreenResolution);

    // The trend store, one for all windows of the process.
    QString databaseMessage;
    if (!shared().store) {
        try {
            SQLBase *store;
            if (databaseType.contains(QLatin1String("MYSQL")))
                store = new MySqlInterface(databaseIP, databasePort, databaseName, databaseUser, databasePasswd);
            else
                store = new PostgresInterface(databaseIP, databasePort, databaseName, databaseUser, databasePasswd);
            // The pointer is shared before OpenDatabase runs. If opening throws, the store is kept
            // all the same: the next window does not build a second one, and slot_configureSql can
            // try again with other values. If the store's constructor throws, nothing is shared
            // and db stays null.
            shared().store = store;
            shared().storeMessage = store->OpenDatabase();
        } catch (const QString &text) {
            // The store reports a failure by throwing a text. It is shown, and the window is built
            // to the end without an open database.
            QMessageBox::warning(this, tr("Warning"), text, QMessageBox::Ok);
        }
    }
    db = shared().store;
    databaseMessage = shared().storeMessage;

    connectionClass = new platformconnection(db, this);
    // The address is read at each call, so the answer follows the page in view at that moment. The
    // view is tested because releaseForShutdown sets it to null.
    connectionClass->setTrustCheck([this] {
        return ui && ui->webView && PageTrust::isTrusted(ui->webView->url(), m_trustedOrigins);
    });

    // Each window its own web profile, so that two screens never share one
    // profile's storage.
    webProfile = new QWebEngineProfile(
        windowNumber == 0 ? QString::fromLatin1(ProfileName)
                          : QStringLiteral("%1-%2").arg(QLatin1String(ProfileName)).arg(windowNumber + 1),
        this);
    // Needs webProfile and connectionClass: the page is made on the one and the channel publishes
    // the other.
    createWebChannel();

    m_statusLeft = new QLabel(tr("Messages"));
    m_statusMiddle = new QLabel(tr("Errors"));
    m_statusRight = new QLabel(tr("Alarms"));
    for (QLabel *label : {m_statusLeft, m_statusMiddle, m_statusRight})
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // The factors 1, 1 and 2 give the alarm panel about half of the width. It is also allowed more
    // text, 100 characters against 60 for the other two.
    statusBar()->addPermanentWidget(m_statusLeft, 1);
    statusBar()->addPermanentWidget(m_statusMiddle, 1);
    statusBar()->addPermanentWidget(m_statusRight, 2);

    ui->webView->settings()->setAttribute(QWebEngineSettings::PluginsEnabled, true);
    ui->webView->settings()->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, true);
    ui->webView->setContextMenuPolicy(Qt::PreventContextMenu);

    LoadURL(start);

    QNetworkProxyFactory::setUseSystemConfiguration(true);

    ui->mainToolBar->hide();
    ui->editorToolBar->hide();
    locationEdit = new QLineEdit(this);
    locationEdit->setSizePolicy(QSizePolicy::Expanding, locationEdit->sizePolicy().verticalPolicy());
    ui->Navigation->addAction(ui->action_Back);
    ui->Navigation->addAction(ui->action_Forward);
    ui->Navigation->addAction(ui->webView->pageAction(QWebEnginePage::Reload));
    ui->Navigation->addAction(ui->action_HomePage);
    ui->Navigation->addAction(ui->action_Print);
    ui->Navigation->addSeparator();
    ui->Navigation->addWidget(locationEdit);
    ui->Navigation->addAction(ui->action_Exit);
    connect(locationEdit, &QLineEdit::returnPressed, this, &MainWindow::changeLocation);

    connect(ui->webView, &QWebEngineView::loadFinished, this, &MainWindow::adjustLocation);
    connect(ui->webView, &QWebEngineView::titleChanged, this, &MainWindow::adjustTitle);
    connect(ui->webView, &QWebEngineView::loadProgress, this, &MainWindow::setProgress);
    connect(ui->webView, &QWebEngineView::loadFinished, this, &MainWindow::finishLoading);

    setupEditMode();

    connect(ui->action_HtmlLoad, &QAction::triggered, this, &MainWindow::slot_loadFile);
    connect(ui->action_Print, &QAction::triggered, this, &MainWindow::slot_print);
    connect(ui->action_Exit, &QAction::triggered, this, &MainWindow::slot_exit);
    connect(ui->action_Mark, &QAction::triggered, this, &MainWindow::slot_addBookMark);
    connect(ui->action_HomePage, &QAction::triggered, this, &MainWindow::slot_gotoHomePage);
    connect(ui->action_SetHomePage, &QAction::triggered, this, &MainWindow::slot_setHomePage);
    connect(ui->action_ViewListOfKeys, &QAction::triggered, this, &MainWindow::slot_viewListOfKeys);
    connect(ui->action_SQL, &QAction::triggered, this, &MainWindow::slot_configureSql);
    connect(ui->action_QnxPeer, &QAction::triggered, this, &MainWindow::slot_configureQPeer);
    connect(ui->action_PlatformPeer, &QAction::triggered, this, &MainWindow::slot_configurePeer);
    connect(ui->action_RestartPeers, &QAction::triggered, this, &MainWindow::slot_restartPeers);
    connect(ui->actionP_Marvek, &QAction::triggered, this, &MainWindow::slot_pmarvek);
    connect(ui->action_LogOut, &QAction::triggered, this, &MainWindow::slot_logout);
    connect(ui->action_Browser, &QAction::triggered, this, &MainWindow::slot_help);
    connect(ui->action_QT, &QAction::triggered, qApp, &QApplication::aboutQt);
    connect(ui->action_About, &QAction::triggered, this, &MainWindow::slot_copyright);
    connect(ui->action_Back, &QAction::triggered, this, &MainWindow::slot_goBack);
    connect(ui->action_Forward, &QAction::triggered, this, &MainWindow::slot_goForward);
    connect(ui->action_ReelReport, &QAction::triggered, this, &MainWindow::slot_reelReport);
    connect(ui->action_DayReport, &QAction::triggered, this, &MainWindow::slot_dayReport);
    connect(ui->action_ShiftReport, &QAction::triggered, this, &MainWindow::slot_shiftReport);
    connect(ui->action_MisOptions, &QAction::triggered, this, &MainWindow::slot_misOptions);
    connect(ui->action_ReportsPath, &QAction::triggered, this, &MainWindow::slot_reportPath);

    setCentralWidget(ui->webView);

    // Made by the first window but without a parent, since it must outlive that window while
    // another is still open.
    if (!shared().runtime)
        shared().runtime = new HostRuntime(nullptr);

    PublicationRegistration *cloud = GetCloudInstance();
    connect(cloud, &PublicationRegistration::SignalNewPublication, this, &MainWindow::SlotNewPublication);
    connect(cloud, &PublicationRegistration::SignalLostPublication, this, &MainWindow::SlotLostPublication);
    connect(cloud, &PublicationRegistration::SignalNewRemotePublication, this,
            &MainWindow::SlotNewRemotePublication);
    connect(cloud, &PublicationRegistration::SignalLostRemotePublication, this,
            &MainWindow::SlotLostRemotePublication);
    cloud->AllowAutoConnectDaemon(false);

    // The peer-link thread runs (made by the first window) and the peers are
    // mounted.
    xtalkThread = shared().runtime->startPeerLinks(peers, qpeers);
    connect(this, &MainWindow::SignalMountLibraryInstance, xtalkThread, &TalkThread::SlotMountLibraryInstance);

    // The subscriptions have no parent, so releaseForShutdown deletes them one by one.
    subscriptionAlarms = new Subscription(QStringLiteral("Alarms"));
    subscriptionErrors = new Subscription(QStringLiteral("Errors"));
    subscriptionMessages = new Subscription(QStringLiteral("Messages"));
    subscriptionShiftNotes = new Subscription(QStringLiteral("ShiftNotes"));
    connect(subscriptionAlarms, &Subscription::SignalEventOccured, this, &MainWindow::SlotAlarmsNamedEventOccured);
    connect(subscriptionErrors, &Subscription::SignalEventOccured, this, &MainWindow::SlotErrorsNamedEventOccured);
    connect(subscriptionMessages, &Subscription::SignalEventOccured, this,
            &MainWindow::SlotMessagesNamedEventOccured);

    // A stored home page takes over from the start address loaded above.
    slot_gotoHomePage();

    if (db && db->open())
        writeStatus(tarn::StatusKind::Message, tr("Durnhelm 3 Up and Ready"));
    else
        writeStatus(tarn::StatusKind::Message, databaseMessage);
}

// Also runs after closeEvent has released the window, so the release methods must stand a second
// call: m_released, m_sharedReleased and a null xtalkThread make it do nothing. ui goes last
// because releaseForShutdown still reads ui->webView.
MainWindow::~MainWindow()
{
    releasePeerThread();
    releaseForShutdown();
    releaseShared();
    delete printer;
    delete ui;
}

// Null once releaseForShutdown has deleted the view, so a caller has to test the result.
QWebEngineView *MainWindow::view() const
{
    return ui ? ui->webView : nullptr;
}

// Panel 0 shows messages, 1 errors and 2 alarms. Another number, such as -1 or 3, gives an empty
// text.
QString MainWindow::statusText(int panel) const
{
    const QLabel *labels[] = {m_statusLeft, m_statusMiddle, m_statusRight};
    return panel >= 0 && panel < 3 && labels[panel] ? labels[panel]->text() : QString();
}

// ---------------------------------------------------------------- settings

void MainWindow::GetSettings()
{
    // The key names must stay equal to those in SaveSettings. A missing key gives the default in
    // the second argument; for the two peer lists that is the member's present value, so a missing
    // key leaves the list as it was.
    BrowserSettings settings;
    databaseIP = settings->value(QStringLiteral("databaseIP"), QLatin1String(DefaultDatabaseHost)).toString();
    databasePort = settings->value(QStringLiteral("databasePort"), QStringLiteral("5432")).toString();
    databaseName = settings->value(QStringLiteral("databaseName"), QStringLiteral("talvorin")).toString();
    databaseUser = settings->value(QStringLiteral("databaseUser"), QStringLiteral("talvorin")).toString();
    // No built-in password: the deployment supplies it in the settings file.
    databasePasswd = settings->value(QStringLiteral("databasePasswd"), QString()).toString();
    databaseType = settings->value(QStringLiteral("databaseType"), QStringLiteral("QPSQL")).toString();
    peers = settings->value(QStringLiteral("peers"), peers).toStringList();
    qpeers = settings->value(QStringLiteral("qpeers"), qpeers).toStringList();
    // The format h:m reads "6:0" as 06:00, the default for the start of the day and of the first
    // shift.
    const QTime six = QTime::fromString(QStringLiteral("6:0"), QStringLiteral("h:m"));
    misDayStrTime = settings->value(QStringLiteral("misDayStart"), six).toTime();
    misShift1StrTime = settings->value(QStringLiteral("misShift1Start"), six).toTime();
    mistwoShiftPerDay = settings->value(QStringLiteral("mistwoShiftPerDay"), false).toBool();
    misDbName = settings->value(QStringLiteral("misDbName"), QStringLiteral("mis")).toString();
}

// Writes the whole set whichever dialog changed something, so a new value must be in its member
// before the call. homepage, lastloadpath and misHtmlPath are not in the set; the slots that
// change them write them directly.
void MainWindow::SaveSettings()
{
    BrowserSettings settings;
    settings->setValue(QStringLiteral("databaseIP"), databaseIP);
    settings->setValue(QStringLiteral("databasePort"), databasePort);
    settings->setValue(QStringLiteral("databaseName"), databaseName);
    settings->setValue(QStringLiteral("databaseUser"), databaseUser);
    settings->setValue(QStringLiteral("databasePasswd"), databasePasswd);
    settings->setValue(QStringLiteral("databaseType"), databaseType);
    settings->setValue(QStringLiteral("peers"), peers);
    settings->setValue(QStringLiteral("qpeers"), qpeers);
    settings->setValue(QStringLiteral("misDayStart"), misDayStrTime);
    settings->setValue(QStringLiteral("misShift1Start"), misShift1StrTime);
    settings->setValue(QStringLiteral("mistwoShiftPerDay"), mistwoShiftPerDay);
    settings->setValue(QStringLiteral("misDbName"), misDbName);
}

// ---------------------------------------------------------------- web channel

void MainWindow::createWebChannel()
{
    // The page and its address rules come first: a page without the bridge
    // is still held to them.
    auto *page = new BrowserPage(webProfile, m_trustedOrigins, ui->webView);
    connect(page, &BrowserPage::navigationRefused, this, [this](const QUrl &url) {
        writeStatus(tarn::StatusKind::Error, tr("Not a trusted address: %1").arg(url.toDisplayString()));
    });
    // slot_print calls printToPdf without a callback, so this is where a failed PDF gets reported.
    connect(page, &QWebEnginePage::pdfPrintingFinished, this, [this](const QString &, bool ok) {
        if (!ok)
            writeStatus(tarn::StatusKind::Error, tr("Printing Error"));
    });
    ui->webView->setPage(page);

    QFile file(QStringLiteral(":/icons/qwebchannel.js"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qDebug() << QStringLiteral("Couldn't open qwebchannel.js file: %1").arg(file.errorString());
        return;
    }
    bridgeScript.setSourceCode(QString::fromLatin1(file.readAll()));
    bridgeScript.setName(QStringLiteral("qwebchannel.js"));
    // The page's own scripts use QWebChannel, so the library has to be in their world and in place
    // before they run. The script is also kept in a member, from which removeEditmodeJS restores
    // it after editing.
    bridgeScript.setWorldId(QWebEngineScript::MainWorld);
    bridgeScript.setInjectionPoint(QWebEngineScript::DocumentCreation);
    bridgeScript.setRunsOnSubFrames(false);
    webProfile->scripts()->insert(bridgeScript);

    // The channel is a child of the page and goes with it. Page scripts find the bridge under the
    // name given below, so the name must match theirs.
    auto *channel = new QWebChannel(page);
    page->setWebChannel(channel);
    channel->registerObject(QStringLiteral("platformConnection"), connectionClass);
}

// The suffix is compared in upper case, so /docs/list.Pdf goes to the desktop's viewer as well.
// The view then keeps its page, and no loadFinished follows from such a call.
void MainWindow::LoadURL(QUrl url)
{
    if (QFileInfo(url.path()).suffix().toUpper().startsWith(QLatin1String("PDF")))
        QDesktopServices::openUrl(url);
    else
        ui->webView->load(url);
}

// ---------------------------------------------------------------- lock

bool MainWindow::isPasswd()
{
    // The gate at the start of slots such as slot_configureSql and slot_restartPeers, which do
    // nothing when it answers false.
    return m_lock.isPasswd(this);
}

void MainWindow::slot_logout()
{
    m_lock.logout();
}

// ---------------------------------------------------------------- names

QStringList MainWindow::GetListOfPossiblePublications(QString pattern)
{
    // Answered without an expression, which also covers names that hold a slash: in a converted
    // wildcard a star does not match one.
    if (pattern == QLatin1String("*"))
        return allPossibleTags.keys();
    // A wildcard pattern matched against the whole name, case-sensitively.
    const QRegularExpression expression(QRegularExpression::wildcardToRegularExpression(pattern));
    QStringList names;
    for (auto it = allPossibleTags.constBegin(); it != allPossibleTags.constEnd(); ++it) {
        if (expression.match(it.key()).hasMatch())
            names << it.key();
    }
    return names;
}

// Counts announcements per name, since the same name can come from this side and from peers.
// SignalName goes out for the first one only. With X announced twice the count is 2; losing one
// leaves 1 and sends nothing, and losing the other removes X and sends SignalName with false.
void MainWindow::AddName(QString name)
{
    auto it = allPossibleTags.find(name);
    if (it != allPossibleTags.end()) {
        ++it.value();
        return;
    }
    allPossibleTags.insert(name, 1);
    emit SignalName(name, true);
}

// The counterpart of AddName: each loss takes back one announcement. A name that is not in the
// table is ignored and gives no signal.
void MainWindow::RemoveName(QString name)
{
    auto it = allPossibleTags.find(name);
    if (it == allPossibleTags.end())
        return;
    if (--it.value() <= 0) {
        allPossibleTags.erase(it);
        emit SignalName(name, false);
    }
}

void MainWindow::SlotNewPublication(QString name)
{
    AddName(name);
}

void MainWindow::SlotLostPublication(QString name)
{
    RemoveName(name);
}

// The peer number plays no part: a name from two peers counts twice and stands in the table once.
void MainWindow::SlotNewRemotePublication(int peer, QString name)
{
    Q_UNUSED(peer)
    AddName(name);
}

void MainWindow::SlotLostRemotePublication(int peer, QString name)
{
    Q_UNUSED(peer)
    RemoveName(name);
}

// ---------------------------------------------------------------- status

QString MainWindow::shortened(const QString &text, int limit)
{
    // The limit counts the characters kept, not those of the result. With 60, a text of 61 gives
    // 60 characters and the four of " ...", 64 in all, while a text of 60 stays whole.
    if (text.size() <= limit)
        return text;
    return text.left(limit) + QLatin1String(" ...");
}

// The common end of the three event slots. They ignore the arguments of the event and read the
// value back from the subscription. A null pointer or an empty answer leaves the panel's text as
// it is.
void MainWindow::showStatus(Subscription *source, QLabel *label, int limit)
{
    if (!source || !label)
        return;
    const ZentVArray values = source->RequestValues(0, 1);
    if (values.isEmpty())
        return;
    label->setText(shortened(values.at(0).toString(), limit));
}

void MainWindow::SlotAlarmsNamedEventOccured(qint16, qint16, QVariant)
{
    showStatus(subscriptionAlarms, m_statusRight, 100);
}

void MainWindow::SlotErrorsNamedEventOccured(qint16, qint16, QVariant)
{
    showStatus(subscriptionErrors, m_statusMiddle, 60);
}

void MainWindow::SlotMessagesNamedEventOccured(qint16, qint16, QVariant)
{
    showStatus(subscriptionMessages, m_statusLeft, 60);
}

void MainWindow::writeStatus(tarn::StatusKind kind, const QString &text)
{
    // Nothing more is reported once the window has let go of the bus.
    if (!m_released)
        tarn::reportStatus(kind, text, lcBrowser());
}

// ---------------------------------------------------------------- navigation

bool MainWindow::misDockShown() const
{
    // While the report dock is visible, the navigation slots that ask this do nothing, so the
    // report page stays in view. A dock that exists but is hidden does not count.
    return rptSelector && rptSelector->isVisible();
}

void MainWindow::adjustLocation()
{
    locationEdit->setText(ui->webView->url().toString());
}

// The percentage appears strictly between 0 and 100: at 45 a page titled Trends reads "Trends
// (45%)", and at 0 or 100 the title stands alone.
void MainWindow::adjustTitle()
{
    if (progress <= 0 || progress >= 100)
        setWindowTitle(ui->webView->title());
    else
        setWindowTitle(QStringLiteral("%1 (%2%)").arg(ui->webView->title()).arg(progress));
}

void MainWindow::setProgress(int p)
{
    progress = p;
    adjustTitle();
}

// Runs after a failed load too, as the result flag is not looked at. openReport depends on that:
// it waits for loadFinished and would go on waiting after an error.
void MainWindow::finishLoading(bool)
{
    loadFinished = true;
    progress = 100;
    adjustTitle();
    emit signalNewHtml(ui->webView->title(), ui->webView->url());
}

void MainWindow::changeLocation()
{
    if (!isPasswd() || misDockShown())
        return;
    connectionClass->Flush();
    LoadURL(QUrl::fromUserInput(locationEdit->text()));
    ui->webView->setFocus();
}

void MainWindow::slot_goBack()
{
    if (!misDockShown())
        ui->webView->pageAction(QWebEnginePage::Back)->trigger();
}

void MainWindow::slot_goForward()
{
    if (!misDockShown())
        ui->webView->pageAction(QWebEnginePage::Forward)->trigger();
}

// Without a stored home page the fallback is the address now in view, so that page is loaded
// again.
void MainWindow::slot_gotoHomePage()
{
    if (misDockShown())
        return;
    QUrl home;
    {
        BrowserSettings settings;
        home = settings->value(QStringLiteral("homepage"), ui->webView->url()).toUrl();
    }
    // Right after the first load the view may not know its address yet; an
    // empty address would leave the start page for a blank one.
    if (!home.isEmpty())
        LoadURL(home);
}

void MainWindow::slot_setHomePage()
{
    if (!isPasswd() || misDockShown())
        return;
    BrowserSettings settings;
    settings->setValue(QStringLiteral("homepage"), ui->webView->url());
}

// Starts afresh each time: the old bookmark window is deleted, and its connections go with it. The
// new one has no parent, so releaseForShutdown has to delete it. The signals run both ways: title
// and address go to the bookmark window, and a chosen address comes back to slot_NewHtml.
void MainWindow::slot_addBookMark()
{
    delete bookMarks.data();
    bookMarks = new BookMarks(nullptr);
    bookMarks->move(pos() + QPoint(width() / 2, height() / 2));
    connect(this, &MainWindow::signalNewHtml, bookMarks.data(), &BookMarks::slotNewhtml);
    connect(bookMarks.data(), &BookMarks::signalNewhtml, this, &MainWindow::slot_NewHtml);
    bookMarks->show();
    // Sent after connecting, so that the new window learns of the page already in view and need
    // not wait for the next load.
    emit signalNewHtml(ui->webView->title(), ui->webView->url());
}

void MainWindow::slot_NewHtml(QUrl url)
{
    LoadURL(url);
}

// Refused while editing, because a file loaded here would take the place of the page being edited.
void MainWindow::slot_loadFile()
{
    if (!isPasswd() || isEditMode)
        return;
    QString startDir;
    {
        BrowserSettings settings;
        const QUrl home = settings->value(QStringLiteral("homepage"), ui->webView->url()).toUrl();
        // Until a file has been chosen once, the dialog starts from the path of the home page.
        startDir = settings->value(QStringLiteral("lastloadpath"), home.path()).toString();
    }
    const QString fileName =
        QFileDialog::getOpenFileName(this, tr("Open File"), startDir, tr("Images (*.htm *.html *.pdf)"));
    if (fileName.isEmpty())
        return;
    LoadURL(QUrl::fromUserInput(fileName));
    BrowserSettings settings;
    settings->setValue(QStringLiteral("lastloadpath"), QFileInfo(fileName).absolutePath());
}

void MainWindow::slot_help()
{
    LoadURL(QUrl(QStringLiteral("qrc:/icons/durnhelm.html")));
}

void MainWindow::slot_copyright()
{
    LoadURL(QUrl(QStringLiteral("qrc:/icons/drom.html")));
}

void MainWindow::slot_qt()
{
    QMessageBox box(this);
    box.setWindowTitle(tr("About Qt"));
    box.setWindowIcon(QIcon(QStringLiteral(":/icons/QtIcon")));
    box.setIconPixmap(QPixmap(QStringLiteral(":/icons/QtIcon")));
    box.setInformativeText(tr("Qt Version running is") + QLatin1Char(' ') + QLatin1String(qVersion()));
    box.exec();
}

// ---------------------------------------------------------------- peers, database, tools

void MainWindow::slot_configurePeer()
{
    if (!isPasswd())
        return;
    // These three are starting values for the dialog; the list in peers is what SaveSettings
    // writes afterwards.
    QString address = QLatin1String(PeerAddressPreset);
    QString port = QStringLiteral("4892");
    QString netmask = QStringLiteral("255.255.255.205");
    if (PeerConfigDialog::GetInformation(address, port, netmask, peers, this, false)) {
        // Saving does not touch the running links. They get the new list when slot_restartPeers
        // sends it.
        SaveSettings();
        writeStatus(tarn::StatusKind::Message, tr("Peer Setting Changes Please Restart Connections"));
    }
}

void MainWindow::slot_configureQPeer()
{
    if (!isPasswd())
        return;
    QString address = QLatin1String(PeerAddressPreset);
    QString port = QStringLiteral("5050");
    QString netmask = QStringLiteral("255.255.255.0");
    if (PeerConfigDialog::GetInformation(address, port, netmask, qpeers, this, true)) {
        SaveSettings();
        writeStatus(tarn::StatusKind::Message, tr("QNX Setting Changes Please Restart Connections"));
    }
}

void MainWindow::slot_restartPeers()
{
    if (!isPasswd())
        return;
    // Both lists go to the peer thread's slot. Once releasePeerThread has cut the connection, the
    // signal has no receiver.
    emit SignalMountLibraryInstance(peers, qpeers);
    writeStatus(tarn::StatusKind::Message, tr("Peers restarted"));
}

void MainWindow::slot_configureSql()
{
    if (!isPasswd())
        return;
    if (!MySqlConfDialog::GetInformation(databaseIP, databasePort, databaseName, databaseUser, databasePasswd,
                                         databaseType, this))
        return;
    // Saved before the attempt to open, so the new values are kept even when opening throws.
    // databaseType picks the store's class in the constructor; here the existing store is opened
    // again, so another type counts from the next start.
    SaveSettings();
    try {
        if (db)
            writeStatus(tarn::StatusKind::Message,
                         db->OpenDatabase(databaseIP, databasePort, databaseName, databaseUser, databasePasswd));
    } catch (const QString &text) {
        QMessageBox::warning(this, tr("Warning"), text, QMessageBox::Ok);
        writeStatus(tarn::StatusKind::Error, tr("Warning %1").arg(text));
    }
}

void MainWindow::slot_pmarvek()
{
    if (!isPasswd())
        return;
    auto *dock = new PMarvekDialog(this);
    addDockWidget(Qt::RightDockWidgetArea, dock);
    dock->show();
}

void MainWindow::slot_viewListOfKeys()
{
    if (!isPasswd())
        return;
    // The previous dialog goes first, so one key list at most is open per window.
    delete keyDialog;
    keyDialog = new KeyListDialog(connectionClass, this);
    keyDialog->show();
}

void MainWindow::slot_print()
{
    QPrintDialog dialog(printer, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    QWebEnginePage *page = ui->webView->page();
    if (printer->outputFormat() == QPrinter::PdfFormat && !printer->outputFileName().isEmpty()) {
        // To a PDF file the page writes itself, so that its text stays text
        // (the printer path would paint the pages as pictures).
        page->printToPdf(printer->outputFileName(), printer->pageLayout());
        return;
    }
    // The result arrives later, perhaps after the window is gone; the guarded pointer is null then
    // and nothing is reported. The printer is a member because it must still exist while the page
    // is printing.
    QPointer<MainWindow> self(this);
    page->print(printer, [self](bool ok) {
        if (!ok && self)
            self->writeStatus(tarn::StatusKind::Error, tr("Printing Error"));
    });
}

// ---------------------------------------------------------------- edit mode

void MainWindow::setupEditMode()
{
    QToolBar *bar = ui->editorToolBar;
    bar->addAction(ui->action_Save);
    bar->addAction(ui->action_Save_As);
    bar->addSeparator();
    bar->addAction(ui->action_Undo);
    bar->addAction(ui->action_Redo);
    bar->addSeparator();
    bar->addAction(ui->action_Copy);
    bar->addAction(ui->action_Cut);
    bar->addAction(ui->action_Paste);
    bar->addSeparator();
    bar->addAction(ui->action_Text_Color);
    bar->addAction(ui->action_Text_Size);
    bar->addAction(ui->action_Bold);
    bar->addAction(ui->action_Italic);
    bar->addAction(ui->action_Underline);
    bar->addSeparator();
    bar->addAction(ui->action_Align_Left);
    bar->addAction(ui->action_Align_Center);
    bar->addAction(ui->action_Align_Right);
    bar->addSeparator();
    bar->addAction(ui->action_Hyperlink);
    bar->addAction(ui->action_Hyperlink_Delete);
    bar->addSeparator();
    bar->addAction(ui->action_Insert_Widget);
    bar->addAction(ui->action_Insert_Graph);
    bar->addAction(ui->action_Copy_Widget);
    bar->addAction(ui->action_Paste_Widget);
    bar->addAction(ui->action_Delete_Widget);
    // Paste waits for a copy (slot_copyWidget), and delete waits for a selection
    // (slot_selectedHtmlElement).
    ui->action_Paste_Widget->setEnabled(false);
    ui->action_Delete_Widget->setEnabled(false);

    connect(ui->action_EditMode, &QAction::toggled, this, &MainWindow::slot_editMode);
    connect(ui->action_Save, &QAction::triggered, this, &MainWindow::slot_fileSave);
    connect(ui->action_Save_As, &QAction::triggered, this, &MainWindow::slot_fileSaveAs);
    // The editor's actions stand in front of the page's own. A click is passed on to the page
    // action, and a change of the page action runs slot_adjustActions, which copies its enabled
    // state back.
    const QPair<QAction *, QWebEnginePage::WebAction> pageActions[] = {
        {ui->action_Undo, QWebEnginePage::Undo}, {ui->action_Redo, QWebEnginePage::Redo},
        {ui->action_Cut, QWebEnginePage::Cut},   {ui->action_Copy, QWebEnginePage::Copy},
        {ui->action_Paste, QWebEnginePage::Paste}};
    for (const auto &pair : pageActions) {
        QAction *pageAction = ui->webView->pageAction(pair.second);
        connect(pair.first, &QAction::triggered, pageAction, &QAction::trigger);
        connect(pageAction, &QAction::changed, this, &MainWindow::slot_adjustActions);
    }
    connect(ui->webView->page(), &QWebEnginePage::selectionChanged, this, &MainWindow::slot_adjustActions);
    connect(ui->action_Text_Color, &QAction::triggered, this, &MainWindow::slot_formatTextColor);
    connect(ui->action_Text_Size, &QAction::triggered, this, &MainWindow::slot_formatTextSize);
    connect(ui->action_Bold, &QAction::triggered, this, &MainWindow::slot_formatTextBold);
    connect(ui->action_Italic, &QAction::triggered, this, &MainWindow::slot_formatTextItalic);
    connect(ui->action_Underline, &QAction::triggered, this, &MainWindow::slot_formatTextUnderline);
    connect(ui->action_Align_Left, &QAction::triggered, this, &MainWindow::slot_textAlignLeft);
    connect(ui->action_Align_Center, &QAction::triggered, this, &MainWindow::slot_textAlignCenter);
    connect(ui->action_Align_Right, &QAction::triggered, this, &MainWindow::slot_textAlignRight);
    connect(ui->action_Hyperlink, &QAction::triggered, this, &MainWindow::slot_createHyperlink);
    connect(ui->action_Hyperlink_Delete, &QAction::triggered, this, &MainWindow::slot_deleteHyperlink);
    connect(ui->action_Insert_Widget, &QAction::triggered, this, &MainWindow::slot_insertWidget);
    connect(ui->action_Insert_Graph, &QAction::triggered, this, &MainWindow::slot_insertGraph);
    connect(ui->action_Copy_Widget, &QAction::triggered, this, &MainWindow::slot_copyWidget);
    connect(ui->action_Paste_Widget, &QAction::triggered, this, &MainWindow::slot_pasteWidget);
    connect(ui->action_Delete_Widget, &QAction::triggered, this, &MainWindow::slot_deleteWidget);
}

// The source view is made when edit mode is entered; without one the text is dropped.
void MainWindow::showSource(const QString &html)
{
    if (sourceEditor)
        sourceEditor->setEditorContent(html);
}

// Without a source view the answer is false, which freshId takes to mean that the id is free.
bool MainWindow::findInSource(const QString &text)
{
    return sourceEditor && sourceEditor->findText(text);
}

// PageScript answers refused input with an empty statement, and this is where such a statement is
// dropped. The others run asynchronously in the page, so a caller cannot count on their effect
// when this returns.
void MainWindow::runInPage(const QString &statement)
{
    if (!statement.isEmpty() && ui->webView)
        ui->webView->page()->runJavaScript(statement);
}

// Runs on the toggled signal, so a setChecked elsewhere in this class comes through here as well.
// Both methods return at once when isEditMode already agrees, which keeps such calls from starting
// or ending a session twice.
void MainWindow::slot_editMode(bool checked)
{
    if (checked)
        enterEditMode();
    else
        leaveEditMode();
}

// The steps go from flags over signals and scripts to the content. isEditMode is set before the
// parts that can fail, because a failed start is undone by leaveEditMode, which would otherwise
// return without doing anything.
void MainWindow::enterEditMode()
{
    if (isEditMode)
        return;
    if (!isPasswd()) {
        // The leaveEditMode this sets off returns at once, since isEditMode is still false.
        ui->action_EditMode->setChecked(false);
        return;
    }
    isEditMode = true;
    // Text asked for in an earlier session carries the old number and is dropped when it arrives.
    ++editGeneration;
    // Becomes true when slot_editLoaded sees the page. Until then savePage refuses, so a half
    // loaded view is not written over the file.
    editPageLoaded = false;
    connectionClass->setEditMode(true);
    if (sourceEditor) {
        delete sourceEditor;
        sourceEditor = nullptr;
    }
    ui->Navigation->hide();
    ui->editorToolBar->show();
    // Unique connections, so that entering edit mode again cannot make one double-click open its
    // dialog twice.
    connect(connectionClass, &platformconnection::SignalSelectedHtmlElement, this,
            &MainWindow::slot_selectedHtmlElement, Qt::UniqueConnection);
    connect(connectionClass, &platformconnection::SignalSWidgetProperty, this, &MainWindow::slot_sWidgetProperty,
            Qt::UniqueConnection);
    connect(connectionClass, &platformconnection::SignalSGraphProperty, this, &MainWindow::slot_sGraphProperty,
            Qt::UniqueConnection);
    connect(connectionClass, &platformconnection::SignalSRptItemProperty, this,
            &MainWindow::slot_sRptItemProperty, Qt::UniqueConnection);
    connect(ui->webView->page(), &QWebEnginePage::loadFinished, this, &MainWindow::slot_editLoaded,
            Qt::UniqueConnection);

    currentURL = ui->webView->url();
    // Empty when the address is not a local file. editModeLoad refuses an empty name, so a page
    // from a web server cannot be edited.
    fileName = currentURL.toLocalFile();
    // Must come before the page is loaded: the scripts are injected when a document is created,
    // and one added later would miss this page.
    loadEditmodeJS();
    if (editModeLoad(fileName)) {
        sourceEditor = new SourceEditor(nullptr);
        addDockWidget(Qt::BottomDockWidgetArea, sourceEditor);
        sourceEditor->show();
        setWindowModified(false);
        return;
    }
    removeEditmodeJS();
    // This runs leaveEditMode, which restores the toolbars and flags, connects slot_editLoaded and
    // loads currentURL again. The disconnect has to follow it, or it would be undone.
    ui->action_EditMode->setChecked(false);
    disconnect(ui->webView->page(), &QWebEnginePage::loadFinished, this, &MainWindow::slot_editLoaded);
}

// maybeSave comes first, while the page still holds the edits. The session is then taken down, and
// the page is loaded anew from currentURL, so that it shows what is in the file.
void MainWindow::leaveEditMode()
{
    if (!isEditMode)
        return;
    if (!maybeSave()) {
        // The check mark goes back without a toggled signal, and the session continues as it was.
        const QSignalBlocker blocker(ui->action_EditMode);
        ui->action_EditMode->setChecked(true);
        return;
    }
    ui->editorToolBar->hide();
    ui->Navigation->show();
    disconnect(connectionClass, &platformconnection::SignalSelectedHtmlElement, this,
               &MainWindow::slot_selectedHtmlElement);
    disconnect(connectionClass, &platformconnection::SignalSWidgetProperty, this, &MainWindow::slot_sWidgetProperty);
    disconnect(connectionClass, &platformconnection::SignalSGraphProperty, this, &MainWindow::slot_sGraphProperty);
    disconnect(connectionClass, &platformconnection::SignalSRptItemProperty, this,
               &MainWindow::slot_sRptItemProperty);
    delSelectedElement();
    setContentEditable(false);
    setWindowModified(false);
    if (sourceEditor)
        sourceEditor->close();
    removeEditmodeJS();
    // Must be false before the load below ends: slot_editLoaded then takes its other branch and
    // clears the history, so that Back does not lead to the edited content.
    isEditMode = false;
    // A toHtml answer still under way must not mark the plain page as modified.
    ++editGeneration;
    editPageLoaded = false;
    connectionClass->setEditMode(false);
    connect(ui->webView->page(), &QWebEnginePage::loadFinished, this, &MainWindow::slot_editLoaded,
            Qt::UniqueConnection);
    LoadURL(currentURL);
}

// Serves one load at a time. It is connected on entering and on leaving edit mode and removes its
// own connection after a successful load, so ordinary navigation does not reach it; isEditMode
// tells the two uses apart.
void MainWindow::slot_editLoaded(bool ok)
{
    if (!ok) {
        // A page that edit mode could not show is not edited (and so never
        // saved over its file).
        if (isEditMode && !editPageLoaded) {
            qDebug() << "the page could not be loaded for editing";
            disconnect(ui->webView->page(), &QWebEnginePage::loadFinished, this, &MainWindow::slot_editLoaded);
            // Cleared first, so that the leaveEditMode set off by the next line does not ask about
            // saving.
            setWindowModified(false);
            ui->action_EditMode->setChecked(false);
        }
        return;
    }
    disconnect(ui->webView->page(), &QWebEnginePage::loadFinished, this, &MainWindow::slot_editLoaded);
    if (isEditMode) {
        editPageLoaded = true;
        setContentEditable(true);
        QPointer<MainWindow> self(this);
        // The first session has number 1 and leaving it makes the number 2, so an answer that
        // carries 1 is then ignored.
        const int generation = editGeneration;
        ui->webView->page()->toHtml([self, generation](const QString &html) {
            if (self && self->editGeneration == generation)
                self->showSource(html);
        });
    } else {
        ui->webView->history()->clear();
    }
}

// Joins the channel library and the two element scripts into one script in this order, because the
// element scripts use QWebChannel from the first file. The clear takes out the plain bridge
// script, whose text is part of the joined one.
void MainWindow::loadEditmodeJS()
{
    webProfile->scripts()->clear();
    QString source;
    const char *const files[][2] = {{":/icons/qwebchannel.js", "qwebchannel.js"},
                                    {":/icons/STagObject.editMode.js", "STagObject.editMode.js"},
                                    {":/icons/ReportItem.editMode.js", "ReportItem.editMode.js"}};
    for (const auto &entry : files) {
        QFile file(QString::fromLatin1(entry[0]));
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            qDebug() << QStringLiteral("Couldn't open %1 file: %2").arg(QLatin1String(entry[1]), file.errorString());
            return;
        }
        source += QString::fromUtf8(file.readAll());
        // Keeps the last line of one file apart from the first line of the next.
        source += QLatin1Char('\n');
    }
    QWebEngineScript script;
    script.setSourceCode(source);
    script.setName(QStringLiteral("qwebchannelAndEditmode.js"));
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setRunsOnSubFrames(false);
    webProfile->scripts()->insert(script);
}

// Goes back to what createWebChannel set up: the channel library alone, from the copy kept in
// bridgeScript.
void MainWindow::removeEditmodeJS()
{
    webProfile->scripts()->clear();
    webProfile->scripts()->insert(bridgeScript);
}

void MainWindow::setContentEditable(bool on)
{
    runInPage(PageScript::contentEditable(on));
}

// False for an empty name, a missing or unreadable file and one above the limit; the caller then
// ends edit mode. The bytes are handed over as they are and declared as UTF-8, the encoding in
// which the page is written back.
bool MainWindow::editModeLoad(const QString &file)
{
    QFile page(file);
    if (file.isEmpty() || !page.exists()) {
        qDebug() << "not exists";
        return false;
    }
    if (!page.open(QIODevice::ReadOnly)) {
        qDebug() << "can not open?";
        return false;
    }
    // The engine shows no content above 2 MB handed to it this way; such a
    // page is not edited, so that it is never saved from an empty view.
    if (page.size() > MaxEditedPageBytes) {
        // The limit itself still passes: 2097152 bytes are edited, 2097153 are not.
        qDebug() << "too large to edit:" << file;
        return false;
    }
    // The cast relies on createWebChannel, which installed a BrowserPage in the view.
    static_cast<BrowserPage *>(ui->webView->page())->setOwnContent(page.readAll(),
                                                                   QStringLiteral("text/html;charset=UTF-8"));
    return true;
}

void MainWindow::slot_adjustActions()
{
    ui->action_Undo->setEnabled(ui->webView->pageAction(QWebEnginePage::Undo)->isEnabled());
    ui->action_Redo->setEnabled(ui->webView->pageAction(QWebEnginePage::Redo)->isEnabled());
    ui->action_Cut->setEnabled(ui->webView->pageAction(QWebEnginePage::Cut)->isEnabled());
    ui->action_Copy->setEnabled(ui->webView->pageAction(QWebEnginePage::Copy)->isEnabled());
    ui->action_Paste->setEnabled(ui->webView->pageAction(QWebEnginePage::Paste)->isEnabled());
}

// Called after the statements that change the page. The text comes back later, and the modified
// flag is set along with it, provided the session that asked is still running.
void MainWindow::slot_adjustSource()
{
    QPointer<MainWindow> self(this);
    const int generation = editGeneration;
    ui->webView->page()->toHtml([self, generation](const QString &html) {
        if (!self || self->editGeneration != generation)
            return;
        self->showSource(html);
        self->setWindowModified(true);
    });
}

// ---------------------------------------------------------------- saving

void MainWindow::slot_fileSave()
{
    // A page without a file name turns Save into Save as.
    savePage(fileName.isEmpty(), nullptr);
}

void MainWindow::slot_fileSaveAs()
{
    savePage(true, nullptr);
}

// Writes the page as the engine holds it now, not the text in the source view. If done is given,
// it is told true after a written file, and false when no page is ready, the window is gone, the
// file dialog was cancelled or the write failed.
void MainWindow::savePage(bool saveAs, std::function<void(bool)> done)
{
    if (!isEditMode || !editPageLoaded) {
        if (done)
            done(false);
        return;
    }
    // Switched off before the text is asked for, so that the saved markup comes from a page that
    // is not in its editable state.
    setContentEditable(false);
    QPointer<MainWindow> self(this);
    const int generation = editGeneration;
    ui->webView->page()->toHtml([self, saveAs, generation, done](const QString &html) {
        if (!self) {
            if (done)
                done(false);
            return;
        }
        // writePage can open dialogs, and while these run the session may end. The session number
        // is therefore compared after it and not before.
        const bool ok = self->writePage(saveAs, html);
        // Editing goes on only in the page that was saved.
        if (self->isEditMode && self->editGeneration == generation)
            self->setContentEditable(true);
        if (done)
            done(ok);
    });
}

// A cancelled dialog or a failed write returns false and leaves the modified flag alone, so
// maybeSave will ask again. Saving under another name does not change fileName, which still names
// the page that was opened.
bool MainWindow::writePage(bool saveAs, const QString &html)
{
    QString target = fileName;
    if (saveAs) {
        const QString chosen = QFileDialog::getSaveFileName(this, tr("Save as..."), QString(),
                                                            tr("HTML-Files (*.htm *.html);;All Files (*)"));
        if (chosen.isEmpty())
            return false;
        // Adds the page suffix where it is missing: /p/page becomes /p/page.htm.
        target = PageFile::saveAsName(chosen);
    }
    QString error;
    if (!PageFile::write(target, html, &error)) {
        QMessageBox::warning(this, tr("Warning"), tr("The page could not be saved to %1: %2").arg(target, error),
                             QMessageBox::Ok);
        return false;
    }
    setWindowModified(false);
    return true;
}

// True tells the caller that it may drop the page: nothing was changed, the changes were
// discarded, or they have been saved. On false, leaveEditMode and mayLeave stop and the page stays
// open.
bool MainWindow::maybeSave()
{
    if (!isWindowModified())
        return true;
    const QMessageBox::StandardButton answer =
        QMessageBox::warning(this, tr("HTML Editor"),
                             tr("The document has been modified.\nDo you want to save your changes?"),
                             QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
    if (answer == QMessageBox::Discard)
        return true;
    if (answer != QMessageBox::Save)
        return false;
    // The save completes before the caller reloads or closes the page.
    QEventLoop loop;
    bool finished = false;
    bool saved = false;
    savePage(fileName.isEmpty(), [&](bool ok) {
        saved = ok;
        finished = true;
        loop.quit();
    });
    // savePage can answer before it returns, when no page is ready. A quit before exec has no
    // effect, so starting the loop then would mean waiting for the timer.
    if (!finished) {
        QTimer::singleShot(SaveWaitMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return finished && saved;
}

// ---------------------------------------------------------------- text commands

void MainWindow::execJSCommand(const QString &cmd, const QString &arg)
{
    // PageScript places the argument as quoted text, so callers pass it unescaped; escaping it
    // here as well would change it.
    runInPage(PageScript::execCommand(cmd, arg));
}

void MainWindow::execJSCommandNoArg(const QString &cmd)
{
    runInPage(PageScript::execCommandNoArg(cmd));
}

// The pattern of the formatting slots: the command is sent first and the page text is asked for
// second, so that the source view shows the result.
void MainWindow::slot_formatTextBold()
{
    execJSCommandNoArg(QStringLiteral("bold"));
    slot_adjustSource();
}

void MainWindow::slot_formatTextItalic()
{
    execJSCommandNoArg(QStringLiteral("italic"));
    slot_adjustSource();
}

void MainWindow::slot_formatTextUnderline()
{
    execJSCommandNoArg(QStringLiteral("underline"));
    slot_adjustSource();
}

void MainWindow::slot_textAlignLeft()
{
    execJSCommandNoArg(QStringLiteral("justifyLeft"));
    slot_adjustSource();
}

void MainWindow::slot_textAlignCenter()
{
    execJSCommandNoArg(QStringLiteral("justifyCenter"));
    slot_adjustSource();
}

void MainWindow::slot_textAlignRight()
{
    execJSCommandNoArg(QStringLiteral("justifyRight"));
    slot_adjustSource();
}

void MainWindow::slot_deleteHyperlink()
{
    execJSCommandNoArg(QStringLiteral("unlink"));
    slot_adjustSource();
}

void MainWindow::slot_formatTextColor()
{
    const QColor color = QColorDialog::getColor(Qt::black, this);
    // A cancelled dialog gives an invalid color.
    if (!color.isValid())
        return;
    // name() gives the #rrggbb form, for black #000000.
    execJSCommand(QStringLiteral("foreColor"), color.name());
    slot_adjustSource();
}

void MainWindow::slot_formatTextSize()
{
    const QStringList sizes = {QStringLiteral("xx-small"), QStringLiteral("x-small"), QStringLiteral("small"),
                               QStringLiteral("medium"),   QStringLiteral("large"),   QStringLiteral("x-large"),
                               QStringLiteral("xx-large")};
    bool ok = false;
    const QString size = QInputDialog::getItem(this, tr("Font Size"), tr("Select font size:"), sizes,
                                               sizes.indexOf(QStringLiteral("medium")), false, &ok);
    if (!ok || size.isEmpty())
        return;
    // The command takes a number, and the position in the list serves as that number: medium
    // stands at 3 and is sent as 3, xx-large as 6.
    execJSCommand(QStringLiteral("fontSize"), QString::number(sizes.indexOf(size)));
    slot_adjustSource();
}

void MainWindow::slot_createHyperlink()
{
    const QString link = QFileDialog::getOpenFileName(this, tr("Select the html file"), QString(),
                                                      tr("HTML-Files (*.htm *.html)"));
    if (link.isEmpty())
        return;
    execJSCommand(QStringLiteral("createLink"), link);
    slot_adjustSource();
}

// ---------------------------------------------------------------- elements

int MainWindow::randomNum()
{
    // Seeded from the clock at each draw, as before: draws within one
    // millisecond give the same number, and the caller draws again.
    const QTime now = QTime::currentTime();
    // At 12 seconds and 345 milliseconds the seed is 12345. Seeds run from 0 to 59999 and repeat
    // each minute, so a number can come up again; that is why freshId compares it with the page.
    QRandomGenerator generator(quint32(now.second() * 1000 + now.msec()));
    // The mask clears the top bit, so the result lies between 0 and 2147483647. A minus sign would
    // break the element id form.
    return int(generator.generate() & 0x7fffffff);
}

// Draws until the source view does not hold the id. It must be unique in the page because the
// markup, the element's global object and later statements all go by it.
QString MainWindow::freshId(const QString &prefix)
{
    QString id;
    do {
        id = prefix + QString::number(randomNum());
    } while (findInSource(id));
    return id;
}

void MainWindow::enableDeleteWidgetAction(bool on)
{
    ui->action_Delete_Widget->setEnabled(on);
}

// An empty id stands for no selection; PageScript refuses it, so statements built from it are
// empty.
void MainWindow::delSelectedElement()
{
    selectedElementId.clear();
    enableDeleteWidgetAction(false);
}

void MainWindow::slot_selectedHtmlElement(QString elementID)
{
    // Ids come from the page; only the element id forms are taken.
    if (!PageScript::isElementId(elementID))
        return;
    selectedElementId = elementID;
    enableDeleteWidgetAction(true);
    // The source view holds the engine's own text of the page, in which attributes stand in double
    // quotes, although elementHtml writes them in single ones.
    findInSource(QStringLiteral("id=\"") + elementID);
}

// Adds a new element under a fresh id. The markup carries a script for the time when the saved
// file is opened; the object for the open page is built by a statement of its own, sent after the
// markup because the constructor looks its element up by id.
void MainWindow::insertElement(PageScript::Kind kind, const QString &props)
{
    const QString id = freshId(PageScript::idPrefix(kind, false));
    const QString html = PageScript::elementHtml(kind, id, props);
    // Empty for property text that does not have the required form. Nothing has been sent to the
    // page yet, so it stays as it was.
    if (html.isEmpty()) {
        qDebug() << "element properties refused:" << props;
        return;
    }
    runInPage(PageScript::insertHtmlStatement(html));
    runInPage(PageScript::constructStatement(kind, id, props));
    slot_adjustSource();
}

void MainWindow::slot_insertWidget()
{
    const QString props = InsertNrmlWidgetDialog::GetProperties(this);
    if (!props.isEmpty())
        insertElement(PageScript::Widget, props);
}

void MainWindow::slot_insertGraph()
{
    const QString props = InsertGraphDialog::GetProperties(this);
    if (!props.isEmpty())
        insertElement(PageScript::Graph, props);
}

// The end of a double-click: the element script reports the properties through the bridge, the
// dialog for that kind edits them, and the new text comes here. The rebuilt element gets a fresh
// id with an M in its prefix, so SWidget5 may become SWidgetM9.
void MainWindow::replaceElement(PageScript::Kind kind, const QString &props)
{
    // The target is the element selected by the click before the double-click. An empty property
    // text leaves the element alone.
    if (props.isEmpty() || !PageScript::isElementId(selectedElementId))
        return;
    const QString id = freshId(PageScript::idPrefix(kind, true));
    const QString replace = PageScript::replaceStatement(kind, selectedElementId, id, props);
    if (replace.isEmpty()) {
        qDebug() << "element properties refused:" << props;
        return;
    }
    // The markup goes in through the parent's innerHTML, and a script set that way does not run.
    // The construct statement at the end builds the object, and it has to come after this one.
    runInPage(replace);
    slot_adjustSource();
    // The old id is gone from the page. Without this line the next edit, copy or delete would
    // address an element that no longer exists.
    selectedElementId = id;
    runInPage(PageScript::constructStatement(kind, id, props));
}

void MainWindow::slot_sWidgetProperty(QVariantMap properties)
{
    replaceElement(PageScript::Widget, InsertNrmlWidgetDialog::GetPropertiesPreset(properties, this));
}

void MainWindow::slot_sGraphProperty(QVariantMap properties)
{
    replaceElement(PageScript::Graph, InsertGraphDialog::GetPropertiesPreset(properties, this));
}

void MainWindow::slot_sRptItemProperty(QVariantMap properties)
{
    replaceElement(PageScript::ReportItem, RptItemDialog::GetPropertiesPreset(properties, this));
}

void MainWindow::slot_deleteWidget()
{
    // With nothing selected the statement is empty, and runInPage sends nothing.
    runInPage(PageScript::deleteStatement(selectedElementId));
    delSelectedElement();
    slot_adjustSource();
}

void MainWindow::slot_copyWidget()
{
    const QString statement = PageScript::copyStatement(selectedElementId);
    ui->action_Paste_Widget->setEnabled(true);
    if (statement.isEmpty()) {
        // Nothing is selected: an earlier copy is forgotten, so that it is not pasted by mistake
        // later.
        copiedElementMap.clear();
        return;
    }
    QPointer<MainWindow> self(this);
    // The map is filled when the page answers. A null answer, for an object that does not exist,
    // makes it empty.
    ui->webView->page()->runJavaScript(statement, [self](const QVariant &result) {
        if (self)
            self->copiedElementMap = result.toMap();
    });
}

void MainWindow::slot_pasteWidget()
{
    // The keys decide the kind: tagname gives a widget, rptTagname a report item, and anything
    // else a graph. insertElement draws a fresh id for each paste, so one copy can be pasted
    // several times.
    insertElement(PageScript::kindOf(copiedElementMap), PageScript::pasteProperties(copiedElementMap));
}

// ---------------------------------------------------------------- MIS reports

void MainWindow::openReport(const QString &page, reportselector::reportType type, const QString &title)
{
    if (isEditMode)
        return;
    if (rptSelector) {
        delete rptSelector;
        rptSelector = nullptr;
    }
    // Cleared before the load is started, since it is still true from the page loaded before.
    loadFinished = false;
    QString directory;
    {
        BrowserSettings settings;
        directory = settings->value(QStringLiteral("misHtmlPath"), QString()).toString();
    }
    // With /reports as the stored folder, the day report is read from /reports/DayReport.html.
    LoadURL(QUrl::fromUserInput(QFileInfo(directory + page).absoluteFilePath()));
    // Events go on being handled during the wait, because the end of the load is reported through
    // them: finishLoading sets the flag.
    while (!loadFinished)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    auto *dock = new reportselector(connectionClass, this);
    rptSelector = dock;
    addDockWidget(Qt::LeftDockWidgetArea, dock);
    connect(dock, &reportselector::signalGotoHomePage, this, &MainWindow::slot_gotoHomePage);
    dock->setReportType(type);
    dock->setReportTitle(title);
    dock->show();
}

void MainWindow::slot_reelReport()
{
    openReport(QStringLiteral("/ReelReport.html"), reportselector::reelReport, tr("Reel Report List"));
}

void MainWindow::slot_dayReport()
{
    openReport(QStringLiteral("/DayReport.html"), reportselector::dayReport, tr("Day Report List"));
}

void MainWindow::slot_shiftReport()
{
    openReport(QStringLiteral("/ShiftReport.html"), reportselector::shiftReport, tr("Shift Report List"));
}

void MainWindow::slot_misOptions()
{
    if (!isPasswd())
        return;
    connectionClass->getKey(QStringLiteral("reelNumTag"), QStringLiteral("Scanner1.CurrentReelNumber"));
    connectionClass->getKey(QStringLiteral("reelSpdTag"), QStringLiteral("IOCabinet.ReelSpeedMV"));
    connectionClass->getKey(QStringLiteral("sheetWidthTag"), QStringLiteral("Scanner1.SheetWidth"));
    connectionClass->getKey(QStringLiteral("bwTag"), QStringLiteral("Scanner1.BWLastScanAverage"));
    if (misoptionsdialog::GetInformation(misDayStrTime, misShift1StrTime, mistwoShiftPerDay, misDbName, this))
        SaveSettings();
}

void MainWindow::slot_reportPath()
{
    if (!isPasswd())
        return;
    QString start;
    {
        BrowserSettings settings;
        start = settings->value(QStringLiteral("misHtmlPath"), QDir::homePath()).toString();
    }
    const QString directory = QFileDialog::getExistingDirectory(
        this, tr("Open Directory"), start, QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    if (directory.isEmpty())
        return;
    BrowserSettings settings;
    // openReport puts this folder in front of the page name.
    settings->setValue(QStringLiteral("misHtmlPath"), QFileInfo(directory).absoluteFilePath());
}

// ---------------------------------------------------------------- shutdown

bool MainWindow::mayLeave()
{
    // Unsaved edits first; protected mode asks for the administrator code.
    if (!maybeSave())
        return false;
    return !protection || isPasswd();
}

// Ends the process without going back to the event loop. _exit runs no destructors and flushes no
// output buffers, so the releases and the two flushes are done by hand before it.
void MainWindow::slot_exit()
{
    if (!mayLeave())
        return;
    releaseForShutdown();
    releaseShared();
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(0);
}

// An ignored event keeps the window open with nothing released. An accepted one releases
// everything here, and the destructor's own calls then find the work done.
void MainWindow::closeEvent(QCloseEvent *event)
{
    if (!mayLeave()) {
        event->ignore();
        return;
    }
    releaseForShutdown();
    releaseShared();
    event->accept();
}

void MainWindow::releasePeerThread()
{
    if (!xtalkThread)
        return;
    disconnect(this, &MainWindow::SignalMountLibraryInstance, nullptr, nullptr);
    xtalkThread = nullptr; // the shared thread goes with the last window
}

// Drops what belongs to this window alone; a second call does nothing. The bridge goes before the
// view, since its trust check reads the view. The pointers are set to null because view() and
// showStatus test them.
void MainWindow::releaseForShutdown()
{
    if (m_released)
        return;
    // Set before anything is deleted, so that writeStatus is already silent while the parts go.
    m_released = true;
    delete connectionClass;
    connectionClass = nullptr;
    delete bookMarks.data();
    releasePeerThread();
    delete subscriptionAlarms;
    delete subscriptionErrors;
    delete subscriptionMessages;
    delete subscriptionShiftNotes;
    subscriptionAlarms = subscriptionErrors = subscriptionMessages = subscriptionShiftNotes = nullptr;
    delete keyDialog;
    keyDialog = nullptr;
    delete ui->webView; // its page first, then the profile the page used
    ui->webView = nullptr;
    delete webProfile;
    webProfile = nullptr;
}

// Closing, exiting and the destructor all come here, so m_sharedReleased lets each window count
// down once. With two windows the first call goes from 2 to 1 and returns; the second reaches 0
// and takes the shared parts down.
void MainWindow::releaseShared()
{
    if (m_sharedReleased)
        return;
    m_sharedReleased = true;
    if (--shared().windows > 0)
        return;
    if (shared().runtime) {
        // The runtime goes before the store, so the store still exists while the peer links are
        // being ended.
        shared().runtime->shutDown();
        delete shared().runtime;
        shared().runtime = nullptr;
    }
    delete shared().store;
    shared().store = nullptr;
}
