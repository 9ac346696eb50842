#include "mainwindow.h"

#include "browserpage.h"
#include "browsersettings.h"
#include "keylistdialog.h"
#include "misoptionsdialog.h"
#include "mysqlconfdialog.h"
#include "mysqlinterface.h"
#include "pagetrust.h"
#include "peerconfigdialog.h"
#include "platformconnection.h"
#include "pmarvekdialog.h"
#include "postgresinterface.h"
#include "publicationregistration.h"
#include "subscription.h"
#include "talkthread.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QNetworkProxyFactory>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QRegularExpression>
#include <QStatusBar>
#include <QThread>
#include <QToolBar>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <cstdio>
#include <unistd.h>


namespace {
const char *DefaultDatabaseHost = "192.168.1.10";
const char *PeerAddressPreset = "192.168.1.";
const char *ProfileName = "durnhelm3Profile";

// What the windows of one process share: the trend store (a registered
// store would otherwise delete the one of the other window) and the peer
// thread (the registry and its peers are the process's).
struct Shared
{
    int windows = 0;
    SQLBase *store = nullptr;
    QString storeMessage;
    TalkThread *talk = nullptr;
};
Shared &shared()
{
    static Shared s;
    return s;
}
} // namespace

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
            shared().store = store;
            shared().storeMessage = store->OpenDatabase();
        } catch (const QString &text) {
            QMessageBox::warning(this, tr("Warning"), text, QMessageBox::Ok);
        }
    }
    db = shared().store;
    databaseMessage = shared().storeMessage;

    connectionClass = new platformconnection(db, this);
    connectionClass->setTrustCheck([this] {
        return ui && ui->webView && PageTrust::isTrusted(ui->webView->url(), m_trustedOrigins);
    });

    // Each window its own web profile, so that two screens never share one
    // profile's storage.
    webProfile = new QWebEngineProfile(
        windowNumber == 0 ? QString::fromLatin1(ProfileName)
                          : QStringLiteral("%1-%2").arg(QLatin1String(ProfileName)).arg(windowNumber + 1),
        this);
    createWebChannel();

    m_statusLeft = new QLabel(tr("Messages"));
    m_statusMiddle = new QLabel(tr("Errors"));
    m_statusRight = new QLabel(tr("Alarms"));
    for (QLabel *label : {m_statusLeft, m_statusMiddle, m_statusRight})
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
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

    connect(ui->action_HtmlLoad, &QAction::triggered, this, &MainWindow::slot_loadFile);
    connect(ui->action_Print, &QAction::triggered, this, &MainWindow::slot_print);
    connect(ui->action_Exit, &QAction::triggered, this, &MainWindow::slot_exit);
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

    if (!shared().talk) {
        shared().talk = new TalkThread(true, nullptr);
        BrowserSettings settings;
        shared().talk->readSettings(*settings);
    }
    xtalkThread = shared().talk;
    connect(this, &MainWindow::SignalMountLibraryInstance, xtalkThread, &TalkThread::SlotMountLibraryInstance);

    PublicationRegistration *cloud = GetCloudInstance();
    connect(cloud, &PublicationRegistration::SignalNewPublication, this, &MainWindow::SlotNewPublication);
    connect(cloud, &PublicationRegistration::SignalLostPublication, this, &MainWindow::SlotLostPublication);
    connect(cloud, &PublicationRegistration::SignalNewRemotePublication, this,
            &MainWindow::SlotNewRemotePublication);
    connect(cloud, &PublicationRegistration::SignalLostRemotePublication, this,
            &MainWindow::SlotLostRemotePublication);
    cloud->AllowAutoConnectDaemon(false);

    while (!xtalkThread->isRunning())
        QThread::yieldCurrentThread();
    emit SignalMountLibraryInstance(peers, qpeers);

    subscriptionAlarms = new Subscription(QStringLiteral("Alarms"));
    subscriptionErrors = new Subscription(QStringLiteral("Errors"));
    subscriptionMessages = new Subscription(QStringLiteral("Messages"));
    subscriptionShiftNotes = new Subscription(QStringLiteral("ShiftNotes"));
    connect(subscriptionAlarms, &Subscription::SignalEventOccured, this, &MainWindow::SlotAlarmsNamedEventOccured);
    connect(subscriptionErrors, &Subscription::SignalEventOccured, this, &MainWindow::SlotErrorsNamedEventOccured);
    connect(subscriptionMessages, &Subscription::SignalEventOccured, this,
            &MainWindow::SlotMessagesNamedEventOccured);

    slot_gotoHomePage();

    if (db && db->open())
        writeMessage(subscriptionMessages, tr("Durnhelm 3 Up and Ready"));
    else
        writeMessage(subscriptionMessages, databaseMessage);
}

MainWindow::~MainWindow()
{
    releasePeerThread();
    releaseForShutdown();
    releaseShared();
    delete printer;
    delete ui;
}

QWebEngineView *MainWindow::view() const
{
    return ui ? ui->webView : nullptr;
}

QString MainWindow::statusText(int panel) const
{
    const QLabel *labels[] = {m_statusLeft, m_statusMiddle, m_statusRight};
    return panel >= 0 && panel < 3 && labels[panel] ? labels[panel]->text() : QString();
}

// ---------------------------------------------------------------- settings

