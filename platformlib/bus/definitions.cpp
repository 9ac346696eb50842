/*
 * Decides where settings files lie and what they are called. The state is two process-wide strings
 * under one mutex, a project name and a replacement directory; both start empty, and the getters
 * work out the defaults at each call instead of storing them. UseSettingFolder turns a typed
 * folder into an absolute path and passes it to SetSettingPathName, which applies its own checks
 * before storing it. Paths already handed out do not follow a later change, so set the directory
 * before asking for paths.
 */
#include "definitions.h"

#include <QLoggingCategory>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QMutex>
#include <QMutexLocker>
#include <QtDebug>

Q_LOGGING_CATEGORY(lcSettings, "tarn.settings")

namespace {
QMutex s_mutex;
QString s_projectName;
QString s_settingsDir;

// Reads s_settingsDir without locking: the caller must hold s_mutex, which is not recursive and so
// cannot be taken again here.
QString settingsDir()
{
    if (s_settingsDir.isEmpty())
        return QDir::homePath() + QStringLiteral("/config");
    return s_settingsDir;
}

const QString iniSuffix = QStringLiteral(".ini");
const QString lockSuffix = QStringLiteral(".ini.lock");
} // namespace

bool Definitions::isPlainName(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    // Both separators are refused on every platform: "a/b" and "a\b" fail, while "pump 1" passes
    // because the space, 0x20, is the first code allowed.
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    return true;
}

bool Definitions::SetConfigProjectName(QString name)
{
    if (!isPlainName(name)) {
        qCWarning(lcSettings) << "Definitions: refused project name" << name;
        return false;
    }
    QMutexLocker lock(&s_mutex);
    s_projectName = name;
    return true;
}

QString Definitions::GetApplicationName()
{
    QMutexLocker lock(&s_mutex);
    if (!s_projectName.isEmpty())
        return s_projectName;
    const QString app = QCoreApplication::applicationName();
    // The application's name has not passed SetConfigProjectName, so it is checked here; "a/b"
    // gives "platform".
    return isPlainName(app) ? app : QStringLiteral("platform");
}

QString Definitions::GetApplicationPath(QString name)
{
    if (!isPlainName(name)) {
        qCWarning(lcSettings) << "Definitions: no settings file for the name" << name;
        return QString();
    }
    // With the default directory and home "/home/u", the name "pump" gives
    // "/home/u/config/pump.ini".
    return GetJustApplicationPath() + QLatin1Char('/') + name + iniSuffix;
}

QString Definitions::GetJustApplicationPath()
{
    QMutexLocker lock(&s_mutex);
    return settingsDir();
}

bool Definitions::SetSettingPathName(QString path)
{
    const QString cleaned = QDir::cleanPath(QDir::fromNativeSeparators(path));
    bool climbs = false;
    // The parts are taken from the path as given, since cleanPath has already folded "a/../b" into
    // "b" and would hide the climb.
    for (const QString &part : QDir::fromNativeSeparators(path).split(QLatin1Char('/')))
        climbs = climbs || part == QLatin1String("..");
    if (path.trimmed().isEmpty() || climbs || QDir(cleaned).isRoot()) {
        qCWarning(lcSettings) << "Definitions: refused settings directory" << path;
        return false;
    }
    QMutexLocker lock(&s_mutex);
    // Made absolute now, so a later change of the working directory does not move the settings.
    s_settingsDir = QDir(cleaned).absolutePath();
    return true;
}

QString Definitions::UseSettingFolder(const QString &typed, bool make)
{
    if (typed.trimmed().isEmpty())
        return QStringLiteral("no settings folder given with \"-c\"");
    QString resolved = QDir::cleanPath(QDir::current().absoluteFilePath(QDir::fromNativeSeparators(typed)));
    // Above the root there is only the root: "/tmp/../.." is "/".
    while (resolved == QLatin1String("/..") || resolved.startsWith(QLatin1String("/../")))
        resolved = resolved.mid(3);
    // "/../../x" shrinks to "/../x" and then to "/x"; a bare "/.." loses all three characters and
    // ends up empty here.
    if (resolved.isEmpty())
        resolved = QStringLiteral("/");
    const QString named = resolved == typed ? QStringLiteral("settings folder \"%1\"").arg(typed)
                                            : QStringLiteral("settings folder \"%1\" (%2)").arg(typed, resolved);
    if (QDir(resolved).isRoot())
        return named + QStringLiteral(" refused: the root directory");
    const QFileInfo folder(resolved);
    if (folder.exists() && !folder.isDir())
        return named + QStringLiteral(" refused: not a folder");
    if (make && !folder.exists() && !QDir().mkpath(resolved))
        return named + QStringLiteral(" cannot be made");
    if (!SetSettingPathName(resolved))
        return named + QStringLiteral(" refused");
    return QString();
}

int Definitions::CleanLockedInis(QString dir)
{
    // QDir takes an empty path as the working directory, which would then be cleaned instead.
    if (dir.isEmpty())
        return 0;
    const QDir folder(dir);
    int removed = 0;
    const QStringList locks =
        folder.entryList(QStringList{QStringLiteral("*") + lockSuffix}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &entry : locks) {
        const QString path = folder.absoluteFilePath(entry);
        QLockFile lock(path);
        lock.setStaleLockTime(0); // stale only when its process is gone, never by age
        if (lock.tryLock(0)) {
            // The owner was gone: the stale file was taken over; releasing it
            // removes it.
            lock.unlock();
            ++removed;
        }
    }
    return removed;
}
