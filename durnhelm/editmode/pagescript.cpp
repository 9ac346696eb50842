/*
 * Builds the JavaScript statements and HTML markup that insert, replace, copy and delete elements
 * of a display page. Element properties travel as text of the form 'key':value, followed by a
 * comma and a two-character escape; pasteProperties writes that form and parseProperties checks it
 * before it is put into a script. Builders that take an element id return an empty string when the
 * id or the properties are malformed, so callers must test for that. Other text enters a statement
 * through jsonString.
 */
#include "pagescript.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

namespace {

// Two characters, a backslash and an "n", not a line feed; with the comma before it, the end of an
// entry is three characters long.
const QString Escape = QStringLiteral("\\n");

bool isHex(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
        || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

// Reads a single-quoted literal at pos that holds no raw quote, control
// character, angle bracket or line separator, and only the escapes \\, \',
// \" and \uXXXX.
bool readQuoted(const QString &text, int *pos)
{
    // Work on a copy, so that *pos moves only when the whole literal is accepted.
    int i = *pos;
    if (i >= text.size() || text.at(i) != QLatin1Char('\''))
        return false;
    for (++i; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A quote seen here is unescaped, since the branch below steps over escaped ones; *pos
        // ends just after it.
        if (c == QLatin1Char('\'')) {
            *pos = i + 1;
            return true;
        }
        if (c < QLatin1Char(' ') || c == QLatin1Char('<') || c == QLatin1Char('>') || c == QChar(0x2028)
            || c == QChar(0x2029) || c == QChar(0x7f))
            return false;
        if (c == QLatin1Char('\\')) {
            if (i + 1 >= text.size())
                return false;
            const QChar next = text.at(i + 1);
            if (next == QLatin1Char('\\') || next == QLatin1Char('\'') || next == QLatin1Char('"')) {
                ++i;
            } else if (next == QLatin1Char('u') && i + 5 < text.size() && isHex(text.at(i + 2))
                       && isHex(text.at(i + 3)) && isHex(text.at(i + 4)) && isHex(text.at(i + 5))) {
                // Moves to the last hex digit, and the loop's ++i then leaves the escape: with the
                // backslash at i, the digits are at i + 2 to i + 5.
                i += 5;
            } else {
                return false;
            }
        }
    }
    return false;
}

// A plain decimal number or a flag.
bool readBare(const QString &text, int *pos)
{
    // \G ties the match to the given offset, and the lookahead demands a comma without consuming
    // it, so "12px," fails instead of being read as 12.
    static const QRegularExpression bare(
        QStringLiteral("\\G(?:[-+]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][-+]?\\d+)?|true|false)(?=,)"));
    const QRegularExpressionMatch m = bare.match(text, *pos);
    if (!m.hasMatch())
        return false;
    *pos = m.capturedEnd();
    return true;
}

bool isBareType(const QVariant &value)
{
    // The cast allows QMetaType ids as cases; Float has no counterpart in QVariant::Type.
    switch (int(value.type())) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    }
    return false;
}

} // namespace

QString PageScript::jsonString(const QString &text)
{
    // A one-element array is the shortest JSON document that holds a string.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    // Cuts off the array's brackets, leaving the string with its double quotes.
    QString literal = QString::fromUtf8(array.mid(1, array.size() - 2));
    // Line separators end a statement in older engines; '<' could close a
    // script element around the statement.
    literal.replace(QChar(0x2028), QStringLiteral("\\u2028"));
    literal.replace(QChar(0x2029), QStringLiteral("\\u2029"));
    literal.replace(QLatin1Char('<'), QStringLiteral("\\u003c"));
    literal.replace(QLatin1Char('>'), QStringLiteral("\\u003e"));
    return literal;
}

