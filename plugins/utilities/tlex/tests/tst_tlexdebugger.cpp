// The debugger's control of the engine: ready state, single steps,
// breakpoints, held notifications, reset, and the display signals a
// debugger window shows.
#include <QSignalSpy>
#include <QtTest>

#include "linkfixture.h"
#include "tlexfixture.h"

using linktest::Pack;
using namespace tlextest;

namespace {

// %1 takes the bound name. The trailing comments are markers by which lineOf() finds a line, so a
// marker's text must not also occur on an earlier line. $N must stay the first procedure, because
// a test expects its address to be 0. The timer's line appears in none of the expected print
// lists.
const char *const programText = "@S INT [ 1 ]\n"
                                "ATTACH @S SN 0 1 \"%1\"\n"
                                "NOTIFY @S\n"
                                "$N START\n"
                                "@n INT [ 1 ] 77\n"
                                "PRINT_LINE_NBR // notifier\n"
                                "RETURN\n"
                                "ENDPROC\n"
                                "$T START\n"
                                "PRINT_LINE_NBR // timer\n"
                                "RETURN\n"
                                "ENDPROC\n"
                                "$P START\n"
                                "@p INT [ 2 ] 5 6\n"
                                "PRINT_LINE_NBR // P first\n"
                                "PRINT_LINE_NBR // P second\n"
                                "PRINT_LINE_NBR // P third\n"
                                "RETURN\n"
                                "ENDPROC\n"
                                "$main START\n"
                                "@m INT [ 1 ] 1\n"
                                "PRINT_LINE_NBR // one\n"
                                "PRINT_LINE_NBR // two\n"
                                "MULTI_TIMER $T, 100, 100000\n"
                                "GOSUB $P\n"
                                "PRINT_LINE_NBR // three\n"
                                "EXIT\n"
                                "ENDPROC\n";

// The display signals in order: "L<line> <first text of s1>" for
// DisplayLocalValues, "A<line> <file>" for DisplayAboutToDoValues.
struct DisplayLog {
    // The connections are tied to the Interpreter while the lambdas hold a pointer to this log, so
    // the Interpreter must not emit after the log is gone.
    explicit DisplayLog(Interpreter &interpreter)
    {
        QObject::connect(&interpreter, &Interpreter::DisplayLocalValues, &interpreter,
                         [this](QString, int line, ZentVArray s1, ZentVArray, ZentVArray) {
                             // An empty s1 leaves the blank in place, as in "L22 ". The helper l()
                             // yields the same form when it is called without a text.
                             events << QStringLiteral("L%1 %2").arg(line).arg(s1.isEmpty() ? QString() : s1.at(0).toString());
                         });
        QObject::connect(&interpreter, &Interpreter::DisplayAboutToDoValues, &interpreter,
                         [this](QString file, int line) { events << QStringLiteral("A%1 %2").arg(line).arg(file); });
    }
    // Hands out the signals since the last call and empties the log, so each comparison covers a
    // single action of the debugger.
    QStringList take()
    {
        const QStringList taken = events;
        events.clear();
        return taken;
    }
    QStringList events;
};

// Each line is stored under itself, so breakAt("t.tlv", {5}) gives t.tlv -> {5 -> 5}, the shape
// slot_addBreakPoints takes.
QMap<QString, QHash<int, int>> breakAt(const QString &file, std::initializer_list<int> lines)
{
    QHash<int, int> set;
    for (int line : lines)
        set.insert(line, line);
    return {{file, set}};
}

} // namespace

class TestTlexDebugger : public QObject
{
    Q_OBJECT

private:
    tarntest::TempDir m_dir;
    QString m_source;
    // The name that $N's datum is bound to. All tests share it since the program is built once, so
    // a test writes to it only while its own Interpreter exists.
    QString m_bound;
    QString m_path;

