// The S7 codec against frames written out by hand: what the client sends,
// and what it makes of answers, well-formed and not.
#include <QtTest>

#include "s7wire.h"

namespace {

// Spaces in the text only group the digits and are stripped before decoding, so "0000 0001" gives
// four bytes. An empty text gives an empty array, which the "CC empty" row relies on.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

} // namespace

// QtTest runs each _data slot first to fill a table, then its partner once per row. The rows hold
// complete byte strings, so no socket or controller takes part.
class tst_S7Wire : public QObject
{
    Q_OBJECT
private slots:
    void frames_data();
    void frames();
    void chunkSizes();
    void tpkt_data();
    void tpkt();
    void cotp_data();
    void cotp();
    void answers_data();
    void answers();
    void readNeverWritesMoreThanAsked();
};

// The codec is called while the rows are being added, so the frame column already holds its
// output. The TPKT length counts the whole frame: the setup row has 4 TPKT + 3 COTP + 10 header +
// 8 parameter bytes = 25 = 0x19.
void tst_S7Wire::frames_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QByteArray>("golden");

    // TPKT 03 00 length; COTP CR: LI 17, E0, dst ref 0000, src ref 0001, class 0,
    // C0 TPDU size 1024, C1 calling TSAP, C2 called TSAP.
    QTest::newRow("CR rack 0 slot 2")
        << S7Wire::connectionRequest(0x0100, 0x0102)
        << hex("03 00 00 16  11 E0 0000 0001 00  C0 01 0A  C1 02 0100  C2 02 0102");
    // The low byte of the called TSAP is rack * 32 + slot: 1 * 32 + 3 = 0x23 here, 0x02 in the row
    // above. LI 17 does not count itself, so the frame is 4 + 1 + 17 = 22 = 0x16 bytes.
    QTest::newRow("CR rack 1 slot 3")
        << S7Wire::connectionRequest(0x0100, 0x0123)
        << hex("03 00 00 16  11 E0 0000 0001 00  C0 01 0A  C1 02 0100  C2 02 0123");
    // COTP DT: LI 2, F0, EOT; S7 job header 32 01 0000 ref plen dlen.
    QTest::newRow("setup communication 480")
        << S7Wire::dataFrame(S7Wire::setupCommunication(1, 480))
        << hex("03 00 00 19  02 F0 80  32 01 0000 0001 0008 0000  F0 00 0001 0001 01E0");
    // Read var: 04, one item: 12 0A 10, word length, count, DB, area, bit address.
    QTest::newRow("read DB1 16 bytes")
        << S7Wire::dataFrame(S7Wire::readVar(2, S7AreaDB, 1, 0, 16, S7WLByte))
        << hex("03 00 00 1F  02 F0 80  32 01 0000 0002 000E 0000  04 01  12 0A 10 02 0010 0001 84 000000");
    // The start is given in bytes but sent in bits: 10 * 8 = 80 = 0x50. The count stays in
    // elements, 2 and not 8, and the DB number 5 goes out as 0000 because the area is not a DB.
    QTest::newRow("read MK 2 reals at 10, DB number not sent")
        << S7Wire::readVar(3, S7AreaMK, 5, 10, 2, S7WLReal)
        << hex("32 01 0000 0003 000E 0000  04 01  12 0A 10 08 0002 0000 83 000050");
    // 0x1FFFF * 8 = 0xFFFF8 needs more than 16 bits, so this row fails if the address is cut to
    // two bytes. The reference ABCD shows that the high byte goes first.
    QTest::newRow("read PE word at a three-byte address")
        << S7Wire::readVar(0xABCD, S7AreaPE, 0, 0x1FFFF, 1, S7WLWord)
        << hex("32 01 0000 ABCD 000E 0000  04 01  12 0A 10 04 0001 0000 81 0FFFF8");
    QTest::newRow("read PA DInt")
        << S7Wire::readVar(7, S7AreaPA, 0, 1, 3, S7WLDInt)
        << hex("32 01 0000 0007 000E 0000  04 01  12 0A 10 07 0003 0000 82 000008");
    // Write var: the item, then 00, transport size 04, length in bits, data.
    QTest::newRow("write DB2 two ints")
        << S7Wire::writeVar(4, S7AreaDB, 2, 4, 2, S7WLInt, hex("FF38 0001"))
        << hex("32 01 0000 0004 000E 0008  05 01  12 0A 10 05 0002 0002 84 000020  00 04 0020 FF380001");
    // The data length 5 is the 4-byte item header plus one byte of data, while the item states its
    // own length in bits, 0x0008. The frame is 7 + 10 + 14 + 5 = 36 = 0x24 bytes.
    QTest::newRow("write PA one byte in a frame")
        << S7Wire::dataFrame(S7Wire::writeVar(9, S7AreaPA, 0, 0, 1, S7WLByte, hex("83")))
        << hex("03 00 00 24  02 F0 80  32 01 0000 0009 000E 0005  05 01  12 0A 10 02 0001 0000 82 000000  00 04 0008 83");
    // A write sends a real with transport size 04 and a length of 32 bits, just as it does bytes
    // and ints. The data goes out in the order given, so the caller must supply it high byte
    // first.
    QTest::newRow("write DB real, DWord, DB 65535")
        << S7Wire::writeVar(5, S7AreaDB, 65535, 8, 1, S7WLReal, hex("41200000"))
        << hex("32 01 0000 0005 000E 0008  05 01  12 0A 10 08 0001 FFFF 84 000040  00 04 0020 41200000");
}

