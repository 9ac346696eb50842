/*
 * Checks the vmath array functions with data rows, each table run by the slot of the same name.
 * Rows write their input as lists; these become arrays, the function changes them, and the result
 * is compared by type as well as by value. Element and rotate functions are found by name in hash
 * tables, the statistics through a chain of name tests. Together the rows fix how ranges are cut
 * to the array, what happens to elements that hold no number, and when a result changes type.
 */
#include <QtTest>

#include <cmath>
#include <functional>
#include <limits>

#include "vmath.h"

using namespace algo;

namespace {
// Expected results of calls outside a function's domain or at its limits, and inputs that the
// functions must cope with.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Rows hold lists, while the functions change a ZentVArray in place, so each run gets a fresh
// copy.
ZentVArray toArray(const ZentList &list)
{
    ZentVArray array;
    for (const QVariant &v : list)
        array.append(v);
    return array;
}

// Same type and value; doubles compared allowing rounding, NaN equal to NaN.
bool sameElement(const QVariant &a, const QVariant &b)
{
    // An int 3 and a double 3.0 count as different, which lets a row tell an untouched element
    // from a computed one.
    if (a.userType() != b.userType())
        return false;
    if (a.userType() == QMetaType::Double) {
        const double x = a.toDouble();
        const double y = b.toDouble();
        // NaN does not compare equal to itself, so without this test a row that expects NaN could
        // never pass.
        if (std::isnan(x) || std::isnan(y))
            return std::isnan(x) && std::isnan(y);
        // The plain comparison comes first for infinities, whose difference is NaN. The tolerance
        // grows with the expected value: 1e-12 up to a size of 1, and 1e-9 at 1000.
        return x == y || std::fabs(x - y) <= 1e-12 * std::max(1.0, std::fabs(y));
    }
    return a == b;
}

// Writes each element with its type, as in "int(3), double(3)", so that a failure caused by the
// type alone can be seen in the message. An invalid element has no type name and is shown as
// "invalid".
QString describe(const ZentVArray &array)
{
    QStringList parts;
    for (const QVariant &v : array)
        parts << QStringLiteral("%1(%2)").arg(QString::fromLatin1(v.typeName() ? v.typeName() : "invalid"),
                                              v.toString());
    return parts.join(QStringLiteral(", "));
}

// A macro and not a function, because QVERIFY2 leaves the function it stands in: inside a helper
// it would end the helper and the test would run on. Both arguments are evaluated once into
// locals, and the elements are compared only when the sizes agree, which keeps the indexes valid.
#define COMPARE_ARRAYS(actual, expected)                                                                     \
    do {                                                                                                     \
        const ZentVArray a_ = (actual);                                                                      \
        const ZentVArray e_ = (expected);                                                                    \
        bool same_ = a_.size() == e_.size();                                                                 \
        for (int i_ = 0; same_ && i_ < a_.size(); ++i_)                                                      \
            same_ = sameElement(a_.at(i_), e_.at(i_));                                                       \
        QVERIFY2(same_, qPrintable(QStringLiteral("got [%1], expected [%2]").arg(describe(a_), describe(e_)))); \
    } while (false)

using ElementFunction = void (*)(ZentVArray &, int, int);
// Each function takes the array, a count and a first index. value() returns a null pointer for a
// name that is not listed, so a function needs its entry here before a row can name it.
const QHash<QString, ElementFunction> elementFunctionsByName{
    {"Inc", vmath::Inc},   {"Dec", vmath::Dec},   {"Log", vmath::Log},     {"Exp", vmath::Exp},
    {"Sqrt", vmath::Sqrt}, {"Cos", vmath::Cos},   {"CosH", vmath::CosH},   {"Fabs", vmath::Fabs}, {"Floor", vmath::Floor},
    {"ACos", vmath::ACos}, {"Atan", vmath::Atan}, {"AtanH", vmath::AtanH}, {"Sin", vmath::Sin},
    {"SinH", vmath::SinH}, {"Tan", vmath::Tan},   {"TanH", vmath::TanH}};

using RotateFunction = void (*)(ZentVArray &, int);
// These work from a first index to the end of the array and so take no count.
const QHash<QString, RotateFunction> rotateFunctions{{"Rev", vmath::Rev}, {"Rrl", vmath::Rrl}, {"Rrr", vmath::Rrr}};

// A template, so that the same names reach the overloads for ZentVArray and for ZentList. A name
// without a branch gives an invalid QVariant, which then fails the type check in statistics(). The
// two variance functions have no branch with an exclude value, so their rows must leave
// withExclude false.
template <class C>
QVariant statistic(const QString &name, const C &values, const QVariant &exclude, bool withExclude, int count,
                   int first)
{
    if (withExclude) {
        if (name == "Sum")
            return vmath::Sum(values, exclude, count, first);
        if (name == "Mean")
            return vmath::Mean(values, exclude, count, first);
        if (name == "Highest")
            return vmath::Highest(values, exclude, count, first);
        if (name == "Lowest")
            return vmath::Lowest(values, exclude, count, first);
        return QVariant();
    }
    if (name == "Sum")
        return vmath::Sum(values, count, first);
    if (name == "Mean")
        return vmath::Mean(values, count, first);
    if (name == "Highest")
        return vmath::Highest(values, count, first);
    if (name == "Lowest")
        return vmath::Lowest(values, count, first);
    if (name == "ComputerVar")
        return vmath::ComputerVar(values, count, first);
    if (name == "ComputerVarNZ")
        return vmath::ComputerVarNZ(values, count, first);
    return QVariant();
}
} // namespace

