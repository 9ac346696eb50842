// The scanner simulator in the test process: its publications, the frame's
// motion under injected tick times, the scan, off-sheet and single-point
// sequences, the analog inputs, the prefix and peer dialogs and closing.
#include "simulatorfixture.h"

#include "dialogdriver.h"
#include "ferrowsettings.h"
#include "publicationregistration.h"
#include "recordingsubscription.h"
#include "talkthread.h"

#include <QAction>
#include <QCheckBox>
#include <QInputDialog>
#include <QLabel>
#include <QLCDNumber>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QRegularExpression>
#include <QTcpServer>
#include <QtTest>

#include <cmath>

namespace {

// The names in creation order with what the window writes at creation
// (invalid: nothing; such a name holds its descriptive text).
const QVector<QPair<QString, QVariant>> &publications()
{
    // Built once and shared by the loops over it. The types count as well as the values: outputs
    // and switches start as bool, the averages as int 0.
    static const QVector<QPair<QString, QVariant>> table{
        {"adcArray", {}},
        {"SampleButton", {}},
        {"ScanButton", {}},
        {"StandardizeButton", {}},
        {"SinglePointButton", {}},
        {"HeadSeparateButton", {}},
        {"OffSheetButton", {}},
        {"SampleIndicator", {}},
        {"ScanIndicator", {}},
        {"StandardizeIndicator", {}},
        {"SinglePointIndicator", {}},
        {"HeadSeparateIndicator", {}},
        {"OffSheetIndicator", {}},
        {"InverterSpeed1Output", false},
        {"InverterSpeed2Output", false},
        {"InverterDirectionOutput", true},
        {"LowerMidScanLimitSwitch", false},
        {"LowerMaxScanLimitSwitch", false},
        {"LowerMinScanLimitSwitch", false},
        {"LowerHomeLimitSwitch", false},
        {"UpperHomeLimitSwitch", false},
        {"ScannerDirection.CIP", {}},
        {"HeadPosition.mm", {}},
        {"UpperHeadPosition.mm", {}},
        {"Counter.CPI", {}},
        {"OpenClutchOutput", false},
        {"InsertAshFlagOutput", false},
        {"OpenAshShutterOutput", false},
        {"InsertFlagOutput", false},
        {"OpenShutterOutput", false},
        {"PresetOffset.mm", {}},
        {"DataboxSlope", {}},
        {"DataboxIntercept", {}},
        {"CurrentDataboxNo", {}},
        {"CombinationRequired", {}},
        {"BWIRLastScanAverage", 0},
        {"BWIRMoiLastScanAverage", 0},
        {"DWLastScanAverage", 0},
        {"BWIRFilteredProfile", {}},
        {"BWIRMoiFilteredProfile", {}},
        {"DWFilteredProfileArray", {}},
    };
    return table;
}

// Checks that every name exists, is global and holds its start value.
void checkFreshPublications(SimulatorFixture &f, const QString &prefix, const QStringList &switchedOn)
{
    PublicationRegistration *registry = GetCloudInstance();
    // Listed before f.value() opens handles of the test on these names, so that a name cannot be
    // present merely because the test asked for it.
    const QStringList present = registry->GetAllPublicationNames();
    for (const auto &entry : publications()) {
        const QString name = prefix + entry.first;
        QVERIFY2(present.contains(name), qPrintable(name));
        QVERIFY2(registry->isGlobal(name), qPrintable(name));
        // Takes precedence over the table. LowerHomeLimitSwitch stands there as false, but a
        // window that starts with its heads at home has it on. Names with no start value are
        // checked only for being present and global.
        if (switchedOn.contains(entry.first)) {
            QCOMPARE(f.value(entry.first), QVariant(true));
        } else if (entry.second.isValid()) {
            QCOMPARE(f.value(entry.first), entry.second);
            QCOMPARE(f.value(entry.first).userType(), entry.second.userType());
        }
    }
}

// Writes to a set of names, in the order they happen, as "name=value".
class WriteOrder : public QObject
{
public:
    // The context object of the connections is this recorder, so they end with it while the
    // fixture's subscriptions live on. The value is read inside the notification and thus belongs
    // to that write; a bool appears as "true" or "false".
    WriteOrder(SimulatorFixture &f, const QStringList &names)
    {
        for (const QString &name : names) {
            Subscription *s = f.sub(name);
            connect(s, &Subscription::SignalEventOccured, this, [this, s, name](qint16, qint16, QVariant) {
                seen.append(name + QLatin1Char('=') + s->getSnglValue(0).toString());
            });
        }
    }
    QStringList seen;
};

// Leaves zeros out of both sum and count, so {15, 0, 14} gives 14.5; with no other value the
// result is 0 and nothing is divided.
double mean(const ZentVArray &values)
{
    double sum = 0;
    int n = 0;
    for (const QVariant &v : values) {
        if (v.toDouble() != 0) {
            sum += v.toDouble();
            ++n;
        }
    }
    return n ? sum / n : 0;
}

// The three profiles hold the scan's samples and the averages their means.
void checkProfilesAndAverages(SimulatorFixture &f, int samples)
{
    const ZentVArray bw = f.values(QStringLiteral("BWIRFilteredProfile"));
    const ZentVArray moi = f.values(QStringLiteral("BWIRMoiFilteredProfile"));
    const ZentVArray dw = f.values(QStringLiteral("DWFilteredProfileArray"));
    // The exact size matters: a profile carries no unused places behind the last sample.
    QCOMPARE(bw.size(), samples);
    QCOMPARE(moi.size(), samples);
    QCOMPARE(dw.size(), samples);
    for (int i = 0; i < samples; ++i) {
        QCOMPARE(bw.at(i).userType(), int(QMetaType::Double));
        // The samples are random around 15 and 7, so only a band can be checked. The third profile
        // is derived place by place from the other two: 15 and 7 give 15 * (1 - 7 / 100) = 13.95.
        QVERIFY(std::abs(bw.at(i).toDouble() - 15) < 1.5);
        QVERIFY(std::abs(moi.at(i).toDouble() - 7) < 1.5);
        QVERIFY(qFuzzyCompare(dw.at(i).toDouble(), bw.at(i).toDouble() * (1 - moi.at(i).toDouble() / 100)));
    }
    QVERIFY(qFuzzyCompare(f.value(QStringLiteral("BWIRLastScanAverage")).toDouble(), mean(bw)));
    QVERIFY(qFuzzyCompare(f.value(QStringLiteral("BWIRMoiLastScanAverage")).toDouble(), mean(moi)));
    // This average is the mean of its own profile. It is not computed from the other two averages,
    // which would give a slightly different number.
    QVERIFY(qFuzzyCompare(f.value(QStringLiteral("DWLastScanAverage")).toDouble(), mean(dw)));
}

const QString Inv1 = QStringLiteral("InverterSpeed1Output");
const QString Inv2 = QStringLiteral("InverterSpeed2Output");
const QString Dir = QStringLiteral("InverterDirectionOutput");
const QString Clutch = QStringLiteral("OpenClutchOutput");

} // namespace