void tst_S7Wire::frames()
{
    QFETCH(QByteArray, frame);
    QFETCH(QByteArray, golden);
    // Compared as spaced hex text, so that a failure prints both frames in a form that can be laid
    // against the protocol fields.
    QCOMPARE(frame.toHex(' '), golden.toHex(' '));
}

// The 18 bytes of a read answer are 12 header + 2 parameter + 4 item header; the 28 of a write job
// are 10 + 14 + 4. What remains of the PDU length is divided by the element size.
void tst_S7Wire::chunkSizes()
{
    // A read answer carries 18 bytes besides the data, a write job 28.
    QCOMPARE(S7Wire::readChunkElements(480, 1), 462);
    QCOMPARE(S7Wire::readChunkElements(480, 2), 231);
    // 462 / 4 is 115 with 2 bytes left over. The division rounds down because an element must not
    // be split between two jobs.
    QCOMPARE(S7Wire::readChunkElements(480, 4), 115);
    QCOMPARE(S7Wire::writeChunkElements(480, 1), 452);
    QCOMPARE(S7Wire::writeChunkElements(480, 4), 113);
    QCOMPARE(S7Wire::readChunkElements(240, 1), 222);
    // (240 - 28) / 2 = 106. The overhead is fixed, so it weighs more in a small PDU.
    QCOMPARE(S7Wire::writeChunkElements(240, 2), 106);
    // A 1024-byte block takes three reads and three writes at 480.
    QCOMPARE((1024 + 461) / 462, 3);
    // Adding the chunk size less one makes the integer division round up: 1475 / 452 = 3, since
    // two chunks hold just 904 bytes.
    QCOMPARE((1024 + 451) / 452, 3);
    // The table and the codes are paired by index, so both lists must keep the same order.
    const QVector<QPair<QString, int>> table{{"Byte", 1}, {"Word", 2}, {"Int", 2}, {"DWord", 4}, {"DInt", 4}, {"Real", 4}};
    const QVector<int> codes{S7WLByte, S7WLWord, S7WLInt, S7WLDWord, S7WLDInt, S7WLReal};
    for (int i = 0; i < codes.size(); ++i)
        QCOMPARE(S7Wire::elementSize(codes.at(i)), table.at(i).second);
    // Size 0 is the codec's answer for a word length it does not handle; a caller has to test for
    // it before dividing by the size.
    QCOMPARE(S7Wire::elementSize(0x01), 0); // bits are not spoken
    QCOMPARE(S7Wire::elementSize(0x1C), 0);
}

