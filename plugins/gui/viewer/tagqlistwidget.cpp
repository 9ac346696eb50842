/*
 * Copies the text of all rows, in row order and whatever the selection, to the clipboard on the
 * standard copy key, and swallows other key presses.
 */
#include "tagqlistwidget.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QStringList>

TagQListWidget::TagQListWidget(QWidget *parent) : QListWidget(parent) {}

void TagQListWidget::keyPressEvent(QKeyEvent *event)
{
    // Consumed either way: the list's own keyboard handling never runs.
    event->accept();
    if (!event->matches(QKeySequence::Copy))
        return;
    QStringList names;
    names.reserve(count());
    for (int row = 0; row < count(); ++row)
        names << item(row)->text();
    QApplication::clipboard()->setText(names.join(QLatin1Char('\n')));
}
