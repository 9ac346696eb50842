// The reader of parameter lines: by key it answers exactly what
// algo::smath::DefaultValue answers (the rule the plugins' pages give), a
// number is a whole decimal number inside its range or a fault text, and the
// lines that mention a word are found on their upper-case form; the lines no
// key, word or form of the plugin takes are named, and only those.
#include <QtTest>

#include <climits>

#include "parameterlines.h"
#include "smath.h"

using tarn::NumberSetting;
using tarn::ParameterLine;
using tarn::ParameterLines;

// Checks the parameter line reader mostly through tables: a _data slot fills the rows, and the
// slot of the same name fetches one row, builds a reader from it and compares the answers. The key
// rows are also put to DefaultValue, which holds the reader and that function to one rule. The
// rows of unknown lines are checked against the expected list and then against has and mentioning,
// so the separate ways of finding a line cannot drift apart.
class tst_ParameterLines : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls the slot ending in _data first and then runs the test of the same name once
    // for each row, so the two names must match.
    void byKeyAsDefaultValue_data();
    void byKeyAsDefaultValue();
    void numbers_data();
    void numbers();
    void linesThatMentionAWord();
    void valueOfOneLine_data();
    void valueOfOneLine();
    void linesNoSettingTakes_data();
    void linesNoSettingTakes();
};

void tst_ParameterLines::byKeyAsDefaultValue_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("present");
    QTest::addColumn<QString>("value"); // with the fallback "fb"

    QTest::newRow("plain") << QStringList{"PORT=5000"} << "PORT" << true << "5000";
    QTest::newRow("first line wins") << QStringList{"PORT=1", "PORT=2"} << "PORT" << true << "1";
    QTest::newRow("key in any case") << QStringList{"port=7"} << "PORT" << true << "7";
    QTest::newRow("asked in another case") << QStringList{"PORT=7"} << "Port" << true << "7";
    // The text before "=" is "  PORT \t" and becomes "PORT" once its blanks are removed. Only the
    // key side is trimmed, as the next row shows.
    QTest::newRow("blanks around the key") << QStringList{"  PORT \t=7"} << "PORT" << true << "7";
    QTest::newRow("value as written") << QStringList{"NAME= a b "} << "NAME" << true << " a b ";
    // The line is split at its first "=" alone, so the value "-x=1" keeps its own.
    QTest::newRow("second = in the value") << QStringList{"ARGS=-x=1"} << "ARGS" << true << "-x=1";
    // The expected value is "" and not "fb": the fallback stands for a missing key, not for an
    // empty value.
    QTest::newRow("empty value is a value") << QStringList{"PASSWORD="} << "PASSWORD" << true << "";
    QTest::newRow("missing") << QStringList{"NAME=x"} << "PORT" << false << "fb";
    QTest::newRow("no = on the line") << QStringList{"PORT"} << "PORT" << false << "fb";
    // Keys are compared whole. The rule of mentioning would find PORT in this line, the rule by
    // key must not.
    QTest::newRow("key is only part of a longer key") << QStringList{"DBPORT=5"} << "PORT" << false << "fb";
    QTest::newRow("blank inside the key") << QStringList{"PO RT=5"} << "PORT" << false << "fb";
    QTest::newRow("no lines") << QStringList{} << "PORT" << false << "fb";
    // The search has to pass "X", which has no "=", and "A=1", which has another key, before it
    // reaches 9.
    QTest::newRow("later lines after a miss") << QStringList{"X", "A=1", "PORT=9"} << "PORT" << true << "9";
}

void tst_ParameterLines::byKeyAsDefaultValue()
{
    QFETCH(QStringList, lines);
    QFETCH(QString, key);
    QFETCH(bool, present);
    QFETCH(QString, value);
    // The same lines go through both constructors, so a difference between the array and the list
    // form shows up here.
    ZentVArray array;
    for (const QString &line : lines)
        array.append(QVariant(line));
    const ParameterLines fromArray(array);
    const ParameterLines fromList(lines);
    QCOMPARE(fromArray.text(key, "fb"), value);
    QCOMPARE(fromList.text(key, "fb"), value);
    QCOMPARE(fromArray.has(key), present);
    // The rule the Parts name is DefaultValue's; the reader is that rule.
    QCOMPARE(fromArray.text(key, "fb"), algo::smath::DefaultValue(key, array, QVariant("fb"), true).toString());
}

