// The "ModbusLink" reader, the Modbus value codec and the client's frame
// codec, table by table: the word and byte orders of 32-bit values, what each
// "DATATYPE" reads and writes, the setting texts, the checks that refuse a bad
// block, the bytes of requests and Modbus TCP frames, and the checks of a
// reply against its request.
#include <QtTest>

#include "modbuscodec.h"
#include "modbusframe.h"
#include "modbuslinkreader.h"
#include "tempdir.h"

using namespace modbuslink;


namespace {

// Takes int so that literals such as 0xFFFF or 70000 & 0xFFFF can stand in the braces without a
// narrowing error. Each value is then cut to its low 16 bits.
QVector<quint16> words(std::initializer_list<int> values)
{
    QVector<quint16> out;
    for (int v : values)
        out.append(quint16(v));
    return out;
}

// The spaces only group the digits for the reader: "03 000a 0004" gives the five bytes 03 00 0a 00
// 04.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// Supplies the root element the reader insists on, so a test passes only what stands inside it.
// The filesThatGiveNothing rows write their own contents instead, since the root is what some of
// them get wrong.
QByteArray file(const QByteArray &body)
{
    return "<?xml version=\"1.0\"?>\n<ModbusLink>\n" + body + "\n</ModbusLink>\n";
}

// The fields go in unescaped, so they must already be well-formed XML.
QByteArray block(const QByteArray &fields)
{
    return "<SUBSCRIPTION>" + fields + "</SUBSCRIPTION>";
}

// No file is opened here: "link.xml" is just the name that the expected error texts repeat. The
// default prefix carries its own dot, because the reader joins prefix and "TAGNAME" with nothing
// between them.
LinkFile readClient(const QByteArray &data, const QString &prefix = QStringLiteral("P."))
{
    return readLinkData(data, QStringLiteral("link.xml"), LinkRole::Client, prefix);
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// is not a test: it fills the table for the slot of the same name, which then runs once for each
// row. The column names and types of a table must therefore match the QFETCH lines of its partner,
// or the test fails at run time.
class tst_ModbusLink : public QObject
{
    Q_OBJECT
private slots:
    void wordAndByteOrder_data();
    void wordAndByteOrder();
    void decoding_data();
    void decoding();
    void encoding_data();
    void encoding();
    void registerTypes_data();
    void registerTypes();
    void settingTexts();
    void configPathFromParameterLines_data();
    void configPathFromParameterLines();
    void tcpPortText_data();
    void tcpPortText();
    void readsAWholeFile();
    void absentSettingsTakeTheDefaults();
    void refusesBadBlocksAndKeepsTheOthers_data();
    void refusesBadBlocksAndKeepsTheOthers();
    void serverBlocksAreHoldingRegistersOfAnySize();
    void oneDevicePerFile();
    void unknownElementsAreSkippedWhole();
    void blocksBeforeTheConnectionTypeHaveNoDevice();
    void filesThatGiveNothing_data();
    void filesThatGiveNothing();
    void requestBytes_data();
    void requestBytes();
    void tcpFramesCut_data();
    void tcpFramesCut();
    void repliesCheckedAgainstTheirRequest_data();
    void repliesCheckedAgainstTheirRequest();
};

// byteSwap turns the two bytes of each word around: 01 02 03 04 becomes 02 01 04 03. littleEndian
// reverses all four: 04 03 02 01. Both together leave each word whole and exchange the two words:
// 03 04 01 02.
void tst_ModbusLink::wordAndByteOrder_data()
{
    QTest::addColumn<bool>("littleEndian");
    QTest::addColumn<bool>("byteSwap");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    // The value whose bytes are 01 02 03 04, most significant first.
    QTest::newRow("big endian") << false << false << 0x0102 << 0x0304;
    // The swap stays inside each word, so the word holding the high half still comes first.
    QTest::newRow("byte swap") << false << true << 0x0201 << 0x0403;
    QTest::newRow("little endian") << true << false << 0x0403 << 0x0201;
    QTest::newRow("little endian and byte swap") << true << true << 0x0304 << 0x0102;
}

// Encoding and decoding are each compared with the fixed words of the row. A plain round trip
// would also pass if both sides made the same mistake.
void tst_ModbusLink::wordAndByteOrder()
{
    QFETCH(bool, littleEndian);
    QFETCH(bool, byteSwap);
    QFETCH(int, first);
    QFETCH(int, second);
    const WordOrder order{littleEndian, byteSwap};

    QCOMPARE(encodeValues({QVariant(0x01020304)}, ValueKind::Signed32, order), words({first, second}));
    QCOMPARE(decodeValues(words({first, second}), 1, ValueKind::Signed32, order), QVector<QVariant>{0x01020304});
    // The same order for the bits of a float.
    const QVector<quint16> ten = encodeValues({QVariant(10.0f)}, ValueKind::Float32, order);
    // 10.0f has the bit pattern 0x41200000. Its words are 0x4120 0x0000 in big endian, 0x2041
    // 0x0000 with the byte swap, 0x0000 0x2041 in little endian and 0x0000 0x4120 with both.
    // joinPattern must bring all four back to the same bits, which is checked before any
    // conversion to float.
    quint32 bits = joinPattern(ten.at(0), ten.at(1), order);
    QCOMPARE(bits, 0x41200000u);
    QCOMPARE(decodeValues(ten, 1, ValueKind::Float32, order), QVector<QVariant>{QVariant(10.0f)});
}

// Each row gives raw units and the values expected from them. The metaType column is needed
// because QVariant compares numbers of different types by value, so a change from int to uint
// would pass the value check unnoticed.
void tst_ModbusLink::decoding_data()
{
    QTest::addColumn<QModbusDataUnit::RegisterType>("type");
    QTest::addColumn<QString>("datatype");
    QTest::addColumn<QVector<quint16>>("units");
    QTest::addColumn<QVector<QVariant>>("values");
    QTest::addColumn<int>("metaType");
    const auto hr = QModbusDataUnit::HoldingRegisters;
    // The same unit 0xFFFF reads as -1 here and as 65535 in the "uint" row. Both come out as int,
    // which is wide enough for either range.
    QTest::newRow("FFFF signed") << hr << "int16" << words({0xFFFF, 0x7FFF}) << QVector<QVariant>{-1, 32767}
                                 << int(QMetaType::Int);
    QTest::newRow("FFFF UINT") << hr << "uint" << words({0xFFFF}) << QVector<QVariant>{65535} << int(QMetaType::Int);
    QTest::newRow("empty datatype") << QModbusDataUnit::InputRegisters << "" << words({0x8000})
                                    << QVector<QVariant>{-32768} << int(QMetaType::Int);
    QTest::newRow("float32 10.0") << hr << "float32" << words({0x4120, 0x0000}) << QVector<QVariant>{QVariant(10.0f)}
                                  << int(QMetaType::Float);
    // Without "32" in the text, "FLOAT" does not join registers: two units give two values, where
    // "float32" would give one.
    QTest::newRow("FLOAT without 32 is one signed register")
        << hr << "FLOAT" << words({0xFFFF, 0x0002}) << QVector<QVariant>{-1, 2} << int(QMetaType::Int);
    // The joined pattern is 0xFFFFFFFE. Read unsigned it is 4294967294, too large for int, hence
    // the UInt type; the next row reads the same two words as int32 and gets -2.
    QTest::newRow("UINT32") << hr << "UINT32" << words({0xFFFF, 0xFFFE})
                            << QVector<QVariant>{QVariant(4294967294u)} << int(QMetaType::UInt);
    QTest::newRow("int32") << QModbusDataUnit::InputRegisters << "int32" << words({0xFFFF, 0xFFFE})
                           << QVector<QVariant>{-2} << int(QMetaType::Int);
    // Three registers hold one whole pair, 0 and 7, which gives 7. The third has no partner and
    // yields no value, not even a partial one.
    QTest::newRow("odd register of a 32-bit block is left out")
        << hr << "int32" << words({0, 7, 0}) << QVector<QVariant>{7} << int(QMetaType::Int);
    // A coil is one unit and one value whatever the "DATATYPE" says, so three units stay three
    // values and are not paired.
    QTest::newRow("32 on coils changes nothing") << QModbusDataUnit::Coils << "int32" << words({1, 0, 1})
                                                 << QVector<QVariant>{1, 0, 1} << int(QMetaType::Int);
    QTest::newRow("32 on discrete inputs changes nothing")
        << QModbusDataUnit::DiscreteInputs << "float32" << words({0, 1}) << QVector<QVariant>{0, 1}
        << int(QMetaType::Int);
}

void tst_ModbusLink::decoding()
{
    QFETCH(QModbusDataUnit::RegisterType, type);
    QFETCH(QString, datatype);
    QFETCH(QVector<quint16>, units);
    QFETCH(QVector<QVariant>, values);
    QFETCH(int, metaType);
    // The limit of 100 values is above what any row holds, so here the number of units decides how
    // many values come back.
    const QVector<QVariant> got = decodeValues(units, 100, valueKind(type, datatype), WordOrder());
    // Comparing the lists first also fixes their length, so the type loop below cannot pass by
    // running over an empty result.
    QCOMPARE(got, values);
    for (const QVariant &v : got)
        QCOMPARE(int(v.userType()), metaType);
}

// The opposite direction to decoding_data, with values of several QVariant types, because a
// publication may be written with an int, a double or a text.
void tst_ModbusLink::encoding_data()
{
    QTest::addColumn<QModbusDataUnit::RegisterType>("type");
    QTest::addColumn<QString>("datatype");
    QTest::addColumn<QVector<QVariant>>("values");
    QTest::addColumn<QVector<quint16>>("units");
    const auto hr = QModbusDataUnit::HoldingRegisters;
    // Non-zero is not enough to switch a coil on: 5 gives 1, but -1 gives 0. The frame codec
    // differs, as it receives units that are already 0 or positive.
    QTest::newRow("coil takes 1 for 5, 0 for -1") << QModbusDataUnit::Coils << "" << QVector<QVariant>{5, -1, 0, 1}
                                                  << words({1, 0, 0, 1});
    // Values outside 16 bits are cut, not limited to the nearest end: 70000 is 65536 + 4464, so
    // 4464 is sent. -1 and 65535 end up as the same unit.
    QTest::newRow("register low 16 bits") << hr << "" << QVector<QVariant>{-1, 65535, 70000, 12}
                                          << words({0xFFFF, 0xFFFF, 70000 & 0xFFFF, 12});
    QTest::newRow("FLOAT without 32") << hr << "float" << QVector<QVariant>{-2} << words({0xFFFE});
    // The double is narrowed to a 32-bit float before it is split. Splitting the double's own
    // 64-bit pattern would give other words than 0x4120 0x0000.
    QTest::newRow("float32 from a double") << hr << "Float32" << QVector<QVariant>{10.0} << words({0x4120, 0});
    // 4294967294 does not fit in an int, so the value has to be converted as unsigned. Its pattern
    // is the one that -2 has in the next row.
    QTest::newRow("uint32 beyond int") << hr << "uint32" << QVector<QVariant>{QVariant(4294967294u)}
                                       << words({0xFFFF, 0xFFFE});
    QTest::newRow("int32 negative") << hr << "int32" << QVector<QVariant>{-2} << words({0xFFFF, 0xFFFE});
    QTest::newRow("text number") << hr << "" << QVector<QVariant>{QVariant("42")} << words({42});
}

void tst_ModbusLink::encoding()
{
    QFETCH(QModbusDataUnit::RegisterType, type);
    QFETCH(QString, datatype);
    QFETCH(QVector<QVariant>, values);
    QFETCH(QVector<quint16>, units);
    QCOMPARE(encodeValues(values, valueKind(type, datatype), WordOrder()), units);
}

// The texts are matched by a word they contain and without regard to case, so "HOLDREG" and
// "Holding registers" give the same type, and so do "di" and "DISCRETE".
void tst_ModbusLink::registerTypes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QModbusDataUnit::RegisterType>("type");
    QTest::newRow("HOLDREG") << "HOLDREG" << QModbusDataUnit::HoldingRegisters;
    // "HOLD" is looked for before "DI", which HOLDING contains too.
    QTest::newRow("HOLDING") << "HOLDING" << QModbusDataUnit::HoldingRegisters;
    QTest::newRow("Holding registers") << "Holding registers" << QModbusDataUnit::HoldingRegisters;
    QTest::newRow("COILS") << "COILS" << QModbusDataUnit::Coils;
    QTest::newRow("INREG") << "INREG" << QModbusDataUnit::InputRegisters;
    QTest::newRow("di") << "di" << QModbusDataUnit::DiscreteInputs;
    QTest::newRow("DISCRETE") << "DISCRETE" << QModbusDataUnit::DiscreteInputs;
    // A text that matches none of the words is not an error: it falls back to holding registers. A
    // client block counts as faulty only when "REGISTERTYPE" is absent, as the row with no
    // REGISTERTYPE further down shows.
    QTest::newRow("anything else") << "registers" << QModbusDataUnit::HoldingRegisters;
}

void tst_ModbusLink::registerTypes()
{
    QFETCH(QString, text);
    QFETCH(QModbusDataUnit::RegisterType, type);
    QCOMPARE(registerTypeFromText(text), type);
}

void tst_ModbusLink::settingTexts()
{
    // The numbers skip 1, as QSerialPort does. An unknown word gives mark (5), not none (0),
    // whereas a file without "PARITY" keeps 0; the two cases must not be merged.
    const QVector<QPair<QString, int>> parities{{"None", 0}, {"NONE", 0}, {"Even", 2}, {"odd", 3},
                                                {"Space", 4}, {"Mark", 5}, {"whatever", 5}};
    // QVERIFY2 prints the text of the failing pair. A plain comparison in the loop would show two
    // numbers without telling which entry they came from.
    for (const auto &p : parities)
        QVERIFY2(parityFromText(p.first) == p.second, qPrintable(p.first));
    // 14400 is a valid number but not one of the accepted rates, so it gives 9600 just as "fast"
    // does. Nothing is reported for either.
    const QVector<QPair<QString, int>> bauds{{"1200", 1200}, {"115200", 115200}, {"14400", 9600},
                                             {"fast", 9600}, {"19200", 19200}};
    for (const auto &b : bauds)
        QVERIFY2(baudFromText(b.first) == b.second, qPrintable(b.first));
    // 0, 300 and a text that is no number all give 1. The value 255 is still accepted and is not
    // pulled back to a smaller address.
    const QVector<QPair<QString, int>> servers{{"0", 1}, {"300", 1}, {"255", 255}, {"3", 3}, {"x", 1}};
    for (const auto &s : servers)
        QVERIFY2(serverAddressFromText(s.first) == s.second, qPrintable(s.first));
    QCOMPARE(dataBitsFromText("7"), 7);
    QCOMPARE(dataBitsFromText("5"), 5);
    // Nine data bits and, below, three stop bits are replaced by the defaults 8 and 1, not by the
    // nearest accepted value.
    QCOMPARE(dataBitsFromText("9"), 8);
    QCOMPARE(stopBitsFromText("2"), 2);
    QCOMPARE(stopBitsFromText("3"), 1);
    QCOMPARE(integerFromText(" 12 "), 12);
    // The whole text must parse: "12a" gives 0, not 12. Since a real "0" gives the same result, a
    // caller that needs to tell them apart has to look at the text itself.
    QCOMPARE(integerFromText("12a"), 0);
}

// The expected paths are plain strings, since configPath neither opens the file nor checks that it
// exists.
void tst_ModbusLink::configPathFromParameterLines_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("path");
    QTest::newRow("one line") << QStringList{"CONFIG=/etc/link.xml"} << "/etc/link.xml";
    QTest::newRow("later line wins") << QStringList{"CONFIG=/a.xml", "config=/b.xml"} << "/b.xml";
    // Spaces inside the path go too, so "/a b.xml" becomes "/ab.xml" and a file with a space in
    // its name cannot be named this way.
    QTest::newRow("key anywhere, spaces removed") << QStringList{"MYCONFIG=/a b.xml"} << "/ab.xml";
    QTest::newRow("text after the first =") << QStringList{"CONFIG=/x=y.xml"} << "/x=y.xml";
    // Each line misses one of the two conditions: the first has the word but no "=", the second
    // has "=" but not the word.
    QTest::newRow("no = is no path") << QStringList{"CONFIG /a.xml", "OTHER=1"} << "";
    QTest::newRow("none") << QStringList{} << "";
}

