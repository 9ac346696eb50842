/*
 * Checks how VQFile turns a text file into logical lines: comments cut off, blanks outside quotes
 * reduced, lines joined at a backslash. Each table row is written to a temporary file and read
 * with DataLine until atEnd, and LineNo is asked after each call to tie the text to its physical
 * line. A separate test covers going back to the start with Reset.
 */
#include "vqfile.h"

#include "tempdir.h"

#include <QtTest>

class TestVQFile : public QObject
{
    Q_OBJECT

private slots:
    void logicalLines_data();
    void logicalLines();
    void resetStartsAgain();
};

// Each expected entry is "lineNo|text".
void TestVQFile::logicalLines_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("comment keeps blank before it") << QByteArray("mov @A, 1 // note\n")
                                                   << QStringList{"1|mov @A, 1 "};
    QTest::newRow("comment-only line skipped") << QByteArray("// only\nmov\n") << QStringList{"2|mov"};
    QTest::newRow("empty lines counted") << QByteArray("\n\n\nmov\n") << QStringList{"4|mov"};
    // Blanks and tabs shrink to one blank, not to nothing, so this line is still returned, unlike
    // an empty one.
    QTest::newRow("blanks and tabs only") << QByteArray(" \t  \t\nx\n") << QStringList{"1| ", "2|x"};
    QTest::newRow("tabs and runs of blanks outside quotes")
        << QByteArray("\tmov\t\t@A,   5\n") << QStringList{"1| mov @A, 5"};
    QTest::newRow("tab inside quotes stays") << QByteArray("a\t\"x\ty\"\n") << QStringList{"1|a \"x\ty\""};
    QTest::newRow("slashes inside quotes stay") << QByteArray("PRINT \"a//b\" // c\n")
                                                << QStringList{"1|PRINT \"a//b\" "};
    QTest::newRow("escaped quote does not close") << QByteArray("PRINT \"a\\\"b // c\" x\n")
                                                  << QStringList{"1|PRINT \"a\\\"b // c\" x"};
    QTest::newRow("single blank in quotes") << QByteArray("\"a b\"\n") << QStringList{"1|\"a b\""};
    QTest::newRow("two blanks in quotes") << QByteArray("\"a  b\"\n") << QStringList{"1|\"a  b\""};
    QTest::newRow("three blanks in quotes") << QByteArray("\"a   b\"\n") << QStringList{"1|\"a  b\""};
    // A quote left open does not reach into the next line, where blanks are reduced again.
    QTest::newRow("open quote ends with its line") << QByteArray("\"a  \nb  c\n")
                                                   << QStringList{"1|\"a  ", "2|b c"};
    // A joined line carries the number of its last physical line, here 3.
    QTest::newRow("three lines continued") << QByteArray("mov \\\n@A,\\\n 5\nnext\n")
                                           << QStringList{"3|mov @A, 5", "4|next"};
    QTest::newRow("text after continuation backslash dropped")
        << QByteArray("mov \\ rest\n@A\n") << QStringList{"2|mov @A"};
    // The quote after the two backslashes counts as escaped, so the string is still open at the
    // end of the line and the last backslash does not join the lines.
    QTest::newRow("backslash inside quotes is no continuation")
        << QByteArray("PRINT \"a\\\\\" b\\\nx\n") << QStringList{"1|PRINT \"a\\\\\" b\\", "2|x"};
    QTest::newRow("continuation on last line") << QByteArray("mov @A\\") << QStringList{"1|mov @A"};
    QTest::newRow("continued into empty lines") << QByteArray("a\\\n\n\nb\n") << QStringList{"2|a", "4|b"};
    QTest::newRow("last line without line feed") << QByteArray("a\nb") << QStringList{"1|a", "2|b"};
    QTest::newRow("CR LF counted once") << QByteArray("a\r\n\r\nb\r\n") << QStringList{"1|a", "3|b"};
    // The explicit length is needed because QByteArray would otherwise end the literal at the NUL.
    QTest::newRow("NUL cuts the line") << QByteArray("ab\0cd\nx\n", 8) << QStringList{"1|ab", "2|x"};
    QTest::newRow("NUL at line start skips it") << QByteArray("\0cd\nx\n", 6) << QStringList{"2|x"};
    QTest::newRow("UTF-8 decoded") << QByteArray("@Z\xc3\xa4hler\n") << QStringList{QString::fromUtf8("1|@Z\xc3\xa4hler")};
    QTest::newRow("empty file") << QByteArray() << QStringList{};
}

void TestVQFile::logicalLines()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, expected);
    tarntest::TempDir dir;
    VQFile file(dir.write(QStringLiteral("s.tlv"), content));
    // Text mode turns CR LF into a single line feed on reading, which the CR LF row relies on.
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    QStringList got;
    while (!file.atEnd()) {
        const QString line = file.DataLine();
        // LineNo is read after DataLine because it belongs to the line just returned. Empty
        // results add no entry.
        if (!line.isEmpty())
            got << QString::number(file.LineNo()) + QLatin1Char('|') + line;
    }
    QCOMPARE(got, expected);
}

void TestVQFile::resetStartsAgain()
{
    tarntest::TempDir dir;
    VQFile file(dir.write(QStringLiteral("s.tlv"), "a\n\nb\n"));
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    QCOMPARE(file.DataLine(), QStringLiteral("a"));
    QCOMPARE(file.DataLine(), QStringLiteral("b"));
    QCOMPARE(file.LineNo(), 3);
    file.Reset();
    QCOMPARE(file.LineNo(), 0);
    QCOMPARE(file.DataLine(), QStringLiteral("a"));
    QCOMPARE(file.LineNo(), 1);
}

QTEST_GUILESS_MAIN(TestVQFile)
#include "tst_vqfile.moc"
