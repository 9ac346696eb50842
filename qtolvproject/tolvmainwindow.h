#pragma once
// The IDE's main window: the project tree of the open project file, the
// editor windows opened from it and the diagnostics window. Runs on the GUI
// thread.
#include <QMainWindow>
#include <QString>
#include <QStringList>

class EditWindows;
class ProjectQTreeWidgetItem;
class QTreeWidgetItem;

namespace Ui {
class TolvMainWindow;
}

class TolvMainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit TolvMainWindow(QWidget *parent = nullptr);
    ~TolvMainWindow() override;

    // Applies the tokens of one project-file line ("key", "+=" or "=",
    // values) to the tree; consumes them from the front of the list.
    void SyncProjectList(QStringList &list);
    // Takes every child of tree and deletes it.
    void ClearTreeItemChildren(ProjectQTreeWidgetItem *tree);
    // A new item with the text appended as the last child of tree.
    ProjectQTreeWidgetItem *AddToProjectTree(QTreeWidgetItem *tree, const QString &NewItem);
    QTreeWidgetItem *AddToProjectTree(QTreeWidgetItem *tree, QTreeWidgetItem *NewItem);
    // The texts of the children of tree, in order.
    QStringList GetTreeCommandLine(ProjectQTreeWidgetItem *tree);

    // The editor window that shows the file of a clicked diagnostic.
    void SetErrorWindow(EditWindows *window) { errorFiles = window; }
    EditWindows *ErrorWindow() const { return errorFiles; }

    // The project file as it was chosen (not made absolute).
    QString ProjectFile() const { return projectFile; }
    void SetProjectFile(const QString &fileName) { projectFile = fileName; }

    // The fixed items of the project tree: "Headers", "Sources", "Projects"
    // and, below "Projects", "Include Path" and "Output File".
    ProjectQTreeWidgetItem *headers = nullptr;
    ProjectQTreeWidgetItem *srcs = nullptr;
    ProjectQTreeWidgetItem *projects = nullptr;
    ProjectQTreeWidgetItem *includepaths = nullptr;
    ProjectQTreeWidgetItem *outputfile = nullptr;

public slots:
    // Reads the project file into the tree (it only reads, despite its name).
    void slot_saveProjectFile();

private:
    Ui::TolvMainWindow *ui;
    QString projectFile;
    EditWindows *errorFiles = nullptr;
};
