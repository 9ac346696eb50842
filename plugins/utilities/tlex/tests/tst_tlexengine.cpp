// The execution engine on linked programs: calls and their frames, the ends
// of runs, private data pushed by GOTO, the timers of MULTI_TIMER, and the
// run-time faults that halt one Interpreter while everything else goes on.
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include "signalwaiter.h"
#include "tlexfixture.h"

using namespace tlextest;

namespace {

// Maps a source name to its set of break lines, with each line number as both key and value. The
// name is fixed, so this serves only programs whose source goes by t.tlv. A duplicate line in the
// list collapses into one entry.
QMap<QString, QHash<int, int>> breakAt(std::initializer_list<int> lines)
{
    QHash<int, int> set;
    for (int line : lines)
        set.insert(line, line);
    return {{QStringLiteral("t.tlv"), set}};
}

// Copies the values one by one into a QVariantList, so that a whole stack entry can be compared
// with a literal list in a single QCOMPARE. The order is kept, and an empty array gives an empty
// list.
QVariantList toList(const ZentVArray &values)
{
    QVariantList list;
    for (const QVariant &v : values)
        list << v;
    return list;
}

} // namespace

// Each test writes a small program as text, builds it into a file, loads that with ReadExeFile and
// starts it with Go. Expected line numbers come from lineOf, which looks up the trailing marker
// such as "// in P". A marker must therefore stay unique within its source, while lines can be
// added or moved without renumbering the checks.
class TestTlexEngine : public QObject
{
    Q_OBJECT

private:
    // Shared by all the tests, which build their programs into it. A test that needs two programs
    // at once must give one of them another file name.
    tarntest::TempDir m_dir;

private slots:
    // QtTest runs this before the other slots and skips them all if it fails, so no test tries to
    // build into a directory that was never created.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // GOSUB P, A, 5, B: P's own data, then a reference to B, the int 5 and a
    // reference to A; RETURN comes back after the GOSUB.
    void gosubFrame()
    {
        // $P declares three parameters without data (@x, @y, @z) and two arrays of its own (@o1,
        // @o2). $main has no data, so everything on the data stack at the breakpoint comes from
        // the one call.
        const QString source = QStringLiteral("@A INT [ 2 ] 1 2\n"
                                              "@B INT [ 1 ] 9\n"
                                              "$P START\n"
                                              "@x [ INT ]\n"
                                              "@y [ INT ]\n"
                                              "@z [ INT ]\n"
                                              "@o1 INT [ 1 ] 11\n"
                                              "@o2 DOUBLE [ 2 ] 1.5 2.5\n"
                                              "PRINT_LINE_NBR // in P\n"
                                              "RETURN\n"
                                              "ENDPROC\n"
                                              "$main START\n"
                                              "PRINT_LINE_NBR // before\n"
                                              "GOSUB $P, @A, 5, @B\n"
                                              "PRINT_LINE_NBR // after\n"
                                              "EXIT\n"
                                              "ENDPROC\n");
        const QString path = build(m_dir, source);
        QVERIFY(!path.isEmpty());
        LogCapture log;
        Interpreter interpreter;
        QVERIFY(interpreter.ReadExeFile(path));
        const int inP = lineOf(source, QStringLiteral("// in P"));
        interpreter.slot_addBreakPoints(breakAt({inP}));
        interpreter.Go(true);
        QVERIFY(interpreter.atBreakPoint());
        QCOMPARE(interpreter.currentLine(), inP);

        // Held by reference, so the checks after slot_go() read the same stacks in their later
        // state.
        ProgramStacks &stacks = interpreter.stacks();
        // Three arguments plus the two arrays @o1 and @o2 make 5. An array counts as one entry
        // whatever its length, and the parameter declarations add none beyond the arguments.
        QCOMPARE(stacks.dataMarker(), 5);
        // The single entry is the place in $main to which RETURN goes back.
        QCOMPARE(stacks.codeMarker(), 1);
        // StackIndex counts down from the top. The own data were pushed last, so @o2 is at 0 and
        // @o1 at 1. The arguments follow in reverse of their order in the GOSUB: @B at 2, the 5 at
        // 3 and @A at 4.
        DATA_STUFF *o2 = interpreter.StackIndex(0);
        DATA_STUFF *o1 = interpreter.StackIndex(1);
        DATA_STUFF *toB = interpreter.StackIndex(2);
        DATA_STUFF *five = interpreter.StackIndex(3);
        DATA_STUFF *toA = interpreter.StackIndex(4);
        QVERIFY(o2 && o1 && toB && five && toA);
        // One below the deepest of the five entries: an index outside the stack gives null and not
        // a stale entry.
        QVERIFY(!interpreter.StackIndex(5));
        QVERIFY(!o2->isReference());
        QCOMPARE(toList(o2->getHeapPtr()), (QVariantList{1.5, 2.5}));
        QCOMPARE(toList(o1->getHeapPtr()), QVariantList{11});
        // Compares addresses, not values. A copy of @B holding the same 9 would fail here, and
        // that is the point: the callee has to work on the caller's array itself.
        QCOMPARE(toB->referredArray(), &interpreter.findGlobal(QStringLiteral("@B"))->getHeapPtr());
        QVERIFY(!five->isReference());
        QCOMPARE(five->getHeapPtr().size(), 1);
        // The stored type is checked as well, because toInt() would also turn a double or a string
        // "5" into 5.
        QCOMPARE(five->getHeapPtr().at(0).userType(), int(QMetaType::Int));
        QCOMPARE(five->getHeapPtr().at(0).toInt(), 5);
        QCOMPARE(toA->referredArray(), &interpreter.findGlobal(QStringLiteral("@A"))->getHeapPtr());

        interpreter.slot_go();
        QVERIFY(!interpreter.hasStoppedRun());
        // The line in $P appears once although the run stopped there, so going on from a
        // breakpoint neither skips the line nor prints it twice. The line after the GOSUB shows
        // that RETURN came back to the right place.
        QCOMPARE(log.printedLines(), (QList<int>{lineOf(source, QStringLiteral("// before")), inP,
                                                 lineOf(source, QStringLiteral("// after"))}));
        QCOMPARE(stacks.dataMarker(), 0);
        QCOMPARE(stacks.codeMarker(), 0);
    }

