/*
 * Checks that arrays of QVariants survive being turned into bytes and back, and that the bytes
 * themselves stay fixed. Sample rows go through ConvertToStream; the result is compared with
 * expected hex or fed to both readers, ConvertToQVariantList and ConvertToZentVArray. Cut and
 * hand-made streams check how many leading elements are still returned, while random damage only
 * has to be survived. The tests share the static sample builders but no state, so none depends on
 * another having run.
 */
#include "valuestream.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QTest>
#include <QTimeZone>

using namespace algo::vmath;

// Qt Test runs each private slot as a test, except that a slot ending in _data only fills the
// table of rows for the slot it is named after. The helpers stay outside the slots section, or
// they would be taken for tests.
class tst_ValueStream : public QObject
{
    Q_OBJECT

private:
    static ZentVArray mixed()
    {
        // The byte array is given its length of 2 because its first byte is zero and would
        // otherwise end it. The date-time is in UTC so that its stored bytes do not depend on the
        // computer's time zone.
        return ZentVArray{QVariant(7),
                          QVariant(1.5),
                          QVariant(QStringLiteral("A\u00e9")),
                          QVariant(true),
                          QVariant(),
                          QVariant(QByteArray("\x00\xff", 2)),
                          QVariant(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5, 6), Qt::UTC))};
    }

    // count lists, one inside the other, around the value 1.
    static QVariant nested(int count)
    {
        QVariant v(1);
        for (int i = 0; i < count; ++i)
            v = QVariant(QVariantList{v});
        return v;
    }
    // The stored bytes of one element: count lists, one inside the other,
    // around an invalid value.
    static QByteArray nestedHex(int count)
    {
        // 01 is the format byte and 00000001 the element count; each turn opens a list (tag 1f)
        // with one entry. A count of 2 gives 0100000001 1f00000001 1f00000001 00.
        QByteArray hex("0100000001");
        for (int i = 0; i < count; ++i)
            hex += "1f00000001";
        return hex + "00";
    }

    static void compareTyped(const QVariantList &got, const ZentVArray &want)
    {
        // A failing QCOMPARE returns from this helper only, not from the calling test. Comparing
        // the sizes first keeps at(i) in range.
        QCOMPARE(got.size(), want.size());
        for (int i = 0; i < want.size(); ++i) {
            // QVariant equality converts between number types, so an int 1 equals a double 1.0.
            // Only this separate check notices a changed type.
            QCOMPARE(got.at(i).userType(), want.at(i).userType());
            QCOMPARE(got.at(i), want.at(i));
        }
    }