class tst_Vmath : public QObject
{
    Q_OBJECT
private slots:
    void elementFunctions_data();
    void elementFunctions();
    void rotations_data();
    void rotations();
    void fill_data();
    void fill();
    void mask_data();
    void mask();
    void balance_data();
    void balance();
    void mapIt_data();
    void mapIt();
    void alignL_data();
    void alignL();
    void statistics_data();
    void statistics();
};

// The two numbers after the input are the count and then the first index, in the order of the
// call.
void tst_Vmath::elementFunctions_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<ZentList>("values");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("first");
    QTest::addColumn<ZentList>("expected");
    // Stands, like the text below, for an element that holds no number; such elements are expected
    // back unchanged.
    const QVariant none;
    const QVariant text(QStringLiteral("abc"));
    // Int and double keep their type, the text "3" becomes the double 4.0, and true counts as 1
    // and becomes the int 2.
    QTest::newRow("Inc types") << "Inc" << ZentList{1, 2.5, "3", text, none, true} << 6 << 0
                               << ZentList{2, 3.5, 4.0, text, none, 2};
    // 2147483647 + 1 does not fit an int, so the result is expected as a double and not wrapped to
    // a negative number.
    QTest::newRow("Inc int max") << "Inc" << ZentList{std::numeric_limits<int>::max()} << 1 << 0
                                 << ZentList{2147483648.0};
    // Signed and unsigned 64-bit elements keep their own types while the result fits.
    QTest::newRow("Inc 64-bit") << "Inc" << ZentList{qlonglong(5), qulonglong(7)} << 2 << 0
                                << ZentList{qlonglong(6), qulonglong(8)};
    // One more than the largest signed 64-bit number is 2^63, again expected as a double.
    QTest::newRow("Inc 64-bit max") << "Inc" << ZentList{std::numeric_limits<qlonglong>::max()} << 1 << 0
                                    << ZentList{9223372036854775808.0};
    // 0 - 1 would wrap in an unsigned int, so it turns into -1.0, while 5 - 1 fits and stays
    // unsigned.
    QTest::newRow("Dec uint 0") << "Dec" << ZentList{0u, 5u} << 2 << 0 << ZentList{-1.0, 4u};
    QTest::newRow("Dec int min") << "Dec" << ZentList{std::numeric_limits<int>::min()} << 1 << 0
                                 << ZentList{-2147483649.0};
    // A count of 2 from index 1 changes indexes 1 and 2 only.
    QTest::newRow("Inc range") << "Inc" << ZentList{1, 1, 1, 1} << 2 << 1 << ZentList{1, 2, 2, 1};
    QTest::newRow("Inc count past end") << "Inc" << ZentList{1, 1} << 5 << 1 << ZentList{1, 2};
    QTest::newRow("Inc first past end") << "Inc" << ZentList{1, 1} << 1 << 2 << ZentList{1, 1};
    // A negative first is taken as 0 and the count is kept whole, so exactly one element changes.
    QTest::newRow("Inc first negative") << "Inc" << ZentList{1, 1} << 1 << -3 << ZentList{2, 1};
    QTest::newRow("Inc count 0") << "Inc" << ZentList{1} << 0 << 0 << ZentList{1};
    QTest::newRow("Inc count negative") << "Inc" << ZentList{1} << -1 << 0 << ZentList{1};
    // The largest int plus a first index of 1 would overflow an int, so the end of the range
    // cannot simply be their int sum.
    QTest::newRow("Inc huge count") << "Inc" << ZentList{1, 1} << std::numeric_limits<int>::max() << 1
                                    << ZentList{1, 2};
    QTest::newRow("Inc empty") << "Inc" << ZentList{} << 1 << 0 << ZentList{};
    // The logarithm of 0 is minus infinity and that of -1 is NaN; neither is treated as an error.
    QTest::newRow("Log natural") << "Log" << ZentList{1, M_E, 0, -1, text} << 5 << 0
                                 << ZentList{0.0, 1.0, -kInf, kNaN, text};
    QTest::newRow("Exp") << "Exp" << ZentList{0, 1} << 2 << 0 << ZentList{1.0, M_E};
    // A text that reads as a number is computed like one, so "9" gives 3.0, and a negative input
    // gives NaN.
    QTest::newRow("Sqrt") << "Sqrt" << ZentList{4, "9", -1} << 3 << 0 << ZentList{2.0, 3.0, kNaN};
    QTest::newRow("Cos") << "Cos" << ZentList{0, M_PI} << 2 << 0 << ZentList{1.0, -1.0};
    QTest::newRow("CosH") << "CosH" << ZentList{0} << 1 << 0 << ZentList{1.0};
    // Unlike Inc and Dec, this turns ints into doubles, even the 3 whose value does not change.
    QTest::newRow("Fabs") << "Fabs" << ZentList{-2, -2.5, 3} << 3 << 0 << ZentList{2.0, 2.5, 3.0};
    // Rounds toward minus infinity, so -2.5 gives -3.0 and not -2.0.
    QTest::newRow("Floor") << "Floor" << ZentList{2.7, -2.5, 3, "4.5", text} << 5 << 0
                           << ZentList{2.0, -3.0, 3.0, 4.0, text};
    QTest::newRow("Floor range only") << "Floor" << ZentList{1.5, 1.5, 1.5} << 1 << 1 << ZentList{1.5, 1.0, 1.5};
    // 2 lies outside the range of a cosine, hence NaN.
    QTest::newRow("ACos") << "ACos" << ZentList{1, -1, 2} << 3 << 0 << ZentList{0.0, M_PI, kNaN};
    QTest::newRow("Atan") << "Atan" << ZentList{1} << 1 << 0 << ZentList{M_PI / 4};
    QTest::newRow("AtanH") << "AtanH" << ZentList{0, 1} << 2 << 0 << ZentList{0.0, kInf};
    QTest::newRow("Sin") << "Sin" << ZentList{M_PI / 2} << 1 << 0 << ZentList{1.0};
    QTest::newRow("SinH") << "SinH" << ZentList{0} << 1 << 0 << ZentList{0.0};
    // M_PI / 4 is itself rounded, so the result may miss 1.0 slightly; the tolerance in
    // sameElement allows for that.
    QTest::newRow("Tan") << "Tan" << ZentList{M_PI / 4} << 1 << 0 << ZentList{1.0};
    QTest::newRow("TanH") << "TanH" << ZentList{0, 1000} << 2 << 0 << ZentList{0.0, 1.0};
    // The outer elements stay the int 4, and only the middle one becomes a double, so a write
    // outside the range would show.
    QTest::newRow("Sqrt range only") << "Sqrt" << ZentList{4, 4, 4} << 1 << 1 << ZentList{4, 2.0, 4};
    QTest::newRow("Log empty") << "Log" << ZentList{} << 3 << 0 << ZentList{};
}

