#include <QtTest>

#include "peerlink.h"
#include "peerwire.h"
#include "valuecodec.h"

#include <QDateTime>
#include <QTimeZone>

namespace {
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

QByteArray body(const QByteArray &frame)
{
    return frame.mid(PeerWire::HeaderSize);
}

// count lists, one inside the other, around the value 1.
QVariant nested(int count)
{
    QVariant v(1);
    for (int i = 0; i < count; ++i)
        v = QVariant(QVariantList{v});
    return v;
}

// Their bytes.
QByteArray nestedBytes(int count)
{
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out += hex("1f 00000001");
    return out + hex("02 00000001");
}
} // namespace

class tst_PeerWire : public QObject
{
    Q_OBJECT
private slots:
    void frames_data();
    void frames();
    void values_data();
    void values();
    void refused_data();
    void refused();
    void checkAgreesWithDecode_data();
    void checkAgreesWithDecode();
    void decodeIntoUsedMessage();
    void lengthHeaderMatchesBody();
    void proofNamesRoleChallengesAndNodes();
};

void tst_PeerWire::frames_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QByteArray>("golden");

    QTest::newRow("heartbeat") << PeerWire::heartbeat() << hex("00000001 03");
    QTest::newRow("announce owner") << PeerWire::announce("S", true) << hex("00000005 10 01 0001 53");
    QTest::newRow("announce") << PeerWire::announce("S", false) << hex("00000005 10 00 0001 53");
    QTest::newRow("withdraw") << PeerWire::withdraw("S") << hex("00000004 11 0001 53");
    QTest::newRow("subscribe") << PeerWire::subscribe("Peer.S") << hex("00000009 20 0006 506565722e53");
    QTest::newRow("unsubscribe") << PeerWire::unsubscribe("S") << hex("00000004 21 0001 53");
    // Tags and values in the typed value encoding (text: UTF-16 code units).
    QTest::newRow("update SELF")
        << PeerWire::update("S", 2, QVariant(QStringLiteral("SELF")), ZentVArray{1, 2, 3})
        << hex("0000002c 30 0001 53 0000000000000000 0002 14 00000008 0053 0045 004c 0046"
               " 0003 02 00000001 02 00000002 02 00000003");
    // A subscriber's change carries its number; the server answers with Applied.
    QTest::newRow("update numbered")
        << PeerWire::update("S", 1, QVariant(true), ZentVArray{7}, Q_UINT64_C(0x0102030405060708))
        << hex("00000017 30 0001 53 0102030405060708 0001 01 01 0001 02 00000007");
    // Arrays of one number type and arrays that change type part way have
    // the same value-by-value bytes.
    QTest::newRow("update doubles")
        << PeerWire::update("S", 0, QVariant(), ZentVArray{1.0, -2.0, 0.5})
        << hex("0000002c 30 0001 53 0000000000000000 0000 00 0003 06 3ff0000000000000 06 c000000000000000"
               " 06 3fe0000000000000");
    QTest::newRow("update doubles then int")
        << PeerWire::update("S", 0, QVariant(), ZentVArray{1.0, 2.0, 3})
        << hex("00000028 30 0001 53 0000000000000000 0000 00 0003 06 3ff0000000000000 06 4000000000000000"
               " 02 00000003");
    QTest::newRow("reset bools") << PeerWire::reset("S", QVariant(), ZentVArray{true, false})
                                 << hex("00000013 31 0001 53 0000000000000000 00 0002 01 01 01 00");
    QTest::newRow("reset empty") << PeerWire::reset("S", QVariant(), ZentVArray())
                                 << hex("0000000f 31 0001 53 0000000000000000 00 0000");
    QTest::newRow("reset numbered") << PeerWire::reset("S", QVariant(), ZentVArray(), 5)
                                    << hex("0000000f 31 0001 53 0000000000000005 00 0000");
    QTest::newRow("applied") << PeerWire::applied("S", 0x2a) << hex("0000000c 33 0001 53 000000000000002a");
    QTest::newRow("snapshot")
        << PeerWire::snapshot("S", QVariant(QStringLiteral("init")), ZentVArray{true, 2.5, QStringLiteral("\u00e9")})
        << hex("00000025 32 0001 53 14 00000008 0069 006e 0069 0074 0003 01 01 06 4004000000000000 14 00000002 00e9");
    QByteArray nonce;
    for (int i = 0; i < 16; ++i)
        nonce.append(char(i));
    QTest::newRow("hello") << PeerWire::hello(Q_UINT64_C(0x0102030405060708), PeerWire::FlagKeyed, nonce)
                           << hex("00000020 01 54524e42 0004 0102030405060708 01 000102030405060708090a0b0c0d0e0f");
    QTest::newRow("auth") << PeerWire::auth(QByteArray(32, char(0xaa)))
                          << (hex("00000021 02") + QByteArray(32, char(0xaa)));
    QTest::newRow("bye duplicate") << PeerWire::bye(PeerWire::ByeDuplicate) << hex("00000002 04 01");
}

