#pragma once
// The IDE's main window: the project tree of the open project file, the
// build through the compiler and the linker with its output pane and
// diagnostics list, the editor windows opened from the tree and from the
// diagnostics, and the commands of the menus. Runs on the GUI thread; a build
// blocks it while each tool runs (up to the tool time limit per wait).
#include <QMainWindow>
#include <QString>
#include <QStringList>

class EditWindows;
class ProjectQTreeWidgetItem;
class QCloseEvent;
class QModelIndex;
class QPlainTextEdit;
class QProcess;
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

    // The folder of the compiler and the linker, which is also the working
    // folder of a project without output file: the IDE's own folder unless
    // set otherwise.
    void setToolFolder(const QString &folder) { toolFolder = folder; }
    QString ToolFolder() const;
    // How long a tool may take to start, and then to finish (30000 ms).
    void setToolTimeout(int ms) { toolTimeoutMs = ms; }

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
    // Asks for a project file and opens it.
    void slot_newProject();
    // Opens the project: reads it into the tree and opens its editor window.
    void slot_openNewProject(QString fileName);
    // The New Project dialog.
    void slot_importFilesToProject();
    void slot_currentItemClicked(QTreeWidgetItem *current, int column);
    void slot_showContextMenu(const QPoint &pos);
    void slot_about();
    void slot_notImplemented();
    void slot_preference();
    void slot_ftp();
    void slot_helptolv();
    void slot_viewAll();

    // Compiles and links the project.
    void slot_build();
    void slot_readErrors();
    void slot_readNormal();
    void slot_endCompile(int exitCode);
    // Opens the file of the current diagnostic at its line.
    void on_listWidgetErrors_clicked(const QModelIndex &index);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // Runs one tool to its end; false (with the reason in the pane) when it
    // could not start, crashed or overran the time limit.
    bool runTool(const QString &program, const QStringList &arguments);
    void appendOutput(const QString &text);
    void echoArguments(const QStringList &arguments);
    void openWith(const QStringList &files);

    Ui::TolvMainWindow *ui;
    QString projectFile;
    EditWindows *errorFiles = nullptr;
    QProcess *compilerProcess = nullptr;
    QPlainTextEdit *messageDisplay = nullptr;
    QString toolFolder;
    int toolTimeoutMs = 30000;
};
