#pragma once
// The loaded-program records of the control-language interpreter: one datum's
// value store, global data with their notifiers, the private-data templates of
// procedures, instructions, and the program stacks. The engine (interpreter.h)
// owns them all; they carry no thread affinity of their own and are used only
// on the Interpreter's thread.
#include "qdatastruct.h"
#include "zentvarray.h"

#include <QString>
#include <QVarLengthArray>
#include <QVariant>
#include <QVector>

#include <array>
#include <cstring>
#include <vector>

class Interpreter;

// Position and name of a record in the program: absolute and relative
// address, source line, symbol and source file.
class HEADER
{
public:
    HEADER() = default;
    HEADER(const HEADER &) = default;
    HEADER &operator=(const HEADER &) = default;
    virtual ~HEADER() = default;

    virtual int getAbsAddress() const { return AbsAddress; }
    virtual int getRelAddress() const { return RelAddress; }
    virtual int getLineNumber() const { return LineNumber; }
    virtual QString getSymbolName() const { return SymbolName; }
    virtual QString getFileName() const { return FileName; }

    void LoadHeader(int absAddress, int relAddress, int lineNumber, const QString &symbolName,
                    const QString &fileName);
    void HeadCopy(const HEADER *other);

    // Non-virtual reads for the engine's inner loop.
    int lineNumber() const { return LineNumber; }
    const QString &fileName() const { return FileName; }

protected:
    int AbsAddress = -1;
    int RelAddress = -1;
    int LineNumber = -1;
    QString SymbolName;
    QString FileName;
};

// One datum's values: its own array, or (refStorage set) the array of the
// datum it refers to.
class DATA_STUFF : public HEADER
{
public:
    DATA_STUFF() = default;
    DATA_STUFF(const DATA_STUFF &other) : HEADER(other) { Assign(&other); }
    DATA_STUFF &operator=(const DATA_STUFF &other)
    {
        Assign(&other);
        return *this;
    }

    // The array in use.
    ZentVArray &getHeapPtr() { return refStorage ? *refStorage : heapData; }
    const ZentVArray &getHeapPtr() const { return refStorage ? *refStorage : heapData; }
    int getHeapSize() const { return getHeapPtr().size(); }
    int getMaxLength() const { return getHeapPtr().size(); }
    // Element i of the array in use, int 0 outside it.
    QVariant getAt(int i) const;

    QVariant::Type getAtype() const { return static_cast<QVariant::Type>(Atype); }
    void setTypeASC() { Atype = QVariant::String; }
    // Replaces the whole array in use; the type follows element 0.
    void setData(const ZentVArray &values);
    // Takes the type from element 0 of the array in use.
    void refreshAtype();

    // Copies everything, the reference included.
    void Assign(const DATA_STUFF *other);
    // Copies the header, type and attachment index and refers to the other
    // datum's array in use, so that reads and writes reach what the other
    // datum reaches (a reference handed on stays a reference to the original).
    void Reference(DATA_STUFF *other);
    // Leaves the stack: no reference, no attachment, no type. Values stay.
    void flush();
    // A one-element datum of its own holding value (a constant argument).
    void makeConstant(const QVariant &value);
    // A datum of its own without values or name.
    void makeEmpty();

    void setOptionalPDSRef(int ref) { OptionalPDSRef = ref; }
    int getOptionalPDSRef() const { return OptionalPDSRef; }
    bool isReference() const { return refStorage != nullptr; }
    const ZentVArray *referredArray() const { return refStorage; }

    // Loads len raw little-endian values of T as elements (int for the
    // integer types, float, double); len below 1 changes nothing.
    template <class T>
    void LoadData(const char *raw, int len);
    void LoadData(const int *values, int len);
    void LoadData(const double *values, int len);
    // len bytes of UTF-8 text as one string element; len below 1 changes nothing.
    void LoadDataString(const char *raw, int len);

protected:
    ZentVArray *refStorage = nullptr;
    ZentVArray heapData;
    int Atype = QVariant::Invalid;
    int OptionalPDSRef = -1;
};

struct CODE_ADDRESS {
    int address = -1;
};

// The notifier procedures of a datum and when they run.
class NOTIFIER
{
public:
    virtual ~NOTIFIER() = default;
    virtual void Notify() = 0;

    void addNotifiers(const QVector<CODE_ADDRESS> &notifiers, quint8 notifyWhen);
    quint8 getNotifyWhen() const { return NotifyWhen; }
    const QVector<CODE_ADDRESS> &getNotifiers() const { return Notifiers; }

protected:
    quint8 NotifyWhen = NOTIFY_ON_CHANGE;
    QVector<CODE_ADDRESS> Notifiers;
};

// A global datum of a loaded program.
class TLEX_GLOBAL_DATA : public DATA_STUFF, public NOTIFIER
{
public:
    TLEX_GLOBAL_DATA() = default;

    void setInterface(Interpreter *parent) { iParent = parent; }
    Interpreter *getInterface() const { return iParent; }

    // Runs the notification test and the notifier procedures (UPDATE of a
    // datum that no named value watches).
    void Notify() override;
    // The notification test; then the notifier procedures run, or are held
    // while the debugger has the program stopped.
    virtual void NotifyFromSubscription();

private:
    Interpreter *iParent = nullptr;
};

// The all-elements-true test of a RULES datum: passes when the array is empty
// or every element converted to T is above zero; a passing array is set to
// zero of T.
template <class T>
bool TestTransition(ZentVArray &values);

