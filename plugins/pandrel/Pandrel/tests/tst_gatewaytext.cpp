// The gateway's text layer without sockets: line framing with its limit,
// command recognition, the NAMESUP chunks and the Latin-1 output.
#include "gatewaycommand.h"
#include "lineframer.h"

#include <QtTest>

using namespace pandrel;

namespace {
// Stands in for an Overlong item, so that a whole run compares as one list of strings.
const QString overlong = QStringLiteral("<overlong>");

// Feeds the chunks in order to a single framer, which must carry an unfinished line from one chunk
// to the next: "PI", "NG" and "\n" give one item, "PING".
QStringList run(const QList<QByteArray> &chunks)
{
    LineFramer framer;
    QStringList out;
    for (const QByteArray &chunk : chunks) {
        // One chunk may complete no line, one or several: "PING" alone gives no item here,
        // "PING\nNAMES\n" gives two.
        for (const LineFramer::Item &item : framer.feed(chunk))
            out << (item.kind == LineFramer::Item::Overlong ? overlong : item.text);
    }
    return out;
}

// Takes the character first and the count second, the reverse of the QByteArray constructor it
// calls.
QByteArray times(char c, int n)
{
    return QByteArray(n, c);
}
} // namespace

// QTest runs each _data slot first and then its partner once for each row, so a new case needs
// only a new row.
class tst_GatewayText : public QObject
{
    Q_OBJECT
private slots:
    void framing_data();
    void framing();
    void commandWords_data();
    void commandWords();
    void startIndices_data();
    void startIndices();
    void namesUpChunks();
    void latin1Out();
};

// Each row gives the chunks as they arrive and the items that must come out, in order.
void tst_GatewayText::framing_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QStringList>("items");
    const int max = LineFramer::MaxCommandBytes;
    // Pins the limit, because rows with fixed sizes such as 40000 and 70000 are chosen around it.
    // When it fails, the function returns before a row is added.
    QCOMPARE(max, 65536);

    QTest::newRow("one line") << QList<QByteArray>{"PING\n"} << QStringList{"PING"};
    QTest::newRow("two in one chunk") << QList<QByteArray>{"PING\nNAMES\n"} << QStringList{"PING", "NAMES"};
    QTest::newRow("split over chunks") << QList<QByteArray>{"PI", "NG", "\n"} << QStringList{"PING"};
    // Without a line feed there is no item, not even a partial one.
    QTest::newRow("partial waits") << QList<QByteArray>{"PING"} << QStringList{};
    QTest::newRow("crlf") << QList<QByteArray>{"PING\r\n"} << QStringList{"PING"};
    // A carriage return is dropped wherever it stands, not only before the line feed.
    QTest::newRow("cr inside") << QList<QByteArray>{"PI\rNG\n"} << QStringList{"PING"};
    QTest::newRow("empty line") << QList<QByteArray>{"\n"} << QStringList{""};
    QTest::newRow("cr only") << QList<QByteArray>{"\r\n"} << QStringList{""};
    // A backslash ends the piece: it and the text after it up to the line feed are dropped, and
    // the next line is joined on directly. "NOTIFY,ab" and ",cd" become "NOTIFY,ab,cd".
    QTest::newRow("continued") << QList<QByteArray>{"NOTIFY,ab\\ more text\n", ",cd\n"} << QStringList{"NOTIFY,ab,cd"};
    QTest::newRow("three pieces") << QList<QByteArray>{"A\\x\nB\\\n", "C\n"} << QStringList{"ABC"};
    QTest::newRow("piece then crlf") << QList<QByteArray>{"A\\\r\n", "B\r\n"} << QStringList{"AB"};
    // The two bytes C3 A9 must come out as one character, so input is decoded as UTF-8.
    QTest::newRow("utf-8") << QList<QByteArray>{"UPDATE,u,0,\xc3\xa9\n"} << QStringList{QString::fromUtf8("UPDATE,u,0,é")};
    // The limit: 65536 bytes before the line feed pass, one more does not.
    QTest::newRow("line at limit") << QList<QByteArray>{times('a', max) + "\n"} << QStringList{times('a', max)};
    QTest::newRow("line past limit") << QList<QByteArray>{times('a', max + 1) + "\n", "PING\n"}
                                     << QStringList{overlong, "PING"};
    // 65536 letters and the carriage return make 65537 bytes before the line feed. The line is too
    // long although its text without the carriage return would fit.
    QTest::newRow("carriage return counts") << QList<QByteArray>{times('a', max) + "\r\n"} << QStringList{overlong};
    // Two chunks of 524288 bytes pass the limit long before the line feed comes, yet the line is
    // reported once, and the command after it is read as usual.
    QTest::newRow("1 MiB in chunks") << (QList<QByteArray>() << times('x', 1 << 19) << times('x', 1 << 19) << "\nPING\n")
                                     << QStringList{overlong, "PING"};
    // The limit also holds for the joined command: 32768 + 32768 = 65536 still passes, so the
    // backslash that ended the first piece is not counted in the sum.
    QTest::newRow("gathered at limit") << QList<QByteArray>{times('a', max / 2) + "\\\n", times('b', max / 2) + "\n"}
                                       << QStringList{times('a', max / 2) + times('b', max / 2)};
    QTest::newRow("gathered past limit") << QList<QByteArray>{times('a', max / 2) + "\\\n", times('b', max / 2 + 1) + "\n"}
                                         << QStringList{overlong};
    // 40000 + 40000 is past the limit. The second piece ends in a backslash too, but PING is not
    // joined to it: an overlong command leaves no continuation open.
    QTest::newRow("pieces past limit") << QList<QByteArray>{times('a', 40000) + "\\\n", times('a', 40000) + "\\\n", "PING\n"}
                                       << QStringList{overlong, "PING"};
    // The piece gathered earlier goes with the overlong line, so ",b" comes out as a line of its
    // own and not as the end of "NOTIFY,a".
    QTest::newRow("overlong drops gathered") << QList<QByteArray>{"NOTIFY,a\\\n", times('x', 70000) + "\n", ",b\n"}
                                             << QStringList{overlong, ",b"};
}

