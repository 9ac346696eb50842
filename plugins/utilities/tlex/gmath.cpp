/*
 * Carries out instructions on value arrays, with a as the target and b as the source, each with a
 * count and a first index that normalise prepares. Math goes through the ranges element by element
 * and also answers the comparisons through its return value. MathAdditions picks a function by
 * opcode, and for sums, means, extremes and the like fills a with the one value computed. Print
 * turns a range into text and logs it.
 */
#include "gmath.h"
#include "interpreter.h"
#include "opcodes.h"
#include "valueconvert.h"
#include "vfill.h"
#include "vmath.h"

using namespace tlex;

namespace {

void normalise(const ZentVArray &values, int &count, int &first)
{
    // A count of -1 means from first to the end: 10 values with first 4 give 6. Other counts pass
    // unchanged, even those reaching past the end, so the loops test the array size as well.
    if (count == -1)
        count = values.size() - first;
    if (first < 0)
        first = 0;
}

// Relies on the comparison opcodes forming one unbroken run; another opcode numbered between them
// would make Math return 2.
bool isComparison(int opcode)
{
    return opcode >= OP_IFL && opcode <= OP_IFGE;
}

} // namespace

// A comparison returns 1 at the first pair that satisfies it and 2 if none does, which includes an
// empty range; the other opcodes return 1. The target keeps its length, as the loops stop at its
// end.
int gmath::Math(int opcode, ZentVArray &a, const ZentVArray &b, int countA, int firstA, int countB, int firstB)
{
    const int result = isComparison(opcode) ? 2 : 1;
    normalise(a, countA, firstA);
    normalise(b, countB, firstB);
    const int sizeA = a.size();
    const int sizeB = b.size();

    if (opcode == OP_FILL) {
        // The source repeats from firstB to its end, whatever countB says.
        int j = firstB;
        for (int i = firstA; i < sizeA && countA != 0; ++i, ++j, --countA) {
            // With 5 source values and firstB 3, the target receives those at 3, 4, 3, 4 and so
            // on. The second test ends the loop when firstB itself lies past the end, as with an
            // empty source.
            if (j >= sizeB)
                j = firstB;
            if (j >= sizeB)
                break;
            a[i] = b.at(j);
        }
        return result;
    }

    int j = firstB;
    int n = 0;
    for (int i = firstA; i < sizeA && countA != 0; ++i, ++j, ++n, --countA) {
        // A source range shorter than the target is used again: countB 2 and firstB 3 read indexes
        // 3, 4, 3, 4. A countB of 0 resets j on each pass, so the value at firstB serves every
        // target element.
        if (n >= countB || j >= sizeB) {
            n = 0;
            j = firstB;
            if (j >= sizeB)
                return result;
        }
        const QVariant &x = a.at(i);
        const QVariant &y = b.at(j);
        switch (opcode) {
        case OP_IFL:
            if (x.toDouble() < y.toDouble())
                return 1;
            break;
        case OP_IFLE:
            if (x.toDouble() <= y.toDouble())
                return 1;
            break;
        // Compares the variants themselves, while the ordering tests convert both sides to double
        // and so take text that is no number as 0.
        case OP_IFE:
            if (x == y)
                return 1;
            break;
        case OP_IFG:
            if (x.toDouble() > y.toDouble())
                return 1;
            break;
        case OP_IFGE:
            if (x.toDouble() >= y.toDouble())
                return 1;
            break;
        case OP_AND:
            a[i] = QVariant(toIntOr(x, 0) & toIntOr(y, 0));
            break;
        case OP_OR:
            a[i] = QVariant(toIntOr(x, 0) | toIntOr(y, 0));
            break;
        case OP_XOR:
            a[i] = QVariant(toIntOr(x, 0) ^ toIntOr(y, 0));
            break;
        case OP_ADD:
            a[i] = QVariant(x.toDouble() + y.toDouble());
            break;
        case OP_SUB:
            a[i] = QVariant(x.toDouble() - y.toDouble());
            break;
        case OP_MUL:
            a[i] = QVariant(x.toDouble() * y.toDouble());
            break;
        case OP_DIV: {
            // A zero divisor stores 0 instead of infinity or NaN, and text that does not convert
            // counts as zero too.
            const double divisor = y.toDouble();
            a[i] = QVariant(divisor != 0.0 ? x.toDouble() / divisor : 0.0);
            break;
        }
        case OP_MOV:
            a[i] = y;
            break;
        default:
            break;
        }
    }
    return result;
}

// The ranges matter only to the functions that are given them. Balance gets -1 and 0 whatever the
// caller asked for, MapIt and AlignL are handed no range, and OP_SIZEOF stores the full length of
// b.
void gmath::MathAdditions(int opcode, ZentVArray &a, const ZentVArray &b, int countA, int firstA, int countB,
                          int firstB)
{
    normalise(a, countA, firstA);
    normalise(b, countB, firstB);
    using namespace algo::vmath;
    const QVariant zero(int(0));
    switch (opcode) {
    case OP_MASK:
        Mask(a, b, countA, firstA, countB, firstB);
        break;
    case OP_BALANCE:
        Balance(a, b, -1, 0);
        break;
    case OP_VAR:
        algo::vFill(a, ComputerVar(b, countB, firstB));
        break;
    case OP_VARNZ:
        algo::vFill(a, ComputerVarNZ(b, countB, firstB));
        break;
    case OP_SUM:
        algo::vFill(a, Sum(b, countB, firstB));
        break;
    case OP_SUMNZ:
        algo::vFill(a, Sum(b, zero, countB, firstB));
        break;
    case OP_AVG:
        algo::vFill(a, Mean(b, countB, firstB));
        break;
    case OP_AVGNZ:
        algo::vFill(a, Mean(b, zero, countB, firstB));
        break;
    case OP_MAP:
        MapIt(a, b);
        break;
    case OP_MAX:
        algo::vFill(a, Highest(b, countB, firstB));
        break;
    case OP_MAXNZ:
        algo::vFill(a, Highest(b, zero, countB, firstB));
        break;
    case OP_MIN:
        algo::vFill(a, Lowest(b, countB, firstB));
        break;
    case OP_MINNZ:
        algo::vFill(a, Lowest(b, zero, countB, firstB));
        break;
    case OP_ALIGNL:
        AlignL(a, b);
        break;
    case OP_SIZEOF:
        algo::vFill(a, QVariant(int(b.size())));
        break;
    default:
        break;
    }
}

QString gmath::Print(const ZentVArray &values, int count, int first)
{
    normalise(values, count, first);
    QString text;
    // A comma follows each value, the last included: 1, 2, 3 becomes "1,2,3,". A negative count
    // does not reach 0 by counting down, so the array's end stops the loop.
    for (int i = first; i < values.size() && count != 0; ++i, --count) {
        text += values.at(i).toString();
        text += QLatin1Char(',');
    }
    qCDebug(lcTlex).noquote() << text;
    return text;
}