void tst_ModbusLink::configPathFromParameterLines()
{
    QFETCH(QStringList, lines);
    QFETCH(QString, path);
    QCOMPARE(configPath(lines), path);
}

void tst_ModbusLink::tcpPortText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::newRow("address and port") << "127.0.0.1:1502" << "127.0.0.1" << 1502;
    QTest::newRow("no port number takes 502") << "127.0.0.5" << "127.0.0.5" << 502;
    QTest::newRow("host name") << "plc.local:503" << "plc.local" << 503;
    QTest::newRow("localhost") << "localhost:1502" << "localhost" << 1502;
    // The brackets keep the colons of the address apart from the one before the port number. They
    // are removed from the host, which comes back as "::1".
    QTest::newRow("IPv6") << "[::1]:1502" << "::1" << 1502;
    QTest::newRow("empty") << "" << "" << 502;
}

void tst_ModbusLink::tcpPortText()
{
    QFETCH(QString, text);
    QFETCH(QString, host);
    QFETCH(int, port);
    const TcpAddress address = tcpAddress(text);
    QCOMPARE(address.host, host);
    QCOMPARE(address.port, port);
}

// Sets every client element to something other than its default, so a setting the reader failed to
// store would show up as the default and fail.
void tst_ModbusLink::readsAWholeFile()
{
    const LinkFile f = readClient(file("<CONNTYPE>tcp</CONNTYPE><PORT>127.0.0.1:1502</PORT>"
                                       "<PARITY>Odd</PARITY><BAUDRATE>19200</BAUDRATE><DATABITS>7</DATABITS>"
                                       "<STOPBITS>2</STOPBITS><SVRADDRESS>3</SVRADDRESS><SUBLIST>"
                                       + block("<TAGNAME>Speed</TAGNAME><REGISTERTYPE>HOLDREG</REGISTERTYPE>"
                                               "<ADDRESS>10</ADDRESS><LENGTH>4</LENGTH><DATATYPE>float32</DATATYPE>"
                                               "<RW>rw</RW><LITTLEENDIAN>1</LITTLEENDIAN><BYTESWAP>2</BYTESWAP>")
                                       + "</SUBLIST>"),
                                  QStringLiteral("Line1"));
    // Checked first, so that a file the reader rejects fails with the reader's own text instead of
    // with a wrong field further down.
    QVERIFY2(f.errors.isEmpty(), qPrintable(f.errors.join('\n')));
    QVERIFY(f.hasConnType);
    QCOMPARE(f.connectionType, 1);
    QCOMPARE(f.port, QStringLiteral("127.0.0.1:1502"));
    QCOMPARE(f.parity, 3);
    QCOMPARE(f.baud, 19200);
    QCOMPARE(f.dataBits, 7);
    QCOMPARE(f.stopBits, 2);
    QCOMPARE(f.svrAddress, 3);
    // The size is checked before at(0), which asserts on an empty list and would end the whole
    // test program.
    QCOMPARE(f.entries.size(), 1);
    const LinkEntry &e = f.entries.at(0);
    QVERIFY(e.refusal.isEmpty() && e.hasDevice);
    // Prefix and tag are joined directly: "Line1" and "Speed" give "Line1Speed".
    QCOMPARE(e.info.tagName, QStringLiteral("Line1Speed"));
    QCOMPARE(e.info.svrAdr, 3);
    QCOMPARE(e.info.regType, QModbusDataUnit::HoldingRegisters);
    QCOMPARE(e.info.startAdr, 10);
    // The length stays 4 although the block covers 8 registers, because it counts float32 values.
    QCOMPARE(e.info.length, 4);
    QCOMPARE(e.info.datatype, QStringLiteral("float32"));
    QVERIFY(e.info.readable() && e.info.writable());
    // "LITTLEENDIAN" is 1 and "BYTESWAP" is 2 in the file, so a flag is on for more than the exact
    // number 1.
    QVERIFY(e.info.littleEndian && e.info.byteSwap);

    // Any CONNTYPE text but TCP is RTU; the element names are compared in upper case.
    const LinkFile rtu = readClient(file("<conntype>serial</conntype><Port>/dev/ttyS1</Port>"));
    QVERIFY(rtu.hasConnType);
    QCOMPARE(rtu.connectionType, 0);
    QCOMPARE(rtu.port, QStringLiteral("/dev/ttyS1"));
}

