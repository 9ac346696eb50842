/*
 * Paints a line-number gutter beside a plain-text editor and tints the cursor's line. The editor's
 * own signals drive it: a changed block count resizes the gutter, a viewport update scrolls or
 * repaints it, and a cursor move renews the tint. The gutter widget passes its paint events back
 * to the editor, which knows the block positions. Gutter and tint both look up breakpoints in
 * bpHighlights, whose keys are line numbers from 1.
 */
#include "codeeditor.h"

#include <QPainter>
#include <QTextBlock>

CodeEditor::CodeEditor(QWidget *parent)
    : QPlainTextEdit(parent)
    , lineNumberArea(new LineNumberArea(this))
{
    connect(this, SIGNAL(blockCountChanged(int)), this, SLOT(updateLineNumberAreaWidth(int)));
    connect(this, SIGNAL(updateRequest(QRect,int)), this, SLOT(updateLineNumberArea(QRect,int)));
    connect(this, SIGNAL(cursorPositionChanged()), this, SLOT(highlightCurrentLine()));

    // The signals report only later changes, so the first margin and tint are set by hand.
    updateLineNumberAreaWidth(0);
    highlightCurrentLine();
}

CodeEditor::~CodeEditor()
{
    delete lineNumberArea;
}

// Three pixels plus one digit width per digit of the highest line number: 250 lines go 250, 25, 2,
// which gives three digits.
int CodeEditor::lineNumberAreaWidth()
{
    int digits = 1;
    int max = qMax(1, blockCount());
    while (max >= 10) {
        max /= 10;
        ++digits;
    }
    return 3 + digits * fontMetrics().horizontalAdvance(QLatin1Char('9'));
}

void CodeEditor::updateLineNumberAreaWidth(int /* newBlockCount */)
{
    setViewportMargins(lineNumberAreaWidth(), 0, 0, 0);
    placeLineNumberArea();
}

// The gutter fills the left margin of the contents rectangle; it is placed
// again whenever the editor or the margin changes size.
void CodeEditor::placeLineNumberArea()
{
    const QRect cr = contentsRect();
    lineNumberArea->setGeometry(QRect(cr.left(), cr.top(), lineNumberAreaWidth(), cr.height()));
}

void CodeEditor::updateLineNumberArea(const QRect &rect, int dy)
{
    // A non-zero dy means the text scrolled vertically, so the gutter's pixels move along;
    // otherwise just the strip beside the changed text is repainted.
    if (dy)
        lineNumberArea->scroll(0, dy);
    else
        lineNumberArea->update(0, rect.y(), lineNumberArea->width(), rect.height());

    if (rect.contains(viewport()->rect()))
        updateLineNumberAreaWidth(0);
}

void CodeEditor::resizeEvent(QResizeEvent *e)
{
    QPlainTextEdit::resizeEvent(e);
    placeLineNumberArea();
}

void CodeEditor::lineNumberAreaPaintEvent(QPaintEvent *event)
{
    QPainter painter(lineNumberArea);
    painter.fillRect(event->rect(), Qt::lightGray);

    QTextBlock block = firstVisibleBlock();
    int blockNumber = block.blockNumber();
    // Block geometry is in document coordinates; contentOffset() turns it into viewport
    // coordinates, which match the gutter's because both start at the same height.
    int top = int(blockBoundingGeometry(block).translated(contentOffset()).top());
    int bottom = top + int(blockBoundingRect(block).height());

    while (block.isValid() && top <= event->rect().bottom()) {
        if (block.isVisible() && bottom >= event->rect().top()) {
            const QString number = QString::number(blockNumber + 1);
            if (bpHighlights.contains(blockNumber + 1)) {
                painter.setPen(Qt::white);
                // The red fill spans the whole block, wrapped rows included, while the number is
                // drawn on its first row only.
                painter.fillRect(QRect(0, top, lineNumberArea->width(), int(blockBoundingRect(block).height())),
                                 Qt::red);
            } else {
                painter.setPen(Qt::black);
            }
            painter.drawText(0, top, lineNumberArea->width(), fontMetrics().height(), Qt::AlignRight, number);
        }

        block = block.next();
        top = bottom;
        bottom = top + int(blockBoundingRect(block).height());
        ++blockNumber;
    }
}

void CodeEditor::highlightCurrentLine()
{
    const int line = getLineNumber();
    const QColor lineColor = bpHighlights.contains(line) ? QColor(Qt::red).lighter(160)
                                                         : QColor(Qt::green).lighter(160);

    QTextEdit::ExtraSelection selection;
    selection.format.setBackground(lineColor);
    selection.format.setProperty(QTextFormat::FullWidthSelection, true);
    selection.cursor = textCursor();
    // Full-width tinting needs a cursor without a selection. This is a copy, so the user's
    // selection stays.
    selection.cursor.clearSelection();

    QList<QTextEdit::ExtraSelection> extraSelections;
    extraSelections.append(selection);
    setExtraSelections(extraSelections);
}

// A selection from block 4 to block 4 gives 5, one from block 4 to block 6 gives 0. Selecting a
// line together with its line end already reaches the next block and gives 0 as well.
int CodeEditor::getLineNumber()
{
    const QTextCursor cursor = textCursor();
    const int start = cursor.selectionStart();
    const int end = cursor.selectionEnd();

    QTextCursor probe(cursor);
    probe.setPosition(start);
    const int firstLine = probe.blockNumber();
    probe.setPosition(end, QTextCursor::KeepAnchor);
    const int lastLine = probe.blockNumber();

    return firstLine == lastLine ? firstLine + 1 : 0;
}

int CodeEditor::bumpTo(int lineNo)
{
    // Lines are text blocks: a long line wrapped on screen is still one line.
    const QTextBlock block = document()->findBlockByNumber(lineNo - 1);
    const int pos = block.position();

    QTextCursor cursor(document());
    cursor.setPosition(pos);
    setTextCursor(cursor);
    return pos;
}

void CodeEditor::gotoLine(int lineNo)
{
    // A line past the end of the text ends the walk on the last line.
    lineNo = qMin(lineNo, blockCount());

    // Walks line by line until getLineNumber() reports the target. From 2 to 5 it bumps to 2, 3, 4
    // and 5. A selection over several lines starts the walk at 0, and the first bump drops the
    // selection. Without the limit above, the upward loop would wait for a line that never comes.
    int currentLine = getLineNumber();
    if (currentLine < lineNo) {
        while (lineNo > getLineNumber()) {
            bumpTo(currentLine);
            ++currentLine;
        }
    } else {
        while (lineNo < getLineNumber() && currentLine != 0) {
            bumpTo(currentLine);
            --currentLine;
        }
    }
}

void CodeEditor::updateBreakpoints(QHash<int, int> bp)
{
    // Replaces the whole set: a line missing from bp loses its mark.
    bpHighlights = bp;
    repaint();
}

LineNumberArea::LineNumberArea(CodeEditor *editor)
    : QWidget(editor)
    , codeEditor(editor)
{
}

LineNumberArea::~LineNumberArea() = default;

QSize LineNumberArea::sizeHint() const
{
    return QSize(codeEditor->lineNumberAreaWidth(), 0);
}

void LineNumberArea::paintEvent(QPaintEvent *event)
{
    codeEditor->lineNumberAreaPaintEvent(event);
}
