#pragma once
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QWebEngineScript>

class BrowserPage;
class QWebEngineProfile;
class QWebEngineView;

// How the pages of one window reach its bridge: the window's named web
// profile, the page with the address rules, the web channel on which the
// bridge is registered as "platformConnection", and the script that the
// profile injects into every page (the web channel client; in edit mode the
// client joined with the element scripts).
class PageChannel : public QObject
{
    Q_OBJECT
public:
    // The profile is made at once, a child of this object.
    PageChannel(const QString &profileName, QObject *parent = nullptr);

    // Gives the view its page and the page its channel with the bridge. A
    // missing client script leaves the pages without the bridge (a debug
    // line); the page and its address rules stand all the same.
    void create(QWebEngineView *view, QObject *bridge, const QStringList &trustedOrigins);

    QWebEngineProfile *profile() const { return m_profile; }
    BrowserPage *page() const { return m_page; }

    // The joined edit-mode script in place of the client alone; when one of
    // its parts cannot be read (a debug line), the profile injects nothing.
    void useEditModeScripts();
    // The client alone again.
    void useBridgeScript();

    // Lets go of the profile; the view, and so its page, must be gone.
    void release();

signals:
    void navigationRefused(QUrl url);
    void printingFailed();

private:
    QWebEngineProfile *m_profile = nullptr;
    BrowserPage *m_page = nullptr;
    QWebEngineScript m_bridgeScript;
};