// Template of one private datum of a procedure.
class LOCAL_PUSH_FUNCTION : public DATA_STUFF
{
public:
    LOCAL_PUSH_FUNCTION() = default;
    LOCAL_PUSH_FUNCTION(int insertStackPosition, int generateLocal, const QString &label)
        : InsertStackPosition(insertStackPosition), GenerateLocal(generateLocal), Label(label)
    {
    }
    int getGenerateLocal() const { return GenerateLocal; }
    int getInsertStackPosition() const { return InsertStackPosition; }
    QString getLabel() const { return Label; }

private:
    int InsertStackPosition = -1;
    int GenerateLocal = -1;
    QString Label;
};

// The private data of one procedure; the header holds the procedure's
// address, line, name and file.
class LOCAL_STACK_OPERATION_WHEN : public HEADER
{
public:
    void addParameters(int nbrOperationsThisAddress, int absAddress, int relAddress, int lineNumber,
                       const QString &symbolName, const QString &fileName);
    void addStackOperatons(int location, const LOCAL_PUSH_FUNCTION &push);
    int NbrOperationsThisAddress() const { return int(StackOperatons.size()); }
    const LOCAL_PUSH_FUNCTION &operation(int i) const { return StackOperatons[size_t(i)]; }

private:
    std::vector<LOCAL_PUSH_FUNCTION> StackOperatons;
};

// One instruction and its operands.
class INSTRUCTION_SET : public HEADER
{
public:
    void LoadINSTRUCTION_SET(int opCode, const I_CODE *codes, int count, int absAddress, int relAddress,
                             int lineNumber, const QString &symbolName, const QString &fileName);
    int getOpCode() const { return OpCode; }
    int getNumberICODES() const { return int(ICODES.size()); }
    const I_CODE *codes() const { return ICODES.data(); }

private:
    int OpCode = -1;
    std::vector<I_CODE> ICODES;
};

// A timer of MULTI_TIMER: procedure address (-1 once ended), expiries left,
// milliseconds counted since the last expiry, period.
struct T_TIMER {
    qint32 codeAddress = -1;
    qint32 ntimes = 0;
    qint32 time_tic = 0;
    qint32 time_reset = 0;
};

// A call's return entry: where execution resumes and the data-stack marker
// when the call was made (the base of the called procedure's frame).
struct PROGRAM_INDEX_REF {
    qint32 ProgramIndex = 0;
    qint32 DataStackMarker = 0;
};

// The data stack (1000 entries), the code stack (501 calls) and the current
// instruction address of one program. The storage is reserved once; data
// entries are made the first time the stack reaches them, so an idle program
// keeps little memory resident. A run works above its base (runBaseDepth,
// runBaseData): a RETURN that finds no call above the base and an EXIT end
// the run and clear the stacks down to the base only.
class ProgramStacks
{
public:
    static constexpr int DataStackEntries = 1000;
    static constexpr int CodeStackEntries = 501;

    ProgramStacks();
    ProgramStacks(const ProgramStacks &) = delete;
    ProgramStacks &operator=(const ProgramStacks &) = delete;

    // A copy of d onto the data stack; false when the stack is full.
    bool push_data_def(const DATA_STUFF &d);
    // The next free entry, taken; null when the stack is full.
    DATA_STUFF *pushEntry();
    // The return entry (ExecAddress + n, data marker) at the current depth;
    // false when every code entry is in use.
    bool MarkInstStack(int n);
    void IncInstStack() { ++CodeStackMarker; }
    // Leaves a call: its resume address, or -1 (the run's stacks cleared)
    // when no call lies above the run's base.
    int RestoreInstStack();
    // Clears the stacks down to the run's base.
    void CleanUpStack();
    // Clears both stacks entirely.
    void clearAll();
    // Flushes the data entries from marker up and makes marker the top.
    void dropDataTo(int marker);
    // The entry at position of the current frame, null outside the frame.
    DATA_STUFF *StackIndex(int position);
    void setExecAddress(int address) { ExecAddress = address; }
    int getExecAddress() const { return ExecAddress; }

    int dataMarker() const { return DataStackMarker; }
    int codeMarker() const { return CodeStackMarker; }
    DATA_STUFF *dataEntry(int i) { return (i >= 0 && i < DataStackMarker) ? &DataStack[size_t(i)] : nullptr; }
    const PROGRAM_INDEX_REF &codeEntry(int i) const { return CodeStack[size_t(i)]; }
    // Data entries made so far (for memory accounting).
    int madeEntries() const { return int(DataStack.size()); }

    int DataStackMarker = 0;
    int CodeStackMarker = 0;
    int ExecAddress = -1;
    int runBaseDepth = 0;
    int runBaseData = 0;

private:
    std::vector<DATA_STUFF> DataStack;
    std::array<PROGRAM_INDEX_REF, CodeStackEntries> CodeStack;
};

// ---- templates ----

template <class T>
void DATA_STUFF::LoadData(const char *raw, int len)
{
    if (len < 1)
        return;
    ZentVArray values(len);
    for (int i = 0; i < len; ++i) {
        T v;
        std::memcpy(&v, raw + size_t(i) * sizeof(T), sizeof(T));
        if constexpr (std::is_same<T, float>::value)
            values[i] = QVariant(v);
        else if constexpr (std::is_same<T, double>::value)
            values[i] = QVariant(v);
        else
            values[i] = QVariant(int(v));
    }
    setData(values);
}
