// The instructions on small linked programs: values and element types after
// the run, PRINT, the MULTI_TIMER readers, UPDATE, calls with references and
// runs nested inside instructions, and one program that drives every
// instruction over the awkward cases.
#include <QSignalSpy>
#include <QtTest>

#include "publicationregistration.h"
#include "tlexfixture.h"

#include <cmath>

using namespace tlextest;

Q_DECLARE_METATYPE(QVariantList)

namespace {

// Each QVariant goes in with the type it has, so the literals of the caller decide the element
// types: 5 gives an int, 5.0 a double.
ZentVArray array(const QVariantList &values)
{
    ZentVArray out;
    for (const QVariant &v : values)
        out.append(v);
    return out;
}

// Consecutive ints from a start value: counting(100, 8) gives 100 to 107, where each value tells
// its own position.
ZentVArray counting(int from, int count)
{
    ZentVArray out;
    for (int i = 0; i < count; ++i)
        out.append(QVariant(from + i));
    return out;
}

// Gives type and value of each element, as in "int:2 double:2", so that a failure caused by the
// type alone can be told from one caused by the value.
QString describe(const ZentVArray &values)
{
    QStringList parts;
    for (const QVariant &v : values)
        parts << QStringLiteral("%1:%2").arg(QString::fromLatin1(v.typeName())).arg(v.toString());
    return parts.join(QLatin1Char(' '));
}

// Same values of the same element types.
bool same(const ZentVArray &actual, const QVariantList &expected)
{
    // Comes first because the loop runs over the expected size: a shorter actual array would be
    // read past its end, and a longer one would pass with its extra elements unseen.
    if (actual.size() != expected.size())
        return false;
    for (int i = 0; i < expected.size(); ++i) {
        // The type needs its own check, since QVariant converts between numbers when comparing: an
        // int 2 equals a double 2.0.
        if (actual.at(i).userType() != expected.at(i).userType() || actual.at(i) != expected.at(i))
            return false;
    }
    return true;
}

// The program's main procedure around body, after the global data.
QString program(const QString &data, const QString &body, const QString &procedures = QString())
{
    // EXIT follows the body directly, so the body has to end in a newline. Notifiers go with the
    // data ahead of $main, while called procedures may come after it.
    return data + QStringLiteral("$main START\n") + body + QStringLiteral("EXIT\nENDPROC\n") + procedures;
}

} // namespace

// The tests share one pattern: build a program from source text, load it with ReadExeFile(), run
// it with Go(true), then look at the global data, the signals, the log or the bus. Results are
// read as soon as Go(true) returns, without waiting in an event loop, so the main procedure has to
// be finished by then.
class TestTlexInstructions : public QObject
{
    Q_OBJECT

private:
    // Shared by the builds of all tests, and kept until the test object goes away.
    tarntest::TempDir m_dir;

private slots:
    // When initTestCase() fails, QtTest runs none of the other tests, so a missing directory shows
    // up once and not as a failed build in each of them.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // Each row is a source text and the data to check after the run. Only the data named in the
    // map are compared, and by type as well as value, so 2 and 2.0 are different expectations.
    void instructions_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QVariantMap>("expected");

