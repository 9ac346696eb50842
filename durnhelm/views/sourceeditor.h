#pragma once
#include <QDockWidget>
#include <QString>

class Highlighter;
class Ui_SourceEditor;

// Read-only view of the edited page's HTML, docked at the bottom of the main
// window while edit mode is on. Edit mode finds an element's markup in it and
// checks there whether a new element id is already taken.
class SourceEditor : public QDockWidget
{
    Q_OBJECT

public:
    explicit SourceEditor(QWidget *parent = nullptr);
    ~SourceEditor() override;

    void setEditorContent(QString text);
    QString editorContent();
    // Selects the first occurrence of text, ignoring case, and scrolls to it.
    bool findText(QString text);

private:
    Ui_SourceEditor *ui;
    Highlighter *highlighter;
};
