// Statements to records: mnemonics, data, labels, procedures, notifiers and attachments.
#include "compilerrun.h"
#include "tempdir.h"

#include <QtTest>

// Runs the compiler on small sources and compares its whole output and error stream byte for byte,
// so a changed field, blank or record order fails the test.
class TestTranslation : public QObject
{
    Q_OBJECT

private slots:
    void everyMnemonicInLowerCase();
    void statement_data();
    void statement();
    void openProcedureCarriesToNextSource();
};

// Builds one source line per mnemonic along with its expected record, so instruction index i
// always goes with source line i + 1.
void TestTranslation::everyMnemonicInLowerCase()
{
    // The instruction numbers under which linker and interpreter know them.
    const QList<QPair<QByteArray, int>> table = {
        {"goto", 10}, {"gosub", 11}, {"return", 12}, {"exit", 13},
        {"ifl", 100}, {"ifle", 101}, {"ife", 102}, {"ifg", 103}, {"ifge", 104}, {"ifne", 105},
        {"inc", 300}, {"dec", 301}, {"rev", 302}, {"rrl", 303}, {"rrr", 304},
        {"log", 400}, {"exp", 401}, {"sqr", 402}, {"cos", 403}, {"cosh", 404}, {"fabs", 405},
        {"floor", 406}, {"acos", 407}, {"acosh", 408}, {"and", 409}, {"or", 410}, {"xor", 411},
        {"atan", 412}, {"atanh", 413}, {"sin", 414}, {"sinh", 415}, {"tan", 416}, {"tanh", 417},
        {"mask", 418}, {"balance", 419}, {"update", 600},
        {"add", 700}, {"sub", 701}, {"mul", 702}, {"div", 703}, {"mov", 800}, {"fill", 801},
        {"set_condition", 900}, {"clear_condition", 901}, {"state_condition", 902},
        {"set_transition", 903}, {"multi_timer", 904}, {"print", 1001}, {"print_line_nbr", 1002},
        {"var", 1100}, {"varnz", 1101}, {"sum", 1102}, {"sumnz", 1103}, {"avg", 1104},
        {"avgnz", 1105}, {"map", 1106}, {"max", 1107}, {"maxnz", 1108}, {"min", 1109},
        {"minnz", 1110}, {"alignl", 1111}, {"sizeof", 1200}};
    QCOMPARE(table.size(), 62);
    QByteArray source, expected;
    for (int i = 0; i < table.size(); ++i) {
        source += table[i].first + " @A\n";
        expected += "INSTRUCTIONS," + QByteArray::number(i) + ',' + QByteArray::number(i + 1) + ','
                    + QByteArray::number(table[i].second) + ",t.tlv\n     " + table[i].first + "\n     @A\n";
    }
    // A mnemonic is found in mixed case too and is written out as spelled. Lower-case endproc and
    // start are not keywords and fall through to the mnemonic lookup, which rejects them.
    source += "Mov @A\nendproc\nstart @A\n";
    expected += "INSTRUCTIONS,62,63,800,t.tlv\n     Mov\n     @A\n";
    tarntest::TempDir dir;
    const CompilerRun run = compileSource(dir.path(), source);
    QCOMPARE(run.output, expected);
    QCOMPARE(run.standardError, errorLine(64, "t.tlv", "E012 instruction does not exist endproc")
                                    + errorLine(65, "t.tlv", "E012 instruction does not exist start")
                                    + summary(2));
}

