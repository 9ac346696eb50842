// The EtherNet/IP codec, the attribute strings and the tag services against
// bytes written by hand from the protocol (little-endian throughout).
#include <QtTest>

#include "eipcodec.h"
#include "plctag.h"
#include "tagattributes.h"
#include "tagservices.h"

using namespace eip;

namespace {

// Spaces may stand anywhere in the text, so a row can group digits by byte or by field: "c4 00"
// and "c400" give the same two bytes. The array is a copy, so replacing in it leaves the literal
// alone.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// Gives lower-case digits with one space between bytes. The golden strings have to be written in
// just that form, because the comparison is of text; in return a failure prints both sides byte by
// byte. An empty array gives an empty string, which the rows without a route rely on.
QString toHex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' '));
}

// For names known to be good, where the path is an ingredient and not the thing under test.
// tagPath is called outside the assertion, so the path is still built when Q_ASSERT compiles to
// nothing.
QByteArray pathOf(const char *name)
{
    QByteArray path;
    const bool ok = tagPath(name, path, nullptr);
    Q_ASSERT(ok);
    return path;
}

// An exchanger that answers from a list and keeps the requests it saw.
class ScriptedExchanger : public Exchanger
{
public:
    // The replies are given out in list order, one for each request, whatever the request holds.
    // The tests therefore have to compare the recorded requests themselves.
    explicit ScriptedExchanger(const QList<QByteArray> &replies) : m_replies(replies) {}
    int exchange(const QByteArray &request, QByteArray &reply, QString *error) override
    {
        // Recorded before the list of replies is looked at, so a request that gets no answer is
        // counted too.
        requests << request;
        if (m_replies.isEmpty()) {
            *error = QStringLiteral("no more replies");
            // An exhausted list plays a device that stays silent. A test that supplies too few
            // replies sees this timeout instead of a hang, and the caller must pass a valid error
            // pointer to get that far.
            return PLCTAG_ERR_TIMEOUT;
        }
        reply = m_replies.takeFirst();
        return PLCTAG_STATUS_OK;
    }
    // In the order sent, and public so that a test can compare the whole conversation with its
    // expected list, or just count it.
    QList<QByteArray> requests;

private:
    QList<QByteArray> m_replies;
};

// Turns an attribute string into the structure that readTag and writeTag take. The text must be
// valid; refusals of bad strings are tested through parseTagAttributes directly.
TagAttributes attributesOf(const char *text)
{
    TagAttributes a;
    const int status = parseTagAttributes(text, a, nullptr);
    Q_ASSERT(status == PLCTAG_STATUS_OK);
    return a;
}

// Consecutive values make misplaced pieces visible: dints(0, 120), dints(120, 120) and dints(240,
// 60) joined equal dints(0, 300), while a piece lost, doubled or swapped breaks the row of
// numbers.
QByteArray dints(int first, int count)
{
    QByteArray out;
    for (int i = 0; i < count; ++i) {
        const qint32 v = first + i;
        out.append(reinterpret_cast<const char *>(&v), 4); // this machine is little-endian
    }
    return out;
}

} // namespace

// Test data columns are stored by meta type; the route numbers and the extended status words are
// columns of this type.
Q_DECLARE_METATYPE(QVector<int>)

class tst_EipCodec : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test pairs a slot with the one of the same name plus "_data": the data slot fills the
    // table first, then the test slot runs once for each row. The names of a pair must be changed
    // together, or the test loses its rows.
    void encapsulation_data();
    void encapsulation();
    void frameLengths_data();
    void frameLengths();
    void registerReplies_data();
    void registerReplies();
    void rrDataReplies_data();
    void rrDataReplies();
    void symbolicPaths_data();
    void symbolicPaths();
    void badTagNames_data();
    void badTagNames();
    void routes_data();
    void routes();
    void messages_data();
    void messages();
    void cipReplies_data();
    void cipReplies();
    void readData_data();
    void readData();
    void attributes_data();
    void attributes();
    void badAttributes_data();
    void badAttributes();
    void readSequences_data();
    void readSequences();
    void badReadReplies_data();
    void badReadReplies();
    void writeSequences_data();
    void writeSequences();
    void statusCodes_data();
    void statusCodes();
};

// A frame starts with 24 bytes: command (2), length of the data (2), session (4), status (4),
// sender context (8) and options (4). The context 0x0102030405060708 therefore appears as 08 07 06
// 05 04 03 02 01, and the four bytes after the header of RegisterSession are protocol version 1
// and its option flags.
void tst_EipCodec::encapsulation_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("golden");
    QTest::newRow("RegisterSession") << registerSession(0x0102030405060708ull)
                                     << "65 00 04 00 00 00 00 00 00 00 00 00 08 07 06 05 04 03 02 01 00 00 00 00 "
                                        "01 00 00 00";
    QTest::newRow("UnRegisterSession") << unregisterSession(0x11223344, 1)
                                       << "66 00 00 00 44 33 22 11 00 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00";
    // The length 16 00 is 22: interface handle 4, timeout 2, item count 2, empty address item 4,
    // head of the data item 4, and the message of 6 bytes, whose own length stands again as 06 00
    // after b2 00.
    QTest::newRow("SendRRData") << sendRRData(0x11223344, 2, hex("01 02 20 01 24 01"))
                                << "6f 00 16 00 44 33 22 11 00 00 00 00 02 00 00 00 00 00 00 00 00 00 00 00 "
                                   "00 00 00 00 00 00 02 00 00 00 00 00 b2 00 06 00 01 02 20 01 24 01";
    // No data, so the length is 0; session 7, status 0x64 and context 3 land in three different
    // fields, which shows an exchange of arguments at once.
    QTest::newRow("frame with a status") << frame(0x0065, 7, 3, QByteArray(), 0x64)
                                         << "65 00 00 00 07 00 00 00 64 00 00 00 03 00 00 00 00 00 00 00 00 00 00 00";
}

