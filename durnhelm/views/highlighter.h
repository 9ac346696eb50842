#pragma once
#include <QColor>
#include <QHash>
#include <QSyntaxHighlighter>

class QTextDocument;

// Colours HTML source line by line for the source viewer: doctype, entities,
// tags, comments, attribute names and values, and inline script code. The
// parsing state is carried from one line to the next as the block state.
class Highlighter : public QSyntaxHighlighter
{
    Q_OBJECT

public:
    enum Construct {
        DocType = 0,
        Entity = 1,
        Tag = 2,
        Comment = 3,
        AttributeName = 4,
        AttributeValue = 5,
        JSCode = 6
    };

    enum State {
        State_Text = -1,
        State_DocType = 0,
        State_Comment = 1,
        State_TagStart = 2,
        State_TagName = 3,
        State_InsideTag = 4,
        State_AttributeName = 5,
        State_SingleQuote = 6,
        State_DoubleQuote = 7,
        State_AttributeValue = 8,
        State_JSCode = 9
    };

    explicit Highlighter(QTextDocument *document);

protected:
    void highlightBlock(const QString &text) override;

private:
    QHash<int, QColor> m_colors;
};
