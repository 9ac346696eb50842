#pragma once
// A throw-away folder for a test's settings and files, removed afterwards.
#include <QTemporaryDir>

namespace tarntest {

class TempDir
{
public:
    TempDir();
    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }
    // Writes text into a file below the folder and returns its path.
    QString write(const QString &name, const QByteArray &content) const;

private:
    QTemporaryDir m_dir;
};

// The same size bytes each time, control characters among them: the content
// of a file overwritten with garbage.
QByteArray garbageBytes(int size);

} // namespace tarntest
