// The databox profiles: the edge cases of one profile driven by hand (the
// plugin's thread gives the scan direction, cycle by cycle), where databoxes
// land, and the plugin's own profiles against simulated channels while the
// head sweeps back and forth.
#include <QtTest>

#include "adcmapping.h"
#include "tamrickrig.h"

#include <cmath>

using namespace tamricktest;
using namespace tarntest;

namespace {
const QVariant browser()
{
    return QVariant(QStringLiteral("browser"));
}

// A loaded plugin whose thread cycles only on the test's steps, and one
// profile of the test's own.
struct ProfileRig : PluginRig
{
    // The gate is closed before the load, so the thread cannot run a cycle the test did not ask
    // for, and waitIdle() lets it settle first. The log is opened after the profile exists, so its
    // count starts at 0 and takes in just what the test causes.
    explicit ProfileRig(int databoxes = 8)
    {
        u6.setGated(true);
        load(QStringLiteral("P"));
        u6.waitIdle();
        setDataboxes(databoxes);
        profile.reset(new AdcMapping(plugin.get(), QStringLiteral("P.Probe"), QVariant(QStringLiteral("NULL")), false));
        log.reset(new ChangeLog(QStringLiteral("P.Probe")));
    }
    // The log gives up its subscription before the profile goes, and both are gone before the base
    // class destructor runs, since the profile was built on the rig's plugin.
    ~ProfileRig()
    {
        log.reset();
        profile.reset();
    }
    void setDataboxes(double n)
    {
        Subscription count(QStringLiteral("P.FixedNumDataBoxes"));
        count.Update(QVariant(n), 0, browser());
    }
    // Rising counts give the direction bit 0, falling ones 1.
    void turn()
    {
        const double now = u6.absoluteCount();
        // Four counts, 1 mm, against the current direction are enough to flip the bit: with bit 0
        // at count 0 the step goes to -4 and the bit becomes 1.
        u6.runSteps({plugin->getDirectionBit() == 0 ? now - 4 : now + 4});
    }
    QVariantList published(int i) const { return log->changes().at(i).values; }

    std::unique_ptr<AdcMapping> profile;
    std::unique_ptr<ChangeLog> log;
};

QVariantList zerosWith(int n, const QMap<int, double> &set)
{
    QVariantList out;
    for (int i = 0; i < n; ++i)
        out << QVariant(set.value(i, 0.0));
    return out;
}

QVariantList listOf(const ZentVArray &values)
{
    QVariantList out;
    for (const QVariant &v : values)
        out << v;
    return out;
}
} // namespace

class tst_TamrickProfiles : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { useShortPauses(); }
    void returnPassKeepsUnreachedBoxes();
    void filterTurnsWithThePosition();
    void positionsAtOrBelowZero();
    void databoxCountChanges();
    void databoxesLandOneBelowTheirNumber_data();
    void databoxesLandOneBelowTheirNumber();
    void profilesFollowTheChannelsWhileSweeping();
};

// interpolatedValue() stores a value straight at an index and publishes nothing. The publication
// comes with the first insertValue() after a turn, even one whose position of 0 is refused. The
// stored values are not cleared in between, so a box missed on the way back keeps the value of the
// earlier pass.
void tst_TamrickProfiles::returnPassKeepsUnreachedBoxes()
{
    ProfileRig rig;
    AdcMapping &p = *rig.profile;
    p.interpolatedValue(3.5, 3);
    p.interpolatedValue(4.5, 4);
    p.interpolatedValue(5.5, 5);
    QCOMPARE(rig.log->count(), 0);
    rig.turn();
    QVERIFY(!p.insertValue(0.0, 0.0));
    QCOMPARE(rig.log->count(), 1);
    QCOMPARE(rig.log->changes().at(0).tag, QStringLiteral("local"));
    QCOMPARE(rig.published(0), zerosWith(8, {{3, 3.5}, {4, 4.5}, {5, 5.5}}));
    // Back over 5 and 4 only: 3 keeps its old value.
    p.interpolatedValue(50.0, 5);
    p.interpolatedValue(40.0, 4);
    rig.turn();
    p.insertValue(0.0, 0.0);
    QCOMPARE(rig.log->count(), 2);
    QCOMPARE(rig.published(1), zerosWith(8, {{3, 3.5}, {4, 40.0}, {5, 50.0}}));
    // No turn, no publication.
    p.insertValue(0.0, 0.0);
    QCOMPARE(rig.log->count(), 2);
}

