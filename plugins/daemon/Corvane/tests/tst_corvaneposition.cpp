// Head position, databox and events of an instance; the two-value and the
// balanced profile publications; an instance whose board is missing; and
// scans reaching the profiles on a simulated board.
#include <QtTest>

#include "balancedsubscription.h"
#include "corvanerig.h"
#include "corvanesubscription.h"

#include <QElapsedTimer>
#include <QTimer>

#include <memory>

using namespace corvanetest;
using namespace tarntest;

namespace {
void write(const QString &name, const QVariant &v, const QString &tag = QStringLiteral("browser"))
{
    Subscription s(name);
    s.Update(v, 0, QVariant(tag));
}

QVariantList listOf(const ZentVArray &values)
{
    QVariantList out;
    for (const QVariant &v : values)
        out << v;
    return out;
}
} // namespace

class tst_CorvanePosition : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { useRetentionStore(); }
    void missingBoardKeepsServing();
    void databoxOfTheCalibratedPosition();
    void headPositionFromOutside();
    void eventsWithoutMeaning();
    void twoValuePublications();
    void balancedProfile();
    void scansReachTheProfiles();
};

void tst_CorvanePosition::missingBoardKeepsServing()
{
    StatusLog status;
    PluginRig rig;
    CorvaneSpur *spur = rig.load(QStringLiteral("gone."), {"IOADDRESS=310"});
    QVERIFY(!spur->boardOpen());
    QCOMPARE(status.errors(),
             QStringList{QStringLiteral("Corvane gone.: DMM-32 board at 0x310 (interrupt 7) could not be opened: "
                                        "no board driver installed")});
    QCOMPARE(status.messages(), QStringList{QStringLiteral("Corvane Started")});
    QVERIFY(GetAllPublicationNames().contains(QStringLiteral("gone.Mapped.ADC.32")));
    // Its settings still work.
    ChangeLog head(QStringLiteral("gone.CurrentHeadDataBoxPosition"));
    write(QStringLiteral("gone.DataboxSlope"), 3.0);
    QCOMPARE(head.count(QStringLiteral("real")), 1);

    // A board at another address than the one configured.
    SimulatedBoard board(DSC_DMM32, 0x300, 7);
    board.install();
    CorvaneSpur *elsewhere = rig.load(QStringLiteral("else."), {"IOADDRESS=310"});
    QVERIFY(!elsewhere->boardOpen());
    QVERIFY2(status.errors().last().startsWith(
                 QStringLiteral("Corvane else.: DMM-32 board at 0x310 (interrupt 7) could not be opened: board error 20 ")),
             qPrintable(status.errors().last()));
    QCOMPARE(board.calls(SimulatedBoard::HookCall), 0);
}

void tst_CorvanePosition::databoxOfTheCalibratedPosition()
{
    PluginRig rig;
    CorvaneSpur *spur = rig.load(QStringLiteral("pos."));
    ChangeLog databox(QStringLiteral("pos.CurrentDataBox"));
    ChangeLog head(QStringLiteral("pos.CurrentHeadDataBoxPosition"));

    // Uncalibrated: only the head position, tagged "real".
    spur->Counter = 10.0;
    write(QStringLiteral("pos.DataboxSlope"), 2.0);
    QCOMPARE(databox.count(), 0);
    QCOMPARE(head.count(), 1);
    QCOMPARE(head.last().tag, QStringLiteral("real"));
    QCOMPARE(head.last().values.at(0).toDouble(), 10.0);
    QCOMPARE(values(QStringLiteral("pos.CurrentDataBox")), (QVariantList{0.0, 0.0}));

    // Calibrated, slope 2, intercept -50: 10 mm gives databox 0 (not -30), 40 mm 30.
    spur->Calibrated = true;
    write(QStringLiteral("pos.DataboxIntercept"), -50);
    QCOMPARE(databox.last().values.at(0).toDouble(), 0.0);
    QCOMPARE(databox.last().tag, QStringLiteral("local"));
    QCOMPARE(spur->_databox, 0.0);
    spur->Counter = 40.0;
    write(QStringLiteral("pos.PresetOffset.mm"), 5);
    QCOMPARE(databox.last().values.at(0).toDouble(), 30.0);
    // Written at every settings change, also when unchanged; only entry 0.
    const int before = databox.count();
    write(QStringLiteral("pos.DataboxSlope"), 2.0);
    QCOMPARE(databox.count(), before + 1);
    QCOMPARE(databox.last().index, 0);
    QCOMPARE(databox.last().count, 1);
    QCOMPARE(head.last().values.at(0).toDouble(), 40.0);
    QCOMPARE(head.count(QStringLiteral("real")), head.count());
}