        QTest::newRow("MOV of a constant fills the datum")
            << program("@X INT [ 4 ] 1 2 3 4\n", "MOV @X, 5\n") << QVariantMap{{"@X", QVariantList{5, 5, 5, 5}}};
        // An indexed target is a single element: only X[2] changes, and it takes the first element
        // of Y, not Y[2].
        QTest::newRow("MOV into X[2] takes Y[0]")
            << program("@X INT [ 4 ]\n@Y INT [ 3 ] 7 8 9\n", "MOV @X [ 2 ], @Y\n")
            << QVariantMap{{"@X", QVariantList{0, 0, 7, 0}}};
        // For MOV an indexed source is one value, 20, stored in all five elements. FILL in the
        // next row treats the same operands differently.
        QTest::newRow("MOV from Y[1] repeats it")
            << program("@X INT [ 5 ]\n@Y INT [ 3 ] 10 20 30\n", "MOV @X, @Y [ 1 ]\n")
            << QVariantMap{{"@X", QVariantList{20, 20, 20, 20, 20}}};
        // FILL starts at Y[1] and, past the end of Y, goes back to Y[1] and not to Y[0]: 20, 30,
        // 20, 30, 20.
        QTest::newRow("FILL from Y[1] repeats Y from there")
            << program("@X INT [ 5 ]\n@Y INT [ 3 ] 10 20 30\n", "FILL @X, @Y [ 1 ]\n")
            << QVariantMap{{"@X", QVariantList{20, 30, 20, 30, 20}}};
        // The declared type does not bind a datum: X is declared INT and holds doubles after the
        // MOV.
        QTest::newRow("MOV keeps the source's element type")
            << program("@X INT [ 2 ]\n@Y DOUBLE [ 1 ] 1.5\n", "MOV @X, @Y\n")
            << QVariantMap{{"@X", QVariantList{1.5, 1.5}}};
        // 1 + 1 and 2 + 1 are expected as 2.0 and 3.0: the arithmetic turns int elements into
        // doubles.
        QTest::newRow("ADD leaves doubles") << program("@X INT [ 2 ] 1 2\n", "ADD @X, 1\n")
                                            << QVariantMap{{"@X", QVariantList{2.0, 3.0}}};
        // A constant is applied to each element, while two data of equal size are taken element by
        // element: 5-1 and 6-1, then 2*2 and 3*3.
        QTest::newRow("SUB, MUL") << program("@X INT [ 2 ] 5 6\n@Y INT [ 2 ] 2 3\n", "SUB @X, 1\nMUL @Y, @Y\n")
                                  << QVariantMap{{"@X", QVariantList{4.0, 5.0}}, {"@Y", QVariantList{4.0, 9.0}}};
        // The bits are 7&3=3, 6&3=2, 4|3=7 and 6^3=5. X starts out as DOUBLE, so the row also
        // shows the change to int.
        QTest::newRow("AND, OR, XOR leave ints")
            << program("@X DOUBLE [ 2 ] 7 6\n@Y INT [ 1 ] 4\n@Z INT [ 1 ] 6\n", "AND @X, 3\nOR @Y, 3\nXOR @Z, 3\n")
            << QVariantMap{{"@X", QVariantList{3, 2}}, {"@Y", QVariantList{7}}, {"@Z", QVariantList{5}}};
        // X holds 1, 3 and 5. One element equals 3, so the first MOV runs; none equals 4, so the
        // second is skipped and R[1] stays 0.
        QTest::newRow("IFE runs the next instruction when one pair is equal")
            << program("@X INT [ 3 ] 1 3 5\n@R INT [ 2 ]\n",
                       "IFE @X, 3\nMOV @R [ 0 ], 1\nIFE @X, 4\nMOV @R [ 1 ], 1\n")
            << QVariantMap{{"@R", QVariantList{1, 0}}};
        // Against 3, the pair 3 3 is equal throughout and the MOV is skipped; in 3 4 one element
        // differs, which is enough to run it.
        QTest::newRow("IFNE skips only when every pair is equal")
            << program("@X INT [ 2 ] 3 3\n@Y INT [ 2 ] 3 4\n@R INT [ 2 ]\n",
                       "IFNE @X, 3\nMOV @R [ 0 ], 1\nIFNE @Y, 3\nMOV @R [ 1 ], 1\n")
            << QVariantMap{{"@R", QVariantList{0, 1}}};
        // The six tests on 3 are 3<3, 3<=3, 3>2, 3>=4, 3<4 and 3>3, so R reads 0 1 1 0 1 0. Each
        // false one skips a single instruction: the next test still runs.
        QTest::newRow("IFL, IFLE, IFG, IFGE")
            << program("@X INT [ 1 ] 3\n@R INT [ 6 ]\n",
                       "IFL @X, 3\nMOV @R [ 0 ], 1\nIFLE @X, 3\nMOV @R [ 1 ], 1\nIFG @X, 2\nMOV @R [ 2 ], 1\n"
                       "IFGE @X, 4\nMOV @R [ 3 ], 1\nIFL @X, 4\nMOV @R [ 4 ], 1\nIFG @X, 3\nMOV @R [ 5 ], 1\n")
            << QVariantMap{{"@R", QVariantList{0, 1, 1, 0, 1, 0}}};
        // The quotient is a plain 0.0, neither infinity nor an error text, and a double although X
        // and the divisor are ints.
        QTest::newRow("DIV by 0 gives 0.0") << program("@X INT [ 2 ] 4 6\n", "DIV @X, 0\n")
                                            << QVariantMap{{"@X", QVariantList{0.0, 0.0}}};
        // INC takes a list of operands. X[0] and X[2] go up by one each, X[1] is left alone, and Y
        // without an index goes up as a whole. The elements stay ints, unlike after ADD.
        QTest::newRow("INC with indexed operands")
            << program("@X INT [ 3 ] 1 1 1\n@Y INT [ 2 ] 5 5\n", "INC @X [ 0 ], @X [ 2 ], @Y\n")
            << QVariantMap{{"@X", QVariantList{2, 1, 2}}, {"@Y", QVariantList{6, 6}}};
        // REV with index 1 leaves B[0] in place and reverses 2 3 4 behind it. RRL moves the first
        // element to the end, RRR the last one to the front.
        QTest::newRow("DEC, REV, RRL, RRR")
            << program("@A INT [ 2 ] 1 1\n@B INT [ 4 ] 1 2 3 4\n@C INT [ 4 ] 1 2 3 4\n@D INT [ 4 ] 1 2 3 4\n",
                       "DEC @A\nREV @B [ 1 ]\nRRL @C\nRRR @D\n")
            << QVariantMap{{"@A", QVariantList{0, 0}},
                           {"@B", QVariantList{1, 4, 3, 2}},
                           {"@C", QVariantList{2, 3, 4, 1}},
                           {"@D", QVariantList{4, 1, 2, 3}}};
        // Rounds towards minus infinity, so -2.5 becomes -3.0 and not -2.0. With an index only
        // that element changes: Y[0] keeps its 1.5.
        QTest::newRow("FLOOR of each element, or of one")
            << program("@X DOUBLE [ 3 ] 2.7 -2.5 3\n@Y DOUBLE [ 2 ] 1.5 1.5\n", "FLOOR @X\nFLOOR @Y [ 1 ]\n")
            << QVariantMap{{"@X", QVariantList{2.0, -3.0, 3.0}}, {"@Y", QVariantList{1.5, 1.0}}};
        // 2 and 3 lie within the domain of acosh, so a computed result would show up as different
        // values.
        QTest::newRow("ACOSH changes nothing") << program("@X DOUBLE [ 2 ] 2 3\n", "ACOSH @X\n")
                                               << QVariantMap{{"@X", QVariantList{2.0, 3.0}}};
        // Each unary function over a datum, against the standard library.
        const struct
        {
            // Serves both as the instruction in the source and as part of the row name.
            const char *op;
            double a, b;
            // A lambda without captures converts to this plain function pointer. Its double
            // parameter also settles which overload of the std function is called.
            double (*f)(double);
        } unary[] = {
            {"LOG", 2.0, 10.0, [](double x) { return std::log(x); }},
            {"EXP", 1.0, -0.5, [](double x) { return std::exp(x); }},
            {"SQR", 2.0, 9.0, [](double x) { return std::sqrt(x); }},
            {"COS", 0.5, 2.0, [](double x) { return std::cos(x); }},
            {"COSH", 0.5, -1.0, [](double x) { return std::cosh(x); }},
            {"FABS", -2.5, 3.0, [](double x) { return std::fabs(x); }},
            {"ACOS", 0.5, -0.25, [](double x) { return std::acos(x); }},
            {"ATAN", 0.5, 2.0, [](double x) { return std::atan(x); }},
            {"ATANH", 0.5, -0.25, [](double x) { return std::atanh(x); }},
            {"SIN", 0.5, 2.0, [](double x) { return std::sin(x); }},
            {"SINH", 0.5, -1.0, [](double x) { return std::sinh(x); }},
            {"TAN", 0.5, 1.0, [](double x) { return std::tan(x); }},
            {"TANH", 0.5, -1.0, [](double x) { return std::tanh(x); }},
        };
        // The expected values come from the same a and b that are written into the source. arg()
        // writes a double with at most six significant digits, so an input that needs more would
        // differ between the program and the expectation.
        for (const auto &u : unary) {
            QTest::addRow("%s of each element", u.op)
                << program(QStringLiteral("@X DOUBLE [ 2 ] %1 %2\n").arg(u.a).arg(u.b),
                           QStringLiteral("%1 @X\n").arg(QLatin1String(u.op)))
                << QVariantMap{{"@X", QVariantList{u.f(u.a), u.f(u.b)}}};
        }
        // The target receives the element count of the source, 25, in each of its own elements, as
        // ints.
        QTest::newRow("SIZEOF") << program("@A INT [ 25 ]\n@N INT [ 2 ]\n", "SIZEOF @N, @A\n")
                                << QVariantMap{{"@N", QVariantList{25, 25}}};
        // V is 0 2 4 0: the sum is 6, the average 6/4 = 1.5, the average of the nonzero elements
        // 6/2 = 3, the smallest nonzero element 2 and the largest 4. The results are doubles, and
        // S shows one result filling two elements.
        QTest::newRow("aggregates fill the target")
            << program("@V INT [ 4 ] 0 2 4 0\n@S INT [ 2 ]\n@SZ INT [ 1 ]\n@M INT [ 1 ]\n@MZ INT [ 1 ]\n@H INT [ 1 ]\n",
                       "SUM @S, @V\nAVG @M, @V\nAVGNZ @MZ, @V\nMINNZ @SZ, @V\nMAX @H, @V\n")
            << QVariantMap{{"@S", QVariantList{6.0, 6.0}},
                           {"@M", QVariantList{1.5}},
                           {"@MZ", QVariantList{3.0}},
                           {"@SZ", QVariantList{2.0}},
                           {"@H", QVariantList{4.0}}};

