// The plugin on the simulated U6: its names, defaults and descriptions, the
// head position and databox following the motion, the settings' events, the
// learned preset, and the plugin file loaded as the host loads it.
#include <QtTest>

#include "pluginrun.h"
#include "publicationregistration.h"
#include "tamrickrig.h"

#include <cmath>

using namespace tamricktest;
using namespace tarntest;

namespace {
const QVariant browser()
{
    return QVariant(QStringLiteral("browser"));
}

QString descriptionOf(const QString &name)
{
    Subscription s(name);
    return s.getPublication()->description();
}
} // namespace

// Each test function loads its instances under a name prefix no other test uses, so their
// publications cannot be mixed up. Qt Test calls publishesItsNames() once for each row of its
// _data() slot.
class tst_TamrickPlugin : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { useShortPauses(); }
    void publishesItsNames_data();
    void publishesItsNames();
    void prefixLineAndSecondLoad();
    void headPositionAndDataboxFollowTheMotion();
    void settingsReachTheThread();
    void standardisationSequence();
    void cycleTimeBelowThreeIsRaised();
    void learnedPresetComesBackTaggedReal();
    void pluginFileAsTheHostLoadsIt();
};

// The value column is a QVariant because the type is checked too: 128.0 stands for a double and 3
// for an int. Descriptions are compared character by character, so a text reworded in the plugin
// has to be reworded here as well.
void tst_TamrickPlugin::publishesItsNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("description");
    QTest::newRow("calibrated") << "opps.CalibratedToPreset" << QVariant(false)
                                << "Calibrated State to Preset Position";
    QTest::newRow("databoxes") << "opps.FixedNumDataBoxes" << QVariant(128.0)
                               << "Fixed Number of DataBoxes Possible DBX";
    QTest::newRow("first") << "opps.PositionFirstDataBox" << QVariant(1.0) << "Positions Of DBX 1";
    QTest::newRow("last") << "opps.PositionLastDataBox" << QVariant(10.0) << "Positions Of Last DBX";
    QTest::newRow("direction") << "opps.DirectionToCalibrate" << QVariant(0.0)
                               << "Scanning Direction to accept Preset Switch as calibated";
    QTest::newRow("increment") << "opps.TacPulseUnitIncrement" << QVariant(1.0)
                               << "Scanning Tacho Pulse Unit Increment";
    QTest::newRow("preset") << "opps.PresetOffset.mm" << QVariant(0.0)
                            << "Scanning Preset Position MM, if set to -1, then Tolv home position is working as "
                               "preset, otherwise it is the preset determined by measurement";
    QTest::newRow("home") << "opps.LowerHomePosition.mm" << QVariant(0.0) << "Scanner Home Position MM";
    QTest::newRow("standardizing") << "opps.ScannerStandardizing" << QVariant(0) << "";
    QTest::newRow("cycle time") << "opps.Labjack6.AdcCycleTime" << QVariant(3) << "ADC Cycle Time";
    // An invalid QVariant marks a publication whose value is not checked; publishesItsNames() then
    // compares just the name and the description.
    QTest::newRow("profile") << "opps.Labjack6MappedAdc.13" << QVariant() << "";
    QTest::newRow("channel") << "opps.LabjackAdc.0" << QVariant() << "";
    QTest::newRow("line 3") << "opps.Tamrick-FIO03.3.input" << QVariant() << "";
    QTest::newRow("line 19") << "opps.Tamrick-FIO19.19.output" << QVariant(0) << "";
    QTest::newRow("line names") << "Tamrick.IO.NameFor" << QVariant("opps.Tamrick.IO.Quad")
                                << "Names For Subscriptions, should the defaults not be desired, it was felt Tolv "
                                   "user would not want to #define names so it could be done here. PLEASE IF "
                                   "POSSIBLE TRY TO USE THE DEFAILTS AND NOT MEDDLE HERE";
}