void tst_PeerWire::frames()
{
    QFETCH(QByteArray, frame);
    QFETCH(QByteArray, golden);
    QCOMPARE(frame.toHex(' '), golden.toHex(' '));
    // What is read back is written again byte for byte.
    PeerMessage m;
    QString why;
    QVERIFY2(PeerWire::decode(body(golden), m, &why), qPrintable(why));
    QVERIFY2(PeerWire::check(body(golden), &why), qPrintable(why));
    // Frames appended to a buffer that holds others have the same bytes.
    if (m.type == PeerMessage::Update || m.type == PeerMessage::Reset) {
        tarn::ByteWriter out;
        out.raw("before", 6);
        if (m.type == PeerMessage::Update)
            PeerWire::appendUpdate(out, PeerWire::nameBytes(m.name), m.index, m.tag, m.values.constData(),
                                   m.values.size(), m.change);
        else
            PeerWire::appendReset(out, PeerWire::nameBytes(m.name), m.tag, m.values.constData(), m.values.size(),
                                  m.change);
        QCOMPARE(out.data().mid(6).toHex(' '), golden.toHex(' '));
    }
    QByteArray again;
    switch (m.type) {
    case PeerMessage::Heartbeat: again = PeerWire::heartbeat(); break;
    case PeerMessage::Announce: again = PeerWire::announce(m.name, m.owner); break;
    case PeerMessage::Withdraw: again = PeerWire::withdraw(m.name); break;
    case PeerMessage::Subscribe: again = PeerWire::subscribe(m.name); break;
    case PeerMessage::Unsubscribe: again = PeerWire::unsubscribe(m.name); break;
    case PeerMessage::Update: again = PeerWire::update(m.name, m.index, m.tag, m.values, m.change); break;
    case PeerMessage::Reset: again = PeerWire::reset(m.name, m.tag, m.values, m.change); break;
    case PeerMessage::Applied: again = PeerWire::applied(m.name, m.change); break;
    case PeerMessage::Snapshot: again = PeerWire::snapshot(m.name, m.tag, m.values); break;
    case PeerMessage::Hello: again = PeerWire::hello(m.node, m.flags, m.nonce); break;
    case PeerMessage::Auth: again = PeerWire::auth(m.nonce); break;
    case PeerMessage::Bye: again = PeerWire::bye(m.flags); break;
    }
    QCOMPARE(again.toHex(' '), golden.toHex(' '));
}

void tst_PeerWire::values_data()
{
    // Every type a value stream keeps travels with its type; the bytes are
    // those of docs/valuestream.md.
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QByteArray>("golden");

    QTest::newRow("invalid") << QVariant() << hex("00");
    QTest::newRow("bool") << QVariant(false) << hex("01 00");
    QTest::newRow("int") << QVariant(-1) << hex("02 ffffffff");
    QTest::newRow("uint") << QVariant(7u) << hex("03 00000007");
    QTest::newRow("longlong") << QVariant(qlonglong(-2)) << hex("04 fffffffffffffffe");
    QTest::newRow("ulonglong") << QVariant(qulonglong(1) << 40) << hex("05 0000010000000000");
    QTest::newRow("double") << QVariant(1.0) << hex("06 3ff0000000000000");
    QTest::newRow("float") << QVariant(1.0f) << hex("07 3ff0000000000000");
    QTest::newRow("short") << QVariant::fromValue<qint16>(5) << hex("08 0005");
    QTest::newRow("empty string") << QVariant(QStringLiteral("")) << hex("14 00000000");
    QTest::newRow("string") << QVariant(QStringLiteral("A\u00e9")) << hex("14 00000004 0041 00e9");
    QTest::newRow("bytes") << QVariant(QByteArray("\x01", 1)) << hex("15 00000001 01");
    QTest::newRow("date") << QVariant(QDate(2024, 1, 2)) << hex("17 0000000000258a98");
    QTest::newRow("time") << QVariant(QTime(3, 4, 5, 6)) << hex("18 00a8888e");
    QTest::newRow("date-time UTC") << QVariant(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5, 6), Qt::UTC))
                                   << hex("16 02 0000018cc820d88e");
    QTest::newRow("string list") << QVariant(QStringList{"a", ""}) << hex("1e 00000002 00000002 0061 00000000");
    QTest::newRow("list") << QVariant(QVariantList{1, QStringLiteral("x")})
                          << hex("1f 00000002 02 00000001 14 00000002 0078");
    QTest::newRow("map") << QVariant(QVariantMap{{QStringLiteral("k"), true}}) << hex("20 00000001 00000002 006b 01 01");
    QTest::newRow("lists nested 16 deep") << nested(16) << nestedBytes(16);
}