class tst_SimulatorMainWindow : public QObject
{
    Q_OBJECT
private slots:
    void defaultsOfAnEmptyStore();
    void startsOffSheeted();
    void scanPressedByAnotherProgram();
    void wholeScan();
    void offSheetWithLowerHeadFirst();
    void singlePoint();
    void analogInputsAndCombination();
    void lateTickCountsAtMost25ms();
    void prefixChange();
    void peerDialog();
    void exitClosesEverything();
};

void tst_SimulatorMainWindow::defaultsOfAnEmptyStore()
{
    // Read without mounting them: the default peer is an installation
    // address that no test may dial.
    tarntest::TempDir dir;
    // The file does not exist, so every read falls back to its default.
    QSettings empty(dir.filePath(QStringLiteral("empty.conf")), QSettings::IniFormat);
    const FerrowSettings read = FerrowSettings::read(empty);
    QCOMPARE(read.peers.size(), 1);
    // The second field of the entry is the port; value(1) gives an empty string for an entry
    // without one, which then fails the comparison.
    QCOMPARE(read.peers.at(0).split(QLatin1Char(':')).value(1), QStringLiteral("5051"));
    QCOMPARE(read.peers.at(0), QString::fromLatin1(FerrowSettings::DefaultPeer));
    QCOMPARE(read.prefix, QStringLiteral("prefix."));

    // Peers and prefix go through a write and a read of the same settings object, so both
    // directions must agree on keys and types.
    FerrowSettings{{QStringLiteral("127.0.0.1:4999")}, QStringLiteral("Y.")}.write(empty);
    const FerrowSettings again = FerrowSettings::read(empty);
    QCOMPARE(again.peers, QStringList{QStringLiteral("127.0.0.1:4999")});
    QCOMPARE(again.prefix, QStringLiteral("Y."));
}

void tst_SimulatorMainWindow::startsOffSheeted()
{
    SimulatorFixture f;
    f.writeSettings(QString()); // no prefix: the default one
    // The tick is stopped as soon as the window is made, so the checks below see what the
    // constructor leaves behind and not the work of a tick.
    SimulatorMainWindow *w = f.start();
    QCOMPARE(w->currentPrefix(), QStringLiteral("prefix."));
    QCOMPARE(w->windowTitle(), QStringLiteral("Scanner Simulator"));
    QCOMPARE(w->currentState(), SimulatorMainWindow::OffSheeted);
    // With both heads at home these three are on from the start, before the first tick has looked
    // at a position.
    checkFreshPublications(f, QStringLiteral("prefix."),
                           {"OffSheetIndicator", "LowerHomeLimitSwitch", "UpperHomeLimitSwitch"});
    QVERIFY(!f.on(Inv1));
    QVERIFY(!f.on(Inv2));
    // The boxes show what is published.
    QVERIFY(w->findChild<QCheckBox *>(QStringLiteral("copLAMPOFF"))->isChecked());
    QVERIFY(w->findChild<QCheckBox *>(QStringLiteral("cipLHP"))->isChecked());
    QVERIFY(w->findChild<QCheckBox *>(QStringLiteral("copDIR"))->isChecked());
    QVERIFY(!w->findChild<QCheckBox *>(QStringLiteral("copINV1"))->isChecked());

    // The timers as the frame needs them.
    QCOMPARE(f.timer("timer")->interval(), 10);
    // The two pauses are single-shot because each ends in one action that sets the frame moving
    // again; the single-point timer repeats because it measures for as long as the head is parked.
    QCOMPARE(f.timer("scanTimer")->interval(), 1500);
    QVERIFY(f.timer("scanTimer")->isSingleShot());
    QCOMPARE(f.timer("offTimer")->interval(), 3000);
    QVERIFY(f.timer("offTimer")->isSingleShot());
    QCOMPARE(f.timer("singlePtTimer")->interval(), 500);
    QVERIFY(!f.timer("singlePtTimer")->isSingleShot());

    // The peer links run and took "peerPort" 0 (any free port) from the store.
    auto *talk = w->findChild<TalkThread *>();
    QVERIFY(talk && talk->isRunning());
    QVERIFY(talk->listenPort() != 0);
    // Port 0 lets the system choose, so test programs running side by side do not compete for the
    // default port.
    QVERIFY(talk->listenPort() != TalkThread::DefaultPort);

    // 32 analog-input displays, labelled "adc 1" to "adc 32".
    QCOMPARE(w->findChildren<QLCDNumber *>(QRegularExpression(QStringLiteral("^adc\\d+$"))).size(), 32);
    QCOMPARE(w->findChild<QLabel *>(QStringLiteral("labelAdc32"))->text(), QStringLiteral("adc 32"));
}

