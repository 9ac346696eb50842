/*
 * Colours HTML with a small state machine that runs over one line at a time. Each pass of the
 * outer loop handles one state, which consumes characters, colours the stretch it covered and
 * picks the next state. The state left at the end of a line is stored with the block and picked up
 * by the next one, which is how comments, doctypes and script code continue across lines.
 */
#include "highlighter.h"

#include <QTextDocument>

namespace {

// These two spellings, in any letter case, switch to script colouring. A script tag with other
// attributes is handled like an ordinary tag.
const QString kScriptOpen = QStringLiteral("<script>");
const QString kScriptTypedOpen = QStringLiteral("<script type=\"text/javascript\">");
const QString kScriptClose = QStringLiteral("</script>");

// midRef() clips at the end of the text, so a tail shorter than what compares unequal and callers
// need no length check.
bool startsHere(const QString &text, int pos, const QString &what, Qt::CaseSensitivity cs)
{
    return text.midRef(pos, what.length()).compare(what, cs) == 0;
}

} // namespace

Highlighter::Highlighter(QTextDocument *document)
    : QSyntaxHighlighter(document)
{
    // Keyed by Construct, not by State. The two enums overlap in value but not in meaning: 1 is
    // Entity here and State_Comment there.
    m_colors[DocType] = QColor(35, 110, 37);
    m_colors[Entity] = QColor(128, 128, 128);
    m_colors[Tag] = QColor(136, 18, 128);
    m_colors[Comment] = QColor(192, 192, 192);
    m_colors[AttributeName] = QColor(153, 69, 0);
    m_colors[AttributeValue] = QColor(36, 36, 170);
    m_colors[JSCode] = QColor(240, 166, 0);
}

