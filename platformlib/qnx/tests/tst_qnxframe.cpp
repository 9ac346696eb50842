/*
 * Checks QnxFrame without any network: what it writes is compared with golden hex strings, and
 * what it reads is compared with expected values or an expected refusal. Most tests come in pairs,
 * a _data slot with the rows and a slot that runs once for each row. Payloads start with a kind
 * byte, and frame() puts a 32-bit little-endian length before them. The update tests share
 * updatePayload, which builds a 'D' payload from hex fields so that a single field can be made
 * wrong.
 */
#include <QtTest>

#include "qnxframe.h"

using QXX::QnxFrame;
using QXX::QnxSubscribe;
using QXX::QnxUpdate;

namespace {
QByteArray hex(const QString &text)
{
    return QByteArray::fromHex(text.toLatin1());
}

QString toHex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex());
}

// The 163 zero bytes of the publisher id inside a 'D' header.
const QString pblId(163 * 2, QLatin1Char('0'));

// A 'D' header: kind, id, sizePblId 163, zero publisher id, index, count,
// article size, article type (all little-endian hex as written).
QString updateHeader(const QString &id, const QString &index, const QString &count, const QString &size,
                     const QString &type)
{
    // The header comes to 185 bytes, with the index at offset 172 (1 + 4 + 4 + 163). Each number
    // must be given as eight digits and the type as two, because a missing digit would shift the
    // fields behind it.
    return QStringLiteral("44") + id + QStringLiteral("a3000000") + pblId + index + count + size + type;
}

// The id is fixed at 9, which decodeElementTypes expects back.
QByteArray updatePayload(const QString &index, const QString &count, const QString &size, const QString &type,
                         const QString &elements)
{
    return hex(updateHeader(QStringLiteral("09000000"), index, count, size, type) + elements);
}
} // namespace

// The tests keep no state in the object, so they can run singly and in any order; what a row needs
// is in its table.
class tst_QnxFrame : public QObject
{
    Q_OBJECT
private slots:
    void clientRecords_data();
    void clientRecords();
    void updateGolden_data();
    void updateGolden();
    void decodeElementTypes_data();
    void decodeElementTypes();
    void malformedUpdate_data();
    void malformedUpdate();
    void announcement_data();
    void announcement();
    void replies();
    void serverRecords_data();
    void serverRecords();
    void subscribeRecord_data();
    void subscribeRecord();
    void deleteSubscriberRecord();
    void serverElementTypes_data();
    void serverElementTypes();
};

// The records are built while the table is filled, so the test itself has nothing left to do but
// compare hex text.
void tst_QnxFrame::clientRecords_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("golden");
    QTest::newRow("C abc") << QnxFrame::subscribe(1, "abc") << "43" "01000000" "03000000" "00000000" "00000000" "616263";
    // The id 258 is 0x0102 and shows the byte order as 02010000. The last two arguments are index
    // 2 and count 4, and 0f is the 15 bytes of the name.
    QTest::newRow("C id 258, range 2..6")
        << QnxFrame::subscribe(258, "Scanner.Profile", 2, 4)
        << "43" "02010000" "0f000000" "02000000" "04000000" "5363616e6e65722e50726f66696c65";
    // The name length counts Latin-1 bytes: the degree sign is the single byte b0, giving 6, where
    // UTF-8 would need 7.
    QTest::newRow("C Latin-1 name") << QnxFrame::subscribe(3, QString::fromUtf8("Grad°C"))
                                    << "43" "03000000" "06000000" "00000000" "00000000" "47726164b043";
    QTest::newRow("K") << QnxFrame::deleteSubscriber(5) << "4b05000000";
    QTest::newRow("I") << QnxFrame::deleteAllSubscribers() << "49";
    QTest::newRow("Z framed") << QnxFrame::frame(QnxFrame::heartBeat()) << "010000005a";
    // The length 0x14 is 20: the kind, four 32-bit fields and three name bytes. It does not count
    // its own four bytes.
    QTest::newRow("C abc framed") << QnxFrame::frame(QnxFrame::subscribe(1, "abc"))
                                  << "14000000" "43" "01000000" "03000000" "00000000" "00000000" "616263";
}