void tst_ParameterLines::numbers_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("present");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<qlonglong>("value");
    QTest::addColumn<QString>("fault");

    // Each failing row fills %1 with the value as the fault text shows it, which is without the
    // blanks around it.
    const QString fault = "PORT \"%1\" is not a port number from 0 to 65535";
    // An absent key is valid: the value is the fallback 4897 and the fault stays empty.
    QTest::newRow("absent: the fallback") << QStringList{"X=1"} << false << true << 4897LL << QString();
    QTest::newRow("number") << QStringList{"PORT=80"} << true << true << 80LL << QString();
    QTest::newRow("blanks around") << QStringList{"PORT= 80 "} << true << true << 80LL << QString();
    QTest::newRow("plus sign") << QStringList{"PORT=+80"} << true << true << 80LL << QString();
    // Read as octal, 010 would give 8; the expected 10 shows that a leading zero changes nothing.
    QTest::newRow("leading zero is decimal") << QStringList{"PORT=010"} << true << true << 10LL << QString();
    QTest::newRow("lowest") << QStringList{"PORT=0"} << true << true << 0LL << QString();
    // Both ends belong to the range: 0 and 65535 pass, while 65536 and -1 fail below.
    QTest::newRow("highest") << QStringList{"PORT=65535"} << true << true << 65535LL << QString();
    // The second line's "x" would be a fault, so a valid 1 proves that the later line is not
    // judged.
    QTest::newRow("first line wins") << QStringList{"PORT=1", "PORT=x"} << true << true << 1LL << QString();
    // In this row and the failing ones after it, value holds the fallback 4897, not the number
    // that was refused.
    QTest::newRow("past the range") << QStringList{"PORT=65536"} << true << false << 4897LL << fault.arg("65536");
    QTest::newRow("negative") << QStringList{"PORT=-1"} << true << false << 4897LL << fault.arg("-1");
    QTest::newRow("letters") << QStringList{"PORT=abc"} << true << false << 4897LL << fault.arg("abc");
    QTest::newRow("empty") << QStringList{"PORT="} << true << false << 4897LL << fault.arg("");
    // The value is two blanks, but the fault shows "" because the blanks around it are removed for
    // the text.
    QTest::newRow("blanks only") << QStringList{"PORT=  "} << true << false << 4897LL << fault.arg("");
    QTest::newRow("sign only") << QStringList{"PORT=-"} << true << false << 4897LL << fault.arg("-");
    QTest::newRow("digits then letters") << QStringList{"PORT=80x"} << true << false << 4897LL << fault.arg("80x");
    QTest::newRow("blank inside") << QStringList{"PORT=8 0"} << true << false << 4897LL << fault.arg("8 0");
    // 0x50 is 80 in hexadecimal and would lie inside the range, so it is refused for its form and
    // not for its size.
    QTest::newRow("hexadecimal") << QStringList{"PORT=0x50"} << true << false << 4897LL << fault.arg("0x50");
    // As a floating-point text 1e3 would be 1000, also inside the range; only a sign and decimal
    // digits are accepted.
    QTest::newRow("exponent") << QStringList{"PORT=1e3"} << true << false << 4897LL << fault.arg("1e3");
    QTest::newRow("fraction") << QStringList{"PORT=80.0"} << true << false << 4897LL << fault.arg("80.0");
    // Only 0 to 9 count as digits. A character that Unicode classes as a digit in another script
    // is refused as well.
    QTest::newRow("digits of another script") << QStringList{QString::fromUtf8("PORT=\xd9\xa3")} << true << false
                                              << 4897LL << fault.arg(QString::fromUtf8("\xd9\xa3"));
    // Twenty digits do not fit a qlonglong, whose highest value is 9223372036854775807. The read
    // must fail and not wrap round to a number that might fall inside the range.
    QTest::newRow("past 64 bits") << QStringList{"PORT=99999999999999999999"} << true << false << 4897LL
                                  << fault.arg("99999999999999999999");
}

void tst_ParameterLines::numbers()
{
    QFETCH(QStringList, lines);
    QFETCH(bool, present);
    QFETCH(bool, valid);
    QFETCH(qlonglong, value);
    QFETCH(QString, fault);
    const NumberSetting port = ParameterLines(lines).number("PORT", 4897, 0, 65535, "a port number");
    QCOMPARE(port.present, present);
    QCOMPARE(port.valid, valid);
    QCOMPARE(port.value, value);
    QCOMPARE(port.fault, fault);
    // NumberSetting::text keeps the value as written, while the fault trims it: for "PORT=  " the
    // text is two blanks and the fault shows "". Rows without the key have no written value to
    // compare.
    if (present)
        QCOMPARE(port.text, ParameterLines(lines).text("PORT"));
}

