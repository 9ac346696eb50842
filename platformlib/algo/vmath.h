#pragma once
// Element-wise arithmetic and statistics over value arrays. The numerical
// rules (element types, ranges, empty arrays) are written down in
// docs/vmath.md.
//
// A range is given as a count of elements and the first element: a first
// element below 0 is taken as 0, a count below 1 (or a first element past the
// end) makes the range empty, and a range that runs past the end stops there.
// No function grows its array unless it says so.
#include "platform_global.h"
#include "zentvarray.h"

#include <QVariant>

namespace algo {
namespace vmath {

// In place, each numeric element of the range: +1 / -1. Integer elements stay
// integers of their type (a step past the type's range gives a double); other
// numbers become doubles. Elements that hold no number are left as they are.
PLATFORM_EXPORT void Inc(ZentVArray &values, int count, int first);
PLATFORM_EXPORT void Dec(ZentVArray &values, int count, int first);

// In place, each numeric element of the range becomes the double result of
// the function (natural logarithm for Log, square root for Sqrt, absolute
// value for Fabs, the largest whole number not above it for Floor; angles in
// radians). Results outside a function's domain are those of IEEE arithmetic
// (NaN, infinity). Elements that hold no number are left as they are.
PLATFORM_EXPORT void Log(ZentVArray &values, int count, int first);
PLATFORM_EXPORT void Exp(ZentVArray &values, int count, int first);
PLATFORM_EXPORT void Sqrt(ZentVArray &values, int count, int first);
PLATFORM_EXPORT void Cos(ZentVArray &values, int count, int first);
PLATFORM_EXPORT void CosH(ZentVArray &values, int count, int first);
PLATFORM_EXPORT void Fabs(ZentVArray &values, int count, int first);
PLATFORM_EXPORT void Floor(ZentVArray &values, int count, int first);
PLATFORM_EXPORT void ACos(ZentVArray &values, int count, int first);
PLATFORM_EXPORT void Atan(ZentVArray &values, int count, int first);
PLATFORM_EXPORT void AtanH(ZentVArray &values, int count, int first);
PLATFORM_EXPORT void Sin(ZentVArray &values, int count, int first);
PLATFORM_EXPORT void SinH(ZentVArray &values, int count, int first);
PLATFORM_EXPORT void Tan(ZentVArray &values, int count, int first);
PLATFORM_EXPORT void TanH(ZentVArray &values, int count, int first);

// In place, the elements from first to the end: reversed; rotated left by one
// (the element at first moves to the end); rotated right by one (the last
// element moves to first).
PLATFORM_EXPORT void Rev(ZentVArray &values, int first);
PLATFORM_EXPORT void Rrl(ZentVArray &values, int first);
PLATFORM_EXPORT void Rrr(ZentVArray &values, int first);

// Stores value into the elements of the range.
PLATFORM_EXPORT void Fill(ZentVArray &values, QVariant value, int count, int first);

// Bitwise AND, element by element: target element firstA + k with mask
// element firstB + k, for k below both counts (each range clamped to its
// array). Both read as 64-bit integers (doubles truncated toward zero); the
// result is an int when it fits, else a 64-bit integer. A pair in which
// either element holds no number leaves the target element as it is.
PLATFORM_EXPORT void Mask(ZentVArray &target, ZentVArray const &mask, int countA, int firstA, int countB,
                          int firstB);

// The deviations from the mean: over the range of source (a count below 0
// takes every element from first), target element i becomes source element
// i minus the mean of the range's numeric elements, as a double (0.0 where
// the source element holds no number). target grows to hold the range, new
// elements 0.0.
PLATFORM_EXPORT void Balance(ZentVArray &target, ZentVArray const &source, int count, int first);

// Lookup through an index table: target becomes as long as source, element i
// being the former target element whose index source element i holds (read as
// an integer, truncated toward zero), or int 0 when source element i holds no
// number or names no former element.
PLATFORM_EXPORT void MapIt(ZentVArray &target, ZentVArray const &source);

// Left alignment: target becomes source without its leading elements that
// are 0 or hold no number, followed by as many int 0 as were dropped (so as
// long as source).
PLATFORM_EXPORT void AlignL(ZentVArray &target, ZentVArray const &source);

// Statistics over the numeric elements of the range (elements that hold no
// number, NaN included, are left out), each as a double; 0.0 when no element
// is counted. The forms with exclude also leave out elements numerically
// equal to exclude (nothing when exclude holds no number).
// ComputerVar is the population variance (divided by the number of elements
// counted); ComputerVarNZ leaves out the elements equal to 0.
PLATFORM_EXPORT QVariant Sum(ZentVArray const &values, int count, int first);
PLATFORM_EXPORT QVariant Mean(ZentVArray const &values, int count, int first);
PLATFORM_EXPORT QVariant Highest(ZentVArray const &values, int count, int first);
PLATFORM_EXPORT QVariant Lowest(ZentVArray const &values, int count, int first);
PLATFORM_EXPORT QVariant Sum(ZentVArray const &values, QVariant exclude, int count, int first);
PLATFORM_EXPORT QVariant Mean(ZentVArray const &values, QVariant exclude, int count, int first);
PLATFORM_EXPORT QVariant Highest(ZentVArray const &values, QVariant exclude, int count, int first);
PLATFORM_EXPORT QVariant Lowest(ZentVArray const &values, QVariant exclude, int count, int first);
PLATFORM_EXPORT QVariant ComputerVar(ZentVArray const &values, int count, int first);
PLATFORM_EXPORT QVariant ComputerVarNZ(ZentVArray const &values, int count, int first);

PLATFORM_EXPORT QVariant Sum(ZentList const &values, int count, int first);
PLATFORM_EXPORT QVariant Mean(ZentList const &values, int count, int first);
PLATFORM_EXPORT QVariant Highest(ZentList const &values, int count, int first);
PLATFORM_EXPORT QVariant Lowest(ZentList const &values, int count, int first);
PLATFORM_EXPORT QVariant Sum(ZentList const &values, QVariant exclude, int count, int first);
PLATFORM_EXPORT QVariant Mean(ZentList const &values, QVariant exclude, int count, int first);
PLATFORM_EXPORT QVariant Highest(ZentList const &values, QVariant exclude, int count, int first);
PLATFORM_EXPORT QVariant Lowest(ZentList const &values, QVariant exclude, int count, int first);
PLATFORM_EXPORT QVariant ComputerVar(ZentList const &values, int count, int first);
PLATFORM_EXPORT QVariant ComputerVarNZ(ZentList const &values, int count, int first);

// The clamped range [begin, end) of count elements from first in an array of
// size elements; false when it is empty.
PLATFORM_EXPORT bool clampRange(int size, int count, int first, int &begin, int &end);

} // namespace vmath
} // namespace algo
