#pragma once
#include <QString>
#include <QStringList>
#include <QUrl>

// Which pages the browser trusts: local files, the program's own resources
// and the origins an administrator lists under "trustedOrigins" in the
// settings file. Only trusted pages are shown in the main frame, and only a
// trusted page may write through the bridge or open files with it.
class PageTrust
{
public:
    static constexpr const char *SettingsKey = "trustedOrigins";

    // The listed origins from the settings file.
    static QStringList trustedOrigins();
    static bool isTrusted(const QUrl &url, const QStringList &origins);
    // "scheme://host:port" of a web address (lower case, default port filled
    // in); empty for other addresses.
    static QString originOf(const QUrl &url);
};
