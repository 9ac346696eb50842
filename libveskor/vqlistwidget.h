#pragma once
#include "veskor_global.h"

#include <QListWidget>

// A list whose item texts are edited by double click.
class VESKOR_EXPORT VQListWidget : public QListWidget
{
    Q_OBJECT

public:
    explicit VQListWidget(QWidget *parent = nullptr);

signals:
    void Signal_itemTextChanged(QListWidgetItem *item);

public slots:
    void Slot_itemDoubleClicked(QListWidgetItem *item);
};