void tst_SimulatorMainWindow::scanPressedByAnotherProgram()
{
    SimulatorFixture f;
    f.writeSettings(QStringLiteral("s1."));
    SimulatorMainWindow *w = f.start();
    w->tick(0); // the first tick finds home

    // Subscribed after the first tick, so that only writes caused by the presses are listed.
    WriteOrder order(f, {Clutch, "OffSheetIndicator", "ScanIndicator", Dir, Inv2, Inv1});

    // Off-sheet while off-sheeted changes nothing.
    f.press(QStringLiteral("OffSheetButton"));
    QVERIFY(order.seen.isEmpty());
    QCOMPARE(w->currentState(), SimulatorMainWindow::OffSheeted);
    w->tick(10);
    // The tick resets the button even when the press had no effect; otherwise it would go on
    // showing 1.
    QCOMPARE(f.value(QStringLiteral("OffSheetButton")), QVariant(0));

    f.press(QStringLiteral("ScanButton"));
    // Clutch and direction are written before the speeds, so the frame is coupled and points the
    // right way when it starts to move. The direction was already true and is still written. All
    // of it happens inside press(), without waiting for a tick.
    QCOMPARE(order.seen, (QStringList{"OpenClutchOutput=true", "OffSheetIndicator=false", "ScanIndicator=true",
                                      "InverterDirectionOutput=true", "InverterSpeed2Output=true",
                                      "InverterSpeed1Output=true"}));
    QCOMPARE(w->currentState(), SimulatorMainWindow::Scan);
    // The press stays visible until the next tick takes it back.
    QCOMPARE(f.value(QStringLiteral("ScanButton")), QVariant(1));

    // Full speed, both heads coupled; the button is back to 0 after one tick.
    w->tick(10);
    // Both inverters together give 0.375 mm per ms, so a 10 ms tick moves 3.75 mm. The upper head
    // makes the same step because the clutch output is on.
    QCOMPARE(w->lowerPosition(), 3.75);
    QCOMPARE(w->upperPosition(), 3.75);
    QCOMPARE(f.value(QStringLiteral("HeadPosition.mm")), QVariant(3.75));
    QCOMPARE(f.value(QStringLiteral("UpperHeadPosition.mm")), QVariant(3.75));
    QCOMPARE(f.value(QStringLiteral("Counter.CPI")), QVariant(3.75));
    QCOMPARE(f.value(QStringLiteral("ScanButton")), QVariant(0));
    // Other programs see the button return as an int, the type in which it is pressed.
    QCOMPARE(f.value(QStringLiteral("ScanButton")).userType(), int(QMetaType::Int));
    w->tick(10);
    QCOMPARE(w->lowerPosition(), 7.5);
    // The slider holds whole millimetres and drops the fraction: 7.5 shows as 7.
    QCOMPARE(w->findChild<QSlider *>(QStringLiteral("LowerhorizontalSliderPosition"))->value(), 7);

    // Scan while scanning changes nothing.
    order.seen.clear();
    f.press(QStringLiteral("ScanButton"));
    QVERIFY(order.seen.isEmpty());
    QCOMPARE(w->currentState(), SimulatorMainWindow::Scan);

    // Medium speed with the speed-2 inverter alone, creep with speed 1 alone.
    const QVariant other(QStringLiteral("browser"));
    // The tick takes its speed from the published outputs, so another program can change it
    // directly. Speed 2 alone gives 0.268 mm per ms and speed 1 alone 0.016071428, or 2.68 and
    // 0.16071428 mm in 10 ms.
    f.sub(Inv1)->Update(QVariant(false), 0, other);
    double before = w->lowerPosition();
    w->tick(10);
    // A difference of two positions carries rounding errors, so it is compared with a relative
    // tolerance.
    QVERIFY(qFuzzyCompare(w->lowerPosition() - before, 2.68));
    f.sub(Inv1)->Update(QVariant(true), 0, other);
    f.sub(Inv2)->Update(QVariant(false), 0, other);
    before = w->lowerPosition();
    w->tick(10);
    QVERIFY(qFuzzyCompare(w->lowerPosition() - before, 0.16071428));
}