// The length includes the 4 TPKT bytes. The smallest frame is therefore 4 + 3 for a bare DT
// header, and the largest is 4 + 1024 = 1028 = 0x0404, which fits the TPDU size asked for in the
// connection request.
void tst_S7Wire::tpkt_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("length");

    QTest::newRow("smallest") << hex("03 00 00 07") << 0 << 7;
    QTest::newRow("largest") << hex("03 00 04 04") << 0 << 1028;
    QTest::newRow("too short for a TPDU") << hex("03 00 00 06") << errS7IsoFrame << 0;
    QTest::newRow("zero") << hex("03 00 00 00") << errS7IsoFrame << 0;
    QTest::newRow("beyond a 1024-byte TPDU") << hex("03 00 04 05") << errS7IsoFrame << 0;
    QTest::newRow("wrong version") << hex("04 00 00 10") << errS7IsoFrame << 0;
    QTest::newRow("truncated header") << hex("03 00 00") << errS7IsoFrame << 0;
}

void tst_S7Wire::tpkt()
{
    QFETCH(QByteArray, header);
    QFETCH(int, result);
    QFETCH(int, length);
    // Starts at 0, so the rejected rows also check that no length from a bad header reaches the
    // caller.
    int got = 0;
    QCOMPARE(S7Wire::tpktLength(header, &got), result);
    QCOMPARE(got, length);
}

// One table serves two parsers: confirm true sends the row to connectionConfirm, false to
// dataTpdu. The payload and last columns are just placeholders in the confirm rows.
void tst_S7Wire::cotp_data()
{
    QTest::addColumn<QByteArray>("tpdu");
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<int>("result");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("last");

    QTest::newRow("CC with parameters") << hex("11 D0 0001 0044 00 C0 01 0A C1 02 0100 C2 02 0102") << true << 0
                                        << QByteArray() << false;
    // LI 6 covers the fixed part after the LI byte, 7 bytes in all. The parameters that follow it
    // in the row above are optional.
    QTest::newRow("CC bare") << hex("06 D0 0001 0044 00") << true << 0 << QByteArray() << false;
    QTest::newRow("DR refuses") << hex("06 80 0001 0044 00") << true << errS7IsoRefused << QByteArray() << false;
    // This ER has 5 bytes, fewer than a bare CC, and must still come back as a refusal rather than
    // as a broken frame.
    QTest::newRow("ER refuses") << hex("04 70 0001 00") << true << errS7IsoRefused << QByteArray() << false;
    // LI 17 promises 18 bytes but 7 are present. Parsing parameters on the strength of LI alone
    // would read past the end.
    QTest::newRow("CC LI beyond TPDU") << hex("11 D0 0001 0044 00") << true << errS7IsoFrame << QByteArray() << false;
    // LI 3 agrees with the 4 bytes present, yet it is too small for the fixed part of a CC, so a
    // consistent LI is not enough.
    QTest::newRow("CC too short") << hex("03 D0 0001") << true << errS7IsoFrame << QByteArray() << false;
    QTest::newRow("CC empty") << hex("") << true << errS7IsoFrame << QByteArray() << false;
    QTest::newRow("DT last") << hex("02 F0 80 32 03") << false << 0 << hex("32 03") << true;
    // With the EOT bit clear the fragment is still a success: the payload is handed out and last
    // stays false, which tells the caller that more has to be joined to it.
    QTest::newRow("DT more follows") << hex("02 F0 00 32") << false << 0 << hex("32") << false;
    QTest::newRow("DT empty payload") << hex("02 F0 80") << false << 0 << QByteArray() << true;
    // LI 5 claims 6 bytes where 4 are present. In a data TPDU the payload starts after LI + 1
    // bytes, so this one would start beyond the end.
    QTest::newRow("DT LI beyond") << hex("05 F0 80 32") << false << errS7IsoFrame << QByteArray() << false;
    QTest::newRow("not DT") << hex("02 80 80 32") << false << errS7IsoFrame << QByteArray() << false;
    QTest::newRow("DT truncated") << hex("02 F0") << false << errS7IsoFrame << QByteArray() << false;
}