// Writes the single-quoted form that readQuoted accepts, so the two must change together.
QString PageScript::quoted(const QString &text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('\'');
    for (const QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            out += QLatin1Char('\\');
            out += c;
        } else if (c < QLatin1Char(' ') || c == QLatin1Char('<') || c == QLatin1Char('>') || c == QChar(0x7f)
                   || c == QChar(0x2028) || c == QChar(0x2029)) {
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
    out += QLatin1Char('\'');
    return out;
}

QString PageScript::idPrefix(Kind kind, bool rebuilt)
{
    QString prefix;
    switch (kind) {
    case Widget:
        prefix = QStringLiteral("SWidget");
        break;
    case Graph:
        prefix = QStringLiteral("SGraph");
        break;
    case ReportItem:
        prefix = QStringLiteral("SRpt");
        break;
    }
    return rebuilt ? prefix + QLatin1Char('M') : prefix;
}

// The id is later used as a variable name and inside quoted attributes without escaping, so the
// whole text must fit this form. "SGraphM12" passes; "SGraph", without a number, does not. \z also
// rejects a trailing line feed, which $ would let through.
bool PageScript::isElementId(const QString &id)
{
    static const QRegularExpression form(QStringLiteral("\\A(?:SWidget|SGraph|SRpt)M?[0-9]{1,10}\\z"));
    return form.match(id).hasMatch();
}

// Keys and values are stored as written, quotes and escapes included, so they can go back into a
// script unchanged. Empty text is valid and gives no entries; after a failure the list may hold
// the entries read so far.
bool PageScript::parseProperties(const QString &props, QList<Entry> *entries)
{
    entries->clear();
    int pos = 0;
    while (pos < props.size()) {
        const int keyStart = pos;
        if (!readQuoted(props, &pos))
            return false;
        const QString key = props.mid(keyStart, pos - keyStart);
        if (pos >= props.size() || props.at(pos) != QLatin1Char(':'))
            return false;
        const int valueStart = ++pos;
        // qMin keeps the index in range when the colon is the last character; readBare then fails
        // at the end of the text.
        if (!(props.at(qMin(pos, props.size() - 1)) == QLatin1Char('\'') ? readQuoted(props, &pos)
                                                                           : readBare(props, &pos)))
            return false;
        const QString value = props.mid(valueStart, pos - valueStart);
        // The last entry needs its terminator too. For 'w':5 with its terminator, the value ends
        // at 5 and the next step moves pos to 8, the end of the text.
        if (props.midRef(pos, 1 + Escape.size()) != QLatin1Char(',') + Escape)
            return false;
        pos += 1 + Escape.size();
        entries->append(Entry(key, value));
    }
    return true;
}

QString PageScript::pasteProperties(const QVariantMap &properties)
{
    QString props;
    for (auto it = properties.cbegin(); it != properties.cend(); ++it) {
        const QString text = it.value().toString();
        // Properties with empty text are left out altogether.
        if (text.isEmpty())
            continue;
        QString value = quoted(text);
        // Both type and text decide: the integer 12 is written bare, the string "12" stays quoted,
        // and so does a double whose text is "nan". The comma is added because readBare looks for
        // one after the value.
        if (isBareType(it.value())) {
            int pos = 0;
            const QString candidate = text + QLatin1Char(',');
            if (readBare(candidate, &pos) && pos == text.size())
                value = text;
        }
        props += quoted(it.key()) + QLatin1Char(':') + value + QLatin1Char(',') + Escape;
    }
    return props;
}

// A non-empty tagname wins over rptTagname, and a map with neither counts as a graph.
PageScript::Kind PageScript::kindOf(const QVariantMap &properties)
{
    if (!properties.value(QStringLiteral("tagname")).toString().isEmpty())
        return Widget;
    if (!properties.value(QStringLiteral("rptTagname")).toString().isEmpty())
        return ReportItem;
    return Graph;
}

// The comma after the last entry stays, which a JavaScript object literal allows.
QString PageScript::entriesText(const QList<Entry> &entries, const QString &separator)
{
    QString text;
    for (const Entry &e : entries)
        text += e.first + QLatin1Char(':') + e.second + QLatin1Char(',') + separator;
    return text;
}

QString PageScript::markup(Kind kind, const QString &id, const QString &body, const QString &lineBreak)
{
    const QString cls = kind == Widget ? QStringLiteral("SWidget")
                                       : kind == Graph ? QStringLiteral("SGraph") : QStringLiteral("SRptItem");
    const QString ctor = kind == ReportItem ? QStringLiteral("ReportItem") : QStringLiteral("STagObject");
    // The single arg call with five strings substitutes them in one pass, so a "%2" inside a
    // property value is not taken for a placeholder. Chained calls would break that.
    return QStringLiteral("<div class='%1' id='%2'>&nbsp;%5<script>var %2=new %3('%2',%5{%4});</script></div>")
        .arg(cls, id, ctor, body, lineBreak);
}

QString PageScript::elementHtml(Kind kind, const QString &id, const QString &props)
{
    QList<Entry> entries;
    if (!isElementId(id) || !parseProperties(props, &entries))
        return QString();
    return markup(kind, id, entriesText(entries, QStringLiteral("\n")), QStringLiteral("\n"));
}

QString PageScript::constructStatement(Kind kind, const QString &id, const QString &props)
{
    QList<Entry> entries;
    if (!isElementId(id) || !parseProperties(props, &entries))
        return QString();
    const QString ctor = kind == ReportItem ? QStringLiteral("ReportItem") : QStringLiteral("STagObject");
    // For a graph with id SGraph7 and the property 'w':5 this gives var SGraph7=new
    // STagObject("SGraph7",{'w':5,});
    return QStringLiteral("var %1=new %2(%3,{%4});").arg(id, ctor, jsonString(id), entriesText(entries, QString()));
}

QString PageScript::replaceStatement(Kind kind, const QString &oldId, const QString &newId, const QString &props)
{
    QList<Entry> entries;
    if (!isElementId(oldId) || !isElementId(newId) || !parseProperties(props, &entries))
        return QString();
    const QString html = markup(kind, newId, entriesText(entries, QStringLiteral("\n")), QString());
    // Replaces everything inside the old element's parent, not just the element. Browsers do not
    // run scripts set through innerHTML, so the new object has to be created separately, as
    // constructStatement's text does.
    return QStringLiteral("document.getElementById(%1).parentNode.innerHTML=%2;").arg(jsonString(oldId), jsonString(html));
}

QString PageScript::deleteStatement(const QString &id)
{
    if (!isElementId(id))
        return QString();
    // Empties the parent, so siblings of the element go as well.
    return QStringLiteral("document.getElementById(%1).parentNode.innerHTML='';").arg(jsonString(id));
}

QString PageScript::copyStatement(const QString &id)
{
    if (!isElementId(id))
        return QString();
    // Elements are global variables named by their id, hence the lookup in window; the result is
    // null when no such object exists.
    return QStringLiteral("(function(o){return (o && typeof o==='object') ? o.json : null;})(window[%1])")
        .arg(jsonString(id));
}

// Replaces the current selection, or appends to the end of the body when there is none.
QString PageScript::insertHtmlStatement(const QString &html)
{
    // The engine's own "insertHTML" command drops the element's script and
    // merges the element into the paragraph at the caret; a template keeps
    // the markup as it is. Scripts parsed this way do not run.
    return QStringLiteral("(function(h){var t=document.createElement('template');t.innerHTML=h;"
                          "var s=window.getSelection();"
                          "if(s&&s.rangeCount){var r=s.getRangeAt(0);r.deleteContents();r.insertNode(t.content);}"
                          "else{document.body.appendChild(t.content);}})(%1)")
        .arg(jsonString(html));
}

QString PageScript::execCommand(const QString &cmd, const QString &arg)
{
    return QStringLiteral("document.execCommand(%1, false, %2)").arg(jsonString(cmd), jsonString(arg));
}

// Leaves out the value argument instead of passing an empty string.
QString PageScript::execCommandNoArg(const QString &cmd)
{
    return QStringLiteral("document.execCommand(%1, false)").arg(jsonString(cmd));
}

QString PageScript::contentEditable(bool on)
{
    return on ? QStringLiteral("document.body.contentEditable = true")
              : QStringLiteral("document.body.contentEditable = false");
}
