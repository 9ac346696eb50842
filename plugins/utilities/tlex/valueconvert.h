#pragma once
// Element values turned into ints by the interpreter (indexes, counts,
// operands of AND, OR and XOR). Finite floating values in int range convert
// as QVariant::toInt() does (rounded to the nearest); NaN gives the caller's
// stand-in and values beyond the int range give its nearest end, so no
// conversion is undefined.
#include "algonumbers.h"

#include <QVariant>

#include <cmath>

namespace tlex {

inline int toIntOr(const QVariant &value, int nanValue)
{
    const int type = value.userType();
    if (type == QMetaType::Double || type == QMetaType::Float) {
        const double d = value.toDouble();
        if (std::isnan(d))
            return nanValue;
        if (d >= 2147483647.0 || d <= -2147483648.0)
            return algo::toIntClamped(d);
    }
    return value.toInt();
}

// A double constant as an index: truncated toward zero, NaN gives nanValue.
inline int truncToIntOr(double value, int nanValue)
{
    return std::isnan(value) ? nanValue : algo::toIntClamped(value);
}

} // namespace tlex
