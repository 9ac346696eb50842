/*
 * Changes arrays of QVariant in place and computes statistics over them, mostly on a window given
 * by a start and a count. clampRange turns that pair into safe bounds for both kinds of work. The
 * element-wise changes then pass through forEachInRange, while the statistics first gather plain
 * doubles with counted and reduce those. Elements that do not convert to a number are skipped by
 * the maths and the statistics, whereas Balance, MapIt and AlignL have their own rules for them.
 */
#include "vmath.h"
#include "algonumbers.h"

#include <QVarLengthArray>

#include <algorithm>
#include <cmath>
#include <limits>

namespace algo {
namespace vmath {

// Turns a start and a count into the half-open range begin to end, cut to the array. A negative
// first becomes 0 without shortening count, so first -2 with count 3 covers indices 0 to 2. With
// size 5, first 3 and count 10 the range is 3 to 5. On false, begin and end are left untouched.
bool clampRange(int size, int count, int first, int &begin, int &end)
{
    if (first < 0)
        first = 0;
    if (count <= 0 || first >= size)
        return false;
    begin = first;
    // The sum is taken in 64 bits because count may be the largest int, as Balance passes it, and
    // adding first would overflow an int.
    end = int(std::min<qint64>(qint64(first) + count, size));
    return true;
}

namespace {

// Decides by the stored type, not by convertibility, so a string of digits is not an integer here
// while a bool is.
bool isIntegerType(const QVariant &value)
{
    switch (value.userType()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

// The value as a 64-bit integer: integer types exactly, other numbers
// truncated toward zero.
bool toInteger(const QVariant &value, qint64 &integer)
{
    // Integer types skip the route through double, which cannot hold every integer beyond 2^53 and
    // would corrupt low bits that Mask needs.
    if (isIntegerType(value)) {
        bool ok = false;
        integer = value.toLongLong(&ok);
        return ok;
    }
    double number = 0.0;
    if (!toNumber(value, number))
        return false;
    integer = toInt64Clamped(number);
    return true;
}

// The type of the result follows from its size, not from the operands: whatever fits an int is
// stored as int, even if it came from a 64-bit element.
QVariant fromInteger(qint64 value)
{
    if (value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max())
        return QVariant(int(value));
    return QVariant(qlonglong(value));
}

// One step of Inc (+1) or Dec (-1).
QVariant step(const QVariant &value, int delta)
{
    // Int, UInt, LongLong and ULongLong keep their type until the step would leave its range, and
    // then the result becomes a double instead of wrapping.
    switch (value.userType()) {
    case QMetaType::Bool:
        // A bool turns into an int, so true plus one is 2 and false minus one is -1.
        return QVariant(int(value.toBool()) + delta);
    case QMetaType::Int: {
        const qint64 r = qint64(value.toInt()) + delta;
        if (r >= std::numeric_limits<int>::min() && r <= std::numeric_limits<int>::max())
            return QVariant(int(r));
        // For example 2147483647 plus one is stored as the double 2147483648.
        return QVariant(double(r));
    }
    case QMetaType::UInt: {
        const qint64 r = qint64(value.toUInt()) + delta;
        if (r >= 0 && r <= std::numeric_limits<uint>::max())
            return QVariant(uint(r));
        // Stepping 0 down gives the double -1, not the largest uint.
        return QVariant(double(r));
    }
    case QMetaType::LongLong: {
        const qlonglong x = value.toLongLong();
        // No wider type is at hand here, so the limit is tested before adding, since signed
        // overflow is undefined.
        if ((delta > 0 && x == std::numeric_limits<qlonglong>::max())
            || (delta < 0 && x == std::numeric_limits<qlonglong>::min()))
            return QVariant(double(x) + delta);
        return QVariant(qlonglong(x + delta));
    }
    case QMetaType::ULongLong: {
        const qulonglong x = value.toULongLong();
        if ((delta > 0 && x == std::numeric_limits<qulonglong>::max()) || (delta < 0 && x == 0))
            return QVariant(double(x) + delta);
        return QVariant(qulonglong(delta > 0 ? x + 1 : x - 1));
    }
    // The integer types without a case of their own, such as short, come here too and turn into
    // double. A value that is no number is returned as it was.
    default: {
        double number = 0.0;
        if (!toNumber(value, number))
            return value;
        return QVariant(number + delta);
    }
    }
}

// Runs change(element) on each element of the range.
template <class F>
void forEachInRange(ZentVArray &values, int count, int first, F change)
{
    // change receives a reference to the element, so assigning to its parameter writes into the
    // array.
    int begin = 0;
    int end = 0;
    if (!clampRange(values.size(), count, first, begin, end))
        return;
    for (int i = begin; i < end; ++i)
        change(values[i]);
}

// Each element of the range that holds a number becomes function(number).
template <class F>
void applyEach(ZentVArray &values, int count, int first, F function)
{
    // The result is stored as double even where the element was an integer. Arguments outside the
    // domain of the function are not filtered, so the square root of -1 puts a NaN into the array.
    forEachInRange(values, count, first, [&function](QVariant &element) {
        double number = 0.0;
        if (toNumber(element, number))
            element = QVariant(double(function(number)));
    });
}

// The numbers of a range that the statistics count.
template <class Container>
QVarLengthArray<double, 256> counted(const Container &values, int count, int first, const QVariant *exclude,
                                     bool skipZero)
{
    // Up to 256 numbers fit in the object itself, and longer ranges move to the heap.
    QVarLengthArray<double, 256> numbers;
    int begin = 0;
    int end = 0;
    if (!clampRange(int(values.size()), count, first, begin, end))
        return numbers;
    double excluded = 0.0;
    // An exclude value that is no number excludes nothing, just like a null pointer.
    const bool haveExclude = exclude && toNumber(*exclude, excluded);
    for (int i = begin; i < end; ++i) {
        double number = 0.0;
        if (!toNumber(values.at(i), number))
            continue;
        // The comparison is made on doubles and is exact, so an int 3 and a double 3.0 both match
        // an exclude of 3, but 3.0001 does not.
        if ((haveExclude && number == excluded) || (skipZero && number == 0.0))
            continue;
        numbers.append(number);
    }
    return numbers;
}

template <class Numbers>
double sumOf(const Numbers &numbers)
{
    double sum = 0.0;
    for (double n : numbers)
        sum += n;
    return sum;
}

// An empty set yields 0.0, which avoids the NaN of 0 / 0 but cannot be told apart from a true mean
// of zero.
template <class Numbers>
QVariant meanOf(const Numbers &numbers)
{
    return QVariant(numbers.isEmpty() ? 0.0 : sumOf(numbers) / numbers.size());
}

// For an empty set max_element returns the end iterator, which must not be dereferenced, hence the
// 0.0.
template <class Numbers>
QVariant highestOf(const Numbers &numbers)
{
    return QVariant(numbers.isEmpty() ? 0.0 : *std::max_element(numbers.begin(), numbers.end()));
}

template <class Numbers>
QVariant lowestOf(const Numbers &numbers)
{
    return QVariant(numbers.isEmpty() ? 0.0 : *std::min_element(numbers.begin(), numbers.end()));
}

// Population variance, dividing by n and not by n - 1. For 2, 4 and 6 the mean is 4, the squares
// add up to 8 and the result is 8 / 3.
template <class Numbers>
QVariant varianceOf(const Numbers &numbers)
{
    if (numbers.isEmpty())
        return QVariant(0.0);
    const double mean = sumOf(numbers) / numbers.size();
    double squares = 0.0;
    for (double n : numbers)
        squares += (n - mean) * (n - mean);
    return QVariant(squares / numbers.size());
}

} // namespace

void Inc(ZentVArray &values, int count, int first)
{
    forEachInRange(values, count, first, [](QVariant &element) { element = step(element, +1); });
}

void Dec(ZentVArray &values, int count, int first)
{
    forEachInRange(values, count, first, [](QVariant &element) { element = step(element, -1); });
}

void Log(ZentVArray &values, int count, int first) { applyEach(values, count, first, [](double x) { return std::log(x); }); }
void Exp(ZentVArray &values, int count, int first) { applyEach(values, count, first, [](double x) { return std::exp(x); }); }
void Sqrt(ZentVArray &values, int count, int first) { applyEach(values, count, first, [](double x) { return std::sqrt(x); }); }
void Cos(ZentVArray &values, int count, int first) { applyEach(values, count, first, [](double x) { return std::cos(x); }); }
void CosH(ZentVArray &values, int count, int first) { applyEach(values, count, first, [](double x) { return std::cosh(x); }); }
void Fabs(ZentVArray &values, int count, int first) { applyEach(values, count, first, [](double x) { return std::fabs(x); }); }
void Floor(ZentVArray &values, int count, int first) { applyEach(values, count, first, [](double x) { return std::floor(x); }); }
void ACos(ZentVArray &values, int count, int first) { applyEach(values, count, first, [](double x) { return std::acos(x); }); }
void Atan(ZentVArray &values, int count, int first) { applyEach(values, count, first, [](double x) { return std::atan(x); }); }
void AtanH(ZentVArray &values, int count, int first) { applyEach(values, count, first, [](double x) { return std::atanh(x); }); }
void Sin(ZentVArray &values, int count, int first) { applyEach(values, count, first, [](double x) { return std::sin(x); }); }
void SinH(ZentVArray &values, int count, int first) { applyEach(values, count, first, [](double x) { return std::sinh(x); }); }
void Tan(ZentVArray &values, int count, int first) { applyEach(values, count, first, [](double x) { return std::tan(x); }); }
void TanH(ZentVArray &values, int count, int first) { applyEach(values, count, first, [](double x) { return std::tanh(x); }); }

// Reverses from first through to the end, as there is no count. A negative first means the whole
// array.
void Rev(ZentVArray &values, int first)
{
    first = std::max(first, 0);
    if (first < values.size())
        std::reverse(values.begin() + first, values.end());
}

// Rotates the tail left by one: 1, 2, 3, 4 with first 1 becomes 1, 3, 4, 2.
void Rrl(ZentVArray &values, int first)
{
    first = std::max(first, 0);
    // Without this test an empty tail would put the middle iterator past the end.
    if (first < values.size())
        std::rotate(values.begin() + first, values.begin() + first + 1, values.end());
}

// The opposite of Rrl: 1, 2, 3, 4 with first 1 becomes 1, 4, 2, 3.
void Rrr(ZentVArray &values, int first)
{
    first = std::max(first, 0);
    if (first < values.size())
        std::rotate(values.begin() + first, values.end() - 1, values.end());
}

// value is a copy, so it stays the same during the loop even if the caller passed an element of
// this very array. The elements take over its type as well.
void Fill(ZentVArray &values, QVariant value, int count, int first)
{
    forEachInRange(values, count, first, [&value](QVariant &element) { element = value; });
}

// Combines two windows pairwise with a bitwise and, stopping at the end of the shorter one. 12 and
// 10 give 8, and 3.7 and 2 give 2 because 3.7 is truncated to 3 first.
void Mask(ZentVArray &target, ZentVArray const &mask, int countA, int firstA, int countB, int firstB)
{
    int beginA = 0, endA = 0, beginB = 0, endB = 0;
    if (!clampRange(target.size(), countA, firstA, beginA, endA)
        || !clampRange(mask.size(), countB, firstB, beginB, endB))
        return;
    const int n = std::min(endA - beginA, endB - beginB);
    for (int k = 0; k < n; ++k) {
        qint64 a = 0;
        qint64 b = 0;
        // If either side is no number, the target element keeps its value.
        if (toInteger(target.at(beginA + k), a) && toInteger(mask.at(beginB + k), b))
            target[beginA + k] = fromInteger(a & b);
    }
}

// Stores each source element of the range minus the mean of that range, at the same index in
// target. Source 2, 4, 9 has mean 5 and gives -3, -1, 4.
void Balance(ZentVArray &target, ZentVArray const &source, int count, int first)
{
    // A negative count means up to the end of source. clampRange would reject it as an empty
    // range.
    if (count < 0)
        count = std::numeric_limits<int>::max();
    int begin = 0;
    int end = 0;
    if (!clampRange(source.size(), count, first, begin, end))
        return;
    // The mean must be complete before the first write, because target and source may be the same
    // array.
    const double mean = meanOf(counted(source, count, first, nullptr, false)).toDouble();
    // target grows as far as end but is never shortened, and its elements outside the range keep
    // their values.
    while (target.size() < end)
        target.append(QVariant(0.0));
    for (int i = begin; i < end; ++i) {
        double number = 0.0;
        target[i] = QVariant(toNumber(source.at(i), number) ? number - mean : 0.0);
    }
}

// Uses source as a list of indices into the old target. Target a, b, c with source 2, 0, 7 becomes
// c, a, 0, so the result has the length of source.
void MapIt(ZentVArray &target, ZentVArray const &source)
{
    const ZentVArray former = target;
    ZentVArray mapped(source.size());
    for (int i = 0; i < source.size(); ++i) {
        qint64 index = 0;
        // The bounds are tested on the 64-bit value, before the cast to int could cut a huge index
        // down to a valid one.
        if (toInteger(source.at(i), index) && index >= 0 && index < former.size())
            mapped[i] = former.at(int(index));
        else
            mapped[i] = QVariant(0);
    }
    target = mapped;
}

// Shifts source left past its leading zeros and non-numbers and fills up with zeros at the end: 0,
// 0, 5, 0, 7 becomes 5, 0, 7, 0, 0. Zeros after the first nonzero number stay in place.
void AlignL(ZentVArray &target, ZentVArray const &source)
{
    int lead = 0;
    double number = 0.0;
    while (lead < source.size() && (!toNumber(source.at(lead), number) || number == 0.0))
        ++lead;
    ZentVArray aligned;
    aligned.reserve(source.size());
    for (int i = lead; i < source.size(); ++i)
        aligned.append(source.at(i));
    while (aligned.size() < source.size())
        aligned.append(QVariant(0));
    // target is replaced only once source has been read completely, so both may be the same array.
    target = aligned;
}

// Defines the statistics for one container type. The overloads with exclude hand counted the
// address of their own copy, the others a null pointer, and ComputerVarNZ alone asks it to skip
// zeros. Each line but the last needs its backslash, and a line comment inside would swallow the
// rest of the macro.
#define TARN_VMATH_STATISTICS(Container)                                                                 \
    QVariant Sum(Container const &values, int count, int first)                                            \
    {                                                                                                      \
        return QVariant(sumOf(counted(values, count, first, nullptr, false)));                             \
    }                                                                                                      \
    QVariant Mean(Container const &values, int count, int first)                                           \
    {                                                                                                      \
        return meanOf(counted(values, count, first, nullptr, false));                                      \
    }                                                                                                      \
    QVariant Highest(Container const &values, int count, int first)                                        \
    {                                                                                                      \
        return highestOf(counted(values, count, first, nullptr, false));                                   \
    }                                                                                                      \
    QVariant Lowest(Container const &values, int count, int first)                                         \
    {                                                                                                      \
        return lowestOf(counted(values, count, first, nullptr, false));                                    \
    }                                                                                                      \
    QVariant Sum(Container const &values, QVariant exclude, int count, int first)                          \
    {                                                                                                      \
        return QVariant(sumOf(counted(values, count, first, &exclude, false)));                            \
    }                                                                                                      \
    QVariant Mean(Container const &values, QVariant exclude, int count, int first)                         \
    {                                                                                                      \
        return meanOf(counted(values, count, first, &exclude, false));                                     \
    }                                                                                                      \
    QVariant Highest(Container const &values, QVariant exclude, int count, int first)                      \
    {                                                                                                      \
        return highestOf(counted(values, count, first, &exclude, false));                                  \
    }                                                                                                      \
    QVariant Lowest(Container const &values, QVariant exclude, int count, int first)                       \
    {                                                                                                      \
        return lowestOf(counted(values, count, first, &exclude, false));                                   \
    }                                                                                                      \
    QVariant ComputerVar(Container const &values, int count, int first)                                    \
    {                                                                                                      \
        return varianceOf(counted(values, count, first, nullptr, false));                                  \
    }                                                                                                      \
    QVariant ComputerVarNZ(Container const &values, int count, int first)                                  \
    {                                                                                                      \
        return varianceOf(counted(values, count, first, nullptr, true));                                   \
    }

// Both containers get the same ten functions, so a change in the macro reaches both.
TARN_VMATH_STATISTICS(ZentVArray)
TARN_VMATH_STATISTICS(ZentList)

#undef TARN_VMATH_STATISTICS

} // namespace vmath
} // namespace algo