void tst_SimulatorMainWindow::wholeScan()
{
    SimulatorFixture f;
    f.writeSettings(QStringLiteral("w1."));
    SimulatorMainWindow *w = f.start();
    w->tick(0);
    // The operator presses Scan in the window.
    w->findChild<QPushButton *>(QStringLiteral("cipScanButton"))->click();
    QCOMPARE(w->currentState(), SimulatorMainWindow::Scan);
    // A running pause marks that the head has reached an end of the scan. No event loop runs here,
    // so the timer stays active until endPause() ends it.
    QTimer *pause = f.timer("scanTimer");

    // Out to the tending side. Samples only beyond 1000 mm, at most 200.
    int previous = 0;
    double lastPosition = 0;
    while (!pause->isActive()) {
        // A late tick just below the switch lands high in its window.
        const double p = w->lowerPosition();
        // The 10 ms steps reach 5696.25, and 25 ms more add 9.375, which gives 5705.625. From
        // there the first step back ends at 5701.875, still inside the switch window from 5700 to
        // 5710, as the return below needs.
        w->tick(p >= 5694.5 && p < 5700 ? 25 : 10);
        // One sample is taken per tick. The first position beyond 1000 is 1001.25, and the count
        // stays at 200 once it gets there. The tick that starts the pause is left out because it
        // sets the count back to 0.
        const int taken = w->samplesTaken();
        if (w->lowerPosition() <= 1000)
            QCOMPARE(taken, 0);
        else if (!pause->isActive())
            QCOMPARE(taken, qMin(previous + 1, 200));
        previous = taken;
        QVERIFY(w->lowerPosition() > lastPosition);
        lastPosition = w->lowerPosition();
        // Ends the loop with a failure if the switch was missed; the head would otherwise run on
        // and the pause would never start.
        QVERIFY(lastPosition < 5710);
    }
    const double reversal = w->lowerPosition();
    // From 5694.5 a late tick lands at 5703.875 and from just under 5700 at just under 5709.375,
    // so both bounds hold for every start the loop allows.
    QVERIFY(reversal >= 5703.75 && reversal <= 5710);
    QVERIFY(f.on(QStringLiteral("LowerMaxScanLimitSwitch")));
    // The direction is turned at once while both speeds are off; after the pause only the speeds
    // have to come back.
    QVERIFY(!f.on(Inv1) && !f.on(Inv2) && !f.on(Dir));
    QCOMPARE(w->samplesTaken(), 0);
    checkProfilesAndAverages(f, 200);
    // Kept to tell whether a later scan end has published again.
    const QVariant outAverage = f.value(QStringLiteral("BWIRLastScanAverage"));

    // The 1500 ms pause: the head stands.
    for (int i = 0; i < 20; ++i)
        w->tick(10);
    // Ticks go on during the pause, but with both speed outputs off they add no travel.
    QCOMPARE(w->lowerPosition(), reversal);
    f.endPause();
    QVERIFY(f.on(Inv1) && f.on(Inv2));

    // Back towards home; the first step stays inside the tending-side window,
    // which does not stop the head again nor end the scan twice.
    w->tick(10);
    // The head is still inside the window it has just stopped at. Reacting to the switch without
    // regard to the direction would start a second pause here.
    QVERIFY(w->lowerPosition() >= 5700);
    QVERIFY(!pause->isActive());
    QVERIFY(f.on(Inv1) && f.on(Inv2));
    // The average is unchanged and the new count has begun at 1, so the scan was closed only once.
    QCOMPARE(f.value(QStringLiteral("BWIRLastScanAverage")), outAverage);
    QCOMPARE(w->samplesTaken(), 1);

    // On to the drive side.
    QVERIFY(f.tickUntil([&] { return pause->isActive(); }));
    // The drive-side switch covers 990 to 1000 mm, and the head comes from above. Scanning
    // therefore turns there and does not go back to home.
    QVERIFY(w->lowerPosition() >= 990 && w->lowerPosition() <= 1000);
    QVERIFY(f.on(QStringLiteral("LowerMinScanLimitSwitch")));
    QVERIFY(!f.on(QStringLiteral("LowerMaxScanLimitSwitch")));
    QVERIFY(!f.on(Inv1) && !f.on(Inv2) && f.on(Dir));
    checkProfilesAndAverages(f, 200);
    // Each sample is a new random draw, so an equal average would mean that the way back was not
    // published.
    QVERIFY(f.value(QStringLiteral("BWIRLastScanAverage")) != outAverage);

    // And out again at full speed.
    f.endPause();
    const double at = w->lowerPosition();
    w->tick(10);
    // The direction was already set at the reversal, so the first tick after the pause moves
    // outwards at full speed.
    QCOMPARE(w->lowerPosition(), at + 3.75);
    QCOMPARE(w->currentState(), SimulatorMainWindow::Scan);
}