// These numbers are the initial values of LinkFile. A change to one of those defaults has to be
// made here as well.
void tst_ModbusLink::absentSettingsTakeTheDefaults()
{
    const LinkFile f = readClient(file("<CONNTYPE>RTU</CONNTYPE><PORT>/dev/ttyS0</PORT>"));
    QCOMPARE(f.baud, 9600);
    QCOMPARE(f.dataBits, 8);
    QCOMPARE(f.parity, 0);
    QCOMPARE(f.stopBits, 1);
    QCOMPARE(f.svrAddress, 1);
}

// Each row is one block body and the exact error it must cause. The limits come in neighbouring
// pairs, the largest accepted size and the next one up, so that a check off by one fails on one
// side.
void tst_ModbusLink::refusesBadBlocksAndKeepsTheOthers_data()
{
    QTest::addColumn<QByteArray>("fields");
    QTest::addColumn<QString>("error"); // empty: the block is made
    const QByteArray hr = "<REGISTERTYPE>HOLDREG</REGISTERTYPE>";
    const QByteArray coils = "<REGISTERTYPE>COILS</REGISTERTYPE>";
    const QByteArray name = "<TAGNAME>B</TAGNAME>";
    // The refusal names the block by its "TAGNAME" as it stands in the file, "B", and not by the
    // full name with the prefix "P.".
    const QString prefix = QStringLiteral("Modbus config file \"link.xml\": block \"B\" refused: ");
    QTest::newRow("LENGTH 0") << name + hr + "<ADDRESS>0</ADDRESS><LENGTH>0</LENGTH><RW>R</RW>"
                              << prefix + "LENGTH 0 is below 1";
    // "many" reads as 0 through integerFromText, so the text is the same as for a real 0 and does
    // not repeat what was written.
    QTest::newRow("LENGTH not a number") << name + hr + "<ADDRESS>0</ADDRESS><LENGTH>many</LENGTH><RW>R</RW>"
                                         << prefix + "LENGTH 0 is below 1";
    QTest::newRow("ADDRESS -1") << name + hr + "<ADDRESS>-1</ADDRESS><LENGTH>2</LENGTH><RW>R</RW>"
                                << prefix + "ADDRESS -1 is below 0";
    // 65530 + 7 is 65537, one past the end. The sum is what counts: neither number is out of range
    // by itself.
    QTest::newRow("span past 65536") << name + hr + "<ADDRESS>65530</ADDRESS><LENGTH>7</LENGTH><RW>R</RW>"
                                     << prefix + "its 7 registers from ADDRESS 65530 end past 65536";
    // Two int32 values take four registers, and 65534 + 4 is 65538. Counting values instead of
    // registers would give 65536 and let the block through.
    QTest::newRow("32-bit span past 65536")
        << name + hr + "<ADDRESS>65534</ADDRESS><LENGTH>2</LENGTH><DATATYPE>int32</DATATYPE><RW>R</RW>"
        << prefix + "its 4 registers from ADDRESS 65534 end past 65536";
    // 65531 + 5 is exactly 65536, so the last register used is 65535 and the block is kept.
    QTest::newRow("span to the last register")
        << name + hr + "<ADDRESS>65531</ADDRESS><LENGTH>5</LENGTH><RW>R</RW>" << QString();
    QTest::newRow("125 registers read") << name + hr + "<ADDRESS>0</ADDRESS><LENGTH>125</LENGTH><RW>R</RW>"
                                        << QString();
    QTest::newRow("126 registers read") << name + hr + "<ADDRESS>0</ADDRESS><LENGTH>126</LENGTH><RW>R</RW>"
                                        << prefix + "its 126 registers are more than one read request carries (125)";
    // 63 values of two registers each make 126. The largest 32-bit block that can be read
    // therefore has 62 values.
    QTest::newRow("63 int32 values read")
        << name + "<REGISTERTYPE>INREG</REGISTERTYPE><ADDRESS>0</ADDRESS><LENGTH>63</LENGTH>"
                  "<DATATYPE>int32</DATATYPE><RW>R</RW>"
        << prefix + "its 126 registers are more than one read request carries (125)";
    // A block with "RW" has to meet both limits. 124 registers fit in a read request (125) but not
    // in a write request (123), so the write limit is the one named.
    QTest::newRow("124 registers written") << name + hr + "<ADDRESS>0</ADDRESS><LENGTH>124</LENGTH><RW>RW</RW>"
                                           << prefix + "its 124 registers are more than one write request carries (123)";
    QTest::newRow("123 registers written") << name + hr + "<ADDRESS>0</ADDRESS><LENGTH>123</LENGTH><RW>W</RW>"
                                           << QString();
    // The "W" has no effect on discrete inputs, which cannot be written: 2000 is above the write
    // limit of 1968, yet the block is kept.
    QTest::newRow("2000 bits read") << name + "<REGISTERTYPE>DI</REGISTERTYPE><ADDRESS>0</ADDRESS><LENGTH>2000</LENGTH>"
                                               "<RW>RW</RW>"
                                    << QString();
    QTest::newRow("2001 bits read") << name + coils + "<ADDRESS>0</ADDRESS><LENGTH>2001</LENGTH><RW>R</RW>"
                                    << prefix + "its 2001 bits are more than one read request carries (2000)";
    // 1969 bits would pass as a read, so this refusal comes from the "W" alone.
    QTest::newRow("1969 coils written") << name + coils + "<ADDRESS>0</ADDRESS><LENGTH>1969</LENGTH><RW>RW</RW>"
                                        << prefix + "its 1969 bits are more than one write request carries (1968)";
    // The "32" must not double the size of a coil block. Counted as pairs, 1968 coils would be
    // 3936 bits and be refused.
    QTest::newRow("1968 int32 coils written")
        << name + coils + "<ADDRESS>0</ADDRESS><LENGTH>1968</LENGTH><DATATYPE>int32</DATATYPE><RW>W</RW>"
        << QString();
    QTest::newRow("no ADDRESS") << name + hr + "<LENGTH>2</LENGTH><RW>R</RW>" << prefix + "no ADDRESS";
    // All missing elements are gathered into one text, joined by "; ". An absent "LENGTH" is
    // reported as absent, which sets it apart from the row where it is 0.
    QTest::newRow("no LENGTH and no REGISTERTYPE")
        << name + "<ADDRESS>1</ADDRESS><RW>R</RW>" << prefix + "no LENGTH; no REGISTERTYPE";
    // Without a name the block is known by its position. It is 2 because the test puts one good
    // block in front of it.
    QTest::newRow("no TAGNAME") << hr + "<ADDRESS>0</ADDRESS><LENGTH>2</LENGTH><RW>R</RW>"
                                << QStringLiteral("Modbus config file \"link.xml\": block 2 refused: no TAGNAME");
}

