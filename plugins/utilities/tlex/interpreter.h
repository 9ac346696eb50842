#pragma once
// One loaded control-language program and its engine: the loader
// (ReadExeFile), the execution of runs with the data and code stacks, the
// timers of MULTI_TIMER on a 10 ms tick, the debugger's control (breakpoints,
// go, step, reset, held notifications) and the display signals a debugger
// window shows.
//
// Thread: everything runs on the thread the Interpreter lives in (its tick is
// a QTimer of that thread). Changes of bound names written in other threads
// reach it queued (g_auto_subscriber.h). No lock is taken.
//
// Runs: code runs only inside a run, started at the entry (Go), by a timer, by
// a notification of a global datum, or by the debugger. A run started while
// another is unfinished (inside an instruction such as UPDATE, or while a run
// stands stopped by the debugger) gets a frame of its own and runs to its end
// without debugger stops; afterwards the interrupted run goes on where it
// stood. Runs nest at most MaxNestedRuns deep. A fault (running past the last
// instruction, a full data or code stack, a run longer than the instruction
// budget) ends the run and halts this Interpreter for good, with a text in
// "Errors"; other Interpreters and the host go on.
#include "headers.h"
#include "g_auto_subscriber.h"
#include "pluginstatus.h"

#include <QHash>
#include <QList>
#include <QLoggingCategory>
#include <QMap>
#include <QObject>
#include <QStringList>
#include <QVarLengthArray>

#include <functional>
#include <vector>

class QTimer;

Q_DECLARE_LOGGING_CATEGORY(lcTlex)

class Interpreter : public QObject
{
    Q_OBJECT
public:
    static constexpr int MaxNestedRuns = 32;
    static constexpr qint64 DefaultInstructionBudget = 10000000;
    static constexpr int TickMs = 10;

    explicit Interpreter(QObject *parent = nullptr);
    ~Interpreter() override;

    // Faults are told in "Errors" through status, the plugin's (safe from
    // any thread; it must outlive the Interpreter or be taken back with
    // nullptr); without one through a status of the plugin's name and
    // category of the Interpreter's own.
    void setStatus(const tarn::PluginStatus *status) { m_status = status; }

    // ---- loading ----
    // Loads a program file into this fresh Interpreter. False when the file
    // cannot be opened (silently) or is malformed (a text in "Errors"); the
    // Interpreter then stays empty: nothing bound, written or run.
    bool ReadExeFile(const QString &fileName);
    // The same without a text of its own: false with why (the file's open
    // error, or what is wrong with its contents); opened tells which.
    bool loadProgram(const QString &fileName, QString *why, bool *opened = nullptr);

    // ---- engine ----
    // Starts the program at its entry; run false prepares it there and
    // waits for the debugger's go or step. A program without entry is only
    // marked running (run true) so that its notifiers and timers work.
    void Go(bool run);
    void Exec(int address);
    void RunExec();
    bool AddStackAdditions(int address);
    void MarkInstStack(int n);
    void IncInstStack();
    int getExecAddress() const { return CurrentStack.getExecAddress(); }
    bool ValidINSTRUCTION_SET(int a) const { return a >= 0 && a < INSTRUCTION_SET_max; }
    bool ValidTLEX_GLOBAL_DATA(int g) const { return g >= 0 && g < int(TLEX_GLOBAL_DATA_VECTOR.size()); }
    void set_timer();
    void insertTimer(const T_TIMER &t);
    void runTimer(T_TIMER &t);
    void deadTimers();
    void InitialUpdate() {}
    // Called before each instruction of a run the debugger may stop: true
    // runs the instruction, false stops before it.
    virtual bool shouldWeContinue();

    // ---- instruction handlers; each returns the address to go on at ----
    int OneBy(int opcode, int next);
    int TwoBy(int opcode, int next);
    int ThreeBy(int opcode, int next);
    int UpDate(int opcode, int next);
    int getIndexInto(int slot);
    int GetAInt(int slot);
    void GetTwoByDataAsPossibleIntructions(ZentVArray &first, ZentVArray &second);