// Checks each built frame twice: against the golden bytes, and by taking it apart again with
// decodeHeader and frameLength, so that builder and parser agree on the same layout.
void tst_EipCodec::encapsulation()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, golden);
    QCOMPARE(toHex(bytes), golden);
    Header h;
    QVERIFY(decodeHeader(bytes, h, nullptr));
    QCOMPARE(int(h.length), bytes.size() - HeaderSize);
    // Two bytes of a following frame must not change the answer: the length comes from the header,
    // not from the number of bytes at hand.
    QCOMPARE(frameLength(bytes + "xx"), bytes.size());
}

// frameLength has three kinds of answer: 0 while more bytes must arrive, the size of the first
// frame once it is complete, and -1 when the header announces more than is accepted and waiting
// would be pointless.
void tst_EipCodec::frameLengths_data()
{
    QTest::addColumn<QByteArray>("pending");
    QTest::addColumn<int>("length");
    // Announces 4 bytes of data, so the whole frame has 24 + 4 = 28 bytes; with 3 of the 4 present
    // the answer is still 0.
    const QByteArray head4 = hex("6f 00 04 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
    QTest::newRow("empty") << QByteArray() << 0;
    QTest::newRow("23 bytes") << head4.left(23) << 0;
    QTest::newRow("header, data to come") << head4 + "abc" << 0;
    QTest::newRow("whole") << head4 + "abcd" << 28;
    QTest::newRow("whole and more") << head4 + "abcdefgh" << 28;
    QByteArray big = head4;
    // The header alone is enough for the refusal; none of the announced data is present in this
    // row.
    big[2] = char(0xE8); // 0xffe8 = 65512, one above the largest
    big[3] = char(0xFF);
    QTest::newRow("announces too much") << big << -1;
    // 0xffe7 is 65511, which with the 24 bytes of the header makes 65535. This is accepted, so the
    // answer is 0, waiting for the data.
    big[2] = char(0xE7);
    QTest::newRow("the largest, data to come") << big << 0;
}

void tst_EipCodec::frameLengths()
{
    QFETCH(QByteArray, pending);
    QFETCH(int, length);
    QCOMPARE(frameLength(pending), length);
}

// The data of a RegisterSession reply is a version word and a word of option flags. It must be
// exactly these four bytes with version 1; a correct beginning does not save a reply that is too
// short or too long.
void tst_EipCodec::registerReplies_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("ok");
    QTest::newRow("version 1") << hex("01 00 00 00") << true;
    QTest::newRow("version 2") << hex("02 00 00 00") << false;
    QTest::newRow("short") << hex("01 00") << false;
    QTest::newRow("long") << hex("01 00 00 00 00") << false;
}

void tst_EipCodec::registerReplies()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, ok);
    QString why;
    QCOMPARE(checkRegisterReply(data, &why), ok);
    // The reason must be filled on a refusal and stay empty on success, so a caller may show it
    // without a further test.
    QCOMPARE(why.isEmpty(), ok);
}

// Layout of the good row: interface handle 00000000, timeout 0000, item count 0200, an empty null
// address item 0000 0000, then the unconnected data item b200 with its length 0400 and four bytes
// of message. The other rows change one part of this.
void tst_EipCodec::rrDataReplies_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("cip");
    QTest::newRow("good") << hex("00000000 0000 0200 0000 0000 b200 0400 cd000000") << true << hex("cd000000");
    // An empty message is well formed at this level. It is refused later, by decodeReply, which
    // needs a head of four bytes.
    QTest::newRow("empty data item") << hex("00000000 0000 0200 0000 0000 b200 0000") << true << QByteArray();
    // Announces 8 bytes where 4 follow; the next row announces 2 where 4 follow. Both are refused,
    // so the length of the item must match the rest of the data exactly.
    QTest::newRow("item announces more") << hex("00000000 0000 0200 0000 0000 b200 0800 cd000000") << false << QByteArray();
    QTest::newRow("item announces less") << hex("00000000 0000 0200 0000 0000 b200 0200 cd000000") << false << QByteArray();
    QTest::newRow("one item") << hex("00000000 0000 0100 0000 0000") << false << QByteArray();
    QTest::newRow("three items") << hex("00000000 0000 0300 0000 0000 b200 0000 0000 0000") << false << QByteArray();
    // Items a1 and b1 belong to connected messaging, while the requests here travel unconnected in
    // SendRRData.
    QTest::newRow("connected address item") << hex("00000000 0000 0200 a100 0400 01000000 b100 0000") << false
                                            << QByteArray();
    QTest::newRow("connected data item") << hex("00000000 0000 0200 0000 0000 b100 0000") << false << QByteArray();
    QTest::newRow("other interface") << hex("01000000 0000 0200 0000 0000 b200 0000") << false << QByteArray();
    QTest::newRow("truncated") << hex("00000000 0000 02") << false << QByteArray();
    QTest::newRow("no data item") << hex("00000000 0000 0200 0000 0000") << false << QByteArray();
}

void tst_EipCodec::rrDataReplies()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, ok);
    QFETCH(QByteArray, cip);
    // A marker that cannot come from any row. It shows that a refusal leaves the caller's buffer
    // alone, and that the empty data item really clears it.
    QByteArray out = "untouched";
    QString why;
    QCOMPARE(unpackRRData(data, out, &why), ok);
    QCOMPARE(out, ok ? cip : QByteArray("untouched"));
    QCOMPARE(why.isEmpty(), ok);
}