void tst_PeerWire::values()
{
    QFETCH(QVariant, value);
    QFETCH(QByteArray, golden);
    // As the tag of an update frame, and as its one value.
    const QByteArray frame = PeerWire::update(QStringLiteral("V"), 0, value, ZentVArray{value});
    QCOMPARE(body(frame).toHex(' '),
             (hex("30 0001 56 0000000000000000 0000") + golden + hex("0001") + golden).toHex(' '));
    PeerMessage m;
    QString why;
    QVERIFY2(PeerWire::decode(body(frame), m, &why), qPrintable(why));
    QCOMPARE(m.tag.userType(), value.userType());
    QCOMPARE(m.tag, value);
    QCOMPARE(m.values.size(), 1);
    QCOMPARE(m.values.at(0).userType(), value.userType());
    QCOMPARE(m.values.at(0), value);
}

void tst_PeerWire::refused_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("why");

    QTest::newRow("empty") << QByteArray() << "truncated";
    QTest::newRow("unknown type") << hex("ff") << "unknown message type 0xff";
    QTest::newRow("owner flag") << hex("10 02 0001 53") << "bad owner flag";
    QTest::newRow("empty name") << hex("11 0000") << "bad name length 0";
    QTest::newRow("long name") << (hex("11 0401") + QByteArray(1025, 'a')) << "bad name length 1025";
    QTest::newRow("short name") << hex("11 0005 5353") << "truncated";
    QTest::newRow("value type") << hex("30 0001 53 0000000000000000 0000 00 0001 ee") << "unknown value type 0xee";
    QTest::newRow("odd text length") << hex("30 0001 53 0000000000000000 0000 14 00000003 004100") << "odd text length 3";
    QTest::newRow("too many values") << hex("30 0001 53 0000000000000000 0000 00 ffff") << "too many values";
    // Only the count's own check refuses these: the values that follow would
    // each read without fault.
    QTest::newRow("count beyond frame") << hex("30 0001 53 0000000000000000 0000 00 7fff 00") << "count 32767 beyond the bytes left";
    QTest::newRow("list count beyond frame") << hex("30 0001 53 0000000000000000 0000 1f 00000003 00 00") << "count 3 beyond the bytes left";
    QTest::newRow("doubles cut short") << hex("30 0001 53 0000000000000000 0000 00 0002 06 3ff0000000000000 06 3ff0")
                                       << "truncated";
    QTest::newRow("doubles, then a bad type")
        << hex("30 0001 53 0000000000000000 0000 00 0002 06 3ff0000000000000 ee 3ff0000000000000")
        << "unknown value type 0xee";
    QTest::newRow("huge string") << hex("30 0001 53 0000000000000000 0000 14 7ffffffe 41") << "truncated";
    QTest::newRow("date-time kind") << hex("30 0001 53 0000000000000000 0000 16 09 0000000000000000 0000") << "unknown date-time kind 9";
    QTest::newRow("past the end") << hex("30 0001 53 0000000000000000 7fff 00 0002 02 00000001 02 00000002")
                                  << "values outside a publication";
    QTest::newRow("trailing") << hex("03 00") << "trailing bytes";
    QTest::newRow("update without number") << hex("30 0001 53 0000 00 0000") << "truncated";
    QTest::newRow("short applied") << hex("33 0001 53 00000000") << "truncated";
    QTest::newRow("magic") << hex("01 00000000 0001 0102030405060708 00 000102030405060708090a0b0c0d0e0f")
                           << "not a peer link";
    QTest::newRow("short hello") << hex("01 54524e42 0001") << "truncated";
    QTest::newRow("lists nested 17 deep") << hex("30 0001 53 0000000000000000 0000") + nestedBytes(17) + hex("0000")
                                          << "lists nested deeper than 16";
}

void tst_PeerWire::refused()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, why);
    PeerMessage m;
    QString error;
    QVERIFY(!PeerWire::decode(body, m, &error));
    QCOMPARE(error, why);
    // A link checks what it hands on the same way.
    QString checked;
    QVERIFY(!PeerWire::check(body, &checked));
    QCOMPARE(checked, why);
}

