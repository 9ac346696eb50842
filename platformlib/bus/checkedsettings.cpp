#include "checkedsettings.h"
#include "filesave.h"
#include "statusreport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMutex>
#include <QSet>
#include <QTemporaryDir>

Q_DECLARE_LOGGING_CATEGORY(lcSettings)

namespace tarn {

namespace {
// QSettings finds the files of QSettings(organization, application) through a
// process-wide table of folders; a CheckedSettings of that form points the
// user's folder at its working copy for the moment it makes its QSettings.
QMutex g_userFolderMutex;

// Where QSettings(organization, application) looks for the user's files.
QString userSettingsFolder()
{
    const QString probe = QSettings(QStringLiteral("o"), QStringLiteral("a")).fileName(); // <folder>/o/a.conf
    return QFileInfo(QFileInfo(probe).path()).path();
}

// A folder no QSettings can write or create: user files of a
// CheckedSettings without a working copy are looked for there.
const char *const NoFolder = "/proc/self/fdinfo/no-settings";
} // namespace

// The file's bytes in a folder of the object's own, where QSettings reads and
// writes them.
struct CheckedSettings::WorkingCopy
{
    // The file at path, copied to relativeName in the working folder.
    WorkingCopy(const QString &path, const QString &relativeName);
    // The store QSettings(organization, application) uses; the user's folder
    // of QSettings points at the working folder until restoreUserFolder().
    static std::unique_ptr<WorkingCopy> forStore(const QString &organization, const QString &application);
    void restoreUserFolder();

    QString target;
    QTemporaryDir dir;
    QString copy;        // the working copy; empty when none could be made
    QByteArray original; // the file's bytes as read or as last saved
    bool existed = false;
    QString error; // why the settings cannot be saved
    bool broken = false; // a write of the copy was found cut: nothing more is saved
    bool told = false;   // a failed save() was answered to the caller
    int checks = 0;
    QString userFolder; // to restore; empty when not redirected
    std::unique_ptr<QMutexLocker> redirected;

    // The keys the bytes hold, read by a QSettings of its own.
    bool keysOf(const QByteArray &bytes, QStringList *keys, QString *why);
};

CheckedSettings::WorkingCopy::WorkingCopy(const QString &path, const QString &relativeName)
    : target(path), dir(QDir(QDir::tempPath()).filePath(QStringLiteral("tarn-settings-XXXXXX")))
{
    QFile in(target);
    if (in.exists()) {
        existed = true;
        if (!in.open(QIODevice::ReadOnly)) {
            error = QStringLiteral("the file cannot be read: %1").arg(in.errorString());
            return;
        }
        original = in.readAll();
        if (in.error() != QFileDevice::NoError) {
            error = QStringLiteral("the file cannot be read: %1").arg(in.errorString());
            return;
        }
    }
    if (!dir.isValid()) {
        error = QStringLiteral("no working folder for the settings: %1").arg(dir.errorString());
        return;
    }
    const QString name = dir.filePath(relativeName);
    QString why;
    if (!QDir().mkpath(QFileInfo(name).path()) || (existed && !saveWholeFile(name, original, &why))) {
        error = QStringLiteral("no working copy of the settings: %1").arg(why);
        return;
    }
    copy = name;
}

std::unique_ptr<CheckedSettings::WorkingCopy> CheckedSettings::WorkingCopy::forStore(const QString &organization,
                                                                                     const QString &application)
{
    auto locker = std::make_unique<QMutexLocker>(&g_userFolderMutex);
    const QString folder = userSettingsFolder();
    const QString target = QSettings(organization, application).fileName();
    auto c = std::make_unique<WorkingCopy>(target, QDir(folder).relativeFilePath(target));
    if (!c->copy.isEmpty() && !application.isEmpty()) {
        // The organisation's file of the user, which QSettings reads after
        // the application's own (and never writes).
        const QString shared = organization + QStringLiteral(".conf");
        if (QFile::exists(QDir(folder).filePath(shared)))
            QFile::copy(QDir(folder).filePath(shared), c->dir.filePath(shared));
    }
    c->userFolder = folder;
    c->redirected = std::move(locker);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       c->copy.isEmpty() ? QString::fromLatin1(NoFolder) : c->dir.path());
    return c;
}

void CheckedSettings::WorkingCopy::restoreUserFolder()
{
    if (!redirected)
        return;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, userFolder);
    redirected.reset();
}

bool CheckedSettings::WorkingCopy::keysOf(const QByteArray &bytes, QStringList *keys, QString *why)
{
    // A file QSettings has not seen yet, so that it reads the bytes and
    // not what it keeps in memory for the working copy.
    const QString check = dir.filePath(QStringLiteral("check-%1.ini").arg(++checks));
    if (!saveWholeFile(check, bytes, why))
        return false;
    {
        QSettings reader(check, QSettings::IniFormat);
        *keys = reader.allKeys();
        if (reader.status() != QSettings::NoError) {
            *why = QStringLiteral("the settings written cannot be read back");
            return false;
        }
    }
    QFile::remove(check);
    return true;
}

CheckedSettings::CheckedSettings(const QString &path, QObject *parent)
    : CheckedSettings(std::make_unique<WorkingCopy>(path, QStringLiteral("settings.ini")), parent)
{
}

