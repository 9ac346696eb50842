// Operands of the current instruction and the instruction handlers.
#include "interpreter.h"
#include "gmath.h"
#include "opcodes.h"
#include "valueconvert.h"
#include "vmath.h"

using namespace tlex;

// One resolved operand: a datum's array in use (changed in place) or a
// constant in a one-element array of its own, with the count and first
// element the instruction acts on.
struct Interpreter::Operand {
    // Stays true for a datum whose array is empty, so callers that need elements must also look at
    // count or size().
    bool present = false; // a datum or a constant; false: the slot names nothing
    bool isDatum = false;
    bool indexed = false;
    DATA_STUFF *datum = nullptr;
    ZentVArray *datumArray = nullptr; // the datum's array in use
    // Filled by resolveOperand with the single literal value; datumArray stays null in that case,
    // which is how values() knows to use this array.
    ZentVArray constant;
    int count = 0;
    int first = 0;
    int nextSlot = 0; // the slot after the last one the operand covers

    // Changes made through this reference reach the datum itself, or, for a constant, a temporary
    // array that ends with the operand. An increment of a constant therefore has no lasting
    // effect.
    ZentVArray &values() { return datumArray ? *datumArray : constant; }
    const ZentVArray &values() const { return datumArray ? *datumArray : constant; }
    // Length of the whole array, which can be larger than count: with one element selected out of
    // five, size() is 5 and count is 1.
    int size() const { return values().size(); }
    // An index selected one element.
    bool selectsOne(int slot) const { return isDatum && nextSlot == slot + 3; }
};

// Turns the code at slot into an Operand and works out where the next operand begins. A plain
// datum or constant covers one slot; a datum with an accepted index covers three: datum, marker
// and index value. Callers step through an instruction by passing nextSlot back in.
Interpreter::Operand Interpreter::resolveOperand(int slot)
{
    Operand op;
    // Set ahead of every early return, so a loop that follows nextSlot moves forward even when the
    // slot names nothing.
    op.nextSlot = slot + 1;
    // Callers may pass a slot past the end, as TwoBy does when the instruction has a single
    // operand; they get an operand that is not present.
    if (slot < 0 || slot >= INSTRUCTION_SET_NBR_ICODES)
        return op;
    const I_CODE code = INSTRUCTION_SET_ICODES[slot];
    switch (code.WhatAmi) {
    case INSTRUCT_GLOBAL_DATA_INDEX:
        // An address outside the vector leaves datum null, and the index marker below is still
        // consumed before the operand is returned as not present.
        if (ValidTLEX_GLOBAL_DATA(code.i_constant))
            op.datum = &TLEX_GLOBAL_DATA_VECTOR[size_t(code.i_constant)];
        break;
    case INSTRUCT_LOCAL_DATA_INDEX:
        op.datum = CurrentStack.StackIndex(code.i_constant);
        break;
    case INSTRUCT_ICONSTANT:
        op.constant.append(QVariant(int(code.i_constant)));
        op.present = true;
        op.count = 1;
        return op;
    case INSTRUCT_DCONSTANT:
        op.constant.append(QVariant(code.d_constant));
        op.present = true;
        op.count = 1;
        return op;
    default:
        return op;
    }

    // A datum, indexed when the next slot holds the index marker.
    int index = -1;
    // The bound is tested first because the datum may be the last code of the instruction. The
    // marker is stepped over here, before it is known whether the index is usable.
    if (slot + 1 < INSTRUCTION_SET_NBR_ICODES && INSTRUCTION_SET_ICODES[slot + 1].WhatAmi == NEXT_INSTRUCT_IS_INDEX) {
        op.indexed = true;
        op.nextSlot = slot + 2;
        index = getIndexInto(slot + 2);
    }
    if (!op.datum)
        return op;
    op.present = true;
    op.isDatum = true;
    // Points into the datum instead of copying, so handlers write straight to it. For a reference
    // parameter this is the array of a global datum.
    op.datumArray = &op.datum->getHeapPtr();
    const int length = op.datumArray->size();
    // An empty datum is present with count 0 and first 0.
    if (length == 0)
        return op; // nothing to act on
    // For a datum of three elements at slot 0, index 1 gives count 1, first 1 and nextSlot 3, so
    // the following operand starts after the index value.
    if (index != -1 && index < length) {
        op.count = 1;
        op.first = index;
        op.nextSlot = slot + 3; // the index value belongs to the operand
    } else {
        // Without an index the operand spans the array from element 0: three elements give count 3
        // and first 0.
        op.count = length;
        op.first = (op.indexed && index != -1) ? index : 0;
    }
    return op;
}

