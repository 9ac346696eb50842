#pragma once
#include <QList>
#include <QPair>
#include <QString>
#include <QVariantMap>

// The statements and markup that edit mode puts into an edited page.
//
// Everything that comes from outside the program (ids read from the page,
// property texts, values of a copied element, editing command arguments) is
// checked or encoded before it becomes part of page script: ids must have one
// of the element id forms, property texts must follow the element property
// text form (quoted keys; quoted texts, numbers or flags), texts are placed
// as quoted string literals with escapes.
class PageScript
{
public:
    enum Kind { Widget, Graph, ReportItem };

    // One property entry: the key literal and the value literal, both as
    // they stand in the page ('key', 'text', 12, true).
    using Entry = QPair<QString, QString>;

    // The text as a JSON string literal (double quotes, escapes).
    static QString jsonString(const QString &text);
    // The text as a single-quoted script string literal with escapes; the
    // same as 'text' when it holds nothing special.
    static QString quoted(const QString &text);

    // "SWidget", "SGraph" or "SRpt", with "M" appended for an element
    // rebuilt after a property edit.
    static QString idPrefix(Kind kind, bool rebuilt);
    // Whether id has one of the element id forms: a prefix followed by a
    // decimal number.
    static bool isElementId(const QString &id);

    // Splits an element property text ('key':value, each entry followed by a
    // comma and the two characters backslash and n) into its entries; false
    // when the text does not have that form.
    static bool parseProperties(const QString &props, QList<Entry> *entries);
    // The property text of a copied element's property map, in key order:
    // texts quoted, numbers and flags bare, values without a text form left
    // out.
    static QString pasteProperties(const QVariantMap &properties);
    // The kind of a copied element: "tagname" makes a value widget,
    // "rptTagname" a report item, anything else a graph.
    static Kind kindOf(const QVariantMap &properties);

    // The element's markup as it is inserted and saved, the entries on lines
    // of their own. id must be an element id and props a property text;
    // otherwise the result is empty.
    static QString elementHtml(Kind kind, const QString &id, const QString &props);
    // The statement that builds the element object; empty for a refused id
    // or property text.
    static QString constructStatement(Kind kind, const QString &id, const QString &props);
    // Replaces the content of the parent of element oldId by the element
    // newId; empty for refused input.
    static QString replaceStatement(Kind kind, const QString &oldId, const QString &newId, const QString &props);
    // Empties the parent of element id; empty for a refused id.
    static QString deleteStatement(const QString &id);
    // Evaluates to the property object of the element object id (null when
    // there is none); empty for a refused id.
    static QString copyStatement(const QString &id);
    // Inserts markup at the caret (at the end of the page without one).
    static QString insertHtmlStatement(const QString &html);
    // An editing command of the browser engine, with or without argument.
    static QString execCommand(const QString &cmd, const QString &arg);
    static QString execCommandNoArg(const QString &cmd);
    static QString contentEditable(bool on);

private:
    static QString entriesText(const QList<Entry> &entries, const QString &separator);
    static QString markup(Kind kind, const QString &id, const QString &body, const QString &lineBreak);
};