// An INSTRUCTIONS record carries the instruction index, source line, instruction number and file,
// followed by one indented line per member. Commas between operands separate members and are not
// written.
void TestTranslation::statement_data()
{
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QByteArray>("diagnostics");

    QTest::newRow("instruction members as written")
        << QByteArray("mov @A, 5\n") << QByteArray("INSTRUCTIONS,0,1,800,t.tlv\n     mov\n     @A\n     5\n")
        << QByteArray();
    QTest::newRow("rejected mnemonic keeps the index")
        << QByteArray("bad @A\nINC @A[2]\n")
        << QByteArray("INSTRUCTIONS,0,2,300,t.tlv\n     INC\n     @A\n     [\n     2\n     ]\n")
        << errorLine(1, "t.tlv", "E012 instruction does not exist bad");
    // The data index advances by the number of members, not by one per record: @A has seven (@A,
    // INT, [, 2, ], 1, 2), so @B starts at 7. The comma inside the quotes does not split the text.
    QTest::newRow("global data advance the data index")
        << QByteArray("@A INT [ 2 ] 1,2\n@B ASC [4] \"a, b\"\n")
        << QByteArray("DATA,GLOBAL,0,1,@A,t.tlv\n     @A\n     INT\n     [\n     2\n     ]\n     1\n     2\n"
                      "DATA,GLOBAL,7,2,@B,t.tlv\n     @B\n     ASC\n     [\n     4\n     ]\n     \"a, b\"\n")
        << QByteArray();
    // K is worked out as 2*(3+4) = 14 and 0x10 is written as 16. Two strings joined by + become
    // one member, while "x"+1 stays two. DEFINE records follow the instructions although the
    // defines stand first in the source.
    QTest::newRow("operands folded, strings joined and kept")
        << QByteArray("#define K 2*(3+4)\n#define X 1+2\nPRINT \"a \" + \"b\", K, X, X*3, \"x\"+1, 0x10\n")
        << QByteArray("INSTRUCTIONS,0,3,1001,t.tlv\n     PRINT\n     \"a b\"\n     14\n     3\n     3\n     \"x\"\n     1\n     16\n"
                      "DEFINE,K,14,t.tlv\nDEFINE,X,3,t.tlv\n")
        << QByteArray();
    // The minus belongs to the value, so M is -1 both as an operand and in its DEFINE record.
    QTest::newRow("define of minus one")
        << QByteArray("#define M -1\nmov @A, M, 2*M\n")
        << QByteArray("INSTRUCTIONS,0,2,800,t.tlv\n     mov\n     @A\n     -1\n     2\nDEFINE,M,-1,t.tlv\n")
        << QByteArray();
    // The minus makes this a subtraction of two names. Both read as 0, as in TLTOM's operator-, so
    // the statement becomes 0 and is then rejected as a mnemonic.
    QTest::newRow("label folded as an expression")
        << QByteArray("$a-b\n") << QByteArray() << errorLine(1, "t.tlv", "E012 instruction does not exist 0");
    // The error does not suppress the record: the ADDRESS is written with the label as it stands.
    QTest::newRow("label with a parenthesis")
        << QByteArray("$L(1) START\n") << QByteArray("ADDRESS,0,1,t.tlv\n     $L(1)\n     START\n")
        << errorLine(1, "t.tlv", "E023 Address Label Contains delimiter");
    // The missing parenthesis is reported, and the value worked out so far, 1+2 = 3, is still
    // written.
    QTest::newRow("missing parenthesis")
        << QByteArray("mov @A, (1+2\n") << QByteArray("INSTRUCTIONS,0,1,800,t.tlv\n     mov\n     @A\n     3\n")
        << errorLine(1, "t.tlv", "E011 missing )");
    // NOTIFY and ADDRESS carry the index of the next instruction, 1 after the single mov, and then
    // the source line. ATTACH carries only its line.
    QTest::newRow("notifier and attachment")
        << QByteArray("mov @A\nNOTIFYALL @A $p\n$p\nATTACH @A \"Name\" 3\n")
        << QByteArray("INSTRUCTIONS,0,1,800,t.tlv\n     mov\n     @A\n"
                      "NOTIFY,1,2,t.tlv\n     NOTIFYALL\n     @A\n     $p\n"
                      "ADDRESS,1,3,t.tlv\n     $p\n"
                      "ATTACH,4,t.tlv\n     ATTACH\n     @A\n     \"Name\"\n     3\n")
        << QByteArray();
    QTest::newRow("endproc without a procedure")
        << QByteArray("\nENDPROC\n") << QByteArray() << errorLine(2, "t.tlv", "E013 return with no START");
    QTest::newRow("procedure data written at its end, last first")
        << QByteArray("$P START\n@A INT [1] 1\n@B INT [1] 2\nmov @A, @B\n@C INT [1] 3\nENDPROC\n@G INT [1] 0\n")
        << QByteArray("ADDRESS,0,1,t.tlv\n     $P\n     START\n"
                      "INSTRUCTIONS,0,4,800,t.tlv\n     mov\n     @A\n     @B\n"
                      "DATA,LOCAL,$P,0,t.tlv\n     5\n     @C\n     INT\n     [\n     1\n     ]\n     3\n"
                      "DATA,LOCAL,$P,1,t.tlv\n     3\n     @B\n     INT\n     [\n     1\n     ]\n     2\n"
                      "DATA,LOCAL,$P,2,t.tlv\n     2\n     @A\n     INT\n     [\n     1\n     ]\n     1\n"
                      "ENDPROC,$P,1,6,t.tlv\n"
                      "DATA,GLOBAL,0,7,@G,t.tlv\n     @G\n     INT\n     [\n     1\n     ]\n     0\n")
        << QByteArray();
    // Open procedures behave like a stack: each ENDPROC closes the innermost one and writes only
    // that one's data. @a2 comes after $B is closed and so belongs to $A again, which then writes
    // @a2 before @a1.
    QTest::newRow("nested procedures")
        << QByteArray("$A START\n@a1 INT\n$B START\n$C START\nENDPROC\n@b1 INT\nENDPROC\n@a2 INT\nENDPROC\n")
        << QByteArray("ADDRESS,0,1,t.tlv\n     $A\n     START\n"
                      "ADDRESS,0,3,t.tlv\n     $B\n     START\n"
                      "ADDRESS,0,4,t.tlv\n     $C\n     START\n"
                      "ENDPROC,$C,0,5,t.tlv\n"
                      "DATA,LOCAL,$B,0,t.tlv\n     6\n     @b1\n     INT\n"
                      "ENDPROC,$B,0,7,t.tlv\n"
                      "DATA,LOCAL,$A,0,t.tlv\n     8\n     @a2\n     INT\n"
                      "DATA,LOCAL,$A,1,t.tlv\n     2\n     @a1\n     INT\n"
                      "ENDPROC,$A,0,9,t.tlv\n")
        << QByteArray();
    // With lower-case start the label is still written, but no procedure is open afterwards, so @A
    // is global data.
    QTest::newRow("start only in upper case opens a procedure")
        << QByteArray("$P start\n@A INT\n")
        << QByteArray("ADDRESS,0,1,t.tlv\n     $P\n     start\nDATA,GLOBAL,0,2,@A,t.tlv\n     @A\n     INT\n")
        << QByteArray();
    // The question mark is written as a dollar sign, in the label and in the ENDPROC record alike.
    QTest::newRow("label written with question mark")
        << QByteArray("?P START\nENDPROC\n")
        << QByteArray("ADDRESS,0,1,t.tlv\n     $P\n     START\nENDPROC,$P,0,2,t.tlv\n") << QByteArray();
    // A define without a value gives an empty member, a line of just the five blanks of
    // indentation, inside the brackets and as an operand.
    QTest::newRow("brackets and empty define operand")
        << QByteArray("#define E\nmov @A[E], E\n")
        << QByteArray("INSTRUCTIONS,0,2,800,t.tlv\n     mov\n     @A\n     [\n     \n     ]\n     \nDEFINE,E,,t.tlv\n")
        << QByteArray();
}

