#pragma once
#include "adminlock.h"
#include "statusreport.h"
#include "windowsettings.h"

#include <QMainWindow>
#include <QMap>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <memory>

class AdminTools;
class BrowserRuntime;
class ElementEditor;
class NameList;
class Navigator;
class PageChannel;
class PageEditor;
class PagePrinter;
class QLineEdit;
class QPrinter;
class QWebEngineView;
class ReportDock;
class SQLBase;
class StatusPanel;
class Subscription;
class TalkThread;
class TextCommands;
class Ui_MainWindow;
class platformconnection;

// The operator's window: a web view on the display pages, whose bridge
// object reaches the value bus and the trend store, with the status bar fed
// by "Messages", "Errors" and "Alarms" and the administrator's menus.
//
// The window wires its parts together and holds what the window itself is:
// the form, the settings it was started with, the administrator lock, the
// status subscriptions. The parts: the process's BrowserRuntime (trend store,
// peer links), the bridge (platformconnection), the page channel, the status
// panel, the name list, navigation, printing, the administrator's tools, the
// MIS report dock, and edit mode (page editor, element editor, text
// commands). Its members are those operators and the other parts of the
// browser call; each hands the work to the part that does it.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    // A window of the process's runtime.
    MainWindow(const QUrl &start, bool protection, QWidget *parent = nullptr);
    // A window of the runtime that main() made and keeps.
    MainWindow(std::shared_ptr<BrowserRuntime> runtime, const QUrl &start, bool protection,
               QWidget *parent = nullptr);
    ~MainWindow() override;

    bool isPasswd();
    QStringList GetListOfPossiblePublications(QString pattern);
    void SaveSettings();
    void GetSettings();
    void AddName(QString name);
    void RemoveName(QString name);
    void createWebChannel();
    void LoadURL(QUrl url);
    // Asks whether to save a modified page in edit mode; false when the
    // operator cancels or the save fails.
    bool maybeSave();

    // For the window's own tests and its neighbours.
    platformconnection *bridge() const { return connectionClass; }
    QPrinter *printerObject() const;
    QWebEngineView *view() const;
    QString statusText(int panel) const; // 0 left, 1 middle, 2 right
    const QMap<QString, int> &nameCounts() const;
    SQLBase *store() const { return db; }

    // Cuts a status text longer than limit to limit characters and " ...".
    static QString shortened(const QString &text, int limit);

public slots:
    void adjustLocation();
    void changeLocation();
    void adjustTitle();
    void setProgress(int p);
    void finishLoading(bool ok);
    void slot_configurePeer();
    void slot_configureQPeer();
    void slot_configureSql();
    void slot_restartPeers();
    void slot_NewHtml(QUrl url);
    void slot_addBookMark();
    void slot_loadFile();
    void slot_setHomePage();
    void slot_gotoHomePage();
    void slot_goBack();
    void slot_goForward();
    void slot_viewListOfKeys();
    void slot_help();
    void slot_copyright();
    void slot_qt();
    void slot_logout();
    void slot_exit();
    void slot_pmarvek();
    void slot_print();
    void slot_reelReport();
    void slot_dayReport();
    void slot_shiftReport();
    void slot_misOptions();
    void slot_reportPath();

    void SlotNewPublication(QString name);
    void SlotLostPublication(QString name);
    void SlotNewRemotePublication(int peer, QString name);
    void SlotLostRemotePublication(int peer, QString name);

    void SlotAlarmsNamedEventOccured(qint16 index, qint16 count, QVariant src);
    void SlotErrorsNamedEventOccured(qint16 index, qint16 count, QVariant src);
    void SlotMessagesNamedEventOccured(qint16 index, qint16 count, QVariant src);

signals:
    void signalNewHtml(QString title, QUrl html);
    void SignalMountLibraryInstance(QStringList xargv, QStringList qargv);
    void SignalName(QString name, bool flag);
    void SignalSourceChanged(QString source);

protected slots:
    void slot_editMode(bool checked);
    void slot_editLoaded(bool ok);
    void slot_adjustActions();
    void slot_adjustSource();
    void slot_fileSave();
    void slot_fileSaveAs();
    void slot_formatTextColor();
    void slot_formatTextSize();
    void slot_formatTextBold();
    void slot_formatTextItalic();
    void slot_formatTextUnderline();
    void slot_textAlignCenter();
    void slot_textAlignLeft();
    void slot_textAlignRight();
    void slot_createHyperlink();
    void slot_deleteHyperlink();
    void slot_insertWidget();
    void slot_insertGraph();
    void slot_selectedHtmlElement(QString elementID);
    void slot_deleteWidget();
    void slot_copyWidget();
    void slot_pasteWidget();
    void slot_sWidgetProperty(QVariantMap properties);
    void slot_sGraphProperty(QVariantMap properties);
    void slot_sRptItemProperty(QVariantMap properties);

protected:
    void closeEvent(QCloseEvent *event) override;
    void loadEditmodeJS();
    void removeEditmodeJS();
    void setContentEditable(bool on);
    void execJSCommand(const QString &cmd, const QString &arg);
    void execJSCommandNoArg(const QString &cmd);
    int randomNum();
    void delSelectedElement();
    void enableDeleteWidgetAction(bool on);
    QMenu *createPopupMenu() override { return nullptr; }

private:
    void build(const QUrl &start);
    void setUpToolBars();
    void connectActions();
    void watchStatus();
    void writeStatus(tarn::StatusKind kind, const QString &text);
    // Unsaved edits first; protected mode asks for the administrator code.
    bool mayLeave();
    // Lets go of everything the window holds, once.
    void release();

    std::shared_ptr<BrowserRuntime> m_runtime;
    Ui_MainWindow *ui = nullptr;
    bool protection = false;
    WindowSettings m_settings;
    AdminLock m_lock; // holds the last entered text (in memory only)
    QStringList m_trustedOrigins;
    QLineEdit *locationEdit = nullptr;
    SQLBase *db = nullptr;
    platformconnection *connectionClass = nullptr;
    PageChannel *m_channel = nullptr;
    StatusPanel *m_status = nullptr;
    NameList *m_names = nullptr;
    Navigator *m_navigator = nullptr;
    PagePrinter *m_printer = nullptr;
    AdminTools *m_tools = nullptr;
    ReportDock *m_reports = nullptr;
    PageEditor *m_editor = nullptr;
    ElementEditor *m_elements = nullptr;
    TextCommands *m_text = nullptr;
    TalkThread *xtalkThread = nullptr;
    Subscription *subscriptionAlarms = nullptr;
    Subscription *subscriptionErrors = nullptr;
    Subscription *subscriptionMessages = nullptr;
    Subscription *subscriptionShiftNotes = nullptr;
    bool m_released = false;
};