        // Each procedure marks its own element of R, so R tells which one was called. A row that
        // adds these procedures has to declare @R with at least two elements.
        const QString states = QStringLiteral("$a START\nMOV @R [ 0 ], 1\nRETURN\nENDPROC\n"
                                              "$b START\nMOV @R [ 1 ], 1\nRETURN\nENDPROC\n");
        // R[1] shows that $b ran and R[0] that $a did not. The 9 comes from the instruction after
        // STATE_CONDITION, so the call returned there.
        QTest::newRow("STATE_CONDITION S = 2 calls B, which comes back after it")
            << program("@S INT [ 1 ] 2\n@R INT [ 3 ]\n", "STATE_CONDITION @S, $a, 1, $b, 2\nMOV @R [ 2 ], 9\n", states)
            << QVariantMap{{"@R", QVariantList{0, 1, 9}}};
        // With no matching value neither procedure is called, and the program carries on with the
        // next instruction.
        QTest::newRow("STATE_CONDITION S = 3 goes on")
            << program("@S INT [ 1 ] 3\n@R INT [ 3 ]\n", "STATE_CONDITION @S, $a, 1, $b, 2\nMOV @R [ 2 ], 9\n", states)
            << QVariantMap{{"@R", QVariantList{0, 0, 9}}};
        // S holds the double 2 and the table the int 2: the match goes by value, not by type as in
        // same().
        QTest::newRow("STATE_CONDITION equal values of two types")
            << program("@S DOUBLE [ 1 ] 2\n@R INT [ 3 ]\n", "STATE_CONDITION @S, $a, 1, $b, 2\n", states)
            << QVariantMap{{"@R", QVariantList{0, 1, 0}}};
        // Without an index the instruction stores nothing: Q stays at 0 0 0, while R[1] becomes 1.
        QTest::newRow("SET_TRANSITION indexed and not")
            << program("@R INT [ 3 ]\n@Q INT [ 3 ]\n", "SET_TRANSITION @R [ 1 ], 1\nSET_TRANSITION @Q, 1\n")
            << QVariantMap{{"@R", QVariantList{0, 1, 0}}, {"@Q", QVariantList{0, 0, 0}}};
        // F and G count the runs of the two notifiers. F = 1 means that SET_CONDITION updated R
        // exactly once; G = 0 means that the new value in Q was stored without notice.
        QTest::newRow("SET_CONDITION stores 0 and updates; CLEAR_CONDITION stores 1 only")
            << program("@R INT [ 3 ] 5 5 5\n@Q INT [ 3 ] 5 5 5\n@F INT [ 1 ]\n@G INT [ 1 ]\n"
                       "NOTIFY @R\n$onr START\nINC @F\nRETURN\nENDPROC\n"
                       "NOTIFY @Q\n$onq START\nINC @G\nRETURN\nENDPROC\n",
                       "SET_CONDITION @R [ 1 ]\nCLEAR_CONDITION @Q [ 1 ]\n")
            << QVariantMap{{"@R", QVariantList{5, 0, 5}},
                           {"@Q", QVariantList{5, 1, 5}},
                           {"@F", QVariantList{1}},
                           {"@G", QVariantList{0}}};
    }
    void instructions()
    {
        QFETCH(QString, source);
        QFETCH(QVariantMap, expected);
        const QString path = build(m_dir, source);
        QVERIFY(!path.isEmpty());
        // Set up ahead of the load and the run, so that an error text from either of them fails
        // the row.
        ErrorLog errors;
        Interpreter interpreter;
        QVERIFY(interpreter.ReadExeFile(path));
        interpreter.Go(true);
        QVERIFY(!interpreter.isHalted());
        QVERIFY(errors.texts.isEmpty());
        for (auto it = expected.constBegin(); it != expected.constEnd(); ++it) {
            TLEX_GLOBAL_DATA *datum = interpreter.findGlobal(it.key());
            // A name that the program does not declare ends the row here, before the null pointer
            // is used.
            QVERIFY2(datum, qPrintable(it.key()));
            QVERIFY2(same(datum->getHeapPtr(), it.value().toList()),
                     qPrintable(it.key() + QStringLiteral(": ") + describe(datum->getHeapPtr())));
        }
    }

    // PRINT sends each element followed by a comma to the debug log and to
    // DisplayPrint.
    void print()
    {
        const QString path = build(m_dir, program("@X INT [ 3 ] 1 2 3\n", "PRINT @X\nPRINT @X [ 1 ]\nPRINT 2.5\n"));
        QVERIFY(!path.isEmpty());
        LogCapture log;
        Interpreter interpreter;
        // Connected before Go(true), because a spy records only what is emitted after it was made.
        QSignalSpy prints(&interpreter, &Interpreter::DisplayPrint);
        QVERIFY(interpreter.ReadExeFile(path));
        interpreter.Go(true);
        // One signal for each PRINT, not for each element: the three values of X arrive together
        // in one text.
        QCOMPARE(prints.count(), 3);
        QCOMPARE(prints.at(0).at(0).toString(), QStringLiteral("1,2,3,"));
        QCOMPARE(prints.at(1).at(0).toString(), QStringLiteral("2,"));
        QCOMPARE(prints.at(2).at(0).toString(), QStringLiteral("2.5,"));
        // contains() on the list compares whole lines, so the "2," below is not satisfied by
        // "1,2,3,".
        QVERIFY(log.lines().contains(QStringLiteral("1,2,3,")));
        QVERIFY(log.lines().contains(QStringLiteral("2,")));
    }

    // A target that is no datum: "Error Arg 0 " and nothing changes; a
    // comparison then does not skip.
    void constantTarget()
    {
        // The constants 5 and 3 stand where a datum belongs, which the linker reports, so the
        // program needs the builder that accepts link errors.
        const QString path = buildDespiteLinkErrors(
            m_dir, program("@X INT [ 2 ] 1 2\n@R INT [ 1 ]\n", "MOV 5, @X\nIFE 3, @X\nMOV @R, 1\n"));
        QVERIFY(!path.isEmpty());
        LogCapture log;
        Interpreter interpreter;
        QSignalSpy prints(&interpreter, &Interpreter::DisplayPrint);
        QVERIFY(interpreter.ReadExeFile(path));
        interpreter.Go(true);
        // One text from MOV 5 and one from IFE 3. The last MOV has a proper target and prints
        // nothing.
        QCOMPARE(prints.count(), 2);
        QCOMPARE(prints.at(0).at(0).toString(), QStringLiteral("Error Arg 0 "));
        QVERIFY(same(interpreter.findGlobal(QStringLiteral("@X"))->getHeapPtr(), {1, 2}));
        // The MOV after the malformed IFE has run, so the comparison did not skip it.
        QVERIFY(same(interpreter.findGlobal(QStringLiteral("@R"))->getHeapPtr(), {1}));
        // The number is part of the compared line, so a change to it in the interpreter's message
        // has to be made here too.
        QVERIFY(log.lines().contains(QStringLiteral("Error Line 1638 Error Arg 0 ")));
    }

    // MULTI_TIMER reads its count and period; its address may come from an
    // indexed datum, which then also starts the operand pairs (the last pair
    // gives the count, the last second operand the period).
    void timerOperands()
    {
        // T[1] is 0, the address of $p, while T[0] is 99, which belongs to no procedure here. The
        // third timer would show 99 if the index were ignored.
        const QString path = buildDespiteLinkErrors(m_dir, QStringLiteral("@T INT [ 2 ] 99 0\n"
                                                                          "$p START\nRETURN\nENDPROC\n"
                                                                          "$q START\nRETURN\nENDPROC\n"
                                                                          "$r START\nRETURN\nENDPROC\n"
                                                                          "$main START\n"
                                                                          "MULTI_TIMER $q, 10, 3\n"
                                                                          "MULTI_TIMER $r, 2, 3.7\n"
                                                                          "MULTI_TIMER @T [ 1 ], 10, 3\n"
                                                                          "EXIT\n"
                                                                          "ENDPROC\n"));
        QVERIFY(!path.isEmpty());
        Interpreter interpreter;
        QVERIFY(interpreter.ReadExeFile(path));
        interpreter.Go(true);
        QCOMPARE(interpreter.timers().size(), 3);
        const T_TIMER q = interpreter.timers().at(0);
        // The expected addresses number the procedures in source order: $p 0, $q 1, $r 2.
        QCOMPARE(q.codeAddress, 1);
        QCOMPARE(q.ntimes, 10);
        QCOMPARE(q.time_reset, 3);
        const T_TIMER r = interpreter.timers().at(1);
        QCOMPARE(r.codeAddress, 2);
        QCOMPARE(r.ntimes, 2);
        QCOMPARE(r.time_reset, 4); // a double period converts as QVariant::toInt() does
        const T_TIMER p = interpreter.timers().at(2);
        QCOMPARE(p.codeAddress, 0); // T[1]
        // For $q the pairs start behind the address, so (10, 3) gives count 10 and period 3. Here
        // T itself opens the first pair, which shifts the operands by one, and the same two
        // numbers change places.
        QCOMPARE(p.ntimes, 3);      // pairs (T, 10) and (3): the last first operand
        QCOMPARE(p.time_reset, 10); // the last second operand
    }

    // UPDATE: a PO datum writes only its bound range, whatever its index (its
    // notifier hears the write through the bus); a datum without attachment
    // is notified directly.
    void update()
    {
        // A name of its own keeps the values on the bus apart from those of other tests.
        const QString out = uniqueName(QStringLiteral("Update.Out"));
        Subscription outName(out);
        // The eight values are in place before the program is loaded, so that whatever the program
        // writes outside its range replaces a recognisable number.
        outName.Update(counting(100, 8), 0, QVariant(QStringLiteral("test")));
        // PO 2 3 binds A to three elements of the name, starting at element 2. A has six elements,
        // so half of them must never reach the bus.
        const QString source = QStringLiteral("@A INT [ 6 ] 1 2 3 4 5 6\n"
                                              "@B INT [ 1 ]\n"
                                              "@CA INT [ 1 ]\n"
                                              "@CB INT [ 1 ]\n"
                                              "@STEP INT [ 1 ]\n"
                                              "ATTACH @A PO 2 3 \"%1\"\n"
                                              "NOTIFY @A\n"
                                              "$na START\n"
                                              "INC @CA\n"
                                              "RETURN\n"
                                              "ENDPROC\n"
                                              "NOTIFY @B\n"
                                              "$nb START\n"
                                              "INC @CB\n"
                                              "RETURN\n"
                                              "ENDPROC\n"
                                              "$main START\n"
                                              "MOV @A, 9\n"
                                              "UPDATE @A [ 0 ]\n"
                                              "UPDATE @B\n"
                                              "MOV @STEP, 1\n"
                                              "EXIT\n"
                                              "ENDPROC\n")
                                   .arg(out);
        const QString path = build(m_dir, source);
        QVERIFY(!path.isEmpty());
        Interpreter interpreter;
        QVERIFY(interpreter.ReadExeFile(path));
        interpreter.Go(true);
        // MOV sets all six elements of A to 9, and the UPDATE with index 0 still writes the whole
        // bound range: elements 2 to 4 become 9, while 100, 101 and 105 to 107 survive.
        QCOMPARE(outName.RequestAllValues(0), array({100, 101, 9, 9, 9, 105, 106, 107}));
        // A direct notice on top of the one that comes back through the bus would make this 2.
        QVERIFY(same(interpreter.findGlobal(QStringLiteral("@CA"))->getHeapPtr(), {1}));
        // B has no name on the bus, so this count can only come from the direct notice.
        QVERIFY(same(interpreter.findGlobal(QStringLiteral("@CB"))->getHeapPtr(), {1}));
        // Set after both updates, so it proves that the main procedure went on once the notifiers
        // had run.
        QVERIFY(same(interpreter.findGlobal(QStringLiteral("@STEP"))->getHeapPtr(), {1}));
    }

    // The same through reference parameters, and an own private datum.
    void updateThroughParameters()
    {
        const QString out = uniqueName(QStringLiteral("Update.Ref"));
        // $ref is called with the attached A and with the unattached B, so one and the same UPDATE
        // @r has to choose its way by the datum behind the reference. $own updates a private
        // datum, which has neither a name nor a notifier.
        const QString source = QStringLiteral("@A INT [ 3 ] 1 2 3\n"
                                              "@B INT [ 1 ]\n"
                                              "@CB INT [ 1 ]\n"
                                              "@CO INT [ 1 ]\n"
                                              "ATTACH @A PO 0 3 \"%1\"\n"
                                              "NOTIFY @B\n"
                                              "$nb START\n"
                                              "INC @CB\n"
                                              "RETURN\n"
                                              "ENDPROC\n"
                                              "$ref START\n"
                                              "@r [ INT ]\n"
                                              "UPDATE @r\n"
                                              "RETURN\n"
                                              "ENDPROC\n"
                                              "$own START\n"
                                              "@o INT [ 1 ]\n"
                                              "UPDATE @o\n"
                                              "RETURN\n"
                                              "ENDPROC\n"
                                              "$main START\n"
                                              "MOV @A, 8\n"
                                              "GOSUB $ref, @A\n"
                                              "GOSUB $ref, @B\n"
                                              "GOSUB $own\n"
                                              "EXIT\n"
                                              "ENDPROC\n")
                                   .arg(out);
        const QString path = build(m_dir, source);
        QVERIFY(!path.isEmpty());
        LogCapture log;
        Interpreter interpreter;
        QVERIFY(interpreter.ReadExeFile(path));
        Subscription outName(out);
        // Loading alone has published the initial values of A: this is read before Go(true). It
        // also makes sure that the 8s below come from the run.
        QCOMPARE(outName.RequestAllValues(0), array({1, 2, 3}));
        interpreter.Go(true);
        // MOV by itself publishes nothing, so the 8s got here through the UPDATE @r inside $ref.
        QCOMPARE(outName.RequestAllValues(0), array({8, 8, 8}));
        QVERIFY(same(interpreter.findGlobal(QStringLiteral("@CB"))->getHeapPtr(), {1}));
        // Updating the private datum of $own must not leave this message in the log.
        QVERIFY(!log.lines().contains(QStringLiteral("Error Line 2313")));
    }

    // A procedure writes through a reference parameter, also one handed on.
    void referenceParameters()
    {
        // $p writes to G directly through its parameter. $q passes on its own parameter, so the
        // same MOV has to reach H through two references.
        const QString path = build(m_dir, program("@G INT [ 2 ]\n@H INT [ 2 ]\n", "GOSUB $p, @G\nGOSUB $q, @H\n",
                                                  "$p START\n@r [ INT ]\nMOV @r, 7\nRETURN\nENDPROC\n"
                                                  "$q START\n@s [ INT ]\nGOSUB $p, @s\nRETURN\nENDPROC\n"));
        QVERIFY(!path.isEmpty());
        Interpreter interpreter;
        QVERIFY(interpreter.ReadExeFile(path));
        interpreter.Go(true);
        // Both elements are 7: the reference stands for the whole datum, not for its first
        // element.
        QVERIFY(same(interpreter.findGlobal(QStringLiteral("@G"))->getHeapPtr(), {7, 7}));
        QVERIFY(same(interpreter.findGlobal(QStringLiteral("@H"))->getHeapPtr(), {7, 7}));
    }

    // A notifier with private data of its own, run by UPDATE inside a
    // procedure with private data, leaves that procedure's data, argument
    // and return as they were: the values published afterwards prove it.
    void nestedRunKeepsTheCallersFrame()
    {
        const QString out = uniqueName(QStringLiteral("Nested.Out"));
        // While $p is active with @arg = 5 and @k = 42, UPDATE @V starts $n, which sets up two
        // private elements of its own and overwrites them with 333. $p copies k and arg to OUT
        // only after that, so damage to its frame would be published.
        const QString source = QStringLiteral("@A INT [ 1 ] 5\n"
                                              "@V INT [ 1 ]\n"
                                              "@OUT INT [ 4 ]\n"
                                              "ATTACH @OUT PO 0 4 \"%1\"\n"
                                              "NOTIFY @V\n"
                                              "$n START\n"
                                              "@nx INT [ 2 ] 111 222\n"
                                              "MOV @nx, 333\n"
                                              "RETURN\n"
                                              "ENDPROC\n"
                                              "$p START\n"
                                              "@arg [ INT ]\n"
                                              "@k INT [ 1 ] 42\n"
                                              "UPDATE @V\n"
                                              "MOV @OUT [ 0 ], @k\n"
                                              "MOV @OUT [ 1 ], @arg\n"
                                              "RETURN\n"
                                              "ENDPROC\n"
                                              "$main START\n"
                                              "GOSUB $p, @A\n"
                                              "MOV @OUT [ 2 ], 1\n"
                                              "UPDATE @OUT\n"
                                              "EXIT\n"
                                              "ENDPROC\n")
                                   .arg(out);
        const QString path = build(m_dir, source);
        QVERIFY(!path.isEmpty());
        Interpreter interpreter;
        QVERIFY(interpreter.ReadExeFile(path));
        interpreter.Go(true);
        QVERIFY(!interpreter.isHalted());
        Subscription outName(out);
        // 42 is k and 5 is arg, both read after the nested run. The 1 is stored by $main after the
        // GOSUB, so the return address held as well. Element 3 is never written and stays 0.
        QCOMPARE(outName.RequestAllValues(0), array({42, 5, 1, 0}));
        // Both stacks are back at their start: neither the call nor the run nested in it left
        // anything behind.
        QCOMPARE(interpreter.stacks().dataMarker(), 0);
        QCOMPARE(interpreter.stacks().codeMarker(), 0);
    }

    // A datum whose notifier updates it again: the runs stop at the nesting
    // limit with a text in "Errors"; the next change from outside is still
    // answered.
    void selfNotifyingDatumStopsAtTheLimit()
    {
        const QString name = uniqueName(QStringLiteral("Nested.Loop"));
        // Without a $main nothing changes L until the test writes to its name. Each run of $n
        // counts itself in C, changes L and updates it, which starts the next run before the
        // current one has returned.
        const QString source = QStringLiteral("@L INT [ 1 ]\n"
                                              "@C INT [ 1 ]\n"
                                              "ATTACH @L SN 0 1 \"%1\"\n"
                                              "NOTIFY @L\n"
                                              "$n START\n"
                                              "@own INT [ 1 ]\n"
                                              "INC @C\n"
                                              "INC @L\n"
                                              "UPDATE @L\n"
                                              "RETURN\n"
                                              "ENDPROC\n")
                                   .arg(name);
        const QString path = build(m_dir, source);
        QVERIFY(!path.isEmpty());
        ErrorLog errors;
        Interpreter interpreter;
        QVERIFY(interpreter.ReadExeFile(path));
        interpreter.Go(true);
        Subscription writer(name);
        writer.Update(QVariant(0), 0, QVariant(QStringLiteral("test")));
        // The run started by the write from outside, plus the nested ones. With a limit of 32, as
        // in the expected text below, that makes 33 runs for the first write and 66 after the
        // second.
        const int runs = 1 + Interpreter::MaxNestedRuns;
        // INC @C stands before UPDATE @L, so the innermost run is counted too, although its own
        // UPDATE starts no further one.
        QVERIFY(same(interpreter.findGlobal(QStringLiteral("@C"))->getHeapPtr(), {QVariant(runs)}));
        // One text for the whole chain: the outer runs add none while they return.
        QCOMPARE(errors.texts.size(), 1);
        // The limit is spelled out here, so this text has to change together with MaxNestedRuns.
        QVERIFY(errors.texts.first().contains(QLatin1String("nested deeper than 32")));
        QVERIFY(!interpreter.isHalted());
        // The refused run and all the runs around it have given back their private data and return
        // addresses.
        QCOMPARE(interpreter.stacks().dataMarker(), 0);
        QCOMPARE(interpreter.stacks().codeMarker(), 0);
        writer.Update(QVariant(0), 0, QVariant(QStringLiteral("test")));
        // C is not reset between the writes. A full second set of runs shows that the nesting
        // depth went back to zero; a depth left over from the first chain would allow fewer.
        QVERIFY(same(interpreter.findGlobal(QStringLiteral("@C"))->getHeapPtr(), {QVariant(2 * runs)}));
        QCOMPARE(errors.texts.size(), 2);
    }

    // Every instruction over empty arrays, indexes at, past and below the
    // ends, NaN and 1e300 as index and AND operand, missing operands and a
    // STATE_CONDITION pair without address: the program runs to its end
    // with the debug messages of the malformed operands.
    void everyInstructionOverAwkwardOperands()
    {
        // The first lines prepare the operands. SQR, the square root, turns N from -1 into NaN. H
        // starts at 1e30 and is multiplied nine times by 1e30, which gives 1e300; one more factor
        // would overflow a double. E and E2 have no elements at all, and $p increments element 5
        // of whatever it is given, which lies past the end of each argument used here.
        const QString source = QStringLiteral(
            "@E INT [ 0 ]\n"
            "@E2 INT [ 0 ]\n"
            "@X INT [ 3 ] 1 2 3\n"
            "@Y DOUBLE [ 3 ] 0.5 -1 4\n"
            "@N DOUBLE [ 1 ] -1\n"
            "@H DOUBLE [ 1 ] 1000000000000000000000000000000.0\n"
            "@G DOUBLE [ 1 ] 1000000000000000000000000000000.0\n"
            "@S INT [ 1 ] 2\n"
            "@T INT [ 2 ]\n"
            "$p START\n"
            "@r [ INT ]\n"
            "@l INT [ 1 ]\n"
            "INC @r [ 5 ]\n"
            "RETURN\n"
            "ENDPROC\n"
            "$main START\n"
            "SQR @N\n"
            "MUL @H, @G\nMUL @H, @G\nMUL @H, @G\nMUL @H, @G\nMUL @H, @G\n"
            "MUL @H, @G\nMUL @H, @G\nMUL @H, @G\nMUL @H, @G\n"
            "PRINT @H, @N\n"
            "INC @E\nDEC @E\nREV @E\nRRL @E\nRRR @E\nLOG @E\nEXP @E\nSQR @E\nCOS @E\nCOSH @E\nFABS @E\n"
            "FLOOR @E\nACOS @E\nACOSH @E\nATAN @E\nATANH @E\nSIN @E\nSINH @E\nTAN @E\nTANH @E\n"
            "SET_CONDITION @E\nCLEAR_CONDITION @E\nPRINT @E\n"
            "INC @X [ 3 ]\nDEC @X [ 7 ]\nREV @X [ 9 ]\nRRL @X [ -1 ]\nRRR @X [ -5 ]\nLOG @Y [ @N ]\n"
            "EXP @Y [ @H ]\nSQR @Y\nCOS @X [ @E ]\nCOSH @Y\nFABS @Y\nFLOOR @Y [ 2 ]\nACOS @Y\nACOSH @Y\n"
            "ATAN @Y\nATANH @Y\nSIN @Y\nSINH @Y\nTAN @Y\nTANH @Y\n"
            "IFL @E, 1\nIFLE @X, @E\nIFE @X [ 3 ], 1\nIFG @X, @N\nIFGE @X [ @N ], 1\nIFNE @E, @E\n"
            "AND @X, @N\nOR @X, @H\nXOR @X [ @H ], 1\nAND @E, @X\n"
            "MASK @X, @Y\nBALANCE @E2, @X\nBALANCE @Y, @E\n"
            "ADD @X [ 3 ], 1\nSUB @Y, @N\nMUL @E, 2\nDIV @Y, @E\nMOV @X [ -5 ], 1\nFILL @X, @E\nMOV @X\n"
            "SET_TRANSITION @X [ 7 ], 1\nSET_TRANSITION @E, @E\n"
            "VAR @E, @X\nVARNZ @X, @E\nSUM @X [ 1 ], @N\nSUMNZ @Y, @H\nAVG @X, @E\nAVGNZ @Y, @Y\n"
            "MAP @X, @Y\nMAP @E2, @X\nMAX @X, @N\nMAXNZ @X, @E\nMIN @Y, @H\nMINNZ @E, @E\nALIGNL @Y, @X\n"
            "ALIGNL @E, @E\nSIZEOF @X, @E\nSIZEOF @E, @X\n"
            "UPDATE @E\nUPDATE @X [ 9 ]\n"
            "STATE_CONDITION @E, $p, 1\nSTATE_CONDITION @S, $p\nSTATE_CONDITION @S [ @N ], 1, 2\n"
            "MULTI_TIMER $p, @E, 10\nMULTI_TIMER $p, @N, @H\nMULTI_TIMER $p\n"
            "GOSUB $p, @X\nGOSUB $p, @E\nGOSUB $p\nGOSUB $p, 2.5, @H\n"
            "PRINT @N, @H, @X [ -1 ]\n"
            "GOTO $end\n"
            "$end\n"
            "PRINT_LINE_NBR // end\n"
            "EXIT\n"
            "ENDPROC\n");
        const QString path = build(m_dir, source);
        QVERIFY(!path.isEmpty());
        LogCapture log;
        ErrorLog errors;
        Interpreter interpreter;
        QSignalSpy prints(&interpreter, &Interpreter::DisplayPrint);
        QVERIFY(interpreter.ReadExeFile(path));
        interpreter.Go(true);
        QVERIFY(!interpreter.isHalted());
        // The malformed operands may leave debug messages, but no text in "Errors".
        QVERIFY2(errors.texts.isEmpty(), qPrintable(errors.texts.join(QLatin1Char('\n'))));
        // lineOf() finds the line by its "// end" marker, so that text must stay unique in the
        // source. Exactly one printed line means that the program reached its end, and did so
        // once.
        QCOMPARE(log.printedLines(), QList<int>{lineOf(source, QStringLiteral("// end"))});
        const QStringList lines = log.lines();
        QVERIFY(lines.contains(QStringLiteral("Error Line 2174")));
        QVERIFY(lines.contains(QStringLiteral("Error Line 1422")));
        // No instruction has given the empty datum an element, not even those that had it as their
        // target.
        QVERIFY(interpreter.findGlobal(QStringLiteral("@E"))->getHeapPtr().isEmpty());
        // In this STATE_CONDITION the constant 1 stands in the place of the procedure, and the
        // message names the source line it is on.
        QVERIFY(lines.contains(QStringLiteral("Not an Address %1").arg(lineOf(source, QStringLiteral("@S [ @N ], 1, 2")))));
        // The operands were what they should be: 1e300 and NaN.
        QVERIFY2(prints.count() > 2, qPrintable(QString::number(prints.count())));
        // PRINT @H, @N emits one signal for each operand, so 1e300 is the first text and NaN the
        // second. Only the exponent is compared, which leaves room for rounding in the nine
        // products.
        QVERIFY2(prints.at(0).at(0).toString().contains(QLatin1String("e+300,")), qPrintable(prints.at(0).at(0).toString()));
        QCOMPARE(prints.at(1).at(0).toString(), QStringLiteral("nan,"));
        // The timer with an empty count and the one without operands set nothing.
        QCOMPARE(interpreter.timers().size(), 1);
    }
};

// Runs on a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(TestTlexInstructions)
#include "tst_tlexinstructions.moc"
