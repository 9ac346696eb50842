// Operands of the current instruction and the instruction handlers.
#include "interpreter.h"
#include "opcodes.h"
#include "valueconvert.h"

using namespace tlex;

// One resolved operand: a datum's array in use (changed in place) or a
// constant in a one-element array of its own, with the count and first
// element the instruction acts on.
struct Interpreter::Operand {
    bool present = false; // a datum or a constant; false: the slot names nothing
    bool isDatum = false;
    bool indexed = false;
    DATA_STUFF *datum = nullptr;
    ZentVArray *datumArray = nullptr; // the datum's array in use
    ZentVArray constant;
    int count = 0;
    int first = 0;
    int nextSlot = 0; // the slot after the last one the operand covers

    ZentVArray &values() { return datumArray ? *datumArray : constant; }
    const ZentVArray &values() const { return datumArray ? *datumArray : constant; }
    int size() const { return values().size(); }
    // An index selected one element.
    bool selectsOne(int slot) const { return isDatum && nextSlot == slot + 3; }
};

Interpreter::Operand Interpreter::resolveOperand(int slot)
{
    Operand op;
    op.nextSlot = slot + 1;
    if (slot < 0 || slot >= INSTRUCTION_SET_NBR_ICODES)
        return op;
    const I_CODE code = INSTRUCTION_SET_ICODES[slot];
    switch (code.WhatAmi) {
    case INSTRUCT_GLOBAL_DATA_INDEX:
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
    if (slot + 1 < INSTRUCTION_SET_NBR_ICODES && INSTRUCTION_SET_ICODES[slot + 1].WhatAmi == NEXT_INSTRUCT_IS_INDEX) {
        op.indexed = true;
        op.nextSlot = slot + 2;
        index = getIndexInto(slot + 2);
    }
    if (!op.datum)
        return op;
    op.present = true;
    op.isDatum = true;
    op.datumArray = &op.datum->getHeapPtr();
    const int length = op.datumArray->size();
    if (length == 0)
        return op; // nothing to act on
    if (index != -1 && index < length) {
        op.count = 1;
        op.first = index;
        op.nextSlot = slot + 3; // the index value belongs to the operand
    } else {
        op.count = length;
        op.first = (op.indexed && index != -1) ? index : 0;
    }
    return op;
}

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
        if (!datum || datum->getHeapPtr().isEmpty())
            return -1;
        return toIntOr(datum->getHeapPtr().at(0), -1);
    }
    default:
        return -1;
    }
}

int Interpreter::GetAInt(int slot)
{
    if (slot < 0 || slot >= INSTRUCTION_SET_NBR_ICODES)
        return -1;
    const I_CODE code = INSTRUCTION_SET_ICODES[slot];
    switch (code.WhatAmi) {
    case INSTRUCT_ADDRESS_INDEX:
    case INSTRUCT_ICONSTANT:
        return code.i_constant;
    case INSTRUCT_DCONSTANT:
        return toIntOr(QVariant(code.d_constant), -1);
    case INSTRUCT_GLOBAL_DATA_INDEX:
    case INSTRUCT_LOCAL_DATA_INDEX: {
        const Operand op = resolveOperand(slot);
        if (!op.selectsOne(slot) || op.first < 0 || op.first >= op.size())
            return -1;
        return toIntOr(op.values().at(op.first), -1);
    }
    default:
        return -1;
    }
}

void Interpreter::GetTwoByDataAsPossibleIntructions(ZentVArray &first, ZentVArray &second)
{
    int slot = 0;
    while (slot < INSTRUCTION_SET_NBR_ICODES) {
        if (INSTRUCTION_SET_ICODES[slot].WhatAmi == INSTRUCT_ADDRESS_INDEX) {
            ++slot;
            continue;
        }
        const Operand a = resolveOperand(slot);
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

int Interpreter::OneBy(int opcode, int next)
{
    Q_UNUSED(opcode)
    return next;
}

int Interpreter::TwoBy(int opcode, int next)
{
    Q_UNUSED(opcode)
    return next;
}

int Interpreter::ThreeBy(int opcode, int next)
{
    Q_UNUSED(opcode)
    return next;
}

int Interpreter::UpDate(int opcode, int next)
{
    Q_UNUSED(opcode)
    return next;
}
