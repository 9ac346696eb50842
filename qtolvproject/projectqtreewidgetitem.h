#pragma once
// An entry of the IDE's project tree, with the editor window opened for it.
// Item and window point at each other; whichever goes first tells the other.
#include <QTreeWidgetItem>

class EditWindows;

class ProjectQTreeWidgetItem : public QTreeWidgetItem
{
public:
    explicit ProjectQTreeWidgetItem(int type = 0);
    ~ProjectQTreeWidgetItem() override;

    // The editor window opened for this item (not owned), or null.
    void SetHelper(EditWindows *window) { editHelper = window; }
    EditWindows *GetHelper() const { return editHelper; }

private:
    EditWindows *editHelper = nullptr;
};