// The block under test stands between two good ones, which shows that a refusal neither ends the
// reading nor leaks into the next block. Both good blocks use the same "TAGNAME", and the reader
// reports nothing about that.
void tst_ModbusLink::refusesBadBlocksAndKeepsTheOthers()
{
    QFETCH(QByteArray, fields);
    QFETCH(QString, error);
    const QByteArray good = block("<TAGNAME>Good</TAGNAME><REGISTERTYPE>COILS</REGISTERTYPE><ADDRESS>0</ADDRESS>"
                                  "<LENGTH>4</LENGTH><RW>RW</RW>");
    const LinkFile f = readClient(file("<CONNTYPE>TCP</CONNTYPE><SUBLIST>" + good + block(fields) + good
                                       + "</SUBLIST>"));
    // A refused block stays in the list with its refusal text, so the size is 3 in every row. Code
    // that uses the entries has to look at refusal before it makes a block.
    QCOMPARE(f.entries.size(), 3);
    QVERIFY(f.entries.at(0).refusal.isEmpty());
    QVERIFY(f.entries.at(2).refusal.isEmpty());
    QCOMPARE(f.entries.at(1).position, 2);
    if (error.isEmpty()) {
        QVERIFY2(f.errors.isEmpty(), qPrintable(f.errors.join('\n')));
        QVERIFY(f.entries.at(1).refusal.isEmpty());
    } else {
        // The whole list is compared, so one bad block must give exactly one error, even when
        // several things are wrong with it.
        QCOMPARE(f.errors, QStringList{error});
        QVERIFY(!f.entries.at(1).refusal.isEmpty());
    }
}