void tst_CorvanePosition::headPositionFromOutside()
{
    PluginRig rig;
    CorvaneSpur *spur = rig.load(QStringLiteral("out."));
    ChangeLog head(QStringLiteral("out.CurrentHeadDataBoxPosition"));
    write(QStringLiteral("out.CurrentHeadDataBoxPosition"), 123.5, QStringLiteral("local"));
    QCOMPARE(spur->Counter.value(), 123.5);
    QCOMPARE(head.count(), 1); // the write itself, nothing after it
    write(QStringLiteral("out.CurrentHeadDataBoxPosition"), 7.0, QStringLiteral("real"));
    QCOMPARE(spur->Counter.value(), 123.5);
    // The next settings change republishes the position taken.
    write(QStringLiteral("out.DataboxIntercept"), 1);
    QCOMPARE(head.last().values.at(0).toDouble(), 123.5);
    QCOMPARE(head.last().tag, QStringLiteral("real"));

    // Increment and invert settings reach the instance.
    write(QStringLiteral("out.TacPulseUnitIncrement"), 0.25);
    QCOMPARE(spur->UnitIncrement.value(), 0.25);
    write(QStringLiteral("out.InvertDirectionToCalibrate"), true);
    QVERIFY(spur->CalDirection.value());
}

void tst_CorvanePosition::eventsWithoutMeaning()
{
    PluginRig rig;
    CorvaneSpur *spur = rig.load(QStringLiteral("evt."));
    ChangeLog head(QStringLiteral("evt.CurrentHeadDataBoxPosition"));
    ChangeLog databox(QStringLiteral("evt.CurrentDataBox"));
    DebugLines debug;
    spur->Calibrated = true;
    for (int n : {36, 33, 31, 40, 100})
        spur->SlotUserDataEventOccured(n, 0, 1, QVariant(QStringLiteral("browser")));
    QCOMPARE(debug.lines(), (QStringList{"user data 36", "user data 33", "user data 31", "user data 40",
                                         "user data 100"}));
    QCOMPARE(head.count(), 0);
    QCOMPARE(databox.count(), 0);
    QCOMPARE(spur->UnitIncrement.value(), 1.0);
    // 38 reaching the settings slot recomputes.
    spur->SlotUserDataEventOccured(38, 0, 1, QVariant());
    QCOMPARE(head.count(), 1);
}

