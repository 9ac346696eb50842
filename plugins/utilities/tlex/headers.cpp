/*
 * Keeps the values of a datum and the two stacks a program runs on. A datum is read and written
 * through getHeapPtr(), so the same calls reach its own array or the one it refers to, and its
 * type is a separate record taken from element 0. A call is written to the code stack first and
 * counted afterwards; the data entries pushed from that mark on form the frame that StackIndex()
 * addresses and RestoreInstStack() drops. Global data test their values here before they ask the
 * Interpreter to run their notifiers.
 */
#include "headers.h"
#include "interpreter.h"
#include "valueconvert.h"

#include <QChar>

// ---- HEADER ----

void HEADER::LoadHeader(int absAddress, int relAddress, int lineNumber, const QString &symbolName,
                        const QString &fileName)
{
    AbsAddress = absAddress;
    RelAddress = relAddress;
    LineNumber = lineNumber;
    SymbolName = symbolName;
    FileName = fileName;
}

void HEADER::HeadCopy(const HEADER *other)
{
    AbsAddress = other->AbsAddress;
    RelAddress = other->RelAddress;
    LineNumber = other->LineNumber;
    SymbolName = other->SymbolName;
    FileName = other->FileName;
}

// ---- DATA_STUFF ----

QVariant DATA_STUFF::getAt(int i) const
{
    const ZentVArray &values = getHeapPtr();
    if (i >= 0 && i < values.size())
        return values.at(i);
    return QVariant(int(0));
}

// On a reference this replaces the values of the datum referred to, but only this datum's Atype
// follows. The other one keeps its old type until refreshAtype() is called on it.
void DATA_STUFF::setData(const ZentVArray &values)
{
    ZentVArray &target = getHeapPtr();
    target = values;
    Atype = values.isEmpty() ? int(QVariant::Invalid) : values.at(0).userType();
}

void DATA_STUFF::refreshAtype()
{
    const ZentVArray &values = getHeapPtr();
    Atype = values.isEmpty() ? int(QVariant::Invalid) : values.at(0).userType();
}

// A copy of a reference is a second reference to the same array, not a private copy of the values.
void DATA_STUFF::Assign(const DATA_STUFF *other)
{
    if (other == this)
        return;
    OptionalPDSRef = other->OptionalPDSRef;
    heapData = other->heapData;
    Atype = other->Atype;
    HeadCopy(other);
    refStorage = other->refStorage;
}

// Only the array's address is taken, so the other datum must stay alive and in place as long as
// this one refers to it.
void DATA_STUFF::Reference(DATA_STUFF *other)
{
    OptionalPDSRef = other->OptionalPDSRef;
    Atype = other->Atype;
    HeadCopy(other);
    // The other datum's array in use: a reference parameter handed on to a
    // further call still reaches the caller's datum.
    refStorage = &other->getHeapPtr();
}

void DATA_STUFF::flush()
{
    refStorage = nullptr;
    OptionalPDSRef = -1;
    Atype = QVariant::Invalid;
}

// The value goes straight into heapData, so refStorage has to be null; otherwise reads would still
// reach the array referred to before.
void DATA_STUFF::makeConstant(const QVariant &value)
{
    LoadHeader(-1, -1, -1, QString(), QString());
    refStorage = nullptr;
    OptionalPDSRef = -1;
    heapData.resize(1);
    heapData[0] = value;
    Atype = value.userType();
}

void DATA_STUFF::makeEmpty()
{
    LoadHeader(-1, -1, -1, QString(), QString());
    refStorage = nullptr;
    OptionalPDSRef = -1;
    heapData.clear();
    Atype = QVariant::Invalid;
}

void DATA_STUFF::LoadData(const int *values, int len)
{
    if (len < 1)
        return;
    ZentVArray array(len);
    for (int i = 0; i < len; ++i)
        array[i] = QVariant(values[i]);
    setData(array);
}

void DATA_STUFF::LoadData(const double *values, int len)
{
    if (len < 1)
        return;
    ZentVArray array(len);
    for (int i = 0; i < len; ++i)
        array[i] = QVariant(values[i]);
    setData(array);
}

void DATA_STUFF::LoadDataString(const char *raw, int len)
{
    if (len < 1)
        return;
    ZentVArray array(1);
    array[0] = QVariant(QString::fromUtf8(raw, len));
    setData(array);
}

// ---- NOTIFIER ----

void NOTIFIER::addNotifiers(const QVector<CODE_ADDRESS> &notifiers, quint8 notifyWhen)
{
    Notifiers = notifiers;
    NotifyWhen = notifyWhen;
}

// ---- TLEX_GLOBAL_DATA ----

template <class T>
static bool aboveZero(const QVariant &value);

template <>
bool aboveZero<bool>(const QVariant &value)
{
    return value.toBool();
}
template <>
bool aboveZero<int>(const QVariant &value)
{
    return tlex::toIntOr(value, 0) > 0;
}
template <>
bool aboveZero<double>(const QVariant &value)
{
    return value.toDouble() > 0.0;
}
template <>
bool aboveZero<QChar>(const QVariant &value)
{
    return value.toChar().unicode() > 0;
}

// The test finishes before anything is written, so a failing array keeps its values: [2, 0] fails
// and stays, [2, 5] passes and becomes [0, 0].
template <class T>
bool TestTransition(ZentVArray &values)
{
    for (const QVariant &value : values) {
        if (!aboveZero<T>(value))
            return false;
    }
    for (QVariant &value : values)
        value = QVariant::fromValue(T());
    return true;
}

// The template body and its aboveZero helpers exist only in this unit, so other units can link
// against just these four element types.
template bool TestTransition<bool>(ZentVArray &);
template bool TestTransition<int>(ZentVArray &);
template bool TestTransition<double>(ZentVArray &);
template bool TestTransition<QChar>(ZentVArray &);