void tst_ModbusLink::serverBlocksAreHoldingRegistersOfAnySize()
{
    // The server reads a client's file: "REGISTERTYPE" and "RW" are skipped,
    // no prefix is used, and a block is not bound by the size of one request.
    const LinkFile f = readLinkData(
        file("<CONNTYPE>TCP</CONNTYPE><SUBLIST>"
             + block("<TAGNAME>Speed</TAGNAME><REGISTERTYPE>COILS</REGISTERTYPE><ADDRESS>0</ADDRESS>"
                     "<LENGTH>10</LENGTH><RW>R</RW>")
             + block("<TAGNAME>Big</TAGNAME><ADDRESS>100</ADDRESS><LENGTH>300</LENGTH><DATATYPE>float32</DATATYPE>")
             + block("<TAGNAME>All</TAGNAME><ADDRESS>0</ADDRESS><LENGTH>32768</LENGTH><DATATYPE>int32</DATATYPE>")
             + block("<TAGNAME>Huge</TAGNAME><ADDRESS>0</ADDRESS><LENGTH>32769</LENGTH>")
             + block("<TAGNAME>Over</TAGNAME><ADDRESS>65535</ADDRESS><LENGTH>1</LENGTH><DATATYPE>int32</DATATYPE>")
             + "</SUBLIST>"),
        QStringLiteral("srv.xml"), LinkRole::Server, QString());
    // The two refused blocks are counted too.
    QCOMPARE(f.entries.size(), 5);
    QCOMPARE(f.entries.at(0).info.tagName, QStringLiteral("Speed"));
    // The file says "COILS" for this block. The skipped element leaves the type at holding
    // registers, not at the Invalid that ModbusSubInfo starts with.
    QCOMPARE(f.entries.at(0).info.regType, QModbusDataUnit::HoldingRegisters);
    // With rw empty, readable() and writable() are both false for a server block, so they say
    // nothing about how the server uses it.
    QVERIFY(f.entries.at(0).info.rw.isEmpty());
    // 300 float32 values take 600 registers, which a client block would be refused for.
    QVERIFY(f.entries.at(1).refusal.isEmpty());
    QVERIFY(f.entries.at(2).refusal.isEmpty());
    // 32768 int32 values from address 0 fill the 65536 registers exactly, so this block meets both
    // the register limit and the publication limit at once.
    QCOMPARE(f.entries.at(2).info.length, 32768);
    // "Huge" needs 32769 registers, which would fit in the address range, so the limit on values
    // refuses it. "Over" has a single value, but its two registers start at the last address:
    // 65535 + 2 is 65537.
    QCOMPARE(f.errors,
             (QStringList{"Modbus config file \"srv.xml\": block \"Huge\" refused: LENGTH 32769 is more than a "
                          "publication holds (32768)",
                          "Modbus config file \"srv.xml\": block \"Over\" refused: its 2 registers from ADDRESS 65535 "
                          "end past 65536"}));
}

