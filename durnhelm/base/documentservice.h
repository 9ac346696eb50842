#pragma once
#include <QString>
#include <QStringList>

// The files a display page may open with the desktop's programs: existing
// regular files of an allowed document type inside one of the document
// folders listed under "documentFolders" in the settings file; never a
// program, a script or a web address (docs/durnhelm-documents.md).
class DocumentService
{
public:
    static constexpr const char *SettingsKey = "documentFolders";

    static QStringList documentFolders();
    // Lower-case file suffixes of the allowed document types.
    static const QStringList &allowedTypes();
    // The canonical path of the file when a page may open it; otherwise an
    // empty text and the reason in why. A relative name is looked up in the
    // folders in their order.
    static QString checkedPath(const QString &fileName, const QStringList &folders, QString *why = nullptr);
};