void tst_SimulatorMainWindow::offSheetWithLowerHeadFirst()
{
    SimulatorFixture f;
    f.writeSettings(QStringLiteral("o1."));
    SimulatorMainWindow *w = f.start();
    w->tick(0);
    f.press(QStringLiteral("ScanButton"));
    // Eight ticks of 3.75 mm bring both heads to 30 mm before they are parted.
    QVERIFY(f.tickUntil([&] { return w->lowerPosition() >= 30; }));
    // The operator opens the clutch: the upper head stays behind.
    auto *clutch = w->findChild<QCheckBox *>(QStringLiteral("copCLUTCH"));
    // The box shows the published true, so a click unchecks it and its binding publishes false,
    // which uncouples the upper head.
    clutch->click();
    QVERIFY(!f.on(Clutch));
    const double upper = w->upperPosition();
    QVERIFY(f.tickUntil([&] { return w->lowerPosition() >= 300; }));
    QCOMPARE(w->upperPosition(), upper);

    f.press(QStringLiteral("OffSheetButton"));
    QCOMPARE(w->currentState(), SimulatorMainWindow::OffSheeting);
    // The press turns the frame round without a pause: both speeds stay on and only the direction
    // changes.
    QVERIFY(f.on(Inv1) && f.on(Inv2) && !f.on(Dir));
    QVERIFY(!f.on(QStringLiteral("ScanIndicator")));

    // Full speed down to 50 mm, then creep.
    QVERIFY(f.tickUntil([&] { return w->lowerPosition() <= 50; }));
    // Full-speed steps are 3.75 mm, so the first position at or below 50 cannot be far under it.
    // Creep must be on from that very tick, or the head would reach home too fast.
    QVERIFY(w->lowerPosition() >= 40);
    QVERIFY(f.on(Inv1) && !f.on(Inv2));
    QTimer *offTimer = f.timer("offTimer");
    // tickUntil() is called without runPauses here, so it stops with the pause still running and
    // the uncoupled outward travel can be examined.
    QVERIFY(f.tickUntil([&] { return offTimer->isActive(); }));
    // Home without the upper head: out again at creep speed, uncoupled.
    QVERIFY(w->lowerPosition() < 1);
    QVERIFY(f.on(QStringLiteral("LowerHomeLimitSwitch")));
    QVERIFY(!f.on(QStringLiteral("UpperHomeLimitSwitch")));
    // The clutch stays open on the way out, so the lower head gains distance on the upper one.
    // Closed later, that distance lets the upper head reach home first.
    QVERIFY(!f.on(Clutch) && f.on(Dir) && f.on(Inv1) && !f.on(Inv2));
    QCOMPARE(w->currentState(), SimulatorMainWindow::OffSheeting);
    for (int i = 0; i < 300; ++i)
        w->tick(10);
    // 300 ticks of 10 ms are the 3000 ms of the pause, or about 48.2 mm at creep speed. The
    // tolerance allows for the lower head not turning at exactly 0.
    QVERIFY(std::abs(w->lowerPosition() - 3000 * 0.016071428) < 0.5);
    // Without the clutch the upper head is still at about 30 mm.
    QCOMPARE(w->upperPosition(), upper);

    // The 3000 ms re-approach: both heads creep home coupled.
    f.endPause();
    // Closing the clutch and reversing leave the creep speed on, so both heads start back
    // together.
    QVERIFY(f.on(Clutch) && !f.on(Dir) && f.on(Inv1));
    QVERIFY(f.tickUntil([&] { return !f.on(Clutch); }));
    // The upper head stops at its switch while the lower one goes on.
    QVERIFY(f.on(QStringLiteral("UpperHomeLimitSwitch")));
    // A creep step is about 0.16 mm, so the upper head must stop within two steps of zero.
    QVERIFY(w->upperPosition() < 0.33);
    // The lower head went out to about 48 mm and has come back by the 30 mm of the upper one, so
    // about 18 mm remain.
    QVERIFY(w->lowerPosition() > 10);
    const double stopped = w->upperPosition();
    // Slightly quicker ticks from here: a narrower switch window must not
    // lose the parked upper head.
    QVERIFY(f.tickUntil([&] { return w->currentState() == SimulatorMainWindow::OffSheeted; }, 8, 1000));
    // On arrival both positions are set to exactly 0, also where the upper head had stopped a
    // fraction of a millimetre away.
    QCOMPARE(w->upperPosition(), 0.0);
    QCOMPARE(w->lowerPosition(), 0.0);
    // The upper head must have stopped at its switch without running past zero.
    QVERIFY(stopped >= 0);
    QVERIFY(f.on(QStringLiteral("OffSheetIndicator")));
    QVERIFY(!f.on(Inv1) && !f.on(Inv2));
    // With both heads at home no further re-approach may be pending.
    QVERIFY(!offTimer->isActive());
}