void tst_S7Wire::cotp()
{
    QFETCH(QByteArray, tpdu);
    QFETCH(bool, confirm);
    QFETCH(int, result);
    QFETCH(QByteArray, payload);
    QFETCH(bool, last);
    if (confirm) {
        QCOMPARE(S7Wire::connectionConfirm(tpdu), result);
        return;
    }
    // Both outputs start empty and false, and the failing rows expect them that way, so a rejected
    // TPDU yields no partial payload.
    QByteArray got;
    bool isLast = false;
    QCOMPARE(S7Wire::dataTpdu(tpdu, &got, &isLast), result);
    QCOMPARE(got, payload);
    QCOMPARE(isLast, last);
}

// In the well-formed rows 12 header bytes plus plen plus dlen make up the whole PDU, as in the
// first read row: 12 + 2 + 6 = 20. Most malformed rows break one rule and keep the other lengths
// consistent, so that the intended check is the one that trips.
void tst_S7Wire::answers_data()
{
    QTest::addColumn<QString>("kind");      // setup, read, write
    QTest::addColumn<QByteArray>("pdu");
    QTest::addColumn<int>("expectedBytes"); // read: bytes asked for
    QTest::addColumn<int>("result");
    QTest::addColumn<QByteArray>("data");   // read: bytes copied; setup: the PDU length as 2 bytes

    // Answers to the job with reference 0x0002: 32 03 0000 ref plen dlen class code.
    QTest::newRow("setup 240") << "setup" << hex("32 03 0000 0002 0008 0000 00 00  F0 00 0001 0001 00F0") << 0 << 0
                               << hex("00F0");
    QTest::newRow("setup 960") << "setup" << hex("32 03 0000 0002 0008 0000 00 00  F0 00 0001 0001 03C0") << 0 << 0
                               << hex("03C0");
    // 0x0020 is 32, below the limit of 64. Such a length would leave just 4 data bytes for a write
    // job after its 28 bytes of overhead.
    QTest::newRow("setup below 64") << "setup" << hex("32 03 0000 0002 0008 0000 00 00  F0 00 0001 0001 0020") << 0
                                    << errS7Negotiation << QByteArray();
    QTest::newRow("setup wrong function") << "setup" << hex("32 03 0000 0002 0008 0000 00 00  04 00 0001 0001 01E0")
                                          << 0 << errS7Negotiation << QByteArray();
    // Error class 81 and code 04 are joined to 0x8104 and merged into errS7HeaderError, so the
    // caller can still tell the cause.
    QTest::newRow("setup refused") << "setup" << hex("32 03 0000 0002 0000 0000 81 04") << 0
                                   << (errS7HeaderError | 0x8104) << QByteArray();

    QTest::newRow("read bytes, length in bits")
        << "read" << hex("32 03 0000 0002 0002 0006 00 00  04 01  FF 04 0010 0102") << 2 << 0 << hex("0102");
    // Transport size 07 gives its length in bytes, 4 here, whereas 04 and 05 give bits. Dividing
    // this one by 8 would turn it into 0.
    QTest::newRow("read real, length in bytes")
        << "read" << hex("32 03 0000 0002 0002 0008 00 00  04 01  FF 07 0004 41200000") << 4 << 0 << hex("41200000");
    QTest::newRow("read int, length in bits")
        << "read" << hex("32 03 0000 0002 0002 0006 00 00  04 01  FF 05 0010 FF38") << 2 << 0 << hex("FF38");
    // 0x18 bits are 3 bytes, but the data part is 4 + 3 + 1 = 8 because of the fill byte. The fill
    // is accepted and not copied.
    QTest::newRow("read odd length with fill byte")
        << "read" << hex("32 03 0000 0002 0002 0008 00 00  04 01  FF 04 0018 010203 00") << 3 << 0 << hex("010203");
    // A return code other than FF means that no data follows, so the code has to be looked at
    // before the item length. It is kept in the low bits of the result.
    QTest::newRow("read object does not exist")
        << "read" << hex("32 03 0000 0002 0002 0004 00 00  04 01  0A 00 0000") << 2 << (errS7ItemError | 0x0A)
        << QByteArray();
    QTest::newRow("read out of range")
        << "read" << hex("32 03 0000 0002 0002 0004 00 00  04 01  05 00 0000") << 2 << (errS7ItemError | 0x05)
        << QByteArray();
    // Message type 02 is accepted as an answer too; it consists of the 12-byte header with the
    // error in its last two bytes.
    QTest::newRow("read error header")
        << "read" << hex("32 02 0000 0002 0000 0000 85 00") << 2 << (errS7HeaderError | 0x8500) << QByteArray();
    QTest::newRow("read item shorter than asked")
        << "read" << hex("32 03 0000 0002 0002 0005 00 00  04 01  FF 04 0008 01") << 2 << errS7BadAnswer << QByteArray();
    // The item is consistent in itself, 0x18 bits for 3 bytes, but 2 were asked for. An oversized
    // item is rejected whole, not trimmed.
    QTest::newRow("read item beyond the request")
        << "read" << hex("32 03 0000 0002 0002 0007 00 00  04 01  FF 04 0018 010203") << 2 << errS7BadAnswer
        << QByteArray();
    QTest::newRow("read item length says more than present")
        << "read" << hex("32 03 0000 0002 0002 0005 00 00  04 01  FF 04 0010 01") << 2 << errS7BadAnswer << QByteArray();
    // The item claims 2 bytes and 4 are there. An even length needs no fill byte, so the rest
    // cannot be explained.
    QTest::newRow("read item with bytes after the data")
        << "read" << hex("32 03 0000 0002 0002 0008 00 00  04 01  FF 04 0010 0102 0304") << 2 << errS7BadAnswer
        << QByteArray();
    QTest::newRow("read header data length beyond the PDU")
        << "read" << hex("32 03 0000 0002 0002 0009 00 00  04 01  FF 04 0010 0102") << 2 << errS7BadAnswer
        << QByteArray();
    // A data length of 5 leaves one of the 6 bytes unaccounted for. With the row above, this
    // requires the header lengths to match the PDU exactly.
    QTest::newRow("read header lengths short of the PDU")
        << "read" << hex("32 03 0000 0002 0002 0005 00 00  04 01  FF 04 0010 0102") << 2 << errS7BadAnswer
        << QByteArray();
    QTest::newRow("read truncated header") << "read" << hex("32 03 0000 0002 0002") << 2 << errS7BadAnswer
                                           << QByteArray();
    // The reference is 3 while the job had 2: a late answer to another job must not be taken for
    // this one.
    QTest::newRow("read other reference")
        << "read" << hex("32 03 0000 0003 0002 0006 00 00  04 01  FF 04 0010 0102") << 2 << errS7BadAnswer
        << QByteArray();
    QTest::newRow("read not S7") << "read" << hex("33 03 0000 0002 0002 0006 00 00  04 01  FF 04 0010 0102") << 2
                                 << errS7BadAnswer << QByteArray();
    QTest::newRow("read a job, not an answer")
        << "read" << hex("32 01 0000 0002 0002 0006 00 00  04 01  FF 04 0010 0102") << 2 << errS7BadAnswer
        << QByteArray();
    QTest::newRow("read answered as write")
        << "read" << hex("32 03 0000 0002 0002 0001 00 00  05 01  FF") << 2 << errS7BadAnswer << QByteArray();
    // Without a known transport size there is no telling whether 0x0010 means bits or bytes, so
    // the item is refused even though 2 bytes are present.
    QTest::newRow("read unknown transport size")
        << "read" << hex("32 03 0000 0002 0002 0006 00 00  04 01  FF 0B 0010 0102") << 2 << errS7BadAnswer
        << QByteArray();
    QTest::newRow("read item header cut")
        << "read" << hex("32 03 0000 0002 0002 0002 00 00  04 01  FF 04") << 2 << errS7BadAnswer << QByteArray();

    // A write is answered by one return code for its one item, with no item header, hence a data
    // length of 1.
    QTest::newRow("write done") << "write" << hex("32 03 0000 0002 0002 0001 00 00  05 01  FF") << 0 << 0 << QByteArray();
    QTest::newRow("write out of range") << "write" << hex("32 03 0000 0002 0002 0001 00 00  05 01  05") << 0
                                        << (errS7ItemError | 0x05) << QByteArray();
    QTest::newRow("write no return code") << "write" << hex("32 03 0000 0002 0002 0000 00 00  05 01") << 0
                                          << errS7BadAnswer << QByteArray();
    QTest::newRow("write refused job") << "write" << hex("32 03 0000 0002 0000 0000 81 04") << 0
                                       << (errS7HeaderError | 0x8104) << QByteArray();
}