void tst_CorvanePosition::twoValuePublications()
{
    std::unique_ptr<CorvaneSubscription> s(
        new Attached<CorvaneSubscription>(QStringLiteral("two.Value"), QStringLiteral("A value"), nullptr, false));
    ChangeLog log(QStringLiteral("two.Value"));
    QCOMPARE(values(QStringLiteral("two.Value")), QVariantList{QStringLiteral("A value")});

    struct Step
    {
        QVariant v;
        bool published;
        QVariantList after;
    };
    const Step steps[] = {
        {5, true, {5, 5}},     // fewer than two entries: [v, v]
        {5, false, {5, 5}},    // the current value: nothing
        {6, true, {6, 5}},
        {6.0, false, {6, 5}},  // equal as a number
        {7, true, {7, 6}},
    };
    for (const Step &step : steps) {
        const int before = log.count();
        QCOMPARE(s->SetValue(step.v), step.published);
        QCOMPARE(log.count(), before + (step.published ? 1 : 0));
        QCOMPARE(values(QStringLiteral("two.Value")), step.after);
    }
    QCOMPARE(log.last().tag, QStringLiteral("local"));
    // Entries from 2 on pass through.
    Subscription outside(QStringLiteral("two.Value"));
    outside.Update(ZentVArray{7, 6, QStringLiteral("x"), 9}, 0, QVariant(QStringLiteral("browser")));
    QVERIFY(s->SetValue(8));
    QCOMPARE(values(QStringLiteral("two.Value")), (QVariantList{8, 7, QStringLiteral("x"), 9}));

    // SetValueAndTestMS: true only when the value changed and the one it
    // replaced had lasted longer than the limit.
    QElapsedTimer lasted;
    lasted.start();
    while (lasted.elapsed() < 80)
        QTest::qWait(10);
    QVERIFY(s->SetValue(9));            // 8 lasted about 80 ms
    QVERIFY(s->TimeSinceChanges() >= 80);
    QVERIFY(s->SetValueAndTestMS(10, 40));  // 9 replaced 8, which had lasted more than 40 ms
    QVERIFY(!s->SetValueAndTestMS(11, 40)); // 10 replaced 9 at once
    QCOMPARE(values(QStringLiteral("two.Value")).at(0), QVariant(11));
    QVERIFY(!s->SetValueAndTestMS(11, -1)); // unchanged
    QVERIFY(s->SetValueAndTestMS(12, -1));
}

void tst_CorvanePosition::balancedProfile()
{
    PluginRig rig;
    CorvaneSpur *spur = rig.load(QStringLiteral("bal."), {"device=none"});
    spur->CurrentDirection = 0;
    std::unique_ptr<BalancedSubscription> p(
        new Attached<BalancedSubscription>(spur, QStringLiteral("bal.Profile"), QStringLiteral("Profile")));
    ChangeLog log(QStringLiteral("bal.Profile"));
    QCOMPARE(p->LastDir, 0);

    // At or below 0: false, nothing changes.
    QVERIFY(!p->insertValue(1.0, 0.0));
    QVERIFY(!p->insertValue(1.0, -2.0));
    QCOMPARE(p->lastDBX, 1.0);
    QVERIFY(p->forward());

    // 5, 6, 7 and 6 turn the filter.
    QVERIFY(p->insertValue(1.0, 5.0));
    QVERIFY(p->forward());
    QVERIFY(p->insertValue(2.0, 6.0));
    QVERIFY(p->insertValue(3.0, 7.0));
    QVERIFY(p->insertValue(4.0, 6.0));
    QVERIFY(!p->forward());
    QCOMPARE(p->lastDBXIndex, 6);
    QCOMPARE(listOf(p->nowValues).mid(5, 3), (QVariantList{1.0, 2.0, 3.0}));

    // A change of the direction bit publishes the profile, then zeroes it.
    QCOMPARE(log.count(), 0);
    spur->CurrentDirection = 1;
    QVERIFY(p->insertValue(5.0, 5.0));
    QCOMPARE(log.count(), 1);
    QCOMPARE(log.last().tag, QStringLiteral("local"));
    QCOMPARE(log.last().values.mid(5, 3), (QVariantList{1.0, 2.0, 3.0}));
    // Zeroed; box 6, pending across the turn of the bit, lands in the new pass.
    QVariantList zeroed;
    for (int i = 0; i < 15; ++i)
        zeroed << QVariant(i == 6 ? 4.0 : 0.0);
    QCOMPARE(listOf(p->nowValues), zeroed);
    QVERIFY(p->insertValue(5.0, 4.0));
    QCOMPARE(log.count(), 1);
    spur->CurrentDirection = 0;
    QVERIFY(p->insertValue(0.0, 4.5));
    QCOMPARE(log.count(), 2);

    // Growth: 512 on an empty profile makes 522 entries; 513 is ignored.
    std::unique_ptr<BalancedSubscription> wide(
        new Attached<BalancedSubscription>(spur, QStringLiteral("bal.Wide"), QStringLiteral("Profile")));
    wide->interpolatedValue(7.5, 512);
    QCOMPARE(wide->nowValues.size(), 522);
    QVERIFY(!wide->nowValues.at(0).isValid());
    QVERIFY(!wide->nowValues.at(511).isValid());
    QCOMPARE(wide->nowValues.at(512), QVariant(7.5));
    QCOMPARE(wide->nowValues.at(513), QVariant(0.0));
    QCOMPARE(wide->nowValues.at(521), QVariant(0.0));
    QCOMPARE(wide->currentDBXIndex, 512);
    wide->interpolatedValue(1.0, 513);
    wide->interpolatedValue(1.0, -1);
    QCOMPARE(wide->nowValues.size(), 522);
    QCOMPARE(wide->currentDBXIndex, 512);
}

