/*
 * Gives a value arithmetic, bitwise and comparison operators whose meaning depends on how its text
 * looks. An operator classifies both operands with WhatAmI, takes its first fitting branch, with
 * string ahead of float and float ahead of 32-bit integer, and reads numbers through AtoIAny or
 * AtoFAny. The kind is not stored but worked out from text() at each use. A float result of 3.0
 * therefore prints as "3" and is an integer in the next operation, where 3 / 2 gives 1.
 */
#include "tltom.h"

#include <charconv>
#include <cfloat>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace {

// Plain ranges keep the result independent of the locale and of whether char is signed; bytes
// above 127 are not letters.
bool isAsciiLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isCSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// atoi as the C library reads it, but wrapping modulo 2^32 instead of
// leaving values outside the int range undefined.
qint32 readInt(const char *p)
{
    while (isCSpace(*p))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    // Unsigned arithmetic makes overflow wrap: 4294967297 is 2^32 + 1 and ends as 1.
    quint32 v = 0;
    while (*p >= '0' && *p <= '9') {
        v = v * 10u + quint32(*p - '0');
        ++p;
    }
    // Negating while still unsigned also covers 2147483648, which has no positive int counterpart.
    if (negative)
        v = 0u - v;
    return static_cast<qint32>(v);
}

// atof in the C locale whatever the process locale, narrowed to float
// without leaving the float range undefined.
float readFloat(const char *p)
{
    // Created on the first call and kept for the life of the process. Under a locale with a
    // decimal comma, plain strtod would stop at the dot of "1.5"; it serves only if the handle
    // could not be made.
    static locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", locale_t(nullptr));
    const double d = cLocale ? strtod_l(p, nullptr, cLocale) : std::strtod(p, nullptr);
    if (std::isnan(d))
        return std::nanf("");
    // Converting a double beyond the float range is undefined in C++, so such values become
    // infinite before the cast.
    if (d > double(FLT_MAX))
        return INFINITY;
    if (d < -double(FLT_MAX))
        return -INFINITY;
    return static_cast<float>(d);
}

// The text's first position after leading blanks; hex value after "0x" if
// the number is hexadecimal.
struct NumberStart
{
    // Points into the caller's buffer, which must outlive this struct.
    const char *from = nullptr;
    // If set, from is just past the x and is meant for atoh; otherwise it is meant for the decimal
    // readers.
    bool hex = false;
};

NumberStart numberStart(const char *p)
{
    while (*p == ' ')
        ++p;
    NumberStart s;
    // A signed text goes to the decimal readers with its minus, without a search for a hex prefix.
    if (*p == '-') {
        s.from = p;
        return s;
    }
    const char *q = p;
    while (*q == '0')
        ++q;
    // At least one zero must come before the x, so "x10" is not taken as a hex number.
    if (q != p && (*q == 'x' || *q == 'X')) {
        s.from = q + 1;
        s.hex = true;
        return s;
    }
    // Skipped zeros do no harm: "007" leaves "7", "0.5" leaves ".5", and "0" leaves an empty text
    // that both readers take as 0.
    s.from = q;
    return s;
}

bool eitherIs(int ka, int kb, int kind)
{
    return ka == kind || kb == kind;
}

// Takes the unsigned result so that callers can compute modulo 2^32 and convert to signed in one
// place.
TLTOM intResult(quint32 v)
{
    return TLTOM(QVariant(static_cast<qint32>(v)));
}

TLTOM floatResult(float f)
{
    return TLTOM(QVariant(f));
}

} // namespace

QString TLTOM::floatText(float f)
{
    if (std::isnan(f))
        return QStringLiteral("nan");
    if (std::isinf(f))
        return f < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    char buf[128];
    // Without a precision, to_chars writes the shortest digits that read back to the same float.
    // Fixed notation of a float needs fewer than 50 characters, so the buffer suffices and the
    // error code is not looked at.
    const auto r = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::fixed);
    return QString::fromLatin1(buf, int(r.ptr - buf));
}

QString TLTOM::text() const
{
    if (value.userType() == QMetaType::Float)
        return floatText(value.toFloat());
    return value.toString();
}

