#pragma once
#include "veskor_global.h"

#include <QAction>
#include <QString>

// A toolbar action whose icon is loaded from a file path.
class VESKOR_EXPORT VActionItem : public QAction
{
    Q_OBJECT

public:
    VActionItem(QString iconFile, QObject *parent = nullptr);
};