void MainWindow::GetSettings()
{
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
    const QTime six = QTime::fromString(QStringLiteral("6:0"), QStringLiteral("h:m"));
    misDayStrTime = settings->value(QStringLiteral("misDayStart"), six).toTime();
    misShift1StrTime = settings->value(QStringLiteral("misShift1Start"), six).toTime();
    mistwoShiftPerDay = settings->value(QStringLiteral("mistwoShiftPerDay"), false).toBool();
    misDbName = settings->value(QStringLiteral("misDbName"), QStringLiteral("mis")).toString();
}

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
        writeMessage(subscriptionErrors, tr("Not a trusted address: %1").arg(url.toDisplayString()));
    });
    connect(page, &QWebEnginePage::pdfPrintingFinished, this, [this](const QString &, bool ok) {
        if (!ok)
            writeMessage(subscriptionErrors, tr("Printing Error"));
    });
    ui->webView->setPage(page);

    QFile file(QStringLiteral(":/icons/qwebchannel.js"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qDebug() << QStringLiteral("Couldn't open qwebchannel.js file: %1").arg(file.errorString());
        return;
    }
    bridgeScript.setSourceCode(QString::fromLatin1(file.readAll()));
    bridgeScript.setName(QStringLiteral("qwebchannel.js"));
    bridgeScript.setWorldId(QWebEngineScript::MainWorld);
    bridgeScript.setInjectionPoint(QWebEngineScript::DocumentCreation);
    bridgeScript.setRunsOnSubFrames(false);
    webProfile->scripts()->insert(bridgeScript);

    auto *channel = new QWebChannel(page);
    page->setWebChannel(channel);
    channel->registerObject(QStringLiteral("platformConnection"), connectionClass);
}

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
    return m_lock.isPasswd(this);
}

void MainWindow::slot_logout()
{
    m_lock.logout();
}

// ---------------------------------------------------------------- names

QStringList MainWindow::GetListOfPossiblePublications(QString pattern)
{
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
    if (text.size() <= limit)
        return text;
    return text.left(limit) + QLatin1String(" ...");
}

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

void MainWindow::writeMessage(Subscription *target, const QString &text)
{
    if (target)
        target->Update(QVariant(text), 0, QVariant(QStringLiteral("local")));
}

// ---------------------------------------------------------------- navigation

bool MainWindow::misDockShown() const
{
    return rptSelector && rptSelector->isVisible();
}

void MainWindow::adjustLocation()
{
    locationEdit->setText(ui->webView->url().toString());
}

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

void MainWindow::slot_NewHtml(QUrl url)
{
    LoadURL(url);
}

void MainWindow::slot_loadFile()
{
    if (!isPasswd() || isEditMode)
        return;
    QString startDir;
    {
        BrowserSettings settings;
        const QUrl home = settings->value(QStringLiteral("homepage"), ui->webView->url()).toUrl();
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
    QString address = QLatin1String(PeerAddressPreset);
    QString port = QStringLiteral("4892");
    QString netmask = QStringLiteral("255.255.255.205");
    if (PeerConfigDialog::GetInformation(address, port, netmask, peers, this, false)) {
        SaveSettings();
        writeMessage(subscriptionMessages, tr("Peer Setting Changes Please Restart Connections"));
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
        writeMessage(subscriptionMessages, tr("QNX Setting Changes Please Restart Connections"));
    }
}

void MainWindow::slot_restartPeers()
{
    if (!isPasswd())
        return;
    emit SignalMountLibraryInstance(peers, qpeers);
    writeMessage(subscriptionMessages, tr("Peers restarted"));
}

void MainWindow::slot_configureSql()
{
    if (!isPasswd())
        return;
    if (!MySqlConfDialog::GetInformation(databaseIP, databasePort, databaseName, databaseUser, databasePasswd,
                                         databaseType, this))
        return;
    SaveSettings();
    try {
        if (db)
            writeMessage(subscriptionMessages,
                         db->OpenDatabase(databaseIP, databasePort, databaseName, databaseUser, databasePasswd));
    } catch (const QString &text) {
        QMessageBox::warning(this, tr("Warning"), text, QMessageBox::Ok);
        writeMessage(subscriptionErrors, tr("Warning %1").arg(text));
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
    QPointer<MainWindow> self(this);
    page->print(printer, [self](bool ok) {
        if (!ok && self)
            self->writeMessage(self->subscriptionErrors, tr("Printing Error"));
    });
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
    loadFinished = false;
    QString directory;
    {
        BrowserSettings settings;
        directory = settings->value(QStringLiteral("misHtmlPath"), QString()).toString();
    }
    LoadURL(QUrl::fromUserInput(QFileInfo(directory + page).absoluteFilePath()));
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
    settings->setValue(QStringLiteral("misHtmlPath"), QFileInfo(directory).absoluteFilePath());
}

// ---------------------------------------------------------------- shutdown

bool MainWindow::mayLeave()
{
    // Unsaved edits are asked about by edit mode, which this window does not
    // carry yet; protected mode asks for the administrator code.
    return !protection || isPasswd();
}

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

void MainWindow::releaseForShutdown()
{
    if (m_released)
        return;
    m_released = true;
    delete connectionClass;
    connectionClass = nullptr;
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

void MainWindow::releaseShared()
{
    if (m_sharedReleased)
        return;
    m_sharedReleased = true;
    if (--shared().windows > 0)
        return;
    if (shared().talk) {
        shared().talk->UnMountLibraryInstance();
        shared().talk->quit();
        shared().talk->wait();
        delete shared().talk;
        shared().talk = nullptr;
    }
    delete shared().store;
    shared().store = nullptr;
}