void tst_Vmath::elementFunctions()
{
    QFETCH(QString, function);
    QFETCH(ZentList, values);
    QFETCH(int, count);
    QFETCH(int, first);
    QFETCH(ZentList, expected);
    ZentVArray array = toArray(values);
    elementFunctionsByName.value(function)(array, count, first);
    COMPARE_ARRAYS(array, toArray(expected));
}

// The number after the input is the first index of the part that moves; the elements before it
// must stay in place.
void tst_Vmath::rotations_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<ZentList>("values");
    QTest::addColumn<int>("first");
    QTest::addColumn<ZentList>("expected");
    const ZentList v{1, 2, 3, 4};
    QTest::newRow("Rev all") << "Rev" << v << 0 << ZentList{4, 3, 2, 1};
    // Index 0 keeps its 1, and 2, 3, 4 are reversed behind it.
    QTest::newRow("Rev from 1") << "Rev" << v << 1 << ZentList{1, 4, 3, 2};
    QTest::newRow("Rev first past end") << "Rev" << v << 4 << v;
    QTest::newRow("Rev first negative") << "Rev" << v << -1 << ZentList{4, 3, 2, 1};
    QTest::newRow("Rev empty") << "Rev" << ZentList{} << 0 << ZentList{};
    // Moves the elements one place to the left, and the one pushed out at the front returns at the
    // end.
    QTest::newRow("Rrl all") << "Rrl" << v << 0 << ZentList{2, 3, 4, 1};
    QTest::newRow("Rrl from 2") << "Rrl" << v << 2 << ZentList{1, 2, 4, 3};
    // A part of one element has nothing to move with, so the array comes back as it was.
    QTest::newRow("Rrl last only") << "Rrl" << v << 3 << v;
    QTest::newRow("Rrl empty") << "Rrl" << ZentList{} << 0 << ZentList{};
    // The opposite move: the last element comes to the front and the others go one place right.
    QTest::newRow("Rrr all") << "Rrr" << v << 0 << ZentList{4, 1, 2, 3};
    // With index 0 left out, 2, 3, 4 becomes 4, 2, 3.
    QTest::newRow("Rrr from 1") << "Rrr" << v << 1 << ZentList{1, 4, 2, 3};
    QTest::newRow("Rrr first past end") << "Rrr" << v << 9 << v;
    // Combines a negative first index with an empty array, where even index 0 does not exist.
    QTest::newRow("Rrr empty") << "Rrr" << ZentList{} << -2 << ZentList{};
}

