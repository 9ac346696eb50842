/*
 * Replaces a file by writing a locked temporary file beside it and renaming that over the target
 * once the content is on disk. start() finds the real target, clears old leftovers and opens the
 * temporary file; the content then goes through CheckedFile or straight to the descriptor.
 * commit() collects the failures noted on the way before it syncs, closes and renames. Failures of
 * start() and commit() end in stop(), which discards the temporary file and keeps the reason for
 * errorString(). A target that is no regular file skips the temporary file, the sync and the
 * rename.
 */
#include "filesave.h"

#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTextStream>

#include <cerrno>
#include <cstdio>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarn {

namespace {

const QByteArray Suffix = QByteArrayLiteral(".saving");
// createTemporary() builds names from this length and the suffix, and isTemporaryOf() recognises
// them by the same two; change them together.
constexpr int RandomLength = 6;

QString systemError(int error)
{
    return error != 0 ? qt_error_string(error) : QStringLiteral("the write was cut short");
}

// A file device that remembers the first write that failed or fell short:
// QFileDevice clears its error at each write, and a short write sets none.
class CheckedFile : public QFile
{
public:
    QString failure;

protected:
    qint64 writeData(const char *data, qint64 len) override
    {
        // Cleared first, so that a short write that sets no error is not blamed on an older one.
        errno = 0;
        const qint64 written = QFile::writeData(data, len);
        if (written != len && failure.isEmpty()) {
            // Copied at once, because the calls that build the message may change errno.
            const int error = errno;
            failure = written < 0 && QFile::error() != QFileDevice::NoError ? QFile::errorString() : systemError(error);
        }
        return written;
    }
};

// Qt's Owner and User flags both map to the owner bits: ReadOwner, WriteOwner and ReadGroup
// together give 0640.
mode_t modeOf(QFileDevice::Permissions p)
{
    mode_t mode = 0;
    if (p & (QFileDevice::ReadOwner | QFileDevice::ReadUser))
        mode |= S_IRUSR;
    if (p & (QFileDevice::WriteOwner | QFileDevice::WriteUser))
        mode |= S_IWUSR;
    if (p & (QFileDevice::ExeOwner | QFileDevice::ExeUser))
        mode |= S_IXUSR;
    if (p & QFileDevice::ReadGroup)
        mode |= S_IRGRP;
    if (p & QFileDevice::WriteGroup)
        mode |= S_IWGRP;
    if (p & QFileDevice::ExeGroup)
        mode |= S_IXGRP;
    if (p & QFileDevice::ReadOther)
        mode |= S_IROTH;
    if (p & QFileDevice::WriteOther)
        mode |= S_IWOTH;
    if (p & QFileDevice::ExeOther)
        mode |= S_IXOTH;
    return mode;
}

bool isRandomPart(const QByteArray &text)
{
    if (text.size() != RandomLength)
        return false;
    for (const char c : text) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

// "<base>.XXXXXX.saving": a temporary file of a save of base.
bool isTemporaryOf(const QByteArray &name, const QByteArray &base)
{
    // For base "a.txt" the prefix is 6 and the full length 6 + 6 + 7 = 19, as in
    // "a.txt.Ab3dE9.saving". The length is tested first, which keeps at(base.size()) in range.
    const int prefix = base.size() + 1;
    return name.size() == prefix + RandomLength + Suffix.size() && name.startsWith(base) && name.at(base.size()) == '.'
           && name.endsWith(Suffix) && isRandomPart(name.mid(prefix, RandomLength));
}

bool lockFile(int fd, int how)
{
    // A signal can interrupt the wait for a lock, so it is tried again. With LOCK_NB a held lock
    // returns false at once.
    int rc;
    do
        rc = ::flock(fd, how);
    while (rc != 0 && errno == EINTR);
    return rc == 0;
}

// Removes the temporary files of earlier saves of target that nobody holds:
// a running save keeps its file locked, a killed one lost its lock with its
// process. The lock is taken before the file is removed, so a save that made
// its file just now and has not locked it yet finds it gone and makes another.
void removeLeftovers(const QByteArray &target)
{
    const int slash = target.lastIndexOf('/');
    // "x" gives ".", "/x" gives "/" and "/a/x" gives "/a". Without a slash the index is -1, so
    // base is the whole name.
    const QByteArray dir = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : target.left(slash);
    const QByteArray base = target.mid(slash + 1);
    DIR *listing = ::opendir(dir.constData());
    if (!listing)
        return;
    while (const dirent *entry = ::readdir(listing)) {
        const QByteArray name(entry->d_name);
        if (!isTemporaryOf(name, base))
            continue;
        const QByteArray path = dir + '/' + name;
        // O_NOFOLLOW refuses a symbolic link, and O_NONBLOCK keeps a pipe with a matching name
        // from blocking the open.
        const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat held, named;
        // The non-blocking lock fails while a running save holds the file. The name is looked up
        // again after the lock, and device and inode must match, because it may have come to mean
        // another file since the open.
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_nlink == 1 && lockFile(fd, LOCK_EX | LOCK_NB)
            && ::lstat(path.constData(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino)
            ::unlink(path.constData());
        ::close(fd);
    }
    ::closedir(listing);
}

// Makes and locks a new temporary file beside target; -1 with errno set
// when none can be made.
int createTemporary(const QByteArray &target, QByteArray *name)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray candidate = target + '.';
        // sizeof counts the closing zero byte, so the bound is 62 and the index runs from 0 to 61.
        for (int i = 0; i < RandomLength; ++i)
            candidate += letters[QRandomGenerator::global()->bounded(int(sizeof letters) - 1)];
        candidate += Suffix;
        // 0666 less the umask, as any new file.
        const int fd = ::open(candidate.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return -1;
        }
        // A file system without locks gets none; its leftovers are then
        // never taken for a killed save's.
        struct stat st;
        // The lock waits for a removeLeftovers() that got there first, and that one unlinks before
        // it closes. A link count of 0 read after the lock thus means the name is gone and a
        // rename would fail.
        if (lockFile(fd, LOCK_EX) && ::fstat(fd, &st) == 0 && st.st_nlink == 0) {
            // Removed as a leftover between its making and the lock.
            ::close(fd);
            continue;
        }
        *name = candidate;
        return fd;
    }
    // Set again, since the close() in an earlier round may have changed errno.
    errno = EEXIST;
    return -1;
}

} // namespace