// Reads the value after an index marker. The result -1 means that no index could be read, and
// resolveOperand treats it that way. An index held in a datum is taken from its element 0; it
// cannot carry an index of its own.
int Interpreter::getIndexInto(int slot)
{
    if (slot < 0 || slot >= INSTRUCTION_SET_NBR_ICODES)
        return -1;
    const I_CODE code = INSTRUCTION_SET_ICODES[slot];
    switch (code.WhatAmi) {
    case INSTRUCT_ICONSTANT:
        return code.i_constant;
    case INSTRUCT_DCONSTANT:
        return truncToIntOr(code.d_constant, -1);
    case INSTRUCT_GLOBAL_DATA_INDEX:
    case INSTRUCT_LOCAL_DATA_INDEX: {
        DATA_STUFF *datum = nullptr;
        if (code.WhatAmi == INSTRUCT_GLOBAL_DATA_INDEX) {
            if (ValidTLEX_GLOBAL_DATA(code.i_constant))
                datum = &TLEX_GLOBAL_DATA_VECTOR[size_t(code.i_constant)];
        } else {
            datum = CurrentStack.StackIndex(code.i_constant);
        }
        // Both tests must come before at(0), which needs an existing element.
        if (!datum || datum->getHeapPtr().isEmpty())
            return -1;
        return toIntOr(datum->getHeapPtr().at(0), -1);
    }
    default:
        return -1;
    }
}

// Reads a single integer from a slot. Failure also gives -1, so a caller cannot tell it from a
// stored -1.
int Interpreter::GetAInt(int slot)
{
    if (slot < 0 || slot >= INSTRUCTION_SET_NBR_ICODES)
        return -1;
    const I_CODE code = INSTRUCTION_SET_ICODES[slot];
    switch (code.WhatAmi) {
    // Addresses and integer constants share the i_constant field, so one return serves both.
    case INSTRUCT_ADDRESS_INDEX:
    case INSTRUCT_ICONSTANT:
        return code.i_constant;
    case INSTRUCT_DCONSTANT:
        return toIntOr(QVariant(code.d_constant), -1);
    case INSTRUCT_GLOBAL_DATA_INDEX:
    case INSTRUCT_LOCAL_DATA_INDEX: {
        const Operand op = resolveOperand(slot);
        // A datum counts only when an index selected one element; named without an index it gives
        // -1, even if it holds a single value. The lower bound is checked here because
        // resolveOperand turns away no negative index but -1.
        if (!op.selectsOne(slot) || op.first < 0 || op.first >= op.size())
            return -1;
        return toIntOr(op.values().at(op.first), -1);
    }
    default:
        return -1;
    }
}

// Walks the operands in pairs and copies their whole arrays, ignoring any selected element. Each
// later pair overwrites the results of an earlier one, and an operand that is not present leaves
// its output argument as it was.
void Interpreter::GetTwoByDataAsPossibleIntructions(ZentVArray &first, ZentVArray &second)
{
    int slot = 0;
    while (slot < INSTRUCTION_SET_NBR_ICODES) {
        // Addresses are stepped over singly so that they never become half of a pair.
        if (INSTRUCTION_SET_ICODES[slot].WhatAmi == INSTRUCT_ADDRESS_INDEX) {
            ++slot;
            continue;
        }
        const Operand a = resolveOperand(slot);
        // With an odd number of operands this starts past the end; b is then not present, and its
        // nextSlot ends the loop.
        const Operand b = resolveOperand(a.nextSlot);
        if (a.present)
            first = a.values();
        if (b.present)
            second = b.values();
        if (ShouldWeDisplay())
            emit DisplayLocalValues(INSTRUCTION_SET_FILENAME, INSTRUCTION_SET_LineNumber,
                                    a.present ? a.values() : ZentVArray(), b.present ? b.values() : ZentVArray(),
                                    ZentVArray());
        slot = b.nextSlot;
    }
}

