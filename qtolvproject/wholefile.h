#pragma once
// Writes a file completely or not at all: the bytes go to a temporary file
// beside it, which takes the file's place only when every byte was written.
// A short write (a full disk, a file-size limit) counts as a failure, and the
// old file stays as it was.
#include <QByteArray>
#include <QString>

// False with the reason in *error when the file could not be written.
bool writeWholeFile(const QString &fileName, const QByteArray &data, QString *error);
