/*
 * Builds a browser window out of its parts and wires them together; beyond that, most methods pass
 * a slot on to the part that does the work. build() fixes the order: settings, store, bridge and
 * web channel, then navigator, tools, editors and reports, which call back into the window through
 * lambdas, and after them the process-wide registry and the peer thread. Leaving goes through
 * mayLeave() and release(), which takes the parts down in a fixed order and may be called more
 * than once. The store and the peer thread belong to the shared runtime.
 */
#include "mainwindow.h"

#include "admintools.h"
#include "browserruntime.h"
#include "elementeditor.h"
#include "namelist.h"
#include "navigator.h"
#include "pagechannel.h"
#include "pageeditor.h"
#include "pageprinter.h"
#include "pagetrust.h"
#include "platformconnection.h"
#include "publicationregistration.h"
#include "reportdock.h"
#include "sqlbase.h"
#include "statuspanel.h"
#include "subscription.h"
#include "talkthread.h"
#include "textcommands.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLineEdit>
#include <QNetworkProxyFactory>
#include <QStatusBar>
#include <QToolBar>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <cstdio>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcBrowser, "tarn.browser")

namespace {
// The first window uses this name as it is; window number 1 gets "durnhelm3Profile-2", number 2
// "durnhelm3Profile-3", and so on.
const char *ProfileName = "durnhelm3Profile";
}

// Takes the runtime that other windows may already hold, or a new one. shared() keeps just a weak
// pointer, so it is the window's own share that keeps the runtime alive.
MainWindow::MainWindow(const QUrl &start, bool protectionFlag, QWidget *parent)
    : MainWindow(BrowserRuntime::shared(), start, protectionFlag, parent)
{
}

MainWindow::MainWindow(std::shared_ptr<BrowserRuntime> runtime, const QUrl &start, bool protectionFlag,
                       QWidget *parent)
    : QMainWindow(parent), m_runtime(std::move(runtime)), ui(new Ui_MainWindow), protection(protectionFlag)
{
    build(start);
}