    // A RETURN with no call to return to, and an EXIT inside a called
    // procedure, end the run with both stacks empty; the next run's private
    // data count from position 0 again.
    void runEndsEmptyTheStacks()
    {
        // The program attaches @S to this name, and the Subscription below writes to the same
        // name. A name of its own keeps the test apart from other users of the same kind of
        // variable.
        const QString bound = uniqueName(QStringLiteral("Engine.S"));
        // One program gives two kinds of run: Go starts at $main and ends by EXIT one call deep,
        // and a write to @S later starts $N, which ends by RETURN with nothing to return to.
        const QString source = QStringLiteral("@S INT [ 1 ]\n"
                                              "ATTACH @S SN 0 1 \"%1\"\n"
                                              "NOTIFY @S\n"
                                              "$N START\n"
                                              "@n INT [ 1 ] 42\n"
                                              "PRINT_LINE_NBR // notifier\n"
                                              "RETURN\n"
                                              "ENDPROC\n"
                                              "$P START\n"
                                              "@p INT [ 2 ]\n"
                                              "PRINT_LINE_NBR // in P\n"
                                              "EXIT\n"
                                              "ENDPROC\n"
                                              "$main START\n"
                                              "@m INT [ 1 ] 3\n"
                                              "GOSUB $P\n"
                                              "PRINT_LINE_NBR // never\n"
                                              "EXIT\n"
                                              "ENDPROC\n")
                                   .arg(bound);
        const QString path = build(m_dir, source);
        QVERIFY(!path.isEmpty());
        LogCapture log;
        Interpreter interpreter;
        QVERIFY(interpreter.ReadExeFile(path));
        const int inP = lineOf(source, QStringLiteral("// in P"));
        const int inN = lineOf(source, QStringLiteral("// notifier"));
        interpreter.slot_addBreakPoints(breakAt({inP, inN}));
        interpreter.Go(true);
        QCOMPARE(interpreter.currentLine(), inP);
        // One entry is @m of $main and the other is @p of $P. The two elements of @p still count
        // as one entry.
        QCOMPARE(interpreter.stacks().dataMarker(), 2);
        QCOMPARE(interpreter.stacks().codeMarker(), 1);
        interpreter.slot_go();
        QVERIFY(!interpreter.hasStoppedRun());
        QCOMPARE(interpreter.stacks().dataMarker(), 0);
        QCOMPARE(interpreter.stacks().codeMarker(), 0);
        // Had EXIT acted like RETURN, control would have come back to $main and printed this line.
        QVERIFY(!log.printedLines().contains(lineOf(source, QStringLiteral("// never"))));

        // Writes from outside the program, through a separate subscription. The notification runs
        // within Update(), so the breakpoint in $N is already reached when the next line checks
        // it, with no wait in between.
        Subscription writer(bound);
        writer.Update(QVariant(1), 0, QVariant(QStringLiteral("test")));
        QCOMPARE(interpreter.currentLine(), inN);
        // Only @n is on the stack. If @m and @p had been left over from the first run, the marker
        // would be 3 here.
        QCOMPARE(interpreter.stacks().dataMarker(), 1);
        // A procedure started by a notification has no caller, so no return address is pushed.
        // This is what puts the RETURN below at depth 0.
        QCOMPARE(interpreter.stacks().codeMarker(), 0);
        QCOMPARE(toList(interpreter.StackIndex(0)->getHeapPtr()), QVariantList{42});
        interpreter.slot_go();
        // RETURN at depth 0.
        QVERIFY(!interpreter.hasStoppedRun());
        QCOMPARE(interpreter.stacks().dataMarker(), 0);
        QCOMPARE(interpreter.stacks().codeMarker(), 0);
        QCOMPARE(log.printedLines(), (QList<int>{inP, inN}));
    }