void tst_GatewayText::framing()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QStringList, items);
    QCOMPARE(run(chunks), items);
}

// The fields are given for refused lines too, since the parser returns them along with Nak.
void tst_GatewayText::commandWords_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("fields");
    // The kind travels as an int, which QTest can store in a column and print without further
    // declarations.
    const auto k = [](CommandKind c) { return int(c); };
    QTest::newRow("ping") << "ping" << k(CommandKind::Ping) << QStringList{"ping"};
    // A command is recognised by how its word begins, and the field keeps the word as it was sent.
    QTest::newRow("PINGX") << "PINGX" << k(CommandKind::Ping) << QStringList{"PINGX"};
    QTest::newRow("blank before word") << " PING" << k(CommandKind::Nak) << QStringList{" PING"};
    QTest::newRow("empty") << "" << k(CommandKind::Nak) << QStringList{};
    // Empty fields are dropped, so nothing is left here that could be a command word.
    QTest::newRow("commas only") << ",,," << k(CommandKind::Nak) << QStringList{};
    QTest::newRow("UPDATEFX") << "UPDATEFX,a,0,1" << k(CommandKind::UpdateF) << QStringList{"UPDATEFX", "a", "0", "1"};
    // Name and start are there but no value, and a write needs at least one.
    QTest::newRow("UPDATEF short") << "UPDATEF,a,0" << k(CommandKind::Nak) << QStringList{"UPDATEF", "a", "0"};
    QTest::newRow("updatei") << "updatei,a,0,1" << k(CommandKind::UpdateI) << QStringList{"updatei", "a", "0", "1"};
    QTest::newRow("UPDATEB") << "UPDATEB,a,0,1" << k(CommandKind::UpdateB) << QStringList{"UPDATEB", "a", "0", "1"};
    // The empty field vanishes and the later ones move up: "0" becomes the start index and "x" the
    // value.
    QTest::newRow("UPDATE empty field") << "UPDATE,a,,0,x" << k(CommandKind::Update) << QStringList{"UPDATE", "a", "0", "x"};
    QTest::newRow("UPDATE-DESC three") << "UPDATE-DESC,a,pump one" << k(CommandKind::UpdateDesc)
                                       << QStringList{"UPDATE-DESC", "a", "pump one"};
    // With four fields this line would also do as an UPDATE, whose word it begins with. The longer
    // word has to win, or a description would be written as a value.
    QTest::newRow("UPDATE-DESC four") << "UPDATE-DESC,a,pump,one" << k(CommandKind::UpdateDesc)
                                      << QStringList{"UPDATE-DESC", "a", "pump", "one"};
    QTest::newRow("UPDATE-DESC two") << "UPDATE-DESC,a" << k(CommandKind::Nak) << QStringList{"UPDATE-DESC", "a"};
    QTest::newRow("NOTIFY") << "NOTIFY,a,b" << k(CommandKind::Notify) << QStringList{"NOTIFY", "a", "b"};
    QTest::newRow("NOTIFY bare") << "NOTIFY" << k(CommandKind::Nak) << QStringList{"NOTIFY"};
    QTest::newRow("REMOVESUB") << "REMOVESUB,a" << k(CommandKind::RemoveSub) << QStringList{"REMOVESUB", "a"};
    QTest::newRow("READDATA") << "readdata,a" << k(CommandKind::ReadData) << QStringList{"readdata", "a"};
    QTest::newRow("NAMES") << "NAMES" << k(CommandKind::Names) << QStringList{"NAMES"};
    QTest::newRow("unknown") << "HELLO,a" << k(CommandKind::Nak) << QStringList{"HELLO", "a"};
}

