#include <QTextBlock>
#include <QtTest>

#include "codeeditor.h"
#include "dialogdriver.h"

using namespace tarntest;

namespace {

// There is no line break after the last line, so the document has exactly count blocks; a count of
// 0 gives empty text, which is still one block.
QString numberedLines(int count)
{
    QStringList lines;
    for (int i = 1; i <= count; ++i)
        lines << QStringLiteral("line %1").arg(i);
    return lines.join('\n');
}

// Finds the gutter by its type among the editor's direct children; null when there is none.
LineNumberArea *gutterOf(CodeEditor &editor)
{
    const auto children = editor.children();
    for (QObject *o : children) {
        if (auto *area = dynamic_cast<LineNumberArea *>(o))
            return area;
    }
    return nullptr;
}

// Measured with the editor's own font, so the expected widths hold whatever font the platform
// picks.
int digitWidth(CodeEditor &editor)
{
    return editor.fontMetrics().horizontalAdvance(QLatin1Char('9'));
}

// The middle of a line's row, in the editor's coordinates (gutter and
// viewport share the same vertical position).
int rowCentre(CodeEditor &editor, int line)
{
    const QTextBlock block = editor.document()->findBlockByNumber(line - 1);
    const QRect r = editor.cursorRect(QTextCursor(block));
    // cursorRect() answers in viewport coordinates; mapping to the editor makes the result match
    // the image that editor.grab() returns.
    return editor.viewport()->mapTo(&editor, r.center()).y();
}

// The first two are the gutter's background without and with a breakpoint. The last two tint the
// current line: red when it has a breakpoint, green when it has none.
const QColor lightGray(Qt::lightGray);
const QColor red(Qt::red);
const QColor lightRed(255, 153, 153);
const QColor lightGreen(153, 255, 153);

} // namespace

// Each test builds its own editor, so no cursor, text or breakpoint carries over.
class tst_CodeEditor : public QObject
{
    Q_OBJECT
private slots:
    void gutterWidth_data();
    void gutterWidth();
    void gutterFollowsLineCount();
    void breakpointsAndTint();
    void selectionOverSeveralLines();
    void bumpTo_data();
    void bumpTo();
    void gotoLine_data();
    void gotoLine();
    void gotoLineFromSelection();
    void wrappedLinesCountAsOne();
};

// The rows stand on both sides of the steps from 9 to 10 and from 99 to 100 lines, where the
// gutter needs another digit.
void tst_CodeEditor::gutterWidth_data()
{
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("digits");
    QTest::newRow("empty document") << 0 << 1;
    QTest::newRow("1 line") << 1 << 1;
    QTest::newRow("9 lines") << 9 << 1;
    QTest::newRow("10 lines") << 10 << 2;
    QTest::newRow("99 lines") << 99 << 2;
    QTest::newRow("100 lines") << 100 << 3;
    QTest::newRow("1000 lines") << 1000 << 4;
}

void tst_CodeEditor::gutterWidth()
{
    QFETCH(int, lines);
    QFETCH(int, digits);

    CodeEditor editor(nullptr);
    editor.setPlainText(numberedLines(lines));
    // 3 pixels plus one digit width per digit: 100 lines need 3 pixels and three digit widths. The
    // viewport must start exactly that far in, or the gutter would cover text or leave a gap.
    const int width = 3 + digits * digitWidth(editor);
    QCOMPARE(editor.lineNumberAreaWidth(), width);
    QCOMPARE((editor.viewport()->geometry().left() - editor.contentsRect().left()), width);
    QCOMPARE(gutterOf(editor)->sizeHint(), QSize(width, 0));
}

void tst_CodeEditor::gutterFollowsLineCount()
{
    CodeEditor editor(nullptr);
    editor.setPlainText(numberedLines(9));
    editor.resize(300, 200);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    LineNumberArea *gutter = gutterOf(editor);
    QVERIFY(gutter);
    QCOMPARE(gutter->width(), 3 + digitWidth(editor));

    editor.moveCursor(QTextCursor::End);
    // The tenth line brings the second digit, so the viewport margin and the gutter itself must
    // both widen without a call from outside.
    editor.insertPlainText("\nline 10");
    const int twoDigits = 3 + 2 * digitWidth(editor);
    QCOMPARE((editor.viewport()->geometry().left() - editor.contentsRect().left()), twoDigits);
    QCOMPARE(gutter->width(), twoDigits);
    QCOMPARE(gutter->geometry().left(), editor.contentsRect().left());
    QCOMPARE(gutter->height(), editor.contentsRect().height());

    QTextCursor c(editor.document());
    c.setPosition(editor.document()->findBlockByNumber(8).position() + 6); // end of "line 9"
    c.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    c.removeSelectedText();
    QCOMPARE(editor.blockCount(), 9);
    QCOMPARE(gutter->width(), 3 + digitWidth(editor));
}