    // A GOTO whose next instruction starts a procedure pushes that
    // procedure's data; a GOTO to a procedure's start does not.
    void gotoPushesTheDataOfTheNextAddress()
    {
        // The layout is the test. GOTO $mid is the last instruction of $main, so the next address
        // is the start of $Q. GOTO $Q is the last instruction of the program, so no procedure
        // starts after it. Moving a procedure or adding an instruction between them changes what
        // is pushed.
        const QString source = QStringLiteral("$main START\n"
                                              "GOTO $mid\n"
                                              "ENDPROC\n"
                                              "$Q START\n"
                                              "@q INT [ 2 ] 7 8\n"
                                              "PRINT_LINE_NBR // in Q\n"
                                              "EXIT\n"
                                              "ENDPROC\n"
                                              "$mid\n"
                                              "PRINT_LINE_NBR // mid\n"
                                              "GOTO $Q\n");
        const QString path = build(m_dir, source);
        QVERIFY(!path.isEmpty());
        Interpreter interpreter;
        QVERIFY(interpreter.ReadExeFile(path));
        const int mid = lineOf(source, QStringLiteral("// mid"));
        const int inQ = lineOf(source, QStringLiteral("// in Q"));
        interpreter.slot_addBreakPoints(breakAt({mid, inQ}));
        interpreter.Go(true);
        QCOMPARE(interpreter.currentLine(), mid);
        // Control is at $mid, outside any procedure with data, yet @q is already on the stack: it
        // was pushed because $Q follows the GOTO that was executed.
        QCOMPARE(interpreter.stacks().dataMarker(), 1);
        QCOMPARE(toList(interpreter.StackIndex(0)->getHeapPtr()), (QVariantList{7, 8}));
        interpreter.slot_go();
        QCOMPARE(interpreter.currentLine(), inQ);
        // Still the entry pushed by the first GOTO. If jumping to the start of $Q pushed its data
        // too, the marker would be 2.
        QCOMPARE(interpreter.stacks().dataMarker(), 1);
        interpreter.slot_go();
        QCOMPARE(interpreter.stacks().dataMarker(), 0);
    }