// The order matters: later parts take pointers to earlier ones, and hooks that reach a part made
// further down test it for null.
void MainWindow::build(const QUrl &start)
{
    // The runtime counts up and does not reuse the number of a closed window, so a profile name
    // stays unique within the runtime.
    const int windowNumber = m_runtime->addWindow();
    ui->setupUi(this);

    // Read first, because the store, the tools and the peer links below work from m_settings.
    GetSettings();
    m_trustedOrigins = PageTrust::trustedOrigins();

    m_printer = new PagePrinter(this, ui->webView, [this] { writeStatus(tarn::StatusKind::Error, tr("Printing Error")); });

    // The trend store, one for all windows of the process.
    db = m_runtime->openStore(m_settings, this);
    // The text of the store's first open, which an earlier window may have caused; the end of this
    // method reports it when db->open() does not succeed.
    const QString databaseMessage = m_runtime->storeMessage();

    connectionClass = new platformconnection(db, this);
    // Evaluated whenever the bridge asks, not once, so the answer follows the address the view
    // shows at that moment. With no view left the answer is no.
    connectionClass->setTrustCheck([this] {
        return ui && ui->webView && PageTrust::isTrusted(ui->webView->url(), m_trustedOrigins);
    });

    // Each window its own web profile, so that two screens never share one
    // profile's storage.
    m_channel = new PageChannel(windowNumber == 0 ? QString::fromLatin1(ProfileName)
                                                  : QStringLiteral("%1-%2")
                                                        .arg(QLatin1String(ProfileName))
                                                        .arg(windowNumber + 1),
                                this);
    // A refused navigation leaves the view as it was, so the reason is reported under "Errors";
    // otherwise the user would see nothing happen.
    connect(m_channel, &PageChannel::navigationRefused, this, [this](const QUrl &url) {
        writeStatus(tarn::StatusKind::Error, tr("Not a trusted address: %1").arg(url.toDisplayString()));
    });
    connect(m_channel, &PageChannel::printingFailed, this,
            [this] { writeStatus(tarn::StatusKind::Error, tr("Printing Error")); });
    // Needs the bridge and the origin list, both set above, and comes before the code that takes
    // settings, actions and signals from the view's page.
    createWebChannel();

    m_status = new StatusPanel(statusBar(), this);
    m_status->setLimit(tarn::StatusKind::Alarm, 100);
    m_status->setLimit(tarn::StatusKind::Error, 60);
    m_status->setLimit(tarn::StatusKind::Message, 60);

    ui->webView->settings()->setAttribute(QWebEngineSettings::PluginsEnabled, true);
    ui->webView->settings()->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, true);
    // With this policy right-button events still reach the view itself; NoContextMenu would pass
    // them on to the parent.
    ui->webView->setContextMenuPolicy(Qt::PreventContextMenu);

    m_names = new NameList(this);
    connect(m_names, &NameList::nameChanged, this, &MainWindow::SignalName);

    locationEdit = new QLineEdit(this);
    // The report dock and the editor are made after the navigator, so these hooks test both for
    // null. They read the members at each call and so find the parts once they exist.
    m_navigator = new Navigator(this, ui->webView, locationEdit,
                                {[this] { return isPasswd(); },
                                 [this] { return m_reports && m_reports->isShown(); },
                                 [this] { return m_editor && m_editor->isEditing(); },
                                 [this] { connectionClass->Flush(); }});
    connect(m_navigator, &Navigator::signalNewHtml, this, &MainWindow::signalNewHtml);

    // Gets the address of m_settings, so a peer list changed in a dialog is already in the member
    // when the second hook emits it.
    m_tools = new AdminTools(this, &m_settings, db, connectionClass,
                             {[this] { return isPasswd(); },
                              [this] { emit SignalMountLibraryInstance(m_settings.peers, m_settings.qpeers); },
                              [this](const QString &text) { writeStatus(tarn::StatusKind::Message, text); },
                              [this](const QString &text) { writeStatus(tarn::StatusKind::Error, text); }});

    m_editor = new PageEditor(this, ui, m_channel, connectionClass,
                              {[this] { return isPasswd(); }, [this](const QUrl &url) { LoadURL(url); }});
    m_elements = new ElementEditor(this, ui, m_editor, connectionClass);
    m_text = new TextCommands(this, m_editor);

    // These hooks need no null tests, as the editor and the navigator they use exist by now.
    m_reports = new ReportDock(this, connectionClass, &m_settings,
                               {[this] { return isPasswd(); }, [this] { return m_editor->isEditing(); },
                                [this](const QUrl &url) { LoadURL(url); },
                                [this] { return m_navigator->pageLoaded(); },
                                [this] { m_navigator->clearPageLoaded(); }, [this] { slot_gotoHomePage(); }});

    LoadURL(start);

    QNetworkProxyFactory::setUseSystemConfiguration(true);

    setUpToolBars();
    connect(locationEdit, &QLineEdit::returnPressed, this, &MainWindow::changeLocation);
    connect(ui->webView, &QWebEngineView::loadFinished, this, &MainWindow::adjustLocation);
    connect(ui->webView, &QWebEngineView::titleChanged, this, &MainWindow::adjustTitle);
    connect(ui->webView, &QWebEngineView::loadProgress, this, &MainWindow::setProgress);
    // The same signal is connected to adjustLocation above. Qt calls slots in the order of their
    // connection, so the address is adjusted before the load is finished here.
    connect(ui->webView, &QWebEngineView::loadFinished, this, &MainWindow::finishLoading);
    connectActions();

    setCentralWidget(ui->webView);

    // The registry is one for the process, so a publication reaches the name list of each open
    // window.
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
    xtalkThread = m_runtime->startPeerLinks(m_settings.peers, m_settings.qpeers);
    // The runtime returns null once it has shut down. Otherwise the thread is shared, and a
    // restart asked for in one window acts on the thread that serves the others too.
    if (xtalkThread)
        connect(this, &MainWindow::SignalMountLibraryInstance, xtalkThread, &TalkThread::SlotMountLibraryInstance);

    // Comes before the message below, so that the panels are already subscribed when it is
    // reported.
    watchStatus();

    slot_gotoHomePage();

    // db is null when making the store threw, hence the test before open().
    if (db && db->open())
        writeStatus(tarn::StatusKind::Message, tr("Durnhelm 3 Up and Ready"));
    else
        writeStatus(tarn::StatusKind::Message, databaseMessage);
}

