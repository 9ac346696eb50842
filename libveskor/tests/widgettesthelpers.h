#pragma once
// Shared steps of the widget library's tests: choosing a name in a selector
// the way an operator does, pointing at table cells, comparing stored values
// with their types.
#include <QAbstractItemView>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QTableView>
#include <QtTest>

#include "selector.h"
#include "subscription.h"

namespace veskortest {

inline QListWidget *nameList(QWidget *container)
{
    return container->findChild<QListWidget *>(QStringLiteral("listWidgetNames"));
}

inline QStringList listed(QWidget *container)
{
    QStringList out;
    QListWidget *list = nameList(container);
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

// Types the filter into the selector's filter line and presses Return.
inline void applyFilter(QWidget *container, const QString &pattern)
{
    auto *line = container->findChild<QLineEdit *>(QStringLiteral("lineEditReg"));
    line->setText(pattern);
    QTest::keyClick(line, Qt::Key_Return);
}

// Clicks the row of the name in the selector's list; false when it is not listed.
inline bool clickName(QWidget *container, const QString &name)
{
    QListWidget *list = nameList(container);
    const QList<QListWidgetItem *> items = list->findItems(name, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    if (items.isEmpty())
        return false;
    list->scrollToItem(items.first());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualItemRect(items.first()).center());
    return true;
}

// Filters the selector down to the name and clicks it.
inline bool chooseName(QWidget *container, const QString &name)
{
    applyFilter(container, name);
    return clickName(container, name);
}

inline QPoint cellCenter(QTableView *table, int row, int column)
{
    return table->visualRect(table->model()->index(row, column)).center();
}

// A point in the table's empty area below its rows.
inline QPoint belowRows(QTableView *table)
{
    return QPoint(10, table->viewport()->height() - 4);
}

inline void rightClick(QTableView *table, const QPoint &pos)
{
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, table->viewport()->mapToGlobal(pos));
    QApplication::sendEvent(table->viewport(), &event);
}

inline void leftClick(QTableView *table, int row, int column)
{
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cellCenter(table, row, column));
}

// Values compared with their types: 0.0 and 0 are different writes.
inline QString describe(const ZentVArray &values)
{
    QStringList parts;
    for (const QVariant &v : values)
        parts << QStringLiteral("%1:%2").arg(QString::fromLatin1(v.typeName()), v.toString());
    return parts.join(QLatin1Char(' '));
}

inline ZentVArray valuesOf(const QString &name)
{
    Subscription reader(name);
    return reader.RequestAllValues(0);
}

} // namespace veskortest
