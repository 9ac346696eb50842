#pragma once
// One entry of a remote folder listing, as the FTP client reports it: name,
// size, owner, group, time of the last change and whether it is a folder or
// a file. A plain value; an entry made with the default constructor is not
// valid.
#include <QDateTime>
#include <QMetaType>
#include <QString>

class QUrlInfo
{
public:
    QUrlInfo() = default;

    bool isValid() const { return m_valid; }
    QString name() const { return m_name; }
    qint64 size() const { return m_size; }
    QString owner() const { return m_owner; }
    QString group() const { return m_group; }
    QDateTime lastModified() const { return m_lastModified; }
    bool isDir() const { return m_dir; }
    bool isFile() const { return m_file; }

    void setName(const QString &name);
    void setSize(qint64 size) { m_size = size; }
    void setOwner(const QString &owner) { m_owner = owner; }
    void setGroup(const QString &group) { m_group = group; }
    void setLastModified(const QDateTime &time) { m_lastModified = time; }
    void setDir(bool dir) { m_dir = dir; }
    void setFile(bool file) { m_file = file; }

    bool operator==(const QUrlInfo &other) const;
    bool operator!=(const QUrlInfo &other) const { return !(*this == other); }

private:
    bool m_valid = false;
    QString m_name;
    qint64 m_size = 0;
    QString m_owner;
    QString m_group;
    QDateTime m_lastModified;
    bool m_dir = false;
    bool m_file = false;
};
Q_DECLARE_METATYPE(QUrlInfo)
