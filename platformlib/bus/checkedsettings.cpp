#include "checkedsettings.h"
#include "filesave.h"
#include "statusreport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSet>
#include <QTemporaryDir>

Q_DECLARE_LOGGING_CATEGORY(lcSettings)

namespace tarn {

namespace {
QString settingsFileOf(const QString &organization, const QString &application)
{
    // The native store of this system: an INI file ("<application>.conf").
    return QSettings(organization, application).fileName();
}
} // namespace

// The file's bytes in a folder of the object's own, where QSettings reads and
// writes them.
struct CheckedSettings::WorkingCopy
{
    explicit WorkingCopy(const QString &path);

    QString target;
    QTemporaryDir dir;
    QString copy;        // the working copy; empty when none could be made
    QByteArray original; // the file's bytes as read or as last saved
    bool existed = false;
    QString error; // why the settings cannot be saved
    bool broken = false; // a write of the copy was found cut: nothing more is saved
    bool told = false;   // a failed save() was answered to the caller
    int checks = 0;

    // The keys the bytes hold, read by a QSettings of its own.
    bool keysOf(const QByteArray &bytes, QStringList *keys, QString *why);
};

CheckedSettings::WorkingCopy::WorkingCopy(const QString &path)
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
    const QString name = dir.filePath(QStringLiteral("settings.ini"));
    QString why;
    if (existed && !saveWholeFile(name, original, &why)) {
        error = QStringLiteral("no working copy of the settings: %1").arg(why);
        return;
    }
    copy = name;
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
    : CheckedSettings(std::make_unique<WorkingCopy>(path), parent)
{
}

CheckedSettings::CheckedSettings(const QString &organization, const QString &application, QObject *parent)
    : CheckedSettings(settingsFileOf(organization, application), parent)
{
}

CheckedSettings::CheckedSettings(std::unique_ptr<WorkingCopy> copy, QObject *parent)
    : QSettings(copy->copy, QSettings::IniFormat, parent), m_copy(std::move(copy))
{
    if (!m_copy->copy.isEmpty() || !m_copy->existed)
        return;
    // No working copy: the settings are read all the same and kept in
    // memory only (a QSettings without a file writes nothing); save() fails.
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
    // Every key, whatever group the caller is in; its groups are entered
    // again afterwards, one level at a time as it entered them.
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
    if (status() != QSettings::NoError) {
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