void tst_QnxFrame::clientRecords()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, golden);
    QCOMPARE(toHex(bytes), golden);
}

// The first value chooses the element type for the whole update, and the later ones are converted
// to it. Int and unsigned give type 2, double gives 4, bool and character 0, byte arrays 5, and
// text gives 7 or, as one row shows, 4.
void tst_QnxFrame::updateGolden_data()
{
    QTest::addColumn<ZentVArray>("values");
    QTest::addColumn<QString>("golden"); // count, size, type and elements

    QTest::newRow("int") << ZentVArray{1, 2} << "02000000" "04000000" "02" "0100000002000000";
    QTest::newRow("negative int") << ZentVArray{-1} << "01000000" "04000000" "02" "ffffffff";
    QTest::newRow("unsigned") << ZentVArray{4000000000u} << "01000000" "04000000" "02" "00286bee";
    // The leading 5 makes this type 2, so the texts become numbers: "x" converts to nothing and is
    // sent as 0, "12" as 0c.
    QTest::newRow("int first, then texts")
        << ZentVArray{5, "x", "12"} << "03000000" "04000000" "02" "05000000" "00000000" "0c000000";
    QTest::newRow("double") << ZentVArray{2.5, -1.0}
                            << "02000000" "08000000" "04" "0000000000000440" "000000000000f0bf";
    QTest::newRow("double first, then int") << ZentVArray{1.5, 2}
                                            << "02000000" "08000000" "04" "000000000000f83f" "0000000000000040";
    // Type 2 has 32 bits, so a 64-bit integer goes as a double: 5.0 is 0x4014000000000000, written
    // from its low byte.
    QTest::newRow("64-bit int as double") << ZentVArray{QVariant(qlonglong(5))}
                                          << "01000000" "08000000" "04" "0000000000001440";
    QTest::newRow("invalid as double") << ZentVArray{QVariant()} << "01000000" "08000000" "04" "0000000000000000";
    QTest::newRow("text") << ZentVArray{"ab"}
                          << "01000000" "01000000" "07" "020000006162" "0100000000" "0100000000";
    QTest::newRow("two texts, one empty")
        << ZentVArray{"ab", ""}
        << "02000000" "01000000" "07" "020000006162" "0100000000" "00000000" "0100000000" "0100000000";
    // The text "0" stays a text of type 7, while "2.5" further down is sent as a double.
    QTest::newRow("text zero") << ZentVArray{"0"} << "01000000" "01000000" "07" "0100000030" "0100000000" "0100000000";
    QTest::newRow("Latin-1 text") << ZentVArray{QString::fromUtf8("°C")}
                                  << "01000000" "01000000" "07" "02000000b043" "0100000000" "0100000000";
    QTest::newRow("numeric text as double") << ZentVArray{"2.5"} << "01000000" "08000000" "04" "0000000000000440";
    QTest::newRow("bool") << ZentVArray{true, false} << "02000000" "01000000" "00" "0100";
    QTest::newRow("bool true") << ZentVArray{true} << "01000000" "01000000" "00" "01";
    // A character is sent as the digit it shows, not as its code: '7' gives 07 and not 37, and
    // 'x', which is no digit, gives 00.
    QTest::newRow("character") << ZentVArray{QChar('7'), QChar('x')} << "02000000" "01000000" "00" "0700";
    // Type 0 has one byte for each value, so 300 (0x012c) keeps its low byte 2c, and -1 becomes
    // ff.
    QTest::newRow("bool first, then numbers") << ZentVArray{true, 300, "-1"}
                                              << "03000000" "01000000" "00" "012cff";
    // The article size is 2 for both records, so the shorter one is filled up with a zero byte.
    QTest::newRow("records") << ZentVArray{QByteArray("\x01\x02", 2), QByteArray("\x03", 1)}
                             << "02000000" "02000000" "05" "01020300";
}

// Id 7 and start index 3 are the same for all rows, which is why the tables begin with the count.
void tst_QnxFrame::updateGolden()
{
    QFETCH(ZentVArray, values);
    QFETCH(QString, golden);
    const QByteArray payload = QnxFrame::update(7, 3, values);
    const QString expected = QStringLiteral("44" "07000000" "a3000000") + pblId + QStringLiteral("03000000") + golden;
    QCOMPARE(toHex(payload), expected);
}

