/*
 * Executes a loaded control-language program one instruction at a time. Exec() only loads an
 * instruction into the register members; the loop in RunExec() carries it out and picks the next
 * address. The main program, notifiers and expired timers enter through enterRun(), which either
 * starts a fresh run or stacks a nested one on top of an unfinished run. The debugger slots stop
 * and resume the outer run between instructions. A fault goes through halt(), which sets m_halted
 * for good, so callers test that flag after each step that can fail.
 */
#include "interpreter.h"
#include "opcodes.h"
#include "valueconvert.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QSet>
#include <QTimer>

#include <cstring>

Q_LOGGING_CATEGORY(lcTlex, "tarn.tlex")

using namespace tlex;

namespace {

// Counts from the first call, so a value only has meaning as a difference from another one.
qint64 steadyMs()
{
    static const QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

enum class Handler { None, One, Two, Update };

// Which handler executes an instruction the engine does not execute itself.
Handler handlerOf(int opcode)
{
    switch (opcode) {
    case OP_IFL:
    case OP_IFLE:
    case OP_IFE:
    case OP_IFG:
    case OP_IFGE:
    case OP_IFNE:
    case OP_AND:
    case OP_OR:
    case OP_XOR:
    case OP_MASK:
    case OP_BALANCE:
    case OP_ADD:
    case OP_SUB:
    case OP_MUL:
    case OP_DIV:
    case OP_MOV:
    case OP_FILL:
    case OP_SET_TRANSITION:
    case OP_VAR:
    case OP_VARNZ:
    case OP_SUM:
    case OP_SUMNZ:
    case OP_AVG:
    case OP_AVGNZ:
    case OP_MAP:
    case OP_MAX:
    case OP_MAXNZ:
    case OP_MIN:
    case OP_MINNZ:
    case OP_ALIGNL:
    case OP_SIZEOF:
        return Handler::Two;
    case OP_INC:
    case OP_DEC:
    case OP_REV:
    case OP_RRL:
    case OP_RRR:
    case OP_LOG:
    case OP_EXP:
    case OP_SQR:
    case OP_COS:
    case OP_COSH:
    case OP_FABS:
    case OP_FLOOR:
    case OP_ACOS:
    case OP_ACOSH:
    case OP_ATAN:
    case OP_ATANH:
    case OP_SIN:
    case OP_SINH:
    case OP_TAN:
    case OP_TANH:
    case OP_SET_CONDITION:
    case OP_CLEAR_CONDITION:
    case OP_PRINT:
        return Handler::One;
    case OP_UPDATE:
        return Handler::Update;
    // RunExec() treats these as instructions without effect and goes on to the next address.
    default:
        return Handler::None;
    }
}

ZentVArray oneText(const char *text)
{
    ZentVArray values;
    values.append(QVariant(QString::fromLatin1(text)));
    return values;
}

} // namespace

const tarn::PluginStatus &Interpreter::status() const
{
    static const tarn::PluginStatus own(QStringLiteral("TLex"), lcTlex());
    return m_status ? *m_status : own;
}

// The clock is read before the timer starts, so the first tick measures from construction and not
// from the clock's origin.
Interpreter::Interpreter(QObject *parent) : QObject(parent), m_clock(steadyMs)
{
    m_lastTick = m_clock();
    timer = new QTimer(this);
    timer->setInterval(TickMs);
    connect(timer, &QTimer::timeout, this, &Interpreter::USER_timer_p_event);
    timer->start();
}

Interpreter::~Interpreter()
{
    // The subscribers first: no change may reach a datum that is going.
    QSet<G_AUTO_SUBSCRIBER *> subscribers;
    // Several attachments can share one subscriber; the set makes sure it is deleted only once.
    for (const TLEX_PDS_OPERATONS &attachment : TLEX_PDS_OPERATONS_VECTOR) {
        if (attachment.getsubscriber())
            subscribers.insert(attachment.getsubscriber());
    }
    for (G_AUTO_SUBSCRIBER *subscriber : qAsConst(subscribers))
        delete subscriber;
}

// Compares names exactly and returns the first match. The pointer leads into the vector and is
// valid only while that vector does not reallocate.
TLEX_GLOBAL_DATA *Interpreter::findGlobal(const QString &name)
{
    for (TLEX_GLOBAL_DATA &datum : TLEX_GLOBAL_DATA_VECTOR) {
        if (datum.getSymbolName() == name)
            return &datum;
    }
    return nullptr;
}

// An empty function brings back the steady clock. The last tick is read again because two clocks
// need not share an origin, and a difference between them would make timers expire wrongly.
void Interpreter::setClock(std::function<qint64()> msClock)
{
    m_clock = msClock ? std::move(msClock) : std::function<qint64()>(steadyMs);
    m_lastTick = m_clock();
}

// ---- faults ----

void Interpreter::halt(const QString &what)
{
    // Only the first fault is reported; those that follow from it while the calls unwind stay
    // quiet.
    if (m_halted)
        return;
    m_halted = true;
    m_suspended = false;
    // Ends each RunExec() loop still active, nested ones included. The line and file registers are
    // left alone because the message below needs them.
    m_runEnded = true;
    timer->stop();
    Timer_Sets.clear();
    expired_timers.clear();
    NotifiersOnHold.clear();
    CurrentStack.clearAll();
    status().error(QStringLiteral("TLex %1: %2 at line %3 of %4; the program is halted")
                       .arg(m_programFile, what)
                       .arg(INSTRUCTION_SET_LineNumber)
                       .arg(INSTRUCTION_SET_FILENAME));
}

// ---- current instruction and stacks ----

void Interpreter::loadRegisters(int address)
{
    // The address must already be checked, as Exec() does; the vector is indexed without a test
    // here.
    INSTRUCTION_SET *instruction = &INSTRUCTION_SET_VECTOR[size_t(address)];
    INSTRUCTION_SET_PTR = instruction;
    INSTRUCTION_SET_OPCODE = instruction->getOpCode();
    const int n = instruction->getNumberICODES();
    INSTRUCTION_SET_NBR_ICODES = n;
    INSTRUCTION_SET_ICODES.resize(n);
    if (n > 0)
        std::memcpy(INSTRUCTION_SET_ICODES.data(), instruction->codes(), size_t(n) * sizeof(I_CODE));
    INSTRUCTION_SET_LineNumber = instruction->lineNumber();
    INSTRUCTION_SET_FILENAME = instruction->fileName();
}

// Makes address the current instruction without executing it. A bad address halts the program, and
// running off the end gets its own message because it usually means a missing EXIT or RETURN.
void Interpreter::Exec(int address)
{
    CurrentStack.setExecAddress(address);
    if (!ValidINSTRUCTION_SET(address)) {
        halt(address == INSTRUCTION_SET_max ? QStringLiteral("Ran Past the Last Instruction")
                                            : QStringLiteral("Instruction Address %1 Outside the Program").arg(address));
        return;
    }
    loadRegisters(address);
}

void Interpreter::MarkInstStack(int n)
{
    if (!CurrentStack.MarkInstStack(n))
        halt(QStringLiteral("Code Stack Over-run"));
}

void Interpreter::IncInstStack()
{
    CurrentStack.IncInstStack();
}

// Records the instruction after the current one as the return address, so it has to come before
// Exec() moves to the called procedure. The call does not count until IncInstStack().
bool Interpreter::markCall()
{
    MarkInstStack(1);
    return !m_halted;
}

// Pushes the private data of the procedure that starts at address, if there is one. Each call
// copies the templates, so it begins with their loaded values. An address without a procedure
// pushes nothing; judging whether it is valid is left to Exec().
bool Interpreter::AddStackAdditions(int address)
{
    if (address < 0 || address >= int(m_procedureAt.size()))
        return false;
    const int index = m_procedureAt[size_t(address)];
    if (index < 0)
        return false;
    const LOCAL_STACK_OPERATION_WHEN &procedure = LOCAL_STACK_OPERATION_WHEN_VECTOR[size_t(index)];
    bool pushed = false;
    for (int i = 0; i < procedure.NbrOperationsThisAddress(); ++i) {
        const LOCAL_PUSH_FUNCTION &push = procedure.operation(i);
        if (push.getGenerateLocal() == 0)
            continue; // a reference parameter: the caller's argument stands here
        if (!CurrentStack.push_data_def(push)) {
            halt(QStringLiteral("Data Stack Over-run"));
            return pushed;
        }
        pushed = true;
    }
    return pushed;
}

// Pushes one GOSUB operand: a reference for a local or global datum, a new datum for a constant.
// The operand is resolved before an entry is taken, while the marker still excludes the new entry
// and the caller's frame is still current.
bool Interpreter::pushGosubArgument(const I_CODE &code)
{
    DATA_STUFF *target = nullptr;
    QVariant constant;
    switch (code.WhatAmi) {
    case INSTRUCT_LOCAL_DATA_INDEX:
        target = CurrentStack.StackIndex(code.i_constant);
        if (!target)
            qCDebug(lcTlex) << "Error Interal Data Address Out of bounds";
        break;
    case INSTRUCT_GLOBAL_DATA_INDEX:
        if (ValidTLEX_GLOBAL_DATA(code.i_constant))
            target = &TLEX_GLOBAL_DATA_VECTOR[size_t(code.i_constant)];
        else
            qCDebug(lcTlex) << "Error Global Data Address Out of bounds";
        break;
    case INSTRUCT_ICONSTANT:
        constant = QVariant(int(code.i_constant));
        break;
    case INSTRUCT_DCONSTANT:
        constant = QVariant(code.d_constant);
        break;
    default:
        qCDebug(lcTlex).noquote().nospace() << "Un-Refererced Argument in GOSUB Line " << INSTRUCTION_SET_LineNumber;
        break;
    }
    DATA_STUFF *entry = CurrentStack.pushEntry();
    if (!entry) {
        halt(QStringLiteral("Data Stack Over-run"));
        return false;
    }
    // An operand that could not be resolved still takes an entry, since a missing one would shift
    // the frame positions of the arguments pushed after it.
    if (target)
        entry->Reference(target);
    else if (constant.isValid())
        entry->makeConstant(constant);
    else
        entry->makeEmpty();
    return true;
}

void Interpreter::displayEmpty()
{
    emit DisplayLocalValues(INSTRUCTION_SET_FILENAME, INSTRUCTION_SET_LineNumber, ZentVArray(), ZentVArray(),
                            ZentVArray());
}

// ---- runs ----

bool Interpreter::enterRun(int address)
{
    // True means the run was started and control came back without a fault, even if the debugger
    // stopped it on the way. False means the program is halted or the run was refused.
    if (m_halted)
        return false;
    if (!runUnfinished()) {
        // A run of its own; between runs both stacks are empty.
        CurrentStack.runBaseDepth = 0;
        CurrentStack.runBaseData = 0;
        m_budgetLeft = m_budget;
        // This entry is written but not counted, so the depth stays at the base of 0 and the
        // procedure's own RETURN ends the run.
        if (!markCall())
            return false;
        AddStackAdditions(address);
        if (m_halted)
            return false;
        Exec(address);
        if (m_halted)
            return false;
        // Only a run of its own obeys steps and breakpoints; nested runs go through without
        // stopping.
        m_runStoppable = true;
        RunExec();
        return true;
    }

    // Keeps notifiers that trigger each other from recursing without end. The refused procedure is
    // skipped, but the program itself goes on.
    if (m_nestedRuns >= MaxNestedRuns) {
        status().error(QStringLiteral("TLex %1: runs nested deeper than %2 at line %3 of %4; "
                                      "the procedure at %5 is not run")
                           .arg(m_programFile)
                           .arg(MaxNestedRuns)
                           .arg(INSTRUCTION_SET_LineNumber)
                           .arg(INSTRUCTION_SET_FILENAME)
                           .arg(address));
        return false;
    }

    // Interrupt the unfinished run: the new one works in a frame above it
    // (a call entry of its own marks the frame's base) and the interrupted
    // run finds its registers and stacks as it left them.
    INSTRUCTION_SET *const savedPtr = INSTRUCTION_SET_PTR;
    const int savedExec = CurrentStack.ExecAddress;
    const int savedData = CurrentStack.DataStackMarker;
    const int savedCode = CurrentStack.CodeStackMarker;
    const int savedBaseDepth = CurrentStack.runBaseDepth;
    const int savedBaseData = CurrentStack.runBaseData;
    const bool savedEnded = m_runEnded;
    const bool savedStoppable = m_runStoppable;
    // Above a run that is merely stopped, the nested run gets a full budget. Inside an executing
    // run it shares what is left, so chained notifiers cannot escape the limit.
    if (m_runDepth == 0)
        m_budgetLeft = m_budget;

    ++m_nestedRuns;
    // The nested run's own call entry lies at savedCode and is counted below. With savedCode 2 the
    // base is 3: a GOSUB raises the depth to 4, its RETURN brings it back to 3, and the next
    // RETURN ends the nested run.
    CurrentStack.runBaseDepth = savedCode + 1;
    CurrentStack.runBaseData = savedData;
    if (markCall()) {
        CurrentStack.IncInstStack();
        AddStackAdditions(address);
        if (!m_halted)
            Exec(address);
        if (!m_halted) {
            m_runStoppable = false;
            RunExec();
        }
    }
    --m_nestedRuns;

    // halt() has emptied the stacks, so putting the saved markers back would point at entries that
    // are gone.
    if (m_halted)
        return false;
    CurrentStack.dropDataTo(savedData);
    CurrentStack.CodeStackMarker = savedCode;
    CurrentStack.runBaseDepth = savedBaseDepth;
    CurrentStack.runBaseData = savedBaseData;
    CurrentStack.ExecAddress = savedExec;
    m_runEnded = savedEnded;
    m_runStoppable = savedStoppable;
    // The nested run overwrote the registers. The pointer's offset in the vector is the
    // instruction's address, so the interrupted instruction can be loaded again.
    if (savedPtr)
        loadRegisters(int(savedPtr - INSTRUCTION_SET_VECTOR.data()));
    return true;
}

void Interpreter::RunExec()
{
    if (INSTRUCTION_SET_VECTOR.empty() || m_halted)
        return;
    // Kept in a local because nested runs change the member while this loop is active.
    const bool stoppable = m_runStoppable;
    if (stoppable)
        m_suspended = false;
    ++m_runDepth;
    m_runEnded = false;
    while (INSTRUCTION_SET_PTR && !m_halted && !m_runEnded) {
        // Asked before the instruction executes, so a stopped run still has it in the registers
        // and continues with it.
        if (stoppable && !shouldWeContinue())
            break;
        // A budget of 100 lets 100 instructions through and halts at the next one. This is what
        // ends an endless loop in the program.
        if (--m_budgetLeft < 0) {
            halt(QStringLiteral("Instruction Budget of %1 Exceeded").arg(m_budget));
            break;
        }
        const int next = CurrentStack.getExecAddress() + 1;
        int r = next;
        switch (INSTRUCTION_SET_OPCODE) {
        case OP_GOTO:
            if (INSTRUCTION_SET_NBR_ICODES < 1) {
                m_runEnded = true;
                break;
            }
            r = INSTRUCTION_SET_ICODES[0].i_constant;
            AddStackAdditions(next);
            if (!m_halted)
                Exec(r);
            break;
        case OP_GOSUB: {
            if (INSTRUCTION_SET_NBR_ICODES < 1) {
                m_runEnded = true;
                break;
            }
            const int target = INSTRUCTION_SET_ICODES[0].i_constant;
            // The call is marked before its data are pushed, so they lie inside the new frame, but
            // counted only after the arguments, which have to be looked up in the caller's frame.
            if (!markCall())
                break;
            AddStackAdditions(target);
            if (m_halted)
                break;
            if (ShouldWeDisplay())
                displayEmpty();
            // Arguments go on last to first, above the private data. With two private data and
            // three arguments, the third argument is at position 2, the second at 3 and the first
            // at 4.
            for (int k = INSTRUCTION_SET_NBR_ICODES - 1; k >= 1; --k) {
                if (!pushGosubArgument(INSTRUCTION_SET_ICODES[k]))
                    break;
            }
            if (m_halted)
                break;
            CurrentStack.IncInstStack();
            Exec(target);
            break;
        }
        case OP_RETURN: {
            const int a = CurrentStack.RestoreInstStack();
            // RestoreInstStack() gives -1 when no call lies above the run's base, which is the
            // normal end of a run. A return address outside the program ends it as well, without a
            // fault.
            if (!ValidINSTRUCTION_SET(a)) {
                m_runEnded = true;
                break;
            }
            if (ShouldWeDisplay())
                displayEmpty();
            AddStackAdditions(a);
            if (!m_halted)
                Exec(a);
            break;
        }
        case OP_EXIT:
            CurrentStack.CleanUpStack();
            m_runEnded = true;
            break;
        case OP_STATE_CONDITION:
            r = ThreeBy(OP_STATE_CONDITION, next);
            if (m_halted)
                break;
            // ThreeBy() hands back next when no state matched; execution then simply falls through
            // and no call is made.
            if (r != next) {
                // A matched state calls its procedure, which returns here.
                if (!markCall())
                    break;
                CurrentStack.IncInstStack();
            }
            AddStackAdditions(r);
            if (!m_halted)
                Exec(r);
            break;
        case OP_MULTI_TIMER:
            set_timer();
            if (m_halted)
                break;
            AddStackAdditions(next);
            if (m_halted)
                break;
            if (ShouldWeDisplay())
                displayEmpty();
            Exec(next);
            break;
        case OP_PRINT_LINE_NBR:
            qCDebug(lcTlex).noquote().nospace() << INSTRUCTION_SET_FILENAME << " Line # " << INSTRUCTION_SET_LineNumber;
            if (ShouldWeDisplay())
                displayEmpty();
            Exec(next);
            break;

        default:
            switch (handlerOf(INSTRUCTION_SET_OPCODE)) {
            case Handler::One:
                r = OneBy(INSTRUCTION_SET_OPCODE, next);
                break;
            case Handler::Two:
                r = TwoBy(INSTRUCTION_SET_OPCODE, next);
                break;
            case Handler::Update:
                r = UpDate(INSTRUCTION_SET_OPCODE, next);
                break;
            case Handler::None:
                break; // an unknown instruction does nothing
            }
            // A handler can halt the program. The stacks are then cleared and must not receive new
            // data.
            if (m_halted)
                break;
            AddStackAdditions(r);
            if (!m_halted)
                Exec(r);
            break;
        }
    }
    --m_runDepth;
    // The loop was left by the debugger if the run neither ended nor halted. A nested run leaves
    // the flag alone, as it describes the outer run.
    if (stoppable)
        m_suspended = !m_runEnded && !m_halted;
}

void Interpreter::Go(bool run)
{
    // Time that passed before the start must not count towards the timers.
    m_lastTick = m_clock();
    if (m_halted)
        return;
    if (MainInitAddress == -1) {
        // No entry: the program acts through its notifiers and timers only.
        if (run) {
            StepToMake = -1;
            firstTime = false;
        }
        return;
    }
    StepToMake = -1;
    if (run) {
        enterRun(MainInitAddress);
        InitialUpdate();
        firstTime = false;
        return;
    }
    // Prepares the entry as enterRun() does but stops short of RunExec(). The run is left
    // suspended on its first instruction until slot_go() or slot_step() continues it, and
    // InitialUpdate() waits for that too.
    if (!markCall())
        return;
    AddStackAdditions(MainInitAddress);
    if (m_halted)
        return;
    Exec(MainInitAddress);
    if (m_halted)
        return;
    m_suspended = true;
    StepToMake = 0;
    emit DisplayLocalValues(INSTRUCTION_SET_FILENAME, INSTRUCTION_SET_LineNumber, oneText("Ready For Debugging"),
                            ZentVArray(), ZentVArray());
}

// ---- notifications ----

void Interpreter::notifyDatum(const QVector<CODE_ADDRESS> &notifiers)
{
    if (ignoresNotifications())
        return;
    // A copy, because the procedures run below could change the datum's list during the loop.
    const QVector<CODE_ADDRESS> list = notifiers;
    for (int i = 0; i < list.size(); ++i) {
        // Tested before each procedure, since one started here may itself be stopped by the
        // debugger.
        if (inBreakPointOrStep()) {
            for (const CODE_ADDRESS &code : list)
                holdNotifier(code.address);
            return;
        }
        enterRun(list.at(i).address);
        if (m_halted)
            return;
    }
}

// ---- timers ----

void Interpreter::set_timer()
{
    // Operand 0 is the procedure's address; the count and period come from the first elements of
    // the other two. A count of 3 with a period of 500 runs it three times, about 500 ms apart. An
    // invalid address or an empty value sets no timer.
    const int address = GetAInt(0);
    if (!ValidINSTRUCTION_SET(address))
        return;
    ZentVArray count;
    ZentVArray period;
    GetTwoByDataAsPossibleIntructions(count, period);
    if (count.isEmpty() || period.isEmpty())
        return;
    T_TIMER t;
    t.codeAddress = address;
    t.ntimes = toIntOr(count.at(0), 0);
    t.time_tic = 0;
    t.time_reset = toIntOr(period.at(0), 0);
    insertTimer(t);
}

// A procedure has at most one timer. Setting it again replaces the old one and starts its count
// and period afresh.
void Interpreter::insertTimer(const T_TIMER &t)
{
    for (int i = 0; i < Timer_Sets.size(); ++i) {
        if (Timer_Sets.at(i).codeAddress == t.codeAddress) {
            Timer_Sets.removeAt(i);
            break;
        }
    }
    Timer_Sets.append(t);
}

void Interpreter::runTimer(T_TIMER &t)
{
    if (t.codeAddress == -1)
        return;
    // Each tick counts as at least 1 ms, so a clock that has not moved cannot stall a timer. The
    // sum is 64-bit and capped, so it cannot wrap to a negative number.
    const qint64 tic = qint64(t.time_tic) + (tickSize < 1 ? 1 : tickSize);
    t.time_tic = int(qMin<qint64>(tic, std::numeric_limits<qint32>::max()));
    if (t.time_tic < t.time_reset)
        return;
    // The excess is dropped: with ticks of 15 ms and a period of 40 the timer expires at 45 and
    // starts from 0. A tick spanning several periods still gives one expiry.
    t.time_tic = 0;
    if (t.ntimes == 0)
        return; // a count of 0 never expires
    // Only queued here; the procedure runs after all timers have been advanced.
    expired_timers.append(t.codeAddress);
    if (t.ntimes > 0)
        --t.ntimes;
    else
        t.ntimes = 0; // a negative count runs once
    if (t.ntimes <= 0)
        t.codeAddress = -1;
}

void Interpreter::deadTimers()
{
    // Goes backwards so that a removal does not shift entries still to be visited.
    for (int i = Timer_Sets.size() - 1; i >= 0; --i) {
        if (Timer_Sets.at(i).codeAddress == -1)
            Timer_Sets.removeAt(i);
    }
}

void Interpreter::USER_timer_p_event()
{
    // Returning here or below leaves m_lastTick as it is, so the next tick that gets through also
    // covers the time skipped.
    if (m_halted || inBreakPointOrStep())
        return;
    // A tick that arrives inside a run (a window's modal loop) waits for the next.
    if (m_runDepth > 0)
        return;
    const qint64 now = m_clock();
    const qint64 elapsed = now - m_lastTick;
    m_lastTick = now;
    // A clock that went backwards counts as no time passed.
    tickSize = int(qBound<qint64>(0, elapsed, std::numeric_limits<int>::max()));
    for (int i = 0; i < Timer_Sets.size(); ++i)
        runTimer(Timer_Sets[i]);
    deadTimers();
    // The queue is copied and emptied first, because the procedures can set timers or halt the
    // program, which clears it. A timer they set starts counting with the next tick.
    const QList<int> expired = expired_timers;
    expired_timers.clear();
    for (int address : expired) {
        if (m_halted)
            break;
        enterRun(address);
    }
}

// ---- debugger ----

bool Interpreter::shouldWeContinue()
{
    // Decides whether the loaded instruction may execute. StepToMake above 0 allows one
    // instruction, 0 stops before the next, and -1 runs freely up to a breakpoint.
    handbreak = false;
    const QString &file = INSTRUCTION_SET_FILENAME;
    const int line = INSTRUCTION_SET_LineNumber;
    // One step thus takes two checks: the first turns 1 into 0 and lets the instruction execute,
    // the second finds 0, sets -1 and stops.
    if (StepToMake > 0) {
        StepToMake = 0;
        lastLineNo = -1;
        lastFileName = file;
        emit DisplayAboutToDoValues(file, line);
        return true;
    }
    if (StepToMake == 0) {
        StepToMake = -1;
        emit DisplayAboutToDoValues(file, line);
        lastLineNo = -1;
        lastFileName = file;
        return false;
    }
    if (!breakPoints.isEmpty()) {
        const auto it = breakPoints.constFind(file);
        // The line just stopped at is let through once, or continuing would stop there again at
        // once. Passing it clears lastLineNo, so a loop that comes back to the line stops again.
        if (it != breakPoints.constEnd() && it->contains(line)
            && !(lastLineNo == line && lastFileName == file && StepToMake == -1)) {
            handbreak = true;
            emit DisplayAboutToDoValues(file, line);
            lastLineNo = line;
            lastFileName = file;
            return false;
        }
    }
    lastLineNo = -1;
    lastFileName = file;
    return true;
}

// Replaces the whole set; points missing from the new map are gone.
void Interpreter::slot_addBreakPoints(QMap<QString, QHash<int, int>> points)
{
    breakPoints = points;
}

bool Interpreter::deferWhileRunning(const char *slot)
{
    // A debugger request that arrives inside a run (through a nested event
    // loop) is taken once the run has returned to the event loop.
    if (m_runDepth == 0)
        return false;
    // The slot is invoked by name, so the text must match a slot of this class. If the queued call
    // also arrives inside a run, it is queued again.
    QMetaObject::invokeMethod(this, slot, Qt::QueuedConnection);
    return true;
}

void Interpreter::continueStoppedRun()
{
    if (!m_suspended || m_halted)
        return;
    // Each continuation gets a full budget, so a long debugging session does not run into the
    // limit through earlier steps.
    m_budgetLeft = m_budget;
    m_runStoppable = true;
    RunExec();
}

void Interpreter::slot_go()
{
    if (deferWhileRunning("slot_go") || m_halted)
        return;
    // Held notifiers run first, above the still suspended run, so the program continues with their
    // effects in place. Any of them may halt it.
    releaseNotifiers();
    if (m_halted)
        return;
    StepToMake = -1;
    emit DisplayAboutToDoValues(QString(), 0);
    continueStoppedRun();
    if (firstTime) {
        firstTime = false;
        InitialUpdate();
    }
}

void Interpreter::slot_step()
{
    if (deferWhileRunning("slot_step") || m_halted)
        return;
    releaseNotifiers();
    if (m_halted)
        return;
    // Both a free-running -1 and a stopped 0 become 1, which is one instruction.
    StepToMake = StepToMake == -1 ? 1 : StepToMake + 1;
    continueStoppedRun();
    if (firstTime) {
        firstTime = false;
        InitialUpdate();
    }
}

void Interpreter::slot_reset()
{
    if (deferWhileRunning("slot_reset") || m_halted || MainInitAddress == -1)
        return;
    Timer_Sets.clear();
    expired_timers.clear();
    // A reset inside a called procedure must not leave its frame behind.
    CurrentStack.clearAll();
    m_suspended = false;
    // From here on the state is rebuilt as in Go() without running: the entry's frame is set up
    // and the run waits on its first instruction.
    if (!markCall())
        return;
    AddStackAdditions(MainInitAddress);
    if (m_halted)
        return;
    Exec(MainInitAddress);
    if (m_halted)
        return;
    m_suspended = true;
    StepToMake = 0;
    handbreak = false;
    emit DisplayLocalValues(INSTRUCTION_SET_FILENAME, INSTRUCTION_SET_LineNumber,
                            oneText("Reset Tolv Ready For Debugging"), ZentVArray(), ZentVArray());
}

// Each address is held once, in the order it first arrived, however often its datum changes during
// the stop.
bool Interpreter::holdNotifier(int address)
{
    if (NotifiersOnHold.contains(address))
        return false;
    NotifiersOnHold.append(address);
    return true;
}

bool Interpreter::releaseNotifiers()
{
    if (NotifiersOnHold.isEmpty())
        return false;
    const QList<int> held = NotifiersOnHold;
    NotifiersOnHold.clear();
    for (int address : held) {
        if (m_halted)
            break;
        // enterRun() would halt the program on a bad address; here it only yields a message and
        // the remaining notifiers still run.
        if (ValidINSTRUCTION_SET(address))
            enterRun(address);
        else
            emit DisplayPrint(QVariant(QStringLiteral("CRAPPIE TOLV CODE NOTIFIER -1, BEFUDDLED ")));
    }
    // Drops whatever was put on hold while the list was being worked off.
    NotifiersOnHold.clear();
    return true;
}
