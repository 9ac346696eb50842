/*
 * Decides whether a page is trusted by its scheme or by comparing its origin with a list. Both
 * sides pass through originOf, so spelling, path and an omitted default port make no difference.
 */
#include "pagetrust.h"

#include "browsersettings.h"

QStringList PageTrust::trustedOrigins()
{
    BrowserSettings settings;
    return settings->value(QLatin1String(SettingsKey)).toStringList();
}

bool PageTrust::isTrusted(const QUrl &url, const QStringList &origins)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("file") || scheme == QLatin1String("qrc"))
        return true;
    const QString origin = originOf(url);
    if (origin.isEmpty())
        return false;
    for (const QString &listed : origins) {
        if (originOf(QUrl(listed.trimmed())) == origin)
            return true;
    }
    return false;
}

QString PageTrust::originOf(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    int defaultPort = -1;
    if (scheme == QLatin1String("http"))
        defaultPort = 80;
    else if (scheme == QLatin1String("https"))
        defaultPort = 443;
    else
        return QString();
    if (url.host().isEmpty())
        return QString();
    return QStringLiteral("%1://%2:%3").arg(scheme, url.host().toLower()).arg(url.port(defaultPort));
}