// Covers a window destroyed without a close event; after one, release() returns at once. ui goes
// last, because release() still uses it.
MainWindow::~MainWindow()
{
    release();
    delete ui;
}

void MainWindow::setUpToolBars()
{
    ui->mainToolBar->hide();
    ui->editorToolBar->hide();

    QToolBar *navigation = ui->Navigation;
    // Expanding lets the address line take the width that the buttons leave; the vertical policy
    // is kept as it was.
    locationEdit->setSizePolicy(QSizePolicy::Expanding, locationEdit->sizePolicy().verticalPolicy());
    navigation->addAction(ui->action_Back);
    navigation->addAction(ui->action_Forward);
    // This action belongs to the page that the view holds now, so the page has to be in place
    // before the tool bars are set up.
    navigation->addAction(ui->webView->pageAction(QWebEnginePage::Reload));
    navigation->addAction(ui->action_HomePage);
    navigation->addAction(ui->action_Print);
    navigation->addSeparator();
    navigation->addWidget(locationEdit);
    navigation->addAction(ui->action_Exit);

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
    // ElementEditor turns both on again: paste with a copy, delete with a selection.
    ui->action_Paste_Widget->setEnabled(false);
    ui->action_Delete_Widget->setEnabled(false);
}

void MainWindow::connectActions()
{
    // The table takes slots without arguments. slot_editMode needs the checked state and is
    // therefore connected on its own below.
    const QPair<QAction *, void (MainWindow::*)()> actions[] = {
        {ui->action_HtmlLoad, &MainWindow::slot_loadFile},
        {ui->action_Print, &MainWindow::slot_print},
        {ui->action_Exit, &MainWindow::slot_exit},
        {ui->action_Mark, &MainWindow::slot_addBookMark},
        {ui->action_HomePage, &MainWindow::slot_gotoHomePage},
        {ui->action_SetHomePage, &MainWindow::slot_setHomePage},
        {ui->action_ViewListOfKeys, &MainWindow::slot_viewListOfKeys},
        {ui->action_SQL, &MainWindow::slot_configureSql},
        {ui->action_QnxPeer, &MainWindow::slot_configureQPeer},
        {ui->action_PlatformPeer, &MainWindow::slot_configurePeer},
        {ui->action_RestartPeers, &MainWindow::slot_restartPeers},
        {ui->actionP_Marvek, &MainWindow::slot_pmarvek},
        {ui->action_LogOut, &MainWindow::slot_logout},
        {ui->action_Browser, &MainWindow::slot_help},
        {ui->action_About, &MainWindow::slot_copyright},
        {ui->action_Back, &MainWindow::slot_goBack},
        {ui->action_Forward, &MainWindow::slot_goForward},
        {ui->action_ReelReport, &MainWindow::slot_reelReport},
        {ui->action_DayReport, &MainWindow::slot_dayReport},
        {ui->action_ShiftReport, &MainWindow::slot_shiftReport},
        {ui->action_MisOptions, &MainWindow::slot_misOptions},
        {ui->action_ReportsPath, &MainWindow::slot_reportPath},
        // Edit mode.
        {ui->action_Save, &MainWindow::slot_fileSave},
        {ui->action_Save_As, &MainWindow::slot_fileSaveAs},
        {ui->action_Text_Color, &MainWindow::slot_formatTextColor},
        {ui->action_Text_Size, &MainWindow::slot_formatTextSize},
        {ui->action_Bold, &MainWindow::slot_formatTextBold},
        {ui->action_Italic, &MainWindow::slot_formatTextItalic},
        {ui->action_Underline, &MainWindow::slot_formatTextUnderline},
        {ui->action_Align_Left, &MainWindow::slot_textAlignLeft},
        {ui->action_Align_Center, &MainWindow::slot_textAlignCenter},
        {ui->action_Align_Right, &MainWindow::slot_textAlignRight},
        {ui->action_Hyperlink, &MainWindow::slot_createHyperlink},
        {ui->action_Hyperlink_Delete, &MainWindow::slot_deleteHyperlink},
        {ui->action_Insert_Widget, &MainWindow::slot_insertWidget},
        {ui->action_Insert_Graph, &MainWindow::slot_insertGraph},
        {ui->action_Copy_Widget, &MainWindow::slot_copyWidget},
        {ui->action_Paste_Widget, &MainWindow::slot_pasteWidget},
        {ui->action_Delete_Widget, &MainWindow::slot_deleteWidget},
    };
    for (const auto &action : actions)
        connect(action.first, &QAction::triggered, this, action.second);
    connect(ui->action_QT, &QAction::triggered, qApp, &QApplication::aboutQt);
    // toggled also fires when code changes the check mark, so setChecked() switches edit mode just
    // as a click does.
    connect(ui->action_EditMode, &QAction::toggled, this, &MainWindow::slot_editMode);

    // The page's own editing actions behind the tool bar's.
    const QPair<QAction *, QWebEnginePage::WebAction> pageActions[] = {
        {ui->action_Undo, QWebEnginePage::Undo}, {ui->action_Redo, QWebEnginePage::Redo},
        {ui->action_Cut, QWebEnginePage::Cut},   {ui->action_Copy, QWebEnginePage::Copy},
        {ui->action_Paste, QWebEnginePage::Paste}};
    for (const auto &pair : pageActions) {
        // The tool bar's action hands its click to the page's action. A change of the page's
        // action, such as its enabled state, comes back through slot_adjustActions.
        QAction *pageAction = ui->webView->pageAction(pair.second);
        connect(pair.first, &QAction::triggered, pageAction, &QAction::trigger);
        connect(pageAction, &QAction::changed, this, &MainWindow::slot_adjustActions);
    }
    connect(ui->webView->page(), &QWebEnginePage::selectionChanged, this, &MainWindow::slot_adjustActions);
}