// A name becomes one segment for each part: 91, the number of characters, the characters, and a
// zero byte if that number is odd. "Speed" gives 91 05, five letters and 00; the length byte stays
// 5, as the padding is not counted.
void tst_EipCodec::symbolicPaths_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("golden");
    QTest::newRow("odd length, padded") << QByteArray("Speed") << "91 05 53 70 65 65 64 00";
    QTest::newRow("even length") << QByteArray("ab") << "91 02 61 62";
    // An index takes the smallest form that holds it: 28 with one byte up to 255, 29 00 with a
    // word, 2a 00 with a double word. 300 is 0x012c and gives 2c 01; 70000 is 0x00011170 and gives
    // 70 11 01 00.
    QTest::newRow("element byte") << QByteArray("Arr[3]") << "91 03 41 72 72 00 28 03";
    QTest::newRow("element 255") << QByteArray("Arr[255]") << "91 03 41 72 72 00 28 ff";
    QTest::newRow("element word") << QByteArray("Arr[300]") << "91 03 41 72 72 00 29 00 2c 01";
    QTest::newRow("element double word") << QByteArray("Arr[70000]") << "91 03 41 72 72 00 2a 00 70 11 01 00";
    QTest::newRow("member") << QByteArray("Motor.Speed") << "91 05 4d 6f 74 6f 72 00 91 05 53 70 65 65 64 00";
    // The colon does not split the name: "Program:Main" is a single segment of 12 (0c) characters,
    // an even number and so without padding. The dot starts the next segment.
    QTest::newRow("program scope") << QByteArray("Program:Main.Tag")
                                   << "91 0c 50 72 6f 67 72 61 6d 3a 4d 61 69 6e 91 03 54 61 67 00";
    // Each dimension gets an element segment of its own, in the order written.
    QTest::newRow("two dimensions") << QByteArray("Grid[1,2]") << "91 04 47 72 69 64 28 01 28 02";
    QTest::newRow("member of an element") << QByteArray("Arr[2].x") << "91 03 41 72 72 00 28 02 91 01 78 00";
    QTest::newRow("underscore and digits") << QByteArray("_T1") << "91 03 5f 54 31 00";
}

void tst_EipCodec::symbolicPaths()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, golden);
    QByteArray path;
    QString why;
    QVERIFY2(tagPath(name, path, &why), qPrintable(why));
    QCOMPARE(toHex(path), golden);
}

// A name is refused as a whole. Since these names reach the device as binary segments, whatever
// cannot be encoded has to be caught here.
void tst_EipCodec::badTagNames_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("leading digit") << QByteArray("3abc");
    // A member cannot start with a digit, so the notation for a single bit of a word is refused as
    // well.
    QTest::newRow("bit number") << QByteArray("Word.5");
    QTest::newRow("empty member") << QByteArray("a..b");
    QTest::newRow("leading dot") << QByteArray(".a");
    QTest::newRow("trailing dot") << QByteArray("a.");
    QTest::newRow("open index") << QByteArray("a[");
    QTest::newRow("empty index") << QByteArray("a[]");
    QTest::newRow("unclosed") << QByteArray("a[1");
    QTest::newRow("letters in index") << QByteArray("a[x]");
    QTest::newRow("negative index") << QByteArray("a[-1]");
    QTest::newRow("stray bracket") << QByteArray("a]");
    QTest::newRow("space") << QByteArray("a b");
    QTest::newRow("ampersand") << QByteArray("a&b");
    // 4294967296 is 2 to the power of 32, one more than the double word form can hold; it must not
    // wrap round to element 0.
    QTest::newRow("index beyond 32 bits") << QByteArray("a[4294967296]");
    // One character more than the length byte of a segment can express.
    QTest::newRow("256 characters") << QByteArray(256, 'x');
}

void tst_EipCodec::badTagNames()
{
    QFETCH(QByteArray, name);
    // Parts parsed before the fault, such as the "a" of "a..b", must not show up in the caller's
    // path.
    QByteArray path = "untouched";
    QString why;
    QVERIFY(!tagPath(name, path, &why));
    QVERIFY(!why.isEmpty());
    QCOMPARE(path, QByteArray("untouched"));
}

// A route is a list of pairs, port and link address, with one byte for each number. So the count
// must be even and not zero, a link ends at 255, and the ports 0 and 15 are refused.
void tst_EipCodec::routes_data()
{
    QTest::addColumn<QVector<int>>("numbers");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("golden");
    QTest::newRow("1,0") << QVector<int>{1, 0} << true << "01 00";
    QTest::newRow("1,3,2,5") << QVector<int>{1, 3, 2, 5} << true << "01 03 02 05";
    QTest::newRow("empty") << QVector<int>{} << false << "";
    QTest::newRow("odd") << QVector<int>{1} << false << "";
    QTest::newRow("port 0") << QVector<int>{0, 0} << false << "";
    QTest::newRow("port 15") << QVector<int>{15, 0} << false << "";
    QTest::newRow("link 256") << QVector<int>{1, 256} << false << "";
}

void tst_EipCodec::routes()
{
    QFETCH(QVector<int>, numbers);
    QFETCH(bool, ok);
    QFETCH(QString, golden);
    // Starts empty, so the empty golden string of the refused rows also checks that nothing was
    // written before the fault was found.
    QByteArray route;
    QCOMPARE(routePath(numbers, route, nullptr), ok);
    QCOMPARE(toHex(route), golden);
}