struct FileSave::Private
{
    QString fileName;
    QByteArray target;    // the file replaced (a link's target)
    QByteArray temporary; // empty while a special file is written in place
    // Owned here and only lent to file, so that commit() can sync and close it itself and see both
    // results.
    int fd = -1;
    bool open = false;
    CheckedFile file;
    QString failure; // the writer's own
    QString error;

    bool start(const QFileDevice::Permissions *permissions);
    bool stop(const QString &why);
    void discard();
};

// Callers build the reason from errno in the argument, before discard() makes system calls that
// change it.
bool FileSave::Private::stop(const QString &why)
{
    discard();
    error = why;
    return false;
}

void FileSave::Private::discard()
{
    // Closing the device flushes its buffer, so the descriptor must still be open at this point.
    if (file.isOpen())
        file.close();
    if (fd >= 0)
        ::close(fd);
    fd = -1;
    if (!temporary.isEmpty())
        ::unlink(temporary.constData());
    // With the name and descriptor reset, a repeated discard() closes and unlinks nothing.
    temporary.clear();
    open = false;
}

bool FileSave::Private::start(const QFileDevice::Permissions *permissions)
{
    // Opening again drops a save still in progress, together with its temporary file.
    discard();
    error.clear();
    failure.clear();
    file.failure.clear();
    if (fileName.isEmpty())
        return stop(QStringLiteral("no file name"));
    const QFileInfo info(fileName);
    // Following the link here puts the temporary file beside the real file, so the rename replaces
    // that file and the link stays.
    target = QFile::encodeName(info.isSymLink() ? info.symLinkTarget() : fileName);

    struct stat st;
    const bool exists = ::stat(target.constData(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        // temporary stays empty on this path, which is how commit() knows the content was written
        // in place.
        fd = ::open(target.constData(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            return stop(systemError(errno));
    } else {
        removeLeftovers(target);
        fd = createTemporary(target, &temporary);
        if (fd < 0)
            return stop(systemError(errno));
        // Named permissions win over those of the old file. With neither, the mode from the
        // creation stays. fchmod() is needed because the umask does not cut its mode.
        const bool setMode = permissions || exists;
        const mode_t mode = permissions ? modeOf(*permissions) : (st.st_mode & 07777);
        if (setMode && ::fchmod(fd, mode) != 0)
            return stop(systemError(errno));
    }
    if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::DontCloseHandle))
        return stop(file.errorString());
    open = true;
    return true;
}

FileSave::FileSave(const QString &fileName) : d(new Private)
{
    d->fileName = fileName;
}

FileSave::~FileSave()
{
    d->discard();
}

void FileSave::setFileName(const QString &fileName)
{
    // An open save keeps its target; the new name counts from the next open().
    d->fileName = fileName;
}

QString FileSave::fileName() const
{
    return d->fileName;
}

bool FileSave::open()
{
    return d->start(nullptr);
}

bool FileSave::open(QFileDevice::Permissions permissions)
{
    return d->start(&permissions);
}

bool FileSave::isOpen() const
{
    return d->open;
}

QIODevice *FileSave::device()
{
    return &d->file;
}

int FileSave::handle() const
{
    return d->open ? d->fd : -1;
}

bool FileSave::write(const QByteArray &bytes)
{
    if (!d->open) {
        fail(QStringLiteral("the file is not open"));
        return false;
    }
    // The device buffers, so true means no failure is known yet; a full disk may show up only in
    // commit().
    d->file.write(bytes);
    return !failed();
}

void FileSave::fail(const QString &reason)
{
    // The first reason stays. start() clears it, so a failure marked before open() is lost.
    if (d->failure.isEmpty())
        d->failure = reason;
}

bool FileSave::failed() const
{
    return !d->failure.isEmpty() || !d->file.failure.isEmpty();
}

bool FileSave::commit()
{
    if (!d->open)
        return d->stop(d->failure.isEmpty() ? QStringLiteral("the file is not open") : d->failure);
    QString why;
    if (!d->file.flush())
        why = d->file.errorString();
    // QFile may have cleared an earlier write error by now, so the one CheckedFile kept is asked
    // as well, then the writer's own.
    if (why.isEmpty())
        why = d->file.failure;
    if (why.isEmpty())
        why = d->failure;
    if (!why.isEmpty())
        return d->stop(why);
    d->file.close();
    const bool inPlace = d->temporary.isEmpty();
    // Synced before the rename, so that after a crash the target's name does not stand for content
    // that never reached the disk.
    if (!inPlace && ::fsync(d->fd) != 0)
        return d->stop(systemError(errno));
    const int fd = d->fd;
    // Forgotten before the close, so that stop() does not close the same number twice when close()
    // fails.
    d->fd = -1;
    if (::close(fd) != 0)
        return d->stop(systemError(errno));
    if (!inPlace && ::rename(d->temporary.constData(), d->target.constData()) != 0)
        return d->stop(systemError(errno));
    // The name no longer exists after the rename; clearing it leaves the destructor nothing to
    // unlink.
    d->temporary.clear();
    d->open = false;
    d->error.clear();
    return true;
}

bool FileSave::commit(QTextStream &stream)
{
    // The text stream has a buffer of its own, which must reach the device before commit() flushes
    // that.
    stream.flush();
    if (stream.status() != QTextStream::Ok)
        fail(QStringLiteral("the text could not be written"));
    return commit();
}

bool FileSave::commit(QDataStream &stream)
{
    // A data stream writes straight to its device, so its status is checked without a flush.
    if (stream.status() != QDataStream::Ok)
        fail(QStringLiteral("the data could not be written"));
    return commit();
}

void FileSave::cancel()
{
    d->discard();
}

QString FileSave::errorString() const
{
    return d->error;
}

namespace {
bool saveContent(FileSave &save, bool opened, const QByteArray &content, QString *error)
{
    // After a failed open, commit() would replace the reason with "the file is not open". The
    // result of write() can be ignored, since commit() reports its failure.
    if (opened) {
        save.write(content);
        if (save.commit())
            return true;
    }
    if (error)
        *error = save.errorString();
    return false;
}
} // namespace

bool saveWholeFile(const QString &fileName, const QByteArray &content, QString *error)
{
    FileSave save(fileName);
    return saveContent(save, save.open(), content, error);
}

bool saveWholeFile(const QString &fileName, const QByteArray &content, QFileDevice::Permissions permissions,
                   QString *error)
{
    FileSave save(fileName);
    return saveContent(save, save.open(permissions), content, error);
}

} // namespace tarn