void tst_ParameterLines::linesThatMentionAWord()
{
    // "Tip=x" is found because its upper-case form TIP contains IP, and "slot=2" is passed over
    // because SLOT does not.
    const ParameterLines lines(QStringList{"IP = 127.0.0.1", "CONFIG=/data/ipmap.xml", "slot=2", "IP", "Tip=x"});
    QStringList mentioning;
    for (const ParameterLine &line : lines.mentioning("IP"))
        mentioning << line.text();
    // A CONFIG path holding "ip" mentions IP too; a line without "=" does not count.
    QCOMPARE(mentioning, (QStringList{"IP = 127.0.0.1", "CONFIG=/data/ipmap.xml", "Tip=x"}));
    // The word is given in upper case and still finds the lower-case "slot=2", since the line is
    // compared in its upper-case form.
    QCOMPARE(lines.mentioning("SLOT").size(), 1);
    QCOMPARE(lines.mentioning("SLOT").first().valueWithoutSpaces(), QString("2"));
    QVERIFY(lines.mentioning("DEBUG").isEmpty());
    // In order, so that callers can take the last one.
    QCOMPARE(ParameterLines(QStringList{"CONFIG=a", "xconfig=b"}).mentioning("CONFIG").last().value(), QString("b"));
}

void tst_ParameterLines::valueOfOneLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("hasValue");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("withoutSpaces");
    QTest::addColumn<QString>("withoutBlanks");

    QTest::newRow("spaces") << " IP = 127.0.0.1 " << true << "IP" << " 127.0.0.1 " << "127.0.0.1" << "127.0.0.1";
    // Spaces only go for the one rule, every blank for the other.
    QTest::newRow("tab and line end") << "MAX=\t1 0\r\n" << true << "MAX" << "\t1 0\r\n" << "\t10\r\n" << "10";
    QTest::newRow("second =") << "A=b=c" << true << "A" << "b=c" << "b=c" << "b=c";
    // The "=" stands at position 0, which still counts as having a value, because hasValue tests
    // for 0 or more.
    QTest::newRow("empty key") << "=5" << true << "" << "5" << "5" << "5";
    // Key and value are empty here as well, so hasValue is what tells a line without "=" from one
    // whose key or value is empty.
    QTest::newRow("no =") << "CONFIG" << false << "" << "" << "" << "";
}

void tst_ParameterLines::valueOfOneLine()
{
    QFETCH(QString, line);
    QFETCH(bool, hasValue);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, withoutSpaces);
    QFETCH(QString, withoutBlanks);
    const ParameterLine parameter(line);
    QCOMPARE(parameter.text(), line);
    QCOMPARE(parameter.hasValue(), hasValue);
    QCOMPARE(parameter.key(), key);
    QCOMPARE(parameter.value(), value);
    QCOMPARE(parameter.valueWithoutSpaces(), withoutSpaces);
    QCOMPARE(parameter.valueWithoutBlanks(), withoutBlanks);
    QVERIFY(ParameterLine(QStringLiteral("config=x")).mentions(QStringLiteral("CONFIG")));
}

