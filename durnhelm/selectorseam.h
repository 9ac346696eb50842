#pragma once
// TEMPORARY SEAM: stands in for the publication chooser `Selector` of the
// widget library (libveskor) until that library is part of the build. It
// draws an empty area and never emits SignalSelected. Replace the include of
// this file by "selector.h" and link `veskor` to wire the real chooser in.
#include <QString>
#include <QWidget>

class Selector : public QWidget
{
    Q_OBJECT
public:
    explicit Selector(QWidget *parent = nullptr) : QWidget(parent) { setMinimumSize(200, 120); }

signals:
    void SignalSelected(QString name);
};
