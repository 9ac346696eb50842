#pragma once
#include "veskor_global.h"

#include <QHash>
#include <QPlainTextEdit>
#include <QWidget>

class QPaintEvent;
class QResizeEvent;

// Plain-text editor of control-language sources: a line-number gutter on the
// left, a full-width tint of the cursor's line and breakpoint lines handed in
// by the owner. Lines are numbered from 1.
class VESKOR_EXPORT CodeEditor : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit CodeEditor(QWidget *parent = nullptr);
    ~CodeEditor() override;

    int lineNumberAreaWidth();
    void lineNumberAreaPaintEvent(QPaintEvent *event);
    // The cursor's line, or 0 when the selection spans more than one line.
    int getLineNumber();
    // Puts the cursor at the start of a line and returns that text position.
    int bumpTo(int lineNo);

public slots:
    void gotoLine(int lineNo);
    void updateLineNumberAreaWidth(int newBlockCount);
    void highlightCurrentLine();
    void updateLineNumberArea(const QRect &rect, int dy);
    void updateBreakpoints(QHash<int, int> bp);

protected:
    void resizeEvent(QResizeEvent *e) override;

private:
    void placeLineNumberArea();

    QHash<int, int> bpHighlights;
    QWidget *lineNumberArea;
};

// The gutter of a CodeEditor; all painting is done by the editor.
class VESKOR_EXPORT LineNumberArea : public QWidget
{
public:
    explicit LineNumberArea(CodeEditor *editor);
    ~LineNumberArea() override;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    CodeEditor *codeEditor;
};