namespace {

// The number is a fixed label chosen by the caller, so it does not follow the lines of this file
// when they move.
void debugErrorLine(int place)
{
    qCDebug(lcTlex).noquote().nospace() << "Error Line " << place;
}

ZentVArray pair(const QVariant &first, const QVariant &second)
{
    ZentVArray values;
    values.append(first);
    values.append(second);
    return values;
}

// Depends on the comparison opcodes being numbered without gaps from OP_IFL to OP_IFNE; another
// opcode given a value in that range would be taken for a comparison.
bool isComparison(int opcode)
{
    return opcode >= OP_IFL && opcode <= OP_IFNE;
}

} // namespace

// Applies a one-operand instruction to each of its operands in turn, so one instruction can change
// several data. Control always passes to next.
int Interpreter::OneBy(int opcode, int next)
{
    int slot = 0;
    // The halt flag is read before each operand, so a halt raised while one is handled leaves the
    // remaining ones untouched.
    while (slot < INSTRUCTION_SET_NBR_ICODES && !m_halted) {
        Operand op = resolveOperand(slot);
        // Must come before the continue below, or an operand that is not present would be resolved
        // forever.
        slot = op.nextSlot;
        if (!op.present) {
            debugErrorLine(1422);
            continue;
        }
        // Asked once, so that the copy taken here and the signal after the switch agree. The copy
        // has to precede the handler, which overwrites the values in place.
        const bool display = ShouldWeDisplay();
        ZentVArray before;
        if (display)
            before = op.values();
        ZentVArray &values = op.values();
        using namespace algo::vmath;
        switch (opcode) {
        case OP_INC:
            Inc(values, op.count, op.first);
            break;
        case OP_DEC:
            Dec(values, op.count, op.first);
            break;
        // Reverse and the two cases after it pass the first element but no count, so op.count has
        // no influence on them.
        case OP_REV:
            Rev(values, op.first);
            break;
        case OP_RRL:
            Rrl(values, op.first);
            break;
        case OP_RRR:
            Rrr(values, op.first);
            break;
        case OP_LOG:
            Log(values, op.count, op.first);
            break;
        case OP_EXP:
            Exp(values, op.count, op.first);
            break;
        case OP_SQR:
            Sqrt(values, op.count, op.first);
            break;
        case OP_COS:
            Cos(values, op.count, op.first);
            break;
        case OP_COSH:
            CosH(values, op.count, op.first);
            break;
        case OP_FABS:
            Fabs(values, op.count, op.first);
            break;
        case OP_FLOOR:
            Floor(values, op.count, op.first);
            break;
        case OP_ACOS:
            ACos(values, op.count, op.first);
            break;
        case OP_ACOSH:
            break; // resolved and shown only
        case OP_ATAN:
            Atan(values, op.count, op.first);
            break;
        case OP_ATANH:
            AtanH(values, op.count, op.first);
            break;
        case OP_SIN:
            Sin(values, op.count, op.first);
            break;
        case OP_SINH:
            SinH(values, op.count, op.first);
            break;
        case OP_TAN:
            Tan(values, op.count, op.first);
            break;
        case OP_TANH:
            TanH(values, op.count, op.first);
            break;
        case OP_SET_CONDITION:
            // A set condition is stored as 0 and a cleared one as 1. The fill comes before UpDate
            // so that whoever is notified finds the new value.
            Fill(values, QVariant(int(0)), op.count, op.first);
            // The whole instruction's data are updated, once per operand.
            UpDate(OP_SET_CONDITION, next);
            break;
        case OP_CLEAR_CONDITION:
            Fill(values, QVariant(int(1)), op.count, op.first);
            break;
        case OP_PRINT:
            emit DisplayPrint(QVariant(gmath::Print(values, op.count, op.first)));
            break;
        default:
            break;
        }
        if (display && !m_halted)
            emit DisplayLocalValues(INSTRUCTION_SET_FILENAME, INSTRUCTION_SET_LineNumber, op.values(), before, before);
    }
    return next;
}

