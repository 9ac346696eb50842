#pragma once
#include "veskor_global.h"

#include <QListWidget>

// A list whose items take an HTML file name chosen by double click.
class VESKOR_EXPORT VFQListWidget : public QListWidget
{
    Q_OBJECT

public:
    explicit VFQListWidget(QWidget *parent = nullptr);

signals:
    void Signal_itemTextChanged(QListWidgetItem *item);

public slots:
    void Slot_itemDoubleClicked(QListWidgetItem *item);
};
