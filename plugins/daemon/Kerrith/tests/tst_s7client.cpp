// TS7Client against the S7 server of node-snap7 (round trips of every area
// and word length, item errors, a stopped server) and against a scripted
// device that answers out of rule (truncated and wrong lengths, refusals,
// error headers, silence): every failure gives its code within the time-outs,
// and only the ones that leave the stream in doubt close the link.
#include <QtTest>

#include "loopback.h"
#include "s7client.h"
#include "s7serverpeer.h"
#include "scripteds7.h"
#include "signalwaiter.h"

#include <QElapsedTimer>
#include <QRandomGenerator>

using namespace tarntest;

namespace {

// Test frames are written grouped by field, and the spaces are dropped before decoding: "0010
// 0102" gives the four bytes 00 10 01 02.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// The same seed gives the same bytes on every call, so a failing row can be repeated. bounded(256)
// yields 0 to 255, so every byte value can occur.
QByteArray randomBytes(int size, quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char(random.bounded(256));
    return bytes;
}

} // namespace

// The slots run in the order declared here and share one server and one client link, so a slot
// that breaks either must restore it before it ends. stoppedServerClosesTheLink does so, because
// disconnectTwiceIsHarmless needs the server again. outOfRuleAnswers uses a scripted device and a
// client of its own.
class tst_S7Client : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void roundTrips_data();
    void roundTrips();
    void itemErrorsKeepTheLink();
    void invalidCallsSendNothing_data();
    void invalidCallsSendNothing();
    void stoppedServerClosesTheLink();
    void connectWithoutServerIsBounded();
    void disconnectTwiceIsHarmless();
    void outOfRuleAnswers_data();
    void outOfRuleAnswers();

private:
    // The server logs its events a little after it served them: a read of a
    // marker byte, once logged, shows every earlier event logged too. Then
    // the log is cleared.
    void syncLog();

    // Members are destroyed in reverse order: first the client, then the server, and last the
    // address the server is bound to. cleanupTestCase follows the same order.
    std::unique_ptr<LoopbackAddress> m_own;
    std::unique_ptr<S7ServerPeer> m_plc;
    TS7Client m_client;
};

void tst_S7Client::initTestCase()
{
    m_own.reset(new LoopbackAddress);
    QVERIFY(m_own->isValid());
    m_plc.reset(new S7ServerPeer);
    QVERIFY2(m_plc->start(*m_own), qPrintable(m_plc->startError()));
    QCOMPARE(m_client.ConnectTo(m_own->text().toLatin1().constData(), 0, 2), 0);
    QVERIFY(m_client.Connected());
    // The expected job counts in roundTrips are worked out from this PDU size; another negotiated
    // size would change the 452 and 462 used there.
    QCOMPARE(m_client.PDULength(), 480);
}

void tst_S7Client::cleanupTestCase()
{
    m_client.Disconnect();
    m_plc.reset();
    m_own.reset();
}

void tst_S7Client::syncLog()
{
    quint8 byte;
    // The count is taken before the read, so the wait below cannot be satisfied by an older line
    // for the same byte. Byte 2047 lies clear of the bytes 16 to 1039 that roundTrips uses and of
    // byte 0 that invalidCallsSendNothing reads.
    const int before = m_plc->reads("MK", 0, 2047);
    QCOMPARE(m_client.ReadArea(S7AreaMK, 0, 2047, 1, S7WLByte, &byte), 0);
    QVERIFY(waitUntil([&] { return m_plc->reads("MK", 0, 2047) > before; }));
    m_plc->clearLog();
}

