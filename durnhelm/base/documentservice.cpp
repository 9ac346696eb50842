/*
 * Decides whether a file named by a page may be opened, and returns its resolved path if so.
 * checkedPath reduces the configured folders to those that exist, builds the candidate paths and
 * tests the first one that exists. The folder list is passed in, so the check itself reads no
 * settings.
 */
#include "documentservice.h"

#include "browsersettings.h"

#include <QDir>
#include <QFileInfo>

QStringList DocumentService::documentFolders()
{
    BrowserSettings settings;
    return settings->value(QLatin1String(SettingsKey)).toStringList();
}

const QStringList &DocumentService::allowedTypes()
{
    static const QStringList types = {
        QStringLiteral("pdf"), QStringLiteral("txt"),  QStringLiteral("csv"),  QStringLiteral("htm"),
        QStringLiteral("html"), QStringLiteral("png"), QStringLiteral("jpg"),  QStringLiteral("jpeg"),
        QStringLiteral("gif"), QStringLiteral("svg"),  QStringLiteral("odt"),  QStringLiteral("ods"),
        QStringLiteral("odp"), QStringLiteral("doc"),  QStringLiteral("docx"), QStringLiteral("xls"),
        QStringLiteral("xlsx"), QStringLiteral("ppt"), QStringLiteral("pptx"), QStringLiteral("rtf"),
    };
    return types;
}

namespace {
QString refuse(QString *why, const QString &reason)
{
    // A caller that does not want the reason passes null.
    if (why)
        *why = reason;
    return QString();
}
} // namespace

QString DocumentService::checkedPath(const QString &fileName, const QStringList &folders, QString *why)
{
    if (fileName.isEmpty())
        return refuse(why, QStringLiteral("no file named"));
    if (fileName.contains(QLatin1String("://")))
        return refuse(why, QStringLiteral("not a local file"));

    QStringList roots;
    for (const QString &folder : folders) {
        // Resolves links and "..", and is empty for a folder that does not exist, which is then
        // dropped.
        const QString root = QFileInfo(folder).canonicalFilePath();
        if (!root.isEmpty() && QFileInfo(root).isDir())
            roots << root;
    }
    if (roots.isEmpty())
        return refuse(why, QStringLiteral("no document folder is configured"));

    QStringList candidates;
    if (QDir::isAbsolutePath(fileName)) {
        candidates << fileName;
    } else {
        for (const QString &root : roots)
            candidates << QDir(root).filePath(fileName);
    }
    // The first candidate that exists decides: if it is refused, a file of the same name in a
    // later folder is not tried.
    for (const QString &candidate : candidates) {
        // The tests below see the resolved target, so a link inside a folder that points elsewhere
        // counts as outside.
        const QString canonical = QFileInfo(candidate).canonicalFilePath();
        if (canonical.isEmpty())
            continue;
        const QFileInfo info(canonical);
        if (!info.isFile())
            return refuse(why, QStringLiteral("not a regular file"));
        bool inside = false;
        // The added slash keeps sibling folders out: the root "/srv/docs" does not admit
        // "/srv/docs-old/a.pdf".
        for (const QString &root : roots)
            inside = inside || canonical.startsWith(root + QLatin1Char('/'));
        if (!inside)
            return refuse(why, QStringLiteral("outside the document folders"));
        if (info.isExecutable())
            return refuse(why, QStringLiteral("an executable file"));
        // Only the text after the last dot counts, in lower case, so "plan.v2.PDF" is tested as
        // "pdf".
        if (!allowedTypes().contains(info.suffix().toLower()))
            return refuse(why, QStringLiteral("not an allowed document type"));
        return canonical;
    }
    return refuse(why, QStringLiteral("no such file"));
}