    int line(const char *marker) const { return lineOf(m_source, QString::fromLatin1(marker)); }
    QString a(const char *marker) const { return QStringLiteral("A%1 t.tlv").arg(line(marker)); }
    // The expected entry for the values of the marked line, such as "L22 Ready For Debugging".
    // Without a text it ends in a blank.
    QString l(const char *marker, const QString &text = QString()) const
    {
        return QStringLiteral("L%1 %2").arg(line(marker)).arg(text);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_bound = uniqueName(QStringLiteral("Debugger.S"));
        m_source = QString::fromLatin1(programText).arg(m_bound);
        m_path = build(m_dir, m_source);
        QVERIFY(!m_path.isEmpty());
    }

    // Go(false) shows "Ready For Debugging" and runs nothing; each step
    // announces the instruction, executes it and stops before the next.
    void readyAndSteps()
    {
        LogCapture log;
        Interpreter interpreter;
        DisplayLog display(interpreter);
        QVERIFY(interpreter.ReadExeFile(m_path));
        interpreter.Go(false);
        QCOMPARE(display.take(), QStringList{l("// one", QStringLiteral("Ready For Debugging"))});
        QVERIFY(log.printedLines().isEmpty());
        QVERIFY(interpreter.hasStoppedRun());

        interpreter.slot_step();
        // The position after a step is the next instruction, announced but not executed. The
        // following step announces it again, so each list begins with the entry that closed the
        // one before.
        QCOMPARE(display.take(), (QStringList{a("// one"), l("// one"), a("// two")}));
        QCOMPARE(log.printedLines(), QList<int>{line("// one")});
        interpreter.slot_step();
        QCOMPARE(display.take(), (QStringList{a("// two"), l("// two"), a("MULTI_TIMER")}));
        interpreter.slot_step();
        // The timer's operand pair (count, period), then the instruction.
        QCOMPARE(display.take(), (QStringList{a("MULTI_TIMER"), l("MULTI_TIMER", QStringLiteral("100")), l("MULTI_TIMER"),
                                              a("GOSUB")}));
        interpreter.slot_step();
        QCOMPARE(display.take(), (QStringList{a("GOSUB"), l("GOSUB"), a("// P first")}));
        // After GOSUB there are two data frames, $main's and $P's, and one return address. At the
        // entry the markers are 1 and 0.
        QCOMPARE(interpreter.stacks().dataMarker(), 2);
        QCOMPARE(interpreter.stacks().codeMarker(), 1);
    }

    // A breakpoint stops before its line; the next go executes that line
    // and runs on to the next breakpoint.
    void breakpoints()
    {
        LogCapture log;
        Interpreter interpreter;
        DisplayLog display(interpreter);
        QVERIFY(interpreter.ReadExeFile(m_path));
        interpreter.slot_addBreakPoints(breakAt(QStringLiteral("t.tlv"), {line("// two"), line("// P second")}));
        interpreter.Go(false);
        // Drops the "Ready For Debugging" entry, so the next list holds only what slot_go shows.
        display.take();
        interpreter.slot_go();
        QCOMPARE(display.take(), (QStringList{QStringLiteral("A0 "), a("// two")}));
        QVERIFY(interpreter.atBreakPoint());
        QCOMPARE(log.printedLines(), QList<int>{line("// one")});
        interpreter.slot_go();
        QCOMPARE(display.take(), (QStringList{QStringLiteral("A0 "), a("// P second")}));
        QCOMPARE(log.printedLines(), (QList<int>{line("// one"), line("// two"), line("// P first")}));
        interpreter.slot_go();
        QVERIFY(!interpreter.hasStoppedRun());
        // The log covers the whole test. Each breakpoint line appears once, so continuing neither
        // skips nor repeats the line it stopped at.
        QCOMPARE(log.printedLines(), (QList<int>{line("// one"), line("// two"), line("// P first"),
                                                 line("// P second"), line("// P third"), line("// three")}));
    }