void tst_S7Client::roundTrips_data()
{
    QTest::addColumn<QString>("area");
    QTest::addColumn<int>("areaCode");
    // The area goes by name to the server peer and by code to the client, so each row carries
    // both.
    QTest::addColumn<int>("wordLen");
    QTest::addColumn<int>("elementSize");
    QTest::addColumn<int>("amount");

    const QVector<QPair<QString, int>> areas{{"DB", S7AreaDB}, {"MK", S7AreaMK}, {"PE", S7AreaPE}, {"PA", S7AreaPA}};
    const QVector<std::tuple<const char *, int, int>> lengths{{"Byte", S7WLByte, 1}, {"Word", S7WLWord, 2},
                                                              {"Int", S7WLInt, 2},   {"DWord", S7WLDWord, 4},
                                                              {"DInt", S7WLDInt, 4}, {"Real", S7WLReal, 4}};
    for (const auto &a : areas) {
        for (const auto &l : lengths) {
            const int size = std::get<2>(l);
            // 4 bytes fit in one job and 1024 need several. Both divide evenly by the element
            // sizes 1, 2 and 4, so a row covers the same bytes whatever its word length: 1024
            // bytes are 1024 Byte, 512 Word or 256 Real elements.
            for (int bytes : {4, 1024}) {
                QTest::addRow("%s %s %d bytes", qPrintable(a.first), std::get<0>(l), bytes)
                    << a.first << a.second << std::get<1>(l) << size << bytes / size;
            }
        }
    }
}

void tst_S7Client::roundTrips()
{
    QFETCH(QString, area);
    QFETCH(int, areaCode);
    QFETCH(int, wordLen);
    QFETCH(int, elementSize);
    QFETCH(int, amount);
    const int db = area == QLatin1String("DB") ? 1 : 0;
    // The client and the server peer get the same start while only the amount counts elements, so
    // start has to be a byte offset for every word length. The longest row covers bytes 16 to
    // 1039, inside the 2048 of DB 1.
    const int start = 16;
    const int bytes = amount * elementSize;
    // The seed comes from the row's tag, so the rows work with different data and bytes left
    // behind by an earlier row do not pass for this one's.
    const quint32 seed = quint32(qHash(QString::fromLatin1(QTest::currentDataTag())));

    // Written by the client, read back from the server's memory.
    QByteArray written = randomBytes(bytes, seed);
    // Clears the lines of earlier rows, so that the write count below covers this call alone.
    syncLog();
    QCOMPARE(m_client.WriteArea(areaCode, db, start, amount, wordLen, written.data()), 0);
    QCOMPARE(m_plc->get(area, db, start, bytes).toHex(), written.toHex());
    // 452 bytes a write job at a PDU of 480.
    const int writeChunk = 452 / elementSize * elementSize;
    // A write job spends 28 bytes on its 10-byte header, 14 bytes of parameters and a 4-byte data
    // header, which leaves 480 - 28 = 452. Rounded up, 1024 bytes take (1024 + 451) / 452 = 3 jobs
    // and 4 bytes take 1.
    const int writes = (bytes + writeChunk - 1) / writeChunk;
    QVERIFY(waitUntil([&] { return m_plc->linesStarting(QStringLiteral("write ")) >= writes; }));
    // The wait above only covers the delay of the log; the exact comparison then catches a client
    // that splits into more jobs than needed.
    QCOMPARE(m_plc->linesStarting(QStringLiteral("write ")), writes);

    // Set in the server, read by the client; nothing written past the item.
    const QByteArray stored = randomBytes(bytes, seed ^ 0x5A5A5A5Au);
    // The changed seed makes these bytes differ from the ones just written, so the read has to
    // fetch what the server holds now.
    QVERIFY(m_plc->set(area, db, start, stored));
    syncLog();
    // The 16 marker bytes behind the item show whether the client writes past the end of the
    // caller's buffer.
    QByteArray buffer(bytes + 16, '\xEE');
    QCOMPARE(m_client.ReadArea(areaCode, db, start, amount, wordLen, buffer.data()), 0);
    QCOMPARE(buffer.left(bytes).toHex(), stored.toHex());
    QCOMPARE(buffer.mid(bytes), QByteArray(16, '\xEE'));
    // 462 bytes a read answer.
    const int chunk = 462 / elementSize * elementSize;
    // A read answer spends 18 bytes: a 12-byte header, 2 of parameters and a 4-byte item header.
    // The chunk is cut to whole elements, so 4-byte types get 115 * 4 = 460 bytes and the others
    // 462; 1024 bytes take 3 jobs either way.
    const int reads = (bytes + chunk - 1) / chunk;
    QVERIFY(waitUntil([&] { return m_plc->linesStarting(QStringLiteral("read ")) >= reads; }));
    QCOMPARE(m_plc->linesStarting(QStringLiteral("read ")), reads);
    if (bytes == 1024)
        QVERIFY(reads > 1);
    QVERIFY(m_client.Connected());
}

