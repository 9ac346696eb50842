#pragma once
// The source-level debugger of one interpreter instance: the program's source
// files in a code editor with breakpoint marks, a tree of the files read with
// their breakpoints, the position the program has reached, the values of the
// instruction just executed and the program's print output; Go (F5), Single
// Step (F10), Reset (F1) and breakpoint toggling (F9). The window only sends
// requests to the Interpreters the plugin wired to it and shows what they
// report. Closing it asks the host to end the instance.
//
// Thread: the host's thread that loads the plugins, as the Interpreters.
#include "zentvarray.h"

#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>

class CodeEditor;
class QCloseEvent;
class QTreeWidgetItem;
class TLex;
class Ui_DebugWindow;

class DebugWindow : public QWidget
{
    Q_OBJECT
public:
    // Tree item types.
    enum { FileItem = 10, BreakPointItem = 1000 };
    // The largest source file the window reads.
    static constexpr qint64 MaxSourceBytes = 16 * 1024 * 1024;
    // The print list keeps this many lines.
    static constexpr int PrintLines = 10;

    DebugWindow(TLex *plugin, int uniqueId, QWidget *parent);
    ~DebugWindow() override;

signals:
    // The breakpoint lines of every file read, to the Interpreters.
    void signalSetBreakPoints(QMap<QString, QHash<int, int>> points);
    // The breakpoint lines of the file shown, to the editor.
    void signalSetCurrentFileBreakPoints(QHash<int, int> points);
    void signalReset();
    void signalGo();
    void signalStep();
    // Asks the host to end the instance.
    void signal_UnLoadUsFromThread(int uniqueId);

public slots:
    // Reads and shows a source file. Only a regular file up to
    // MaxSourceBytes is read; anything else gets a warning box and leaves
    // the window as it was.
    void slotLoadfile(QString FileName);
    void slotDisplayLocalValues(QString filename, int lineNumber, ZentVArray s1, ZentVArray s2, ZentVArray s3);
    void slotDisplayAboutToDoValues(QString filename, int lineNumber);
    void DisplayPrint(QVariant v);
    void DisplayAllFiles(QStringList files);
    void on_toolButtonBreakPoint_clicked();
    void on_toolButtonReset_clicked();
    void on_toolButtonSingleStep_clicked();
    void on_toolButtonGo_clicked();
    void on_treeWidgetBPS_itemClicked(QTreeWidgetItem *item, int column);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void setPosition(const QString &file, int line);
    QTreeWidgetItem *fileItem(const QString &path) const;
    QList<QTreeWidgetItem *> fileItems() const;
    static QHash<int, int> breakPointsOf(const QTreeWidgetItem *file);
    // Reads a regular file of at most MaxSourceBytes as UTF-8 text; false
    // with the reason in error otherwise.
    static bool readSource(const QString &path, QString *text, QString *error);
    void warnUnreadable(const QString &path, const QString &error);

    QString fileName;
    CodeEditor *textEdit = nullptr;
    TLex *vparent = nullptr;
    int uniqueId = 0;
    Ui_DebugWindow *ui = nullptr;
};