void tst_Vmath::rotations()
{
    QFETCH(QString, function);
    QFETCH(ZentList, values);
    QFETCH(int, first);
    QFETCH(ZentList, expected);
    ZentVArray array = toArray(values);
    rotateFunctions.value(function)(array, first);
    COMPARE_ARRAYS(array, toArray(expected));
}

void tst_Vmath::fill_data()
{
    QTest::addColumn<ZentList>("values");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("first");
    QTest::addColumn<ZentList>("expected");
    QTest::newRow("range") << ZentList{0, 0, 0} << 2 << 1 << ZentList{0, 1, 1};
    // The range is cut at the end of the array, so the array does not grow.
    QTest::newRow("count past end") << ZentList{0, 0, 0} << 10 << 1 << ZentList{0, 1, 1};
    QTest::newRow("first past end") << ZentList{0, 0} << 1 << 5 << ZentList{0, 0};
    // -2 is taken as 0, and the count of 1 still applies in full.
    QTest::newRow("first negative") << ZentList{0, 0, 0} << 1 << -2 << ZentList{1, 0, 0};
    QTest::newRow("empty never grows") << ZentList{} << 3 << 0 << ZentList{};
}

void tst_Vmath::fill()
{
    QFETCH(ZentList, values);
    QFETCH(int, count);
    QFETCH(int, first);
    QFETCH(ZentList, expected);
    ZentVArray array = toArray(values);
    vmath::Fill(array, QVariant(1), count, first);
    COMPARE_ARRAYS(array, toArray(expected));
}