void tst_S7Client::itemErrorsKeepTheLink()
{
    quint8 buffer[16];
    // A data block the server does not have.
    int rc = m_client.ReadArea(S7AreaDB, 99, 0, 16, S7WLByte, buffer);
    QCOMPARE(rc, errS7ItemError | S7ItemNotAvailable);
    QVERIFY(m_client.Connected());
    rc = m_client.WriteArea(S7AreaDB, 99, 0, 16, S7WLByte, buffer);
    QVERIFY(rc != 0);
    // The mask drops the low 20 bits, which hold the item's own code. For a write only the error
    // class is fixed here, not the reason the server gives.
    QCOMPARE(rc & 0xFFF00000, errS7ItemError);
    QVERIFY(m_client.Connected());
    // Beyond the end of DB 1 (2048 bytes).
    rc = m_client.ReadArea(S7AreaDB, 1, 2040, 16, S7WLByte, buffer);
    QCOMPARE(rc, errS7ItemError | S7ItemOutOfRange);
    QVERIFY(m_client.Connected());
    // The link still serves.
    QCOMPARE(m_client.ReadArea(S7AreaDB, 1, 0, 16, S7WLByte, buffer), 0);
}

void tst_S7Client::invalidCallsSendNothing_data()
{
    QTest::addColumn<int>("area");
    QTest::addColumn<int>("db");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("amount");
    QTest::addColumn<int>("wordLen");
    QTest::addColumn<bool>("nullBuffer");
    QTest::addColumn<int>("result");

    QTest::newRow("amount 0") << S7AreaDB << 1 << 0 << 0 << S7WLByte << false << errS7InvalidParams;
    QTest::newRow("start -1") << S7AreaDB << 1 << -1 << 1 << S7WLByte << false << errS7InvalidParams;
    // The request carries the block number in 16 bits, so 65535 is the largest that fits.
    QTest::newRow("DB 65536") << S7AreaDB << 65536 << 0 << 1 << S7WLByte << false << errS7InvalidParams;
    QTest::newRow("unknown area") << 0x1C << 0 << 0 << 1 << S7WLByte << false << errS7InvalidParams;
    // The word length has an error code of its own, apart from the one for the other parameters.
    QTest::newRow("bit word length") << S7AreaDB << 1 << 0 << 1 << 0x01 << false << errS7InvalidWordLen;
    QTest::newRow("no buffer") << S7AreaDB << 1 << 0 << 1 << S7WLByte << true << errS7InvalidParams;
    // The address on the wire counts bits. Byte 0x1FFFFF becomes 0xFFFFF8 and still fits in 24
    // bits, but the second byte asked for would be 0x1000000, so the check must look at the end of
    // the range and not just its start.
    QTest::newRow("beyond the 24-bit address") << S7AreaMK << 0 << 0x1FFFFF << 2 << S7WLByte << false
                                               << errS7InvalidParams;
}

void tst_S7Client::invalidCallsSendNothing()
{
    QFETCH(int, area);
    QFETCH(int, db);
    QFETCH(int, start);
    QFETCH(int, amount);
    QFETCH(int, wordLen);
    QFETCH(bool, nullBuffer);
    QFETCH(int, result);
    quint8 buffer[16] = {};
    // Empties the log first; otherwise lines from earlier tests would spoil the exact comparison
    // at the end.
    syncLog();
    QCOMPARE(m_client.ReadArea(area, db, start, amount, wordLen, nullBuffer ? nullptr : buffer), result);
    QCOMPARE(m_client.WriteArea(area, db, start, amount, wordLen, nullBuffer ? nullptr : buffer), result);
    QVERIFY(m_client.Connected());
    // Nothing reached the server: the next real read is the first line.
    QCOMPARE(m_client.ReadArea(S7AreaMK, 0, 0, 1, S7WLByte, buffer), 0);
    QVERIFY(waitUntil([&] { return m_plc->reads("MK", 0, 0) == 1; }));
    // The whole list is compared, so one stray read or write from the rejected calls would show up
    // as an extra line.
    QCOMPARE(m_plc->log().filter(QRegularExpression("^(read|write) ")), QStringList{m_plc->served("read", "MK", 0, 0)});
}