// The motion is not stepped here, so forward() changes with the positions handed in alone: 5, 6, 7
// keep it true, 6 turns it false and 7.5 turns it back.
void tst_TamrickProfiles::filterTurnsWithThePosition()
{
    ProfileRig rig;
    AdcMapping &p = *rig.profile;
    QVERIFY(p.insertValue(1.0, 5.0));
    QVERIFY(p.forward());
    QVERIFY(p.insertValue(1.0, 6.0));
    QVERIFY(p.insertValue(1.0, 7.0));
    QVERIFY(p.forward());
    QVERIFY(p.insertValue(1.0, 6.0));
    QVERIFY(!p.forward());
    QCOMPARE(p.lastDBXIndex, 6);
    QCOMPARE(p.lastDBX, 6.0);
    QVERIFY(p.insertValue(1.0, 7.5));
    QVERIFY(p.forward());
    QCOMPARE(p.lastDBXIndex, 7);
}

void tst_TamrickProfiles::positionsAtOrBelowZero()
{
    ProfileRig rig;
    AdcMapping &p = *rig.profile;
    QVERIFY(p.insertValue(1.0, 4.0));
    QVERIFY(!p.insertValue(1.0, 0.0));
    QCOMPARE(p.lastDBX, 4.0);
    // The refused position leaves lastDBX at 4 but still counts for the direction: going from 4 to
    // 0 turns forward() to false.
    QVERIFY(!p.forward());
    QVERIFY(!p.insertValue(1.0, -3.0));
    QCOMPARE(p.lastDBX, 4.0);
}

void tst_TamrickProfiles::databoxCountChanges()
{
    ProfileRig rig(128);
    AdcMapping &p = *rig.profile;
    p.interpolatedValue(1.0, 100);
    QCOMPARE(p.nowValues.size(), 128);
    rig.setDataboxes(64);
    p.interpolatedValue(2.0, 10);
    // The new size starts from zeros: the 1.0 at index 100 is gone and just the new value is
    // there. Index 64 lies outside 0 to 63 and is ignored, so currentDBXIndex stays at 10.
    QCOMPARE(listOf(p.nowValues), zerosWith(64, {{10, 2.0}}));
    p.interpolatedValue(3.0, 64);
    QCOMPARE(p.currentDBXIndex, 10);

    // Below 1 nothing is stored; a count beyond a publication's room is capped.
    rig.setDataboxes(-1);
    p.interpolatedValue(4.0, 0);
    QCOMPARE(p.nowValues.size(), 64);
    rig.setDataboxes(1e9);
    // 1e9 databoxes are cut to 32768, so 32767 is the highest index that still takes a value.
    p.interpolatedValue(5.0, 32767);
    QCOMPARE(p.nowValues.size(), 32768);
    rig.turn();
    p.insertValue(0.0, 0.0);
    QCOMPARE(rig.log->count(), 1);
    const ZentVArray all = rig.profile->RequestAllValues(0);
    QCOMPARE(all.size(), 32768);
    QCOMPARE(all.at(32767).toDouble(), 5.0);
}

