/*
 * Table-driven checks of TLTOM, which keeps a value and works out from its text how to treat it.
 * Rows filled in by the _data slots pass through QFETCH into the slot of the same name, which
 * builds fresh TLTOM objects and compares kinds, numeric readings, printed floats, operator
 * results or comparisons. No row depends on another. The expected values also pin the edge
 * behaviour: wrapping modulo 2^32, division by zero, and names that read as 0.
 */
#include "tltom.h"

#include <QtTest>
#include <climits>

// QtTest runs the private slots by itself and pairs each test with its table by name, so renaming
// one slot of a pair means renaming the other.
class TestTLTOM : public QObject
{
    Q_OBJECT

private slots:
    void kinds_data();
    void kinds();
    void integers_data();
    void integers();
    void floatText_data();
    void floatText();
    void operators_data();
    void operators();
    void comparisons_data();
    void comparisons();
};

// Covers the classification in WhatAmI, where the first character that fits a class decides.
void TestTLTOM::kinds_data()
{
    // Column names and types must match the QFETCH lines of the test slot, or the row fails when
    // it runs.
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("kind");
    // The kinds are plain numbers, so the rows also pin the values of the enumerators. "1e5" and
    // "12ab" are integers because only a dot or an x changes the kind after a digit; "-0x1." is
    // hexadecimal because the x comes before the dot; "#\"x\"" is a string because the # is passed
    // over.
    const QList<QPair<const char *, int>> cases = {
        {"12", 2}, {"-7", 2}, {"1.5", 4}, {".", 4}, {"0x1F", 3}, {"1e5", 2}, {"12ab", 2},
        {"abc", 5}, {"x10", 5}, {"_a", 5}, {"#", 0}, {"", 0}, {"\"s\"", 1}, {"@A", 5},
        {"$L", 5}, {"  5", 2}, {"-0x1.", 3}, {"+", 2}, {"(", 0}, {"#\"x\"", 1}};
    // The empty text gets a name of its own so that its row can be told apart in the test log.
    for (const auto &c : cases)
        QTest::newRow(c.first[0] ? c.first : "empty") << QString::fromLatin1(c.first) << c.second;
}

void TestTLTOM::kinds()
{
    QFETCH(QString, text);
    QFETCH(int, kind);
    QCOMPARE(TLTOM(QVariant(text)).WhatAmI(), kind);
}

// Each text is read twice, as int and as float, because the two readers part ways on fractions,
// exponents and large values.
void TestTLTOM::integers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    QTest::addColumn<float>("floatValue");
    QTest::newRow("leading zeros") << "007" << 7 << 7.0f;
    QTest::newRow("zero") << "0" << 0 << 0.0f;
    QTest::newRow("digits then letters") << "12abc" << 12 << 12.0f;
    QTest::newRow("name") << "abc" << 0 << 0.0f;
    QTest::newRow("plus sign") << "+5" << 5 << 5.0f;
    QTest::newRow("negative") << "-12" << -12 << -12.0f;
    QTest::newRow("hex") << "0x1f" << 31 << 31.0f;
    QTest::newRow("hex upper") << "0X1F" << 31 << 31.0f;
    QTest::newRow("leading blanks") << "  42" << 42 << 42.0f;
    // The integer reader stops at the dot, so the fraction is cut off, not rounded.
    QTest::newRow("float text") << "2.9" << 2 << 2.9f;
    // The integer reader stops at the e and gives 1, while the float reader takes the exponent.
    QTest::newRow("exponent") << "1e3" << 1 << 1000.0f;
    QTest::newRow("max") << "2147483647" << INT_MAX << 2147483647.0f;
    // 2147483648 is 2^31, which as a signed 32-bit value is INT_MIN; the float reading does not
    // wrap.
    QTest::newRow("wraps beyond max") << "2147483648" << INT_MIN << 2147483648.0f;
    QTest::newRow("wraps modulo 2^32") << "4294967297" << 1 << 4294967297.0f;
    // All 32 bits are set: -1 when read as signed, but the float is made from the unsigned value.
    QTest::newRow("eight hex digits") << "0xFFFFFFFF" << -1 << 4294967295.0f;
    // Each digit shifts the value left by four bits, so only the last eight digits, 00000001,
    // remain.
    QTest::newRow("higher hex digits lost") << "0x100000001" << 1 << 1.0f;
    QTest::newRow("huge float is infinite") << "1e400" << 1 << float(INFINITY);
}

void TestTLTOM::integers()
{
    QFETCH(QString, text);
    QFETCH(int, value);
    QFETCH(float, floatValue);
    // Braces are needed here: with parentheses the line would declare a function that takes a
    // QVariant.
    const TLTOM t{QVariant(text)};
    QCOMPARE(t.AtoIAny(), value);
    QCOMPARE(t.AtoFAny(), floatValue);
}

// Floats print in fixed notation with the fewest digits that still read back to the same float.
void TestTLTOM::floatText_data()
{
    QTest::addColumn<float>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("integral") << 3.0f << "3";
    QTest::newRow("fraction") << 1.5f << "1.5";
    // The float nearest to 1.1 is about 1.10000002, yet "1.1" is enough to find it again.
    QTest::newRow("shortest") << 1.1f << "1.1";
    QTest::newRow("negative") << -3.75f << "-3.75";
    QTest::newRow("large without exponent") << 1e10f << "10000000000";
    QTest::newRow("small without exponent") << 1e-6f << "0.000001";
    QTest::newRow("infinite") << float(INFINITY) << "inf";
}

void TestTLTOM::floatText()
{
    QFETCH(float, value);
    QFETCH(QString, text);
    QCOMPARE(TLTOM(QVariant(value)).text(), text);
    // The text reads back to the same float.
    if (!text.contains(QLatin1String("inf")))
        QCOMPARE(TLTOM(QVariant(text)).AtoFAny(), value);
}

