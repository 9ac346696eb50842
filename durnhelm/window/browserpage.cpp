/*
 * Decides which navigations the page follows: subframes and addresses that PageTrust accepts pass,
 * others are logged, signalled and refused. A flag set by setOwnContent lets one "data" address
 * through.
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
    // The one navigation that setOwnContent starts.
    if (m_ownContentExpected && url.scheme() == QLatin1String("data")) {
        m_ownContentExpected = false;
        return true;
    }
    qWarning().noquote() << "Page: not a trusted address:" << url.toString();
    emit navigationRefused(url);
    return false;
}

void BrowserPage::setOwnContent(const QByteArray &data, const QString &mimeType, const QUrl &base)
{
    // Set before setContent, whose navigation would otherwise be refused.
    m_ownContentExpected = true;
    setContent(data, mimeType, base);
}