// The subscriptions are made without a parent and belong to the window: release() deletes them
// once the panel has let go of them.
void MainWindow::watchStatus()
{
    subscriptionAlarms = new Subscription(QStringLiteral("Alarms"));
    subscriptionErrors = new Subscription(QStringLiteral("Errors"));
    subscriptionMessages = new Subscription(QStringLiteral("Messages"));
    subscriptionShiftNotes = new Subscription(QStringLiteral("ShiftNotes"));
    m_status->watch(tarn::StatusKind::Alarm, subscriptionAlarms);
    m_status->watch(tarn::StatusKind::Error, subscriptionErrors);
    m_status->watch(tarn::StatusKind::Message, subscriptionMessages);
    // The slots ignore the values in the signal and take it as a notice that something arrived;
    // the panel then refreshes that kind.
    connect(subscriptionAlarms, &Subscription::SignalEventOccured, this, &MainWindow::SlotAlarmsNamedEventOccured);
    connect(subscriptionErrors, &Subscription::SignalEventOccured, this, &MainWindow::SlotErrorsNamedEventOccured);
    connect(subscriptionMessages, &Subscription::SignalEventOccured, this,
            &MainWindow::SlotMessagesNamedEventOccured);
}

// ---------------------------------------------------------------- the window's own

QWebEngineView *MainWindow::view() const
{
    // Null after release(), which deletes the view while the window object still exists, so a
    // caller has to test the result.
    return ui ? ui->webView : nullptr;
}