void tst_QnxFrame::decodeElementTypes_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<ZentVArray>("values");

    QTest::newRow("0 unsigned 8 bits") << updatePayload("00000000", "02000000", "01000000", "00", "00ff")
                                       << ZentVArray{0, 255};
    QTest::newRow("1 unsigned 16 bits") << updatePayload("00000000", "02000000", "02000000", "01", "3412ffff")
                                        << ZentVArray{4660, 65535};
    QTest::newRow("2 unsigned 32 bits") << updatePayload("00000000", "02000000", "04000000", "02", "01000000ffffffff")
                                        << ZentVArray{1u, 4294967295u};
    QTest::newRow("3 float") << updatePayload("00000000", "01000000", "04000000", "03", "0000c03f")
                             << ZentVArray{1.5f};
    QTest::newRow("4 double") << updatePayload("00000000", "01000000", "08000000", "04", "0000000000000440")
                              << ZentVArray{2.5};
    QTest::newRow("5 records") << updatePayload("00000000", "02000000", "03000000", "05", "010203040506")
                               << ZentVArray{QByteArray("\x01\x02\x03"), QByteArray("\x04\x05\x06")};
    QTest::newRow("7 texts")
        << updatePayload("00000000", "02000000", "01000000", "07",
                         "020000006162" "0100000000" "00000000" "0100000000" "0100000000")
        << ZentVArray{"ab", ""};
    // The text has its own trailer, but the extra one that closes the list is absent. The reader
    // has to accept that, although it refuses a text whose own trailer is missing.
    QTest::newRow("7 Latin-1 text without final trailer")
        << updatePayload("00000000", "01000000", "01000000", "07", "01000000b0" "0100000000")
        << ZentVArray{QString::fromUtf8("°")};
    QTest::newRow("index is kept") << updatePayload("05000000", "01000000", "04000000", "02", "2a000000")
                                   << ZentVArray{42u};
    // Count 1 and size 1 claim just the 07; the two bytes left over are no error.
    QTest::newRow("extra bytes after the elements")
        << updatePayload("00000000", "01000000", "01000000", "00", "07ffff") << ZentVArray{7};
}

void tst_QnxFrame::decodeElementTypes()
{
    QFETCH(QByteArray, payload);
    QFETCH(ZentVArray, values);
    QnxUpdate update;
    QString error;
    QVERIFY2(QnxFrame::readUpdate(payload, &update, &error), qPrintable(error));
    QCOMPARE(update.id, 9);
    // Offset 172 holds the low byte of the index. Reading that one byte is enough while the
    // indexes in the table stay below 256; a larger one would need all four.
    QCOMPARE(update.index, int(quint8(payload.at(172))));
    QCOMPARE(update.values.size(), values.size());
    for (int i = 0; i < values.size(); ++i) {
        // The types are compared as well because QVariant finds an int and an unsigned int of the
        // same number equal.
        QCOMPARE(update.values.at(i).userType(), values.at(i).userType());
        QCOMPARE(update.values.at(i), values.at(i));
    }
}

