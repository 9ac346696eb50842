#pragma once
// The viewer's list of local names: the standard copy key puts every name of
// the list on the clipboard, one per line; every other key does nothing.
//
// Runs: in the GUI thread.
#include <QListWidget>

class TagQListWidget : public QListWidget
{
    Q_OBJECT
public:
    explicit TagQListWidget(QWidget *parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent *event) override;
};
