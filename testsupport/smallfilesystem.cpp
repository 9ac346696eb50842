/*
 * Mounts a tmpfs for a test and controls its free space through one filler file. The constructor
 * makes a new folder and mounts on it, leaving a reason in m_why if it cannot; fill() and
 * release() then grow and remove the filler, and do nothing without a mount. The destructor
 * unmounts before it removes the folder.
 */
#include "smallfilesystem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace tarntest {

namespace {

const char kFiller[] = "filler";

// True only if the tool ended by itself within 30 seconds with exit code 0. Output and errors
// arrive merged, so a failed mount can quote the tool's message.
bool runTool(const QString &program, const QStringList &arguments, QString *output)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    const bool ok = process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit &&
                    process.exitCode() == 0;
    if (output)
        *output = QString::fromLocal8Bit(process.readAll()).trimmed();
    return ok;
}

} // namespace

SmallFilesystem::SmallFilesystem(qint64 bytes, const QString &options)
{
    if (geteuid() != 0) {
        m_why = QStringLiteral("a full disk needs a small filesystem of the test's own: mounting a tmpfs needs root");
        return;
    }
    const QString base = QDir::tempPath() + QStringLiteral("/smallfs-%1-").arg(QCoreApplication::applicationPid());
    for (int i = 0; m_path.isEmpty() && i < 1000; ++i) {
        // mkdir fails on a name that exists, so success means the folder is new and belongs to
        // this object alone.
        if (QDir().mkdir(base + QString::number(i)))
            m_path = base + QString::number(i);
    }
    if (m_path.isEmpty()) {
        m_why = QStringLiteral("no folder to mount a tmpfs on below %1").arg(QDir::tempPath());
        return;
    }
    QString mountOptions = QStringLiteral("size=%1").arg(bytes);
    if (!options.isEmpty())
        mountOptions += QLatin1Char(',') + options;
    QString output;
    m_mounted = runTool(QStringLiteral("mount"),
                        {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"), mountOptions,
                         QStringLiteral("tmpfs"), m_path},
                        &output);
    if (!m_mounted) {
        m_why = QStringLiteral("mount -t tmpfs on %1 failed: %2").arg(m_path, output);
        QDir().rmdir(m_path);
    }
}

SmallFilesystem::~SmallFilesystem()
{
    if (m_mounted && !runTool(QStringLiteral("umount"), {m_path}, nullptr))
        runTool(QStringLiteral("umount"), {QStringLiteral("-l"), m_path}, nullptr);
    // rmdir removes only an empty folder, so nothing is deleted if the mount is still in place.
    if (!m_path.isEmpty())
        QDir().rmdir(m_path);
}

QString SmallFilesystem::filePath(const QString &name) const
{
    return m_path + QLatin1Char('/') + name;
}

bool SmallFilesystem::fill(qint64 leaveFree)
{
    if (!m_mounted)
        return false;
    // Appending lets a later call go on from the filler's present end.
    const int fd = ::open(QFile::encodeName(filePath(QLatin1String(kFiller))).constData(),
                          O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // Pages first, then single bytes for what is left of the last page.
    static const char zeros[4096] = {};
    bool full = false;
    for (const size_t chunk : {sizeof zeros, size_t(1)}) {
        for (;;) {
            const ssize_t written = ::write(fd, zeros, chunk);
            if (written > 0)
                continue;
            // Only the last round, of single bytes, decides the result; any end other than ENOSPC
            // does not count as full.
            full = written < 0 && errno == ENOSPC;
            break;
        }
    }
    const off_t size = ::lseek(fd, 0, SEEK_END);
    if (full && leaveFree > 0)
        full = size >= leaveFree && ::ftruncate(fd, size - off_t(leaveFree)) == 0;
    ::close(fd);
    return full;
}

bool SmallFilesystem::release()
{
    return m_mounted && QFile::remove(filePath(QLatin1String(kFiller)));
}

qint64 SmallFilesystem::freeBytes() const
{
    struct statvfs info;
    // -1 marks a failure, since 0 is a valid answer on a full disk.
    if (!m_mounted || statvfs(QFile::encodeName(m_path).constData(), &info) != 0)
        return -1;
    return qint64(info.f_bavail) * qint64(info.f_frsize);
}

} // namespace tarntest