    // MULTI_TIMER: count 3 runs three times, the first after the period;
    // count 0 never; count -1 once; setting a timer again replaces it.
    void timers()
    {
        // The operands are the procedure, the count and the period in milliseconds. $tr is set
        // twice in the same run: if the first setting survived next to the second, its line would
        // be printed up to six times and not once.
        const QString source = QStringLiteral("$main START\n"
                                              "MULTI_TIMER $t3, 3, 100\n"
                                              "MULTI_TIMER $t0, 0, 20\n"
                                              "MULTI_TIMER $tm, -1, 20\n"
                                              "MULTI_TIMER $tr, 5, 20\n"
                                              "MULTI_TIMER $tr, 1, 60\n"
                                              "EXIT\n"
                                              "ENDPROC\n"
                                              "$t3 START\n"
                                              "PRINT_LINE_NBR // t3\n"
                                              "RETURN\n"
                                              "ENDPROC\n"
                                              "$t0 START\n"
                                              "PRINT_LINE_NBR // t0\n"
                                              "RETURN\n"
                                              "ENDPROC\n"
                                              "$tm START\n"
                                              "PRINT_LINE_NBR // tm\n"
                                              "RETURN\n"
                                              "ENDPROC\n"
                                              "$tr START\n"
                                              "PRINT_LINE_NBR // tr\n"
                                              "RETURN\n"
                                              "ENDPROC\n");
        const QString path = build(m_dir, source);
        QVERIFY(!path.isEmpty());
        TracingInterpreter interpreter;
        // The test's clock, so that the run times and the timer's count agree.
        interpreter.setClock(&steadyMs);
        QVERIFY(interpreter.ReadExeFile(path));
        const int t3 = lineOf(source, QStringLiteral("// t3"));
        // Taken before Go, so the measured time can only be longer than the timer's own wait. The
        // check of at least 100 ms below then holds on a slow machine too.
        const qint64 started = steadyMs();
        interpreter.Go(true);
        QVERIFY(tarntest::waitUntil([&] { return interpreter.count(t3) == 3; }, 10000));
        // Waits two more periods of the slowest timer, so that a fourth run of $t3 or a second one
        // of $tm or $tr would have time to show up in the counts.
        tarntest::settle(200);
        QCOMPARE(interpreter.count(t3), 3);
        QCOMPARE(interpreter.count(lineOf(source, QStringLiteral("// t0"))), 0);
        QCOMPARE(interpreter.count(lineOf(source, QStringLiteral("// tm"))), 1);
        QCOMPARE(interpreter.count(lineOf(source, QStringLiteral("// tr"))), 1);
        // Stays -1 if $t3 never ran, which makes the difference below negative and fails the
        // check.
        qint64 first = -1;
        // Steps are recorded in the order they run, so the first match is the earliest run of $t3.
        // qAsConst keeps the loop from detaching the container.
        for (const Step &step : qAsConst(interpreter.steps)) {
            if (step.line == t3) {
                first = step.atMs;
                break;
            }
        }
        QVERIFY2(first - started >= 100, qPrintable(QString::number(first - started)));
        // Only the timer of count 0 is left.
        QCOMPARE(interpreter.timers().size(), 1);
        QCOMPARE(interpreter.timers().first().ntimes, 0);
    }