void tst_CodeEditor::breakpointsAndTint()
{
    CodeEditor editor(nullptr);
    editor.setPlainText(numberedLines(10));
    editor.resize(300, 260);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));

    // Keys mark the lines; the values mean nothing to the editor.
    editor.updateBreakpoints(QHash<int, int>{{3, 0}, {7, 12345}});
    editor.bumpTo(3);
    QCOMPARE(editor.extraSelections().size(), 1);
    QCOMPARE(editor.extraSelections().first().format.background().color(), lightRed);

    QImage image = editor.grab().toImage();
    grab(&editor, "codeeditor-breakpoints");
    LineNumberArea *gutter = gutterOf(editor);
    // Both columns avoid glyphs: gx lies just inside the gutter's left edge, before the digits,
    // and vx near the viewport's right edge, beyond the short lines of text.
    const int gx = gutter->geometry().left() + 1;
    const int vx = editor.viewport()->geometry().right() - 3;

    for (int line = 1; line <= 10; ++line) {
        const int y = rowCentre(editor, line);
        const bool breakpoint = line == 3 || line == 7;
        QCOMPARE(image.pixelColor(gx, y), breakpoint ? red : lightGray);

        // The number: white on the red band, black on grey.
        bool white = false, black = false;
        // Smoothed digits have few pixels of the pure colour, so the whole width is searched over
        // seven rows for one that is nearly white or nearly black. The backgrounds cannot count as
        // either: red (255, 0, 0) fails both tests, and so does light grey at 192 per channel.
        for (int x = gutter->geometry().left(); x <= gutter->geometry().right(); ++x) {
            for (int dy = -3; dy <= 3; ++dy) {
                const QColor c = image.pixelColor(x, y + dy);
                white |= c.red() > 230 && c.green() > 230 && c.blue() > 230;
                black |= c.red() < 60 && c.green() < 60 && c.blue() < 60;
            }
        }
        QVERIFY2(breakpoint ? (white && !black) : (black && !white), qPrintable(QString::number(line)));

        const QColor tint = image.pixelColor(vx, y);
        QCOMPARE(tint, line == 3 ? lightRed : QColor(editor.palette().base().color()));
    }

    editor.bumpTo(4);
    image = editor.grab().toImage();
    QCOMPARE(image.pixelColor(vx, rowCentre(editor, 4)), lightGreen);
    QCOMPARE(image.pixelColor(vx, rowCentre(editor, 3)), editor.palette().base().color());

    // A new set replaces the old one at once in the gutter.
    editor.updateBreakpoints(QHash<int, int>{{4, 1}});
    image = editor.grab().toImage();
    QCOMPARE(image.pixelColor(gx, rowCentre(editor, 3)), lightGray);
    QCOMPARE(image.pixelColor(gx, rowCentre(editor, 4)), red);
    // The tint follows at the next cursor movement.
    QCOMPARE(editor.extraSelections().first().format.background().color(), lightGreen);
    editor.bumpTo(5);
    editor.bumpTo(4);
    QCOMPARE(editor.extraSelections().first().format.background().color(), lightRed);
}

void tst_CodeEditor::selectionOverSeveralLines()
{
    CodeEditor editor(nullptr);
    editor.setPlainText(numberedLines(10));
    editor.updateBreakpoints(QHash<int, int>{{2, 0}, {5, 0}});

    QTextCursor c(editor.document()->findBlockByNumber(1));
    c.setPosition(editor.document()->findBlockByNumber(4).position() + 3, QTextCursor::KeepAnchor);
    editor.setTextCursor(c);
    QCOMPARE(editor.getLineNumber(), 0);
    QCOMPARE(editor.extraSelections().first().format.background().color(), lightGreen);

    // Backwards selection within one line: that line.
    c.setPosition(editor.document()->findBlockByNumber(4).position() + 4);
    c.setPosition(editor.document()->findBlockByNumber(4).position() + 1, QTextCursor::KeepAnchor);
    editor.setTextCursor(c);
    QCOMPARE(editor.getLineNumber(), 5);
    QCOMPARE(editor.extraSelections().first().format.background().color(), lightRed);
}

