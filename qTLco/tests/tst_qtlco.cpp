// The linker program end to end: command line, link checks with their
// diagnostic lines, operand resolution and the program file byte for byte.
#include "childprocess.h"
#include "fullfilesystem.h"
#include "linkfixture.h"
#include "signalwaiter.h"
#include "tempdir.h"

#include <QtTest>

#include <csignal>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace linktest;

namespace {

// File name in the expected records; the fixture pieces below write the same name into their
// headers, so the two must be changed together.
const QByteArray T = "t.tlv";

// Fixture pieces in the compact notation of p1().
QString G(const QString &name, int line, const QString &type = QStringLiteral("INT"), int length = 1,
          const QString &values = QString())
{
    // The name goes into both the header and the first member line. Values are split at single
    // blanks into one member line each: "1 2 3" adds three. Without values the block ends at the
    // closing bracket.
    QString s = QStringLiteral("DATA,GLOBAL,0,%1,%2,t.tlv|.%2|.%3|.[|.%4|.]").arg(line).arg(name, type).arg(length);
    if (!values.isEmpty())
        s += QStringLiteral("|.") + values.split(QLatin1Char(' ')).join(QStringLiteral("|."));
    return s;
}
QString Lab(const QString &label, int line) { return QStringLiteral("ADDRESS,0,%1,t.tlv|.%2").arg(line).arg(label); }
// The START member is what makes a label a procedure that can own private data; with Lab alone
// such data are refused with E120.
QString Proc(const QString &label, int line) { return Lab(label, line) + QStringLiteral("|.START"); }
QString End(const QString &label, int line) { return QStringLiteral("ENDPROC,%1,0,%2,t.tlv").arg(label).arg(line); }
// Unlike the other pieces, private data carry their source line as the first member, not in the
// header. The header names the owning procedure and the frame position. The length is fixed at 1.
QString Loc(const QString &proc, int position, int line, const QString &name, const QString &type = QStringLiteral("INT"))
{
    return QStringLiteral("DATA,LOCAL,%1,%2,t.tlv|.%3|.%4|.%5|.[|.1|.]").arg(proc).arg(position).arg(line).arg(name, type);
}
// Opcode and mnemonic are given separately and nothing here ties them together. The number goes
// into the program file, while the mnemonic turns up in the diagnostics.
QString Ins(int op, int line, const QString &mnemonic, const QStringList &operands = {})
{
    QString s = QStringLiteral("INSTRUCTIONS,0,%1,%2,t.tlv|.%3").arg(line).arg(op).arg(mnemonic);
    for (const QString &o : operands)
        s += QStringLiteral("|.") + o;
    return s;
}
// The default publication contains its quotation marks, as they are part of the member's text and
// are carried into the program file. The direction is passed as it stands, so rows can try
// spellings such as "sn".
QString Att(const QString &datum, const QString &direction, int first, int count, int line,
            const QString &publication = QStringLiteral("\"Pub\""))
{
    return QStringLiteral("ATTACH,%1,t.tlv|.ATTACH|.%2|.%3|.%4|.%5|.%6")
        .arg(line).arg(datum, direction).arg(first).arg(count).arg(publication);
}
QString Ntf(const QString &datum, int line) { return QStringLiteral("NOTIFY,0,%1,t.tlv|.NOTIFY|.%2").arg(line).arg(datum); }
QString err(int line, const QString &text) { return QStringLiteral("linker error;%1;t.tlv;%2").arg(line).arg(text); }

QByteArray join(const QStringList &pieces) { return p1(pieces.join(QLatin1Char('|'))); }

} // namespace

// Nearly all tests build an input from the pieces above, run the real linker program on it and
// compare the diagnostics, the exit code or the bytes written. Rows that change an expected text
// or record here describe a change that users of the program file will see.
class TestQTLco : public QObject
{
    Q_OBJECT

private slots:
    void emptyLinkWritesHeaderOnly();
    void commandLine_data();
    void commandLine();
    void linkChecks_data();
    void linkChecks();
    void sameInputTwiceFails();
    void diagnosticLinesOnStandardError();
    void operandResolution_data();
    void operandResolution();
    void programFile_data();
    void programFile();
    void failedLinkStillWritesCompleteFile();
    void unwritableOutputFails_data();
    void unwritableOutputFails();
    void fullDiskKeepsOlderProgram_data();
    void fullDiskKeepsOlderProgram();
    void interruptedLinkLeavesNothingBehind();
    void missingInputFails();
    void inputWithoutRecordsFails_data();
    void inputWithoutRecordsFails();
    void malformedInputNeverCrashes_data();
    void malformedInputNeverCrashes();
};

void TestQTLco::emptyLinkWritesHeaderOnly()
{
    const LinkRun run = link({}, {}, QStringLiteral("tl.o"));
    QVERIFY(!run.crashed);
    QCOMPARE(run.exitCode, 0);
    // The smallest program file is 35 bytes: seven fields, each a tag byte and a 32-bit number
    // with the low byte first. Tag 0f comes before 0e, and the last field, the entry, is -1 when
    // there is none.
    QCOMPARE(run.program.toHex(' '),
             QByteArray("0b 00 00 00 00 0c 00 00 00 00 0d 00 00 00 00 0f 00 00 00 00 0e 00 00 00 00 "
                        "0a 00 00 00 00 10 ff ff ff ff"));
    QCOMPARE(run.standardError, QStringLiteral("Object Set \"tl.o\"\n0  Errors Pass 2\n"));
}

void TestQTLco::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("output");
    // The count shows how the arguments were shared out: had the output name been taken for an
    // input, or an input for the output, it would not fit.
    QTest::addColumn<int>("globals"); // global data linked from a.p1 (one datum) and b.p1 (one datum)

    QTest::newRow("-o joined") << QStringList{"-oname.co", "a.p1"} << "name.co" << 1;
    QTest::newRow("-o then name") << QStringList{"-o", "name.co", "a.p1", "b.p1"} << "name.co" << 2;
    QTest::newRow("-o last uses default") << QStringList{"a.p1", "-o"} << "tl.o" << 1;
    // A single character joined to -o is not used as a name; the next argument without a dash
    // becomes the output.
    QTest::newRow("one char after -o dropped") << QStringList{"-ox", "name.co", "a.p1"} << "name.co" << 1;
    // The search for the output name goes on past -v, so b.p1 is the only input left.
    QTest::newRow("dash argument skipped") << QStringList{"-o", "-v", "name.co", "b.p1"} << "name.co" << 1;
    QTest::newRow("other options ignored") << QStringList{"-v", "a.p1", "-Ifoo", "b.p1"} << "tl.o" << 2;
}

