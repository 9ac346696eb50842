#pragma once
#include <QString>

// Writing an edited display page back to its file.
class PageFile
{
public:
    // The page's HTML as it is saved: without "<tbody>" and "</tbody>".
    static QString savedText(const QString &html);
    // The name Save As writes to: ".htm" appended unless the name ends with
    // ".htm" or ".html" (in any case).
    static QString saveAsName(const QString &chosen);
    // Writes the saved text as UTF-8 into file through the checked save of
    // the core library (filesave.h): a temporary file replaces it only when
    // every write and the final flush succeeded, so that a failed save (a
    // full disk) leaves the old file as it was. A read-only file is not
    // written. On failure error holds the reason.
    static bool write(const QString &file, const QString &html, QString *error);
};