// The first "CONNTYPE" wins. If the second one replaced it, connectionType would be 0 while the
// port still held the address of a TCP device.
void tst_ModbusLink::oneDevicePerFile()
{
    const LinkFile f = readClient(file("<CONNTYPE>TCP</CONNTYPE><PORT>127.0.0.1:1502</PORT>"
                                       "<CONNTYPE>RTU</CONNTYPE>"));
    QCOMPARE(f.connectionType, 1);
    QCOMPARE(f.errors, QStringList{"Modbus config file \"link.xml\": a second CONNTYPE (\"RTU\") is ignored, one file "
                                   "serves one device"});
}

// An unknown element stands at three depths: under the root, inside "SUBLIST" and inside a block.
// The known names within them must not be picked up, which means the reader has to skip to the
// matching end tag and not just to the next element.
void tst_ModbusLink::unknownElementsAreSkippedWhole()
{
    const LinkFile f = readClient(
        file("<CONNTYPE>TCP</CONNTYPE><NOTES><SUBLIST>" + block("<TAGNAME>Hidden</TAGNAME>") + "</SUBLIST></NOTES>"
             "<SUBLIST><COMMENT>" + block("<TAGNAME>AlsoHidden</TAGNAME>") + "</COMMENT>"
             + block("<TAGNAME>Seen</TAGNAME><REGISTERTYPE>COILS</REGISTERTYPE><ADDRESS>1</ADDRESS><LENGTH>1</LENGTH>"
                     "<EXTRA><LENGTH>99</LENGTH></EXTRA><RW>R</RW>")
             + "</SUBLIST><CLIENTS>127.0.0.1</CLIENTS>"));
    // The hidden blocks have nothing but a name, so reading one by mistake would also bring a
    // refusal for its missing fields.
    QVERIFY2(f.errors.isEmpty(), qPrintable(f.errors.join('\n')));
    QCOMPARE(f.entries.size(), 1);
    QCOMPARE(f.entries.at(0).info.tagName, QStringLiteral("P.Seen"));
    // The nested "LENGTH" of 99 comes after the real one and would have replaced it.
    QCOMPARE(f.entries.at(0).info.length, 1);
    // "CLIENTS" belongs to the server.
    QVERIFY(!f.hasClients);
    // The file has no "CONNTYPE", and the clients are read all the same. The text is kept as
    // written, with its comma and space, and is not split here.
    const LinkFile s = readLinkData(file("<CLIENTS>127.0.0.1, 127.0.0.2</CLIENTS>"), "s.xml", LinkRole::Server, "");
    QVERIFY(s.hasClients);
    QCOMPARE(s.clients, QStringLiteral("127.0.0.1, 127.0.0.2"));
}

// The same block stands before and after "CONNTYPE", so any difference between the two entries
// comes from the place in the file alone.
void tst_ModbusLink::blocksBeforeTheConnectionTypeHaveNoDevice()
{
    const QByteArray entry = block("<TAGNAME>Early</TAGNAME><REGISTERTYPE>COILS</REGISTERTYPE><ADDRESS>0</ADDRESS>"
                                   "<LENGTH>1</LENGTH><RW>R</RW>");
    const LinkFile f = readClient(file("<SVRADDRESS>4</SVRADDRESS><SUBLIST>" + entry + "</SUBLIST>"
                                       "<CONNTYPE>TCP</CONNTYPE><SVRADDRESS>5</SVRADDRESS><SUBLIST>" + entry
                                       + "</SUBLIST>"));
    QCOMPARE(f.entries.size(), 2);
    QVERIFY(!f.entries.at(0).hasDevice);
    // Each block takes the address in force when it ends: the first keeps 4, although a later
    // element sets 5 for the second.
    QCOMPARE(f.entries.at(0).info.svrAdr, 4);
    QVERIFY(f.entries.at(1).hasDevice);
    QCOMPARE(f.entries.at(1).info.svrAdr, 5);
    QCOMPARE(f.errors,
             QStringList{"Modbus config file \"link.xml\": block \"Early\" stands before CONNTYPE and has no device"});
}

// "%1" stands for the path, which is known only when the test has its directory. Expected texts
// that end in a colon and a space leave out the rest, which comes from the system or from Qt's XML
// reader and may vary.
void tst_ModbusLink::filesThatGiveNothing_data()
{
    QTest::addColumn<QByteArray>("content"); // null: no file
    QTest::addColumn<QString>("error");
    QTest::newRow("missing file") << QByteArray() << "Modbus config file \"%1\" cannot be read: ";
    QTest::newRow("not XML") << QByteArray("CONNTYPE=TCP\n")
                             << "Modbus config file \"%1\" is not valid XML: Start tag expected. (line 1, column 1)";
    // QByteArray("") is empty but not null, so the test writes a file of no bytes. QByteArray() in
    // the first row is null and means that no file is written at all.
    QTest::newRow("empty file") << QByteArray("") << "Modbus config file \"%1\" is not valid XML: ";
    // The name of the root is compared exactly, unlike the other elements, for which the case does
    // not matter.
    QTest::newRow("other root") << QByteArray("<modbuslink><CONNTYPE>TCP</CONNTYPE></modbuslink>")
                                << "Modbus config file \"%1\" has the root element \"modbuslink\", not \"ModbusLink\"";
    QTest::newRow("broken off") << QByteArray("<ModbusLink><CONNTYPE>TCP</CONNTYPE><SUBLIST>")
                                << "Modbus config file \"%1\" is not valid XML: ";
}

void tst_ModbusLink::filesThatGiveNothing()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, error);
    tarntest::TempDir dir;
    const QString path = content.isNull() ? dir.filePath(QStringLiteral("missing.xml"))
                                          : dir.write(QStringLiteral("link.xml"), content);
    // This is the one test that goes through readLinkFile and a file on disk; the others hand
    // their bytes to readLinkData.
    const LinkFile f = readLinkFile(path, LinkRole::Client, QStringLiteral("P."));
    QVERIFY(f.entries.isEmpty());
    QCOMPARE(f.errors.size(), 1);
    // A comparison of the beginning only, because some of the expected texts are cut short.
    QVERIFY2(f.errors.at(0).startsWith(error.arg(path)), qPrintable(f.errors.at(0)));
    // The same text has to be in both places: fileError tells the caller that the file as a whole
    // failed, and errors is the list to show.
    QCOMPARE(f.fileError, f.errors.at(0));
}