void tst_CorvanePosition::scansReachTheProfiles()
{
    SimulatedBoard board(DSC_DMM32, 0x300, 7);
    board.install();
    for (int i = 0; i < 32; ++i)
        board.setVolts(i, SimulatedBoard::volts(DSCSAMPLE(256 * i)));
    PluginRig rig;
    CorvaneSpur *spur = rig.load(QStringLiteral("run."), {"CYCLETIME=20"});
    QVERIFY(spur->boardOpen());
    ChangeLog channel(QStringLiteral("run.SingleEnded.ADC.32"));
    ChangeLog profile(QStringLiteral("run.Mapped.ADC.4"));
    ChangeLog head(QStringLiteral("run.CurrentHeadDataBoxPosition"));
    ChangeLog calibrated(QStringLiteral("run.TacCalibratedState"));
    QVERIFY(channel.waitFor([](const Change &c) { return c.values.at(0).toDouble() == 31 * 256 * 10.0 / 32768; }));

    // The scans run on the timer: they keep coming, never faster than its
    // rate (20 ms, 50 a second, not the default 10 ms). A busy machine only
    // makes them fewer, so the lower bound is wide.
    const int scans = board.calls(SimulatedBoard::ScanCall);
    QElapsedTimer window;
    window.start();
    QTest::qWait(1000);
    const double rate = (board.calls(SimulatedBoard::ScanCall) - scans) * 1000.0 / window.elapsed();
    QVERIFY2(rate > 3 && rate <= 60, qPrintable(QString::number(rate)));

    // Calibrate at the preset (200 mm) with 0.1 databox per mm: databox 20.
    write(QStringLiteral("run.DataboxSlope"), 0.1);
    QVERIFY(board.pulses({{0, false}, {0, true}}));
    QVERIFY(calibrated.waitFor([](const Change &c) { return c.values.at(0) == QVariant(true); }));
    QVERIFY(head.waitFor([](const Change &c) { return c.values.at(0).toDouble() == 200.0; }));
    QCOMPARE(head.last().tag, QStringLiteral("real"));
    // The first direction bit published the empty profile.
    profile.clear();
    // Travel 30 mm forward, one pulse each few scans, then turn.
    for (int step = 0; step < 30; ++step) {
        QVERIFY(board.pulses({{0, false}}));
        const int seen = board.calls(SimulatedBoard::ScanCall);
        QVERIFY(waitUntil([&] { return board.calls(SimulatedBoard::ScanCall) >= seen + 1; }));
    }
    QCOMPARE(profile.count(), 0);
    QVERIFY(board.pulses({{1, false}}));
    QVERIFY(profile.waitForCount(1));
    // Databoxes 20 to 23 hold channel 4's volts.
    const QVariantList published = profile.last().values;
    QVERIFY2(published.size() >= 24, qPrintable(QString::number(published.size())));
    for (int box = 20; box <= 22; ++box)
        QCOMPARE(published.at(box).toDouble(), 3 * 256 * 10.0 / 32768);
}

QTEST_GUILESS_MAIN(tst_CorvanePosition)
#include "tst_corvaneposition.moc"