void tst_PeerWire::checkAgreesWithDecode_data()
{
    QTest::addColumn<QByteArray>("frame");

    ZentVArray doubles;
    for (int i = 0; i < 300; ++i)
        doubles.append(i * 0.5);
    ZentVArray every{QVariant(), true, -3, 4u, qlonglong(-5), qulonglong(6), 7.5, QVariant::fromValue(8.5f),
                     QVariant::fromValue<qint16>(-9), QVariant::fromValue<quint16>(10),
                     QVariant::fromValue<signed char>(-11), QVariant::fromValue<uchar>(12), QVariant::fromValue<char>('c'),
                     QVariant::fromValue<long>(-13), QVariant::fromValue<ulong>(14), QVariant(QChar(0x263a)),
                     QVariant(QString()), QVariant(QStringLiteral("text")), QVariant(QByteArray()),
                     QVariant(QByteArray("ab")), QVariant(QDate(2024, 2, 29)), QVariant(QTime(1, 2, 3)),
                     QVariant(QTime()), QVariant(QDateTime()),
                     QVariant(QDateTime(QDate(2024, 1, 2), QTime(3, 4), Qt::LocalTime)),
                     QVariant(QDateTime(QDate(2024, 1, 2), QTime(3, 4), Qt::UTC)),
                     QVariant(QDateTime(QDate(2024, 1, 2), QTime(3, 4), Qt::OffsetFromUTC, 3600)),
                     QVariant(QDateTime(QDate(2024, 1, 2), QTime(3, 4), QTimeZone("Europe/Berlin"))),
                     QVariant(QStringList{"a", QString()}),
                     QVariant(QVariantList{1, QVariantList{QStringLiteral("deep")}, QVariantMap{{"k", 2}}}),
                     QVariant(QVariantMap{{"m", QVariantList{true}}})};
    QTest::newRow("doubles") << PeerWire::update("Bench", 0, QVariant(QStringLiteral("bench")), doubles);
    QTest::newRow("ints") << PeerWire::reset("S", QVariant(), ZentVArray{1, 2, 3}, 9);
    QTest::newRow("bools") << PeerWire::snapshot("S", QVariant(QStringLiteral("init")), ZentVArray{true, false});
    QTest::newRow("doubles then an int") << PeerWire::update("S", 4, QVariant(1), ZentVArray{1.0, 2.0, 3});
    QTest::newRow("every type") << PeerWire::snapshot("Every", QVariant(QVariantList{1, "t"}), every);
    QTest::newRow("announce") << PeerWire::announce("Name", true);
    QTest::newRow("applied") << PeerWire::applied("Name", 77);
    QTest::newRow("hello") << PeerWire::hello(5, 0, QByteArray(16, 'n'));
    QTest::newRow("auth") << PeerWire::auth(QByteArray(32, 'p'));
    QTest::newRow("lists nested 16 deep") << PeerWire::update("S", 0, nested(16), ZentVArray{nested(16)});
}

void tst_PeerWire::checkAgreesWithDecode()
{
    // A link only checks what it hands on; the bus side decodes it later.
    // Both must take and refuse the same frames, for the same reason:
    // every frame cut short, and every byte of it changed.
    QFETCH(QByteArray, frame);
    const QByteArray good = body(frame);
    const auto agree = [](const QByteArray &b) {
        PeerMessage m;
        QString decoded, checked;
        const bool decodes = PeerWire::decode(b, m, &decoded);
        const bool passes = PeerWire::check(b, &checked);
        if (decodes != passes || decoded != checked)
            qWarning("%s: decode %d (%s), check %d (%s)", b.toHex(' ').constData(), decodes, qPrintable(decoded),
                     passes, qPrintable(checked));
        return decodes == passes && decoded == checked;
    };
    QVERIFY(PeerWire::check(good, nullptr));
    for (int n = 0; n < good.size(); ++n)
        QVERIFY(agree(good.left(n)));
    for (int i = 0; i < good.size(); ++i) {
        for (const quint8 v : {quint8(0x00), quint8(0x01), quint8(0x7f), quint8(0x80), quint8(0xff),
                               quint8(quint8(good.at(i)) ^ 0x01)}) {
            QByteArray b = good;
            b[i] = char(v);
            QVERIFY(agree(b));
        }
    }
}