void tst_QnxFrame::malformedUpdate_data()
{
    QTest::addColumn<QByteArray>("payload");
    // One byte less than the 185 of a header without elements.
    QTest::newRow("shorter than the header") << updatePayload("00000000", "01000000", "01000000", "00", "").left(184);
    QTest::newRow("no values") << updatePayload("00000000", "00000000", "01000000", "00", "07");
    QTest::newRow("count beyond the payload") << updatePayload("00000000", "03000000", "04000000", "02", "0100000002000000");
    QTest::newRow("count 0xffffffff") << updatePayload("00000000", "ffffffff", "01000000", "00", "01020304");
    // The count is 0x80000000. Multiplied by the size 8 in 32 bits it wraps to 0, which would
    // agree with the empty element part, so this row catches a length check done in too narrow a
    // type.
    QTest::newRow("count negative as signed") << updatePayload("00000000", "00000080", "08000000", "04", "");
    QTest::newRow("unknown type 6") << updatePayload("00000000", "01000000", "04000000", "06", "01000000");
    QTest::newRow("unknown type 255") << updatePayload("00000000", "01000000", "01000000", "ff", "01");
    QTest::newRow("record size 0") << updatePayload("00000000", "01000000", "00000000", "05", "01");
    QTest::newRow("record size huge") << updatePayload("00000000", "01000000", "ffffff7f", "05", "01");
    QTest::newRow("records beyond the payload") << updatePayload("00000000", "02000000", "03000000", "05", "0102030405");
    QTest::newRow("text length past the payload")
        << updatePayload("00000000", "01000000", "01000000", "07", "ffffff7f61" "0100000000");
    QTest::newRow("text without its trailer") << updatePayload("00000000", "01000000", "01000000", "07", "0100000061");
    // Count 2 promises another text, but after the first one and its trailer two bytes are left,
    // fewer than a length field needs.
    QTest::newRow("second text missing")
        << updatePayload("00000000", "02000000", "01000000", "07", "0100000061" "0100000000" "0100");
    // 00800000 is index 32768, refused even for a single value. The next row starts at 32767, and
    // its second value would land on 32768, so the end of the range counts and not just its start.
    QTest::newRow("index beyond a publication") << updatePayload("00800000", "01000000", "01000000", "00", "01");
    QTest::newRow("last value beyond a publication") << updatePayload("ff7f0000", "02000000", "01000000", "00", "0102");
}

// Runs each bad payload through the client's and the server's reader. A refusal has to return
// false, give an error text and leave no values behind, so that a caller cannot pick up half of an
// update.
void tst_QnxFrame::malformedUpdate()
{
    QFETCH(QByteArray, payload);
    // Both sides refuse them alike.
    for (QnxFrame::Reader side : {QnxFrame::Reader::Client, QnxFrame::Reader::Server}) {
        QnxUpdate update;
        QString error;
        QVERIFY(!QnxFrame::readUpdate(payload, &update, &error, side));
        QVERIFY(!error.isEmpty());
        QVERIFY(update.values.isEmpty());
    }
}

void tst_QnxFrame::announcement_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("name");
    QTest::newRow("abc") << hex("416162630000000000") << true << "abc";
    QTest::newRow("without the 32-bit 0") << hex("4161626300") << true << "abc";
    QTest::newRow("Latin-1") << hex("41b04300") << true << QString::fromUtf8("°C");
    QTest::newRow("no end of name") << hex("41616263") << false << "";
    QTest::newRow("empty name") << hex("410000000000") << false << "";
    // The longest name accepted is 512 bytes; the next row has one more. The five zero bytes are
    // the end of the name and the 32-bit 0.
    QTest::newRow("512 bytes") << QByteArray("A") + QByteArray(512, 'n') + QByteArray(5, '\0') << true
                               << QString(512, 'n');
    QTest::newRow("513 bytes") << QByteArray("A") + QByteArray(513, 'n') + QByteArray(5, '\0') << false << "";
}

void tst_QnxFrame::announcement()
{
    QFETCH(QByteArray, payload);
    QFETCH(bool, ok);
    QFETCH(QString, name);
    QString read;
    QCOMPARE(QnxFrame::readAnnouncement(payload, &read), ok);
    if (ok)
        QCOMPARE(read, name);
}

void tst_QnxFrame::replies()
{
    qint32 id = 0;
    QByteArray created = hex("4705000000") + QByteArray(167, '\0');
    QVERIFY(QnxFrame::readCreated(created, &id));
    QCOMPARE(id, 5);
    QVERIFY(!QnxFrame::readCreated(created.left(171), &id));
    // A 'G' payload is long enough for an 'O', so this refusal has to come from the kind byte.
    QVERIFY(!QnxFrame::readValidity(created, &id));

    id = 0;
    const QByteArray validity = hex("4f060000000000ffffffff");
    QVERIFY(QnxFrame::readValidity(validity, &id));
    QCOMPARE(id, 6);
    QVERIFY(!QnxFrame::readValidity(validity.left(10), &id));

    QString version;
    QVERIFY(QnxFrame::readGreeting(hex("59312e30"), &version));
    QCOMPARE(version, QStringLiteral("1.0"));
}

