#pragma once
// Saving a whole file: the one way every program of the system replaces a
// file it writes whole (stores, exports, program and page files, settings).
//
// A save counts only when every write, the final flush, the sync to disk and
// the rename succeeded. Until then the content goes to a temporary file beside
// the target, named "<target>.<6 letters or digits>.saving"; a save that
// fails removes it and leaves the previous file whole, byte for byte, and
// says why. Qt's buffered QSaveFile is not enough: a content that fits its
// write buffer is written only inside commit(), which does not see that
// write fail and puts the empty temporary file in place.
//
// - The new file keeps the permissions of the file it replaces; a new file
//   gets 0666 less the umask, unless the caller names the permissions.
// - A symbolic link is followed: the file it points to is replaced.
// - A target that exists and is no regular file (a device such as /dev/null,
//   a pipe) is written in place.
// - A save holds a lock on its temporary file while it writes. Opening a save
//   removes the temporary files that earlier saves of the same target left
//   when they were killed (their lock ended with them), never the one of a
//   save still running, in this or another process, and nothing else.
//
// Not thread-safe: one FileSave is used by one thread at a time.
#include "platform_global.h"

#include <QByteArray>
#include <QFileDevice>
#include <QString>

#include <memory>

class QDataStream;
class QIODevice;
class QTextStream;

namespace tarn {

// The streaming form, for writers that write piece by piece (directly or
// through a QDataStream or QTextStream on device()):
//
//     tarn::FileSave save(path);
//     if (!save.open()) ... save.errorString()
//     QTextStream out(save.device());
//     out << ...;
//     if (!save.commit(out)) ... save.errorString()   // the old file is whole
class PLATFORM_EXPORT FileSave
{
public:
    explicit FileSave(const QString &fileName = QString());
    // A save that is still open is cancelled.
    ~FileSave();
    FileSave(const FileSave &) = delete;
    FileSave &operator=(const FileSave &) = delete;

    void setFileName(const QString &fileName);
    QString fileName() const;

    // Starts a save; false with the reason in errorString() when no
    // temporary file can be made (or the special file cannot be opened).
    bool open();
    bool open(QFileDevice::Permissions permissions);
    bool isOpen() const;

    // Where the content goes while the save is open (buffered). Every write
    // through it is checked; a failed or short write fails the save.
    QIODevice *device();
    // Writes bytes; false once any write of this save has failed.
    bool write(const QByteArray &bytes);
    // The file descriptor written while the save is open (-1 otherwise), for
    // a writer that writes through the C library instead of device(): it
    // writes through one of the two only, flushes its own stream, and calls
    // fail() when any of its writes failed, all before commit().
    int handle() const;
    // Marks the save as failed for a reason of the writer's own (a stream
    // that could not encode its data); commit() then keeps the old file.
    void fail(const QString &reason);
    bool failed() const;

    // Flushes and checks everything, syncs and puts the file in place. False
    // when anything failed: the temporary file is gone, the old file whole.
    bool commit();
    // The same after flushing the stream and checking its status.
    bool commit(QTextStream &stream);
    bool commit(QDataStream &stream);
    // Ends an open save without touching the target.
    void cancel();

    // The reason of the last failure (the system's text, such as "No space
    // left on device"); empty after a save that succeeded.
    QString errorString() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// The whole-content form: writes content to fileName as one checked save.
// False with the reason in *error when it failed; the old file is then whole.
PLATFORM_EXPORT bool saveWholeFile(const QString &fileName, const QByteArray &content, QString *error = nullptr);
// The same, the file getting exactly these permissions.
PLATFORM_EXPORT bool saveWholeFile(const QString &fileName, const QByteArray &content,
                                   QFileDevice::Permissions permissions, QString *error = nullptr);

} // namespace tarn