    // A tick that comes 25 ms late expires a 10 ms timer once; a tick
    // measured as 0 ms counts as 1.
    void lateTickExpiresOnce()
    {
        const QString source = QStringLiteral("$main START\n"
                                              "MULTI_TIMER $p, 5, 10\n"
                                              "EXIT\n"
                                              "ENDPROC\n"
                                              "$p START\n"
                                              "PRINT_LINE_NBR // p\n"
                                              "RETURN\n"
                                              "ENDPROC\n");
        const QString path = build(m_dir, source);
        QVERIFY(!path.isEmpty());
        TracingInterpreter interpreter;
        QVERIFY(interpreter.ReadExeFile(path));
        qint64 now = 1000;
        // The lambda captures the variable by reference, so the test moves the interpreter's time
        // simply by changing it. Ticks are delivered by calling the timer event directly, with no
        // real waiting.
        interpreter.setClock([&now] { return now; });
        interpreter.Go(true);
        const int p = lineOf(source, QStringLiteral("// p"));
        // The 10 ms timer is due at 1010 but the tick comes at 1035, 25 ms late. Catching up on
        // missed periods would give three runs; the count must drop only from 5 to 4.
        now += 35;
        interpreter.USER_timer_p_event();
        QCOMPARE(interpreter.count(p), 1);
        QCOMPARE(interpreter.timers().first().ntimes, 4);
        // The clock stands still, so each of these ticks measures 0 ms and counts as 1. Nine of
        // them make 9 of the 10 ms, one short of the next run. This also shows that the lateness
        // was not carried over into the new period.
        for (int i = 0; i < 9; ++i)
            interpreter.USER_timer_p_event();
        QCOMPARE(interpreter.count(p), 1);
        // The tenth tick completes the period. If a measured 0 counted as 0, the timer would never
        // expire here.
        interpreter.USER_timer_p_event();
        QCOMPARE(interpreter.count(p), 2);
    }