void tst_TamrickPlugin::publishesItsNames()
{
    QFETCH(QString, name);
    QFETCH(QVariant, value);
    QFETCH(QString, description);
    PluginRig rig;
    rig.load(QString());
    QVERIFY2(GetAllPublicationNames().contains(name), qPrintable(name));
    Subscription s(name);
    if (value.isValid()) {
        QCOMPARE(s.getSnglValue(0), value);
        // Equal values are not enough here: QVariant converts between numeric types when
        // comparing, so an int 3 would equal a double 3.0. The type check tells them apart.
        QCOMPARE(s.getSnglValue(0).type(), value.type());
    }
    QCOMPARE(descriptionOf(name), description);
}

// Takes one plugin object through its whole life: loaded as id 7 by the rig, loaded again as 8
// while running, and loaded as 9 after its unload. The two logs exist before the first load, so
// they also hold what is published and reported during it.
void tst_TamrickPlugin::prefixLineAndSecondLoad()
{
    StatusLog log;
    ChangeLog head(QStringLiteral("scan.HeadPosition.mm"));
    PluginRig rig;
    rig.u6.setCount(40); // 10 mm: the last databox
    rig.load(QStringLiteral("X"), {QStringLiteral("PREFIX=scan")});
    QCOMPARE(rig.plugin->RequestLocalPluginDesc(), QStringLiteral("General Tamrick Equipment"));
    // The mapping puts 1 mm on databox 1 and 10 mm on databox 128: slope (128 - 1) / (10 - 1),
    // about 14.11, and intercept 1 - 14.11 * 1. The 40 counts give 40 / 4 = 10 mm, which is why
    // databox 128 is awaited further down.
    QCOMPARE(rig.plugin->getSlope(), 127.0 / 9.0);
    QCOMPARE(rig.plugin->getIntercept(), 1.0 - 127.0 / 9.0);

    Subscription names(QStringLiteral("Tamrick.IO.NameFor"));
    const ZentVArray entries = names.RequestAllValues(0);
    QCOMPARE(entries.size(), 20);
    QCOMPARE(entries.at(2).toString(), QStringLiteral("scan.Tamrick.IO.FramePreset"));
    QCOMPARE(entries.at(7).toString(), QStringLiteral("scan.Tamrick-FIO07.7.input"));
    QCOMPARE(entries.at(8).toString(), QStringLiteral("scan.Tamrick-FIO08.8.output"));
    QVERIFY(!GetAllPublicationNames().contains(QStringLiteral("X.HeadPosition.mm")));

    // -1e11 at load, then the thread's position.
    QVERIFY(waitUntil([&] { return head.count() >= 2; }));
    QCOMPARE(head.changes().at(0).values.at(0).toDouble(), -1.0e11);
    Subscription databox(QStringLiteral("scan.CurrentDataboxNo"));
    QVERIFY(waitUntil([&] { return std::fabs(databox.getSnglValue(0).toDouble() - 128.0) < 1e-9; }));
    QCOMPARE(log.messages(), QStringList{QStringLiteral("LabJack U6 Started")});

    // A second load of the same object changes nothing; it is told in
    // "Errors" and marked as not started.
    rig.plugin->load(8, QStringLiteral("Y"), QStringLiteral("Tamrick"), ZentVArray());
    settle(50);
    QCOMPARE(rig.u6.calls(SimulatedU6::OpenCall), 1);
    QCOMPARE(log.messages().size(), 1);
    QVERIFY(!GetAllPublicationNames().contains(QStringLiteral("Y.HeadPosition.mm")));
    QCOMPARE(log.errors(), QStringList{QStringLiteral("Tamrick: instance \"Y\" is not started, the plugin already runs "
                                                      "instance \"X\"")});
    QVERIFY(rig.plugin->startFailed(8));
    QVERIFY(!rig.plugin->startFailed(7));
    // Nor does an unload of another id.
    rig.plugin->unload(8);
    QVERIFY(rig.thread() != nullptr);
    // After the instance has run, the object starts no other.
    rig.plugin->unload(7);
    rig.plugin->load(9, QStringLiteral("Z"), QStringLiteral("Tamrick"), ZentVArray());
    QVERIFY(rig.plugin->startFailed(9));
    QCOMPARE(rig.u6.calls(SimulatedU6::OpenCall), 1);
    QCOMPARE(log.errors().size(), 2);
    QVERIFY2(log.errors().at(1).startsWith(QStringLiteral("Tamrick: instance \"Z\" is not started, the plugin ran an "
                                                          "instance in this process already")),
             qPrintable(log.errors().at(1)));
}

