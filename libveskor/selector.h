#pragma once
#include "veskor_global.h"

#include <QModelIndex>
#include <QString>
#include <QWidget>

class QListWidgetItem;
class Ui_Selector;

// The chooser of a publication name: a wildcard filter line, a description
// box and the sorted list of every name that can be subscribed and matches
// the filter, kept current from the process's publication registry. A click
// on a name emits SignalSelected.
class VESKOR_EXPORT Selector : public QWidget
{
    Q_OBJECT
public:
    explicit Selector(QWidget *parent = nullptr);
    ~Selector() override;

    // Rebuilds the list from the registry's possible names.
    void loadDialog();
    // Lists the name when it matches the filter in force.
    void loadDialog(QString name);
    // Clears the list.
    void unloadDialog();
    // Removes the rows that show exactly this name.
    void unloadDialog(QString name);

signals:
    void SignalSelected(QString name);

public slots:
    void SlotNewPossiblePublication(QString name);
    void SlotLostPossiblePublication(QString name);
    void on_lineEditReg_returnPressed();
    // The same as Return in the filter line, for callers with a button of their own.
    void on_pushButtonEnter_clicked();
    void SlotNewDesc(QString text);
    void on_listWidgetNames_clicked(QModelIndex index);
    void on_listWidgetNames_itemDoubleClicked(QListWidgetItem *item);

private:
    Ui_Selector *ui;
    QString req;
};
