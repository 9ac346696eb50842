#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>

class BookMarks;
class QLineEdit;
class QMainWindow;
class QWebEngineView;

// Where a window goes: loading addresses (a PDF to the desktop's program,
// any other into the view), the address field, the title with the load
// progress, back and forward, the home page, opening a file, the help pages
// and the bookmarks window.
class Navigator : public QObject
{
    Q_OBJECT
public:
    // What the navigator asks of the rest of the window.
    struct Hooks
    {
        std::function<bool()> unlock;      // the administrator lock grants access (may ask)
        std::function<bool()> reportShown; // an MIS report dock is shown
        std::function<bool()> editing;     // edit mode is on
        std::function<void()> flush;       // empties the bridge's subscription cache
    };

    Navigator(QMainWindow *window, QWebEngineView *view, QLineEdit *address, Hooks hooks);
    ~Navigator() override;

    // The one way the window loads an address.
    void load(const QUrl &url);

    // Set when a page has finished loading; a report action clears it before
    // it loads its page and waits for it.
    bool pageLoaded() const { return m_loaded; }
    void clearPageLoaded() { m_loaded = false; }

    // Lets go of the view (it is about to go) and closes the bookmarks window.
    void release();

public slots:
    void adjustLocation();
    void changeLocation();
    void adjustTitle();
    void setProgress(int p);
    void finishLoading(bool);
    void goBack();
    void goForward();
    void gotoHomePage();
    void setHomePage();
    void loadFile();
    void help();
    void copyright();
    void aboutQt();
    void addBookMark();

signals:
    // The page now shown (the bookmarks window listens).
    void signalNewHtml(QString title, QUrl html);

private:
    QMainWindow *m_window;
    QPointer<QWebEngineView> m_view;
    QLineEdit *m_address;
    Hooks m_hooks;
    QPointer<BookMarks> m_bookMarks;
    int m_progress = 0;
    bool m_loaded = false;
};