CheckedSettings::CheckedSettings(const QString &organization, const QString &application, QObject *parent)
    : CheckedSettings(WorkingCopy::forStore(organization, application), organization, application, parent)
{
}

CheckedSettings::CheckedSettings(std::unique_ptr<WorkingCopy> copy, QObject *parent)
    : QSettings(copy->copy, QSettings::IniFormat, parent), m_copy(std::move(copy))
{
    keepWithoutCopy();
}

CheckedSettings::CheckedSettings(std::unique_ptr<WorkingCopy> copy, const QString &organization,
                                 const QString &application, QObject *parent)
    : QSettings(QSettings::NativeFormat, QSettings::UserScope, organization, application, parent),
      m_copy(std::move(copy))
{
    m_copy->restoreUserFolder();
    keepWithoutCopy();
}

void CheckedSettings::keepWithoutCopy()
{
    if (!m_copy->copy.isEmpty() || !m_copy->existed)
        return;
    // No working copy: the settings are read all the same and kept in
    // memory only (this QSettings has no file it can write); save() fails.
    qCWarning(lcSettings).noquote() << "Settings" << m_copy->target << "cannot be saved:" << m_copy->error;
    const QSettings reader(m_copy->target, QSettings::IniFormat);
    for (const QString &key : reader.allKeys())
        setValue(key, reader.value(key));
}

CheckedSettings::~CheckedSettings()
{
    // Without a working copy the constructor told it already; a failure the
    // caller was given is not logged again.
    if (!m_copy->copy.isEmpty() && !saveCopy() && !m_copy->told)
        qCWarning(lcSettings).noquote() << failureText();
}

QString CheckedSettings::fileName() const
{
    return m_copy->target;
}

QString CheckedSettings::errorString() const
{
    return m_copy->error;
}

QStringList CheckedSettings::keysHeld()
{
    // Every key of the file written (not of the files read after it),
    // whatever group the caller is in; its groups are entered again
    // afterwards, one level at a time as it entered them.
    const bool fallbacks = fallbacksEnabled();
    setFallbacksEnabled(false);
    QStringList prefixes;
    while (!group().isEmpty()) {
        prefixes.prepend(group());
        endGroup();
    }
    const QStringList keys = allKeys();
    QString entered;
    for (const QString &prefix : qAsConst(prefixes)) {
        beginGroup(prefix.mid(entered.isEmpty() ? 0 : entered.size() + 1));
        entered = prefix;
    }
    setFallbacksEnabled(fallbacks);
    return keys;
}

QString CheckedSettings::failureText() const
{
    return QStringLiteral("Settings %1 not saved: %2; the file keeps its previous content")
        .arg(m_copy->target, m_copy->error);
}

bool CheckedSettings::saveOrReport()
{
    if (save())
        return true;
    reportError(failureText(), lcSettings());
    return false;
}

bool CheckedSettings::save()
{
    const bool saved = saveCopy();
    m_copy->told = !saved;
    return saved;
}

bool CheckedSettings::saveCopy()
{
    WorkingCopy &c = *m_copy;
    if (c.copy.isEmpty() || c.broken)
        return false; // c.error says why
    // The keys held before QSettings writes: after a write that failed
    // unseen, its next look at the file may take the cut file for the truth.
    const QStringList expected = keysHeld();
    sync();
    // A format error is what QSettings found when it read the file again
    // before writing (a damaged file); it stays the status whatever the write
    // did. What was written is checked below all the same.
    if (status() == QSettings::AccessError) {
        c.error = QStringLiteral("the settings cannot be written into the working copy %1").arg(c.copy);
        return false;
    }
    QByteArray bytes;
    QFile written(c.copy);
    if (written.exists()) {
        if (!written.open(QIODevice::ReadOnly)) {
            c.error = QStringLiteral("the working copy cannot be read: %1").arg(written.errorString());
            return false;
        }
        bytes = written.readAll();
    }

    // QSettings does not see every failed write of its own: what it wrote
    // must hold every key it holds, and end with a whole line. Once that
    // failed, this object's settings may be lost: it saves nothing more.
    const QString incomplete = QStringLiteral("the settings were not written completely (is the disk full?)");
    if (bytes.isEmpty() != expected.isEmpty() || (!bytes.isEmpty() && !bytes.endsWith('\n'))) {
        c.broken = true;
        c.error = incomplete;
        return false;
    }
    if (bytes == c.original && (c.existed || bytes.isEmpty())) {
        c.error.clear();
        return true;
    }
    QStringList keys;
    QString why;
    if (!c.keysOf(bytes, &keys, &why)) {
        c.error = why;
        return false;
    }
    if (QSet<QString>(keys.cbegin(), keys.cend()) != QSet<QString>(expected.cbegin(), expected.cend())) {
        c.broken = true;
        c.error = incomplete;
        return false;
    }

    QDir().mkpath(QFileInfo(c.target).absolutePath());
    if (!saveWholeFile(c.target, bytes, &why)) {
        c.error = why;
        return false;
    }
    c.original = bytes;
    c.existed = true;
    c.error.clear();
    return true;
}

} // namespace tarn