    // Each run-time fault ends its run and halts that Interpreter with a
    // text in "Errors": its timer stops and its notifications are ignored,
    // while another Interpreter's timer and the test's own QTimer go on.
    void faultsHaltOneInterpreter_data()
    {
        QTest::addColumn<QString>("body");
        // QtTest requires the streamed value to have exactly the column's type, hence the
        // qint64(1000) in the last row.
        QTest::addColumn<qint64>("budget");
        QTest::addColumn<QString>("text");

        // Every body starts a 20 ms timer on $t before it faults, so that there is a live timer
        // for the halt to stop. Here $main has no EXIT, and as the body closes the source, nothing
        // follows its last instruction.
        QTest::newRow("running past the last instruction") << QStringLiteral("$main START\n"
                                                                             "MULTI_TIMER $t, 1000, 20\n"
                                                                             "PRINT_LINE_NBR\n"
                                                                             "ENDPROC\n")
                                                           << Interpreter::DefaultInstructionBudget
                                                           << "Ran Past the Last Instruction";
        // $r calls itself without end. Each call pushes three data entries but one return address,
        // so the data stack is the first to fill.
        QTest::newRow("full data stack") << QStringLiteral("$r START\n"
                                                           "@a INT [ 1 ]\n"
                                                           "@b INT [ 1 ]\n"
                                                           "@c INT [ 1 ]\n"
                                                           "GOSUB $r\n"
                                                           "ENDPROC\n"
                                                           "$main START\n"
                                                           "MULTI_TIMER $t, 1000, 20\n"
                                                           "GOSUB $r\n"
                                                           "ENDPROC\n")
                                         << Interpreter::DefaultInstructionBudget << "Data Stack Over-run";
        // The same recursion without private data: only return addresses pile up, so the code
        // stack fills while the data stack stays empty.
        QTest::newRow("full code stack") << QStringLiteral("$r START\n"
                                                           "GOSUB $r\n"
                                                           "ENDPROC\n"
                                                           "$main START\n"
                                                           "MULTI_TIMER $t, 1000, 20\n"
                                                           "GOSUB $r\n"
                                                           "ENDPROC\n")
                                         << Interpreter::DefaultInstructionBudget << "Code Stack Over-run";
        // This loop uses no stack at all, so nothing but the budget can end it. The small budget
        // keeps the row quick, and the number must appear in the error text.
        QTest::newRow("instruction budget") << QStringLiteral("$main START\n"
                                                              "MULTI_TIMER $t, 1000, 20\n"
                                                              "$loop\n"
                                                              "GOTO $loop\n"
                                                              "ENDPROC\n")
                                            << qint64(1000) << "Instruction Budget of 1000 Exceeded";
    }
    void faultsHaltOneInterpreter()
    {
        QFETCH(QString, body);
        QFETCH(qint64, budget);
        QFETCH(QString, text);
        const QString bound = uniqueName(QStringLiteral("Engine.Fault"));
        // $t serves both the notification on @S and the timer that the body sets, so the count of
        // its one line covers both ways of being started. arg() is applied to this part alone,
        // before the body is appended.
        const QString source = QStringLiteral("@S INT [ 1 ]\n"
                                              "ATTACH @S SN 0 1 \"%1\"\n"
                                              "NOTIFY @S\n"
                                              "$t START\n"
                                              "PRINT_LINE_NBR // t\n"
                                              "RETURN\n"
                                              "ENDPROC\n")
                                   .arg(bound)
            + body;
        const QString path = build(m_dir, source);
        QVERIFY(!path.isEmpty());
        // Needs its own file name, since both programs are built into the same directory before
        // either is loaded. The huge count keeps its timer from running out during the test.
        const QString companionPath = build(m_dir, QStringLiteral("$main START\n"
                                                                  "MULTI_TIMER $c, 1000000, 10\n"
                                                                  "EXIT\n"
                                                                  "ENDPROC\n"
                                                                  "$c START\n"
                                                                  "PRINT_LINE_NBR\n"
                                                                  "RETURN\n"
                                                                  "ENDPROC\n"),
                                            QStringLiteral("companion.tlv"));
        QVERIFY(!companionPath.isEmpty());

        LogCapture log;
        ErrorLog errors;
        TracingInterpreter companion;
        QVERIFY(companion.ReadExeFile(companionPath));
        // Started before the faulty program, so its timer is already active at the moment of the
        // fault.
        companion.Go(true);
        int ticks = 0;
        // Declared after the counter that its lambda refers to, so it is destroyed first and
        // cannot fire into a dead variable.
        QTimer own;
        connect(&own, &QTimer::timeout, [&ticks] { ++ticks; });
        own.start(10);

        TracingInterpreter faulty;
        faulty.setInstructionBudget(budget);
        QVERIFY(faulty.ReadExeFile(path));
        faulty.Go(true);
        // The fault happens inside Go, so the halt and its effects can be checked at once, without
        // running the event loop.
        QVERIFY(faulty.isHalted());
        QCOMPARE(errors.texts.size(), 1);
        QVERIFY2(errors.texts.first().contains(text), qPrintable(errors.texts.first()));
        QVERIFY(errors.texts.first().contains(QLatin1String("halted")));
        QVERIFY(faulty.timers().isEmpty());
        QCOMPARE(faulty.stacks().dataMarker(), 0);
        QCOMPARE(faulty.stacks().codeMarker(), 0);
        // The ticking QTimer is a child object of the Interpreter. A halt stops it but does not
        // delete it.
        QTimer *tick = faulty.findChild<QTimer *>();
        QVERIFY(tick);
        QVERIFY(!tick->isActive());

        // This write would start $t if the halted Interpreter still acted on its notifications.
        Subscription writer(bound);
        writer.Update(QVariant(5), 0, QVariant(QStringLiteral("test")));
        // Counted after the write, so the five further runs of each timer happen with the other
        // Interpreter already halted. At 10 ms apiece that is about 50 ms, long enough for the 20
        // ms timer of $t to have fired if it were still running.
        const int companionRuns = companion.steps.size();
        const int ticksBefore = ticks;
        QVERIFY(tarntest::waitUntil([&] { return companion.steps.size() >= companionRuns + 5 && ticks >= ticksBefore + 5; }));
        QCOMPARE(faulty.count(lineOf(source, QStringLiteral("// t"))), 0);
        // Still the one text from the fault: neither the ignored notification nor the companion
        // has added another.
        QCOMPARE(errors.texts.size(), 1);
        QVERIFY(!companion.isHalted());
    }
};

// Supplies main() with a QCoreApplication, which the timers need for their event loop, and without
// any GUI.
QTEST_GUILESS_MAIN(TestTlexEngine)
#include "tst_tlexengine.moc"