    // ---- debugger ----
    bool inBreakPointOrStep() const { return StepToMake != -1 || handbreak; }
    bool ShouldWeDisplay() const { return inBreakPointOrStep(); }
    void SetSteps(int n) { StepToMake = n; }
    bool holdNotifier(int address);
    bool releaseNotifiers();

    // ---- notification of a global datum (TLEX_GLOBAL_DATA) ----
    // Runs the notifier procedures, or holds them while the program is stopped.
    void notifyDatum(const QVector<CODE_ADDRESS> &notifiers);
    // Halted or still loading: bound values are copied, nothing is notified.
    bool ignoresNotifications() const { return m_halted || m_loading; }

    // ---- what the program holds (tests, debugger window) ----
    QString programFile() const { return m_programFile; }
    bool isLoaded() const { return m_loaded; }
    bool isHalted() const { return m_halted; }
    // A run stands stopped by the debugger (ready, at a breakpoint, stepped).
    bool hasStoppedRun() const { return m_suspended; }
    int globalCount() const { return int(TLEX_GLOBAL_DATA_VECTOR.size()); }
    TLEX_GLOBAL_DATA *globalData(int i) { return ValidTLEX_GLOBAL_DATA(i) ? &TLEX_GLOBAL_DATA_VECTOR[size_t(i)] : nullptr; }
    // The first global datum of that name ("@" included), null when none.
    TLEX_GLOBAL_DATA *findGlobal(const QString &name);
    int attachmentCount() const { return int(TLEX_PDS_OPERATONS_VECTOR.size()); }
    const TLEX_PDS_OPERATONS &attachment(int i) const { return TLEX_PDS_OPERATONS_VECTOR[size_t(i)]; }
    int procedureCount() const { return int(LOCAL_STACK_OPERATION_WHEN_VECTOR.size()); }
    const LOCAL_STACK_OPERATION_WHEN &procedure(int i) const { return LOCAL_STACK_OPERATION_WHEN_VECTOR[size_t(i)]; }
    int instructionCount() const { return int(INSTRUCTION_SET_VECTOR.size()); }
    const INSTRUCTION_SET &instruction(int i) const { return INSTRUCTION_SET_VECTOR[size_t(i)]; }
    int mainAddress() const { return MainInitAddress; }
    QStringList allFileNames() const { return allFiles.keys(); }
    ProgramStacks &stacks() { return CurrentStack; }
    DATA_STUFF *StackIndex(int position) { return CurrentStack.StackIndex(position); }
    const QList<T_TIMER> &timers() const { return Timer_Sets; }
    QList<int> heldNotifiers() const { return NotifiersOnHold; }
    int stepState() const { return StepToMake; }
    bool atBreakPoint() const { return handbreak; }
    int currentLine() const { return INSTRUCTION_SET_LineNumber; }
    QString currentFile() const { return INSTRUCTION_SET_FILENAME; }

    // ---- limits and clock ----
    // Instructions one run may execute (runs nested in it included) before
    // it counts as hung.
    void setInstructionBudget(qint64 budget) { m_budget = budget; }
    qint64 instructionBudget() const { return m_budget; }
    // Monotonic milliseconds for the timers (a steady clock unless set).
    void setClock(std::function<qint64()> msClock);

public slots:
    void slot_addBreakPoints(QMap<QString, QHash<int, int>> points);
    void slot_go();
    void slot_step();
    void slot_reset();
    // One tick of the timers.
    void USER_timer_p_event();

signals:
    // An instruction was executed (or the program was made ready): its file
    // and line and up to three value arrays.
    void DisplayLocalValues(QString filename, int lineNumber, ZentVArray s1, ZentVArray s2, ZentVArray s3);
    // The program stops before, or is about to step, the instruction there.
    void DisplayAboutToDoValues(QString filename, int lineNumber);
    // One print output or error text.
    void DisplayPrint(QVariant v);
    // The source files of a loaded program.
    void DisplayAllFiles(QStringList fileList);

private:
    struct LoadImage;
    struct Operand;