void TestQTLco::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, output);
    QFETCH(int, globals);
    const LinkRun run = link({{"a.p1", join({G("@A", 1)})}, {"b.p1", join({G("@B", 1)})}}, arguments, output);
    QVERIFY(!run.crashed);
    QCOMPARE(run.exitCode, 0);
    QVERIFY(run.programExists);
    // The first field of the header is tag 11 with the number of global data.
    QCOMPARE(run.program.left(5), Pack().u8(11).i32(globals).data());
    QVERIFY(run.standardError.startsWith(QStringLiteral("Object Set \"%1\"\n").arg(output)));
}

void TestQTLco::linkChecks_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QStringList>("errors");

    const QString dup107 = QStringLiteral("E107: Duplicated Data Global");
    // A refused attachment is never joined to its datum, so the rows below expect this line after
    // the one that gives the reason.
    const QString e132 = QStringLiteral("E132: pds links without a home @A");

    QTest::newRow("clean program") << join({G("@A", 1), Proc("$p", 2), Ins(800, 3, "MOV", {"@X", "@A"}),
                                            Loc("$p", 0, 4, "@X"), End("$p", 5)})
                                   << QStringList();
    QTest::newRow("three globals of one name") << join({G("@A", 1), G("@A", 2), G("@A", 3)})
                                               << QStringList{err(2, dup107), err(3, dup107), err(3, dup107)};
    // Two different names may not share a frame position in one procedure, and in the next row one
    // name may not take two positions. Both clashes carry the same number, E106.
    QTest::newRow("private data on one frame position")
        << join({Proc("$p", 1), Loc("$p", 0, 5, "@X"), Loc("$p", 0, 6, "@Y"), End("$p", 7)})
        << QStringList{err(6, "E106: Duplicated Data Local")};
    QTest::newRow("private data of one name")
        << join({Proc("$p", 1), Loc("$p", 0, 5, "@X"), Loc("$p", 1, 6, "@X"), End("$p", 7)})
        << QStringList{err(6, "E106: Duplicated Data Local")};
    // Private names need to be unique only inside their own procedure.
    QTest::newRow("same private name in two procedures")
        << join({Proc("$p", 1), Loc("$p", 0, 2, "@X"), End("$p", 3), Proc("$q", 4), Loc("$q", 0, 5, "@X"), End("$q", 6)})
        << QStringList();
    QTest::newRow("two labels of one name") << join({Lab("$a", 1), Lab("$a", 2)})
                                            << QStringList{err(2, "E108: Duplicated Address Label $a")};
    QTest::newRow("no type word") << p1("DATA,GLOBAL,0,7,@A,t.tlv|.@A|.THING|.[|.1|.]")
                                  << QStringList{err(7, "E100: not data type reflected")};
    // The expected text holds a backslash before each inner quotation mark because Qt's quoted
    // output escapes them; only the outer pair is taken off.
    QTest::newRow("missing [") << p1("DATA,GLOBAL,0,7,@A,t.tlv|.@A|.INT|.1|.]")
                               << QStringList{err(7, "E101: missing data array marker \\\"[\\\"")};
    QTest::newRow("length not numeric") << p1("DATA,GLOBAL,0,7,@A,t.tlv|.@A|.INT|.[|.x|.]")
                                        << QStringList{err(7, "E102: array length does not resolve to numeric length")};
    QTest::newRow("missing ]") << p1("DATA,GLOBAL,0,7,@A,t.tlv|.@A|.INT|.[|.1|.x")
                               << QStringList{err(7, "E103: missing data array marker \\\"]\\\"")};
    // The number does not fit 32 bits, yet it is reported as too long and not as non-numeric.
    QTest::newRow("length above limit") << p1("DATA,GLOBAL,0,7,@A,t.tlv|.@A|.INT|.[|.99999999999|.]")
                                        << QStringList{err(7, "E104: data length above 1048576 elements")};
    // RULES is a valid type for global data but not for a private datum with its own values.
    QTest::newRow("private RULES refused")
        << join({Proc("$p", 1), Loc("$p", 0, 5, "@R", "RULES"), End("$p", 6)})
        << QStringList{err(5, "E100: not data type reflected")};
    // A private reference has its type word between the brackets, where a datum with own values
    // has its length. The types allowed differ too: SHORT is refused here, RULES is accepted in
    // the next row.
    QTest::newRow("reference SHORT refused")
        << join({Proc("$p", 1), "DATA,LOCAL,$p,0,t.tlv|.5|.@R|.[|.SHORT|.]", End("$p", 6)})
        << QStringList{err(5, "E100: not data type reflected")};
    QTest::newRow("reference RULES accepted")
        << join({Proc("$p", 1), "DATA,LOCAL,$p,0,t.tlv|.5|.@R|.[|.RULES|.]", End("$p", 6)}) << QStringList();
    QTest::newRow("reference without ]")
        << join({Proc("$p", 1), "DATA,LOCAL,$p,0,t.tlv|.5|.@R|.[|.INT|.x", End("$p", 6)})
        << QStringList{err(5, "E103: missing data array marker \\\"]\\\"")};
    QTest::newRow("label without members") << p1("ADDRESS,0,4,t.tlv") << QStringList{err(4, "E110: Missing Members")};
    // The notifier is kept after the first error and, having no datum name, then finds no datum
    // either: two lines for one fault in the input.
    QTest::newRow("notifier without datum line")
        << p1("NOTIFY,0,4,t.tlv|.NOTIFY")
        << QStringList{err(4, "E110: Missing Members"), err(4, "E140: Notifier without a home")};
    // Header and five members make six lines; the publication is the one left out. Only E110 is
    // expected, with no E132 after it.
    QTest::newRow("attachment of six lines") << join({G("@A", 1), "ATTACH,4,t.tlv|.ATTACH|.@A|.PO|.0|.1"})
                                             << QStringList{err(4, "E110: Missing Members")};
    QTest::newRow("attachment without direction") << join({G("@A", 1), "ATTACH,4,t.tlv|.ATTACH|.@A|.|.0|.1|.\"P\""})
                                                  << QStringList{err(4, "E111: Missing PO or SN")};
    QTest::newRow("private datum without procedure") << join({Loc("$nohome", 0, 5, "@X")})
                                                     << QStringList{err(5, "E120: Local Data Without a home")};
    // The label exists, but without START it is no procedure and cannot own the datum.
    QTest::newRow("private datum of a plain label")
        << join({Lab("$p", 1), Loc("$p", 0, 5, "@X")}) << QStringList{err(5, "E120: Local Data Without a home")};
    QTest::newRow("attachment of 0 articles") << join({G("@A", 1, "INT", 3), Att("@A", "SN", 0, 0, 4)})
                                              << QStringList{err(4, "E130: pds link is 0 length"), err(4, e132)};
    QTest::newRow("attachment longer than datum")
        << join({G("@A", 1, "INT", 3), Att("@A", "SN", 0, 4, 4)})
        << QStringList{err(4, "E131: pds links size too large for data length"), err(4, e132)};
    // A PO range is written from its first element on: it must end inside
    // the datum. An SN range lands at the datum's element 0: the datum needs
    // only its count.
    QTest::newRow("PO range past datum end")
        << join({G("@A", 1, "INT", 3), Att("@A", "PO", 2, 2, 4)})
        << QStringList{err(4, "E133: pds link range outside data length"), err(4, e132)};
    // The range 2 to 3 would pass the end of a datum of 3 elements, but for SN only the count of 2
    // is held against the length.
    QTest::newRow("SN range beyond the datum's length")
        << join({G("@A", 1, "INT", 3), Att("@A", "SN", 2, 2, 4)}) << QStringList();
    // The limit case: a count of 4 in a datum of 4 is accepted, whatever the first element is.
    QTest::newRow("SN range of the datum's length far into the name")
        << join({G("@S", 1, "INT", 4), Att("@S", "SN", 4, 4, 4)}) << QStringList();
    // With SN the count alone is too large, hence E131 and not the range error E133.
    QTest::newRow("SN range longer than the datum")
        << join({G("@A", 1, "INT", 3), Att("@A", "SN", 4, 4, 4)})
        << QStringList{err(4, "E131: pds links size too large for data length"), err(4, e132)};
    // A negative first element is refused for SN as well, although its position is otherwise not
    // compared with the datum.
    QTest::newRow("attachment before first element")
        << join({G("@A", 1, "INT", 3), Att("@A", "SN", -1, 1, 4)})
        << QStringList{err(4, "E133: pds link range outside data length"), err(4, e132)};
    // The limit case for PO: 0 + 3 ends exactly at the length of 3.
    QTest::newRow("attachment of the whole datum") << join({G("@A", 1, "INT", 3), Att("@A", "PO", 0, 3, 4)})
                                                   << QStringList();
    // A datum takes one attachment. The first one read keeps it, and the second is reported as
    // homeless even though its range is valid.
    QTest::newRow("second attachment of one datum")
        << join({G("@A", 1, "INT", 3), Att("@A", "SN", 0, 1, 4), Att("@A", "PO", 1, 1, 5)}) << QStringList{err(5, e132)};
    QTest::newRow("attachment of unknown datum") << join({Att("@B", "SN", 0, 1, 4)})
                                                 << QStringList{err(4, "E132: pds links without a home @B")};
    QTest::newRow("notifier of unknown datum") << join({Ntf("@B", 6)}) << QStringList{err(6, "E140: Notifier without a home")};
    // Two lines from one operand: it is not found, and the unresolved operand that takes its place
    // then fails the check of the first argument. The wide gap before MOV is the indentation of
    // the member line, which is kept in the message.
    QTest::newRow("unknown operand") << join({Ins(800, 7, "MOV", {"@nope", "5"})})
                                     << QStringList{err(7, "Un-known argument for (@nope)     MOV"),
                                                    err(7, "First Argument Must be data access      MOV")};
    QTest::newRow("unknown label operand") << join({Lab("$a", 1), Ins(10, 7, "GOTO", {"$b"})})
                                           << QStringList{err(7, "Un-known argument for ($b)     GOTO"),
                                                          err(7, "First Argument Must be address      GOTO")};
    // The datum itself is found, so only the kind of the argument is reported, unlike the row
    // before.
    QTest::newRow("jump to a datum") << join({G("@A", 1), Ins(10, 7, "GOTO", {"@A"})})
                                     << QStringList{err(7, "First Argument Must be address      GOTO")};
    // The timer takes a label as first argument, which the jump rows above also need but the data
    // instructions refuse.
    QTest::newRow("timer on a label") << join({Lab("$t", 1), Ins(904, 7, "MULTI_TIMER", {"$t", "100"})}) << QStringList();
    QTest::newRow("data instruction on a constant") << join({Ins(700, 7, "ADD", {"1", "2"})})
                                                    << QStringList{err(7, "First Argument Must be data access      ADD")};
    // An opcode the linker does not know is reported only when it has an operand to check; the
    // next row, without operands, links without errors.
    QTest::newRow("opcode outside the table") << join({Ins(999, 7, "FOO", {"1"})})
                                              << QStringList{err(7, "First Argument unknown     FOO")};
    QTest::newRow("opcode outside the table without operands") << join({Ins(999, 7, "FOO")}) << QStringList();
    QTest::newRow("return with an operand") << join({Ins(12, 7, "RETURN", {"5"})}) << QStringList();
    // The datum's block ends at the empty line, so the type word after it no longer belongs to it
    // and is missed.
    QTest::newRow("empty line cuts a block") << p1("DATA,GLOBAL,0,1,@A,t.tlv|.@A||.INT|.[|.1|.]")
                                             << QStringList{err(1, "E100: not data type reflected")};
    // The dollar sign and 2000 letters make 2001 bytes, above the 1999 allowed.
    QTest::newRow("label longer than a program file carries")
        << join({Lab("$" + QString(2000, 'x'), 3)}) << QStringList{err(3, "E105: name longer than 1999 bytes")};
}