void tst_CodeEditor::bumpTo_data()
{
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("cursorLine");
    // "line N\n" is 7 characters for N below 10.
    QTest::newRow("line 5") << 5 << 28 << 5;
    QTest::newRow("line 1") << 1 << 0 << 1;
    QTest::newRow("last line") << 10 << 63 << 10;
    QTest::newRow("past the end") << 11 << 0 << 1;
    QTest::newRow("line 0") << 0 << 0 << 1;
}

void tst_CodeEditor::bumpTo()
{
    QFETCH(int, line);
    QFETCH(int, position);
    QFETCH(int, cursorLine);

    CodeEditor editor(nullptr);
    editor.setPlainText(numberedLines(10));
    QTextCursor c = editor.textCursor();
    c.setPosition(40);
    c.setPosition(45, QTextCursor::KeepAnchor);
    editor.setTextCursor(c);

    QCOMPARE(editor.bumpTo(line), position);
    QCOMPARE(editor.textCursor().position(), position);
    QVERIFY(!editor.textCursor().hasSelection());
    QCOMPARE(editor.getLineNumber(), cursorLine);
}

void tst_CodeEditor::gotoLine_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("line");
    // A walk ends at the start of the line; when the cursor already stands
    // on the line asked for, it stays where it is.
    QTest::newRow("forwards") << 2 << 8 << 8;
    QTest::newRow("backwards") << 8 << 2 << 2;
    QTest::newRow("to the last line") << 1 << 10 << 10;
    QTest::newRow("to the first line") << 10 << 1 << 1;
    QTest::newRow("line 0") << 6 << 0 << 1;
    QTest::newRow("negative line") << 6 << -3 << 1;
    QTest::newRow("past the end") << 2 << 25 << 10;
    QTest::newRow("past the end from the last line") << 10 << 11 << 10;
    QTest::newRow("same line") << 5 << 5 << 5;
}

void tst_CodeEditor::gotoLine()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(int, line);

    CodeEditor editor(nullptr);
    editor.setPlainText(numberedLines(10));
    editor.bumpTo(from);
    // Start in the middle of the line.
    editor.moveCursor(QTextCursor::Right);

    editor.gotoLine(to);
    QCOMPARE(editor.getLineNumber(), line);
    QCOMPARE(editor.textCursor().positionInBlock(), line == from ? 1 : 0);
    QVERIFY(!editor.textCursor().hasSelection());
}

void tst_CodeEditor::gotoLineFromSelection()
{
    CodeEditor editor(nullptr);
    editor.setPlainText(numberedLines(10));
    QTextCursor c = editor.textCursor();
    c.setPosition(editor.document()->findBlockByNumber(6).position());
    c.setPosition(editor.document()->findBlockByNumber(8).position(), QTextCursor::KeepAnchor);
    editor.setTextCursor(c);

    editor.gotoLine(4);
    QCOMPARE(editor.getLineNumber(), 4);
    QCOMPARE(editor.textCursor().positionInBlock(), 0);
}

void tst_CodeEditor::wrappedLinesCountAsOne()
{
    // A long first line wraps on screen into several rows; line numbers still
    // count text lines, as the gutter shows them.
    CodeEditor editor(nullptr);
    editor.setPlainText(QString("word ").repeated(200) + '\n' + numberedLines(5));
    editor.resize(200, 300);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    // Guards the test's premise: if the first line did not wrap, the checks below would pass
    // without proving anything.
    QVERIFY(editor.document()->firstBlock().layout()->lineCount() > 1);

    QCOMPARE(editor.bumpTo(3), editor.document()->findBlockByNumber(2).position());
    QCOMPARE(editor.getLineNumber(), 3);
    editor.bumpTo(1);
    editor.gotoLine(5);
    QCOMPARE(editor.getLineNumber(), 5);
    editor.gotoLine(2);
    QCOMPARE(editor.getLineNumber(), 2);
}

QTEST_MAIN(tst_CodeEditor)
#include "tst_codeeditor.moc"
