// Defines, conditionals and includes, seen through the compiler's output.
#include "compilerrun.h"
#include "tempdir.h"

#include <QtTest>

namespace {

// "mov @X, n" at line l of t.tlv as instruction i.
QByteArray mov(int index, int line, const QByteArray &value, const QByteArray &file = "t.tlv")
{
    return "INSTRUCTIONS," + QByteArray::number(index) + ',' + QByteArray::number(line) + ",800," + file
           + "\n     mov\n     @X\n     " + value + '\n';
}

} // namespace

class TestPreprocessor : public QObject
{
    Q_OBJECT

private slots:
    void source_data();
    void source();
    void includeSearchOrder();
    void includeDiagnosticsNameTheIncludedFile();
    void includeCycleEnds();
    void guardedSelfIncludeIsFine();
    void twoSourcesShareTheDefineTable();
};

void TestPreprocessor::source_data()
{
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QByteArray>("diagnostics");

    // B is A+1, which becomes 1+1 and is listed as 2. The listing follows the instructions.
    QTest::newRow("define, one-level expansion and listing")
        << QByteArray("#define A 1\n#define B A+1\nmov @X, B\n")
        << mov(0, 3, "2") + "DEFINE,A,1,t.tlv\nDEFINE,B,2,t.tlv\n" << QByteArray();
    // Names sort by character code, capitals first: B, a, b.
    QTest::newRow("define listing in name order")
        << QByteArray("#define b 1\n#define B 2\n#define a x\n")
        << QByteArray("DEFINE,B,2,t.tlv\nDEFINE,a,x,t.tlv\nDEFINE,b,1,t.tlv\n") << QByteArray();
    QTest::newRow("name only defines an empty value")
        << QByteArray("#define F\n#ifdef F\nmov @X, 1\n#endif\n") << mov(0, 3, "1") + "DEFINE,F,,t.tlv\n"
        << QByteArray();
    QTest::newRow("second define refused")
        << QByteArray("#define A 1\n#define A 2\nmov @X, A\n") << mov(0, 3, "1") + "DEFINE,A,1,t.tlv\n"
        << errorLine(2, "t.tlv", "E010 already defined A");
    QTest::newRow("mnemonic in lower case refused") << QByteArray("#define mov 3\n") << QByteArray()
                                                    << errorLine(1, "t.tlv", "E017 is a operation code mov");
    QTest::newRow("language word in mixed case refused")
        << QByteArray("#define Attach 1\n#define endproc\n") << QByteArray()
        << errorLine(1, "t.tlv", "E014 cannot define, this is a lang pragma Attach")
               + errorLine(2, "t.tlv", "E014 cannot define, this is a lang pragma endproc");
    QTest::newRow("undef of two names, one missing")
        << QByteArray("#define A 1\n#define C 3\n#undef A B\n") << QByteArray("DEFINE,C,3,t.tlv\n")
        << warningLine(3, "t.tlv", "E015 could not '#undef' B");
    QTest::newRow("undef then define again")
        << QByteArray("#define A 1\n#undef A\n#define A 2\n") << QByteArray("DEFINE,A,2,t.tlv\n")
        << QByteArray();
    QTest::newRow("nested ifdef restores the outer state")
        << QByteArray("#define A\n#ifdef A\n#ifdef B\nmov @X, 1\n#endif\nmov @X, 2\n#endif\nmov @X, 3\n")
        << mov(0, 6, "2") + mov(1, 8, "3") + "DEFINE,A,,t.tlv\n" << QByteArray();
    QTest::newRow("ifndef and else")
        << QByteArray("#ifndef A\nmov @X, 1\n#else\nmov @X, 2\n#endif\n") << mov(0, 2, "1") << QByteArray();
    QTest::newRow("elseif taken when nothing before was")
        << QByteArray("#define B\n#ifdef A\nmov @X, 1\n#elseif B\nmov @X, 2\n#else\nmov @X, 3\n#endif\n")
        << mov(0, 5, "2") + "DEFINE,B,,t.tlv\n" << QByteArray();
    QTest::newRow("else skipped once a branch was taken")
        << QByteArray("#define A\n#define B\n#ifdef A\nmov @X, 1\n#elseif B\nmov @X, 2\n#else\nmov @X, 3\n#endif\n")
        << mov(0, 4, "1") + "DEFINE,A,,t.tlv\nDEFINE,B,,t.tlv\n" << QByteArray();
    QTest::newRow("conditional inside a skipped region stays skipped")
        << QByteArray("#define A\n#ifdef NOPE\n#ifdef A\nmov @X, 1\n#endif\nmov @X, 2\n#else\nmov @X, 4\n#endif\nmov @X, 3\n")
        << mov(0, 8, "4") + mov(1, 10, "3") + "DEFINE,A,,t.tlv\n" << QByteArray();
    // Even the unknown instruction and the include of an absent file pass without a diagnostic.
    QTest::newRow("directives in a skipped region have no effect")
        << QByteArray("#ifdef NOPE\n#define Z 1\n#undef Q\n#include nothere.h\nbad\n#endif\n")
        << QByteArray() << QByteArray();
    QTest::newRow("endif with nothing open")
        << QByteArray("#endif\nmov @X, 1\n") << mov(0, 2, "1")
        << errorLine(1, "t.tlv", "E019 #endif without #ifdef or #if");
    QTest::newRow("if and endif at the top") << QByteArray("#if 1 == 1\n#endif\n") << QByteArray() << QByteArray();
    // N works out to 5, so N>3, N==5 and 5<=N hold, and 1.5 > 1.25 is compared with its fractions.
    // The last block, #if N, has no comparison and is skipped without a diagnostic although N is
    // not 0.
    QTest::newRow("if comparisons")
        << QByteArray("#define N 2+3\n#if N>3\nmov @X, 1\n#endif\n#if N < 3\nmov @X, 2\n#endif\n"
                      "#if N==5\nmov @X, 3\n#endif\n#if 4 >= N\nmov @X, 4\n#endif\n#if N != 5\nmov @X, 5\n#endif\n"
                      "#if 5 <= N\nmov @X, 6\n#endif\n#if 1.5 > 1.25\nmov @X, 7\n#endif\n#if N\nmov @X, 8\n#endif\n")
        << mov(0, 3, "1") + mov(1, 9, "3") + mov(2, 18, "6") + mov(3, 21, "7") + "DEFINE,N,5,t.tlv\n"
        << QByteArray();
    // A missing right operand is reported but the block is still compiled; a bare #if, in the next
    // row, is reported and its block skipped.
    QTest::newRow("if operator without right operand")
        << QByteArray("#if 3 >\nmov @X, 1\n#endif\n") << mov(0, 2, "1") << errorLine(1, "t.tlv", "E022 Logic Error");
    QTest::newRow("if with nothing after it")
        << QByteArray("#if\nmov @X, 1\n#endif\nmov @X, 2\n") << mov(0, 4, "2") << errorLine(1, "t.tlv", "E022 Logic Error");
    // The change reaches inside quoted strings too. A label takes no instruction index, so the mov
    // after it is still 0.
    QTest::newRow("question mark becomes dollar everywhere")
        << QByteArray("?lbl\nmov @X, \"a?b\"\n")
        << QByteArray("ADDRESS,0,1,t.tlv\n     $lbl\n") + mov(0, 2, "\"a$b\"") << QByteArray();
    QTest::newRow("directive words are case-sensitive")
        << QByteArray("#DEFINE A 1\n") << QByteArray() << errorLine(1, "t.tlv", "E012 instruction does not exist #DEFINE");
    // The omega has no single-byte form here and comes out as ?; plus joins text, so the sign
    // itself disappears and a?1 is stored.
    QTest::newRow("define value outside Latin-1 ends")
        << QByteArray("#define V a\xce\xa9+1\nmov @X, V\n") << mov(0, 2, "a?1") + "DEFINE,V,a?1,t.tlv\n" << QByteArray();
    QTest::newRow("Latin-1 name written as one byte")
        << QByteArray("@Z\xc3\xa4hler INT [1] 0\n")
        << QByteArray("DATA,GLOBAL,0,1,@Z\xe4hler,t.tlv\n     @Z\xe4hler\n     INT\n     [\n     1\n     ]\n     0\n")
        << QByteArray();
    QTest::newRow("character beyond 16 bits written as one byte")
        << QByteArray("@A\xf0\x9f\x98\x80 INT\n")
        << QByteArray("DATA,GLOBAL,0,1,@A?,t.tlv\n     @A?\n     INT\n") << QByteArray();
}