// Each row is also held to the rules shared by all links: status 1 as soon as there is one
// diagnostic, a program file in either case, and a closing count equal to the number of diagnostic
// lines.
void TestQTLco::linkChecks()
{
    QFETCH(QByteArray, input);
    QFETCH(QStringList, errors);
    const LinkRun run = linkOne(input);
    QVERIFY(!run.crashed);
    QCOMPARE(run.errorLines(), errors);
    QCOMPARE(run.exitCode, errors.isEmpty() ? 0 : 1);
    QVERIFY(run.programExists);
    QVERIFY(run.standardError.endsWith(QStringLiteral("\n%1  Errors Pass 2\n").arg(errors.size())));
}

// Naming one file twice links its content twice. The clashes are reported at the same source lines
// as the originals, since both copies carry the same header.
void TestQTLco::sameInputTwiceFails()
{
    const QByteArray input = join({G("@A", 1), Lab("$a", 2), Ins(12, 3, "RETURN")});
    const LinkRun run = link({{"t.p1", input}}, {"-oout.co", "t.p1", "t.p1"});
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.errorLines(), (QStringList{err(1, "E107: Duplicated Data Global"),
                                            err(2, "E108: Duplicated Address Label $a")}));
    // Two of everything, the second label addressing the second instruction.
    QCOMPARE(run.program.left(35), Pack().header(2, 0, 2, 0, 0, 2, -1).data());
}

