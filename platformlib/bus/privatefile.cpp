/*
 * Creates files that only their owner can read or write, and makes time-stamped copies of them.
 * Both public methods go through writeNew, which refuses an existing path and removes what it
 * began if a step fails.
 */
#include "privatefile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtDebug>

namespace {
const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Creates path anew with owner-only permissions before any content is in it.
bool writeNew(const QString &path, const QByteArray &content)
{
    QFile file(path);
    // NewOnly makes the existence check and the creation one step, so a file made by another
    // process is not overwritten.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    // flush() is part of the test because write() may only fill a buffer; a full disk can show up
    // as late as here.
    if (!file.setPermissions(ownerOnly) || file.write(content) != content.size() || !file.flush()) {
        file.close();
        file.remove();
        return false;
    }
    return true;
}
} // namespace

bool PrivateFile::create(const QString &path)
{
    if (path.isEmpty())
        return false;
    if (QFileInfo::exists(path))
        return true;
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (writeNew(path, QByteArray()))
        return true;
    // Another process may have made it in between.
    return QFileInfo::exists(path);
}

QString PrivateFile::backup(const QString &path)
{
    QFile source(path);
    if (!source.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray content = source.readAll();
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmsszzz"));
    // Copies made within the same millisecond get "-1" to "-99" before ".bak".
    for (int n = 0; n < 100; ++n) {
        const QString copy = n == 0 ? QStringLiteral("%1.%2.bak").arg(path, stamp)
                                    : QStringLiteral("%1.%2-%3.bak").arg(path, stamp).arg(n);
        if (QFileInfo::exists(copy))
            continue;
        if (writeNew(copy, content))
            return copy;
        // The name was free but writing failed, so further suffixes are not tried.
        break;
    }
    qWarning().noquote() << "Cannot keep a copy of" << path;
    return QString();
}
