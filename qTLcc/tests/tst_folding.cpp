// Constant folding, string joining, the tokenizer and the define lookup.
#include "zentglobal.h"

#include <QtTest>

class TestFolding : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void resolveThought_data();
    void resolveThought();
    void correctQuote_data();
    void correctQuote();
    void getToken_data();
    void getToken();
    void findDefine_data();
    void findDefine();
};

void TestFolding::initTestCase()
{
    initOpCodes();
    // initTestCase runs once before the other tests, so these defines are shared by the rows below
    // and a changed value shifts several results.
    const QStringList lines = {
        "#define X 1+2",       "#define M -1",      "#define S \"cd\"",    "#define E",
        "#define A 2",         "#define C A+AA",    "#define P (1+2)",      "#define N 4",
        "#define W a\u03a9+1", "#define Q X*N",     "#define T S"};
    for (const QString &line : lines)
        QVERIFY(stuffDefine(1, QStringLiteral("t.tlv"), line));
}

void TestFolding::resolveThought_data()
{
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QString>("result");
    QTest::addColumn<int>("errors");
    auto row = [](const char *expr, const char *res, int errors = 0) {
        QTest::newRow(expr) << QString::fromUtf8(expr) << QString::fromUtf8(res) << errors;
    };
    // Operators apply from left to right without precedence: 2+3 is 5, times 4 is 20.
    row("2+3*4", "20");
    row("2*(3+4)", "14");
    row("((1+2)*(3+4))", "21");
    row("-5", "-5");
    // Of two operators in a row the second counts: 3-2 is 1.
    row("3*-2", "1");
    // Dividing by zero leaves the left operand, while the remainder by zero on the next row is 0.
    row("10/0", "10");
    row("7%0", "0");
    row("-7%3", "-1");
    row("7/2", "3");
    row("1.5+1.5", "3");
    // 1.5+1.5 gives 3, which is an integer from then on, so 3/2 is 1.
    row("1.5+1.5/2", "1");
    row("1.5*2.5", "3.75");
    row("0x1F+1", "32");
    row("0x10", "16");
    row("x10", "x10");
    row("1e3", "1");
    row("12ab", "12");
    row("12ab*2", "24");
    row("2*M", "2");
    // With text as an operand plus joins, giving @A1, while minus counts the text as 0, so the
    // next row is 0-1.
    row("@A+1", "@A1");
    row("@A-1", "-1");
    row("5|3", "7");
    row("5&3", "1");
    row("5^3", "6");
    row("5%3", "2");
    // The star stays in force across the blank: 2*3 is 6, and 6*4 is 24.
    row("2*3 4", "24");
    row("(1+2", "3", 1);
    row("$L(1)", "$L(1)", 1);
    row("$L", "$L");
    // X holds the text 1+2 and is not worked out first; its leading number 1 is used, so 1*3 is 3
    // and N*(X) is 4*1.
    row("X*3", "3");
    row("N*(X)", "4");
    row("P*2", "0", 1); // a "(" glued to its group finds no ")" token
    row("E+1", "1");
    row("A+AA", "2AA");
    row("\"ab\"+\"cd\"", "\"abcd\"");
    row("$a-b", "0");
    // Integer results wrap at 32 bits; 65536*65536 is 2 to the 32nd, which leaves 0. A decimal
    // point in an operand avoids this, as 100000*100000.0 shows.
    row("2147483647+1", "-2147483648");
    row("65536*65536", "0");
    row("100000*100000.0", "10000000000");
    row("0.5/500000", "0.000001");
    row("1.0/1000000", "0"); // 1.0 reads back as the integer 1
    row("+", "");
    row("", "");
}

void TestFolding::resolveThought()
{
    QFETCH(QString, expression);
    QFETCH(QString, result);
    QFETCH(int, errors);
    // NumberErrors keeps counting across rows, so only the difference belongs to this one.
    const int before = NumberErrors;
    QString dst = QStringLiteral("unchanged");
    QCOMPARE(::resolveThought(dst, expression, 3, QStringLiteral("t.tlv")), 1);
    QCOMPARE(dst, result);
    QCOMPARE(NumberErrors - before, errors);
}