void TestQTLco::diagnosticLinesOnStandardError()
{
    // The whole standard error, byte for byte: the debug lines and one
    // diagnostic line in Qt's quoted form.
    const QByteArray input = join({G("@A", 1), G("@A", 2)});
    // The exact comparison also guards the order: the output name comes first, the number of
    // errors last.
    const LinkRun run = link({{"t.p1", input}}, {"-o", "out.co", "t.p1"});
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.standardError, QStringLiteral("Object Set \"out.co\"\n"
                                               "\"linker error;2;t.tlv;E107: Duplicated Data Global\"\n"
                                               "1  Errors Pass 2\n"));
}

void TestQTLco::operandResolution_data()
{
    // Operands are joined by "|.", so a row can hold several. In the expected bytes 100 marks a
    // private datum, 101 a global one, 102 a label, 103 an integer, 105 an index and 106 an
    // operand that was not resolved.
    QTest::addColumn<QString>("operands");
    QTest::addColumn<bool>("insideProcedure");
    QTest::addColumn<QByteArray>("expected"); // the operands' bytes
    QTest::addColumn<QStringList>("errors");

    QTest::newRow("no operand") << "" << false << QByteArray() << QStringList();
    QTest::newRow("integer") << "5" << false << Pack().operand(103, 5).data() << QStringList();
    // The blank between sign and digits is accepted. A minus with no digits, in the next row,
    // counts as 0 and gives no error.
    QTest::newRow("negative integer") << "- 12" << false << Pack().operand(103, -12).data() << QStringList();
    QTest::newRow("minus alone") << "-" << false << Pack().operand(103, 0).data() << QStringList();
    QTest::newRow("digit and point") << "5." << false << Pack().doubleOperand(5.0).data() << QStringList();
    // The text is read in single precision and then widened, so the file holds the double nearest
    // to 1.1f and not 1.1 itself.
    QTest::newRow("float kept single") << "1.1" << false << Pack().doubleOperand(double(1.1f)).data() << QStringList();
    QTest::newRow("point first") << ".25" << false << Pack().doubleOperand(0.25).data() << QStringList();
    // The label $end stands after the only instruction and resolves to 1; $p stands before it and
    // resolves to 0.
    QTest::newRow("label") << "$end" << false << Pack().operand(102, 1).data() << QStringList();
    QTest::newRow("procedure label") << "$p" << true << Pack().operand(102, 0).data() << QStringList();
    QTest::newRow("global datum") << "@G" << true << Pack().operand(101, 0).data() << QStringList();
    // Inside $p the private @X is found before the global one, and the value written is its frame
    // position 3. The next row has the same name after the procedure's end, where it means the
    // second global datum, number 1.
    QTest::newRow("private hides global") << "@X" << true << Pack().operand(100, 3).data() << QStringList();
    QTest::newRow("global outside procedure") << "@X" << false << Pack().operand(101, 1).data() << QStringList();
    // The opening bracket becomes an operand of its own with value -1, followed by the index. The
    // closing bracket leaves nothing in the file, so four member lines give three operands.
    QTest::newRow("index") << "@G|.[|.2|.]" << false
                           << Pack().operand(101, 0).operand(105, -1).operand(103, 2).data() << QStringList();
    // Reading stops at the first operand that is not found: the 5 after it is missing from the
    // expected bytes and from the operand count.
    QTest::newRow("unknown datum stops") << "@nope|.5" << false << Pack().operand(106, -1).data()
                                         << QStringList{err(9, "Un-known argument for (@nope)     PRINT")};
    // The operand is trimmed before it is looked up, which is why the message shows empty
    // parentheses.
    QTest::newRow("blank operand line") << "   |.5" << false << Pack().operand(106, -1).data()
                                        << QStringList{err(9, "Un-known argument for ()     PRINT")};
    // Operands read before the failing one are kept.
    QTest::newRow("other first character") << "5|.abc" << false << Pack().operand(103, 5).operand(106, -1).data()
                                           << QStringList{err(9, "Un-known argument for (abc)     PRINT")};
    // The datum exists, but in $q; names are not looked up in other procedures.
    QTest::newRow("private datum of another procedure") << "@Y" << true << Pack().operand(106, -1).data()
                                                        << QStringList{err(9, "Un-known argument for (@Y)     PRINT")};
}

