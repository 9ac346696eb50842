#pragma once
#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>

class QWidget;

// The element property text of a display element: the body of a script object
// literal, one entry per property. Each entry is a quoted key, a colon, the
// value, a comma and the two characters backslash and n, with nothing between
// entries. Text values stand between single quotes, numbers and flags bare.
//
// Every entry remembers the form field it came from, so that a dialog can
// refuse a value the page could not read (see docs/element-property-text.md)
// and put the focus on that field.
class PropertyText
{
public:
    // A text value; refused when it holds a character that would end or
    // escape the quoted value or the page's script.
    void addText(const QString &key, const QString &value, QWidget *source);
    // A number written bare; refused unless it is a plain decimal number.
    void addNumber(const QString &key, const QString &value, QWidget *source);
    // A text made of a number and a unit word ("12px", "30minutes"); refused
    // unless the number is a plain decimal number.
    void addMeasure(const QString &key, const QString &number, const QString &unit,
                    QWidget *source);
    // A literal written bare as given ("1", "0", "true").
    void addBare(const QString &key, const QString &literal);
    void append(const PropertyText &other);

    QString toString() const;
    bool isEmpty() const { return m_entries.isEmpty(); }
    // The field of the first refused entry, or null when every entry is sound.
    QWidget *firstRefused() const;

    // Reading the element's property map (values as the page reports them).
    // A missing key reads as empty text.
    static QString readText(const QVariantMap &properties, const QString &key);
    // A missing key reads as false; a non-zero number, true, or a text other
    // than empty, "0" and "false" reads as true.
    static bool readBool(const QVariantMap &properties, const QString &key);

    // A text that can stand between single quotes in the page's script.
    static bool isSafeText(const QString &text);
    // A decimal number that a script reads as that number.
    static bool isNumber(const QString &text);

private:
    struct Entry
    {
        QString key;
        QString value; // as written, quotes included
        QWidget *source;
        bool refused;
    };
    QList<Entry> m_entries;
};
