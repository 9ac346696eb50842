// Token splitting, default values and element conversion of the linker.
#include "qdatastruct.h"
#include "qutil.h"

#include <QtTest>

#include <cstdio>

// Qt Test fills the table of a test from the slot with the same name plus _data, then runs the
// test once per row, with QFETCH reading the columns.
class TestQUtil : public QObject
{
    Q_OBJECT

private slots:
    void getToken_data();
    void getToken();
    void blockKind_data();
    void blockKind();
    void fillDataDefault();
    void writeElements_data();
    void writeElements();
};

void TestQUtil::getToken_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("delimiters");
    QTest::addColumn<QString>("dropped");
    QTest::addColumn<QStringList>("tokens");

    QTest::newRow("header fields") << "DATA,GLOBAL,0,2,@COUNT,prog.tlv" << "," << ","
                                   << QStringList{"DATA", "GLOBAL", "0", "2", "@COUNT", "prog.tlv"};
    QTest::newRow("blanks around commas") << "A, B ,C" << "," << "," << QStringList{"A", "B", "C"};
    QTest::newRow("empty field vanishes") << "1,,2" << "," << "," << QStringList{"1", "2"};
    QTest::newRow("quoted text keeps quotes") << "\"a b\",c" << "," << "," << QStringList{"\"a b\"", "c"};
    QTest::newRow("delimiter kept") << "a,b" << "," << "" << QStringList{"a", ",", "b"};
    QTest::newRow("blank splits") << "  a   b  " << "," << "," << QStringList{"a", "b"};
    // Inside quotes the backslash is consumed and the quote after it does not end the token; the
    // blank after the closing quote does, which sets c apart.
    QTest::newRow("escaped quote inside") << "\"a\\\"b\" c" << "," << ","
                                          << QStringList{"\"a\"b\"", "c"};
    QTest::newRow("double backslash inside") << "\"a\\\\b\"" << "," << "," << QStringList{"\"a\\b\""};
    QTest::newRow("quote drops bytes before it") << "ab\"cd\"" << "," << "," << QStringList{"\"cd\""};
    QTest::newRow("unclosed quote") << "\"ab, c" << "," << "," << QStringList{"\"ab, c"};
    QTest::newRow("default values") << "1,2,3," << "," << ", " << QStringList{"1", "2", "3"};
    // The three bytes are the UTF-8 form of the euro sign, which Latin-1 cannot hold, so a
    // question mark is expected in its place.
    QTest::newRow("non Latin-1") << QString::fromUtf8("x\xe2\x82\xac") << "," << "," << QStringList{"x?"};
}

void TestQUtil::getToken()
{
    QFETCH(QString, source);
    QFETCH(QString, delimiters);
    QFETCH(QString, dropped);
    QFETCH(QStringList, tokens);
    // The :: is needed because inside the class the plain name finds the slot, which takes no
    // arguments.
    QCOMPARE(::getToken(source, delimiters, dropped), tokens);
}

void TestQUtil::blockKind_data()
{
    QTest::addColumn<QString>("header");
    QTest::addColumn<int>("kind");
    QTest::newRow("define") << "DEFINE,X,1,a" << int(DEFINE);
    QTest::newRow("instruction") << "INSTRUCTIONS,0,1,800,a" << int(INSTRUCTIONS);
    QTest::newRow("address") << "ADDRESS,0,1,a" << int(ADDRESS);
    QTest::newRow("notify") << "NOTIFY,0,1,a" << int(NOTIFY);
    QTest::newRow("attach") << "ATTACH,1,a" << int(ATTACH);
    QTest::newRow("local data") << "DATA,LOCAL,$p,0,a" << int(DATA_LOCAL);
    QTest::newRow("global data") << "DATA,GLOBAL,0,1,@A,a" << int(DATA_GLOBAL);
    QTest::newRow("end of procedure") << "ENDPROC,$p,0,1,a" << int(ENDPROC);
    // The keyword must match in case and be followed by a comma; otherwise the kind is NONE.
    QTest::newRow("lower case") << "address,0,1,a" << int(NONE);
    QTest::newRow("without comma") << "ADDRESS" << int(NONE);
    QTest::newRow("empty line") << "" << int(NONE);
}

void TestQUtil::blockKind()
{
    QFETCH(QString, header);
    QFETCH(int, kind);
    QCOMPARE(int(TLCC_BLOCK(QStringList{header, "     x"}).getType()), kind);
    QCOMPARE(int(TLCC_BLOCK().getType()), int(NONE));
    // Lines count from 0, so index 1 lies past the sole line and must give an empty string.
    QCOMPARE(TLCC_BLOCK(QStringList{header}).getLine(1), QString());
}

void TestQUtil::fillDataDefault()
{
    const TLCC_BLOCK block(QStringList{"DATA,GLOBAL,0,1,@A,a", "     @A", "     INT", "     [", "     3", "     ]",
                                       "     1", "     2 0", "     3"});
    // Index 6 is the line after the closing bracket. The blank inside "2 0" goes, making 20, and a
    // comma follows the value of each line, the last one included.
    QCOMPARE(FillDataDefault(block, 6), QStringLiteral("1,20,3,"));
    // The block has nine lines, 0 to 8, so 9 is just past the end and 10 further out.
    QCOMPARE(FillDataDefault(block, 9), QString());
    QCOMPARE(FillDataDefault(block, 10), QString());
}

void TestQUtil::writeElements_data()
{
    QTest::addColumn<int>("atype");
    QTest::addColumn<QString>("values");
    QTest::addColumn<int>("length");
    QTest::addColumn<QByteArray>("bytes");

    // Values wrap to one byte: -3 is fd, 255 is ff, 256 is 00. The fourth element has no value and
    // is written as zero.
    QTest::newRow("char") << int(ATYPE_CHAR) << "-3,255,256," << 4 << QByteArray::fromHex("fdff0000");
    // 70000 is hex 11170; its low 16 bits, 1170, are stored low byte first.
    QTest::newRow("short") << int(ATYPE_SHORT) << "70000,-2," << 2 << QByteArray::fromHex("7011feff");
    QTest::newRow("int") << int(ATYPE_INT) << "1.7,x,-1," << 3 << QByteArray::fromHex("0100000000000000ffffffff");
    QTest::newRow("float") << int(ATYPE_FLOAT) << "1.5,-1e-40" << 1 << QByteArray::fromHex("0000c03f");
    QTest::newRow("double") << int(ATYPE_DOUBLE) << "0.1," << 1 << QByteArray::fromHex("9a9999999999b93f");
    QTest::newRow("length 0") << int(ATYPE_INT) << "1,2," << 0 << QByteArray();
    QTest::newRow("text cut to length") << int(ATYPE_ASC) << "  \"ab\"" << 4 << QByteArray("  \"a");
}

void TestQUtil::writeElements()
{
    QFETCH(int, atype);
    QFETCH(QString, values);
    QFETCH(int, length);
    QFETCH(QByteArray, bytes);

    FILE *fp = std::tmpfile();
    QVERIFY(fp);
    resetOutputState();
    ::writeElements(fp, static_cast<quint8>(atype), values, length);
    QVERIFY(!outputFailed());
    // C requires a repositioning call between writing and reading the same stream.
    std::rewind(fp);
    QByteArray written(1024, '\0');
    // Cut to the number of bytes read, so that surplus or absent output shows up as a difference.
    written.resize(static_cast<int>(std::fread(written.data(), 1, written.size(), fp)));
    std::fclose(fp);
    QCOMPARE(written.toHex(), bytes.toHex());
}

// Runs on QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(TestQUtil)
#include "tst_qutil.moc"