void TestQTLco::operandResolution()
{
    QFETCH(QString, operands);
    QFETCH(bool, insideProcedure);
    QFETCH(QByteArray, expected);
    QFETCH(QStringList, errors);

    // PRINT is used because it adds no line about its first argument, so the diagnostics show the
    // resolution alone.
    QString instruction = QStringLiteral("INSTRUCTIONS,0,9,1001,t.tlv|.PRINT");
    if (!operands.isEmpty())
        instruction += QStringLiteral("|.") + operands;
    // The same instruction goes before or after the end of $p. The unused place becomes an empty
    // piece between two blocks, where it cuts nothing. @G and @X are global data 0 and 1, and @Y
    // belongs to a later procedure on purpose.
    const QByteArray input = join({G("@G", 1), G("@X", 2), Proc("$p", 3), insideProcedure ? instruction : QString(),
                                   Loc("$p", 3, 4, "@X"), End("$p", 5), insideProcedure ? QString() : instruction,
                                   Lab("$end", 10), Proc("$q", 11), Loc("$q", 0, 12, "@Y"), End("$q", 13)});
    const LinkRun run = linkOne(input);
    QCOMPARE(run.errorLines(), errors);
    // An operand takes 12 bytes in the file, so the expected bytes also give the count that the
    // instruction record must state.
    const int count = expected.size() / 12;
    const QByteArray record = Pack().instruction(1001, 0, 0, 9, T, count).bytes(expected);
    // Instructions come last in the program file and there is just one, so its record must be the
    // end of the file.
    QVERIFY2(run.program.endsWith(record), hexDump(run.program.right(record.size())).constData());
}