void tst_SimulatorMainWindow::singlePoint()
{
    SimulatorFixture f;
    f.writeSettings(QStringLiteral("p1."));
    SimulatorMainWindow *w = f.start();
    w->tick(0);
    f.press(QStringLiteral("SinglePointButton"));
    QCOMPARE(w->currentState(), SimulatorMainWindow::SinglePt);
    QVERIFY(f.on(QStringLiteral("SinglePointIndicator")));
    // Nothing has been written to this lamp yet, so it may still hold its descriptive text. Such a
    // text converts to true, and on() would report a lit lamp; the comparison with a bool true
    // avoids that.
    QVERIFY(f.value(QStringLiteral("ScanIndicator")) != QVariant(true));
    QVERIFY(!f.on(QStringLiteral("OffSheetIndicator")));

    QTimer *measure = f.timer("singlePtTimer");
    // The measuring timer starts when the head has arrived, so its activity marks the arrival.
    QVERIFY(f.tickUntil([&] { return measure->isActive(); }));
    const double parked = w->lowerPosition();
    // 534 steps of 3.75 mm give 2002.5, the first position beyond 2000.
    QVERIFY(parked > 2000 && parked < 2010);
    QVERIFY(!f.on(Inv1) && !f.on(Inv2));
    for (int i = 0; i < 50; ++i)
        w->tick(10);
    QCOMPARE(w->lowerPosition(), parked);
    // The head has passed 1000 mm, where a scan starts to sample, but this mode collects no
    // profile.
    QCOMPARE(w->samplesTaken(), 0);

    // New averages every 500 ms.
    QVariant last;
    for (int i = 0; i < 3; ++i) {
        // Called directly because no event loop runs to fire the timer.
        w->singlePtTimerOut();
        const double bw = f.value(QStringLiteral("BWIRLastScanAverage")).toDouble();
        const double moi = f.value(QStringLiteral("BWIRMoiLastScanAverage")).toDouble();
        QVERIFY(std::abs(bw - 15) < 1.5 && std::abs(moi - 7) < 1.5);
        // Here the third average comes straight from the other two, since one measurement has no
        // profile to average.
        QVERIFY(qFuzzyCompare(f.value(QStringLiteral("DWLastScanAverage")).toDouble(), bw * (1 - moi / 100)));
        // In the first round last is invalid and differs from any number; from the second round on
        // this shows a new draw.
        QVERIFY(f.value(QStringLiteral("BWIRLastScanAverage")) != last);
        last = f.value(QStringLiteral("BWIRLastScanAverage"));
    }

    f.press(QStringLiteral("OffSheetButton"));
    // Leaving the mode must stop the timer, or it would go on overwriting the averages while the
    // heads travel home.
    QVERIFY(!measure->isActive());
    QCOMPARE(w->currentState(), SimulatorMainWindow::OffSheeting);
    QVERIFY(!f.on(QStringLiteral("SinglePointIndicator")));
    // tickUntil() does not end pauses here, so this succeeds only if both heads come home without
    // the 3000 ms re-approach.
    QVERIFY(f.tickUntil([&] { return w->currentState() == SimulatorMainWindow::OffSheeted; }));
    QCOMPARE(w->lowerPosition(), 0.0);
    QCOMPARE(w->upperPosition(), 0.0);
    QVERIFY(f.on(QStringLiteral("OffSheetIndicator")));
}

void tst_SimulatorMainWindow::analogInputsAndCombination()
{
    SimulatorFixture f;
    f.writeSettings(QStringLiteral("a1."));
    SimulatorMainWindow *w = f.start();
    w->tick(0);
    f.press(QStringLiteral("ScanButton"));
    for (int tick = 0; tick < 5; ++tick) {
        w->tick(10);
        const ZentVArray adc = f.values(QStringLiteral("adcArray"));
        QCOMPARE(adc.size(), 32);
        // Indexes count from 0 and the displays from 1, so this is the input labelled "adc 27".
        // The four inputs from here to index 29 must hold the same values on every tick, two as
        // doubles and two as ints.
        QCOMPARE(adc.at(26), QVariant(5.1));
        QCOMPARE(adc.at(27), QVariant(24));
        QCOMPARE(adc.at(27).userType(), int(QMetaType::Int));
        QCOMPARE(adc.at(28), QVariant(10.1));
        QCOMPARE(adc.at(29), QVariant(24));
        QCOMPARE(adc.at(29).userType(), int(QMetaType::Int));
        for (int i = 0; i < 32; ++i) {
            const auto *lcd = w->findChild<QLCDNumber *>(QStringLiteral("adc%1").arg(i + 1));
            // The display must show the value of the same tick, so the array and the widgets are
            // filled together.
            QCOMPARE(lcd->value(), adc.at(i).toDouble());
        }

        const ZentVArray combination = f.values(QStringLiteral("CombinationRequired"));
        // Direction, lower position and the two home switches come first, then the 32 inputs: 4 +
        // 32 = 36. Input index 26 is therefore found at index 30.
        QCOMPARE(combination.size(), 36);
        QCOMPARE(combination.at(0), QVariant(true));
        QCOMPARE(combination.at(1), QVariant(w->lowerPosition()));
        QCOMPARE(combination.at(2), f.value(QStringLiteral("LowerHomeLimitSwitch")));
        QCOMPARE(combination.at(3), f.value(QStringLiteral("UpperHomeLimitSwitch")));
        for (int i = 0; i < 32; ++i)
            QCOMPARE(combination.at(i + 4), adc.at(i));
    }

    // "ScannerDirection.CIP" follows the direction output when it differs.
    for (bool away : {false, true}) {
        // The scan has left the direction at true, so false comes first and both rounds are real
        // changes.
        f.sub(Dir)->Update(QVariant(away), 0, QVariant(QStringLiteral("browser")));
        w->tick(10);
        QCOMPARE(f.value(QStringLiteral("ScannerDirection.CIP")), QVariant(away));
        QCOMPARE(f.values(QStringLiteral("CombinationRequired")).at(0), QVariant(away));
    }
}