// A request is the service, the length of the path in 16-bit words, the path and the service's own
// data. The path of "Speed" has 8 bytes, hence the 04 after the service.
void tst_EipCodec::messages_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("golden");
    const QByteArray speed = pathOf("Speed");
    QTest::newRow("Read Tag") << readTagRequest(speed, 10) << "4c 04 91 05 53 70 65 65 64 00 0a 00";
    // 2c 01 is the count of the whole transfer, 300 elements, not of the piece; e0 01 00 00 is the
    // offset 480, counted in bytes and not in elements.
    QTest::newRow("Read Tag Fragmented") << readTagFragmentedRequest(speed, 300, 480)
                                         << "52 04 91 05 53 70 65 65 64 00 2c 01 e0 01 00 00";
    QTest::newRow("Write Tag DINT") << writeTagRequest(speed, TypeDint, 1, hex("01000000"))
                                    << "4d 04 91 05 53 70 65 65 64 00 c4 00 01 00 01 00 00 00";
    // The order is type, count of the whole tag, byte offset (400 is 90 01 00 00), then the data
    // of this piece.
    QTest::newRow("Write Tag Fragmented") << writeTagFragmentedRequest(speed, TypeDint, 300, 400, hex("2a000000"))
                                          << "53 04 91 05 53 70 65 65 64 00 c4 00 2c 01 90 01 00 00 2a 00 00 00";
    QTest::newRow("Get Attribute All of the Identity") << messageRequest(GetAttributeAll, logicalPath(1, 1), {})
                                                       << "01 02 20 01 24 01";
    // The wrapper is addressed to class 6, instance 1. The length 0c 00 counts the 12 bytes of the
    // inner message; after the message come the length of the route in words (01), a zero byte,
    // and the route.
    QTest::newRow("Unconnected Send, even message") << unconnectedSend(readTagRequest(speed, 1), hex("0100"))
                                                    << "52 02 20 06 24 01 0a 05 0c 00 "
                                                       "4c 04 91 05 53 70 65 65 64 00 01 00 "
                                                       "01 00 01 00";
    // The inner message has 15 bytes, and 0f 00 says so. The zero after ff brings the route back
    // to an even position and is not part of the length; counting it would hand the device one
    // byte of data too many.
    QTest::newRow("Unconnected Send, odd message padded")
        << unconnectedSend(writeTagRequest(speed, TypeSint, 1, hex("ff")), hex("0100"))
        << "52 02 20 06 24 01 0a 05 0f 00 "
           "4d 04 91 05 53 70 65 65 64 00 c2 00 01 00 ff 00 "
           "01 00 01 00";
    // Four route bytes are two words, hence 02 00 before them.
    QTest::newRow("Unconnected Send, two hops") << unconnectedSend(readTagRequest(pathOf("ab"), 2), hex("01030205"))
                                                << "52 02 20 06 24 01 0a 05 08 00 "
                                                   "4c 02 91 02 61 62 02 00 "
                                                   "02 00 01 03 02 05";
}

void tst_EipCodec::messages()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, golden);
    QCOMPARE(toHex(bytes), golden);
}

// A reply is the service with its top bit set, a reserved byte, the general status, the number of
// extended status words, those words, and then the data. The number of words decides where the
// data begins.
void tst_EipCodec::cipReplies_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("service");
    QTest::addColumn<int>("status");
    QTest::addColumn<QVector<int>>("extended");
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("read reply") << hex("cc 00 00 00 c4 00 01 00 00 00") << true << 0xcc << 0 << QVector<int>{}
                                << hex("c4 00 01 00 00 00");
    // One extended word, 11 03 read as 0x0311; the remaining 01 00 is data and must not be taken
    // for a second word.
    QTest::newRow("route refused") << hex("d2 00 01 01 11 03 01 00") << true << 0xd2 << 1 << QVector<int>{0x0311}
                                   << hex("01 00");
    QTest::newRow("beyond the end") << hex("cc 00 ff 01 05 21") << true << 0xcc << 0xff << QVector<int>{0x2105}
                                    << QByteArray();
    QTest::newRow("head only") << hex("cd 00 00 00") << true << 0xcd << 0 << QVector<int>{} << QByteArray();
    QTest::newRow("short head") << hex("cc 00 00") << false << 0 << 0 << QVector<int>{} << QByteArray();
    // 4c without the top bit is a request, not a reply to one.
    QTest::newRow("no reply flag") << hex("4c 00 00 00") << false << 0 << 0 << QVector<int>{} << QByteArray();
    // Announces two extended words, but the bytes end after the first.
    QTest::newRow("extended words missing") << hex("cc 00 ff 02 05 21") << false << 0 << 0 << QVector<int>{}
                                            << QByteArray();
}

void tst_EipCodec::cipReplies()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, ok);
    QFETCH(int, service);
    QFETCH(int, status);
    QFETCH(QVector<int>, extended);
    QFETCH(QByteArray, data);
    Reply r;
    QString why;
    QCOMPARE(decodeReply(bytes, r, &why), ok);
    if (!ok) {
        QVERIFY(!why.isEmpty());
        // The fields of a refused reply have no defined content here, so the comparisons below are
        // skipped.
        return;
    }
    QCOMPARE(int(r.service), service);
    QCOMPARE(int(r.status), status);
    // Widened to int because the column holds a QVector<int>.
    QVector<int> words;
    for (quint16 w : r.extended)
        words << w;
    QCOMPARE(words, extended);
    QCOMPARE(r.data, data);
}

// The data of a read reply starts with a two-byte type code, and the rest is elements. Whether the
// number of elements is right is judged by readTag, not here.
void tst_EipCodec::readData_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("elements");
    QTest::newRow("DINT") << hex("c4 00 2a 00 00 00") << true << 0xc4 << hex("2a 00 00 00");
    // A type without elements is a valid split; readTag then refuses it where data was due.
    QTest::newRow("type only") << hex("c3 00") << true << 0xc3 << QByteArray();
    QTest::newRow("no type") << hex("c4") << false << 0 << QByteArray();
    // The code is handed out even though the split is refused, unlike in the row before, where it
    // stays 0. readTag reports the two cases differently: a structure as unsupported, a missing
    // type as a bad reply.
    QTest::newRow("structure") << hex("a0 02 34 12 00 00") << false << 0x02a0 << QByteArray();
}