void Highlighter::highlightBlock(const QString &text)
{
    // The first block has no predecessor and gets -1, which is State_Text, so a document starts as
    // plain text.
    int state = previousBlockState();
    const int len = text.length();
    int start = 0;
    int pos = 0;

    // Every case must either advance pos or change the state, otherwise this loop would not end.
    while (pos < len) {
        switch (state) {
        case State_Comment:
            // Entered with pos still on "<!--" or at the start of a continued line, so the opening
            // marker is coloured too. "<!-- a -->b" colours 10 characters and leaves "b" to the
            // text state. Without a closing marker the state stays and the next line resumes here.
            start = pos;
            while (pos < len) {
                if (startsHere(text, pos, QStringLiteral("-->"), Qt::CaseSensitive)) {
                    pos += 3;
                    state = State_Text;
                    break;
                }
                ++pos;
            }
            setFormat(start, pos - start, m_colors[Comment]);
            break;

        case State_DocType:
            start = pos;
            while (pos < len) {
                // The increment comes before the test, so the closing ">" falls inside the
                // coloured stretch.
                const QChar ch = text.at(pos++);
                if (ch == QLatin1Char('>')) {
                    state = State_Text;
                    break;
                }
            }
            setFormat(start, pos - start, m_colors[DocType]);
            break;

        case State_TagStart:
            // The "<" itself is coloured with the name that follows it.
            while (pos < len) {
                const QChar ch = text.at(pos++);
                if (ch == QLatin1Char('>')) {
                    state = State_Text;
                    break;
                }
                if (!ch.isSpace()) {
                    // Steps back so that State_TagName starts on this character; on entry from
                    // text that is the "<" itself.
                    --pos;
                    state = State_TagName;
                    break;
                }
            }
            break;

        case State_TagName:
            start = pos;
            while (pos < len) {
                const QChar ch = text.at(pos++);
                if (ch.isSpace()) {
                    // Hands the space back uncoloured. In "<p class=x>" the tag colour covers
                    // "<p", while in "</p>" it covers all four characters including the ">".
                    --pos;
                    state = State_InsideTag;
                    break;
                }
                if (ch == QLatin1Char('>')) {
                    state = State_Text;
                    break;
                }
            }
            setFormat(start, pos - start, m_colors[Tag]);
            break;

        case State_InsideTag:
            while (pos < len) {
                const QChar ch = text.at(pos++);
                // Slashes are skipped, so the end of "<br />" is not taken for an attribute name.
                // Here the "/" and the ">" keep the default colour.
                if (ch == QLatin1Char('/'))
                    continue;
                if (ch == QLatin1Char('>')) {
                    state = State_Text;
                    break;
                }
                if (!ch.isSpace()) {
                    --pos;
                    state = State_AttributeName;
                    break;
                }
            }
            break;

        case State_AttributeName:
            start = pos;
            while (pos < len) {
                const QChar ch = text.at(pos);
                if (ch == QLatin1Char('>')) {
                    // An attribute without a value ends the tag here; the ">"
                    // is left for the tag to close on.
                    state = State_InsideTag;
                    break;
                }
                // Consumed before the tests below, so "=" and "/" are coloured with the name,
                // unlike the ">" above.
                ++pos;
                if (ch == QLatin1Char('=')) {
                    state = State_AttributeValue;
                    break;
                }
                if (ch == QLatin1Char('/')) {
                    state = State_InsideTag;
                    break;
                }
            }
            setFormat(start, pos - start, m_colors[AttributeName]);
            break;

        case State_AttributeValue:
            while (pos < len) {
                const QChar ch = text.at(pos);
                if (ch == QLatin1Char('>')) {
                    // An empty value: the tag closes at once.
                    state = State_InsideTag;
                    break;
                }
                ++pos;
                // The opening quote is consumed here and keeps the default colour, while the
                // closing one is coloured with the value. In id="a1" the value colour covers a1
                // and the second quote.
                if (ch == QLatin1Char('\'')) {
                    state = State_SingleQuote;
                    break;
                }
                if (ch == QLatin1Char('"')) {
                    state = State_DoubleQuote;
                    break;
                }
                if (!ch.isSpace())
                    break;
            }
            // A quote or ">" has already changed the state, so those cases skip this block. For
            // width=40> the "4" was consumed above, "0" is coloured here and ">" is left for
            // State_InsideTag.
            if (state == State_AttributeValue) {
                // An unquoted value; the character that ended the step above
                // belongs to it but keeps the default colour.
                start = pos;
                while (pos < len) {
                    const QChar ch = text.at(pos);
                    if (ch.isSpace() || ch == QLatin1Char('>') || ch == QLatin1Char('/'))
                        break;
                    ++pos;
                }
                state = State_InsideTag;
                setFormat(start, pos - start, m_colors[AttributeValue]);
            }
            break;

        case State_SingleQuote:
        case State_DoubleQuote: {
            // Read before the state is overwritten below. Only the same kind of quote ends the
            // value, so "it's" stays in one piece.
            const QChar quote = state == State_SingleQuote ? QLatin1Char('\'') : QLatin1Char('"');
            start = pos;
            while (pos < len) {
                if (text.at(pos++) == quote)
                    break;
            }
            state = State_InsideTag;
            setFormat(start, pos - start, m_colors[AttributeValue]);
            break;
        }

        case State_JSCode:
            start = pos;
            while (pos < len) {
                // The search starts on the opening tag, so the opening tag, the code and the
                // closing tag share one colour. Quotes and entities in between are not examined.
                if (startsHere(text, pos, kScriptClose, Qt::CaseInsensitive)) {
                    pos += kScriptClose.length();
                    state = State_Text;
                    break;
                }
                ++pos;
            }
            setFormat(start, pos - start, m_colors[JSCode]);
            break;

        case State_Text:
        default:
            while (pos < len) {
                const QChar ch = text.at(pos);
                if (ch == QLatin1Char('<')) {
                    // pos stays on "<" whichever state is chosen, so the next case can colour the
                    // opening characters. State_TagStart has to remain the fallback, since it
                    // would accept the special openings as well.
                    if (startsHere(text, pos, QStringLiteral("<!--"), Qt::CaseSensitive))
                        state = State_Comment;
                    else if (startsHere(text, pos, QStringLiteral("<!DOCTYPE"), Qt::CaseInsensitive))
                        state = State_DocType;
                    else if (startsHere(text, pos, kScriptOpen, Qt::CaseInsensitive)
                             || startsHere(text, pos, kScriptTypedOpen, Qt::CaseInsensitive))
                        state = State_JSCode;
                    else
                        state = State_TagStart;
                    break;
                }
                if (ch == QLatin1Char('&')) {
                    // Colours from "&" through the next ";": in "a &amp; b" that is 5 characters
                    // starting at position 2.
                    start = pos;
                    while (pos < len) {
                        if (text.at(pos++) == QLatin1Char(';'))
                            break;
                    }
                    setFormat(start, pos - start, m_colors[Entity]);
                } else {
                    ++pos;
                }
            }
            break;
        }
    }

    // An empty line skips the loop and passes the previous state on unchanged. Qt highlights the
    // following block again when this value differs from the one stored before, so an edit that
    // opens a comment recolours the lines below it.
    setCurrentBlockState(state);
}