void TestTLTOM::operators_data()
{
    QTest::addColumn<QVariant>("left");
    QTest::addColumn<QChar>("op");
    QTest::addColumn<QVariant>("right");
    QTest::addColumn<QString>("result");
    // The const char * operands become QString variants, so they are classified by their text just
    // like source text; INT_MIN and INT_MAX go in as int variants.
    auto row = [](const char *name, const QVariant &l, char op, const QVariant &r, const char *res) {
        QTest::newRow(name) << l << QChar(QLatin1Char(op)) << r << QString::fromLatin1(res);
    };
    row("int +", QVariant("2"), '+', QVariant("3"), "5");
    // Blanks outside the quotes are trimmed and the inner quotes dropped before one new pair is
    // put around the result.
    row("string + string", QVariant("\"ab\" "), '+', QVariant(" \"cd\""), "\"abcd\"");
    row("string + number", QVariant("\"ab\""), '+', QVariant("1"), "\"ab1\"");
    row("symbol + int joins", QVariant("@A"), '+', QVariant("1"), "@A1");
    // Symbols are joined as they stand, so the blank after @A and the one before x both stay.
    row("symbol joins untrimmed", QVariant("@A "), '+', QVariant(" x"), "@A  x");
    row("float + int", QVariant("1.5"), '+', QVariant("1"), "2.5");
    row("hex + int", QVariant("0x10"), '+', QVariant("1"), "17");
    row("string - text", QVariant("\"abcb\""), '-', QVariant("b"), "\"ac\"");
    // Only + joins symbols. Minus reads @A as 0, hence 0 - 1.
    row("symbol - int", QVariant("@A"), '-', QVariant("1"), "-1");
    row("float -", QVariant("1.5"), '-', QVariant("2"), "-0.5");
    row("string *", QVariant("\"a\""), '*', QVariant("2"), "");
    row("float *", QVariant("1.5"), '*', QVariant("2.5"), "3.75");
    row("int / truncates", QVariant("-7"), '/', QVariant("2"), "-3");
    // A zero divisor is replaced by 1, so the quotient is the dividend and the remainder below is
    // 0.
    row("int / 0", QVariant("10"), '/', QVariant("0"), "10");
    row("float / 0", QVariant("1.5"), '/', QVariant("0.0"), "1.5");
    row("INT_MIN / -1", QVariant(INT_MIN), '/', QVariant(-1), "-2147483648");
    row("% sign of dividend", QVariant("-7"), '%', QVariant("3"), "-1");
    row("% 0", QVariant("7"), '%', QVariant("0"), "0");
    row("INT_MIN % -1", QVariant(INT_MIN), '%', QVariant(-1), "0");
    // The remainder has no float branch: 7.9 and 2.9 are cut to 7 and 2, and 7 % 2 is 1.
    row("% float read as int", QVariant("7.9"), '%', QVariant("2.9"), "1");
    row("&", QVariant("5"), '&', QVariant("3"), "1");
    row("|", QVariant("5"), '|', QVariant("3"), "7");
    row("^", QVariant("5"), '^', QVariant("3"), "6");
    row("& string", QVariant("\"5\""), '&', QVariant("3"), "");
    row("+ wraps", QVariant(INT_MAX), '+', QVariant(1), "-2147483648");
    // 65536 * 65536 is 2^32, whose low 32 bits are 0.
    row("* wraps", QVariant("65536"), '*', QVariant("65536"), "0");
    row("- wraps", QVariant(INT_MIN), '-', QVariant(1), "2147483647");
}

void TestTLTOM::operators()
{
    QFETCH(QVariant, left);
    QFETCH(QChar, op);
    QFETCH(QVariant, right);
    QFETCH(QString, result);
    const TLTOM a(left), b(right);
    // An operator used in the table needs a case below; without one, r keeps its default value.
    TLTOM r;
    switch (op.toLatin1()) {
    case '+': r = a + b; break;
    case '-': r = a - b; break;
    case '*': r = a * b; break;
    case '/': r = a / b; break;
    case '%': r = a % b; break;
    case '&': r = a & b; break;
    case '|': r = a | b; break;
    case '^': r = a ^ b; break;
    }
    QCOMPARE(r.text(), result);
}

void TestTLTOM::comparisons_data()
{
    QTest::addColumn<QString>("left");
    QTest::addColumn<QString>("right");
    // Expected results of >, >=, <, <=, ==, != in this order.
    QTest::addColumn<QString>("results");
    QTest::newRow("ints") << "5" << "3" << "110001";
    QTest::newRow("equal ints, hex") << "0x10" << "16" << "010110";
    QTest::newRow("floats") << "1.5" << "1.25" << "110001";
    // One float operand is enough to have both sides compared as floats.
    QTest::newRow("float equals int") << "3.0" << "3" << "010110";
    QTest::newRow("strings by text") << "\"a\"" << "\"b\"" << "001101";
    QTest::newRow("names read as 0") << "abc" << "0" << "010110";
}

void TestTLTOM::comparisons()
{
    QFETCH(QString, left);
    QFETCH(QString, right);
    QFETCH(QString, results);
    const TLTOM a{QVariant(left)}, b{QVariant(right)};
    // The operators return int 0 or 1, so the six results make a six-digit string in the column's
    // order.
    const QString got = QString::number(a > b) + QString::number(a >= b) + QString::number(a < b)
                        + QString::number(a <= b) + QString::number(a == b) + QString::number(a != b);
    QCOMPARE(got, results);
}

// Supplies main() without a GUI application. The moc output is included below because the Q_OBJECT
// class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestTLTOM)
#include "tst_tltom.moc"