void tst_S7Client::stoppedServerClosesTheLink()
{
    quint8 buffer[4];
    QVERIFY(m_plc->stopServing());
    QElapsedTimer clock;
    clock.start();
    const int rc = m_client.ReadArea(S7AreaDB, 1, 0, 4, S7WLByte, buffer);
    QVERIFY(rc != 0);
    QVERIFY(s7ClosesLink(rc));
    QVERIFY(!m_client.Connected());
    // The lost link may show at once or only when the answer time-out runs out; the 500 ms on top
    // allow for scheduling.
    QVERIFY2(clock.elapsed() < TS7Client::AnswerTimeoutMs + 500, qPrintable(QString::number(clock.elapsed())));
    // Later calls fail at once.
    clock.restart();
    QCOMPARE(m_client.ReadArea(S7AreaDB, 1, 0, 4, S7WLByte, buffer), errS7NotConnected);
    QCOMPARE(m_client.WriteArea(S7AreaDB, 1, 0, 4, S7WLByte, buffer), errS7NotConnected);
    QVERIFY(clock.elapsed() < 100);
    // Nobody listens: refused at once.
    QVERIFY(m_client.ConnectTo(m_own->text().toLatin1().constData(), 0, 2) != 0);
    QVERIFY(!m_client.Connected());
    // Served again: a new link works.
    QVERIFY(m_plc->startServing());
    QCOMPARE(m_client.ConnectTo(m_own->text().toLatin1().constData(), 0, 2), 0);
    QCOMPARE(m_client.ReadArea(S7AreaDB, 1, 0, 4, S7WLByte, buffer), 0);
}

void tst_S7Client::connectWithoutServerIsBounded()
{
    LoopbackAddress nobody;
    QVERIFY(tarntest::listenOnOwnAddress(nobody, 102)); // nothing listens there
    TS7Client client;
    QElapsedTimer clock;
    clock.start();
    QVERIFY(client.ConnectTo(nobody.text().toLatin1().constData(), 0, 1) != 0);
    QVERIFY2(clock.elapsed() < 1500, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!client.Connected());
    QCOMPARE(client.ConnectTo("not an address", 0, 1), errS7InvalidParams);
    // The slot shares a byte with the rack and has 5 bits, so 31 is the highest; 32 would spill
    // into the rack number.
    QCOMPARE(client.ConnectTo(nobody.text().toLatin1().constData(), 0, 32), errS7InvalidParams);
}

// Works on a client of its own, so the shared link is left alone. Disconnect must return 0 in
// every state, and the same object must be able to connect again afterwards.
void tst_S7Client::disconnectTwiceIsHarmless()
{
    TS7Client client;
    QCOMPARE(client.Disconnect(), 0); // never connected
    QCOMPARE(client.ConnectTo(m_own->text().toLatin1().constData(), 0, 2), 0);
    QCOMPARE(client.Disconnect(), 0);
    QCOMPARE(client.Disconnect(), 0);
    QVERIFY(!client.Connected());
    quint8 buffer[4];
    QCOMPARE(client.ReadArea(S7AreaDB, 1, 0, 4, S7WLByte, buffer), errS7NotConnected);
    QCOMPARE(client.ConnectTo(m_own->text().toLatin1().constData(), 0, 2), 0);
    QCOMPARE(client.ReadArea(S7AreaDB, 1, 0, 4, S7WLByte, buffer), 0);
}

