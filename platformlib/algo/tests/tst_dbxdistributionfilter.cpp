/*
 * Checks the box filter through a subclass that records each box it is handed. The distribution
 * rows describe a scan as a list of text steps, which distribution() replays before comparing the
 * recorded boxes, order included. Separate slots cover the direction flag and the readings that
 * must be turned away.
 */
#include <QtTest>

#include <limits>

#include "dbxdistributionfilter.h"

namespace {
// Keeps what the filter hands on, as "index=value".
class Profile : public algo::DbxDistributionFilter
{
public:
    explicit Profile(QVariant width) : DbxDistributionFilter(width) {}
    void interpolatedValue(QVariant value, QVariant index) override
    {
        // A whole double prints without decimals, so box 5 with mean 15.0 is recorded as "5=15".
        boxes << QStringLiteral("%1=%2").arg(index.toInt()).arg(value.toDouble());
    }
    QStringList boxes;
};
} // namespace

class tst_DbxDistributionFilter : public QObject
{
    Q_OBJECT
private slots:
    void direction();
    void distribution_data();
    void distribution();
    void refusedReadings();
};

void tst_DbxDistributionFilter::direction()
{
    Profile profile(1.0);
    QVERIFY(profile.forward());
    profile.setDirection(algo::DbxDistributionFilter::Reverse);
    QVERIFY(!profile.forward());
    QCOMPARE(int(algo::DbxDistributionFilter::Reverse), 1);
    profile.setDirection(algo::DbxDistributionFilter::Forward);
    QVERIFY(profile.forward());
}

void tst_DbxDistributionFilter::distribution_data()
{
    // Readings as "position:value" texts, "flush" for flushValue, "+value"
    // for insertAValue.
    QTest::addColumn<QVariant>("width");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("boxes");
    // Both positions fall in box 5, which is never left or flushed, so nothing is handed on.
    QTest::newRow("one box pending") << QVariant(1.0) << QStringList{"5.2:10", "5.9:20"} << QStringList{};
    // The reading at 6.1 completes box 5 with (10 + 20) / 2 = 15, while box 6 itself stays
    // pending.
    QTest::newRow("box completes on leaving")
        << QVariant(1.0) << QStringList{"5.2:10", "5.9:20", "6.1:7"} << QStringList{"5=15"};
    QTest::newRow("flush completes") << QVariant(1.0) << QStringList{"5.2:10", "6.1:7", "flush"}
                                     << QStringList{"5=10", "6=7"};
    // Boxes 3 and 4 appear only once box 5 is complete, because the line needs its mean as the end
    // point.
    QTest::newRow("gap filled on a line")
        << QVariant(1.0) << QStringList{"2:10", "5:40", "6:0"} << QStringList{"2=10", "3=20", "4=30", "5=40"};
    // The fill follows the direction of travel, so 4 comes before 3.
    QTest::newRow("gap filled reverse")
        << QVariant(1.0) << QStringList{"5:40", "2:10", "1:0"} << QStringList{"5=40", "4=30", "3=20", "2=10"};
    // The same readings as in the gap rows, but the flush forgets box 2, so boxes 3 and 4 stay
    // out.
    QTest::newRow("no fill across a flush")
        << QVariant(1.0) << QStringList{"2:10", "flush", "5:40", "flush"} << QStringList{"2=10", "5=40"};
    // 2.4 / 2.5 rounds down to box 0 and 2.5 / 2.5 gives box 1; box 0 averages 1 and 3.
    QTest::newRow("box width") << QVariant(2.5) << QStringList{"0:1", "2.4:3", "2.5:9", "flush"}
                               << QStringList{"0=2", "1=9"};
    QTest::newRow("bad width is 1") << QVariant("x") << QStringList{"1:1", "2:2", "flush"}
                                    << QStringList{"1=1", "2=2"};
    // The leading +5 finds no pending box and is dropped; 1 and 3 then average to 2.
    QTest::newRow("added value") << QVariant(1.0) << QStringList{"+5", "3:1", "+3", "flush"} << QStringList{"3=2"};
}

void tst_DbxDistributionFilter::distribution()
{
    QFETCH(QVariant, width);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, boxes);
    Profile profile(width);
    for (const QString &step : steps) {
        if (step == QLatin1String("flush")) {
            profile.flushValue();
        } else if (step.startsWith(QLatin1Char('+'))) {
            profile.insertAValue(step.mid(1).toDouble());
        } else {
            const QStringList parts = step.split(QLatin1Char(':'));
            // Steps name the position first, whereas insertValue takes the value first.
            QVERIFY(profile.insertValue(parts.at(1).toDouble(), parts.at(0).toDouble()));
        }
    }
    QCOMPARE(profile.boxes, boxes);
}

void tst_DbxDistributionFilter::refusedReadings()
{
    Profile profile(1.0);
    QVERIFY(!profile.insertValue(QVariant(), 3));
    QVERIFY(!profile.insertValue(1, QStringLiteral("x")));
    QVERIFY(!profile.insertValue(1, std::numeric_limits<double>::quiet_NaN()));
    QVERIFY(!profile.insertValue(1, std::numeric_limits<double>::infinity()));
    QVERIFY(!profile.insertValue(1, 1e300));
    // One past the highest index with a width of 1, the nearest whole position that is refused.
    QVERIFY(!profile.insertValue(1, algo::DbxDistributionFilter::MaxBoxIndex + 1.0));
    QVERIFY(profile.insertValue(1, -3.5));
    profile.flushValue();
    // Rounding down takes -3.5 to box -4, not -3. It is the only box, so the refused readings
    // opened none.
    QCOMPARE(profile.boxes, QStringList{"-4=1"});
}

QTEST_GUILESS_MAIN(tst_DbxDistributionFilter)
#include "tst_dbxdistributionfilter.moc"