void TestPreprocessor::source()
{
    QFETCH(QByteArray, source);
    QFETCH(QByteArray, output);
    QFETCH(QByteArray, diagnostics);
    tarntest::TempDir dir;
    const CompilerRun run = compileSource(dir.path(), source);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.output, output);
    // The expected total comes from the expected diagnostics themselves, counting error lines
    // only, so a row with just warnings still ends with 0.
    QCOMPARE(run.standardError, diagnostics + summary(diagnostics.count("compiler error;")));
}

void TestPreprocessor::includeSearchOrder()
{
    tarntest::TempDir dir;
    dir.write("t.tlv", "#include \"a.h\" <b.h>\nmov @X, 9\n");
    dir.write("inc2/a.h", "mov @X, 2\n");
    dir.write("inc3/a.h", "mov @X, 3\n");
    dir.write("inc3/b.h", "mov @X, 4\n");
    dir.write("inc1/other.h", "");
    // inc1 has neither header and is passed over. a.h is in inc2 and inc3 and the earlier
    // directory wins; b.h is found only in inc3.
    const CompilerRun run = runCompiler(dir.path(), {"-Iinc1", "-Iinc2", "-I", "inc3", "t.tlv"});
    QCOMPARE(run.standardError, summary(0));
    QCOMPARE(run.output, mov(0, 1, "2", "inc2/a.h") + mov(1, 1, "4", "inc3/b.h") + mov(2, 2, "9"));

    // A name found as written wins over every include directory.
    dir.write("a.h", "mov @X, 1\n");
    // inc3 is left out here, so b.h cannot be found; that is why only the beginning of the output
    // is compared.
    const CompilerRun local = runCompiler(dir.path(), {"-Iinc2", "t.tlv"});
    QCOMPARE(local.output.left(mov(0, 1, "1", "a.h").size()), mov(0, 1, "1", "a.h"));
}