private slots:
    // The stored form: any change here breaks rows already in databases.
    void goldenBytes_data()
    {
        QTest::addColumn<ZentVArray>("values");
        QTest::addColumn<QByteArray>("hex");
        QTest::newRow("empty") << ZentVArray() << QByteArray("0100000000");
        // After the count of 7, each element is a tag and its payload. The text, for example, is
        // tag 14, a length of 4 in bytes, and the two UTF-16 units 0041 and 00e9.
        QTest::newRow("mixed") << mixed()
                               << QByteArray("01"
                                             "00000007"
                                             "0200000007"
                                             "063ff8000000000000"
                                             "14000000040041" "00e9"
                                             "0101"
                                             "00"
                                             "150000000200ff"
                                             "1602" "0000018cc820d88e");
        QTest::newRow("small ints") << ZentVArray{QVariant::fromValue<short>(-2), QVariant::fromValue<ushort>(65535),
                                                  QVariant(4294967295u), QVariant(qlonglong(-1))}
                                    << QByteArray("0100000004" "08fffe" "09ffff" "03ffffffff" "04ffffffffffffffff");
        // A null string has the length ffffffff instead of 0. The local time is stored as an
        // instant, 1000 ms being 3e8, so the expected bytes hold in every time zone.
        QTest::newRow("null string, list, local time")
            << ZentVArray{QVariant(QString()), QVariant(QVariantList{1}),
                          QVariant(QDateTime::fromMSecsSinceEpoch(1000, Qt::LocalTime))}
            << QByteArray("0100000003" "14ffffffff" "1f00000001" "0200000001" "1601" "00000000000003e8");
    }
    void goldenBytes()
    {
        QFETCH(ZentVArray, values);
        QFETCH(QByteArray, hex);
        QCOMPARE(ConvertToStream(values).toHex(), hex);
    }

    void roundTrip_data()
    {
        QTest::addColumn<ZentVArray>("values");
        QTest::newRow("mixed") << mixed();
        // The lowest int is spelled as a subtraction because 2147483648 does not fit an int;
        // negating that literal would give a wider type and so another kind of QVariant.
        QTest::newRow("numbers") << ZentVArray{QVariant(-2147483647 - 1), QVariant(0u), QVariant(qulonglong(1) << 63),
                                               QVariant(-0.0), QVariant(1e308), QVariant::fromValue(2.5f),
                                               QVariant::fromValue<signed char>(-5), QVariant::fromValue<uchar>(200),
                                               QVariant::fromValue<char>('x'), QVariant::fromValue<long>(-9),
                                               QVariant::fromValue<ulong>(9), QVariant(QChar(0x263a))};
        QTest::newRow("texts") << ZentVArray{QVariant(QString()), QVariant(QString("")), QVariant(QByteArray()),
                                             QVariant(QStringLiteral("'; DROP TABLE x; --")),
                                             QVariant(QStringList{"a", "", "\u6e29"})};
        QTest::newRow("times") << ZentVArray{QVariant(QDateTime()), QVariant(QDate(1969, 7, 20)), QVariant(QDate()),
                                             QVariant(QTime(23, 59, 59, 999)), QVariant(QTime()),
                                             QVariant(QDateTime::fromMSecsSinceEpoch(-5, Qt::UTC)),
                                             QVariant(QDateTime::fromMSecsSinceEpoch(1, Qt::OffsetFromUTC, 3600)),
                                             QVariant(QDateTime::fromMSecsSinceEpoch(
                                                 1700000000000, QTimeZone("Europe/Berlin"))),
                                             QVariant(QDateTime::currentDateTime())};
        QTest::newRow("nested") << ZentVArray{QVariant(QVariantList{1, "a", QVariantList{2.5}}),
                                              QVariant(QVariantMap{{"k", 1}, {"j", QVariant()}})};
        QTest::newRow("lists nested 16 deep") << ZentVArray{nested(16)};
        ZentVArray large(1000);
        // Odd indexes hold ints and even ones doubles, so no two neighbours have the same type.
        for (int i = 0; i < large.size(); ++i)
            large[i] = i % 2 ? QVariant(i) : QVariant(i * 0.5);
        QTest::newRow("beyond inline size") << large;
    }
    void roundTrip()
    {
        QFETCH(ZentVArray, values);
        const QByteArray bytes = ConvertToStream(values);
        compareTyped(ConvertToQVariantList(bytes), values);
        const ZentVArray array = ConvertToZentVArray(bytes);
        QVariantList asList;
        for (const QVariant &v : array)
            asList.append(v);
        compareTyped(asList, values);
        // Local date-times come back as local time, not only as the same instant.
        for (int i = 0; i < values.size(); ++i) {
            // QDateTime equality looks at the instant only, so compareTyped would accept UTC in
            // place of local time.
            if (values.at(i).userType() == QMetaType::QDateTime)
                QCOMPARE(array.at(i).toDateTime().timeSpec(), values.at(i).toDateTime().timeSpec());
        }
    }

    // Types the stream does not carry go in as their text.
    void otherTypesAsText()
    {
        const QVariantList got = ConvertToQVariantList(ConvertToStream(ZentVArray{QVariant(QUrl("http://x/y"))}));
        QCOMPARE(got, QVariantList{QVariant(QStringLiteral("http://x/y"))});
        // So does a list nested deeper than 16: the 17th holds no list.
        QVariant v = ConvertToQVariantList(ConvertToStream(ZentVArray{nested(17)})).value(0);
        // Steps through the 16 lists that are kept, each with one entry. What remains stands where
        // the 17th list was and must have some other type.
        for (int depth = 0; depth < 16; ++depth) {
            QCOMPARE(v.userType(), int(QMetaType::QVariantList));
            QCOMPARE(v.toList().size(), 1);
            v = v.toList().at(0);
        }
        QVERIFY(v.userType() != QMetaType::QVariantList);
    }

    // Every cut of a valid stream reads without a crash and gives the
    // elements that were complete before the cut.
    void truncation()
    {
        ZentVArray values = mixed();
        values.append(QVariant(QVariantList{1, QStringList{"a", "b"}}));
        values.append(QVariant(QVariantMap{{"k", 2}}));
        const QByteArray full = ConvertToStream(values);
        int previous = 0;
        for (int cut = 0; cut < full.size(); ++cut) {
            const QVariantList got = ConvertToQVariantList(full.left(cut));
            // The cut is at least one byte short, so the last of the nine elements can never be
            // complete.
            QVERIFY2(got.size() < values.size(), qPrintable(QString::number(cut)));
            // One more byte may complete an element but must never lose one, so the number
            // returned can only stay or grow as the cut moves on.
            QVERIFY(got.size() >= previous);
            for (int i = 0; i < got.size(); ++i)
                QCOMPARE(got.at(i), values.at(i));
            QCOMPARE(ConvertToZentVArray(full.left(cut)).size(), got.size());
            previous = got.size();
        }
        QCOMPARE(ConvertToQVariantList(full).size(), values.size());
    }

    // Counts and lengths far beyond the bytes present are refused at once.
    void damaged_data()
    {
        QTest::addColumn<QByteArray>("hex");
        QTest::addColumn<int>("elements");
        QTest::newRow("nothing") << QByteArray("") << 0;
        QTest::newRow("unknown format") << QByteArray("02000000010200000007") << 0;
        QTest::newRow("huge count") << QByteArray("01ffffffff0200000007") << 0;
        // The int before the string is complete and is kept. The string claims 0x7ffffffe bytes,
        // an even and so plausible length, with only two present.
        QTest::newRow("huge string") << QByteArray("0100000002" "0200000007" "147ffffffe0041") << 1;
        // All three bytes claimed are present, so the odd length alone has to be the reason for
        // refusal.
        QTest::newRow("odd string length") << QByteArray("0100000001" "1400000003004100") << 0;
        QTest::newRow("huge byte array") << QByteArray("0100000001" "15fffffff000") << 0;
        QTest::newRow("huge list") << QByteArray("0100000001" "1f7fffffff00") << 0;
        // At four length bytes per string, 0x20000000 strings need 2^31 bytes, one more than a
        // signed 32-bit int can hold. The size check has to survive that product.
        QTest::newRow("huge string list") << QByteArray("0100000001" "1e20000000" "00000000") << 0;
        QTest::newRow("huge map") << QByteArray("0100000001" "2040000000" "00000000") << 0;
        QTest::newRow("unknown tag") << QByteArray("0100000002" "0101" "ee") << 1;
        QTest::newRow("bad date-time kind") << QByteArray("0100000001" "1609" "0000000000000000") << 0;
        QTest::newRow("lists nested too deep") << nestedHex(100) << 0;
        QTest::newRow("lists nested 16 deep") << nestedHex(16) << 1;
        // One list too many refuses the whole element; the 16 outer lists are not returned on
        // their own.
        QTest::newRow("lists nested 17 deep") << nestedHex(17) << 0;
    }
    void damaged()
    {
        QFETCH(QByteArray, hex);
        QFETCH(int, elements);
        const QByteArray bytes = QByteArray::fromHex(hex);
        QCOMPARE(ConvertToQVariantList(bytes).size(), elements);
        QCOMPARE(ConvertToZentVArray(bytes).size(), elements);
    }

    // Random damage to a valid stream never crashes.
    void garbage()
    {
        const QByteArray full = ConvertToStream(mixed());
        // The fixed seed repeats the same damage on every run, so a failing round can be
        // reproduced.
        QRandomGenerator random(42);
        for (int round = 0; round < 2000; ++round) {
            QByteArray bytes = full;
            const int flips = 1 + random.bounded(4);
            for (int f = 0; f < flips; ++f)
                bytes[random.bounded(bytes.size())] = char(random.bounded(256));
            // Each element takes at least its tag byte, so there can never be more elements than
            // bytes.
            QVERIFY(ConvertToQVariantList(bytes).size() <= bytes.size());
        }
        QByteArray noise(4096, '\0');
        for (char &c : noise)
            c = char(random.bounded(256));
        // Without the right format byte the noise would be turned away at the first check. The
        // result is not compared, since returning at all is what is tested.
        noise[0] = char(ValueStreamFormat);
        ConvertToZentVArray(noise);
    }
};

QTEST_GUILESS_MAIN(tst_ValueStream)
#include "tst_valuestream.moc"
