/*
 * A web page that refuses a main-frame navigation unless PageTrust accepts its address against the
 * origins given at construction; a refusal is logged and signalled, and sub-frame navigations go
 * ahead.
 */
#include "browserpage.h"

#include "pagetrust.h"

#include <QDebug>

BrowserPage::BrowserPage(QWebEngineProfile *profile, const QStringList &trustedOrigins, QObject *parent)
    : QWebEnginePage(profile, parent), m_trustedOrigins(trustedOrigins)
{
}

bool BrowserPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    Q_UNUSED(type)
    if (!isMainFrame || PageTrust::isTrusted(url, m_trustedOrigins))
        return true;
    qWarning().noquote() << "Page: not a trusted address:" << url.toString();
    emit navigationRefused(url);
    return false;
}