// The sweep reaches beyond both mapped ends, and the databox is expected to follow without a
// limit: 0 mm gives 1 - 127 / 9, about -13.1, and 12 mm gives about 156.2. Both logs are set up
// before the load, so the first head entry is the one written at load.
void tst_TamrickPlugin::headPositionAndDataboxFollowTheMotion()
{
    ChangeLog head(QStringLiteral("M.HeadPosition.mm"));
    ChangeLog databox(QStringLiteral("M.CurrentDataboxNo"));
    PluginRig rig;
    rig.u6.setSweep(0, 48, 0.5); // 0 to 12 mm
    rig.load(QStringLiteral("M"));
    QVERIFY(waitUntil([&] { return rig.u6.reversals() >= 2; }, 20000));
    // Unloading ends the writes, so the two lists below are final and can be matched by index.
    rig.unload();

    const auto heads = head.changes();
    const auto boxes = databox.changes();
    QVERIFY(heads.size() > 20);
    double lowest = 1e9;
    double highest = -1e9;
    // Each head position after the first comes with its databox.
    QCOMPARE(boxes.size(), heads.size() - 1);
    for (int i = 1; i < heads.size(); ++i) {
        QCOMPARE(heads.at(i).tag, QStringLiteral("local"));
        QCOMPARE(boxes.at(i - 1).tag, QStringLiteral("local"));
        const double x = heads.at(i).values.at(0).toDouble();
        QCOMPARE(boxes.at(i - 1).values.at(0).toDouble(), x * 127.0 / 9.0 + 1.0 - 127.0 / 9.0);
        QVERIFY(x >= 0.0 && x <= 12.0);
        lowest = qMin(lowest, x);
        highest = qMax(highest, x);
    }
    QVERIFY2(lowest < 1.0 && highest > 11.0, qPrintable(QStringLiteral("%1 %2").arg(lowest).arg(highest)));
}

// The thread's fields are checked directly after each Update(), so the plugin has to pass a
// setting on before Update() returns. Zeroing the counter is different: the thread does it in its
// next cycle, so those checks wait.
void tst_TamrickPlugin::settingsReachTheThread()
{
    PluginRig rig;
    rig.load(QStringLiteral("E"));
    ProcessThread *thread = rig.thread();
    QVERIFY(thread);
    Subscription preset(QStringLiteral("E.PresetOffset.mm"));
    Subscription home(QStringLiteral("E.LowerHomePosition.mm"));
    Subscription increment(QStringLiteral("E.TacPulseUnitIncrement"));
    Subscription direction(QStringLiteral("E.DirectionToCalibrate"));
    Subscription count(QStringLiteral("E.FixedNumDataBoxes"));
    Subscription first(QStringLiteral("E.PositionFirstDataBox"));
    Subscription last(QStringLiteral("E.PositionLastDataBox"));
    auto zeroings = [&] { return rig.u6.calls(SimulatedU6::PresetCountCall); };

    // 32: the preset, the calibration cleared and the count zeroed in the next cycle.
    int before = zeroings();
    thread->Calibrated = true;
    preset.Update(QVariant(50.0), 0, browser());
    QCOMPARE(thread->PresetPositionMM.value().toDouble(), 50.0);
    QVERIFY(!thread->Calibrated.value());
    QVERIFY(waitUntil([&] { return zeroings() == before + 1; }));
    // ... but not when it comes tagged "real".
    thread->Calibrated = true;
    // The plugin publishes a learned preset under this same name, tagged "real". Taken for a
    // setting, it would clear the calibration that was just reached; here neither the 50 mm nor
    // the calibration may change.
    preset.Update(QVariant(70.0), 0, QVariant(QStringLiteral("from real scanner")));
    QCOMPARE(thread->PresetPositionMM.value().toDouble(), 50.0);
    QVERIFY(thread->Calibrated.value());

    // 36: a new home position; the same one only asks for zeroing, which a calibrated thread ignores.
    before = zeroings();
    home.Update(QVariant(12.0), 0, browser());
    QCOMPARE(thread->HomePositionMM.value().toDouble(), 12.0);
    QVERIFY(!thread->Calibrated.value());
    QVERIFY(waitUntil([&] { return zeroings() == before + 1; }));
    thread->Calibrated = true;
    home.Update(QVariant(12.0), 0, browser());
    QVERIFY(thread->Calibrated.value());
    // Once AlignAtHome has gone false, a cycle has dealt with the request. Only after that does an
    // unchanged number of zeroings prove that the calibrated thread ignored it.
    QVERIFY(waitUntil([&] { return !thread->AlignAtHome.value(); }));
    QCOMPARE(zeroings(), before + 1);

    // 37 and 39.
    increment.Update(QVariant(0.25), 0, browser());
    QCOMPARE(thread->UnitIncrement.value(), 0.25);
    QVERIFY(!thread->Calibrated.value());
    thread->Calibrated = true;
    direction.Update(QVariant(1.0), 0, browser());
    QVERIFY(thread->CalDirection.value());
    QVERIFY(!thread->Calibrated.value());

    // 41-43: 101 databoxes from 0 mm to 50 mm.
    count.Update(QVariant(101), 0, browser());
    first.Update(QVariant(0.0), 0, browser());
    last.Update(QVariant(50.0), 0, browser());
    // Slope (101 - 1) / (50 - 0) = 2 and intercept 1 - 2 * 0 = 1, so 0 mm is databox 1 and 50 mm
    // is databox 101.
    QCOMPARE(rig.plugin->getSlope(), 2.0);
    QCOMPARE(rig.plugin->getIntercept(), 1.0);
    // Equal first and last keep the mapping.
    first.Update(QVariant(50.0), 0, browser());
    // With first and last both at 50 mm the divisor 50 - 50 would be zero; the slope of 2 from
    // before has to stay.
    QCOMPARE(rig.plugin->getSlope(), 2.0);
}