void tst_Vmath::mask_data()
{
    QTest::addColumn<ZentList>("target");
    QTest::addColumn<ZentList>("mask");
    QTest::addColumn<QList<int>>("ranges"); // countA, firstA, countB, firstB
    QTest::addColumn<ZentList>("expected");
    const QVariant text(QStringLiteral("abc"));
    // Element by element: 12 & 10 = 8, 10 & 6 = 2 and 7 & 1 = 1.
    QTest::newRow("bitwise and") << ZentList{12, 10, 7} << ZentList{10, 6, 1} << QList<int>{3, 0, 3, 0}
                                 << ZentList{8, 2, 1};
    // 12.9 is cut to 12 before the bits are combined, and -1 has all its bits set, so 255 comes
    // through whole.
    QTest::newRow("doubles truncated") << ZentList{12.9, -1.0} << ZentList{10, 255} << QList<int>{2, 0, 2, 0}
                                       << ZentList{8, 255};
    // NaN is no number and stays. 1e300 is expected to act as the largest 64-bit integer, whose
    // lowest bit is 1, and -1e300 as the smallest, whose lowest bit is 0.
    QTest::newRow("NaN and huge") << ZentList{kNaN, 1e300, -1e300} << ZentList{7, 1, 1} << QList<int>{3, 0, 3, 0}
                                  << ZentList{kNaN, 1, 0};
    // A missing number on either side, in the target or in the mask, leaves the target element
    // alone.
    QTest::newRow("no number kept") << ZentList{text, 3} << ZentList{1, QVariant()} << QList<int>{2, 0, 2, 0}
                                    << ZentList{text, 3};
    // Target indexes 2 and 3 pair with mask indexes 0 and 1, so the two ranges need not start at
    // the same place.
    QTest::newRow("offsets") << ZentList{1, 1, 1, 1} << ZentList{0, 1} << QList<int>{2, 2, 2, 0}
                             << ZentList{1, 1, 0, 1};
    // The target range covers three elements but the mask range only one, so a single pair is
    // combined.
    QTest::newRow("shorter count wins") << ZentList{3, 3, 3} << ZentList{0, 0, 0} << QList<int>{3, 0, 1, 0}
                                        << ZentList{0, 3, 3};
    // This result needs more than 32 bits and stays a qlonglong, whereas the small results above
    // are expected as ints.
    QTest::newRow("64-bit result") << ZentList{qlonglong(0x1F0000000LL)} << ZentList{qlonglong(0x1FFFFFFFFLL)}
                                   << QList<int>{1, 0, 1, 0} << ZentList{qlonglong(0x1F0000000LL)};
    QTest::newRow("first past end") << ZentList{3} << ZentList{0} << QList<int>{1, 10, 1, 0} << ZentList{3};
    QTest::newRow("mask first past end") << ZentList{3} << ZentList{0} << QList<int>{1, 0, 1, 1} << ZentList{3};
    QTest::newRow("empty") << ZentList{} << ZentList{1} << QList<int>{1, 0, 1, 0} << ZentList{};
}

void tst_Vmath::mask()
{
    QFETCH(ZentList, target);
    QFETCH(ZentList, mask);
    QFETCH(QList<int>, ranges);
    QFETCH(ZentList, expected);
    ZentVArray array = toArray(target);
    // The order is count and first index of the target, then count and first index of the mask.
    vmath::Mask(array, toArray(mask), ranges.at(0), ranges.at(1), ranges.at(2), ranges.at(3));
    COMPARE_ARRAYS(array, toArray(expected));
}

void tst_Vmath::balance_data()
{
    QTest::addColumn<ZentList>("target");
    QTest::addColumn<ZentList>("source");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("first");
    QTest::addColumn<ZentList>("expected");
    // A count of -1 takes the source up to its end. The mean is 2, and it is subtracted from each
    // element.
    QTest::newRow("whole source") << ZentList{} << ZentList{1, 2, 3} << -1 << 0 << ZentList{-1.0, 0.0, 1.0};
    // From index 1 the numbers are 2 and 3 with mean 2.5; "x" does not enter the mean and gives
    // 0.0. Index 0 of the target keeps its 9.
    QTest::newRow("from 1, no number") << ZentList{9, 9, 9, 9} << ZentList{1, 2, 3, "x"} << -1 << 1
                                       << ZentList{9, -0.5, 0.5, 0.0};
    // The range is the single 6, which is its own mean and gives 0.0. The target grows to reach
    // index 1, and index 0 is filled with 0.0.
    QTest::newRow("range grows target") << ZentList{} << ZentList{4, 6} << 1 << 1 << ZentList{0.0, 0.0};
    // The mean of 2 and 4 is 3. Target elements beyond the range stay, here the int 7.
    QTest::newRow("longer target kept") << ZentList{7, 7, 7} << ZentList{2, 4} << -1 << 0
                                        << ZentList{-1.0, 1.0, 7};
    // Zero means no elements at all, unlike -1.
    QTest::newRow("count 0") << ZentList{5} << ZentList{1, 2} << 0 << 0 << ZentList{5};
    QTest::newRow("empty source") << ZentList{5} << ZentList{} << -1 << 0 << ZentList{5};
}