void TestQTLco::programFile_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");

    // The example of the compiler's documentation, as hex.
    QTest::newRow("example program")
        << p1("DATA,GLOBAL,0,2,@COUNT,prog.tlv|.@COUNT|.INT|.[|.1|.]|.10|ADDRESS,0,3,prog.tlv|.$init|.START|"
              "INSTRUCTIONS,0,5,800,prog.tlv|.MOV|.@TMP|.@COUNT|DATA,LOCAL,$init,0,prog.tlv|.4|.@TMP|.INT|.[|.1|.]|.6|"
              "ENDPROC,$init,1,6,prog.tlv|DEFINE,LIMIT,10,prog.tlv")
        << QByteArray::fromHex(
               // header: 1 datum, 1 procedure with private data, 1 label, 0 notifiers,
               // 0 attachments, 1 instruction, no entry
               "0b01000000 0c01000000 0d01000000 0f00000000 0e00000000 0a01000000 10ffffffff"
               // @COUNT: tag, NotifyWhen, abs, rel, line, Atype, length, name and file lengths, notifiers
               "01 0a 00000000 00000000 02000000 02 01000000 06000000 08000000 00000000"
               "0a000000 40434f554e54 70726f672e746c76"
               // $init: abs, rel, line, name and file lengths, one private datum
               "03 00000000 00000000 03000000 05000000 08000000 01000000 24696e6974 70726f672e746c76"
               // @TMP: own values, position 0, line 4, INT, label length 4, length 1, label, value 6
               "01 00000000 04000000 02 04000000 01000000 40544d50 06000000"
               // MOV @TMP, @COUNT: opcode 800, abs 0, rel 0, line 5, file, two operands
               "04 20030000 00000000 00000000 05000000 08000000 02000000 70726f672e746c76"
               "64000000 00000000 00000000 65000000 00000000 00000000");

    // One global datum and nothing else; each row below copies this header and appends its own
    // record.
    const Pack none = Pack().header(1, 0, 0, 0, 0, 0, -1);
    QTest::newRow("INT missing values are zero")
        << join({G("@A", 1, "INT", 5, "1 2 3")})
        << Pack(none).global(10, 0, 0, 1, 2, 5, "@A", T, 0).i32(1).i32(2).i32(3).i32(0).i32(0).names().data();
    // The stated length decides how many values are written, not the number of values given: 6 and
    // 7 are left out.
    QTest::newRow("INT values beyond length dropped")
        << join({G("@A", 1, "INT", 5, "1 2 3 4 5 6 7")})
        << Pack(none).global(10, 0, 0, 1, 2, 5, "@A", T, 0).i32(1).i32(2).i32(3).i32(4).i32(5).names().data();
    // LONG shares type 2 with INT. A fraction is cut off, text counts as 0, and -2147483649 keeps
    // its low 32 bits, which read as 2147483647.
    QTest::newRow("INT from float and text") << join({G("@A", 1, "LONG", 3, "1.7 abc -2147483649")})
                                             << Pack(none).global(10, 0, 0, 1, 2, 3, "@A", T, 0).i32(1).i32(0)
                                                    .i32(2147483647).names().data();
    // Only the low byte is kept: -3 becomes fd, and 300 - 256 leaves 44.
    QTest::newRow("CHAR low byte") << join({G("@A", 1, "CHAR", 2, "-3 300")})
                                   << Pack(none).global(10, 0, 0, 1, 0, 2, "@A", T, 0).u8(0xfd).u8(44).names().data();
    // 70000 - 65536 leaves 4464.
    QTest::newRow("SHORT low 16 bits") << join({G("@A", 1, "SHORT", 2, "70000 -1")})
                                       << Pack(none).global(10, 0, 0, 1, 1, 2, "@A", T, 0).i16(4464).i16(-1).names().data();
    QTest::newRow("SHORTINT is SHORT") << join({G("@A", 1, "SHORTINT", 1, "7")})
                                       << Pack(none).global(10, 0, 0, 1, 1, 1, "@A", T, 0).i16(7).names().data();
    QTest::newRow("POINTER is INT") << join({G("@A", 1, "POINTER", 1, "7")})
                                    << Pack(none).global(10, 0, 0, 1, 2, 1, "@A", T, 0).i32(7).names().data();
    // REAL is written in single precision as type 3; 1e300 is beyond its range and becomes
    // infinity.
    QTest::newRow("FLOAT single") << join({G("@A", 1, "REAL", 2, "1.1 1e300")})
                                  << Pack(none).global(10, 0, 0, 1, 3, 2, "@A", T, 0).f32(1.1f)
                                         .f32(std::numeric_limits<float>::infinity()).names().data();
    QTest::newRow("DOUBLE") << join({G("@A", 1, "DOUBLE", 2, "1.1 -2")})
                            << Pack(none).global(10, 0, 0, 1, 4, 2, "@A", T, 0).f64(1.1).f64(-2).names().data();
    // RULES data have record tag 20 instead of 10 and take one byte per element.
    QTest::newRow("RULES") << join({G("@A", 1, "RULES", 2, "1")})
                           << Pack(none).global(20, 0, 0, 1, 0, 2, "@A", T, 0).u8(1).u8(0).names().data();
    // The text is stored with the five blanks of its indentation and its quotation marks: 5 + 10
    // gives the length of 15. No length is written in the input.
    QTest::newRow("ASC keeps blanks and quotes") << p1("DATA,GLOBAL,4,1,@S,t.tlv|.@S|.ASC|.\"hi there\"")
                                                 << Pack(none).global(10, 0, 4, 1, 7, 15, "@S", T, 0)
                                                        .str("     \"hi there\"").names().data();
    // A length of 0 is accepted: the record has no value bytes and its names follow at once.
    QTest::newRow("array without values") << join({G("@A", 1, "INT", 0)})
                                          << Pack(none).global(10, 0, 0, 1, 2, 0, "@A", T, 0).names().data();

    // The file name becomes empty, with length 0, and the rest of the block is read as usual.
    QTest::newRow("header without file name") << p1("DATA,GLOBAL,0,3,@A|.@A|.INT|.[|.1|.]|.4")
                                              << Pack(none).global(10, 0, 0, 3, 2, 1, "@A", "", 0).i32(4).names().data();
    // Type and length were read before the error and stay, but the values after it are not taken:
    // both elements are 0 and the 5 is lost.
    QTest::newRow("missing ] keeps type and length") << p1("DATA,GLOBAL,0,1,@A,t.tlv|.@A|.SHORT|.[|.2|.x|.5")
                                                     << Pack(none).global(10, 0, 0, 1, 1, 2, "@A", T, 0).i16(0).i16(0)
                                                            .names().data();
    // With no type the length is not read either, so the 2 and the value 5 leave no trace in the
    // record.
    QTest::newRow("no type word gives type 0 length 0") << p1("DATA,GLOBAL,0,1,@A,t.tlv|.@A|.THING|.[|.2|.]|.5")
                                                        << Pack(none).global(10, 0, 0, 1, 0, 0, "@A", T, 0).names().data();
    // The notifier is entered in both data of that name, yet the header counts it once.
    QTest::newRow("notifier of a datum defined twice")
        << join({G("@A", 1), G("@A", 2), Ntf("@A", 3), Ins(12, 4, "RETURN")})
        << Pack().header(2, 0, 0, 1, 0, 1, -1).global(10, 0, 0, 1, 2, 1, "@A", T, 1).i32(0).names().i32(0)
               .global(10, 1, 0, 2, 2, 1, "@A", T, 1).i32(0).names().i32(0).instruction(12, 0, 0, 4, T, 0).data();
    // The number stored for a notifier is the count of instructions read before it, here 0 and 1.
    QTest::newRow("notifiers in reading order")
        << join({G("@A", 1), Ntf("@A", 2), Ins(12, 3, "RETURN"), Ntf("@A", 4), Ins(12, 5, "RETURN")})
        << Pack().header(1, 0, 0, 2, 0, 2, -1).global(10, 0, 0, 1, 2, 1, "@A", T, 2).i32(0).names().i32(0).i32(1)
               .instruction(12, 0, 0, 3, T, 0).instruction(12, 1, 0, 5, T, 0).data();

    // The header counts three attachments although only two are written, the second one of @A
    // being refused. Each record follows directly after its datum. The direction is accepted in
    // small letters, and quotation marks in the publication are kept.
    QTest::newRow("attachments, a refused one counted")
        << join({G("@A", 1, "INT", 3), G("@B", 2), Att("@A", "PO", 1, 2, 3, "\"Pub.A\""), Att("@A", "SN", 0, 1, 4),
                 Att("@B", "sn", 0, 1, 5, "B")})
        << Pack().header(2, 0, 0, 0, 3, 0, -1)
               .global(10, 0, 0, 1, 2, 3, "@A", T, 0).i32(0).i32(0).i32(0).names()
               .attachment(0, 1, 2, true, 3, "\"Pub.A\"", T)
               .global(10, 1, 0, 2, 2, 1, "@B", T, 0).i32(0).names()
               .attachment(1, 0, 1, false, 5, "B", T).data();

    // The input gives the positions 1, 2, 0 and the file must hold 0, 1, 2. The reference @R has
    // no values of its own and is written with length 0. The text has 5 + 4 = 9 bytes, and @V is
    // filled up with a zero.
    QTest::newRow("private data in frame order")
        << join({Proc("$p", 1), Ins(12, 2, "RETURN"), Lab("$q", 3),
                 "DATA,LOCAL,$p,1,t.tlv|.7|.@R|.[|.CHAR|.]",
                 "DATA,LOCAL,$p,2,t.tlv|.6|.@T|.ASC|.\"ab\"",
                 "DATA,LOCAL,$p,0,t.tlv|.5|.@V|.SHORT|.[|.2|.]|.-1",
                 End("$p", 8)})
        << Pack().header(0, 1, 2, 0, 0, 1, -1)
               .label(0, 0, 1, "$p", T, 3)
               .local(true, 0, 5, 1, "@V", 2).i16(-1).i16(0)
               .local(false, 1, 7, 0, "@R", 0)
               .local(true, 2, 6, 7, "@T", 9).str("     \"ab\"")
               .label(1, 0, 3, "$q", T, 0)
               .instruction(12, 0, 0, 2, T, 0).data();

    // $MAIN_LOOP counts as a main label in spite of its capitals and longer name, and the later
    // one wins. It stands after one instruction, so the entry is 1; $other plays no part.
    QTest::newRow("entry is the last main label")
        << join({Lab("$main", 1), Ins(12, 2, "RETURN"), Lab("$MAIN_LOOP", 3), Ins(12, 4, "RETURN"), Lab("$other", 5)})
        << Pack().header(0, 0, 3, 0, 0, 2, 1)
               .label(0, 0, 1, "$main", T, 0).label(1, 0, 3, "$MAIN_LOOP", T, 0).label(2, 0, 5, "$other", T, 0)
               .instruction(12, 0, 0, 2, T, 0).instruction(12, 1, 0, 4, T, 0).data();
}