void tst_QnxFrame::serverRecords_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("golden");
    QTest::newRow("Y framed") << QnxFrame::frame(QnxFrame::greeting()) << "04000000" "59312e30";
    QTest::newRow("Z framed") << QnxFrame::frame(QnxFrame::heartBeat()) << "01000000" "5a";
    QTest::newRow("A abc") << QnxFrame::announcement("abc") << "41" "616263" "00" "00000000";
    QTest::newRow("A Latin-1") << QnxFrame::announcement(QString::fromUtf8("Grad°C"))
                               << "41" "47726164b043" "00" "00000000";
    // Kind, id, a 32-bit 0 and 163 zero bytes make the 172 bytes that the test checks.
    QTest::newRow("G id 5") << QnxFrame::created(5)
                            << QStringLiteral("47" "05000000" "00000000") + QString(163 * 2, QLatin1Char('0'));
    QTest::newRow("G id -2") << QnxFrame::created(-2)
                             << QStringLiteral("47" "feffffff" "00000000") + QString(163 * 2, QLatin1Char('0'));
    QTest::newRow("O id 5") << QnxFrame::validity(5) << "4f" "05000000" "0000" "ffffffff";
    QTest::newRow("O id 258 framed") << QnxFrame::frame(QnxFrame::validity(258))
                                     << "0b000000" "4f" "02010000" "0000" "ffffffff";
}

void tst_QnxFrame::serverRecords()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, golden);
    QCOMPARE(toHex(bytes), golden);
    // The first byte is the kind in unframed rows only. A framed 'O' starts with its length 0b, so
    // it passes by the size check.
    if (bytes.at(0) == 'G')
        QCOMPARE(bytes.size(), 172);
    if (bytes.at(0) == 'O')
        QCOMPARE(bytes.size(), 11);
}

// The name is taken from NameLength bytes: it ends at the first zero byte, and a carriage return
// in the last place is left out. What remains must have 1 to 512 bytes. Refused rows carry 0 and
// an empty name as fillers, which the test does not look at.
void tst_QnxFrame::subscribeRecord_data()
{
    // kind, id, NameLength, index, count, then the name bytes
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("name");

    QTest::newRow("abc and a carriage return")
        << hex("43" "07000000" "04000000" "00000000" "00000000" "6162630d") << true << 7 << "abc";
    QTest::newRow("full-length printable name")
        << hex("43" "07000000" "04000000" "00000000" "00000000" "61626364") << true << 7 << "abcd";
    QTest::newRow("ends early at a zero byte")
        << hex("43" "08000000" "05000000" "00000000" "00000000" "6162006364") << true << 8 << "ab";
    // Cutting at the zero byte already removes the carriage return; the b before it must not be
    // taken off as well.
    QTest::newRow("zero byte, then a carriage return kept out")
        << hex("43" "08000000" "04000000" "00000000" "00000000" "6162000d") << true << 8 << "ab";
    QTest::newRow("blank at the end is printable")
        << hex("43" "08000000" "03000000" "00000000" "00000000" "616220") << true << 8 << "ab ";
    QTest::newRow("Latin-1") << hex("43" "09000000" "02000000" "00000000" "00000000" "b043") << true << 9
                             << QString::fromUtf8("°C");
    // The id ffffffff is read as -1. Index 5 and count 6 do not alter the name, but they are
    // stored, and the test checks them for this row. NameLength 1 leaves the bytes 797a unread.
    QTest::newRow("index, count and extra bytes ignored")
        << hex("43" "ffffffff" "01000000" "05000000" "06000000" "78" "797a") << true << -1 << "x";
    QTest::newRow("512 bytes") << hex("43" "01000000" "00020000" "00000000" "00000000") + QByteArray(512, 'n')
                               << true << 1 << QString(512, 'n');
    QTest::newRow("513 bytes") << hex("43" "01000000" "01020000" "00000000" "00000000") + QByteArray(513, 'n')
                               << false << 0 << "";
    QTest::newRow("NameLength negative as signed")
        << hex("43" "01000000" "ffffffff" "00000000" "00000000" "6162") << false << 0 << "";
    QTest::newRow("shorter than its record") << hex("43" "01000000" "00000000" "00000000" "000000") << false << 0
                                             << "";
    QTest::newRow("shorter than its name")
        << hex("43" "01000000" "04000000" "00000000" "00000000" "616263") << false << 0 << "";
    QTest::newRow("NameLength 0") << hex("43" "01000000" "00000000" "00000000" "00000000") << false << 0 << "";
    QTest::newRow("only a carriage return")
        << hex("43" "01000000" "01000000" "00000000" "00000000" "0d") << false << 0 << "";
    QTest::newRow("not a C") << hex("44" "01000000" "01000000" "00000000" "00000000" "61") << false << 0 << "";
}

