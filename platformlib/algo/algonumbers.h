#pragma once
// Number reading shared by the value algorithms: what counts as a number, and
// conversions of doubles to integers that are defined for every double.
#include <QVariant>

#include <cmath>
#include <limits>

namespace algo {

// The value as a number: true for numeric types, flags and texts that read as
// a number; NaN counts as no number.
inline bool toNumber(const QVariant &value, double &number)
{
    if (!value.isValid())
        return false;
    bool ok = false;
    number = value.toDouble(&ok);
    return ok && !std::isnan(number);
}

// A double as a 64-bit integer, truncated toward zero; NaN gives 0, values
// beyond the range give its nearest end.
inline qint64 toInt64Clamped(double value)
{
    if (std::isnan(value))
        return 0;
    // 2^63 is exactly representable; every double below it fits.
    if (value >= 9223372036854775808.0)
        return std::numeric_limits<qint64>::max();
    if (value < -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(value);
}

// The same for int.
inline int toIntClamped(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 2147483647.0)
        return std::numeric_limits<int>::max();
    if (value <= -2147483648.0)
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

} // namespace algo
