/*
 * Feeds byte chunks written as hex to a frame reader and checks the payloads it returns and the
 * state it ends in. The table test drains the reader after each chunk, so a frame may be spread
 * over several appends or share one with others. A separate test checks that an error outlasts
 * further input until the reader is cleared.
 */
#include <QtTest>

#include "qnxframereader.h"

using QXX::QnxFrameReader;

namespace {
QByteArray hex(const QString &text)
{
    return QByteArray::fromHex(text.toLatin1());
}
} // namespace

class tst_QnxFrameReader : public QObject
{
    Q_OBJECT
private slots:
    void frames_data();
    void frames();
    void errorIsStickyUntilClear();
};

void tst_QnxFrameReader::frames_data()
{
    // The stream arrives in the given chunks; the payloads come out in order.
    QTest::addColumn<QStringList>("chunks");
    QTest::addColumn<QStringList>("payloads");
    QTest::addColumn<bool>("error");

    // The two adjacent literals join into one chunk. 04000000 is the little-endian length 4,
    // followed by four payload bytes; 01000000 then announces the single byte 5a.
    QTest::newRow("greeting and heartbeat in one read")
        << QStringList{"0400000059312e30" "010000005a"} << QStringList{"59312e30", "5a"} << false;
    QTest::newRow("length split from payload")
        << QStringList{"0400", "0000", "5931", "2e30"} << QStringList{"59312e30"} << false;
    // Length 2 with one byte present is neither a frame nor an error, so 41 stays buffered.
    QTest::newRow("second frame partial waits")
        << QStringList{"010000005a02000000", "41"} << QStringList{"5a"} << false;
    QTest::newRow("second frame completed later")
        << QStringList{"010000005a02000000", "4142"} << QStringList{"5a", "4142"} << false;
    QTest::newRow("empty frame skipped")
        << QStringList{"00000000010000005a"} << QStringList{"5a"} << false;
    // Read as a signed 32-bit number, ffffffff is -1.
    QTest::newRow("negative length") << QStringList{"ffffffff5a"} << QStringList{} << true;
    QTest::newRow("length 0x7fffffff") << QStringList{"ffffff7f5a"} << QStringList{} << true;
    // Little-endian 01000001 is 16777217, one more than 16 MiB. The error must come from the
    // length alone, as no payload follows.
    QTest::newRow("length one above the cap") << QStringList{"01000001"} << QStringList{} << true;
    QTest::newRow("good frame before a broken one")
        << QStringList{"010000005a", "00000080"} << QStringList{"5a"} << true;
}

void tst_QnxFrameReader::frames()
{
    QFETCH(QStringList, chunks);
    QFETCH(QStringList, payloads);
    QFETCH(bool, error);

    QnxFrameReader reader;
    QStringList seen;
    QnxFrameReader::Status status = QnxFrameReader::NeedMore;
    for (const QString &chunk : chunks) {
        reader.append(hex(chunk));
        QByteArray payload;
        // One append can complete several frames, so reading goes on until NeedMore or Error; the
        // status after the last chunk is the one compared below.
        while ((status = reader.next(&payload)) == QnxFrameReader::Frame)
            seen << QString::fromLatin1(payload.toHex());
    }
    QCOMPARE(seen, payloads);
    QCOMPARE(status == QnxFrameReader::Error, error);
    QCOMPARE(reader.errorString().isEmpty(), !error);
}

void tst_QnxFrameReader::errorIsStickyUntilClear()
{
    QnxFrameReader reader;
    QByteArray payload;
    reader.append(hex("feffffff"));
    QCOMPARE(reader.next(&payload), QnxFrameReader::Error);
    // A sound frame after the bad length -2 must not revive the reader, since the frame boundary
    // is lost.
    reader.append(hex("010000005a"));
    QCOMPARE(reader.next(&payload), QnxFrameReader::Error);
    reader.clear();
    reader.append(hex("010000005a"));
    QCOMPARE(reader.next(&payload), QnxFrameReader::Frame);
    QCOMPARE(payload, QByteArray("Z"));
    QCOMPARE(reader.next(&payload), QnxFrameReader::NeedMore);
    QCOMPARE(reader.buffered(), 0);
}

QTEST_GUILESS_MAIN(tst_QnxFrameReader)
#include "tst_qnxframereader.moc"