void tst_SimulatorMainWindow::lateTickCountsAtMost25ms()
{
    SimulatorFixture f;
    f.writeSettings(QStringLiteral("l1."));
    SimulatorMainWindow *w = f.start();
    // Without a previous call there is no elapsed time to measure, so this one only gives the next
    // a starting point.
    w->timerOut(); // the first tick starts the clock
    f.press(QStringLiteral("ScanButton"));

    // Injected: a tick 500 ms late.
    double before = w->lowerPosition();
    w->tick(500);
    // 25 ms at 0.375 mm per ms are 9.375 mm. The full 500 ms would be 187.5 mm, far across a 10 mm
    // switch.
    QCOMPARE(w->lowerPosition() - before, 25 * 0.375);

    // Measured on the clock: the program stood still for 500 ms.
    w->timerOut();
    // Read after the call above has taken the time anew, so only the standstill counts as travel.
    before = w->lowerPosition();
    QElapsedTimer late;
    late.start();
    // Sleeps until the clock confirms 500 ms. Nothing handles events meanwhile, so no other tick
    // can share the time.
    while (late.elapsed() < 500)
        QThread::msleep(50);
    w->timerOut();
    const double moved = w->lowerPosition() - before;
    // The exact step depends on the real clock, so only the limit and some movement are required;
    // 1e-9 covers the rounding of the difference.
    QVERIFY2(moved > 0 && moved <= 25 * 0.375 + 1e-9, qPrintable(QString::number(moved)));
}

void tst_SimulatorMainWindow::prefixChange()
{
    SimulatorFixture f;
    f.writeSettings(QStringLiteral("c1."));
    SimulatorMainWindow *w = f.start();
    w->tick(0);
    f.press(QStringLiteral("ScanButton"));
    for (int i = 0; i < 4; ++i)
        w->tick(10);
    // Four ticks of 3.75 mm; the head is away from home and moving when the prefix changes.
    QCOMPARE(w->lowerPosition(), 15.0);

    // Filled while the dialog is open and compared after it has closed, because a failed check
    // inside the callback would leave only the callback. The callback must be set up before the
    // action, which blocks until the dialog ends.
    QString title, label, offered;
    tarntest::whenDialogOpens([&](QDialog *d) {
        auto *input = qobject_cast<QInputDialog *>(d);
        QVERIFY(input);
        title = input->windowTitle();
        label = input->labelText();
        offered = input->textValue();
        input->setTextValue(QStringLiteral("c2."));
        input->accept();
    });
    w->findChild<QAction *>(QStringLiteral("actionPrefix"))->trigger();
    // Fails if no dialog came up; the strings above would then have stayed empty.
    QVERIFY(!tarntest::dialogMissed());
    QCOMPARE(title, QStringLiteral("New Prefix"));
    QCOMPARE(label, QStringLiteral("Prefix:"));
    QCOMPARE(offered, QStringLiteral("c1."));
    QCOMPARE(w->currentPrefix(), QStringLiteral("c2."));
    // A settings object of its own reads the store, which shows that the new prefix was saved at
    // once and not only on closing.
    QCOMPARE(QSettings(QStringLiteral("drom"), QStringLiteral("ferrow")).value(QStringLiteral("prefix")).toString(),
             QStringLiteral("c2."));

    // The old names are no longer served nor bound.
    for (const auto &entry : publications())
        QVERIFY2(!GetCloudInstance()->isGlobal(QStringLiteral("c1.") + entry.first), qPrintable(entry.first));
    // The fixture still uses the old prefix here, so this press goes to a name the window no
    // longer listens to.
    f.press(QStringLiteral("OffSheetButton"));
    QCOMPARE(w->currentState(), SimulatorMainWindow::Scan);

    // All names anew with their start values; the moving frame stops.
    f.setPrefix(QStringLiteral("c2."));
    // At 15 mm neither home switch is on, and the new lamps have not been written, so no name is
    // expected to be on.
    checkFreshPublications(f, QStringLiteral("c2."), {});
    for (int i = 0; i < 10; ++i)
        w->tick(10);
    // The state is still Scan, but the new speed outputs start as false and the ticks read those,
    // so the head stands.
    QCOMPARE(w->lowerPosition(), 15.0);

    // The buttons work under the new names.
    f.press(QStringLiteral("OffSheetButton"));
    QCOMPARE(w->currentState(), SimulatorMainWindow::OffSheeting);
    // The pauses are run as well, so the frame gets home even if the heads do not arrive together.
    QVERIFY(f.tickUntil([&] { return w->currentState() == SimulatorMainWindow::OffSheeted; }, 10, 200000, true));
    f.press(QStringLiteral("ScanButton"));
    QCOMPARE(w->currentState(), SimulatorMainWindow::Scan);
    w->tick(10);
    // One full-speed step from 0, which shows that homing has cleared the old 15 mm.
    QCOMPARE(w->lowerPosition(), 3.75);
    QCOMPARE(f.value(QStringLiteral("HeadPosition.mm")), QVariant(3.75));

    // An empty prefix is refused.
    tarntest::whenDialogOpens([](QDialog *d) {
        static_cast<QInputDialog *>(d)->setTextValue(QString());
        d->accept();
    });
    w->setPrefix();
    // The dialog was accepted, not cancelled, so it is the empty text itself that is turned down.
    QCOMPARE(w->currentPrefix(), QStringLiteral("c2."));
}