    // Two instructions on one line stop the program before each of them.
    void twoInstructionsOnALine()
    {
        const QByteArray bytes = Pack()
                                     .header(0, 0, 1, 0, 0, 3, 0)
                                     .label(0, 0, 4, "$main", "p.tlv", 0)
                                     .instruction(1002, 0, 0, 5, "p.tlv", 0)
                                     .instruction(1002, 1, 1, 5, "p.tlv", 0)
                                     .instruction(13, 2, 2, 6, "p.tlv", 0);
        LogCapture log;
        Interpreter interpreter;
        QVERIFY(interpreter.ReadExeFile(m_dir.write(QStringLiteral("twice.co"), bytes)));
        interpreter.slot_addBreakPoints(breakAt(QStringLiteral("p.tlv"), {5}));
        interpreter.Go(true);
        // The breakpoint already holds at the entry: Go(true) stops before the first instruction,
        // and nothing has been printed.
        QVERIFY(interpreter.atBreakPoint());
        QVERIFY(log.printedLines().isEmpty());
        interpreter.slot_go();
        // Continuing passes the breakpoint for one instruction only. The second one is on the same
        // line and stops the program again, after a single print.
        QVERIFY(interpreter.atBreakPoint());
        QCOMPARE(log.printedLines(), QList<int>{5});
        interpreter.slot_go();
        QVERIFY(!interpreter.hasStoppedRun());
        QCOMPARE(log.printedLines(), (QList<int>{5, 5}));
    }

    // Stepping tests no breakpoint: one instruction per step to the end.
    void steppingTestsNoBreakpoints()
    {
        LogCapture log;
        Interpreter interpreter;
        QVERIFY(interpreter.ReadExeFile(m_path));
        // The source ends in a newline, so counting newlines gives the number of lines, and each
        // line from 1 on gets a breakpoint.
        QHash<int, int> every;
        for (int i = 1; i <= m_source.count(QLatin1Char('\n')); ++i)
            every.insert(i, i);
        interpreter.slot_addBreakPoints({{QStringLiteral("t.tlv"), every}});
        interpreter.Go(false);
        int steps = 0;
        // The limit of 20 ends the loop if the program never finishes; the count of steps below
        // then fails instead of the test hanging.
        while (interpreter.hasStoppedRun() && steps < 20) {
            interpreter.slot_step();
            ++steps;
            QVERIFY(!interpreter.atBreakPoint());
        }
        // one, two, MULTI_TIMER, GOSUB, P first, P second, P third, RETURN, three, EXIT
        QCOMPARE(steps, 10);
        // Six of the ten steps are PRINT_LINE_NBR: two in $main, three in $P and the last one
        // after the return.
        QCOMPARE(log.printedLines().size(), 6);
    }

    // A notification at a breakpoint is held once however often it comes;
    // go runs it first, and the stopped procedure then goes on with its
    // frame as it was.
    void notificationHeldAtBreakpoint()
    {
        LogCapture log;
        Interpreter interpreter;
        QVERIFY(interpreter.ReadExeFile(m_path));
        interpreter.slot_addBreakPoints(breakAt(QStringLiteral("t.tlv"), {line("// P second"), line("// P third")}));
        // Go(true) starts the program at once but still obeys breakpoints that are already set.
        interpreter.Go(true);
        QCOMPARE(interpreter.currentLine(), line("// P second"));
        Subscription writer(m_bound);
        for (int i = 0; i < 3; ++i)
            writer.Update(QVariant(i), 0, QVariant(QStringLiteral("test")));
        // Three writes leave one entry. Address 0 is where $N, the first procedure of the program,
        // begins.
        QCOMPARE(interpreter.heldNotifiers(), QList<int>{0});
        QVERIFY(!log.printedLines().contains(line("// notifier")));

        interpreter.slot_go();
        QCOMPARE(interpreter.currentLine(), line("// P third"));
        // The first three prints, "one", "two" and "P first", were made before the stop. The
        // notifier comes next and only then the line that was waiting.
        QCOMPARE(log.printedLines().mid(3), (QList<int>{line("// notifier"), line("// P second")}));
        QVERIFY(interpreter.heldNotifiers().isEmpty());
        QCOMPARE(interpreter.stacks().dataMarker(), 2);
        QCOMPARE(interpreter.stacks().codeMarker(), 1);
        // @p was declared with 5 and 6. The notifier has a local datum of its own, so this shows
        // that its frame came and went without touching the frame of $P.
        QCOMPARE(interpreter.StackIndex(0)->getHeapPtr().at(1).toInt(), 6);
        interpreter.slot_go();
        QVERIFY(!interpreter.hasStoppedRun());
        QCOMPARE(log.printedLines().last(), line("// three"));
    }