void tst_EipCodec::readData()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, ok);
    QFETCH(int, type);
    QFETCH(QByteArray, elements);
    quint16 code = 0;
    QByteArray out;
    QCOMPARE(splitReadData(data, code, out, nullptr), ok);
    QCOMPARE(int(code), type);
    QCOMPARE(out, elements);
}

// The rows also pin the defaults: without them in the text, the port is 44818, elem_count is 1 and
// debug is 0.
void tst_EipCodec::attributes_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("micro800");
    QTest::addColumn<QString>("route");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("debug");
    QTest::newRow("plugin's string")
        << QByteArray("protocol=ab_eip&gateway=127.0.0.1&path=1,0&cpu=lgx&elem_size=4&elem_count=10&name=Speed")
        << "127.0.0.1" << 44818 << false << "01 00" << "91 05 53 70 65 65 64 00" << 4 << 10 << 0;
    QTest::newRow("with debug") << QByteArray("protocol=ab_eip&gateway=127.0.0.1&path=1,0&cpu=lgx&elem_size=4&elem_count=10"
                                              "&name=Speed&debug=3")
                                << "127.0.0.1" << 44818 << false << "01 00" << "91 05 53 70 65 65 64 00" << 4 << 10 << 3;
    // The protocol may be spelled with a hyphen, and the gateway may carry a port. The given path
    // is accepted, yet the route stays empty, as requests to this family are not wrapped.
    QTest::newRow("micro800, path checked not used")
        << QByteArray("protocol=ab-eip&gateway=127.0.0.9:2222&path=1,0&cpu=micro800&elem_size=1&name=B")
        << "127.0.0.9" << 2222 << true << "" << "91 01 42 00" << 1 << 1 << 0;
    // The order of the keys is free, the gateway may be a host name, and 65535 is the highest
    // elem_count.
    QTest::newRow("micro800 without path") << QByteArray("cpu=micro800&protocol=ab_eip&gateway=plc-7.local&elem_size=8"
                                                         "&elem_count=65535&name=L")
                                           << "plc-7.local" << 44818 << true << "" << "91 01 4c 00" << 8 << 65535 << 0;
}

void tst_EipCodec::attributes()
{
    QFETCH(QByteArray, text);
    TagAttributes a;
    QString why;
    QCOMPARE(parseTagAttributes(text, a, &why), PLCTAG_STATUS_OK);
    // QTEST fetches the column of the given name itself, so the expected values need no QFETCH
    // above.
    QTEST(QString::fromLatin1(a.host), "host");
    QTEST(int(a.port), "port");
    QTEST(a.family == TagAttributes::Family::Micro800, "micro800");
    QTEST(toHex(a.route), "route");
    QTEST(toHex(a.path), "path");
    QTEST(a.elemSize, "size");
    QTEST(a.elemCount, "count");
    QTEST(a.debug, "debug");
}

// Each row spoils a string that is otherwise complete, so that the refusal can be put down to one
// fault.
void tst_EipCodec::badAttributes_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("status");
    // Complete except for the cpu, which the rows append; used as it stands it is the row for a
    // missing cpu.
    const QByteArray base = "protocol=ab_eip&gateway=127.0.0.1&path=1,0&elem_size=4&elem_count=1&name=Speed";
    const int bad = PLCTAG_ERR_BAD_PARAM;
    QTest::newRow("empty") << QByteArray() << bad;
    QTest::newRow("unknown key") << base + "&cpu=lgx&colour=red" << bad;
    // elem_count is already in the base string; a repeated key is an error rather than the last
    // one winning.
    QTest::newRow("key twice") << base + "&cpu=lgx&elem_count=2" << bad;
    QTest::newRow("upper-case key") << base + "&CPU=lgx" << bad;
    QTest::newRow("empty pair") << base + "&cpu=lgx&" << bad;
    QTest::newRow("pair without =") << base + "&cpu=lgx&x" << bad;
    QTest::newRow("cpu missing") << base << bad;
    QTest::newRow("cpu upper case") << base + "&cpu=LGX" << bad;
    QTest::newRow("unknown cpu") << base + "&cpu=s7" << bad;
    QTest::newRow("lgx without path")
        << QByteArray("protocol=ab_eip&gateway=127.0.0.1&cpu=lgx&elem_size=4&name=Speed") << bad;
    QTest::newRow("other protocol") << QByteArray("protocol=modbus_tcp&gateway=127.0.0.1&path=1,0&cpu=lgx&elem_size=4"
                                                  "&name=Speed")
                                    << bad;
    QTest::newRow("elem_size 3") << QByteArray("protocol=ab_eip&gateway=127.0.0.1&path=1,0&cpu=lgx&elem_size=3&name=S")
                                 << bad;
    QTest::newRow("elem_size 0") << QByteArray("protocol=ab_eip&gateway=127.0.0.1&path=1,0&cpu=lgx&elem_size=0&name=S")
                                 << bad;
    QTest::newRow("elem_count 0") << QByteArray("protocol=ab_eip&gateway=127.0.0.1&path=1,0&cpu=lgx&elem_size=4"
                                                "&elem_count=0&name=S")
                                  << bad;
    // One above 65535, the largest value of the 16-bit count in a request.
    QTest::newRow("elem_count 65536") << QByteArray("protocol=ab_eip&gateway=127.0.0.1&path=1,0&cpu=lgx&elem_size=4"
                                                    "&elem_count=65536&name=S")
                                      << bad;
    // The value would be 3, within range, but a sign is not accepted: digits alone make a number.
    QTest::newRow("elem_count +3") << QByteArray("protocol=ab_eip&gateway=127.0.0.1&path=1,0&cpu=lgx&elem_size=4"
                                                 "&elem_count=+3&name=S")
                                   << bad;
    QTest::newRow("elem_count 1x") << QByteArray("protocol=ab_eip&gateway=127.0.0.1&path=1,0&cpu=lgx&elem_size=4"
                                                 "&elem_count=1x&name=S")
                                   << bad;
    QTest::newRow("debug 6") << base + "&cpu=lgx&debug=6" << bad;
    QTest::newRow("path odd") << QByteArray("protocol=ab_eip&gateway=127.0.0.1&path=1&cpu=lgx&elem_size=4&name=S") << bad;
    QTest::newRow("path word") << QByteArray("protocol=ab_eip&gateway=127.0.0.1&path=1,a&cpu=lgx&elem_size=4&name=S")
                               << bad;
    QTest::newRow("gateway 256") << QByteArray("protocol=ab_eip&gateway=127.0.0.256&path=1,0&cpu=lgx&elem_size=4&name=S")
                                 << bad;
    QTest::newRow("gateway port 0") << QByteArray("protocol=ab_eip&gateway=127.0.0.1:0&path=1,0&cpu=lgx&elem_size=4"
                                                  "&name=S")
                                    << bad;
    QTest::newRow("gateway empty") << QByteArray("protocol=ab_eip&gateway=&path=1,0&cpu=lgx&elem_size=4&name=S") << bad;
    QTest::newRow("bad name") << QByteArray("protocol=ab_eip&gateway=127.0.0.1&path=1,0&cpu=lgx&elem_size=4&name=a b")
                              << bad;
    QTest::newRow("name missing") << QByteArray("protocol=ab_eip&gateway=127.0.0.1&path=1,0&cpu=lgx&elem_size=4") << bad;
    // These families are recognized but not served. They get a status of their own, so that a
    // caller can tell them from a misspelled cpu, which is a bad parameter.
    for (const char *family : {"plc5", "slc500", "lgxpccc", "mlgx"})
        QTest::newRow(family) << base + "&cpu=" + family << int(PLCTAG_ERR_UNSUPPORTED);
    // The bad key wins over the unsupported family: that answer is reserved for strings which are
    // otherwise correct.
    QTest::newRow("PCCC family with a bad key") << base + "&cpu=plc5&colour=red" << bad;
}

