/*
 * Gives a toolbar action its icon from an image file.
 */
#include "vactionitem.h"

#include <QIcon>

VActionItem::VActionItem(QString iconFile, QObject *parent)
    : QAction(parent)
{
    QIcon icon;
    icon.addFile(iconFile, QSize(), QIcon::Normal, QIcon::Off);
    setIcon(icon);
}