// Runs an instruction with a target and a source. A comparison returns next when it holds and next
// + 1 when it fails, which skips one instruction; other opcodes return next.
int Interpreter::TwoBy(int opcode, int next)
{
    // A comparison without operands counts as failed and skips.
    if (INSTRUCTION_SET_NBR_ICODES == 0)
        return isComparison(opcode) ? next + 1 : next;
    Operand a = resolveOperand(0);
    // The target has to be a datum because results are written to it. This exit returns next even
    // for a comparison, so nothing is skipped.
    if (!a.isDatum) {
        static const QString text = QStringLiteral("Error Arg 0 ");
        emit DisplayPrint(QVariant(text));
        qCDebug(lcTlex).noquote().nospace() << "Error Line " << 1638 << ' ' << text;
        return next;
    }
    Operand b = resolveOperand(a.nextSlot);
    int r = next;
    // If either side has no elements, the operation is left out and a comparison does not skip.
    if (a.size() > 0 && b.present && b.size() > 0) {
        ZentVArray &target = a.values();
        // A source that is the target itself is read from a copy.
        const ZentVArray sourceCopy = &b.values() == &target ? b.values() : ZentVArray();
        // Arrays are matched by address, which also catches a reference parameter and a global
        // that share one array. Without the copy, adding a datum to itself would read elements
        // already changed.
        const ZentVArray &source = &b.values() == &target ? sourceCopy : b.values();
        switch (opcode) {
        case OP_IFL:
        case OP_IFLE:
        case OP_IFE:
        case OP_IFG:
        case OP_IFGE:
            // Math reports a failed comparison as 2; with next at 10 that gives 11, and other
            // results give 10.
            if (gmath::Math(opcode, target, source, a.count, a.first, b.count, b.first) == 2)
                r = next + 1;
            break;
        case OP_IFNE:
            // Unequal is built from two tests: 5 against 5 is neither less nor greater, both calls
            // give 2, and the instruction skips. If the first call gives anything else, the second
            // is not made.
            if (gmath::Math(OP_IFL, target, source, a.count, a.first, b.count, b.first) == 2
                && gmath::Math(OP_IFG, target, source, a.count, a.first, b.count, b.first) == 2)
                r = next + 1;
            break;
        case OP_AND:
        case OP_OR:
        case OP_XOR:
        case OP_ADD:
        case OP_SUB:
        case OP_MUL:
        case OP_DIV:
        case OP_MOV:
        case OP_FILL:
            gmath::Math(opcode, target, source, a.count, a.first, b.count, b.first);
            break;
        case OP_SET_TRANSITION:
            // Two plain operands change nothing; an index on either moves B into A.
            if (!(INSTRUCTION_SET_NBR_ICODES == 2 && a.nextSlot == 1 && b.nextSlot == 2))
                gmath::Math(OP_MOV, target, source, a.count, a.first, b.count, b.first);
            break;
        default:
            gmath::MathAdditions(opcode, target, source, a.count, a.first, b.count, b.first);
            break;
        }
    }
    // Sent after the operation, so the target is shown with its new values.
    if (ShouldWeDisplay())
        emit DisplayLocalValues(INSTRUCTION_SET_FILENAME, INSTRUCTION_SET_LineNumber, a.values(),
                                b.present ? b.values() : ZentVArray(), ZentVArray());
    return r;
}

// Works like a switch: operand 0 is the state, followed by pairs of address and value. With state
// 2 and the pairs 40, 1 and 60, 2 the second pair matches and 60 is returned. The first match
// wins; without one, control goes to next.
int Interpreter::ThreeBy(int opcode, int next)
{
    Q_UNUSED(opcode)
    const Operand state = resolveOperand(0);
    ZentVArray stateCopy;
    bool copied = false;
    int slot = state.nextSlot;
    while (slot < INSTRUCTION_SET_NBR_ICODES) {
        const I_CODE code = INSTRUCTION_SET_ICODES[slot];
        // Each pair must begin with an address; anything else ends the search.
        if (code.WhatAmi != INSTRUCT_ADDRESS_INDEX) {
            qCDebug(lcTlex).noquote().nospace() << "Not an Address " << INSTRUCTION_SET_LineNumber;
            return next;
        }
        const Operand value = resolveOperand(slot + 1);
        if (!value.present)
            debugErrorLine(2174);
        if (ShouldWeDisplay())
            emit DisplayLocalValues(INSTRUCTION_SET_FILENAME, INSTRUCTION_SET_LineNumber,
                                    state.present ? state.values() : ZentVArray(),
                                    value.present ? value.values() : ZentVArray(), ZentVArray());
        // Copied once and used for every pair, so Math is handed this copy as its target instead
        // of the datum's own array.
        if (!copied) {
            if (state.present)
                stateCopy = state.values();
            copied = true;
        }
        // Compares one element on each side, the one at first, however long the arrays are. Here 1
        // is the result for equal.
        if (!stateCopy.isEmpty() && value.present && value.size() > 0
            && gmath::Math(OP_IFE, stateCopy, value.values(), 1, state.first, 1, value.first) == 1)
            return code.i_constant;
        slot = value.nextSlot;
    }
    return next;
}

