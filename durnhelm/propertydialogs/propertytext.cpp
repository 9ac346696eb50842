/*
 * Builds property entries as ready-written script literals and judges each value at the moment it
 * is added. A refused value is not dropped but stays in the list with its flag, so toString writes
 * it like the rest; a caller therefore asks firstRefused before using the text. The static readers
 * take values from a property map instead and do not touch the list.
 */
#include "propertytext.h"

#include <QRegularExpression>

void PropertyText::addText(const QString &key, const QString &value, QWidget *source)
{
    // The value is quoted without escaping, which is why a text with a quote or a backslash is
    // refused.
    m_entries.append({key, QLatin1Char('\'') + value + QLatin1Char('\''), source,
                      !isSafeText(value)});
}

void PropertyText::addNumber(const QString &key, const QString &value, QWidget *source)
{
    m_entries.append({key, value, source, !isNumber(value)});
}

void PropertyText::addMeasure(const QString &key, const QString &number, const QString &unit,
                              QWidget *source)
{
    m_entries.append({key, QLatin1Char('\'') + number + unit + QLatin1Char('\''), source,
                      !isNumber(number) || !isSafeText(unit)});
}

void PropertyText::addBare(const QString &key, const QString &literal)
{
    // Neither checked nor tied to a field: key and literal have to be valid script as given.
    m_entries.append({key, literal, nullptr, false});
}

void PropertyText::append(const PropertyText &other)
{
    m_entries.append(other.m_entries);
}

QString PropertyText::toString() const
{
    QString text;
    for (const Entry &e : m_entries)
        text += QLatin1Char('\'') + e.key + QStringLiteral("':") + e.value + QStringLiteral(",\\n");
    return text;
}

QWidget *PropertyText::firstRefused() const
{
    // Entries are searched in the order they were added, so that order decides which field gets
    // the focus.
    for (const Entry &e : m_entries) {
        if (e.refused)
            return e.source;
    }
    return nullptr;
}

QString PropertyText::readText(const QVariantMap &properties, const QString &key)
{
    return properties.value(key).toString();
}

bool PropertyText::readBool(const QVariantMap &properties, const QString &key)
{
    const QVariant v = properties.value(key);
    switch (static_cast<QMetaType::Type>(v.type())) {
    case QMetaType::UnknownType:
        return false;
    case QMetaType::Bool:
        return v.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return v.toDouble() != 0.0;
    default: {
        const QString text = v.toString();
        return !text.isEmpty() && text != QLatin1String("0") && text != QLatin1String("false");
    }
    }
}

bool PropertyText::isSafeText(const QString &text)
{
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\'':
        case '"':
        case '`':
        case '\\':
        case '<':
        case '>':
        case 0x2028: // line and paragraph separators end a script line
        case 0x2029:
            return false;
        default:
            // Covers tabs and line feeds; a raw line feed would end the quoted string.
            if (c.category() == QChar::Other_Control)
                return false;
        }
    }
    return true;
}

bool PropertyText::isNumber(const QString &text)
{
    // Takes 0, -1.5, 2., .5 and 1e3; refuses empty text, surrounding spaces and a leading zero as
    // in 007.
    static const QRegularExpression number(
        QStringLiteral("\\A[+-]?((0|[1-9][0-9]*)(\\.[0-9]*)?|\\.[0-9]+)([eE][+-]?[0-9]+)?\\z"));
    return number.match(text).hasMatch();
}