QPrinter *MainWindow::printerObject() const
{
    return m_printer->printer();
}

QString MainWindow::statusText(int panel) const
{
    // The index follows this list: 0 gives the message text, 1 the error text and 2 the alarm
    // text, while -1 or 3 gives an empty string.
    const tarn::StatusKind kinds[] = {tarn::StatusKind::Message, tarn::StatusKind::Error, tarn::StatusKind::Alarm};
    return panel >= 0 && panel < 3 ? m_status->text(kinds[panel]) : QString();
}

QString MainWindow::shortened(const QString &text, int limit)
{
    return StatusPanel::shortened(text, limit);
}

void MainWindow::GetSettings()
{
    m_settings.read();
}

void MainWindow::SaveSettings()
{
    m_settings.save();
}

void MainWindow::createWebChannel()
{
    m_channel->create(ui->webView, connectionClass, m_trustedOrigins);
}

void MainWindow::LoadURL(QUrl url)
{
    m_navigator->load(url);
}

// The one way to the lock: the navigator, the tools, the editor, the reports and mayLeave() ask
// here. A changed rule of access therefore acts on them together.
bool MainWindow::isPasswd()
{
    return m_lock.isPasswd(this);
}

void MainWindow::slot_logout()
{
    m_lock.logout();
}

// The hooks of the parts report through this method too, so what they say while release() takes
// them down is dropped as well.
void MainWindow::writeStatus(tarn::StatusKind kind, const QString &text)
{
    // Nothing more is reported once the window has let go of the bus.
    if (!m_released)
        tarn::reportStatus(kind, text, lcBrowser());
}

// ---------------------------------------------------------------- names

QStringList MainWindow::GetListOfPossiblePublications(QString pattern)
{
    return m_names->matching(pattern);
}

const QMap<QString, int> &MainWindow::nameCounts() const
{
    return m_names->counts();
}

// Local and remote publications both end here with the bare name; the number that comes with a
// remote one is dropped, so both kinds share one list.
void MainWindow::AddName(QString name)
{
    m_names->add(name);
}

void MainWindow::RemoveName(QString name)
{
    m_names->remove(name);
}

void MainWindow::SlotNewPublication(QString name)
{
    AddName(name);
}

void MainWindow::SlotLostPublication(QString name)
{
    RemoveName(name);
}

void MainWindow::SlotNewRemotePublication(int, QString name)
{
    AddName(name);
}

void MainWindow::SlotLostRemotePublication(int, QString name)
{
    RemoveName(name);
}

// ---------------------------------------------------------------- status

void MainWindow::SlotAlarmsNamedEventOccured(qint16, qint16, QVariant)
{
    m_status->refresh(tarn::StatusKind::Alarm);
}

void MainWindow::SlotErrorsNamedEventOccured(qint16, qint16, QVariant)
{
    m_status->refresh(tarn::StatusKind::Error);
}

void MainWindow::SlotMessagesNamedEventOccured(qint16, qint16, QVariant)
{
    m_status->refresh(tarn::StatusKind::Message);
}

// ---------------------------------------------------------------- navigation

void MainWindow::adjustLocation()
{
    m_navigator->adjustLocation();
}

void MainWindow::changeLocation()
{
    m_navigator->changeLocation();
}

void MainWindow::adjustTitle()
{
    m_navigator->adjustTitle();
}

void MainWindow::setProgress(int p)
{
    m_navigator->setProgress(p);
}

void MainWindow::finishLoading(bool ok)
{
    m_navigator->finishLoading(ok);
}

void MainWindow::slot_goBack()
{
    m_navigator->goBack();
}

void MainWindow::slot_goForward()
{
    m_navigator->goForward();
}

void MainWindow::slot_gotoHomePage()
{
    m_navigator->gotoHomePage();
}

