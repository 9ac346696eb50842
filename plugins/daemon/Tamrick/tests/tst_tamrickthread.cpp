// The acquisition thread on the simulated U6, run cycle by cycle: direction,
// position, calibration at the preset switch, the averaging of the analog
// inputs and the queued outputs.
#include <QtTest>

#include "tamrickrig.h"

using namespace tamricktest;

namespace {

// A thread of a plugin object that is not loaded, cycling only when the test
// gives the simulated U6 a step.
struct ThreadRig
{
    ThreadRig()
    {
        u6.install();
        u6.setGated(true);
        plugin.hDevice = openUSBConnection(-1);
        plugin.ThreadCommand = Tamrick::Run;
        thread = new ProcessThread(&plugin, true, false);
        thread->PresetPositionMM = QVariant(0.0);
    }
    ~ThreadRig()
    {
        plugin.ThreadCommand = Tamrick::End;
        u6.setGated(false);
        thread->wait(5000);
        delete thread;
    }
    // Runs one cycle per absolute count.
    bool steps(const QVector<double> &counts) { return u6.runSteps(counts); }
    bool step(double count) { return u6.runSteps({count}); }
    // Runs n cycles at the same place.
    bool hold(double count, int n) { return u6.runSteps(QVector<double>(n, count)); }

    SimulatedU6 u6;
    Tamrick plugin;
    ProcessThread *thread = nullptr;
};

} // namespace

class tst_TamrickThread : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { useShortPauses(); }
    void directionAndPosition_data();
    void directionAndPosition();
    void holdOffAfterCalibration();
    void learnedPresetZeroesOnceAndReadsBackExactly();
    void presetZeroOnlyCalibrates();
    void repeatedHitTolerance_data();
    void repeatedHitTolerance();
    void resetRequestOnlyWhileUncalibrated();
    void summerKeepsFiveNewest();
    void outputsOfOneLineWrittenInOrder();
};

void tst_TamrickThread::directionAndPosition_data()
{
    QTest::addColumn<double>("increment");
    QTest::addColumn<double>("home");
    QTest::addColumn<QVector<double>>("counts");
    QTest::addColumn<QVector<int>>("directions");
    QTest::addColumn<QVector<double>>("positions");
    // The first cycle compares with a count of 0; the bit is inverted.
    QTest::newRow("first positive count") << 1.0 << 0.0 << QVector<double>{4} << QVector<int>{0}
                                          << QVector<double>{1.0};
    QTest::newRow("first negative count") << 1.0 << 0.0 << QVector<double>{-8} << QVector<int>{1}
                                          << QVector<double>{-2.0};
    QTest::newRow("still keeps the direction")
        << 1.0 << 0.0 << QVector<double>{8, 8, 4, 4, 12} << QVector<int>{0, 0, 1, 1, 0}
        << QVector<double>{2.0, 2.0, 1.0, 1.0, 3.0};
    QTest::newRow("increment and home offset") << 0.5 << 100.0 << QVector<double>{8, 16, 0}
                                               << QVector<int>{0, 0, 1} << QVector<double>{101.0, 102.0, 100.0};
}

void tst_TamrickThread::directionAndPosition()
{
    QFETCH(double, increment);
    QFETCH(double, home);
    QFETCH(QVector<double>, counts);
    QFETCH(QVector<int>, directions);
    QFETCH(QVector<double>, positions);
    ThreadRig rig;
    QVERIFY(rig.u6.waitIdle());
    rig.thread->UnitIncrement = increment;
    rig.thread->HomePositionMM = QVariant(home);
    for (int i = 0; i < counts.size(); ++i) {
        QVERIFY(rig.step(counts.at(i)));
        QCOMPARE(rig.thread->CurrentDirection.value(), directions.at(i));
        QCOMPARE(rig.thread->CurrentPositionMM.value(), positions.at(i));
    }
    QVERIFY(!rig.thread->Calibrated.value());
}

void tst_TamrickThread::holdOffAfterCalibration()
{
    ThreadRig rig;
    QVERIFY(rig.u6.waitIdle());
    rig.u6.setSwitchWindow(10, 20);
    // Rising counts run in the calibration direction (bit 0); the hit at 12 calibrates.
    QVERIFY(rig.steps({4, 8, 12}));
    QVERIFY(rig.thread->Calibrated.value());
    QCOMPARE(rig.thread->CurrentDirection.value(), 0);
    // For 35 cycles the direction stays, whatever the count does.
    for (int i = 1; i <= 35; ++i) {
        QVERIFY(rig.step(12 - i));
        QCOMPARE(rig.thread->CurrentDirection.value(), 0);
    }
    QVERIFY(rig.step(12 - 36));
    QCOMPARE(rig.thread->CurrentDirection.value(), 1);
}

void tst_TamrickThread::learnedPresetZeroesOnceAndReadsBackExactly()
{
    ThreadRig rig;
    QVERIFY(rig.u6.waitIdle());
    rig.u6.setSwitchWindow(40, 60);
    rig.thread->PresetPositionMM = QVariant(-1.0);
    QVERIFY(rig.steps({20, 30}));
    QCOMPARE(rig.thread->CurrentPositionMM.value(), 7.5);
    // The hit at 42 learns 42 / 4 and zeroes the count; the position is not handed over in that cycle.
    QVERIFY(rig.step(42));
    QVERIFY(rig.thread->Calibrated.value());
    QCOMPARE(rig.thread->PresetPositionMM.value().toDouble(), 10.5);
    QCOMPARE(rig.u6.zeroOffset(), 42.0);
    QCOMPARE(rig.thread->CurrentPositionMM.value(), 7.5);
    // Standing on the switch: the learned value exactly, and no second zeroing.
    QVERIFY(rig.hold(42, 5));
    QCOMPARE(rig.thread->CurrentPositionMM.value(), 10.5);
    QCOMPARE(rig.u6.calls(SimulatedU6::PresetCountCall), 1);
    // Off the switch the position grows from the preset.
    QVERIFY(rig.step(70));
    QCOMPARE(rig.thread->CurrentPositionMM.value(), 10.5 + 7.0);
}