void tst_S7Wire::answers()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, pdu);
    QFETCH(int, expectedBytes);
    QFETCH(int, result);
    QFETCH(QByteArray, data);

    S7Wire::Answer answer;
    // The common header is checked first. The parser for the kind runs only if that gave 0, so rc
    // holds the first error from either step.
    int rc = S7Wire::answer(pdu, 0x0002, &answer);
    if (kind == QLatin1String("setup")) {
        int length = 0;
        if (rc == 0)
            rc = S7Wire::setupAnswer(answer, &length);
        QCOMPARE(rc, result);
        // The quint8 casts keep bytes such as F0 from being sign-extended where char is signed: 00
        // F0 must give 240.
        if (rc == 0)
            QCOMPARE(length, (quint8(data.at(0)) << 8) | quint8(data.at(1)));
    } else if (kind == QLatin1String("read")) {
        // The filler makes a partial copy visible: after an error the buffer must still be all
        // 0x55.
        QByteArray out(expectedBytes, '\x55');
        if (rc == 0)
            rc = S7Wire::readAnswer(answer, expectedBytes, out.data());
        QCOMPARE(rc, result);
        if (rc == 0)
            QCOMPARE(out.toHex(), data.toHex());
        else
            QCOMPARE(out, QByteArray(expectedBytes, '\x55')); // nothing copied
    } else {
        if (rc == 0)
            rc = S7Wire::writeAnswer(answer);
        QCOMPARE(rc, result);
    }
    // A malformed answer or a failed negotiation closes the link. Success and errors reported by
    // the controller, in header or item, leave it open.
    QCOMPARE(s7ClosesLink(rc), rc == errS7BadAnswer || rc == errS7Negotiation);
}

void tst_S7Wire::readNeverWritesMoreThanAsked()
{
    // The answer carries 4 bytes where 2 were asked: the guard bytes stay.
    S7Wire::Answer answer;
    QCOMPARE(S7Wire::answer(hex("32 03 0000 0001 0002 0008 00 00  04 01  FF 04 0020 01020304"), 1, &answer), 0);
    QByteArray buffer = hex("AAAA BBBB");
    // The whole item is refused; not even the 2 bytes that were asked for are copied.
    QCOMPARE(S7Wire::readAnswer(answer, 2, buffer.data()), errS7BadAnswer);
    QCOMPARE(buffer, hex("AAAA BBBB"));
    // Asked for 4: all four, nothing beyond.
    QCOMPARE(S7Wire::readAnswer(answer, 4, buffer.data()), 0);
    QCOMPARE(buffer, hex("01020304"));
}

QTEST_GUILESS_MAIN(tst_S7Wire)
#include "tst_s7wire.moc"
