/*
 * Mounts a small tmpfs over a temporary folder and uses up its space on demand. The constructor
 * either mounts it or leaves a reason, and fill and the destructor do nothing without the mount.
 * To fill, a spacer file first reserves the room to be kept, a filler file then grows until a
 * write is refused, and deleting the spacer gives that room back; release removes the filler.
 */
#include "fullfilesystem.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace tarntest {

namespace {

const char *const Filler = ".filler";
const char *const Spacer = ".spacer";

// Writes block after block until the filesystem refuses; true when it ended
// on a full filesystem.
bool writeUntilFull(const QByteArray &path, int blockSize)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    // Even creating the file can fail for lack of space, which counts as full.
    if (fd < 0)
        return errno == ENOSPC;
    const QByteArray block(blockSize, 'f');
    int error = 0;
    for (;;) {
        const ssize_t n = ::write(fd, block.constData(), size_t(block.size()));
        if (n < 0) {
            // Saved at once, since the close below may change errno. An interrupted write is tried
            // again, and a short one is simply followed by the next.
            error = errno;
            if (error == EINTR)
                continue;
            break;
        }
    }
    ::close(fd);
    return error == ENOSPC;
}

} // namespace

FullFilesystem::FullFilesystem(qint64 size, const QString &options)
{
    if (!m_dir.isValid()) {
        m_reason = QStringLiteral("no temporary folder for the small filesystem");
        return;
    }
    if (::geteuid() != 0) {
        m_reason = QStringLiteral("a small filesystem of the test's own is a tmpfs, which only root may mount");
        return;
    }
    const QByteArray where = QFile::encodeName(m_dir.path());
    QByteArray mountOptions = "size=" + QByteArray::number(size);
    if (!options.isEmpty())
        mountOptions += ',' + options.toLatin1();
    if (::mount("tmpfs", where.constData(), "tmpfs", MS_NOSUID | MS_NODEV, mountOptions.constData()) != 0) {
        m_reason = QStringLiteral("cannot mount a tmpfs on %1: %2").arg(m_dir.path(), QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    m_mounted = true;
}

// The body runs before m_dir is destroyed, so the mount is off the folder by the time
// QTemporaryDir removes it.
FullFilesystem::~FullFilesystem()
{
    if (!m_mounted)
        return;
    const QByteArray where = QFile::encodeName(m_dir.path());
    // A file a test still holds open keeps it busy: detached, it goes when
    // that file is closed.
    if (::umount2(where.constData(), 0) != 0)
        ::umount2(where.constData(), MNT_DETACH);
}

QString FullFilesystem::write(const QString &name, const QByteArray &content) const
{
    const QString path = m_dir.filePath(name);
    // QFile buffers, so a lack of space may show up no earlier than at flush. After a failure a
    // partial file can remain.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size()
        || !file.flush())
        return QString();
    return path;
}

bool FullFilesystem::fill(qint64 keepFree)
{
    if (!m_mounted)
        return false;
    const QByteArray spacer = QFile::encodeName(m_dir.filePath(QLatin1String(Spacer)));
    if (keepFree > 0) {
        // The spacer is written with real bytes before the filler grows, so that its pages are
        // taken and the filler cannot use them.
        const int fd = ::open(spacer.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        const QByteArray bytes(int(keepFree), 's');
        const bool written = ::write(fd, bytes.constData(), size_t(bytes.size())) == ssize_t(bytes.size());
        ::close(fd);
        if (!written)
            return false;
    }
    const QByteArray filler = QFile::encodeName(m_dir.filePath(QLatin1String(Filler)));
    // Pages first, then single bytes for what a page left.
    const bool full = writeUntilFull(filler, 4096) && writeUntilFull(filler, 1);
    if (keepFree > 0)
        ::unlink(spacer.constData());
    // The tolerance is there because space comes back in whole pages. With 4096-byte pages a
    // keepFree of 5000 frees two of them, 8192 bytes, which is within 5000 + 4095 = 9095.
    return full && freeBytes() <= keepFree + 4095;
}

bool FullFilesystem::release()
{
    QFile::remove(m_dir.filePath(QLatin1String(Spacer)));
    const QString filler = m_dir.filePath(QLatin1String(Filler));
    // A filler that was not there counts as released, so calling this twice is fine.
    return !QFile::exists(filler) || QFile::remove(filler);
}

qint64 FullFilesystem::freeBytes() const
{
    struct statvfs st;
    if (::statvfs(QFile::encodeName(m_dir.path()).constData(), &st) != 0)
        return -1;
    // f_bavail counts blocks of f_frsize bytes, hence the product.
    return qint64(st.f_bavail) * qint64(st.f_frsize);
}

} // namespace tarntest