// A request is a function byte followed by 16-bit numbers, high byte first. For "write coils",
// nine values need two bytes: values 0, 2 and 3 set bits 1 + 4 + 8 = 0x0d in the first, and the
// ninth is the lowest bit of the second, 0x01.
void tst_ModbusLink::requestBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("golden");
    using T = QModbusDataUnit;
    QTest::newRow("read coils") << readRequest(T::Coils, 0, 10) << hex("01 0000 000a");
    QTest::newRow("read discrete inputs") << readRequest(T::DiscreteInputs, 1, 3) << hex("02 0001 0003");
    QTest::newRow("read holding registers") << readRequest(T::HoldingRegisters, 10, 4) << hex("03 000a 0004");
    QTest::newRow("read input registers") << readRequest(T::InputRegisters, 65535, 1) << hex("04 ffff 0001");
    // An empty array is how both functions say that no such request exists, so a caller has to
    // test for it before sending.
    QTest::newRow("read nothing") << readRequest(T::Invalid, 0, 1) << QByteArray();
    // A single coil has its own function, with ff00 for on and 0000 for off. The unit 5 counts as
    // on and is not sent as 5.
    QTest::newRow("write one coil on") << writeRequest(T::Coils, 3, {5}) << hex("05 0003 ff00");
    QTest::newRow("write one coil off") << writeRequest(T::Coils, 3, {0}) << hex("05 0003 0000");
    // Bits from the lowest of the first byte.
    QTest::newRow("write coils") << writeRequest(T::Coils, 0, {1, 0, 1, 1, 0, 0, 0, 0, 1})
                                 << hex("0f 0000 0009 02 0d 01");
    QTest::newRow("write one register") << writeRequest(T::HoldingRegisters, 10, {0x1234}) << hex("06 000a 1234");
    // From two registers on the request changes form: a quantity (0002) and a byte count (04) come
    // before the values.
    QTest::newRow("write registers") << writeRequest(T::HoldingRegisters, 10, {1, 0xfffe})
                                     << hex("10 000a 0002 04 0001 fffe");
    // Input registers can only be read, so there is no write request for them.
    QTest::newRow("write input registers") << writeRequest(T::InputRegisters, 0, {1}) << QByteArray();
    QTest::newRow("write nothing") << writeRequest(T::HoldingRegisters, 0, {}) << QByteArray();
    // The length field is 6: one byte for the unit and five for the request. It does not count the
    // six bytes up to and including itself.
    QTest::newRow("TCP frame") << tcpFrame(0x0102, 3, hex("03 000a 0004")) << hex("0102 0000 0006 03 03 000a 0004");
}

// Compared as hex text, so that a failure prints readable bytes.
void tst_ModbusLink::requestBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, golden);
    QCOMPARE(bytes.toHex(' '), golden.toHex(' '));
}

// A whole frame takes 6 bytes plus the number in its length field, and that is what the used
// column holds. The field counts the unit byte too, so the PDU is one byte shorter than it says.
void tst_ModbusLink::tcpFramesCut_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("cut");
    QTest::addColumn<int>("used");
    QTest::addColumn<int>("transaction");
    QTest::addColumn<int>("unit");
    QTest::addColumn<QByteArray>("pdu");
    QTest::addColumn<QString>("why");
    // Plain int columns need no metatype declaration for the enum.
    const int frame = int(Cut::Frame), more = int(Cut::NeedMore), broken = int(Cut::Broken);
    // The length field is 7, so 6 + 7 = 13 bytes are used and the PDU has 6.
    QTest::newRow("a frame") << hex("0102 0000 0007 03 03 04 0001 0002") << frame << 13 << 0x0102 << 3
                             << hex("03 04 0001 0002") << QString();
    // Twelve bytes arrive and nine belong to the frame. The last three are left for the caller,
    // who must keep them for the next call.
    QTest::newRow("a frame and the next one's start") << hex("fffe 0000 0003 01 83 02 0003 00") << frame << 9
                                                      << 0xfffe << 1 << hex("83 02") << QString();
    // Length 2 is the least that makes sense: the unit and a function byte.
    QTest::newRow("the shortest frame") << hex("0001 0000 0002 01 81") << frame << 8 << 1 << 1 << hex("81") << QString();
    // 0xfe is 254: the unit and the longest PDU, 253 bytes. With the six bytes in front the frame
    // comes to 260.
    QTest::newRow("the longest frame") << hex("0001 0000 00fe 01") + QByteArray(253, 'x') << frame << 260 << 1 << 1
                                       << QByteArray(253, 'x') << QString();
    QTest::newRow("half a header") << hex("0001 0000 00") << more << 0 << 0 << 0 << QByteArray() << QString();
    QTest::newRow("a header") << hex("0001 0000 0006 01") << more << 0 << 0 << 0 << QByteArray() << QString();
    // 12 of the 13 bytes are there. Nothing is used up, so the same bytes can be offered again
    // once more have arrived.
    QTest::newRow("a frame but its last byte") << hex("0001 0000 0007 01 03 04 0001 00") << more << 0 << 0 << 0
                                               << QByteArray() << QString();
    // A wrong protocol id cannot be cured by waiting for more bytes, so the answer is Broken and
    // not NeedMore.
    QTest::newRow("protocol id 1") << hex("0001 0001 0006 01 03 04 0001 0002") << broken << 0 << 0 << 0 << QByteArray()
                                   << "protocol id 1";
    QTest::newRow("length 0") << hex("0001 0000 0000 01") << broken << 0 << 0 << 0 << QByteArray() << "length 0";
    QTest::newRow("length 1") << hex("0001 0000 0001 01") << broken << 0 << 0 << 0 << QByteArray() << "length 1";
    // Only six bytes are given, without a unit. The length has to be judged as soon as it is
    // complete, or the caller would go on waiting for a frame that is too long to be valid.
    QTest::newRow("length 255") << hex("0001 0000 00ff") << broken << 0 << 0 << 0 << QByteArray() << "length 255";
}