// Runs the attachments of one global address. Several may share it, so the scan goes on after a
// match.
void Interpreter::updateGlobal(int address)
{
    bool bound = false;
    for (size_t i = 0; i < TLEX_PDS_OPERATONS_VECTOR.size() && !m_halted; ++i) {
        TLEX_PDS_OPERATONS &attachment = TLEX_PDS_OPERATONS_VECTOR[i];
        if (attachment.getAbsAddress() != address)
            continue;
        attachment.Update();
        if (attachment.getsubscriber())
            bound = true;
    }
    // A bound datum hears its own write through the bus; any other is
    // notified here.
    if (!bound && !m_halted && ValidTLEX_GLOBAL_DATA(address))
        TLEX_GLOBAL_DATA_VECTOR[size_t(address)].Notify();
}

// Announces the data an instruction names, without changing their values itself. It goes slot by
// slot and not by operand, so a datum used as an index is announced too.
int Interpreter::UpDate(int opcode, int next)
{
    Q_UNUSED(opcode)
    for (int slot = 0; slot < INSTRUCTION_SET_NBR_ICODES && !m_halted; ++slot) {
        const I_CODE code = INSTRUCTION_SET_ICODES[slot];
        if (code.WhatAmi == INSTRUCT_GLOBAL_DATA_INDEX) {
            updateGlobal(code.i_constant);
            if (ShouldWeDisplay() && !m_halted)
                emit DisplayLocalValues(INSTRUCTION_SET_FILENAME, INSTRUCTION_SET_LineNumber,
                                        pair(QStringLiteral("INSTRUCT_GLOBAL_DATA_INDEX"),
                                             QStringLiteral("i_constant %1").arg(code.i_constant)),
                                        pair(CurrentStack.getExecAddress(), QVariant()), pair(QVariant(), QVariant()));
        } else if (code.WhatAmi == INSTRUCT_LOCAL_DATA_INDEX) {
            DATA_STUFF *entry = CurrentStack.StackIndex(code.i_constant);
            if (!entry) {
                debugErrorLine(2313);
                continue;
            }
            // A reference parameter stands for the global datum whose array it uses.
            const ZentVArray *used = &entry->getHeapPtr();
            int global = -1;
            for (size_t g = 0; g < TLEX_GLOBAL_DATA_VECTOR.size(); ++g) {
                // Compares addresses and not contents, since two globals may hold equal values and
                // still be different data.
                if (&TLEX_GLOBAL_DATA_VECTOR[g].getHeapPtr() == used) {
                    global = int(g);
                    break;
                }
            }
            if (global < 0)
                continue; // an own-valued private datum
            // Attachments are looked up by absolute address, so that is passed on instead of the
            // position found in the vector.
            updateGlobal(TLEX_GLOBAL_DATA_VECTOR[size_t(global)].getAbsAddress());
            if (ShouldWeDisplay() && !m_halted) {
                // Fetched again after updateGlobal instead of reusing entry; a null result is
                // shown as an empty array.
                DATA_STUFF *shown = CurrentStack.StackIndex(code.i_constant);
                emit DisplayLocalValues(INSTRUCTION_SET_FILENAME, INSTRUCTION_SET_LineNumber,
                                        pair(QStringLiteral("INSTRUCT_LOCAL_DATA_INDEX"), QVariant()),
                                        pair(CurrentStack.getExecAddress(), QVariant()),
                                        shown ? shown->getHeapPtr() : ZentVArray());
            }
        }
    }
    return next;
}