void tst_GatewayText::commandWords()
{
    QFETCH(QString, line);
    QFETCH(int, kind);
    QFETCH(QStringList, fields);
    const Command command = parseCommand(line);
    QCOMPARE(int(command.kind), kind);
    QCOMPARE(command.fields, fields);
}

void tst_GatewayText::startIndices_data()
{
    // A start that is no index is refused (-1 here), never read as 0; a
    // negative number is 0. Then whether count values fit from it.
    QTest::addColumn<QString>("field");
    QTest::addColumn<qint64>("start");
    QTest::addColumn<qint64>("count");
    QTest::addColumn<bool>("fits");
    QTest::newRow("0") << "0" << qint64(0) << qint64(1) << true;
    QTest::newRow("blanks around") << " 7 " << qint64(7) << qint64(1) << true;
    QTest::newRow("plus sign") << "+3" << qint64(3) << qint64(1) << true;
    QTest::newRow("negative") << "-3" << qint64(0) << qint64(1) << true;
    // The number does not fit in 64 bits, but its sign alone settles the result: 0, not a refusal.
    QTest::newRow("negative, 20 digits") << "-99999999999999999999" << qint64(0) << qint64(1) << true;
    QTest::newRow("last index") << "32767" << qint64(32767) << qint64(1) << true;
    // Index 32767 holds the first value; the second would need 32768, which does not exist.
    QTest::newRow("last index, two values") << "32767" << qint64(32767) << qint64(2) << false;
    QTest::newRow("all values from 0") << "0" << qint64(0) << qint64(32768) << true;
    QTest::newRow("one value too many") << "0" << qint64(0) << qint64(32769) << false;
    // startIndex refuses this start itself, so the range check is not even reached.
    QTest::newRow("past the last index") << "32768" << qint64(-1) << qint64(1) << false;
    QTest::newRow("past 64 bits") << "99999999999999999999" << qint64(-1) << qint64(9) << false;
    // Adding a count to this start would overflow a qint64, so it has to be refused before any sum
    // is made.
    QTest::newRow("largest 64-bit number") << "9223372036854775807" << qint64(-1) << qint64(8) << false;
    QTest::newRow("text") << "abc" << qint64(-1) << qint64(1) << false;
    QTest::newRow("digits then text") << "1x" << qint64(-1) << qint64(1) << false;
    QTest::newRow("hexadecimal") << "0x10" << qint64(-1) << qint64(1) << false;
    QTest::newRow("exponent") << "1e3" << qint64(-1) << qint64(1) << false;
    QTest::newRow("blank") << " " << qint64(-1) << qint64(1) << false;
    QTest::newRow("sign alone") << "-" << qint64(-1) << qint64(1) << false;
}

void tst_GatewayText::startIndices()
{
    QFETCH(QString, field);
    QFETCH(qint64, start);
    QFETCH(qint64, count);
    QFETCH(bool, fits);
    // Starts at -1 so that a refusal which wrote 0 here would show.
    qint64 read = -1;
    QCOMPARE(startIndex(field, &read), start >= 0);
    QCOMPARE(read, start);
    // fitsFrom is asked only about a start that was accepted, as a command would do it.
    QCOMPARE(start >= 0 && fitsFrom(start, count), fits);
}

void tst_GatewayText::namesUpChunks()
{
    // Skipped names keep their positions: with n03 announced before, the
    // first line ends at position 25 with 25 names.
    QStringList names;
    // Gives n00 to n30, padded to two digits.
    for (int i = 0; i < 31; ++i)
        names << QStringLiteral("n%1").arg(i, 2, 10, QLatin1Char('0'));
    // namesUpLines reads this table and adds to it the names it puts out, which the checks below
    // rely on.
    QHash<QString, bool> announced{{"n03", true}};
    const QStringList lines = namesUpLines(names, announced);
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(0), QString("NAMESUP,n00,n01,n02,n04,n05,n06,n07,n08,n09,n10,n11,n12,n13,n14,n15,n16,n17,n18,n19,"
                                  "n20,n21,n22,n23,n24,n25\n"));
    QCOMPARE(lines.at(1), QString("NAMESUP,n26,n27,n28,n29,n30\n"));
    // The 30 names put out now and n03 from before; the same table then leaves nothing to
    // announce.
    QCOMPARE(announced.size(), 31);
    QVERIFY(namesUpLines(names, announced).isEmpty());
}

// Eight UTF-16 units become seven bytes, since the two units of the emoji share one "?".
void tst_GatewayText::latin1Out()
{
    // é is E9; €, a CJK sign and an emoji (two UTF-16 units) are one "?" each.
    const QString line = QString::fromUtf8("a\xc3\xa9\xe2\x82\xac\xe6\xb0\xb4\xf0\x9f\x98\x80z\n");
    QCOMPARE(encodeLine(line), QByteArray::fromHex("61e93f3f3f7a0a"));
}

QTEST_GUILESS_MAIN(tst_GatewayText)
#include "tst_gatewaytext.moc"