// Diagnostics and exit code are not compared here, because some rows, such as the one with a
// missing bracket, are failed links whose file must still have the expected bytes.
void TestQTLco::programFile()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    const LinkRun run = linkOne(input);
    QVERIFY(!run.crashed);
    QVERIFY2(run.program == expected,
             ("got\n" + hexDump(run.program) + "expected\n" + hexDump(expected)).constData());
}

void TestQTLco::failedLinkStillWritesCompleteFile()
{
    // An older program file of that name is replaced.
    const LinkRun run = link({{"t.p1", join({G("@A", 1), Ins(800, 2, "MOV", {"@B"})})}, {"out.co", "older"}},
                             {"-oout.co", "t.p1"});
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.files, (QStringList{"out.co", "t.p1"})); // no temporary file left behind
    // The operand that was not found is written as 106 with value -1, so the record keeps its full
    // size and the instruction count stays right.
    QCOMPARE(run.program, Pack().header(1, 0, 0, 0, 0, 1, -1).global(10, 0, 0, 1, 2, 1, "@A", T, 0).i32(0).names()
                              .instruction(800, 0, 0, 2, T, 1).operand(106, -1).data());
}

void TestQTLco::unwritableOutputFails_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("message");
    // This device can be opened, but each write to it fails for lack of space; the next row
    // already fails when the file is opened. The two give different messages.
    QTest::newRow("full device") << "/dev/full" << "\"linker error;0;/dev/full;E151: program file cannot be written\"\n";
    QTest::newRow("missing folder") << "nofolder/out.co" << "Error Cannot open  \"nofolder/out.co\"\n";
}

void TestQTLco::unwritableOutputFails()
{
    QFETCH(QString, output);
    QFETCH(QString, message);
    const LinkRun run = link({{"t.p1", join({G("@A", 1)})}}, {"-o" + output, "t.p1"});
    QVERIFY(!run.crashed);
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.standardError.contains(message), qPrintable(run.standardError));
    // The device must still be a device after the link: a linker that renames its finished file
    // over the output would have put a regular file there.
    QVERIFY(QFileInfo(QStringLiteral("/dev/full")).exists() && !QFileInfo(QStringLiteral("/dev/full")).isFile());
}

void TestQTLco::fullDiskKeepsOlderProgram_data()
{
    QTest::addColumn<int>("length");
    // A small program fits the stream's buffer: it is written only at the end.
    QTest::newRow("small program") << 1;
    // 20000 INT values are 80000 bytes, enough for writing to fail in the middle of the link and
    // not just at its end.
    QTest::newRow("program beyond the buffer") << 20000;
}

void TestQTLco::fullDiskKeepsOlderProgram()
{
    QFETCH(int, length);
    tarntest::FullFilesystem fs;
    // A full file system cannot be set up everywhere, so the test is skipped with the reason
    // given.
    if (!fs.isValid())
        QSKIP(qPrintable(fs.reason()));
    // The input and the older program are written before the space is used up, so that only the
    // linker's own writes fail.
    QVERIFY(!fs.write("t.p1", join({G("@A", 1, QStringLiteral("INT"), length)})).isEmpty());
    QFile older(fs.write("out.co", "older program"));
    QVERIFY(fs.fill());

    QString err;
    const int status = tarntest::runProgram(tarntest::ChildProcess::binary("qTLco"), {"-oout.co", "t.p1"}, nullptr,
                                            &err, 30000, fs.path());
    QCOMPARE(status, 1);
    // Filled by hand only to use its splitting of the diagnostic lines, as this link does not run
    // through the fixture.
    LinkRun run;
    run.standardError = err;
    QCOMPARE(run.errorLines(), QStringList{"linker error;0;out.co;E151: program file cannot be written"});
    QVERIFY(older.open(QIODevice::ReadOnly));
    // The older program must survive whole, which rules out writing straight into out.co.
    QCOMPARE(older.readAll(), QByteArray("older program"));
    QCOMPARE(QDir(fs.path()).entryList(QDir::Files, QDir::Name), (QStringList{"out.co", "t.p1"}));
}

void TestQTLco::interruptedLinkLeavesNothingBehind()
{
    // A link waits on an input that is a pipe nobody writes yet: its
    // temporary file is made and held, as in the middle of a long link.
    tarntest::TempDir dir;
    dir.write("t.p1", join({G("@A", 1)}));
    dir.write("out.co.backup", "a copy of the operator's");
    dir.write("other.co.Ab3xZ9.saving", "left by a link of another output");
    // Opening a pipe for reading waits until someone opens it for writing. That holds the linker
    // at a known point without any timing.
    QVERIFY(::mkfifo(QFile::encodeName(dir.filePath("pipe.p1")).constData(), 0600) == 0);
    const QString linker = tarntest::ChildProcess::binary("qTLco");
    // The six question marks match the changing part of a temporary name for out.co; the
    // operator's backup and the file of other.co do not fit the pattern.
    const auto temporaries = [&] {
        return QDir(dir.path()).entryList({"out.co.??????.saving"}, QDir::Files | QDir::Hidden, QDir::Name);
    };
    const auto startWaitingLink = [&](tarntest::ChildProcess &link) {
        link.setWorkingDirectory(dir.path());
        return link.start(linker, {"-oout.co", "pipe.p1"});
    };

    // Killed while writing: its temporary file stays (12 to 25 MB for a
    // large program), until the next link of the same output removes it.
    QStringList left;
    {
        tarntest::ChildProcess killed;
        QVERIFY(startWaitingLink(killed));
        // The kill must wait until the temporary file exists, or there would be nothing left
        // behind to test.
        QVERIFY(tarntest::waitUntil([&] { return temporaries().size() == 1; }, 10000));
        left = temporaries();
        // SIGKILL cannot be caught, so the linker gets no chance to remove its file.
        killed.signal(SIGKILL);
        QVERIFY(killed.waitForFinished(10000));
    }
    QCOMPARE(temporaries(), left);

    // The next link of the same output removes it; its own file, held while
    // it runs, is not removed by a third link of that output.
    tarntest::ChildProcess running;
    QVERIFY(startWaitingLink(running));
    // One file with a name other than the old one shows two things at once: the left file is gone
    // and the new link has made its own.
    QVERIFY(tarntest::waitUntil([&] { return temporaries().size() == 1 && temporaries() != left; }, 10000));
    const QStringList held = temporaries();

    // This third link reads an ordinary file and finishes while the second still waits. It must
    // tell a file in use from one left by a dead link.
    QString err;
    QCOMPARE(tarntest::runProgram(linker, {"-oout.co", "t.p1"}, nullptr, &err, 30000, dir.path()), 0);
    QCOMPARE(temporaries(), held);
    // Nothing else is touched.
    QStringList expected{"other.co.Ab3xZ9.saving", "out.co", held.first(), "out.co.backup", "t.p1"};
    // Both lists are sorted in the same way, so the comparison does not depend on the order in
    // which the folder is read.
    expected.sort();
    // The pipe is not in the expected list because QDir counts it as a system file and not under
    // QDir::Files.
    QStringList files = QDir(dir.path()).entryList(QDir::Files);
    files.sort();
    QCOMPARE(files, expected);

    // The running link ends normally and puts its program in place.
    {
        // Opening the pipe for writing lets the waiting linker go on. The block matters: the file
        // is closed at its end, which flushes the record and gives the linker its end of input.
        QFile pipe(dir.filePath("pipe.p1"));
        QVERIFY(pipe.open(QIODevice::WriteOnly));
        pipe.write(join({G("@B", 1)}));
    }
    QVERIFY(running.waitForFinished(10000));
    QCOMPARE(running.exitCode(), 0);
    QVERIFY(temporaries().isEmpty());
    QFile program(dir.filePath("out.co"));
    QVERIFY(program.open(QIODevice::ReadOnly));
    // @B comes only from the pipe, so the link that ended last has replaced the program the third
    // link made from @A.
    QVERIFY(program.readAll().contains("@B"));
}

