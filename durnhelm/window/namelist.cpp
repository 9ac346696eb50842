/*
 * Counts repeated names in a sorted map and signals just the first arrival and the last departure
 * of each.
 */
#include "namelist.h"

#include <QRegularExpression>

NameList::NameList(QObject *parent) : QObject(parent) {}

void NameList::add(const QString &name)
{
    auto it = m_counts.find(name);
    if (it != m_counts.end()) {
        ++it.value();
        return;
    }
    m_counts.insert(name, 1);
    emit nameChanged(name, true);
}

void NameList::remove(const QString &name)
{
    auto it = m_counts.find(name);
    if (it == m_counts.end())
        return;
    if (--it.value() <= 0) {
        // Erased before the signal, so a slot that reads counts() no longer finds the name.
        m_counts.erase(it);
        emit nameChanged(name, false);
    }
}

QStringList NameList::matching(const QString &pattern) const
{
    // Not just a shortcut: as a converted wildcard, "*" stops at a slash and would miss "a/b".
    if (pattern == QLatin1String("*"))
        return m_counts.keys();
    const QRegularExpression expression(QRegularExpression::wildcardToRegularExpression(pattern));
    QStringList names;
    for (auto it = m_counts.constBegin(); it != m_counts.constEnd(); ++it) {
        if (expression.match(it.key()).hasMatch())
            names << it.key();
    }
    return names;
}