void tst_QnxFrame::subscribeRecord()
{
    QFETCH(QByteArray, payload);
    QFETCH(bool, ok);
    QFETCH(int, id);
    QFETCH(QString, name);
    QnxSubscribe subscribe;
    QString error;
    QCOMPARE(QnxFrame::readSubscribe(payload, &subscribe, &error), ok);
    // An error text and a refusal go together: the text is empty exactly when the record was
    // accepted.
    QCOMPARE(error.isEmpty(), ok);
    if (!ok)
        return;
    QCOMPARE(subscribe.id, id);
    QCOMPARE(subscribe.name, name);
    // Picks the one row by the start of its tag, so renaming that row would silently skip these
    // two checks.
    if (QByteArray(QTest::currentDataTag()).startsWith("index")) {
        QCOMPARE(subscribe.index, 5u);
        QCOMPARE(subscribe.count, 6u);
    }
}

void tst_QnxFrame::deleteSubscriberRecord()
{
    qint32 id = 0;
    QVERIFY(QnxFrame::readDeleteSubscriber(hex("4b" "0c000000"), &id));
    QCOMPARE(id, 12);
    // A byte behind the id is tolerated, and the id is signed: feffffff is -2.
    QVERIFY(QnxFrame::readDeleteSubscriber(hex("4b" "feffffff" "00"), &id));
    QCOMPARE(id, -2);
    QString error;
    QVERIFY(!QnxFrame::readDeleteSubscriber(hex("4b" "0c0000"), &id, &error));
    QVERIFY(!error.isEmpty());
    // Refused for its kind as well as its length. No error string is passed here, which the reader
    // has to allow.
    QVERIFY(!QnxFrame::readDeleteSubscriber(hex("49"), &id));
}

// The two flags tell which reader accepts the type. They differ for type 7 alone: texts are read
// from the server but refused when a client sends them. Type 6 is refused on both sides.
void tst_QnxFrame::serverElementTypes_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("client");
    QTest::addColumn<bool>("server");
    QTest::newRow("0") << updatePayload("00000000", "01000000", "01000000", "00", "01") << true << true;
    QTest::newRow("1") << updatePayload("00000000", "01000000", "02000000", "01", "0100") << true << true;
    QTest::newRow("2 at index 1") << updatePayload("01000000", "01000000", "04000000", "02", "05000000") << true
                                  << true;
    QTest::newRow("3") << updatePayload("00000000", "01000000", "04000000", "03", "0000c03f") << true << true;
    QTest::newRow("4") << updatePayload("00000000", "01000000", "08000000", "04", "0000000000000440") << true << true;
    QTest::newRow("5") << updatePayload("00000000", "01000000", "02000000", "05", "0102") << true << true;
    QTest::newRow("6") << updatePayload("00000000", "01000000", "04000000", "06", "01000000") << false << false;
    QTest::newRow("7 text") << updatePayload("00000000", "01000000", "01000000", "07", "0100000061" "0100000000")
                            << true << false;
}

void tst_QnxFrame::serverElementTypes()
{
    QFETCH(QByteArray, payload);
    QFETCH(bool, client);
    QFETCH(bool, server);
    // Each result is named after the sender: the client's reader fills fromServer, the server's
    // reader fills fromClient. Where the server accepts a payload, both must give the same values.
    QnxUpdate fromServer, fromClient;
    QCOMPARE(QnxFrame::readUpdate(payload, &fromServer, nullptr, QnxFrame::Reader::Client), client);
    QCOMPARE(QnxFrame::readUpdate(payload, &fromClient, nullptr, QnxFrame::Reader::Server), server);
    if (server)
        QCOMPARE(fromClient.values, fromServer.values);
}

QTEST_GUILESS_MAIN(tst_QnxFrame)
#include "tst_qnxframe.moc"