void tst_PeerWire::decodeIntoUsedMessage()
{
    // The bus side decodes frame after frame into one message and keeps
    // recent names and tags: each must come out as from a fresh message.
    ZentVArray doubles;
    for (int i = 0; i < 256; ++i)
        doubles.append(double(i));
    const QList<QByteArray> frames{
        PeerWire::update("A", 0, QVariant(QStringLiteral("t")), ZentVArray{QStringLiteral("x"), QStringLiteral("y")}),
        PeerWire::update("A", 0, QVariant(QStringLiteral("t")), doubles),
        PeerWire::update("A", 0, QVariant(QStringLiteral("t")), doubles, 3),
        PeerWire::snapshot("B", QVariant(QStringLiteral("init")), ZentVArray{true, false}),
        PeerWire::update("A", 7, QVariant(QStringLiteral("u")), ZentVArray{QVariantList{1, 2}, 4.5}),
        PeerWire::announce("C", true),
        PeerWire::hello(9, PeerWire::FlagKeyed, QByteArray(16, 'h')),
        PeerWire::reset("A", QVariant(5), ZentVArray(), 4),
        PeerWire::applied("A", 4),
        PeerWire::heartbeat(),
        PeerWire::update("B", 1, QVariant(QStringLiteral("t")), ZentVArray{1, 2, 3}),
        PeerWire::update("A", 0, QVariant(QStringLiteral("t")), doubles),
    };
    PeerMessage used;
    PeerWire::Recent recent;
    for (const QByteArray &frame : frames) {
        PeerMessage fresh;
        QVERIFY(PeerWire::decode(body(frame), fresh, nullptr));
        QVERIFY(PeerWire::decode(body(frame), used, nullptr, &recent));
        QCOMPARE(used.type, fresh.type);
        QCOMPARE(used.version, fresh.version);
        QCOMPARE(used.node, fresh.node);
        QCOMPARE(used.flags, fresh.flags);
        QCOMPARE(used.nonce, fresh.nonce);
        QCOMPARE(used.name, fresh.name);
        QCOMPARE(used.owner, fresh.owner);
        QCOMPARE(used.index, fresh.index);
        QCOMPARE(used.change, fresh.change);
        QCOMPARE(used.tag.userType(), fresh.tag.userType());
        QCOMPARE(used.tag, fresh.tag);
        QCOMPARE(used.wireSize, fresh.wireSize);
        QCOMPARE(used.values.size(), fresh.values.size());
        for (int i = 0; i < fresh.values.size(); ++i) {
            QCOMPARE(used.values.at(i).userType(), fresh.values.at(i).userType());
            QCOMPARE(used.values.at(i), fresh.values.at(i));
        }
    }
}

void tst_PeerWire::lengthHeaderMatchesBody()
{
    // The largest array a publication holds fits a frame.
    ZentVArray big(32768);
    for (int i = 0; i < big.size(); ++i)
        big[i] = QVariant(double(i));
    const QByteArray frame = PeerWire::update(QStringLiteral("Big"), 0, QVariant(QStringLiteral("t")), big);
    QVERIFY(quint32(frame.size() - PeerWire::HeaderSize) <= PeerWire::MaxFrame);
    QCOMPARE(qFromBigEndian<quint32>(frame.constData()), quint32(frame.size() - PeerWire::HeaderSize));
    PeerMessage m;
    QVERIFY(PeerWire::decode(body(frame), m, nullptr));
    QCOMPARE(m.values.size(), 32768);
    QCOMPARE(m.values.at(32767), QVariant(32767.0));
}

void tst_PeerWire::proofNamesRoleChallengesAndNodes()
{
    // Expected bytes from Python's hmac module: HMAC-SHA256 under "alpha" of
    // "TRNB-AUTH3", the role, the dialling side's challenge 00..0f, the
    // answering side's 10..1f, then the dialling and answering node ids.
    QByteArray dialler, answerer;
    for (int i = 0; i < 16; ++i) {
        dialler.append(char(i));
        answerer.append(char(16 + i));
    }
    const quint64 d = Q_UINT64_C(0x0102030405060708), a = Q_UINT64_C(0x1112131415161718);
    QCOMPARE(PeerLink::proof("alpha", PeerLink::Dialling, dialler, answerer, d, a).toHex(),
             QByteArray("82c6be97fb07bd9dc2731655e172599dab052f2cc8d07d0cb56edeb0cc28aea9"));
    QCOMPARE(PeerLink::proof("alpha", PeerLink::Answering, dialler, answerer, d, a).toHex(),
             QByteArray("26961ffedba2c086aea1431f2796df97cdd87252cad8c0f5acae0cab1ce363c7"));
}

QTEST_GUILESS_MAIN(tst_PeerWire)
#include "tst_peerwire.moc"