void TestPreprocessor::includeDiagnosticsNameTheIncludedFile()
{
    tarntest::TempDir dir;
    dir.write("t.tlv", "\n#include a.h missing.h\nmov @X, 9\n");
    dir.write("inc/a.h", "// header\nmov @X, 1\nbogus @X\n");
    const CompilerRun run = runCompiler(dir.path(), {"-Iinc", "t.tlv"});
    QCOMPARE(run.standardError, errorLine(3, "inc/a.h", "E012 instruction does not exist bogus")
                                    + errorLine(2, "t.tlv", "E020 Could not open this file missing.h")
                                    + summary(2));
    QCOMPARE(run.output, mov(0, 2, "1", "inc/a.h") + mov(1, 3, "9"));
}

void TestPreprocessor::includeCycleEnds()
{
    tarntest::TempDir dir;
    dir.write("t.tlv", "#include a.h\n");
    dir.write("a.h", "#include b.h\n");
    dir.write("b.h", "mov @X, 1\n#include a.h\n");
    const CompilerRun run = compileSource(dir.path(), "#include a.h\n");
    QCOMPARE(run.exitCode, 0);
    // The nesting ends at its limit with one diagnostic, at the include line that went too deep.
    QVERIFY(run.standardError.endsWith(errorLine(2, "b.h", "E021 include nesting too deep a.h") + summary(1)));
    // b.h writes its mov before it includes a.h again, so 100 records mean 100 rounds through both
    // files, or 200 nested includes, before the limit stops the next one.
    QCOMPARE(run.output.count("INSTRUCTIONS,"), 100);
}

void TestPreprocessor::guardedSelfIncludeIsFine()
{
    tarntest::TempDir dir;
    dir.write("g.h", "#ifndef G_H\n#define G_H\nmov @X, 1\n#include g.h\n#endif\n");
    const CompilerRun run = compileSource(dir.path(), "#include g.h\n#include g.h\n");
    QCOMPARE(run.standardError, summary(0));
    // Both the include inside g.h and the second one in the source find G_H defined, so there is
    // one mov. The listing names t.tlv, the source being compiled, although g.h holds the define.
    QCOMPARE(run.output, mov(0, 3, "1", "g.h") + "DEFINE,G_H,,t.tlv\n");
}

void TestPreprocessor::twoSourcesShareTheDefineTable()
{
    tarntest::TempDir dir;
    // one.tlv leaves its #ifdef open and two.tlv closes it, so conditionals carry over between
    // sources as well as defines; no E019 is expected.
    dir.write("one.tlv", "#define A 1\n#ifdef A\n");
    dir.write("two.tlv", "mov @X, A\n#endif\n#define B 2\n");
    const CompilerRun run = runCompiler(dir.path(), {"one.tlv", "two.tlv"});
    QCOMPARE(run.standardError, summary(0));
    // The whole table is listed after each source under that source's name, which is why A appears
    // twice.
    QCOMPARE(run.output, "DEFINE,A,1,one.tlv\n" + mov(0, 1, "1", "two.tlv")
                             + "DEFINE,A,1,two.tlv\nDEFINE,B,2,two.tlv\n");
}

QTEST_GUILESS_MAIN(TestPreprocessor)
#include "tst_preprocessor.moc"