// A position is rounded to the nearest databox number, and the index is one less: 2.2 gives
// databox 2 and index 1. 8.5 rounds up to 9, beyond the 8 databoxes. An index of -1 means that
// nothing is stored.
void tst_TamrickProfiles::databoxesLandOneBelowTheirNumber_data()
{
    QTest::addColumn<double>("position");
    QTest::addColumn<int>("index");
    QTest::newRow("databox 1") << 1.0 << 0;
    QTest::newRow("lower edge of databox 1") << 0.5 << 0;
    QTest::newRow("below databox 1") << 0.4 << -1;
    QTest::newRow("databox 2") << 2.2 << 1;
    QTest::newRow("last databox") << 8.0 << 7;
    QTest::newRow("upper part of the last databox") << 8.45 << 7;
    QTest::newRow("beyond the last databox") << 8.5 << -1;
}

void tst_TamrickProfiles::databoxesLandOneBelowTheirNumber()
{
    QFETCH(double, position);
    QFETCH(int, index);
    ProfileRig rig;
    AdcMapping &p = *rig.profile;
    // True for 0.4 and 8.5 as well, although nothing is stored for them.
    QVERIFY(p.insertValue(7.0, position));
    // Ending the sweep hands the pending box on.
    p.flushValue();
    if (index < 0) {
        QVERIFY(p.justCleared);
        return;
    }
    QCOMPARE(listOf(p.nowValues), zerosWith(8, {{index, 7.0}}));
}

void tst_TamrickProfiles::profilesFollowTheChannelsWhileSweeping()
{
    // 16 databoxes over 1 mm to 16 mm: the databox number is the position.
    // The head sweeps from 0.5 mm to 16.5 mm at 1/16 mm a cycle.
    PluginRig rig;
    auto channel = [](int i, double count) { return 10.0 * i + 0.5 * (count / 4.0); };
    rig.u6.setChannels(channel);
    rig.u6.setCount(2);
    rig.u6.setSweep(2, 66, 0.25);
    rig.load(QStringLiteral("W"));
    for (const auto &setting : {qMakePair(QStringLiteral("W.FixedNumDataBoxes"), 16.0),
                                qMakePair(QStringLiteral("W.PositionFirstDataBox"), 1.0),
                                qMakePair(QStringLiteral("W.PositionLastDataBox"), 16.0)}) {
        Subscription s(setting.first);
        s.Update(QVariant(setting.second), 0, browser());
    }
    QCOMPARE(rig.plugin->getSlope(), 1.0);
    QCOMPARE(rig.plugin->getIntercept(), 0.0);

    std::vector<std::unique_ptr<ChangeLog>> logs;
    for (int i = 0; i < 14; ++i)
        logs.emplace_back(new ChangeLog(QStringLiteral("W.Labjack6MappedAdc.%1").arg(i)));
    // A full pass each way after the first turn, then a publication at the next.
    QVERIFY(waitUntil([&] { return rig.u6.reversals() >= 3; }, 30000));
    // Waiting for one more publication than there is now makes sure that the last entry was
    // written after the third turn.
    const int seen = logs.at(13)->count();
    QVERIFY(waitUntil([&] { return logs.at(13)->count() > seen; }, 10000));
    rig.unload();

    for (int i = 0; i < 14; ++i) {
        const QVariantList profile = logs.at(i)->changes().last().values;
        QCOMPARE(profile.size(), 16);
        for (int k = 1; k <= 16; ++k) {
            // At databox k the head is at k mm, count 4k, where channel i reads 10i + 0.5k;
            // channel 2 at databox 6 gives 23. Neighbouring databoxes differ by 0.5, so with a
            // tolerance of 0.3 a profile shifted by one databox fails.
            const double expected = channel(i, k * 4.0);
            const double got = profile.at(k - 1).toDouble();
            QVERIFY2(std::fabs(got - expected) < 0.3,
                     qPrintable(QStringLiteral("channel %1 databox %2: %3, expected %4")
                                    .arg(i)
                                    .arg(k)
                                    .arg(got)
                                    .arg(expected)));
        }
    }
}

QTEST_GUILESS_MAIN(tst_TamrickProfiles)
#include "tst_tamrickprofiles.moc"
