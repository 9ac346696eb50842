#pragma once
// Value arrays as bytes: the form in which value arrays are kept in trend
// rows and trend properties. The layout is fixed once and for all (see
// docs/valuestream.md); bytes written by any version stay readable.
#include "platform_global.h"
#include "zentvarray.h"

#include <QByteArray>
#include <QVariantList>

namespace algo {
namespace vmath {

// The leading byte of every stream this version writes.
constexpr quint8 ValueStreamFormat = 1;

// The array as bytes: the format byte, the element count and every element
// with its type. A value of a type the stream does not carry is written as
// its text (or as an invalid value when it has none).
PLATFORM_EXPORT QByteArray ConvertToStream(const ZentVArray &values);

// The elements of a stream, in order and with their types. Bytes that are
// empty, of an unknown format or garbage give an empty array; a stream cut
// short gives the elements that were complete before the cut. Counts and
// lengths are checked against the bytes left, so damaged bytes never cause
// a large allocation.
PLATFORM_EXPORT ZentVArray ConvertToZentVArray(const QByteArray &bytes);
PLATFORM_EXPORT QVariantList ConvertToQVariantList(const QByteArray &bytes);

} // namespace vmath
} // namespace algo
