#pragma once
// Element-wise arithmetic, comparisons and aggregates of the control
// language's two-operand instructions, and the text of PRINT. Static
// functions only.
//
// Ranges: a target range (countA elements from firstA) and a source range
// (countB from firstB); a count of -1 means up to the end, a negative first
// element counts as 0. The source repeats its range over the target.
#include "zentvarray.h"

#include <QString>

class gmath
{
public:
    // The two-operand instructions IFL .. IFGE, IFNE's parts, AND, OR, XOR,
    // ADD .. DIV, MOV and FILL on a from b. Returns 2 for a comparison that
    // found no element pair satisfying it, else 1.
    static int Math(int opcode, ZentVArray &a, const ZentVArray &b, int countA, int firstA, int countB, int firstB);
    static int Math(int opcode, ZentVArray *a, const ZentVArray *b, int countA, int firstA, int countB, int firstB)
    {
        return Math(opcode, *a, *b, countA, firstA, countB, firstB);
    }
    // MASK, BALANCE, the aggregates (VAR .. MINNZ), MAP, ALIGNL and SIZEOF
    // into a from b.
    static void MathAdditions(int opcode, ZentVArray &a, const ZentVArray &b, int countA, int firstA, int countB,
                              int firstB);
    static void MathAdditions(int opcode, ZentVArray *a, const ZentVArray *b, int countA, int firstA, int countB,
                              int firstB)
    {
        MathAdditions(opcode, *a, *b, countA, firstA, countB, firstB);
    }
    // Each element of the range as text followed by ","; also written to the
    // debug log.
    static QString Print(const ZentVArray &values, int count, int first);
};