void TestFolding::correctQuote_data()
{
    QTest::addColumn<QStringList>("tokens");
    QTest::addColumn<QStringList>("joined");
    QTest::newRow("two strings with plus") << QStringList{"PRINT", "\"ab\"", "+", "\"cd\""}
                                           << QStringList{"PRINT", "\"abcd\""};
    QTest::newRow("adjacent strings") << QStringList{"\"ab\"", "\"cd\"", "x"}
                                      << QStringList{"\"abcd\"", "x"};
    QTest::newRow("plus glued to define") << QStringList{"\"ab\"", "+S", "x"}
                                          << QStringList{"\"abcd\"", "x"};
    QTest::newRow("plus then define") << QStringList{"\"ab\"", "+", "A"} << QStringList{"\"ab2\""};
    QTest::newRow("define that is a string") << QStringList{"S", "\"x\""} << QStringList{"\"cdx\""};
    QTest::newRow("escaped characters kept") << QStringList{"\"a\\\"b\"", "\"c\\\\\""}
                                             << QStringList{"\"a\"bc\\\""};
    QTest::newRow("only last token a string") << QStringList{"PRINT", "\"x\""}
                                              << QStringList{"PRINT", "\"x\""};
    QTest::newRow("plus then name") << QStringList{"\"ab\"", "+", "zz"}
                                    << QStringList{"\"ab\"", "+", "zz"};
    // T stands for S and S for "cd", so the lookup yields a string, and the token after it must be
    // joined as well.
    QTest::newRow("string after a replaced define") << QStringList{"\"a\"", "T", "\"b\""}
                                                    << QStringList{"\"acdb\""};
    QTest::newRow("empty") << QStringList{} << QStringList{};
}

void TestFolding::correctQuote()
{
    QFETCH(QStringList, tokens);
    QFETCH(QStringList, joined);
    ::correctQuote(tokens);
    QCOMPARE(tokens, joined);
}

void TestFolding::getToken_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("delimiters");
    QTest::addColumn<QString>("dropped");
    QTest::addColumn<QStringList>("tokens");
    const QString statement = QStringLiteral(",[] ");
    const QString fold = QStringLiteral("()[]|=^&,+-/*\"");
    // A delimiter that is not in the dropped set becomes a token of its own, as the brackets do
    // here; the comma and blank only separate.
    QTest::newRow("statement") << "mov @A[2], 5" << statement << ", "
                               << QStringList{"mov", "@A", "[", "2", "]", "5"};
    QTest::newRow("quoted with blanks and commas") << "PRINT \"a, b\" , x" << statement << ", "
                                                   << QStringList{"PRINT", "\"a, b\"", "x"};
    // ab, gathered before the opening quote, is lost; ef after the closing quote starts a new
    // token.
    QTest::newRow("quote drops gathered text") << "ab\"cd\"ef" << statement << ", "
                                               << QStringList{"\"cd\"", "ef"};
    QTest::newRow("escaped quote and backslash") << "\"a\\\"b\\\\c\"" << statement << ", "
                                                 << QStringList{"\"a\"b\\c\""};
    QTest::newRow("unclosed quote") << "x \"ab" << statement << ", " << QStringList{"x", "\"ab"};
    QTest::newRow("expression") << "2*(X+ -1)" << fold << ","
                                << QStringList{"2", "*", "(", "X", "+", "-", "1", ")"};
}

void TestFolding::getToken()
{
    QFETCH(QString, source);
    QFETCH(QString, delimiters);
    QFETCH(QString, dropped);
    QFETCH(QStringList, tokens);
    QCOMPARE(::getToken(0, QString(), source, delimiters, dropped), tokens);
}

void TestFolding::findDefine_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("found");
    QTest::addColumn<QString>("value");
    QTest::newRow("plain") << "A" << 1 << "2";
    // Words in the value are replaced as plain text, without parentheses: X is 1+2 and N is 4.
    QTest::newRow("one level") << "Q" << 1 << "1+2*4";
    // A is replaced wherever the letter occurs, so A+AA turns into 2+22.
    QTest::newRow("inside longer word") << "C" << 1 << "2+22";
    QTest::newRow("empty value") << "E" << 1 << "";
    QTest::newRow("outside Latin-1 after a letter") << "W" << 1 << QString::fromUtf8("a\u03a9+1");
    QTest::newRow("surrounding blanks") << "  A " << 1 << "2";
    QTest::newRow("case-sensitive") << "a" << 0 << "kept";
    QTest::newRow("missing") << "ZZ" << 0 << "kept";
}

void TestFolding::findDefine()
{
    QFETCH(QString, name);
    QFETCH(int, found);
    QFETCH(QString, value);
    // A failed lookup must leave the caller's string alone; the rows with 0 expect this text back.
    QString what = QStringLiteral("kept");
    QCOMPARE(::findDefine(name, what), found);
    QCOMPARE(what, value);
}

QTEST_GUILESS_MAIN(TestFolding)
#include "tst_folding.moc"
