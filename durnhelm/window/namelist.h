#pragma once
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

// The names of the publications known to a window, each with the number of
// its current announcements (by the local registry and by each peer; a name
// announced twice counts twice).
class NameList : public QObject
{
    Q_OBJECT
public:
    explicit NameList(QObject *parent = nullptr);

    // A known name is counted up; a new one enters with 1.
    void add(const QString &name);
    // Counted down; at 0 the name leaves. An unknown name is ignored.
    void remove(const QString &name);
    // In key order: every name for "*", else those that match the pattern as
    // a case-sensitive wildcard over the whole name.
    QStringList matching(const QString &pattern) const;
    const QMap<QString, int> &counts() const { return m_counts; }

signals:
    // A name entered (true) or left (false) the list.
    void nameChanged(QString name, bool entered);

private:
    QMap<QString, int> m_counts;
};
