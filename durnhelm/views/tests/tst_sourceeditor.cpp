/*
 * Exercises the source viewer dock from outside: its fixed window properties, the text it takes
 * and gives back, the colouring and the search. The tests reach the inner QPlainTextEdit through
 * textOf and check what findText leaves there as selection, cursor and scroll position. Each test
 * makes its own editor, so no state passes between them.
 */
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QtTest>

#include "dialogdriver.h"
#include "highlighter.h"
#include "sourceeditor.h"

using namespace tarntest;

class tst_SourceEditor : public QObject
{
    Q_OBJECT
private slots:
    void dockIsFixedAndReadOnly();
    void contentIsColoured();
    void findText_data();
    void findText();
    void findTextStartsAtTheTop();
};

namespace {

const QString kPage = QStringLiteral(
    "<html><body>\n"
    "<div class='SWidget' id=\"SWidget1234\">&nbsp;\n"
    "<script>var SWidget1234=new STagObject('SWidget1234',\n{'tagname':'Demo.Level',});</script></div>\n"
    "<div class='SGraph' id=\"SGraph77\">&nbsp;</div>\n"
    "</body></html>");

// Looks the widget up by object name and gives null if it was renamed; dockIsFixedAndReadOnly
// checks for that, the other tests rely on it.
QPlainTextEdit *textOf(SourceEditor &editor)
{
    return editor.findChild<QPlainTextEdit *>("plainTextEdit");
}

} // namespace

void tst_SourceEditor::dockIsFixedAndReadOnly()
{
    SourceEditor editor;
    QCOMPARE(editor.objectName(), QString("SourceEditor"));
    QCOMPARE(editor.windowTitle(), QString("Source Viewer"));
    QCOMPARE(editor.features(), QDockWidget::NoDockWidgetFeatures);
    QCOMPARE(editor.allowedAreas(), Qt::BottomDockWidgetArea);
    QCOMPARE(editor.maximumHeight(), 200);
    QPlainTextEdit *text = textOf(editor);
    QVERIFY(text);
    QVERIFY(text->isReadOnly());
    QVERIFY(text->document()->findChild<Highlighter *>());
}

void tst_SourceEditor::contentIsColoured()
{
    SourceEditor editor;
    editor.setEditorContent(kPage);
    QCOMPARE(editor.editorContent(), kPage);
    editor.setEditorContent("<p>");
    QCOMPARE(editor.editorContent(), QString("<p>"));

    const QTextBlock first = textOf(editor)->document()->firstBlock();
    const QVector<QTextLayout::FormatRange> ranges = first.layout()->formats();
    // A failed QCOMPARE returns from the test, so first() below is not called on an empty list.
    QCOMPARE(ranges.size(), 1);
    QCOMPARE(ranges.first().length, 3);
    QCOMPARE(ranges.first().format.foreground().color(), QColor(136, 18, 128));
}

void tst_SourceEditor::findText_data()
{
    QTest::addColumn<QString>("needle");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("selected");

    // The form that ElementEditor::select searches for: the start of the attribute without its
    // closing quote.
    QTest::newRow("element markup") << "id=\"SWidget1234" << true << "id=\"SWidget1234";
    QTest::newRow("any case") << "ID=\"swidget1234" << true << "id=\"SWidget1234";
    QTest::newRow("part of a word") << "Graph7" << true << "Graph7";
    QTest::newRow("across no line break") << "Level',});</scr" << true << "Level',});</scr";
    QTest::newRow("missing") << "SWidget999" << false << "";
    QTest::newRow("empty") << "" << false << "";
}

void tst_SourceEditor::findText()
{
    QFETCH(QString, needle);
    QFETCH(bool, found);
    QFETCH(QString, selected);

    SourceEditor editor;
    editor.setEditorContent(kPage);
    QCOMPARE(editor.findText(needle), found);
    QCOMPARE(textOf(editor)->textCursor().selectedText(), selected);
}

void tst_SourceEditor::findTextStartsAtTheTop()
{
    SourceEditor editor;
    editor.resize(400, 120);
    // kPage holds 5 line breaks, so with the 200 added here the last element stands in block 205,
    // far below the view.
    editor.setEditorContent(kPage + QString("\n").repeated(200) + "<p id=\"SWidget1234\">");
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    QPlainTextEdit *text = textOf(editor);

    QTextCursor end = text->textCursor();
    end.movePosition(QTextCursor::End);
    text->setTextCursor(end);
    // Proves that the view has left the top; otherwise the later check for 0 would pass without
    // any scrolling.
    QVERIFY(text->verticalScrollBar()->value() > 0);

    // The first occurrence is chosen again, whatever the cursor's place, and
    // brought into view.
    QVERIFY(editor.findText("swidget1234"));
    QCOMPARE(text->textCursor().blockNumber(), 1);
    QCOMPARE(text->verticalScrollBar()->value(), 0);
    // A search that went on from the last match would land in block 2, where the script names the
    // same id.
    QVERIFY(editor.findText("swidget1234"));
    QCOMPARE(text->textCursor().blockNumber(), 1);
    grab(&editor, "sourceeditor");
}

QTEST_MAIN(tst_SourceEditor)
#include "tst_sourceeditor.moc"