void TLEX_GLOBAL_DATA::Notify()
{
    NotifyFromSubscription();
}

void TLEX_GLOBAL_DATA::NotifyFromSubscription()
{
    if (NotifyWhen == NOTIFY_ON_RULES) {
        bool pass = false;
        ZentVArray &values = getHeapPtr();
        // The datum's recorded type picks the test, not each element's own. With any other type,
        // the invalid one of an emptied datum included, pass stays false and no notifier runs.
        switch (Atype) {
        case QMetaType::Bool:
            pass = TestTransition<bool>(values);
            break;
        case QMetaType::Int:
            pass = TestTransition<int>(values);
            break;
        case QMetaType::Double:
            pass = TestTransition<double>(values);
            break;
        case QMetaType::QChar:
            pass = TestTransition<QChar>(values);
            break;
        default:
            break;
        }
        if (!pass)
            return;
    }
    if (!iParent)
        return;
    iParent->notifyDatum(Notifiers);
}

// ---- LOCAL_STACK_OPERATION_WHEN ----

void LOCAL_STACK_OPERATION_WHEN::addParameters(int nbrOperationsThisAddress, int absAddress, int relAddress,
                                               int lineNumber, const QString &symbolName,
                                               const QString &fileName)
{
    LoadHeader(absAddress, relAddress, lineNumber, symbolName, fileName);
    StackOperatons.clear();
    if (nbrOperationsThisAddress > 0)
        StackOperatons.resize(size_t(nbrOperationsThisAddress));
}

// Locations outside the size given to addParameters() are ignored. A location never filled keeps a
// default template, whose GenerateLocal of -1 still makes a call push an empty datum.
void LOCAL_STACK_OPERATION_WHEN::addStackOperatons(int location, const LOCAL_PUSH_FUNCTION &push)
{
    if (location >= 0 && location < int(StackOperatons.size()))
        StackOperatons[size_t(location)] = push;
}

// ---- INSTRUCTION_SET ----

void INSTRUCTION_SET::LoadINSTRUCTION_SET(int opCode, const I_CODE *codes, int count, int absAddress,
                                          int relAddress, int lineNumber, const QString &symbolName,
                                          const QString &fileName)
{
    OpCode = opCode;
    ICODES.assign(codes, codes + count);
    LoadHeader(absAddress, relAddress, lineNumber, symbolName, fileName);
}

// ---- ProgramStacks ----

ProgramStacks::ProgramStacks()
{
    // One entry more than is ever used, as the stack always had; reserved at
    // once so that entries never move while references point into them.
    DataStack.reserve(DataStackEntries + 1);
}

// An entry is constructed only when the marker first reaches the end; later pushes reuse it. A
// reused entry still holds its old values, so the caller has to overwrite it.
DATA_STUFF *ProgramStacks::pushEntry()
{
    if (DataStackMarker >= DataStackEntries)
        return nullptr;
    if (DataStackMarker == int(DataStack.size()))
        DataStack.emplace_back();
    return &DataStack[size_t(DataStackMarker++)];
}

bool ProgramStacks::push_data_def(const DATA_STUFF &d)
{
    DATA_STUFF *entry = pushEntry();
    if (!entry)
        return false;
    *entry = d;
    return true;
}

// Writes the entry without counting it; IncInstStack() does that. Until then StackIndex() still
// works in the caller's frame. With ExecAddress 10 and n 1 the call resumes at 11.
bool ProgramStacks::MarkInstStack(int n)
{
    if (CodeStackMarker < 0 || CodeStackMarker >= CodeStackEntries)
        return false;
    PROGRAM_INDEX_REF &entry = CodeStack[size_t(CodeStackMarker)];
    entry.ProgramIndex = ExecAddress + n;
    entry.DataStackMarker = DataStackMarker;
    return true;
}

// With the top at 7 and marker 4, entries 4 to 6 are flushed and 4 becomes the next free one. A
// marker above the top changes nothing.
void ProgramStacks::dropDataTo(int marker)
{
    if (marker < 0)
        marker = 0;
    for (int i = marker; i < DataStackMarker; ++i)
        DataStack[size_t(i)].flush();
    if (marker < DataStackMarker)
        DataStackMarker = marker;
}

int ProgramStacks::RestoreInstStack()
{
    // Calls at or below the base belong to an interrupted run and must not be popped by this one.
    if (CodeStackMarker <= runBaseDepth) {
        CleanUpStack();
        return -1;
    }
    --CodeStackMarker;
    const PROGRAM_INDEX_REF &entry = CodeStack[size_t(CodeStackMarker)];
    dropDataTo(entry.DataStackMarker);
    return entry.ProgramIndex;
}

void ProgramStacks::CleanUpStack()
{
    dropDataTo(runBaseData);
    CodeStackMarker = runBaseDepth;
}

void ProgramStacks::clearAll()
{
    dropDataTo(0);
    CodeStackMarker = 0;
    runBaseDepth = 0;
    runBaseData = 0;
}

DATA_STUFF *ProgramStacks::StackIndex(int position)
{
    // Position 0 is the data marker saved by the innermost counted call. With a base of 5 and a
    // top of 8, position 2 gives entry 7 and position 3 gives null. The sum is 64-bit so that a
    // large operand cannot overflow.
    const int base = CodeStackMarker > 0 ? CodeStack[size_t(CodeStackMarker - 1)].DataStackMarker : 0;
    const qint64 at = qint64(base) + position;
    if (at >= 0 && at < DataStackMarker)
        return &DataStack[size_t(at)];
    return nullptr;
}