// Shared body of all rows: the source is compiled in a fresh directory under the name t.tlv that
// the records and errors show.
void TestTranslation::statement()
{
    QFETCH(QByteArray, source);
    QFETCH(QByteArray, output);
    QFETCH(QByteArray, diagnostics);
    tarntest::TempDir dir;
    const CompilerRun run = compileSource(dir.path(), source);
    // Rows that expect compiler errors expect exit code 0 as well; errors show up only on the
    // error stream.
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.output, output);
    // The error count in the closing summary is taken from the row's own diagnostics, so a row
    // does not state it separately.
    QCOMPARE(run.standardError, diagnostics + summary(diagnostics.count("compiler error;")));
}

void TestTranslation::openProcedureCarriesToNextSource()
{
    tarntest::TempDir dir;
    dir.write("one.tlv", "$P START\n@A INT\nmov @A\n");
    dir.write("two.tlv", "@B INT\nENDPROC\nadd @B\n");
    // The order of the names matters: the procedure has to be opened in one.tlv before two.tlv
    // closes it.
    const CompilerRun run = runCompiler(dir.path(), {"one.tlv", "two.tlv"});
    QCOMPARE(run.standardError, summary(0));
    QCOMPARE(run.output, QByteArray("ADDRESS,0,1,one.tlv\n     $P\n     START\n"
                                    "INSTRUCTIONS,0,3,800,one.tlv\n     mov\n     @A\n"
                                    "DATA,LOCAL,$P,0,two.tlv\n     1\n     @B\n     INT\n"
                                    "DATA,LOCAL,$P,1,two.tlv\n     2\n     @A\n     INT\n"
                                    "ENDPROC,$P,1,2,two.tlv\n"
                                    "INSTRUCTIONS,1,3,700,two.tlv\n     add\n     @B\n"));
}

QTEST_GUILESS_MAIN(TestTranslation)
#include "tst_translation.moc"