void tst_Vmath::balance()
{
    QFETCH(ZentList, target);
    QFETCH(ZentList, source);
    QFETCH(int, count);
    QFETCH(int, first);
    QFETCH(ZentList, expected);
    ZentVArray array = toArray(target);
    vmath::Balance(array, toArray(source), count, first);
    COMPARE_ARRAYS(array, toArray(expected));
}

void tst_Vmath::mapIt_data()
{
    QTest::addColumn<ZentList>("target");
    QTest::addColumn<ZentList>("source");
    QTest::addColumn<ZentList>("expected");
    // Source elements are indexes into the target: 2 gives 30, 0 gives 10, and both 1.9 and "1"
    // give 20. The second lookup needs the 10 that stood at index 0 before the call, so reading
    // must not see results already written.
    QTest::newRow("lookup") << ZentList{10, 20, 30} << ZentList{2, 0, 1.9, "1"} << ZentList{30, 10, 20, 20};
    // An index outside the target, or one that is no number, gives the int 0. The result takes the
    // length of the source, not of the target.
    QTest::newRow("out of range") << ZentList{10, 20} << ZentList{5, -1, "x", QVariant(), kNaN, 1e300}
                                  << ZentList{0, 0, 0, 0, 0, 0};
    QTest::newRow("empty source") << ZentList{10} << ZentList{} << ZentList{};
    QTest::newRow("empty target") << ZentList{} << ZentList{0, 1} << ZentList{0, 0};
}

void tst_Vmath::mapIt()
{
    QFETCH(ZentList, target);
    QFETCH(ZentList, source);
    QFETCH(ZentList, expected);
    ZentVArray array = toArray(target);
    vmath::MapIt(array, toArray(source));
    COMPARE_ARRAYS(array, toArray(expected));
}

void tst_Vmath::alignL_data()
{
    QTest::addColumn<ZentList>("source");
    QTest::addColumn<ZentList>("expected");
    // Only zeros in front are dropped, the int and the double alike; the 0 between 3 and 4 stays,
    // and the places freed at the end get the int 0.
    QTest::newRow("leading zeros") << ZentList{0, 0.0, 3, 0, 4} << ZentList{3, 0, 4, 0, 0};
    // Elements that hold no number are dropped from the front just like zeros.
    QTest::newRow("leading no numbers") << ZentList{QVariant(), "x", 1.5} << ZentList{1.5, 0, 0};
    QTest::newRow("already left") << ZentList{1, 0} << ZentList{1, 0};
    // With nothing to align, the result is still as long as the source.
    QTest::newRow("all zero") << ZentList{0, 0} << ZentList{0, 0};
    QTest::newRow("empty") << ZentList{} << ZentList{};
}

void tst_Vmath::alignL()
{
    QFETCH(ZentList, source);
    QFETCH(ZentList, expected);
    // Longer than the source of any row, so leftovers of the old content would show in the
    // comparison.
    ZentVArray array{99, 98, 97, 96, 95, 94, 93};
    vmath::AlignL(array, toArray(source));
    COMPARE_ARRAYS(array, toArray(expected));
}

