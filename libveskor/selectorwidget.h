#pragma once
#include "veskor_global.h"

#include <QModelIndex>
#include <QString>
#include <QWidget>

class SubscriptionAbstractTableModel;
class Ui_SelectorWidget;

// A publication selector above a table of the selected name's values. With
// input switched on, a click on a row asks for a new value and writes it.
class VESKOR_EXPORT SelectorWidget : public QWidget
{
    Q_OBJECT
public:
    explicit SelectorWidget(QWidget *parent = nullptr);
    ~SelectorWidget() override;

    virtual void setInput(bool on);

signals:
    void SignalTagSelected(QString tagname);
    void SignalEditThisTag(QString tagname, int row);

public slots:
    void SlotTagSelected(QString name);
    void on_tableViewValues_clicked(QModelIndex index);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    Ui_SelectorWidget *ui;
    QString selectedTagName;
    SubscriptionAbstractTableModel *subscriber = nullptr;
    bool doInput = false;
};
