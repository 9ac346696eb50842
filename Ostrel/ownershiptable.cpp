/*
 * Translates ownership modes through a small integer: text and stored values become a number, and
 * the number becomes text or a registry mode. The row writers hold a SortingPause while setting
 * cells, because a sorted QTableWidget can move a row as soon as one cell changes.
 */
#include "ownershiptable.h"

#include <QRegExp>
#include <QTableWidget>

QString OwnershipTable::modeText(int mode)
{
    switch (mode) {
    case 0:
        return QStringLiteral("Owner");
    case 1:
        return QStringLiteral("Local");
    default:
        return QStringLiteral("NotEntered");
    }
}

int OwnershipTable::modeNumber(const QString &text)
{
    const QString lower = text.toLower();
    // Tested first, so text holding both words, such as "Local owner", gives 0.
    if (lower.contains(QLatin1String("owner")))
        return 0;
    if (lower.contains(QLatin1String("local")))
        return 1;
    return 2;
}

int OwnershipTable::storedMode(const QVariant &value)
{
    bool ok = false;
    const int mode = value.toInt(&ok);
    // Other numbers pass unchanged: 7 stays 7 and becomes NotEntered only in modeText or
    // registryMode.
    return ok ? mode : 2;
}

PublicationRegistration::LASTCHANCEMODE OwnershipTable::registryMode(int mode)
{
    switch (mode) {
    case 0:
        return PublicationRegistration::Owner;
    case 1:
        return PublicationRegistration::Local;
    default:
        return PublicationRegistration::NotEntered;
    }
}

bool OwnershipTable::matches(const QString &pattern, const QString &name)
{
    QRegExp expression(pattern, Qt::CaseSensitive, QRegExp::Wildcard);
    return expression.isValid() && expression.exactMatch(name);
}

int OwnershipTable::appendRow(QTableWidget *table, const QString &name, const QString &mode)
{
    auto *nameItem = new QTableWidgetItem(name);
    {
        SortingPause pause(table);
        const int row = table->rowCount();
        table->insertRow(row);
        table->setItem(row, 0, nameItem);
        table->setItem(row, 1, new QTableWidgetItem(mode));
    }
    // The inner block has ended, so any re-sorting is done and the item knows its final row.
    return nameItem->row();
}

int OwnershipTable::setRow(QTableWidget *table, int row, const QString &name, const QString &mode)
{
    auto *nameItem = new QTableWidgetItem(name);
    {
        SortingPause pause(table);
        table->setItem(row, 0, nameItem);
        table->setItem(row, 1, new QTableWidgetItem(mode));
    }
    return nameItem->row();
}

void OwnershipTable::setMode(QTableWidget *table, int row, const QString &mode)
{
    // When sorted by mode, the row may move as the pause ends, leaving the caller's index stale.
    SortingPause pause(table);
    if (QTableWidgetItem *item = table->item(row, 1))
        item->setText(mode);
    else
        table->setItem(row, 1, new QTableWidgetItem(mode));
}

OwnershipTable::SortingPause::SortingPause(QTableWidget *table) : m_table(table), m_wasSorting(table->isSortingEnabled())
{
    if (m_wasSorting)
        m_table->setSortingEnabled(false);
}

OwnershipTable::SortingPause::~SortingPause()
{
    // A nested pause found sorting off and leaves it off for the outer one to restore.
    if (m_wasSorting)
        m_table->setSortingEnabled(true);
}