void tst_TamrickThread::presetZeroOnlyCalibrates()
{
    ThreadRig rig;
    QVERIFY(rig.u6.waitIdle());
    rig.u6.setSwitchWindow(40, 60);
    rig.thread->HomePositionMM = QVariant(3.0);
    QVERIFY(rig.steps({20, 44, 48, 64}));
    QVERIFY(rig.thread->Calibrated.value());
    QCOMPARE(rig.u6.calls(SimulatedU6::PresetCountCall), 0);
    QCOMPARE(rig.u6.zeroOffset(), 0.0);
    // Still counting from the home position.
    QCOMPARE(rig.thread->CurrentPositionMM.value(), 64 / 4.0 + 3.0);
}

void tst_TamrickThread::repeatedHitTolerance_data()
{
    QTest::addColumn<double>("offMM");
    QTest::addColumn<bool>("zeroes");
    QTest::newRow("5.0 mm off keeps the count") << 5.0 << false;
    QTest::newRow("5.01 mm off zeroes it") << 5.01 << true;
    QTest::newRow("5.01 mm short zeroes it") << -5.01 << true;
}

void tst_TamrickThread::repeatedHitTolerance()
{
    QFETCH(double, offMM);
    QFETCH(bool, zeroes);
    ThreadRig rig;
    QVERIFY(rig.u6.waitIdle());
    rig.u6.setSwitchWindow(360, 480);
    rig.thread->PresetPositionMM = QVariant(100.0);
    // Calibrate at 400: the position then reads 100 there.
    QVERIFY(rig.steps({300, 400}));
    QCOMPARE(rig.u6.zeroOffset(), 400.0);
    QVERIFY(rig.step(400));
    QCOMPARE(rig.thread->CurrentPositionMM.value(), 100.0);
    // Leave the switch backwards, let the hold-off run out, come back rising.
    QVERIFY(rig.hold(300, 40));
    QCOMPARE(rig.thread->CurrentDirection.value(), 1);
    const int zeroings = rig.u6.calls(SimulatedU6::PresetCountCall);
    const double hit = 400 + offMM * 4;
    QVERIFY(rig.step(hit));
    QCOMPARE(rig.u6.calls(SimulatedU6::PresetCountCall), zeroings + (zeroes ? 1 : 0));
    QCOMPARE(rig.u6.zeroOffset(), zeroes ? hit : 400.0);
    // Holding the switch acts once.
    QVERIFY(rig.hold(hit, 5));
    QCOMPARE(rig.u6.calls(SimulatedU6::PresetCountCall), zeroings + (zeroes ? 1 : 0));
    QCOMPARE(rig.thread->CurrentPositionMM.value(), zeroes ? 100.0 : 100.0 + offMM);
}

void tst_TamrickThread::resetRequestOnlyWhileUncalibrated()
{
    ThreadRig rig;
    QVERIFY(rig.u6.waitIdle());
    QVERIFY(rig.step(40));
    rig.thread->TacResetReq = true;
    QVERIFY(rig.step(40));
    QCOMPARE(rig.u6.calls(SimulatedU6::PresetCountCall), 1);
    QCOMPARE(rig.u6.zeroOffset(), 40.0);
    QVERIFY(!rig.thread->TacResetReq.value());

    rig.thread->Calibrated = true;
    rig.thread->AlignAtHome = true;
    QVERIFY(rig.step(80));
    QCOMPARE(rig.u6.calls(SimulatedU6::PresetCountCall), 1);
    QVERIFY(!rig.thread->AlignAtHome.value());
    QCOMPARE(rig.u6.zeroOffset(), 40.0);
}

void tst_TamrickThread::summerKeepsFiveNewest()
{
    PROTECTED_SUMMER<double> summer;
    QCOMPARE(summer.Mean(), 0.0);
    for (int i = 1; i <= 7; ++i)
        summer += i;
    QCOMPARE(summer.collection, (QVector<double>{7, 6, 5, 4, 3}));
    QCOMPARE(summer.Mean(), 5.0);

    // The thread hands each channel's readings to its summer.
    ThreadRig rig;
    QVERIFY(rig.u6.waitIdle());
    rig.u6.setChannels([](int channel, double count) { return channel * 100.0 + count; });
    QVERIFY(rig.steps({1, 2, 3, 4, 5, 6, 7}));
    QCOMPARE(rig.thread->AdcSummers[0].Mean(), 5.0);
    QCOMPARE(rig.thread->AdcSummers[13].Mean(), 1305.0);
}

void tst_TamrickThread::outputsOfOneLineWrittenInOrder()
{
    ThreadRig rig;
    QVERIFY(rig.u6.waitIdle());
    rig.thread->AddContactOutput(9, 1);
    rig.thread->AddContactOutput(9, 0);
    rig.thread->AddContactOutput(12, 1);
    QVERIFY(rig.step(0));
    using Out = QPair<long, long>;
    QCOMPARE(rig.u6.outputs(), (QVector<Out>{Out(9, 1), Out(9, 0), Out(12, 1)}));
    QVERIFY(!rig.u6.line(9));
    QVERIFY(rig.u6.line(12));
    QVERIFY(rig.step(0));
    QCOMPARE(rig.u6.outputs().size(), 3);
}

QTEST_GUILESS_MAIN(tst_TamrickThread)
#include "tst_tamrickthread.moc"