void TestQTLco::missingInputFails()
{
    const LinkRun run = link({{"t.p1", join({G("@A", 1)})}}, {"-oout.co", "nothere.p1", "t.p1"});
    QCOMPARE(run.exitCode, 1);
    // The line number is 0, as the error concerns the file as a whole and no line in it.
    QCOMPARE(run.errorLines(), QStringList{"linker error;0;nothere.p1;E150: input file cannot be opened"});
    QVERIFY(run.standardError.contains("Error No File  \"nothere.p1\""));
    // The other input is linked all the same.
    QCOMPARE(run.program.left(5), Pack().u8(11).i32(1).data());
}

// A file that holds no record of the intermediate format (a source file
// given by mistake, the empty file the compiler leaves for a missing source)
// is no input: one diagnostic line naming it, status 1, the program file
// written in full; the other inputs are linked all the same.
void TestQTLco::inputWithoutRecordsFails_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("source file") << QByteArray("// counts up\n@A INT [ 1 ]\n$main\n   INC @A\n   GOTO $main\n");
    QTest::newRow("blank lines only") << QByteArray("\n\n  \n");
}

void TestQTLco::inputWithoutRecordsFails()
{
    QFETCH(QByteArray, content);
    // The bad file is given first, so the test also shows that reading goes on to the next input.
    const LinkRun run = link({{"counter.tlv", content}, {"t.p1", join({G("@A", 1)})}}, {"-oout.co", "counter.tlv", "t.p1"});
    QVERIFY(!run.crashed);
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.errorLines(),
             QStringList{"linker error;0;counter.tlv;E152: input file holds no record of the intermediate format"});
    QVERIFY(run.programExists);
    QCOMPARE(run.program.left(5), Pack().u8(11).i32(1).data());

    // A good program alone still links with status 0.
    const LinkRun good = link({{"t.p1", join({G("@A", 1)})}}, {"-oout.co", "t.p1"});
    QCOMPARE(good.exitCode, 0);
    QVERIFY(good.errorLines().isEmpty());
}

void TestQTLco::malformedInputNeverCrashes_data()
{
    QTest::addColumn<QByteArray>("input");
    // The size is given because the data begin with a zero byte, at which a plain string would
    // end.
    QTest::newRow("binary junk") << QByteArray("\x00\xff\x01\n   \x80\x81\n\"\\\n", 12);
    QTest::newRow("headers without members") << p1("DATA,GLOBAL|DATA,LOCAL|ADDRESS,|NOTIFY,|ATTACH,|INSTRUCTIONS,|ENDPROC,");
    QTest::newRow("members without header") << p1(".@A|.INT|.[|.5|.]");
    // The length is exactly the limit and is meant to pass, while first element plus count exceeds
    // a 32-bit number, so the range check must cope with the sum.
    QTest::newRow("huge numbers") << p1("DATA,GLOBAL,99999999999,-99999999999,@A,t|.@A|.INT|.[|.1048576|.]|"
                                        "ATTACH,1,t|.ATTACH|.@A|.PO|.2147483647|.2147483647|.x|"
                                        "INSTRUCTIONS,1,1,800,t|.MOV|.@A|.99999999999999|.1e999999");
    QTest::newRow("unbalanced quotes") << p1("DATA,GLOBAL,0,1,\"@A,t|.@A|.INT\"|.[|.2|.]|.\"1,\\\"2|.\\");
    // The procedure is closed without having been opened, and the datum that names it has no
    // number for its line and no type.
    QTest::newRow("private data of an unopened procedure") << p1("ENDPROC,$p,0,1,t|DATA,LOCAL,$p,0,t|.x|.@A|.[");
    QTest::newRow("long line") << p1("DATA,GLOBAL,0,1,@A,t|.@A|.ASC|." + QString(200000, 'a'));
}

void TestQTLco::malformedInputNeverCrashes()
{
    QFETCH(QByteArray, input);
    const LinkRun run = linkOne(input);
    QVERIFY(!run.crashed);
    // Junk may link or be refused, both are accepted; what counts is that the linker ends by
    // itself with one of its two statuses.
    QVERIFY(run.exitCode == 0 || run.exitCode == 1);
    // 35 bytes are the seven header fields of 5 bytes, so even junk must leave at least a complete
    // header.
    QVERIFY(run.program.size() >= 35);
}

// The linker runs as a child process, so a main function without a graphical application is
// enough. The moc file is included below because the class with Q_OBJECT is defined in a source
// file and not in a header.
QTEST_GUILESS_MAIN(TestQTLco)
#include "tst_qtlco.moc"