// The exclude value takes effect only in rows whose flag is true; in the others it is just a
// placeholder. The last three numbers are count, first index and expected result.
void tst_Vmath::statistics_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<ZentList>("values");
    QTest::addColumn<bool>("withExclude");
    QTest::addColumn<QVariant>("exclude");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("first");
    QTest::addColumn<double>("expected");
    const ZentList v{1, 2, 3};
    QTest::newRow("Sum") << "Sum" << v << false << QVariant() << 3 << 0 << 6.0;
    QTest::newRow("Mean") << "Mean" << v << false << QVariant() << 3 << 0 << 2.0;
    // The text "7" takes part as a number, while "x" and the invalid value are passed over.
    QTest::newRow("Highest mixed") << "Highest" << ZentList{1, 5, "7", "x", QVariant()} << false << QVariant() << 5
                                   << 0 << 7.0;
    QTest::newRow("Lowest mixed") << "Lowest" << ZentList{"x", 5, -2.5, 1} << false << QVariant() << 4 << 0 << -2.5;
    QTest::newRow("Mean without int 0") << "Mean" << ZentList{0, 2, 4} << true << QVariant(0) << 3 << 0 << 3.0;
    // Excluding goes by numeric value and not by type, so the int 0 and the double 0.0 both drop
    // out and 6 / 2 remains.
    QTest::newRow("Mean without 0.0") << "Mean" << ZentList{0, 0.0, 2, 4} << true << QVariant(0.0) << 4 << 0 << 3.0;
    // An exclude value that is no number excludes nothing, so the zero counts and the mean is 6 /
    // 3.
    QTest::newRow("exclude no number") << "Mean" << ZentList{0, 2, 4} << true << QVariant("x") << 3 << 0 << 2.0;
    QTest::newRow("Sum without 2") << "Sum" << ZentList{2, 2, 5} << true << QVariant(2) << 3 << 0 << 5.0;
    QTest::newRow("Highest without 9") << "Highest" << ZentList{9, 3, 0} << true << QVariant(9) << 3 << 0 << 3.0;
    QTest::newRow("Lowest without 0") << "Lowest" << ZentList{0, 3, 5} << true << QVariant(0) << 3 << 0 << 3.0;
    // With no element left the result is 0.0, the same as for an empty range.
    QTest::newRow("all excluded") << "Lowest" << ZentList{0, 0} << true << QVariant(0) << 2 << 0 << 0.0;
    // The mean is 40 / 8 = 5 and the squared distances add up to 32, so 32 / 8 = 4. Dividing by 7,
    // as for a sample, would give about 4.57.
    QTest::newRow("population variance") << "ComputerVar" << ZentList{2, 4, 4, 4, 5, 5, 7, 9} << false << QVariant()
                                         << 8 << 0 << 4.0;
    QTest::newRow("variance zeros counted") << "ComputerVar" << ZentList{0, 2} << false << QVariant() << 2 << 0
                                            << 1.0;
    // The same eight numbers plus an int and a double zero; leaving both out gives 4 again.
    QTest::newRow("variance without zeros") << "ComputerVarNZ" << ZentList{0, 2, 4, 4, 4, 5, 5, 7, 9, 0.0} << false
                                            << QVariant() << 10 << 0 << 4.0;
    QTest::newRow("variance of one") << "ComputerVar" << ZentList{5} << false << QVariant() << 1 << 0 << 0.0;
    QTest::newRow("Mean empty") << "Mean" << ZentList{} << false << QVariant() << 5 << 0 << 0.0;
    QTest::newRow("Highest empty") << "Highest" << ZentList{} << false << QVariant() << 5 << 0 << 0.0;
    QTest::newRow("variance empty") << "ComputerVarNZ" << ZentList{} << false << QVariant() << 5 << 0 << 0.0;
    QTest::newRow("count past end") << "Sum" << v << false << QVariant() << 10 << 0 << 6.0;
    QTest::newRow("first past end") << "Sum" << v << false << QVariant() << 1 << 5 << 0.0;
    // The negative first index becomes 0 and the count of 2 is kept, so the sum is 1 + 2.
    QTest::newRow("first negative") << "Sum" << v << false << QVariant() << 2 << -1 << 3.0;
    QTest::newRow("range inside") << "Mean" << ZentList{1, 10, 20, 100} << false << QVariant() << 2 << 1 << 15.0;
    // NaN enters neither the sum nor the count; otherwise the mean would be NaN or 2.
    QTest::newRow("NaN left out") << "Mean" << ZentList{kNaN, 4} << false << QVariant() << 2 << 0 << 4.0;
}

void tst_Vmath::statistics()
{
    QFETCH(QString, function);
    QFETCH(ZentList, values);
    QFETCH(bool, withExclude);
    QFETCH(QVariant, exclude);
    QFETCH(int, count);
    QFETCH(int, first);
    QFETCH(double, expected);
    // Both overloads run on the same row, so the array and list versions cannot drift apart
    // unnoticed.
    const QVariant fromArray = statistic(function, toArray(values), exclude, withExclude, count, first);
    const QVariant fromList = statistic(function, values, exclude, withExclude, count, first);
    // The result is a double in every row, also where the input held only ints or nothing at all.
    QCOMPARE(fromArray.userType(), int(QMetaType::Double));
    QCOMPARE(fromArray.toDouble(), expected);
    QCOMPARE(fromList, fromArray);
}

QTEST_GUILESS_MAIN(tst_Vmath)
#include "tst_vmath.moc"
