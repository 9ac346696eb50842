/*
 * Turns QVariant values into short tagged text and back, so that a test can state and compare
 * typed values as plain strings. The array forms of format() and parse() work through the
 * single-value forms and join or split at commas, so a string value must hold no comma to survive
 * the round trip.
 */
#pragma once
// Values as typed text for the test programs: i:1 d:2.5 s:text b:1 u:7 n:
// (invalid), comma separated.
#include "zentvarray.h"

#include <QStringList>

namespace typedvalues {

inline QString format(const QVariant &v)
{
    switch (int(v.userType())) {
    case QMetaType::Int:
        return QStringLiteral("i:%1").arg(v.toInt());
    case QMetaType::UInt:
        return QStringLiteral("u:%1").arg(v.toUInt());
    case QMetaType::Double:
        return QStringLiteral("d:%1").arg(v.toDouble());
    case QMetaType::Bool:
        return QStringLiteral("b:%1").arg(v.toBool() ? 1 : 0);
    case QMetaType::QString:
        return QStringLiteral("s:%1").arg(v.toString());
    case QMetaType::UnknownType:
        return QStringLiteral("n:");
    // Other types get a tag that parseOne() does not know, so they read back as invalid.
    default:
        return QStringLiteral("?:%1").arg(v.toString());
    }
}

inline QString format(const ZentVArray &values)
{
    QStringList out;
    for (const QVariant &v : values)
        out.append(format(v));
    return out.join(QLatin1Char(','));
}

inline QVariant parseOne(const QString &text)
{
    // Drops the tag and its colon: "u:7" leaves "7".
    const QString body = text.mid(2);
    if (text.startsWith(QLatin1String("i:")))
        return QVariant(body.toInt());
    if (text.startsWith(QLatin1String("u:")))
        return QVariant(body.toUInt());
    if (text.startsWith(QLatin1String("d:")))
        return QVariant(body.toDouble());
    if (text.startsWith(QLatin1String("b:")))
        return QVariant(body == QLatin1String("1"));
    if (text.startsWith(QLatin1String("s:")))
        return QVariant(body);
    return QVariant();
}

inline ZentVArray parse(const QString &text)
{
    ZentVArray out;
    // Empty text splits into one empty part and so gives one invalid value, not an empty array.
    for (const QString &part : text.split(QLatin1Char(',')))
        out.append(parseOne(part));
    return out;
}

} // namespace typedvalues
