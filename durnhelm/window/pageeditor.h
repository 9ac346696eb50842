#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>

class PageChannel;
class QMainWindow;
class QWebEngineView;
class SourceEditor;
class Ui_MainWindow;
class platformconnection;

// Edit mode of a window: entering it (the administrator lock, the page read
// from its local file with the edit-mode scripts, an editable body, the source
// view docked at the bottom, the edit tool bar in place of the navigation),
// keeping the source view in step and the window's modified flag, saving
// the page, and leaving (asking to save, reloading the page from its address).
// The page under edit is shown from its file with its own address as the
// base, so that its style sheets and scripts load as they do live; a page
// library that knows edit mode draws the elements then without values
// (docs/edit-mode-pages.md).
// Answers of the page (its HTML, script results) come later; each entry and
// each leave starts a new period, and an answer touches only the period that
// asked for it.
class PageEditor : public QObject
{
    Q_OBJECT
public:
    struct Hooks
    {
        std::function<bool()> unlock;                 // the lock grants access (may ask)
        std::function<void(const QUrl &)> load;       // the window's one way to load an address
    };

    PageEditor(QMainWindow *window, Ui_MainWindow *ui, PageChannel *channel, platformconnection *bridge,
               Hooks hooks);

    bool isEditing() const { return m_editing; }
    // Asks whether to save a modified page; false when the operator cancels
    // or the save fails.
    bool maybeSave();

    // In the page shown, for the element and text commands.
    void runInPage(const QString &statement);
    // Fetches the page's HTML into the source view and marks the window
    // modified, as after every editing operation.
    void refreshSource();
    // Selects the first occurrence of text in the source view.
    bool findInSource(const QString &text);
    void setContentEditable(bool on);

    // Lets go of the page and the bridge (they are about to go).
    void release();

public slots:
    // Checked: enter; unchecked: leave.
    void setEditMode(bool checked);
    void pageLoaded(bool ok);
    void adjustActions();
    void save();
    void saveAs();

signals:
    // Edit mode begins (the element editor hears the bridge from now on).
    void entered();
    // Edit mode ends (nothing is selected any more).
    void leaving();

private:
    void enter();
    void leave();
    bool loadEditedFile(const QString &file);
    // Saves the edited page (under a chosen name for saveAs); done gets the
    // result once the page's HTML was written or refused.
    void savePage(bool saveAs, std::function<void(bool)> done);
    bool writePage(bool saveAs, const QString &html);
    void showSource(const QString &html);

    QMainWindow *m_window;
    Ui_MainWindow *m_ui;
    PageChannel *m_channel;
    QPointer<platformconnection> m_bridge;
    QPointer<QWebEngineView> m_view;
    Hooks m_hooks;
    bool m_editing = false;
    SourceEditor *m_source = nullptr;
    QString m_fileName;
    QUrl m_currentUrl;
    int m_generation = 0;
    // The edited page was shown; only then may it be saved.
    bool m_pageShown = false;
};
