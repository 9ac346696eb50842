#include "wholefile.h"

#include <QSaveFile>

#include <cerrno>

bool writeWholeFile(const QString &fileName, const QByteArray &data, QString *error)
{
    QSaveFile file(fileName);
    // Unbuffered, so that a short write shows in write()'s result: a buffer
    // flushed only at commit() can lose its tail without an error.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        *error = file.errorString();
        return false;
    }
    errno = 0;
    const qint64 written = file.write(data);
    const int writeErrno = errno;
    if (written != data.size()) {
        // A partial write leaves no error in the file object; the system's
        // reason is in errno.
        *error = file.error() != QFileDevice::NoError && written < 0 ? file.errorString()
                                                                    : qt_error_string(writeErrno);
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}