void MainWindow::slot_setHomePage()
{
    m_navigator->setHomePage();
}

void MainWindow::slot_addBookMark()
{
    m_navigator->addBookMark();
}

void MainWindow::slot_NewHtml(QUrl url)
{
    LoadURL(url);
}

void MainWindow::slot_loadFile()
{
    m_navigator->loadFile();
}

void MainWindow::slot_help()
{
    m_navigator->help();
}

void MainWindow::slot_copyright()
{
    m_navigator->copyright();
}

void MainWindow::slot_qt()
{
    m_navigator->aboutQt();
}

void MainWindow::slot_print()
{
    // A failure is not returned here but comes through the callback given to PagePrinter in
    // build().
    m_printer->print();
}

// ---------------------------------------------------------------- administrator's tools

void MainWindow::slot_configurePeer()
{
    // The tools ask for the password themselves through their unlock hook, so these slots add no
    // check of their own.
    m_tools->configurePeer();
}

void MainWindow::slot_configureQPeer()
{
    m_tools->configureQPeer();
}

void MainWindow::slot_restartPeers()
{
    m_tools->restartPeers();
}

void MainWindow::slot_configureSql()
{
    m_tools->configureSql();
}

void MainWindow::slot_pmarvek()
{
    m_tools->pmarvek();
}

void MainWindow::slot_viewListOfKeys()
{
    m_tools->viewListOfKeys();
}

// ---------------------------------------------------------------- MIS reports

void MainWindow::slot_reelReport()
{
    m_reports->reelReport();
}

void MainWindow::slot_dayReport()
{
    m_reports->dayReport();
}

void MainWindow::slot_shiftReport()
{
    m_reports->shiftReport();
}

void MainWindow::slot_misOptions()
{
    m_reports->misOptions();
}

void MainWindow::slot_reportPath()
{
    m_reports->reportPath();
}

// ---------------------------------------------------------------- edit mode

void MainWindow::slot_editMode(bool checked)
{
    // ElementEditor is not told here; it follows the editor's entered and leaving signals.
    m_editor->setEditMode(checked);
}

void MainWindow::slot_editLoaded(bool ok)
{
    m_editor->pageLoaded(ok);
}

void MainWindow::slot_adjustActions()
{
    m_editor->adjustActions();
}

void MainWindow::slot_adjustSource()
{
    m_editor->refreshSource();
}

void MainWindow::slot_fileSave()
{
    m_editor->save();
}

void MainWindow::slot_fileSaveAs()
{
    m_editor->saveAs();
}

// False means that the window has to stay: mayLeave() stops there, before any password is asked
// for.
bool MainWindow::maybeSave()
{
    return m_editor->maybeSave();
}

void MainWindow::loadEditmodeJS()
{
    m_channel->useEditModeScripts();
}

void MainWindow::removeEditmodeJS()
{
    m_channel->useBridgeScript();
}

void MainWindow::setContentEditable(bool on)
{
    m_editor->setContentEditable(on);
}

void MainWindow::execJSCommand(const QString &cmd, const QString &arg)
{
    m_text->execJSCommand(cmd, arg);
}

void MainWindow::execJSCommandNoArg(const QString &cmd)
{
    m_text->execJSCommandNoArg(cmd);
}

void MainWindow::slot_formatTextColor()
{
    m_text->textColor();
}

void MainWindow::slot_formatTextSize()
{
    m_text->textSize();
}

void MainWindow::slot_formatTextBold()
{
    m_text->bold();
}

void MainWindow::slot_formatTextItalic()
{
    m_text->italic();
}

void MainWindow::slot_formatTextUnderline()
{
    m_text->underline();
}

void MainWindow::slot_textAlignLeft()
{
    m_text->alignLeft();
}

void MainWindow::slot_textAlignCenter()
{
    m_text->alignCenter();
}

void MainWindow::slot_textAlignRight()
{
    m_text->alignRight();
}