void tst_ModbusLink::tcpFramesCut()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, cut);
    QFETCH(int, used);
    QFETCH(int, transaction);
    QFETCH(int, unit);
    QFETCH(QByteArray, pdu);
    QFETCH(QString, why);
    TcpFrame frame;
    int taken = 0;
    QString reason;
    QCOMPARE(int(cutTcpFrame(bytes.constData(), bytes.size(), &frame, &taken, &reason)), cut);
    QCOMPARE(taken, used);
    // The frame is compared only when one was cut; in the other rows those columns are just
    // fillers.
    if (cut == int(Cut::Frame)) {
        QCOMPARE(int(frame.transaction), transaction);
        QCOMPARE(int(frame.unit), unit);
        QCOMPARE(frame.pdu.toHex(' '), pdu.toHex(' '));
    }
    QVERIFY2(reason.contains(why), qPrintable(reason));
    // contains() is true for an empty text whatever the reason is, so this line is what demands an
    // empty reason for rows that expect none, NeedMore included.
    QCOMPARE(reason.isEmpty(), why.isEmpty());
}

// A reply does not say which addresses it is for, so it can be checked only beside its request:
// the function, the amount of data and, for writes, the echoed fields.
void tst_ModbusLink::repliesCheckedAgainstTheirRequest_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QVector<quint16>>("values"); // Good: the values; Exception: the code
    QTest::addColumn<QString>("why");
    const int good = Reply::Good, exception = Reply::Exception, refused = Reply::Refused;
    // The two read requests used by most rows: two registers from address 10, and ten coils from
    // address 0.
    const QByteArray holding = hex("03 000a 0002"), coils = hex("01 0000 000a");
    QTest::newRow("registers") << holding << hex("03 04 0001 ffff") << good << words({1, 0xffff}) << QString();
    // 0x0d is 00001101, which read from the lowest bit gives 1 0 1 1 0 0 0 0, and 0x02 adds 0 1.
    // The six bits left in the second byte are padding and must not appear as values.
    QTest::newRow("bits") << coils << hex("01 02 0d 02") << good << words({1, 0, 1, 1, 0, 0, 0, 0, 0, 1}) << QString();
    // An exception repeats the function with its top bit set, 0x03 + 0x80 = 0x83, followed by the
    // code.
    QTest::newRow("exception") << holding << hex("83 02") << exception << words({2}) << QString();
    QTest::newRow("input registers for holding registers")
        << holding << hex("04 04 0001 0002") << refused << words({}) << "the reply has function 0x04, the request 0x03";
    QTest::newRow("registers for coils") << coils << hex("03 02 0001") << refused << words({})
                                         << "the reply has function 0x03, the request 0x01";
    QTest::newRow("coils for registers") << holding << hex("01 01 03") << refused << words({})
                                         << "the reply has function 0x01, the request 0x03";
    // 0x84 is an exception to function 0x04, which was not asked. It is refused rather than
    // reported as the device's answer to this request.
    QTest::newRow("exception of another function") << holding << hex("84 02") << refused << words({}) << "function 0x84";
    // This reply is sound in itself, its byte count agreeing with its length. Only the request
    // shows that a register is missing.
    QTest::newRow("one register fewer") << holding << hex("03 02 0001") << refused << words({})
                                        << "the reply holds 2 bytes of values, the request's 2 registers take 4";
    QTest::newRow("one register more") << holding << hex("03 06 0001 0002 0003") << refused << words({})
                                       << "holds 6 bytes";
    // Ten bits need two bytes, as eight fit in the first.
    QTest::newRow("one byte of bits fewer") << coils << hex("01 01 0d") << refused << words({})
                                            << "the reply holds 1 bytes of values, the request's 10 bits take 2";
    // The byte count and the reply's length disagree: a frame cut wrongly.
    QTest::newRow("byte count past the end") << holding << hex("03 04 0001") << refused << words({})
                                             << "a reply of function 0x03 that is 4 bytes long, not 6";
    // The byte count 4 calls for 2 + 4 = 6 bytes and 10 arrived. The extra bytes are not dropped:
    // the whole reply is refused, even though the first two registers look complete.
    QTest::newRow("bytes past the byte count") << holding << hex("03 04 0001 0002 0000 0007") << refused << words({})
                                               << "that is 10 bytes long, not 6";
    QTest::newRow("long exception") << holding << hex("83 02 00") << refused << words({}) << "3 bytes long, not 2";
    QTest::newRow("empty") << holding << QByteArray() << refused << words({}) << "an empty reply";
    // A single write is answered with a copy of the request and brings no values.
    QTest::newRow("write one register") << hex("06 000a 1234") << hex("06 000a 1234") << good << words({}) << QString();
    // The function byte matches, so the text shows only the four bytes after it.
    QTest::newRow("write one register, another value echoed")
        << hex("06 000a 1234") << hex("06 000a 1235") << refused << words({})
        << "the reply does not echo the write (00 0a 12 35 for 00 0a 12 34)";
    // For several registers the echo is just the function, address and quantity, the first five
    // bytes of the request; the values are not repeated.
    QTest::newRow("write registers") << hex("10 000a 0002 04 0001 0002") << hex("10 000a 0002") << good << words({})
                                     << QString();
    QTest::newRow("write registers, another quantity echoed")
        << hex("10 000a 0002 04 0001 0002") << hex("10 000a 0001") << refused << words({}) << "does not echo";
    // Writes are refused by the device in the same form: 0x0f + 0x80 = 0x8f, here with code 4.
    QTest::newRow("write coils refused") << hex("0f 0000 0009 02 0d 01") << hex("8f 04") << exception << words({4})
                                         << QString();
}

void tst_ModbusLink::repliesCheckedAgainstTheirRequest()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    QFETCH(int, kind);
    QFETCH(QVector<quint16>, values);
    QFETCH(QString, why);
    const Reply r = checkReply(request, reply);
    QCOMPARE(int(r.kind), kind);
    // The table has one column for two purposes, so an exception code is wrapped in a list of one
    // to be compared with it.
    if (kind == Reply::Exception)
        QCOMPARE(QVector<quint16>{quint16(r.exceptionCode)}, values);
    else
        QCOMPARE(r.values, values);
    QVERIFY2(r.why.contains(why), qPrintable(r.why));
    // Good and Exception replies must leave why empty, which the contains() check above cannot
    // show, since it accepts any text when nothing is expected.
    QCOMPARE(r.why.isEmpty(), why.isEmpty());
}

// Runs the tests with a QCoreApplication, so no display is needed. The include below it brings in
// the code moc generates for the class, which is required because the Q_OBJECT class is declared
// in a source file and not in a header.
QTEST_GUILESS_MAIN(tst_ModbusLink)
#include "tst_modbuslink.moc"
