/*
 * Writes test files below a temporary folder, creating parent folders as needed, and makes
 * repeatable junk data.
 */
#include "tempdir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tarntest {

TempDir::TempDir() : m_dir(QDir::tempPath() + QStringLiteral("/tarntest-XXXXXX")) {}

QString TempDir::write(const QString &name, const QByteArray &content) const
{
    const QString path = m_dir.filePath(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    f.write(content);
    return path;
}

QByteArray garbageBytes(int size)
{
    QByteArray bytes;
    bytes.reserve(size);
    // The same size gives the same bytes, starting 13, 180, 91; the pattern repeats after 256.
    for (int i = 0; i < size; ++i)
        bytes.append(char((i * 167 + 13) & 0xFF));
    return bytes;
}

} // namespace tarntest