void tst_S7Client::outOfRuleAnswers_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("result");        // -1: any transport code
    QTest::addColumn<bool>("connectPhase"); // the fault meets ConnectTo, not ReadArea
    QTest::addColumn<bool>("linkStands");
    QTest::addColumn<int>("withinMs");

    // Rows that may have to wait out the answer time-out get this limit. The rows with 1000 ms
    // receive a complete but wrong answer and must be decided from its content.
    const int answer = TS7Client::AnswerTimeoutMs + 700;
    const int connect = 1500;
    QTest::newRow("COTP refusal") << "refuse" << errS7IsoRefused << true << false << connect;
    QTest::newRow("silent on connect") << "silent connect" << errS7ConnectTimeout << true << false << connect;
    QTest::newRow("setup refused") << "setup refused" << errS7Negotiation << true << false << connect;
    QTest::newRow("silent setup") << "silent setup" << errS7ConnectTimeout << true << false << connect;
    QTest::newRow("truncated TPKT, link held") << "truncated" << errS7AnswerTimeout << false << false << answer;
    QTest::newRow("truncated TPKT, link closed") << "truncated closed" << errS7LinkClosed << false << false << answer;
    QTest::newRow("TPKT length too short") << "tpkt short" << errS7IsoFrame << false << false << 1000;
    QTest::newRow("TPKT length beyond a TPDU") << "tpkt long" << errS7IsoFrame << false << false << 1000;
    QTest::newRow("not a data TPDU") << "not dt" << errS7IsoFrame << false << false << 1000;
    QTest::newRow("item shorter than asked") << "item short" << errS7BadAnswer << false << false << 1000;
    QTest::newRow("item beyond the request") << "item long" << errS7BadAnswer << false << false << 1000;
    QTest::newRow("S7 lengths beyond the PDU") << "s7 lengths" << errS7BadAnswer << false << false << 1000;
    QTest::newRow("answer to another job") << "reference" << errS7BadAnswer << false << false << 1000;
    // The device did answer this job in proper form, so the stream is still in step and the link
    // stays up; the same holds for the item error below. The low bits of the result carry the
    // device's own code.
    QTest::newRow("S7 error header") << "error header" << (errS7HeaderError | 0x8104) << false << true << 1000;
    QTest::newRow("item error") << "item error" << (errS7ItemError | 0x0A) << false << true << 1000;
    QTest::newRow("silence") << "silence" << errS7AnswerTimeout << false << false << answer;
}