    // A held address that is no instruction is reported, not run.
    void invalidHeldAddress()
    {
        Interpreter interpreter;
        QSignalSpy prints(&interpreter, &Interpreter::DisplayPrint);
        QVERIFY(interpreter.ReadExeFile(m_path));
        interpreter.Go(false);
        // holdNotifier returns whether the address was newly added, so the second call with the
        // same address gives false.
        QVERIFY(interpreter.holdNotifier(-1));
        QVERIFY(!interpreter.holdNotifier(-1));
        interpreter.slot_go();
        // The address was held once and is reported once, as a print signal with a fixed text that
        // includes the trailing blank.
        QCOMPARE(prints.count(), 1);
        QCOMPARE(prints.at(0).at(0).toString(), QStringLiteral("CRAPPIE TOLV CODE NOTIFIER -1, BEFUDDLED "));
    }

    // Without breakpoints the program runs freely and shows nothing; a
    // notification then runs at once.
    void freeRunShowsNothing()
    {
        LogCapture log;
        Interpreter interpreter;
        DisplayLog display(interpreter);
        QVERIFY(interpreter.ReadExeFile(m_path));
        interpreter.Go(true);
        Subscription writer(m_bound);
        writer.Update(QVariant(9), 0, QVariant(QStringLiteral("test")));
        // Six lines come from $main and $P, and the seventh from the notifier. The write comes
        // after EXIT, so a program that ended still answers its notifications.
        QCOMPARE(log.printedLines().size(), 7);
        QCOMPARE(log.printedLines().last(), line("// notifier"));
        QVERIFY(display.events.isEmpty());
    }

    // Reset inside a procedure empties the timers and both stacks and
    // stands ready at the entry again.
    void resetInsideAProcedure()
    {
        LogCapture log;
        Interpreter interpreter;
        DisplayLog display(interpreter);
        QVERIFY(interpreter.ReadExeFile(m_path));
        // At this line MULTI_TIMER and GOSUB have both been executed, so there is a timer and a
        // second frame for the reset to remove.
        interpreter.slot_addBreakPoints(breakAt(QStringLiteral("t.tlv"), {line("// P first")}));
        interpreter.Go(true);
        QCOMPARE(interpreter.currentLine(), line("// P first"));
        QCOMPARE(interpreter.timers().size(), 1);
        QCOMPARE(interpreter.stacks().dataMarker(), 2);
        display.take();
        interpreter.slot_reset();
        QCOMPARE(display.take(), QStringList{l("// one", QStringLiteral("Reset Tolv Ready For Debugging"))});
        QVERIFY(interpreter.timers().isEmpty());
        // One data frame and no return address is the state of a program standing at its entry,
        // not of an empty machine.
        QCOMPARE(interpreter.stacks().dataMarker(), 1);
        QCOMPARE(interpreter.stacks().codeMarker(), 0);
        QCOMPARE(interpreter.stepState(), 0);
        log.clear();
        interpreter.slot_step();
        // The log was emptied after the reset, so this shows that the step ran the entry line and
        // did not go on inside $P.
        QCOMPARE(log.printedLines(), QList<int>{line("// one")});
    }
};

QTEST_GUILESS_MAIN(TestTlexDebugger)
#include "tst_tlexdebugger.moc"
