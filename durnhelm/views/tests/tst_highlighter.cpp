/*
 * Checks the colours a Highlighter gives to HTML source by turning a document's formats into plain
 * text. The data function fills a table of sources and expected letters, colours() runs once for
 * each row, and a further test edits a document that is already coloured. Both tests read the
 * result through coloursOf, which takes the ranges from the block layouts, so no window is shown.
 */
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QtTest>

#include "highlighter.h"

// Each line of source is compared with a line of letters, one per character:
// the construct whose colour the character got, or "." for the default.
class tst_Highlighter : public QObject
{
    Q_OBJECT
private slots:
    void colours_data();
    void colours();
    void recolourFollowsEditedLine();

private:
    static QString coloursOf(const QTextDocument &doc);
};

QString tst_Highlighter::coloursOf(const QTextDocument &doc)
{
    // These values must match the colours Highlighter sets: a colour changed there turns up as "?"
    // until this table follows.
    const QVector<QPair<QColor, QChar>> legend = {
        {QColor(35, 110, 37), 'D'},  {QColor(128, 128, 128), 'E'}, {QColor(136, 18, 128), 'T'},
        {QColor(192, 192, 192), 'C'}, {QColor(153, 69, 0), 'N'},   {QColor(36, 36, 170), 'V'},
        {QColor(240, 166, 0), 'J'},
    };
    QStringList lines;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        // A block's length counts its paragraph separator, so "<b>" has length 4 and starts as
        // three dots.
        QString line(block.length() - 1, '.');
        const QVector<QTextLayout::FormatRange> ranges = block.layout()->formats();
        for (const QTextLayout::FormatRange &range : ranges) {
            if (!range.format.hasProperty(QTextFormat::ForegroundBrush))
                continue;
            // Stays when no legend colour matches, so an unexpected colour fails the comparison
            // instead of passing for the default.
            QChar code = '?';
            for (const auto &entry : legend) {
                if (entry.first == range.format.foreground().color())
                    code = entry.second;
            }
            // The second bound keeps a range that reaches past the text from writing beyond the
            // line.
            for (int i = range.start; i < range.start + range.length && i < line.size(); ++i)
                line[i] = code;
        }
        lines << line;
    }
    return lines.join('\n');
}

void tst_Highlighter::colours_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("expected");

    // Opening quote and the tag's closing ">" keep the default colour.
    QTest::newRow("double-quoted attribute")
        << "<div class=\"SWidget\">x</div>" << "TTTT.NNNNNN.VVVVVVVV..TTTTTT";
    QTest::newRow("single-quoted attribute") << "<a href='p.html'>" << "TT.NNNNN.VVVVVVV.";
    // The first character of an unquoted value stays uncoloured.
    QTest::newRow("unquoted attribute") << "<td width=50>" << "TTT.NNNNNN.V.";
    QTest::newRow("attribute without value closes the tag")
        << "<option selected>On</option>" << "TTTTTTT.NNNNNNNN...TTTTTTTTT";
    QTest::newRow("empty value closes the tag") << "<a href=>b" << "TT.NNNNN..";
    // With no attribute after the name, the ">" takes the tag colour too, unlike the one that ends
    // "<td width=50>".
    QTest::newRow("name closed at once") << "<b>bold</b>" << "TTT....TTTT";
    QTest::newRow("self-closing tag") << "<img src=\"a.png\" />" << "TTTT.NNNN.VVVVVV...";
    QTest::newRow("doctype") << "<!DOCTYPE html>x" << "DDDDDDDDDDDDDDD.";
    QTest::newRow("doctype lower case") << "<!doctype html>" << "DDDDDDDDDDDDDDD";
    QTest::newRow("comment") << "a <!-- <b> --> b" << "..CCCCCCCCCCCC..";
    QTest::newRow("entities") << "1 &lt; 2 &nbsp;" << "..EEEE...EEEEEE";
    QTest::newRow("entity left open") << "a &amp b" << "..EEEEEE";
    // Tags and code share one colour: 8 characters for the opening tag, 8 for the code and 9 for
    // the closing tag make 25.
    QTest::newRow("script on one line") << "<script>var a=1;</script>x"
                                        << QString(25, 'J') + ".";
    QTest::newRow("typed script, any case") << "<SCRIPT type=\"text/javascript\">f()</Script>"
                                            << QString(43, 'J');
    QTest::newRow("script with source is a tag") << "<script src=\"a.js\">"
                                                 << "TTTTTTT.NNNN.VVVVV.";
    QTest::newRow("script over lines") << "<script>\nvar x = 1;\n</SCRIPT><p>"
                                       << "JJJJJJJJ\nJJJJJJJJJJ\nJJJJJJJJJTTT";
    QTest::newRow("comment over lines") << "<!-- a\nb -->c" << "CCCCCC\nCCCCC.";
    QTest::newRow("doctype over lines") << "<!DOCTYPE\nhtml>x" << "DDDDDDDDD\nDDDDD.";
    // A quote left open ends with its line; the next line goes on inside the tag.
    QTest::newRow("open quote ends with the line") << "<div title=\"a\nb=\"c\">x"
                                                   << "TTTT.NNNNNN.V\nNN.VV..";
}

void tst_Highlighter::colours()
{
    QFETCH(QString, source);
    QFETCH(QString, expected);

    QTextDocument doc;
    doc.documentLayout(); // a document reports its changes once it has a layout
    // Attached before the text is set; no event loop runs before the comparison, so the colours
    // have to be there when setPlainText returns.
    new Highlighter(&doc);
    doc.setPlainText(source);
    QCOMPARE(coloursOf(doc), expected);
}

void tst_Highlighter::recolourFollowsEditedLine()
{
    // Closing a script on a later line recolours the lines after it.
    QTextDocument doc;
    doc.documentLayout();
    new Highlighter(&doc);
    doc.setPlainText("<script>\nx\n<p>");
    QCOMPARE(coloursOf(doc), QString("JJJJJJJJ\nJ\nJJJ"));

    QTextCursor cursor(doc.findBlockByNumber(1));
    cursor.movePosition(QTextCursor::EndOfBlock);
    cursor.insertText("</script>");
    // The third line was not edited, so its change from J to T shows that the second line's end
    // state is passed on.
    QCOMPARE(coloursOf(doc), QString("JJJJJJJJ\nJJJJJJJJJJ\nTTT"));
}

QTEST_MAIN(tst_Highlighter)
#include "tst_highlighter.moc"