void tst_SimulatorMainWindow::peerDialog()
{
    SimulatorFixture f;
    f.writeSettings(QStringLiteral("d1."));
    SimulatorMainWindow *w = f.start();
    // Attached before the dialog opens, so that the signal sent on acceptance is counted.
    QSignalSpy mounts(w, &SimulatorMainWindow::SignalMountLibraryInstance);
    // Holds a free loopback port for the whole test, so the new peer entry cannot reach some other
    // program on it.
    QTcpServer unused;
    QVERIFY(unused.listen(QHostAddress::LocalHost, 0));
    const QString port = QString::number(unused.serverPort());

    // Collects the three offered fields in the order of the loop, before the callback changes
    // address and port. The mask is left as offered and must come back in the resulting entry.
    QVariantList offered;
    tarntest::whenDialogOpens([&](QDialog *d) {
        for (const char *field : {"lineEditIpAddress", "lineEditPort", "lineEditIpNetMask"})
            offered << tarntest::field(d, QString::fromLatin1(field));
        tarntest::setField(d, QStringLiteral("lineEditIpAddress"), QStringLiteral("127.0.0.1"));
        tarntest::setField(d, QStringLiteral("lineEditPort"), port);
        tarntest::clickButton(d, QStringLiteral("pushButtonAdd"));
        tarntest::pressStandardButton(d, QDialogButtonBox::Ok);
    });
    w->findChild<QAction *>(QStringLiteral("actionConnection"))->trigger();
    QVERIFY(!tarntest::dialogMissed());
    QCOMPARE(offered, (QVariantList{QStringLiteral("192.168.1."), QStringLiteral("4892"),
                                    QStringLiteral("255.255.255.205")}));
    // An entry is address, port and mask joined by colons. The settings held no peers, so it is
    // the only one.
    const QStringList expected{QStringLiteral("127.0.0.1:%1:255.255.255.205").arg(port)};
    QCOMPARE(w->currentPeers(), expected);
    QCOMPARE(QSettings(QStringLiteral("drom"), QStringLiteral("ferrow")).value(QStringLiteral("peers")).toStringList(),
             expected);
    // One accepted dialog gives one signal, with the peers as its first list and an empty second
    // one.
    QCOMPARE(mounts.size(), 1);
    QCOMPARE(mounts.at(0).at(0).toStringList(), expected);
    QCOMPARE(mounts.at(0).at(1).toStringList(), QStringList());

    // Cancel changes nothing.
    tarntest::whenDialogOpens([](QDialog *d) { tarntest::pressStandardButton(d, QDialogButtonBox::Cancel); });
    w->slotPeer();
    // The count stays at 1, so cancelling neither announces the old peers again nor changes them.
    QCOMPARE(mounts.size(), 1);
    QCOMPARE(w->currentPeers(), expected);
}

void tst_SimulatorMainWindow::exitClosesEverything()
{
    SimulatorFixture f;
    f.writeSettings(QStringLiteral("e1."));
    // The tick keeps running here, so closing has to deal with a live timer and a running link
    // thread.
    SimulatorMainWindow *w = f.start(true);
    w->show();
    // A QPointer turns null when the thread object is deleted; a plain pointer could not show
    // that.
    QPointer<TalkThread> talk = w->findChild<TalkThread *>();
    QVERIFY(talk);
    // The array holds a text until the first tick writes doubles, so this waits until the window
    // is really at work.
    QVERIFY(tarntest::waitUntil([&] { return f.value(QStringLiteral("adcArray")).userType() == QMetaType::Double; }));

    w->findChild<QAction *>(QStringLiteral("actionExit"))->trigger();
    QVERIFY(!w->isVisible());
    // The thread object must be gone when the action returns, not at some later turn of the event
    // loop.
    QVERIFY(talk.isNull());
    // The tick timer is deleted, not just stopped, so nothing can start it again.
    QVERIFY(w->findChildren<QTimer *>(QStringLiteral("timer")).isEmpty());
    for (const auto &entry : publications())
        QVERIFY2(!GetCloudInstance()->isGlobal(QStringLiteral("e1.") + entry.first), qPrintable(entry.first));
    // Nothing ticks or answers any more.
    w->tick(10);
    // Timer slots may still be called on the closed window; with its bindings deleted they must
    // return without using them.
    w->scanTimerOut();
    f.press(QStringLiteral("ScanButton"));
    QCOMPARE(w->currentState(), SimulatorMainWindow::OffSheeted);
    // The written 1 stays because no tick takes it back, and the state shows that no binding
    // passed the press on.
    QCOMPARE(f.value(QStringLiteral("ScanButton")), QVariant(1));
}

QTEST_MAIN(tst_SimulatorMainWindow)
#include "tst_simulatormainwindow.moc"