void tst_EipCodec::badAttributes()
{
    QFETCH(QByteArray, text);
    QFETCH(int, status);
    TagAttributes a;
    QString why;
    QCOMPARE(parseTagAttributes(text, a, &why), status);
    QVERIFY(!why.isEmpty());
}

// Each row plays a whole read, replies against expected requests. In the fragmented row the first
// request is a plain Read Tag (4c) and the following ones are fragmented (52), at offset 480 (e0
// 01) and then 960 (c0 03). Every fragment starts with the type code again, which counts neither
// for the offset nor for the result.
void tst_EipCodec::readSequences_data()
{
    QTest::addColumn<QByteArray>("attributes");
    QTest::addColumn<QList<QByteArray>>("replies");
    QTest::addColumn<QList<QByteArray>>("requests");
    QTest::addColumn<QByteArray>("data");

    const QByteArray lgx = "protocol=ab_eip&gateway=127.0.0.1&path=1,0&cpu=lgx&";
    const QByteArray micro = "protocol=ab_eip&gateway=127.0.0.1&cpu=micro800&";
    // The request goes out wrapped, with service 52, but the reply carries cc, the reply to the
    // inner Read Tag. The expected service therefore follows from the inner message.
    QTest::newRow("lgx DINT[2] in an Unconnected Send")
        << lgx + "elem_size=4&elem_count=2&name=ab" << QList<QByteArray>{hex("cc 00 00 00 c4 00 01 00 00 00 02 00 00 00")}
        << QList<QByteArray>{hex("52 02 20 06 24 01 0a 05 08 00 4c 02 91 02 61 62 02 00 01 00 01 00")}
        << hex("01 00 00 00 02 00 00 00");
    // elem_count is left out and so is 1. The bytes 00 00 80 3f are 1.0 and are passed on without
    // conversion.
    QTest::newRow("micro800 REAL as it is") << micro + "elem_size=4&name=ab"
                                            << QList<QByteArray>{hex("cc 00 00 00 ca 00 00 00 80 3f")}
                                            << QList<QByteArray>{hex("4c 02 91 02 61 62 01 00")} << hex("00 00 80 3f");
    // 300 DINTs in three replies: 480 + 480 + 240 bytes.
    QTest::newRow("DINT[300] fragmented")
        << micro + "elem_size=4&elem_count=300&name=ab"
        << QList<QByteArray>{hex("cc 00 06 00 c4 00") + dints(0, 120), hex("d2 00 06 00 c4 00") + dints(120, 120),
                             hex("d2 00 00 00 c4 00") + dints(240, 60)}
        << QList<QByteArray>{hex("4c 02 91 02 61 62 2c 01"), hex("52 02 91 02 61 62 2c 01 e0 01 00 00"),
                             hex("52 02 91 02 61 62 2c 01 c0 03 00 00")}
        << dints(0, 300);
}

void tst_EipCodec::readSequences()
{
    QFETCH(QByteArray, attributes);
    QFETCH(QList<QByteArray>, replies);
    QFETCH(QList<QByteArray>, requests);
    QFETCH(QByteArray, data);
    ScriptedExchanger exchanger(replies);
    quint16 type = 0;
    QByteArray out;
    QString why;
    // Known type 0 stands for a first read, where the type is learned from the reply; the last
    // check makes sure that a usable one came back.
    QCOMPARE(readTag(exchanger, attributesOf(attributes), 0, type, out, &why), PLCTAG_STATUS_OK);
    QCOMPARE(exchanger.requests, requests);
    QCOMPARE(out, data);
    QVERIFY(typeSize(type) > 0);
}

