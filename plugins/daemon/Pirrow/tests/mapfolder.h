#pragma once
// A throw-away folder for point maps whose path holds none of the texts the
// plugin looks for in its parameter lines ("IP", "CPU", "DEBUG", in any
// case): a "CONFIG=" line naming a file in it meets no other test of the
// plugin.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

class MapFolder
{
public:
    MapFolder()
    {
        for (int attempt = 0; attempt < 100; ++attempt) {
            m_dir.reset(new QTemporaryDir(QDir::tempPath() + QStringLiteral("/maps-XXXXXX")));
            const QString upper = m_dir->path().toUpper();
            if (m_dir->isValid() && !upper.contains(QLatin1String("IP")) && !upper.contains(QLatin1String("CPU"))
                && !upper.contains(QLatin1String("DEBUG")))
                return;
        }
        m_dir.reset();
    }
    bool isValid() const { return m_dir && m_dir->isValid(); }
    QString filePath(const QString &name) const { return m_dir->filePath(name); }
    // Writes content into name (no "IP", "CPU" or "DEBUG" in it) and gives its path.
    QString write(const QString &name, const QByteArray &content) const
    {
        QFile file(filePath(name));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return QString();
        file.write(content);
        return file.fileName();
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};