void tst_ParameterLines::linesNoSettingTakes_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<bool>("hostAndPort"); // lines holding ":" are taken by their form
    QTest::addColumn<QStringList>("unknown");

    const QStringList none;
    const QStringList port{"PORT"};
    QTest::newRow("misspelt key") << QStringList{"PORT=5000", "PROT=23898"} << port << none << false
                                  << QStringList{"PROT=23898"};
    QTest::newRow("key in any case, blanks around") << QStringList{" port \t=5"} << port << none << false << none;
    // The list of keys may be written in any case too: "device" takes "DEVICE=DMM32".
    QTest::newRow("key given in another case") << QStringList{"DEVICE=DMM32"} << QStringList{"device"} << none << false
                                               << none;
    // A second line of a known key is the key's, used or not.
    QTest::newRow("the key twice") << QStringList{"PORT=1", "PORT=2"} << port << none << false << none;
    // Without "=" the line has no key, so PORT does not take it although the line begins with that
    // word.
    QTest::newRow("key without =") << QStringList{"PORT 5000"} << port << none << false << QStringList{"PORT 5000"};
    QTest::newRow("key only part of the line's key") << QStringList{"DBPORT=5"} << port << none << false
                                                     << QStringList{"DBPORT=5"};
    // A line that starts with "=" is not blank, and its empty key matches no key in the list, so
    // it is named.
    QTest::newRow("empty key") << QStringList{"=5"} << port << none << false << QStringList{"=5"};
    QTest::newRow("blank lines are never named") << QStringList{"", "  ", "\t"} << port << none << false << none;
    // With no keys and no words nothing can take "A=1", yet the blank line beside it is still left
    // out.
    QTest::newRow("no settings at all") << QStringList{"A=1", ""} << none << none << false << QStringList{"A=1"};
    // The rule of mentioning: anywhere in a line that holds "=".
    QTest::newRow("word anywhere") << QStringList{"MyCONFIG=/a.xml", "config = b", "PATH=/data/config.xml"} << none
                                   << QStringList{"CONFIG"} << false << none;
    // unknownLines accepts words in any case, whereas mentions expects its word in upper case.
    QTest::newRow("word given in lower case") << QStringList{"CONFIG=/a.xml"} << none << QStringList{"config"} << false
                                              << none;
    QTest::newRow("word without =") << QStringList{"CONFIG /a.xml"} << none << QStringList{"CONFIG"} << false
                                    << QStringList{"CONFIG /a.xml"};
    // Every text contains the empty text, so a plain search would let an empty word take each line
    // that holds "=" and hide misspelt keys.
    QTest::newRow("empty word takes nothing") << QStringList{"X=1"} << none << QStringList{""} << false
                                              << QStringList{"X=1"};
    // A takes "A=2", while IP and SLOT take their lines as words. That leaves "B=1", which matches
    // nothing, and "Z", which has no "=", in the order they were given.
    QTest::newRow("keys and words, in order")
        << QStringList{"B=1", "IP=127.0.0.1", "A=2", "Z", "SLOT=1"} << QStringList{"A"} << QStringList{"IP", "SLOT"}
        << false << QStringList{"B=1", "Z"};
    // The test takes the first line for its ":" and the key takes "PREFIX=x". "junk" and
    // "ADRESS=01" have neither, so both are named.
    QTest::newRow("taken by form") << QStringList{"127.0.0.1:502", "PREFIX=x", "junk", "ADRESS=01"}
                                   << QStringList{"PREFIX"} << none << true << QStringList{"junk", "ADRESS=01"};
    // The line comes back with its blanks and its case unchanged, although keys are compared
    // without them.
    QTest::newRow("lines as written") << QStringList{" Prot = 1 "} << port << none << false
                                      << QStringList{" Prot = 1 "};
}

void tst_ParameterLines::linesNoSettingTakes()
{
    QFETCH(QStringList, lines);
    QFETCH(QStringList, keys);
    QFETCH(QStringList, words);
    QFETCH(bool, hostAndPort);
    QFETCH(QStringList, unknown);
    const ParameterLines parameters(lines);
    // Left empty, the function means that the plugin passes no test, the same as the default
    // argument of unknownLines.
    std::function<bool(const ParameterLine &)> takes;
    if (hostAndPort)
        takes = [](const ParameterLine &line) { return line.text().contains(QLatin1Char(':')); };
    QCOMPARE(parameters.unknownLines(keys, words, takes), unknown);
    // Never a line that the key rule (DefaultValue) or mentioning finds.
    for (const QString &line : unknown) {
        // Each unknown line is put into a reader of its own, so has answers for that line alone
        // and not for its neighbours.
        for (const QString &key : keys)
            QVERIFY2(!ParameterLines(QStringList{line}).has(key), qPrintable(line));
    }
    for (const QString &word : words) {
        // An empty word takes no line, so there is nothing to compare for it.
        if (word.isEmpty())
            continue;
        // Upper case is needed because mentioning searches the upper-case form of a line, and a
        // row may give its word as "config".
        for (const ParameterLine &line : parameters.mentioning(word.toUpper()))
            QVERIFY2(!unknown.contains(line.text()), qPrintable(line.text()));
    }
}

// The guiless main creates a QCoreApplication, so the test runs without a display.
QTEST_GUILESS_MAIN(tst_ParameterLines)
#include "tst_parameterlines.moc"
