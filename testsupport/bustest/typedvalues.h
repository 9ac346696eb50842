/*
 * Converts between variants and a compact text in which a one-letter prefix carries the type, so
 * that a test can state and compare both type and value. Each direction has a function for one
 * value and one for a comma-separated list built on it. The prefixes written by format and those
 * read by parseOne must stay in step: a new type needs a branch in both.
 */
#pragma once
// Values as typed text for the test programs, comma separated: i:1 d:2.5
// s:text b:1 u:7 n: (invalid), h:5 (short), f:1.5 (float), D:2024-01-02 (date),
// T:03:04:05.006 (time), Z:2024-01-02T03:04:05.006Z (date-time in UTC),
// L:a|b (string list), B:00ff (byte array, hex).
#include "zentvarray.h"

#include <QDateTime>
#include <QStringList>

namespace typedvalues {

inline QString format(const QVariant &v)
{
    switch (int(v.userType())) {
    case QMetaType::Int:
        return QStringLiteral("i:%1").arg(v.toInt());
    case QMetaType::UInt:
        return QStringLiteral("u:%1").arg(v.toUInt());
    // QString::arg writes a double with six significant digits by default, so 3.14159265 becomes
    // d:3.14159.
    case QMetaType::Double:
        return QStringLiteral("d:%1").arg(v.toDouble());
    case QMetaType::Bool:
        return QStringLiteral("b:%1").arg(v.toBool() ? 1 : 0);
    case QMetaType::QString:
        return QStringLiteral("s:%1").arg(v.toString());
    case QMetaType::UnknownType:
        return QStringLiteral("n:");
    case QMetaType::Short:
        return QStringLiteral("h:%1").arg(v.value<short>());
    case QMetaType::Float:
        return QStringLiteral("f:%1").arg(double(v.value<float>()));
    case QMetaType::QDate:
        return QStringLiteral("D:") + v.toDate().toString(Qt::ISODate);
    case QMetaType::QTime:
        return QStringLiteral("T:") + v.toTime().toString(QStringLiteral("hh:mm:ss.zzz"));
    // Converted to UTC first, so that equal instants give equal text whatever their time zone:
    // 05:04 at UTC+2 is written as 03:04 with a Z.
    case QMetaType::QDateTime:
        return QStringLiteral("Z:") + v.toDateTime().toUTC().toString(Qt::ISODateWithMs);
    case QMetaType::QStringList:
        return QStringLiteral("L:") + v.toStringList().join(QLatin1Char('|'));
    case QMetaType::QByteArray:
        return QStringLiteral("B:") + QString::fromLatin1(v.toByteArray().toHex());
    // Types without a prefix of their own get "?:", which parseOne does not know and turns into an
    // invalid variant.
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

// Drops the two prefix characters and converts the rest. A number that does not parse becomes 0,
// as the Qt conversions return on failure, so i:x gives the int 0. An unknown prefix, like n:,
// gives an invalid variant.
inline QVariant parseOne(const QString &text)
{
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
    // fromValue keeps the type Short; the plain constructor would promote the number to int, and
    // format would then write i: instead of h:.
    if (text.startsWith(QLatin1String("h:")))
        return QVariant::fromValue(short(body.toShort()));
    if (text.startsWith(QLatin1String("f:")))
        return QVariant::fromValue(body.toFloat());
    if (text.startsWith(QLatin1String("D:")))
        return QVariant(QDate::fromString(body, Qt::ISODate));
    if (text.startsWith(QLatin1String("T:")))
        return QVariant(QTime::fromString(body, QStringLiteral("hh:mm:ss.zzz")));
    if (text.startsWith(QLatin1String("Z:")))
        return QVariant(QDateTime::fromString(body, Qt::ISODateWithMs).toUTC());
    if (text.startsWith(QLatin1String("L:")))
        return QVariant(body.split(QLatin1Char('|')));
    if (text.startsWith(QLatin1String("B:")))
        return QVariant(QByteArray::fromHex(body.toLatin1()));
    return QVariant();
}

// Splits at every comma, so a text value must not contain one. Empty parts are kept: "i:1,,b:1"
// gives three values, the middle one invalid, and an empty text gives one invalid value.
inline ZentVArray parse(const QString &text)
{
    ZentVArray out;
    for (const QString &part : text.split(QLatin1Char(',')))
        out.append(parseOne(part));
    return out;
}

} // namespace typedvalues
