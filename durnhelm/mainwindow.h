#pragma once
#include "adminlock.h"
#include "pagescript.h"
#include "reportselector.h"
#include "statusreport.h"

#include <QMainWindow>
#include <QPointer>
#include <QMap>
#include <QStringList>
#include <QTime>
#include <QUrl>
#include <QVariant>
#include <QWebEngineScript>

#include <functional>

class KeyListDialog;
class QLabel;
class QLineEdit;
class QPrinter;
class QWebEngineProfile;
class BookMarks;
class QWebEngineView;
class SourceEditor;
class SQLBase;
class Subscription;
class TalkThread;
class Ui_MainWindow;
class platformconnection;

// The operator's window: a web view on the display pages, whose bridge
// object reaches the value bus and the trend store, with the status bar fed
// by "Messages", "Errors" and "Alarms" and the administrator's menus.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    MainWindow(const QUrl &start, bool protection, QWidget *parent = nullptr);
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
    QPrinter *printerObject() const { return printer; }
    QWebEngineView *view() const;
    QString statusText(int panel) const; // 0 left, 1 middle, 2 right
    const QMap<QString, int> &nameCounts() const { return allPossibleTags; }
    SQLBase *store() const { return db; }

    // Cuts a status text longer than limit to limit characters and " ...".
    static QString shortened(const QString &text, int limit);

public slots:
    void adjustLocation();
    void changeLocation();
    void adjustTitle();
    void setProgress(int p);
    void finishLoading(bool);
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
    bool editModeLoad(const QString &file);
    void execJSCommand(const QString &cmd, const QString &arg);
    void execJSCommandNoArg(const QString &cmd);
    int randomNum();
    void delSelectedElement();
    void enableDeleteWidgetAction(bool on);
    QMenu *createPopupMenu() override { return nullptr; }

private:
    void writeStatus(tarn::StatusKind kind, const QString &text);
    void showStatus(Subscription *source, QLabel *label, int limit);
    bool misDockShown() const;
    void setupEditMode();
    void enterEditMode();
    void leaveEditMode();
    void runInPage(const QString &statement);
    // The source view, when the program has one.
    void showSource(const QString &html);
    bool findInSource(const QString &text);
    // A fresh element id: the prefix and a drawn number not yet in the source.
    QString freshId(const QString &prefix);
    void insertElement(PageScript::Kind kind, const QString &props);
    void replaceElement(PageScript::Kind kind, const QString &props);
    // Saves the edited page (under a chosen name for saveAs); done gets the
    // result once the page's HTML was written or refused.
    void savePage(bool saveAs, std::function<void(bool)> done);
    bool writePage(bool saveAs, const QString &html);
    // Loads a report page and opens the MIS dock for it.
    void openReport(const QString &page, reportselector::reportType type, const QString &title);
    bool mayLeave();
    void releaseForShutdown();
    void releasePeerThread();
    void releaseShared();

    QWebEngineProfile *webProfile = nullptr;
    QPointer<BookMarks> bookMarks; // the bookmarks window while one exists
    QLineEdit *locationEdit = nullptr;
    int progress = 0;
    QStringList peers;
    QStringList qpeers;
    QString databaseIP, databasePort, databaseName, databaseUser, databasePasswd, databaseType;
    QMap<QString, int> allPossibleTags;
    QTime misDayStrTime;
    QTime misShift1StrTime;
    bool mistwoShiftPerDay = false;
    QString misDbName;
    Subscription *subscriptionAlarms = nullptr;
    Subscription *subscriptionErrors = nullptr;
    Subscription *subscriptionMessages = nullptr;
    Subscription *subscriptionShiftNotes = nullptr;
    bool protection = false;
    Ui_MainWindow *ui = nullptr;
    QLabel *m_statusLeft = nullptr;
    QLabel *m_statusMiddle = nullptr;
    QLabel *m_statusRight = nullptr;
    TalkThread *xtalkThread = nullptr;
    AdminLock m_lock; // holds the last entered text (in memory only)
    QPrinter *printer = nullptr;
    platformconnection *connectionClass = nullptr;
    KeyListDialog *keyDialog = nullptr;
    SQLBase *db = nullptr;
    reportselector *rptSelector = nullptr;
    bool isEditMode = false;
    SourceEditor *sourceEditor = nullptr;
    QString fileName;
    QUrl currentURL;
    QString selectedElementId;
    QMap<QString, QVariant> copiedElementMap;
    // Counts entries and leaves of edit mode, so that answers from the page
    // that arrive late touch only the period that asked for them.
    int editGeneration = 0;
    // The edited page was shown; only then may it be saved.
    bool editPageLoaded = false;
    QWebEngineScript bridgeScript;
    bool loadFinished = false;

    QStringList m_trustedOrigins;
    bool m_released = false;
    bool m_sharedReleased = false;
};