void tst_S7Client::outOfRuleAnswers()
{
    QFETCH(QString, fault);
    QFETCH(int, result);
    QFETCH(bool, connectPhase);
    QFETCH(bool, linkStands);
    QFETCH(int, withinMs);

    LoopbackAddress own;
    QVERIFY(own.isValid());
    ScriptedS7 device(own);
    // Builds an S7 answer around the reference of the job it replies to. The rest holds parameter
    // length, data length, error class and code, then the parameters and data. For a good answer,
    // "FF 04 0010 0102" is a return code, a type, a length of 0x10 = 16 bits and two bytes. The
    // lambda keeps only the pointer, so pass string literals, which outlive it.
    const auto read = [](const char *rest) {
        return [rest](quint16 ref) { return s7frame(hex("32 03 0000") + refBytes(ref) + hex(rest)); };
    };
    // Each branch changes one stage of the exchange and leaves the others as the device has them,
    // so the read faults still get past ConnectTo. Item lengths count bits: 0008 is one byte where
    // two were asked, 0018 is three. "s7 lengths" announces 0x10 = 16 data bytes but brings 6, and
    // "tpkt short" gives 5 where TPKT and COTP headers alone need 7.
    if (fault == QLatin1String("refuse"))
        device.setConfirm(hex("03 00 00 0B  06 80 0001 0044 00")); // a disconnect request
    else if (fault == QLatin1String("silent connect"))
        device.setConfirm(QByteArray());
    else if (fault == QLatin1String("setup refused"))
        device.setSetup(read("0000 0000 81 04"));
    else if (fault == QLatin1String("silent setup"))
        device.setSetup([](quint16) { return QByteArray(); });
    else if (fault == QLatin1String("truncated"))
        device.setRead([read](quint16 ref) { return read("0002 0006 00 00  04 01  FF 04 0010 0102")(ref).left(12); });
    else if (fault == QLatin1String("truncated closed"))
        device.peer().setFault(ScriptedPeer::Fault::DropMidReply, hex("03 00 00 1F"));
    else if (fault == QLatin1String("tpkt short"))
        device.setRead([](quint16) { return hex("03 00 00 05 02"); });
    else if (fault == QLatin1String("tpkt long"))
        device.setRead([](quint16) { return hex("03 00 10 00 02 F0 80"); });
    else if (fault == QLatin1String("not dt"))
        device.setRead([](quint16) { return hex("03 00 00 07 02 E0 80"); });
    else if (fault == QLatin1String("item short"))
        device.setRead(read("0002 0005 00 00  04 01  FF 04 0008 01"));
    else if (fault == QLatin1String("item long"))
        device.setRead(read("0002 0007 00 00  04 01  FF 04 0018 010203"));
    else if (fault == QLatin1String("s7 lengths"))
        device.setRead(read("0002 0010 00 00  04 01  FF 04 0010 0102"));
    else if (fault == QLatin1String("reference"))
        device.setRead([read](quint16 ref) { return read("0002 0006 00 00  04 01  FF 04 0010 0102")(ref + 1); });
    else if (fault == QLatin1String("error header"))
        device.setRead(read("0000 0000 81 04"));
    else if (fault == QLatin1String("item error"))
        device.setRead(read("0002 0004 00 00  04 01  0A 00 0000"));
    else if (fault == QLatin1String("silence"))
        device.setRead([](quint16) { return QByteArray(); });
    // The script is complete before the device starts, so the first connection already meets the
    // fault.
    QVERIFY(device.start());

    TS7Client client;
    const QByteArray address = own.text().toLatin1();
    QElapsedTimer clock;
    clock.start();
    int rc = client.ConnectTo(address.constData(), 0, 2);
    // The same refusal bytes, 81 04, give errS7Negotiation during the setup and a header error
    // during a read, so the phase decides the code.
    if (connectPhase) {
        QCOMPARE(rc, result);
        QVERIFY2(clock.elapsed() < withinMs, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!client.Connected());
        return;
    }
    QCOMPARE(rc, 0);
    // The connection request as a programming device to rack 0, slot 2.
    QVERIFY(device.peer().requestCount() >= 1);
    // In the last field, 01 is the connection type and 02 is rack * 32 + slot, here 0 * 32 + 2. C0
    // 01 0A offers a TPDU size of 2^10 = 1024 bytes, which the 4096 of the "tpkt long" row
    // exceeds.
    QCOMPARE(device.peer().requests().at(0).bytes.toHex(' '),
             hex("03 00 00 16 11 E0 0000 0001 00 C0 01 0A C1 02 0100 C2 02 0102").toHex(' '));

    // Two bytes for the item and eight markers; the third byte of the "item long" answer would
    // land on the first marker.
    QByteArray buffer(2 + 8, '\x77');
    // Restarted so that the time spent connecting does not count against the limit for the read.
    clock.restart();
    rc = client.ReadArea(S7AreaDB, 1, 0, 2, S7WLByte, buffer.data());
    QCOMPARE(rc, result);
    QVERIFY2(clock.elapsed() < withinMs, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(client.Connected(), linkStands);
    QCOMPARE(buffer.mid(2), QByteArray(8, '\x77')); // never past the item
    if (!linkStands) {
        QCOMPARE(client.ReadArea(S7AreaDB, 1, 0, 2, S7WLByte, buffer.data()), errS7NotConnected);
        // The device has to see the connection end as well, which shows that the client really
        // closed its socket and did not just mark itself as disconnected.
        QVERIFY(device.peer().waitForDisconnections(1));
    }
}

QTEST_GUILESS_MAIN(tst_S7Client)
#include "tst_s7client.moc"
