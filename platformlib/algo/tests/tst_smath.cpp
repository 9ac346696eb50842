/*
 * Checks the parameter line lookup and the word test, each with a table of rows and one slot that
 * runs them. The lookup rows fix how a line is split, which blanks count and which line wins. Rows
 * that expect the fallback show when no line matches.
 */
#include <QtTest>

#include "smath.h"

class tst_Smath : public QObject
{
    Q_OBJECT
private slots:
    void defaultValue_data();
    void defaultValue();
    void contains_data();
    void contains();
};

void tst_Smath::defaultValue_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("caseInsensitive");
    QTest::addColumn<QVariant>("expected");
    // Must equal the default text that defaultValue() passes in, since rows expecting it are
    // compared by text.
    const QVariant fallback(QStringLiteral("default"));
    QTest::newRow("found") << "PREFIX" << QStringList{"CONFIG=a.xml", "PREFIX=Line1"} << true << QVariant("Line1");
    QTest::newRow("case ignored") << "prefix" << QStringList{"Prefix=Line1"} << true << QVariant("Line1");
    QTest::newRow("case kept") << "prefix" << QStringList{"Prefix=Line1"} << false << fallback;
    QTest::newRow("text after first =") << "TLEX" << QStringList{"TLEX=/p/a=b.bin"} << true << QVariant("/p/a=b.bin");
    // Blanks after the "=" belong to the value, unlike those around the key.
    QTest::newRow("value not trimmed") << "A" << QStringList{"A= x "} << true << QVariant(" x ");
    QTest::newRow("blanks round key") << "A" << QStringList{" A =1"} << true << QVariant("1");
    // A key with nothing after its "=" counts as found, so the result is an empty text and not the
    // default.
    QTest::newRow("empty value") << "A" << QStringList{"A="} << true << QVariant(QString(""));
    QTest::newRow("first line wins") << "A" << QStringList{"A=1", "A=2"} << true << QVariant("1");
    // Keys must match as a whole: PORT is found neither at the start of PORTS nor at the end of
    // XPORT.
    QTest::newRow("key only a prefix") << "PORT" << QStringList{"PORTS=1", "XPORT=2"} << true << fallback;
    // The key of this line is NAME; a second "=" further on does not make PORT a key.
    QTest::newRow("key inside value") << "PORT" << QStringList{"NAME=PORT=5"} << true << fallback;
    QTest::newRow("no =") << "PORT" << QStringList{"PORT"} << true << fallback;
    QTest::newRow("missing") << "PORT" << QStringList{"null"} << true << fallback;
    QTest::newRow("no lines") << "PORT" << QStringList{} << true << fallback;
}

void tst_Smath::defaultValue()
{
    QFETCH(QString, key);
    QFETCH(QStringList, lines);
    QFETCH(bool, caseInsensitive);
    QFETCH(QVariant, expected);
    ZentVArray array;
    for (const QString &line : lines)
        array.append(line);
    const QVariant value = algo::smath::DefaultValue(key, array, QVariant(QStringLiteral("default")), caseInsensitive);
    QCOMPARE(value.toString(), expected.toString());
    // An invalid QVariant also reads as an empty text, so the type check is what separates it from
    // a found empty value.
    QCOMPARE(value.userType(), int(QMetaType::QString));
}

void tst_Smath::contains_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("caseInsensitive");
    QTest::addColumn<bool>("expected");
    QTest::newRow("inside") << "DIO" << QVariant("BOARD=DIO48") << true << true;
    QTest::newRow("case ignored") << "dio" << QVariant("BOARD=DIO48") << true << true;
    // The same word and value as the row above; only the flag differs, and with it the result.
    QTest::newRow("case kept") << "dio" << QVariant("BOARD=DIO48") << false << false;
    QTest::newRow("absent") << "ADC" << QVariant("BOARD=DIO48") << true << false;
    QTest::newRow("number") << "12" << QVariant(3120) << true << true;
    // An invalid value reads as an empty text, which contains no "x".
    QTest::newRow("invalid") << "x" << QVariant() << true << false;
}

void tst_Smath::contains()
{
    QFETCH(QString, word);
    QFETCH(QVariant, value);
    QFETCH(bool, caseInsensitive);
    QFETCH(bool, expected);
    QCOMPARE(algo::smath::Contains(word, value, caseInsensitive), expected);
}

QTEST_GUILESS_MAIN(tst_Smath)
#include "tst_smath.moc"