// The tag wants 2 x 4 = 8 bytes. The statuses tell the faults apart: wrong amount, wrong type,
// type not served, malformed reply, and an error sent by the device.
void tst_EipCodec::badReadReplies_data()
{
    QTest::addColumn<int>("knownType");
    QTest::addColumn<QList<QByteArray>>("replies");
    QTest::addColumn<int>("status");
    // A DINT[2] of a micro800; each case one fault of the replies.
    auto one = [](const char *h) { return QList<QByteArray>{hex(h)}; };
    QTest::newRow("one element short") << 0 << one("cc 00 00 00 c4 00 01 00 00 00") << int(PLCTAG_ERR_TOO_SMALL);
    QTest::newRow("one element long") << 0 << one("cc 00 00 00 c4 00 01 00 00 00 02 00 00 00 03 00 00 00")
                                      << int(PLCTAG_ERR_TOO_LARGE);
    QTest::newRow("a byte long") << 0 << one("cc 00 00 00 c4 00 01 00 00 00 02 00 00 00 03") << int(PLCTAG_ERR_TOO_LARGE);
    // Four elements of two bytes also make 8, so a check of the total alone would let this pass.
    // The size of the type is compared with elem_size.
    QTest::newRow("type of other size") << 0 << one("cc 00 00 00 c3 00 01 00 02 00 03 00 04 00")
                                        << int(PLCTAG_ERR_BAD_DATA);
    // ca has the right size, 4 bytes, but the tag is already known as a DINT; taking it would
    // reinterpret the bits.
    QTest::newRow("type other than the tag's") << int(TypeDint) << one("cc 00 00 00 ca 00 01 00 00 00 02 00 00 00")
                                               << int(PLCTAG_ERR_BAD_DATA);
    QTest::newRow("type not served") << 0 << one("cc 00 00 00 c8 00 01 00 00 00 02 00 00 00")
                                     << int(PLCTAG_ERR_UNSUPPORTED);
    QTest::newRow("structure") << 0 << one("cc 00 00 00 a0 02 34 12 01 00 00 00 02 00 00 00")
                               << int(PLCTAG_ERR_UNSUPPORTED);
    QTest::newRow("no type") << 0 << one("cc 00 00 00") << int(PLCTAG_ERR_BAD_REPLY);
    QTest::newRow("other service") << 0 << one("cd 00 00 00 c4 00 01 00 00 00 02 00 00 00") << int(PLCTAG_ERR_BAD_REPLY);
    QTest::newRow("not found") << 0 << one("cc 00 04 00") << int(PLCTAG_ERR_NOT_FOUND);
    QTest::newRow("privilege") << 0 << one("cc 00 0f 00") << int(PLCTAG_ERR_REMOTE_ERR);
    // d2 is not the reply service of a Read Tag, and still the result is a bad gateway, not a bad
    // reply: an error status is evaluated before the service.
    QTest::newRow("route refused") << 0 << one("d2 00 01 01 11 03 01 00") << int(PLCTAG_ERR_BAD_GATEWAY);
    QTest::newRow("broken head") << 0 << one("cc 00 00") << int(PLCTAG_ERR_BAD_REPLY);
    // Without progress the next request would ask for the same offset again, and the loop would
    // have no end.
    QTest::newRow("partial without data") << 0 << one("cc 00 06 00 c4 00") << int(PLCTAG_ERR_BAD_REPLY);
    // All 8 bytes are here, yet the device says that more will follow. This is refused at once;
    // another request would find no reply in the list and give a timeout instead.
    QTest::newRow("partial with all the data") << 0 << one("cc 00 06 00 c4 00 01 00 00 00 02 00 00 00")
                                               << int(PLCTAG_ERR_TOO_LARGE);
    // The first fragment settles the type for the rest of the same read, even when no type was
    // known before.
    QTest::newRow("fragment of another type")
        << 0 << QList<QByteArray>{hex("cc 00 06 00 c4 00 01 00 00 00"), hex("d2 00 00 00 ca 00 02 00 00 00")}
        << int(PLCTAG_ERR_BAD_DATA);
    // The 4 bytes already received are dropped; the test checks that the caller's buffer does not
    // change.
    QTest::newRow("no answer to a fragment") << 0 << QList<QByteArray>{hex("cc 00 06 00 c4 00 01 00 00 00")}
                                             << int(PLCTAG_ERR_TIMEOUT);
}

void tst_EipCodec::badReadReplies()
{
    QFETCH(int, knownType);
    QFETCH(QList<QByteArray>, replies);
    QFETCH(int, status);
    ScriptedExchanger exchanger(replies);
    quint16 type = 0;
    // Data is handed over when the read is complete and not piece by piece, so a failed read must
    // leave this marker.
    QByteArray out = "untouched";
    QString why;
    const TagAttributes tag = attributesOf("protocol=ab_eip&gateway=127.0.0.1&cpu=micro800&elem_size=4&elem_count=2&name=ab");
    QCOMPARE(readTag(exchanger, tag, quint16(knownType), type, out, &why), status);
    QVERIFY(!why.isEmpty());
    QCOMPARE(out, QByteArray("untouched"));
}

