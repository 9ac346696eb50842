#include "pagefile.h"

#include "filesave.h"

#include <QFileInfo>

QString PageFile::savedText(const QString &html)
{
    QString text = html;
    text.remove(QStringLiteral("<tbody>"));
    text.remove(QStringLiteral("</tbody>"));
    return text;
}

QString PageFile::saveAsName(const QString &chosen)
{
    if (chosen.endsWith(QLatin1String(".htm"), Qt::CaseInsensitive)
        || chosen.endsWith(QLatin1String(".html"), Qt::CaseInsensitive))
        return chosen;
    return chosen + QStringLiteral(".htm");
}

bool PageFile::write(const QString &file, const QString &html, QString *error)
{
    // The new content replaces the file by renaming, which a read-only file
    // would not stop; such a file is left alone.
    const QFileInfo info(file);
    if (info.exists() && (!info.isWritable() || !(info.permissions() & QFileDevice::WriteOwner))) {
        *error = QStringLiteral("the file is read-only");
        return false;
    }
    return tarn::saveWholeFile(file, savedText(html).toUtf8(), error);
}