void MainWindow::slot_createHyperlink()
{
    m_text->createHyperlink();
}

void MainWindow::slot_deleteHyperlink()
{
    m_text->deleteHyperlink();
}

int MainWindow::randomNum()
{
    return ElementEditor::randomNum();
}

// Forgets the selection and turns the delete action off, while the element stays in the page.
// slot_deleteWidget() is the one that removes it.
void MainWindow::delSelectedElement()
{
    m_elements->clearSelection();
}

void MainWindow::enableDeleteWidgetAction(bool on)
{
    m_elements->enableDelete(on);
}

void MainWindow::slot_selectedHtmlElement(QString elementID)
{
    m_elements->select(elementID);
}

void MainWindow::slot_insertWidget()
{
    m_elements->insertWidget();
}

void MainWindow::slot_insertGraph()
{
    m_elements->insertGraph();
}

void MainWindow::slot_sWidgetProperty(QVariantMap properties)
{
    m_elements->editWidget(properties);
}

void MainWindow::slot_sGraphProperty(QVariantMap properties)
{
    m_elements->editGraph(properties);
}

void MainWindow::slot_sRptItemProperty(QVariantMap properties)
{
    m_elements->editReportItem(properties);
}

void MainWindow::slot_deleteWidget()
{
    m_elements->deleteSelected();
}

void MainWindow::slot_copyWidget()
{
    m_elements->copySelected();
}

void MainWindow::slot_pasteWidget()
{
    m_elements->paste();
}

// ---------------------------------------------------------------- shutdown

bool MainWindow::mayLeave()
{
    // Unsaved changes are dealt with first. The password is needed only in a window made with
    // protection, and a refusal at either step keeps the window open.
    if (!maybeSave())
        return false;
    return !protection || isPasswd();
}

void MainWindow::slot_exit()
{
    if (!mayLeave())
        return;
    // release() gives up the window's share, which may be the last one, so this copy keeps the
    // runtime alive for shutDown() below.
    std::shared_ptr<BrowserRuntime> runtime = m_runtime;
    release();
    // The process ends at once: its peer links and store first.
    runtime->shutDown();
    // _exit() runs no destructors and does not flush the stdio buffers, so output still waiting
    // there would be lost without these two calls.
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
    // The parts go at once, since a closed window object can live on until it is deleted; the call
    // in the destructor then finds nothing left to do.
    release();
    event->accept();
}

void MainWindow::release()
{
    if (m_released)
        return;
    // Set before the teardown starts, so that a call made again from within it returns at once.
    m_released = true;
    // The parts that reach the bridge let go of it, then the bridge goes.
    m_editor->release();
    m_reports->release();
    m_tools->release();
    // ElementEditor holds the bridge in a QPointer, which turns null here, so it needs no
    // release() of its own.
    delete connectionClass;
    connectionClass = nullptr;
    m_navigator->release(); // the bookmarks window
    if (xtalkThread) {
        // Drops the receivers of this signal, so a later request from this window to mount peers
        // goes nowhere while the thread runs on for the others.
        disconnect(this, &MainWindow::SignalMountLibraryInstance, nullptr, nullptr);
        xtalkThread = nullptr; // the thread is the runtime's
    }
    // The panel was given these subscriptions in watchStatus(), so it has to forget them before
    // they are deleted.
    m_status->forget();
    delete subscriptionAlarms;
    delete subscriptionErrors;
    delete subscriptionMessages;
    delete subscriptionShiftNotes;
    subscriptionAlarms = subscriptionErrors = subscriptionMessages = subscriptionShiftNotes = nullptr;
    delete ui->webView; // its page first, then the profile the page used
    // view(), the trust check and ElementEditor::copySelected() take null as "no view"; a stale
    // pointer here would pass their tests.
    ui->webView = nullptr;
    m_channel->release();
    // The last window of a runtime that main() does not hold ends it.
    m_runtime.reset();
}