    // loader
    bool parseProgram(const QByteArray &bytes, LoadImage &image, QString &error);
    bool parseRecords(const QByteArray &bytes, LoadImage &image, QString &error, int &unknown);
    void commit(LoadImage &image);

    // engine
    bool enterRun(int address);
    bool runUnfinished() const { return m_runDepth > 0 || m_suspended; }
    void loadRegisters(int address);
    bool markCall();
    bool pushGosubArgument(const I_CODE &code);
    void halt(const QString &what);
    void displayEmpty();
    void continueStoppedRun();
    bool deferWhileRunning(const char *slot);

    // operands and UPDATE
    Operand resolveOperand(int slot);
    void updateGlobal(int address);

    // ---- load tables ----
    std::vector<TLEX_GLOBAL_DATA> TLEX_GLOBAL_DATA_VECTOR;
    int TLEX_GLOBAL_DATA_max = -1;
    int TLEX_GLOBAL_DATA_index = 0;
    std::vector<LOCAL_STACK_OPERATION_WHEN> LOCAL_STACK_OPERATION_WHEN_VECTOR;
    int LOCAL_STACK_OPERATION_WHEN_max = -1;
    int LOCAL_STACK_OPERATION_WHEN_index = 0;
    std::vector<TLEX_PDS_OPERATONS> TLEX_PDS_OPERATONS_VECTOR;
    int TLEX_PDS_OPERATONS_max = -1;
    int TLEX_PDS_OPERATONS_index = 0;
    std::vector<INSTRUCTION_SET> INSTRUCTION_SET_VECTOR;
    int INSTRUCTION_SET_max = 0;
    int INSTRUCTION_SET_index = 0;
    int MainInitAddress = -1;
    QHash<QString, int> allFiles;
    // Per instruction address (and one past the last): the procedure whose
    // private data start there, -1 for none.
    std::vector<int> m_procedureAt;

    // ---- engine ----
    ProgramStacks CurrentStack;
    INSTRUCTION_SET *INSTRUCTION_SET_PTR = nullptr;
    int INSTRUCTION_SET_OPCODE = -1;
    int INSTRUCTION_SET_NBR_ICODES = 0;
    QVarLengthArray<I_CODE, 256> INSTRUCTION_SET_ICODES;
    int INSTRUCTION_SET_LineNumber = -1;
    QString INSTRUCTION_SET_FILENAME;
    QList<T_TIMER> Timer_Sets;
    QList<int> expired_timers;
    QTimer *timer = nullptr;
    int tickSize = 0;
    bool firstTime = true;
    std::function<qint64()> m_clock;
    qint64 m_lastTick = 0;

    // ---- debugger ----
    QMap<QString, QHash<int, int>> breakPoints;
    int StepToMake = 1;
    bool handbreak = false;
    int lastLineNo = -1;
    QString lastFileName;
    QList<int> NotifiersOnHold;

    const tarn::PluginStatus &status() const;

    // ---- run state ----
    const tarn::PluginStatus *m_status = nullptr;
    QString m_programFile;
    bool m_loaded = false;
    bool m_loading = false;
    bool m_halted = false;
    bool m_suspended = false;   // a run stands stopped by the debugger
    bool m_runEnded = false;    // the current run reached its end
    bool m_runStoppable = true; // the current run may be stopped by the debugger
    int m_runDepth = 0;         // RunExec calls active
    int m_nestedRuns = 0;       // runs started inside other runs, active
    qint64 m_budget = DefaultInstructionBudget;
    qint64 m_budgetLeft = DefaultInstructionBudget;
};