// Expected requests of whole writes. The boundary is MaxChunk, 400 bytes: up to that a plain Write
// Tag (4d), beyond it fragmented requests (53) from the first piece on.
void tst_EipCodec::writeSequences_data()
{
    QTest::addColumn<QByteArray>("attributes");
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QList<QByteArray>>("requests");

    const QByteArray micro = "protocol=ab_eip&gateway=127.0.0.1&cpu=micro800&";
    QTest::newRow("lgx BOOL in an Unconnected Send")
        << QByteArray("protocol=ab_eip&gateway=127.0.0.1&path=1,0&cpu=lgx&elem_size=1&name=ab") << int(TypeBool)
        << hex("ff")
        << QList<QByteArray>{hex("52 02 20 06 24 01 0a 05 0b 00 4d 02 91 02 61 62 c1 00 01 00 ff 00 01 00 01 00")};
    QTest::newRow("LINT") << micro + "elem_size=8&name=ab" << int(TypeLint) << hex("0102030405060708")
                          << QList<QByteArray>{hex("4d 02 91 02 61 62 c5 00 01 00 01 02 03 04 05 06 07 08")};
    // Exactly at the limit: 100 x 4 = 400 bytes still go in one plain request.
    QTest::newRow("DINT[100], 400 bytes in one") << micro + "elem_size=4&elem_count=100&name=ab" << int(TypeDint)
                                                 << dints(7, 100)
                                                 << QList<QByteArray>{hex("4d 02 91 02 61 62 c4 00 64 00") + dints(7, 100)};
    // 1200 bytes make three pieces at the offsets 0, 400 (90 01) and 800 (20 03). Each repeats the
    // count 2c 01, 300, for the whole tag.
    QTest::newRow("DINT[300] fragmented")
        << micro + "elem_size=4&elem_count=300&name=ab" << int(TypeDint) << dints(0, 300)
        << QList<QByteArray>{hex("53 02 91 02 61 62 c4 00 2c 01 00 00 00 00") + dints(0, 100),
                             hex("53 02 91 02 61 62 c4 00 2c 01 90 01 00 00") + dints(100, 100),
                             hex("53 02 91 02 61 62 c4 00 2c 01 20 03 00 00") + dints(200, 100)};
    QByteArray lints;
    for (int i = 0; i < 51; ++i)
        lints += hex("0102030405060708");
    // 51 x 8 = 408 bytes, just over the limit: 50 elements go first, and the last one follows
    // alone at offset 400.
    QTest::newRow("LINT[51] fragmented in whole elements")
        << micro + "elem_size=8&elem_count=51&name=ab" << int(TypeLint) << lints
        << QList<QByteArray>{hex("53 02 91 02 61 62 c5 00 33 00 00 00 00 00") + lints.left(400),
                             hex("53 02 91 02 61 62 c5 00 33 00 90 01 00 00") + lints.mid(400)};
}

// Runs each row twice, once with a device that accepts everything and once with one that refuses.
// The accepting replies are derived from the expected requests, so the rows need not list them.
void tst_EipCodec::writeSequences()
{
    QFETCH(QByteArray, attributes);
    QFETCH(int, type);
    QFETCH(QByteArray, data);
    QFETCH(QList<QByteArray>, requests);
    QList<QByteArray> replies;
    for (const QByteArray &r : requests) {
        // In a write, 52 can be nothing but the Unconnected Send. Its inner service stands at
        // index 10, after service and path (6 bytes), two timing bytes and the message length (2).
        // The reply must name that inner service.
        const quint8 service = quint8(r.at(0) == char(0x52) ? r.at(10) : r.at(0));
        replies << hex("00 00 00 00");
        // The top bit marks a reply: 4d becomes cd and 53 becomes d3. The other three bytes mean
        // success without extended words.
        replies.last()[0] = char(service | 0x80);
    }
    ScriptedExchanger exchanger(replies);
    QString why;
    QCOMPARE(writeTag(exchanger, attributesOf(attributes), quint16(type), data, &why), PLCTAG_STATUS_OK);
    QCOMPARE(exchanger.requests, requests);

    // A refusal of the first piece stops the write there.
    ScriptedExchanger refusing({hex("cd 00 ff 01 07 21"), hex("d3 00 ff 01 07 21")});
    QCOMPARE(writeTag(refusing, attributesOf(attributes), quint16(type), data, &why), PLCTAG_ERR_REMOTE_ERR);
    // A second reply lies ready, so a count of 1 shows that the fragmented rows stopped by
    // themselves and did not run out of answers.
    QCOMPARE(refusing.requests.size(), 1);
}

// The extended column holds -1 where the reply has no extended word, as 0 would be a possible
// word.
void tst_EipCodec::statusCodes_data()
{
    QTest::addColumn<int>("general");
    QTest::addColumn<int>("extended");
    QTest::addColumn<int>("code");
    QTest::newRow("success") << 0x00 << -1 << int(PLCTAG_STATUS_OK);
    QTest::newRow("route") << 0x01 << 0x0312 << int(PLCTAG_ERR_BAD_GATEWAY);
    QTest::newRow("path segment") << 0x04 << -1 << int(PLCTAG_ERR_NOT_FOUND);
    QTest::newRow("destination unknown") << 0x05 << -1 << int(PLCTAG_ERR_NOT_FOUND);
    QTest::newRow("service") << 0x08 << -1 << int(PLCTAG_ERR_UNSUPPORTED);
    QTest::newRow("not enough data") << 0x13 << -1 << int(PLCTAG_ERR_TOO_SMALL);
    QTest::newRow("too much data") << 0x15 << -1 << int(PLCTAG_ERR_TOO_LARGE);
    // The general status 0xff says little by itself; the extended word decides. 0x2105 becomes out
    // of bounds, while 0x2107 in the next row stays a plain remote error.
    QTest::newRow("beyond the end") << 0xff << 0x2105 << int(PLCTAG_ERR_OUT_OF_BOUNDS);
    QTest::newRow("type mismatch") << 0xff << 0x2107 << int(PLCTAG_ERR_REMOTE_ERR);
    QTest::newRow("privilege") << 0x0f << -1 << int(PLCTAG_ERR_REMOTE_ERR);
}

void tst_EipCodec::statusCodes()
{
    QFETCH(int, general);
    QFETCH(int, extended);
    QFETCH(int, code);
    QVector<quint16> words;
    if (extended >= 0)
        words << quint16(extended);
    QCOMPARE(codeForStatus(quint8(general), words), code);
    // Every code that comes out must also have a name in the library's own table of errors.
    QVERIFY(QByteArray(plc_tag_decode_error(code)).startsWith("PLCTAG_"));
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(tst_EipCodec)
#include "tst_eipcodec.moc"
