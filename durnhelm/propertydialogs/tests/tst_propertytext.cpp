/*
 * Tests PropertyText, which builds the property text from entries and remembers which input field
 * supplied a value it refuses. Entries are added, joined to a string and read back through
 * propertyscript, so both the spelling and the meaning are checked. The remaining tests cover the
 * static helpers: the rules for numbers and text that may be written, and the reading of stored
 * values of mixed types.
 */
#include "propertyscript.h"
#include "propertytext.h"

#include <QLineEdit>
#include <QtTest>

class TestPropertyText : public QObject
{
    Q_OBJECT
private slots:
    void entryForms();
    void refusedField();
    void numbers_data();
    void numbers();
    void texts_data();
    void texts();
    void readBool_data();
    void readBool();
    void readText();
};

void TestPropertyText::entryForms()
{
    // One entry of each form. Text and measures are quoted, numbers and bare values are not, and
    // an empty text is still written as ''.
    PropertyText t;
    t.addText(QStringLiteral("tagname"), QStringLiteral("Line.Speed"), nullptr);
    // The number keeps its typed spelling in the text, -2.5e3, and becomes -2500 only when the
    // text is evaluated.
    t.addNumber(QStringLiteral("DIndex"), QStringLiteral("-2.5e3"), nullptr);
    t.addMeasure(QStringLiteral("Width"), QStringLiteral("200"), QStringLiteral("px"), nullptr);
    t.addBare(QStringLiteral("isClrMap"), QStringLiteral("true"));
    t.addText(QStringLiteral("curveTitle"), QString(), nullptr);
    const QString text = t.toString();
    QCOMPARE(text, QStringLiteral("'tagname':'Line.Speed',\\n'DIndex':-2.5e3,\\n'Width':'200px',\\n"
                                  "'isClrMap':true,\\n'curveTitle':'',\\n"));
    Pairs entries;
    QString message;
    QVERIFY2(propertyscript::evaluate(text, entries, message), qPrintable(message));
    const Pairs expected = {{"tagname", "Line.Speed"}, {"DIndex", -2500}, {"Width", "200px"},
                            {"isClrMap", true}, {"curveTitle", ""}};
    const QString diff = propertyscript::compare(entries, expected);
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
    QVERIFY(PropertyText().toString().isEmpty());
}

void TestPropertyText::refusedField()
{
    // These serve only as identities. They stay empty, and the verdict depends on the strings
    // passed beside them.
    QLineEdit tag, index, width;
    PropertyText t;
    t.addText(QStringLiteral("tagname"), QStringLiteral("ok"), &tag);
    t.addNumber(QStringLiteral("DIndex"), QStringLiteral("1"), &index);
    t.addMeasure(QStringLiteral("Width"), QStringLiteral("1"), QStringLiteral("%"), &width);
    QCOMPARE(t.firstRefused(), nullptr);

    // Here width comes before tag, the reverse of their order in t. After the append the first
    // refused entry is "wide", so the answer must be &width although tag was added to t first.
    PropertyText later;
    later.addMeasure(QStringLiteral("Width"), QStringLiteral("wide"), QStringLiteral("%"), &width);
    later.addText(QStringLiteral("tagname"), QStringLiteral("it's"), &tag);
    t.append(later);
    QCOMPARE(t.firstRefused(), &width); // the first refused entry in text order
}

void TestPropertyText::numbers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("number");
    QTest::newRow("zero") << "0" << true;
    QTest::newRow("integer") << "200" << true;
    QTest::newRow("negative") << "-3" << true;
    QTest::newRow("plus") << "+3" << true;
    QTest::newRow("fraction") << "0.25" << true;
    QTest::newRow("leading point") << ".5" << true;
    QTest::newRow("trailing point") << "5." << true;
    QTest::newRow("exponent") << "1.5E-3" << true;
    // Empty is not a number, so a caller with an optional field has to test for that before adding
    // it.
    QTest::newRow("empty") << "" << false;
    // A script can read digits after a leading zero as octal, 010 as 8. A single 0 is fine.
    QTest::newRow("leading zero") << "007" << false;
    QTest::newRow("space") << " 1" << false;
    QTest::newRow("word") << "abc" << false;
    // Valid in a script, but only decimal notation is accepted.
    QTest::newRow("hex") << "0x10" << false;
    QTest::newRow("two points") << "1.2.3" << false;
    QTest::newRow("sign only") << "-" << false;
    // Written without quotes, this would end the value at the comma and start another property.
    QTest::newRow("script") << "1,evil:2" << false;
    // Unicode counts this character as a digit, so a test for digits in general would let it
    // through; only 0 to 9 may pass.
    QTest::newRow("arabic digits") << QString::fromUtf8("\u0661") << false;
}