// Decides by the first character that fits a class and passes over the others, so "#\"x\"" is a
// string and "(" has no kind.
int TLTOM::WhatAmI() const
{
    const QByteArray bytes = text().toLatin1();
    const char *p = bytes.constData();
    while (*p == ' ')
        ++p;
    for (; *p; ++p) {
        const char c = *p;
        if (c == '"')
            return String;
        if (c == '$' || c == '@' || isAsciiLetter(c))
            return Symbol;
        // The inner loop starts again at this same character, so "." alone is a float. The first
        // dot or x wins, and an exponent does not count: "1e5" is an integer.
        if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
            for (; *p; ++p) {
                if (*p == '.')
                    return Float;
                if (*p == 'x' || *p == 'X')
                    return Hexadecimal;
            }
            return Integer;
        }
    }
    return None;
}

// Stops at the first character that is no hex digit; null or no digits give 0. Beyond eight digits
// the upper ones are shifted out.
quint32 TLTOM::atoh(const char *s)
{
    quint32 v = 0;
    for (; s && *s; ++s) {
        const char c = *s;
        quint32 digit;
        if (c >= '0' && c <= '9')
            digit = quint32(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = quint32(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = quint32(c - 'A' + 10);
        else
            break;
        v = v * 16u + digit;
    }
    return v;
}

qint32 TLTOM::AtoIAny() const
{
    // Must stay a named variable, since the number start points into it until the reading is done.
    const QByteArray bytes = text().toLatin1();
    const NumberStart s = numberStart(bytes.constData());
    if (s.hex)
        return static_cast<qint32>(atoh(s.from));
    return readInt(s.from);
}

float TLTOM::AtoFAny() const
{
    const QByteArray bytes = text().toLatin1();
    const NumberStart s = numberStart(bytes.constData());
    // Converted from the unsigned value: 0xFFFFFFFF is about 4.29e9 here but -1 in AtoIAny.
    if (s.hex)
        return static_cast<float>(atoh(s.from));
    return readFloat(s.from);
}

// The only operator that joins symbols, and it tests for them before floats, so "@A" + "1.5" gives
// "@A1.5".
TLTOM operator+(TLTOM a, TLTOM b)
{
    const int ka = a.WhatAmI(), kb = b.WhatAmI();
    if (eitherIs(ka, kb, TLTOM::String)) {
        QString joint = a.text().trimmed() + b.text().trimmed();
        // Removes all quotes, inner ones too, so that the result has exactly one pair around it.
        joint.remove(QLatin1Char('"'));
        return TLTOM(QVariant(QLatin1Char('"') + joint + QLatin1Char('"')));
    }
    if (eitherIs(ka, kb, TLTOM::Symbol))
        return TLTOM(QVariant(a.text() + b.text()));
    if (eitherIs(ka, kb, TLTOM::Float))
        return floatResult(a.AtoFAny() + b.AtoFAny());
    return intResult(quint32(a.AtoIAny()) + quint32(b.AtoIAny()));
}

// With a string involved, each occurrence of the right text is cut from the left one, including
// any quotes the right text contains. Symbols are not special here and count as 0.
TLTOM operator-(TLTOM a, TLTOM b)
{
    const int ka = a.WhatAmI(), kb = b.WhatAmI();
    if (eitherIs(ka, kb, TLTOM::String)) {
        QString left = a.text();
        const QString right = b.text();
        if (!right.isEmpty())
            left.remove(right, Qt::CaseSensitive);
        return TLTOM(QVariant(left));
    }
    if (eitherIs(ka, kb, TLTOM::Float))
        return floatResult(a.AtoFAny() - b.AtoFAny());
    return intResult(quint32(a.AtoIAny()) - quint32(b.AtoIAny()));
}

TLTOM operator*(TLTOM a, TLTOM b)
{
    const int ka = a.WhatAmI(), kb = b.WhatAmI();
    if (eitherIs(ka, kb, TLTOM::String))
        return TLTOM(QVariant(QString()));
    if (eitherIs(ka, kb, TLTOM::Float))
        return floatResult(a.AtoFAny() * b.AtoFAny());
    return intResult(quint32(a.AtoIAny()) * quint32(b.AtoIAny()));
}

TLTOM operator/(TLTOM a, TLTOM b)
{
    const int ka = a.WhatAmI(), kb = b.WhatAmI();
    if (eitherIs(ka, kb, TLTOM::String))
        return TLTOM(QVariant(QString()));
    if (eitherIs(ka, kb, TLTOM::Float)) {
        // A zero divisor acts as 1, as in the integer branch, so dividing by zero returns the
        // dividend.
        float divisor = b.AtoFAny();
        if (divisor == 0.0f)
            divisor = 1.0f;
        return floatResult(a.AtoFAny() / divisor);
    }
    const qint32 dividend = a.AtoIAny();
    qint32 divisor = b.AtoIAny();
    if (divisor == 0)
        divisor = 1;
    if (divisor == -1) // also INT_MIN / -1, which wraps to INT_MIN
        return intResult(0u - quint32(dividend));
    return intResult(quint32(dividend / divisor));
}

// Has no float branch, so both sides are cut to integers first; the result takes the sign of the
// dividend.
TLTOM operator%(TLTOM a, TLTOM b)
{
    const int ka = a.WhatAmI(), kb = b.WhatAmI();
    if (eitherIs(ka, kb, TLTOM::String))
        return TLTOM(QVariant(QString()));
    const qint32 dividend = a.AtoIAny();
    qint32 divisor = b.AtoIAny();
    if (divisor == 0)
        divisor = 1;
    // The remainder by -1 is 0 for any dividend, and INT_MIN % -1 would be undefined if left to
    // the language.
    if (divisor == -1)
        return intResult(0u);
    return intResult(quint32(dividend % divisor));
}

TLTOM operator&(TLTOM a, TLTOM b)
{
    if (eitherIs(a.WhatAmI(), b.WhatAmI(), TLTOM::String))
        return TLTOM(QVariant(QString()));
    return intResult(quint32(a.AtoIAny()) & quint32(b.AtoIAny()));
}

TLTOM operator|(TLTOM a, TLTOM b)
{
    if (eitherIs(a.WhatAmI(), b.WhatAmI(), TLTOM::String))
        return TLTOM(QVariant(QString()));
    return intResult(quint32(a.AtoIAny()) | quint32(b.AtoIAny()));
}

TLTOM operator^(TLTOM a, TLTOM b)
{
    if (eitherIs(a.WhatAmI(), b.WhatAmI(), TLTOM::String))
        return TLTOM(QVariant(QString()));
    return intResult(quint32(a.AtoIAny()) ^ quint32(b.AtoIAny()));
}

namespace {

// -1, 0 or 1 as the left operand is smaller, equal or greater.
int compare(const TLTOM &a, const TLTOM &b)
{
    const int ka = a.WhatAmI(), kb = b.WhatAmI();
    // One string makes it a comparison of the raw texts, in which quotes and blanks count.
    if (eitherIs(ka, kb, TLTOM::String)) {
        const int c = QString::compare(a.text(), b.text(), Qt::CaseSensitive);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    if (eitherIs(ka, kb, TLTOM::Float)) {
        const float x = a.AtoFAny(), y = b.AtoFAny();
        // With 2 for nan, all comparisons are false except !=, which tests for anything but 0.
        return x < y ? -1 : (x > y ? 1 : (x == y ? 0 : 2)); // 2: unordered (nan)
    }
    // Symbols land here and read as 0, so a name equals 0. Hex values compare as signed, which
    // puts 0xFFFFFFFF below 0.
    const qint32 x = a.AtoIAny(), y = b.AtoIAny();
    return x < y ? -1 : (x > y ? 1 : 0);
}

} // namespace

int operator>(TLTOM a, TLTOM b) { return compare(a, b) == 1 ? 1 : 0; }
int operator>=(TLTOM a, TLTOM b)
{
    const int c = compare(a, b);
    return c == 1 || c == 0 ? 1 : 0;
}
int operator<(TLTOM a, TLTOM b) { return compare(a, b) == -1 ? 1 : 0; }
int operator<=(TLTOM a, TLTOM b)
{
    const int c = compare(a, b);
    return c == -1 || c == 0 ? 1 : 0;
}
int operator==(TLTOM a, TLTOM b) { return compare(a, b) == 0 ? 1 : 0; }
int operator!=(TLTOM a, TLTOM b) { return compare(a, b) != 0 ? 1 : 0; }
