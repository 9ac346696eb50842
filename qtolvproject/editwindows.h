#pragma once
// The IDE's text editor for one file: a source or header opened from the
// project tree, the project file itself, or the file of a clicked diagnostic.
// Always a window of its own (parent the main window). It knows the tree item
// that opened it and, for the diagnostics window, the main window; both are
// told when the window closes or goes away. Runs on the GUI thread.
#include <QMainWindow>
#include <QString>

class CodeEditor;
class ProjectQTreeWidgetItem;
class QAction;
class QCloseEvent;
class QMenu;
class QToolBar;
class TolvMainWindow;

class EditWindows : public QMainWindow
{
    Q_OBJECT

public:
    // Loads file when it is not empty.
    EditWindows(QWidget *parent, QString file);
    ~EditWindows() override;

    void SetTreeParent(ProjectQTreeWidgetItem *item) { treeParent = item; }
    void SetMainWindowParent(TolvMainWindow *window) { mainWindow = window; }
    ProjectQTreeWidgetItem *TreeParent() const { return treeParent; }

    // Cursor to the start of the 1-based line.
    void gotoLine(int line);
    // Shows fileName: nothing to do when it is the current file; otherwise
    // unsaved edits are offered for saving first, and false means the user
    // kept the current file.
    bool gotoFile(QString fileName);

    QString currentFile() const { return curFile; }
    CodeEditor *editor() const { return textEdit; }

public slots:
    void newFile();
    void open();
    bool save();
    bool saveAs();
    void find();
    void documentWasModified();

signals:
    // After every save to the current file, successful or not.
    void signal_saved();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void createActions();
    void createMenus();
    void createToolBars();
    void readSettings();
    void writeSettings();
    bool maybeSave();
    void loadFile(const QString &fileName);
    bool saveFile(const QString &fileName);
    void setCurrentFile(const QString &fileName);
    void detach();

    ProjectQTreeWidgetItem *treeParent = nullptr;
    TolvMainWindow *mainWindow = nullptr;
    CodeEditor *textEdit = nullptr;
    QString curFile;
    QString lastSearch;

    QMenu *fileMenu = nullptr;
    QMenu *editMenu = nullptr;
    QMenu *helpMenu = nullptr;
    QToolBar *fileToolBar = nullptr;
    QToolBar *editToolBar = nullptr;
    QAction *newAct = nullptr;
    QAction *openAct = nullptr;
    QAction *saveAct = nullptr;
    QAction *saveAsAct = nullptr;
    QAction *exitAct = nullptr;
    QAction *cutAct = nullptr;
    QAction *copyAct = nullptr;
    QAction *pasteAct = nullptr;
    QAction *searchAct = nullptr;
};