void TestPropertyText::numbers()
{
    QFETCH(QString, text);
    QFETCH(bool, number);
    QCOMPARE(PropertyText::isNumber(text), number);
}

void TestPropertyText::texts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("safe");
    QTest::newRow("empty") << "" << true;
    QTest::newRow("name") << "Reel_1.Moisture [%]" << true;
    QTest::newRow("path") << "/home/op/images/valve open.png" << true;
    // Letters outside ASCII are allowed; the rule excludes certain characters, not whole
    // alphabets.
    QTest::newRow("umlaut") << QString::fromUtf8("Feuchte \u00e4") << true;
    QTest::newRow("single quote") << "it's" << false;
    QTest::newRow("double quote") << "a\"b" << false;
    QTest::newRow("back quote") << "a`b" << false;
    // This is a backslash followed by n, refused for the backslash. The real line break has its
    // own row below.
    QTest::newRow("backslash") << "a\\nb" << false;
    // A closing script tag ends the script block in HTML even inside a quoted string.
    QTest::newRow("angle open") << "</script>" << false;
    QTest::newRow("angle close") << "a>b" << false;
    QTest::newRow("line break") << "a\nb" << false;
    QTest::newRow("tab") << "a\tb" << false;
    QTest::newRow("delete") << QString(QChar(0x7f)) << false;
    // Older JavaScript treats U+2028 as a line end, which breaks a quoted string.
    QTest::newRow("line separator") << QString(QChar(0x2028)) << false;
}

void TestPropertyText::texts()
{
    QFETCH(QString, text);
    QFETCH(bool, safe);
    QCOMPARE(PropertyText::isSafeText(text), safe);
}

void TestPropertyText::readBool_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("result");
    QTest::newRow("missing") << QVariant() << false;
    QTest::newRow("true") << QVariant(true) << true;
    QTest::newRow("false") << QVariant(false) << false;
    QTest::newRow("number 1") << QVariant(1.0) << true;
    QTest::newRow("number 0") << QVariant(0.0) << false;
    // Any number other than zero counts as true, not just 1.
    QTest::newRow("number -2") << QVariant(-2) << true;
    QTest::newRow("text 1") << QVariant("1") << true;
    QTest::newRow("text 0") << QVariant("0") << false;
    QTest::newRow("text false") << QVariant("false") << false;
    QTest::newRow("text empty") << QVariant("") << false;
    // Text is true unless it is empty, "0" or "false"; it need not be a known word.
    QTest::newRow("text yes") << QVariant("yes") << true;
}

void TestPropertyText::readBool()
{
    QFETCH(QVariant, value);
    QFETCH(bool, result);
    QVariantMap map;
    // An invalid value stands for a missing key, so nothing is inserted and the lookup itself is
    // tested.
    if (value.isValid())
        map.insert(QStringLiteral("k"), value);
    QCOMPARE(PropertyText::readBool(map, QStringLiteral("k")), result);
}

void TestPropertyText::readText()
{
    const QVariantMap map = {{"t", "abc"}, {"n", 12.0}, {"f", 0.5}, {"b", true}};
    QCOMPARE(PropertyText::readText(map, "t"), QStringLiteral("abc"));
    // A whole number stored as a double must come back without ".0", or it would show up that way
    // in a form field.
    QCOMPARE(PropertyText::readText(map, "n"), QStringLiteral("12"));
    QCOMPARE(PropertyText::readText(map, "f"), QStringLiteral("0.5"));
    QCOMPARE(PropertyText::readText(map, "b"), QStringLiteral("true"));
    // QString treats null and empty as equal, so this check accepts either.
    QCOMPARE(PropertyText::readText(map, "missing"), QString());
}

QTEST_MAIN(TestPropertyText)
#include "tst_propertytext.moc"