// Writing 1 to ScannerStandardizing starts gathering, writing 0 ends it and publishes one mean per
// channel in AdcStandardizeArray. Both writes publish the array even when nothing was gathered; it
// then has a count of 0.
void tst_TamrickPlugin::standardisationSequence()
{
    PluginRig rig;
    rig.u6.setChannels([](int channel, double) { return channel * 0.5; });
    rig.load(QStringLiteral("S"));
    ChangeLog array(QStringLiteral("S.AdcStandardizeArray"));
    ChangeLog channel(QStringLiteral("S.LabjackAdc.13"));
    Subscription standardizing(QStringLiteral("S.ScannerStandardizing"));
    QCOMPARE(array.subscription().RequestAllValues(0).size(), 14);
    // Channel 13 is simulated as 13 * 0.5 = 6.5. Waiting for it makes sure that readings have
    // arrived before gathering starts, so no start value can pull the means down.
    QVERIFY(waitUntil([&] { return channel.subscription().getSnglValue(0).toDouble() == 6.5; }));

    // 1: what was gathered so far (nothing), and a fresh start.
    standardizing.Update(QVariant(1), 0, browser());
    QCOMPARE(array.count(), 1);
    QCOMPARE(array.changes().at(0).count, 0);
    channel.clear();
    QVERIFY(waitUntil([&] { return channel.count() >= 10; }));
    // 0: the mean of every tick in between.
    standardizing.Update(QVariant(0), 0, browser());
    QCOMPARE(array.count(), 2);
    const QVariantList means = array.changes().at(1).values;
    QCOMPARE(means.size(), 14);
    for (int i = 0; i < 14; ++i)
        QCOMPARE(means.at(i).toDouble(), i * 0.5);
    QCOMPARE(array.changes().at(1).tag, QStringLiteral("local"));
    // Nothing gathered while not standardising.
    standardizing.Update(QVariant(0), 0, browser());
    QCOMPARE(array.changes().at(2).count, 0);
}

// The message log is opened after the load and therefore misses "LabJack U6 Started". It has to
// hold exactly two messages, one for the 1 written here and one for the 3 that the plugin puts in
// its place.
void tst_TamrickPlugin::cycleTimeBelowThreeIsRaised()
{
    PluginRig rig;
    rig.load(QStringLiteral("C"));
    StatusLog log;
    Subscription cycle(QStringLiteral("C.Labjack6.AdcCycleTime"));
    ChangeLog channel(QStringLiteral("C.LabjackAdc.0"));
    cycle.Update(QVariant(1), 0, browser());
    QCOMPARE(cycle.getSnglValue(0).toInt(), 3);
    QCOMPARE(log.messages(), (QStringList{QStringLiteral("ADC Cycle Changed"), QStringLiteral("ADC Cycle Changed")}));
    // A longer cycle slows the channel writes down.
    cycle.Update(QVariant(200), 0, browser());
    // Dropping the writes so far leaves those made at the new pace: 700 / 200 gives 3 or 4, and
    // the range of 2 to 5 allows for one more or less at the edges. At a cycle time of 3 there
    // would be far more.
    channel.clear();
    settle(700);
    QVERIFY2(channel.count() >= 2 && channel.count() <= 5, qPrintable(QString::number(channel.count())));
}

// A preset of -1 asks the thread to measure the preset at the switch. The -1 goes out before the
// switch window and the sweep are set, because with the default preset of 0 the first hit would
// calibrate without learning a position.
void tst_TamrickPlugin::learnedPresetComesBackTaggedReal()
{
    PluginRig rig;
    rig.load(QStringLiteral("L"));
    ProcessThread *thread = rig.thread();
    ChangeLog preset(QStringLiteral("L.PresetOffset.mm"));
    Subscription calibrated(QStringLiteral("L.CalibratedToPreset"));
    preset.subscription().Update(QVariant(-1), 0, browser());
    rig.u6.setSwitchWindow(40, 60);
    rig.u6.setSweep(0, 100, 1);
    QVERIFY(waitUntil([&] { return calibrated.getSnglValue(0).toBool(); }));
    QVERIFY(waitUntil([&] { return preset.count() >= 2; }));
    const double learned = thread->PresetPositionMM.value().toDouble();
    // The switch is closed from count 40 to 60, which is 10 to 15 mm at 4 counts per mm with home
    // at 0.
    QVERIFY2(learned >= 10.0 && learned <= 15.0, qPrintable(QString::number(learned)));
    const Change back = preset.changes().at(1);
    QCOMPARE(back.tag, QStringLiteral("real"));
    QCOMPARE(back.values.at(0).toDouble(), learned);
    // The plugin's own event left the calibration alone.
    settle(50);
    QVERIFY(thread->Calibrated.value());
    QCOMPARE(preset.count(), 2);
}

// Unlike the other tests, this one loads the built plugin file through its loader. The simulated
// U6 is installed and set to 20 counts, 20 / 4 = 5 mm, before that, and is declared before the run
// so that it is destroyed after it.
void tst_TamrickPlugin::pluginFileAsTheHostLoadsIt()
{
    SimulatedU6 u6;
    u6.install();
    u6.setCount(20);
    // The file's thread keeps the device's own waits: about 2 s before the
    // lines are built, up to 2 s more before the cycles start.
    QElapsedTimer took;
    took.start();
    PluginRun run(QStringLiteral("H"), PluginRun::pluginFile(QStringLiteral("Tamrick")),
                  {QStringLiteral("PREFIX=host")});
    QVERIFY2(run.isStarted(), qPrintable(run.errorString()));
    QVERIFY2(took.elapsed() < 4500, qPrintable(QString::number(took.elapsed())));
    QCOMPARE(run.loader().metaData().value(QStringLiteral("IID")).toString(),
             QStringLiteral(" Tamrick.PluginClass. Tamrick/1.0"));
    QCOMPARE(run.loader().pluginName(), QStringLiteral("Tamrick"));
    Subscription head(QStringLiteral("host.HeadPosition.mm"));
    QVERIFY(waitUntil([&] { return head.getSnglValue(0).toDouble() == 5.0; }, 8000));
    took.restart();
    run.stop();
    QVERIFY2(took.elapsed() < 2500, qPrintable(QString::number(took.elapsed())));
    QCOMPARE(u6.calls(SimulatedU6::CloseCall), 1);
}

// Runs with a QCoreApplication, so no display is needed. The class is declared in this .cpp file,
// which is why its moc output is included after it.
QTEST_GUILESS_MAIN(tst_TamrickPlugin)
#include "tst_tamrickplugin.moc"
