/*
 * Simulates a scanner whose two heads travel along one axis. The 10 ms timer drives tick, which
 * reads the inverter, direction and clutch publications, moves pulse and pulseUpper, sets the
 * limit switches from the positions and publishes the result. A button press takes state from
 * OffSheeted to Scan or SinglePt, the off-sheet button to OffSheeting, and tick back to OffSheeted
 * once both heads are home. Two one-shot timers resume the motion after a stop. Rebuild creates
 * the bindings that tick needs, and shutDown releases them along with the timers and the peer
 * links.
 */
#include "simulatormainwindow.h"
#include "ui_simulatormainwindow.h"

#include "attached.h"
#include "checkedsettings.h"
#include "ferrowsettings.h"
#include "hostruntime.h"
#include "interfaceexchange.h"
#include "peerconfigdialog.h"
#include "publicationregistration.h"
#include "talkthread.h"
#include "vmath.h"

#include <QCloseEvent>
#include <QInputDialog>
#include <QLabel>
#include <QLCDNumber>
#include <QLoggingCategory>
#include <QScopedPointer>
#include <QScrollBar>
#include <QSettings>
#include <QSplitter>
#include <QTimer>

#include <cmath>
#include <cstdlib>

Q_LOGGING_CATEGORY(lcFerrow, "tarn.ferrow")

namespace {
const QVariant LocalTag(QStringLiteral("local"));

// Travel in mm per ms: both inverters (fast), the speed-2 inverter alone
// (medium), the speed-1 inverter alone (creep).
constexpr double FastSpeed = 0.375;
// A 10 ms step is about 2.7 mm here, against 3.75 mm with both inverters.
constexpr double MediumSpeed = 0.268;
// A 10 ms step is about 0.16 mm, which lets the head stop close to its home switch.
constexpr double CreepSpeed = 0.016071428;

constexpr double Pi = 3.14159265358979323846;
// Limit for one pass. A moving tick adds at most one sample, so at 3.75 mm a step 200 samples span
// about 750 mm.
constexpr int ProfileSamples = 200;
constexpr int AnalogInputs = 32;
// Direction, position and the two home switches, then the analog inputs: 4 + 32 = 36.
constexpr int CombinationSize = 36;

// Both ends count as inside: 5700 and 5710 belong to the tending-side window.
bool within(double value, double low, double high)
{
    return value >= low && value <= high;
}

// The caller owns the result.
QSettings *openSettings()
{
    return new QSettings(QStringLiteral("drom"), QStringLiteral("ferrow"));
}
} // namespace

SimulatorMainWindow::SimulatorMainWindow(QWidget *parent) : QMainWindow(parent), ui(new Ui_SimulatorMainWindow)
{
    prefix = QString::fromLatin1(FerrowSettings::DefaultPrefix);
    state = OffSheeted;
    // Makes the first tick start the clock and count no travel.
    findingLMP = true;
    pulse = pulseUpper = 0;
    DBX = 0;

    ui->setupUi(this);
    // Has to come before Rebuild, which names the publications, and before startPeerLinks, which
    // takes the peers.
    GetSettings();

    // The registry and, below, the peer links through the start-up that
    // every program on the bus shares.
    runtime = new HostRuntime(this);
    cloud = runtime->registry();
    // Only the listed peers are dialled; no local daemon by itself.
    cloud->AllowAutoConnectDaemon(false);

    Rebuild();
    // The heads start at 0, which is home, but Rebuild has just published both home switches as
    // off. A tick without motion does not touch the switches, so they are set here.
    IOffsheetLamp->SlotLocalCIP(true);
    IcipLHP->SlotLocalCIP(true);
    IcipUHP->SlotLocalCIP(true);

    buildAnalogInputs();

    connect(ui->actionConnection, &QAction::triggered, this, &SimulatorMainWindow::slotPeer);
    connect(ui->actionPrefix, &QAction::triggered, this, &SimulatorMainWindow::setPrefix);
    connect(ui->actionExit, &QAction::triggered, this, &QWidget::close);
    {
        // The peer-link thread, running, with the listening port and the
        // shared key of this program's store ("peerPort", "peerKey"); the
        // peers are mounted.
        QScopedPointer<QSettings> settings(openSettings());
        xtalkThread = runtime->startPeerLinks(peers, QStringList(), *settings);
    }
    connect(this, &SimulatorMainWindow::SignalMountLibraryInstance, xtalkThread, &TalkThread::SlotMountLibraryInstance);

    auto makeTimer = [this](const char *name, int interval, bool singleShot) {
        auto *t = new QTimer(this);
        t->setObjectName(QString::fromLatin1(name));
        t->setInterval(interval);
        t->setSingleShot(singleShot);
        return t;
    };
    timer = makeTimer("timer", 10, false);
    // Pause at either end of a scan pass before the head turns back.
    scanTimer = makeTimer("scanTimer", 1500, true);
    offTimer = makeTimer("offTimer", 3000, true);
    // Repeats until the off-sheet button stops it, so the averages change twice a second.
    singlePtTimer = makeTimer("singlePtTimer", 500, false);
    connect(timer, &QTimer::timeout, this, &SimulatorMainWindow::timerOut);
    connect(scanTimer, &QTimer::timeout, this, &SimulatorMainWindow::scanTimerOut);
    connect(offTimer, &QTimer::timeout, this, &SimulatorMainWindow::offTimerOut);
    connect(singlePtTimer, &QTimer::timeout, this, &SimulatorMainWindow::singlePtTimerOut);
    // Started last, when the bindings, the displays and the other timers that tick uses exist.
    timer->start();
}

SimulatorMainWindow::~SimulatorMainWindow()
{
    shutDown();
}

void SimulatorMainWindow::closeEvent(QCloseEvent *event)
{
    shutDown();
    event->accept();
}

// Runs from closeEvent and again from the destructor. What it frees is set to null, so the second
// call finds nothing left to do, and a null ui makes tick and Rebuild return at once.
void SimulatorMainWindow::shutDown()
{
    deleteBindings();
    for (QTimer **t : {&timer, &scanTimer, &offTimer, &singlePtTimer}) {
        delete *t;
        *t = nullptr;
    }
    // The peer links are unmounted and their thread stopped and joined.
    if (runtime)
        runtime->shutDown();
    delete runtime;
    runtime = nullptr;
    // Obtained from runtime, so only the pointer is dropped here.
    xtalkThread = nullptr;
    // This frees the holder of the widget pointers; the widgets are children of the window and go
    // with it.
    delete ui;
    ui = nullptr;
}

void SimulatorMainWindow::deleteBindings()
{
    // allSubs is the owner. It also holds bindings that have no field of their own, such as the
    // flag and shutter outputs.
    qDeleteAll(allSubs);
    allSubs.clear();
    // A binding field missing from this list would keep pointing at a deleted object. The helpers
    // below take null as "no binding".
    for (InterfaceExchange **field :
         {&adcSub,          &ISampleBtn,        &IScanBtn,           &IStzBtn,         &ISinglePtBtn,
          &ISeparateBtn,    &IOffsheetBtn,      &ISampleLamp,        &IScanLamp,       &IStzLamp,
          &ISinglePtLamp,   &ISeparateLamp,     &IOffsheetLamp,      &Inv1,            &Inv2,
          &InvDir,          &IcipLMP,           &IcipLTP,            &IcipLDP,         &IcipLHP,
          &IcipUHP,         &IcipDirection,     &IHeadPosition,      &IUpperHeadPosition, &IcpuCounter,
          &IcopCLUTCH,      &IPresetPosition,   &ISlopeMMtoDBX,      &IInterceptMMtoDBX, &IDataboxPosition,
          &ICombinedRequirement, &IBWAvg,       &IMoiAvg,            &IDWAvg,          &IBWProfile,
          &IMoiProfile,     &IDWProfile})
        *field = nullptr;
}

// Passes ownership to allSubs; the returned pointer is only for use.
InterfaceExchange *SimulatorMainWindow::bind(InterfaceExchange *binding)
{
    allSubs.append(binding);
    return binding;
}

// Replaces the whole set of bindings, because a binding receives its name in its constructor. It
// runs at start-up and after a change of the prefix.
void SimulatorMainWindow::Rebuild()
{
    if (!ui)
        return;
    deleteBindings();

    // The widget's type selects the InterfaceExchange constructor and so the signals that get
    // connected. The null parent leaves allSubs as the only owner.
    auto make = [this](auto *widget, const char *name, const char *text) {
        return bind(new Attached<InterfaceExchange>(widget, correntName(QString::fromLatin1(name)),
                                                    QVariant(QString::fromLatin1(text)), nullptr));
    };
    auto plain = [this](const char *name, const char *text) {
        return bind(new Attached<InterfaceExchange>(correntName(QString::fromLatin1(name)),
                                                    QVariant(QString::fromLatin1(text)), nullptr));
    };
    // Publishes a start state at once. A fresh name would otherwise still hold its descriptive
    // text, and a string such as "Inv 1" reads as true in toBool, so the drive would run from the
    // first tick.
    auto output = [&make](QCheckBox *box, const char *name, const char *text, bool start) {
        InterfaceExchange *binding = make(box, name, text);
        binding->SlotLocalCIP(start);
        return binding;
    };

    adcSub = plain("adcArray", "Array of 32 ADCs");
    ISampleBtn = make(ui->cipSampleButton, "SampleButton", "Sample Button Pressed");
    IScanBtn = make(ui->cipScanButton, "ScanButton", "Scan Button Pressed");
    IStzBtn = make(ui->cipStandardizeButton, "StandardizeButton", "Stdz Button Pressed");
    ISinglePtBtn = make(ui->cipSinglePointButton, "SinglePointButton", "Single Pt Button Pressed");
    ISeparateBtn = make(ui->cipSeparateButton, "HeadSeparateButton", "Separate Button Pressed");
    IOffsheetBtn = make(ui->cipOffSheetButton, "OffSheetButton", "Offsheet Button Pressed");
    ISampleLamp = make(ui->copLAMPSPL, "SampleIndicator", "Sample Lamp On");
    IScanLamp = make(ui->copLAMPSCN, "ScanIndicator", "Scan Lamp On");
    IStzLamp = make(ui->copLAMPSTZ, "StandardizeIndicator", "Stdz Lamp On");
    ISinglePtLamp = make(ui->copLAMPSPT, "SinglePointIndicator", "Single Pt Lamp On");
    ISeparateLamp = make(ui->copLAMPSEP, "HeadSeparateIndicator", "Separate Lamp On");
    IOffsheetLamp = make(ui->copLAMPOFF, "OffSheetIndicator", "Offsheet Lamp On");
    Inv1 = output(ui->copINV1, "InverterSpeed1Output", "Inv 1", false);
    Inv2 = output(ui->copINV2, "InverterSpeed2Output", "Inv 2", false);
    // True means away from home, the direction in which a run from position 0 has to start.
    InvDir = output(ui->copDIR, "InverterDirectionOutput", "Inv Direction", true);
    IcipLMP = output(ui->cipLMP, "LowerMidScanLimitSwitch", "Lower Mid Prox Switch", false);
    IcipLTP = output(ui->cipLTP, "LowerMaxScanLimitSwitch", "Lower TendingSide Prox Switch", false);
    IcipLDP = output(ui->cipLDP, "LowerMinScanLimitSwitch", "Lower DriveSide Prox Switch", false);
    IcipLHP = output(ui->cipLHP, "LowerHomeLimitSwitch", "Lower Home Prox Switch", false);
    IcipUHP = output(ui->cipUHP, "UpperHomeLimitSwitch", "Upper Home Prox Switch", false);
    IcipDirection = plain("ScannerDirection.CIP", "Direction From the scanner");
    IHeadPosition = make(ui->HeadPosition, "HeadPosition.mm", "Head Position");
    IUpperHeadPosition = make(ui->UpperHeadPosition, "UpperHeadPosition.mm", "Upper Head Position");
    IcpuCounter = make(ui->cpuCounter, "Counter.CPI", "Raw Tac Count");
    IcopCLUTCH = output(ui->copCLUTCH, "OpenClutchOutput", "Clutch Output", false);
    // The simulation never reads these four outputs, so they get no field and are reachable
    // through allSubs only.
    output(ui->copASHFLAG, "InsertAshFlagOutput", "Ash Flag Output", false);
    output(ui->copASHSTR, "OpenAshShutterOutput", "Ash Shutter Output", false);
    output(ui->copBWFLAG, "InsertFlagOutput", "BW Flag Output", false);
    output(ui->copBWSTR, "OpenShutterOutput", "BW Shutter Output", false);
    IPresetPosition = make(ui->PresetPosition, "PresetOffset.mm", "Preset Offset Position mm");
    ISlopeMMtoDBX = make(ui->SlopeMMtoDBX, "DataboxSlope", "Slope Conversion, mm to dbx");
    IInterceptMMtoDBX = make(ui->InterceptMMtoDBX, "DataboxIntercept", "Intercept Conversion, mm to dbx");
    IDataboxPosition = make(ui->DataboxPosition, "CurrentDataboxNo", "Current Databox");
    ICombinedRequirement = plain("CombinationRequired", "Combination Of All One Time Messages");
    IBWAvg = make(ui->bwAvg, "BWIRLastScanAverage", "BW Last Scan Avg");
    // Puts a number in place of the descriptive text until the first pass ends.
    writeLocal(IBWAvg, QVariant(0));
    IMoiAvg = make(ui->moiAvg, "BWIRMoiLastScanAverage", "Moi Last Scan Avg");
    writeLocal(IMoiAvg, QVariant(0));
    IDWAvg = make(ui->dwAvg, "DWLastScanAverage", "DW Last Scan Avg");
    writeLocal(IDWAvg, QVariant(0));
    IBWProfile = plain("BWIRFilteredProfile", "BWIR Filtered Profile");
    IMoiProfile = plain("BWIRMoiFilteredProfile", "BWIR Moi Filtered Profile");
    IDWProfile = plain("DWFilteredProfileArray", "DW Filtered Profile");

    // Needed after each rebuild: the earlier connections ended when their senders were deleted.
    connect(IScanBtn, &Subscription::SignalEventOccured, this, &SimulatorMainWindow::slotScanPressed);
    connect(IOffsheetBtn, &Subscription::SignalEventOccured, this, &SimulatorMainWindow::slotOffPressed);
    connect(ISinglePtBtn, &Subscription::SignalEventOccured, this, &SimulatorMainWindow::slotSinglePtPressed);
}

void SimulatorMainWindow::buildAnalogInputs()
{
    auto *columns = new QSplitter(Qt::Horizontal, ui->scrollAreaADCsContents);
    columns->setObjectName(QStringLiteral("splitterADCs"));
    QSplitter *column[4];
    for (QSplitter *&c : column)
        c = new QSplitter(Qt::Vertical, columns);
    // The first 16 inputs fill columns 0 (labels) and 1 (displays), the rest columns 2 and 3.
    // Input 20, for example, has half = 1, so its label "adc 21" goes to column 2 and its display
    // to column 3.
    for (int i = 0; i < AnalogInputs; ++i) {
        const int half = i / (AnalogInputs / 2);
        auto *label = new QLabel(QStringLiteral("adc %1").arg(i + 1), column[2 * half]);
        label->setObjectName(QStringLiteral("labelAdc%1").arg(i + 1));
        auto *number = new QLCDNumber(column[2 * half + 1]);
        number->setObjectName(QStringLiteral("adc%1").arg(i + 1));
        number->setSegmentStyle(QLCDNumber::Flat);
        number->setMinimumHeight(24);
        // The same minimum height as the display, since label and display sit in separate
        // splitters and share no row.
        label->setMinimumHeight(24);
        // The order of appending is the index that tick uses to find the display of an input.
        adcs.append(number);
    }
    ui->scrollAreaADCsContents->layout()->addWidget(columns);
    // Wide enough for both columns of displays; the area scrolls vertically.
    ui->scrollAreaADCs->setMinimumWidth(columns->sizeHint().width() +
                                        ui->scrollAreaADCs->verticalScrollBar()->sizeHint().width() +
                                        2 * ui->scrollAreaADCs->frameWidth());
}

void SimulatorMainWindow::GetSettings()
{
    QScopedPointer<QSettings> settings(openSettings());
    const FerrowSettings stored = FerrowSettings::read(*settings);
    peers = stored.peers;
    prefix = stored.prefix;
}

void SimulatorMainWindow::SaveSettings()
{
    // Checked: a save that fails (a full disk) keeps the file as it was.
    tarn::CheckedSettings settings(QStringLiteral("drom"), QStringLiteral("ferrow"));
    // The braces fill the members in the order of their declaration, peers before prefix.
    FerrowSettings{peers, prefix}.write(settings);
    if (!settings.save())
        qCWarning(lcFerrow).noquote() << "settings not saved:" << settings.fileName() << settings.errorString();
}

// ------------------------------------------------------------------ helpers

bool SimulatorMainWindow::isOn(InterfaceExchange *binding)
{
    return binding && binding->getValue().toBool();
}

// Only for bindings with a check box: SlotLocalCIP returns without writing for the others.
void SimulatorMainWindow::switchOn(InterfaceExchange *binding)
{
    if (binding)
        binding->SlotLocalCIP(true);
}

void SimulatorMainWindow::switchOff(InterfaceExchange *binding)
{
    if (binding)
        binding->SlotLocalCIP(false);
}

// Saves a write on each tick: tick calls this for the switches that no head is at, up to a hundred
// times a second while moving.
void SimulatorMainWindow::switchOffIfOn(InterfaceExchange *binding)
{
    if (isOn(binding))
        binding->SlotLocalCIP(false);
}

// Calls Update directly, so it also serves bindings without a widget.
void SimulatorMainWindow::writeLocal(InterfaceExchange *binding, const QVariant &value)
{
    if (binding)
        binding->Update(value, 0, LocalTag);
}

void SimulatorMainWindow::writeLocal(InterfaceExchange *binding, const ZentVArray &values)
{
    if (binding)
        binding->Update(values, 0, LocalTag);
}

// One value of the standard normal distribution by the Box-Muller method. u1 and u2 lie in [0, 1),
// so 1 - u1 stays above 0 and the logarithm is finite. u1 = 0 gives 0, and the largest possible u1
// limits the result to about 6.6 either way.
double SimulatorMainWindow::normalDraw()
{
    // rand() is deliberately left unseeded: every run draws the same series.
    const double u1 = std::rand() / 2147483648.0;
    const double u2 = std::rand() / 2147483648.0;
    return std::sqrt(-2.0 * std::log(1.0 - u1)) * std::sin(2.0 * Pi * u2);
}

// ------------------------------------------------------------------ the tick

void SimulatorMainWindow::timerOut()
{
    // The clock is invalid until the first tick starts it, which counts as no elapsed time.
    tick(timeDiff.isValid() ? timeDiff.elapsed() : 0);
}

// One step of the simulation. Speed and direction are read once at the top, so a stop or reversal
// made further down moves the heads differently only from the next tick on. The positions change
// before the switches are tested against them, and the arrays published at the end carry the state
// after the move.
void SimulatorMainWindow::tick(qint64 elapsedMs)
{
    if (!ui || allSubs.isEmpty())
        return;
    const bool speed1 = isOn(Inv1);
    const bool speed2 = isOn(Inv2);
    const bool away = isOn(InvDir); // true: away from home

    if (findingLMP) {
        findingLMP = false;
        pulse = pulseUpper = 0;
        ui->cpuCounter->display(0);
        timeDiff.start();
        elapsedMs = 0;
    }

    if (IcipDirection->getValue().toBool() != away)
        writeLocal(IcipDirection, QVariant(away));

    ZentVArray combination(CombinationSize);
    combination[0] = away;

    // Limits the travel of a late tick. The position windows below are 10 mm wide, and at
    // FastSpeed 26 ms cover 9.75 mm but 27 ms cover 10.125 mm, so a longer step could jump over
    // one.
    const double dt = double(qBound<qint64>(0, elapsedMs, MaxTickMs));
    if (speed1 || speed2) {
        const double d = dt * (speed1 && speed2 ? FastSpeed : speed2 ? MediumSpeed : CreepSpeed);
        // Without the clutch only the lower head moves, so the two positions can drift apart; the
        // homing below has to cope with that.
        const bool coupled = isOn(IcopCLUTCH);
        if (away) {
            pulse += d;
            if (coupled)
                pulseUpper += d;
        } else {
            pulse -= d;
            if (coupled)
                pulseUpper -= d;
        }

        // Sampling is on in both directions of travel. DBX counts along with the three profiles
        // and stops them at ProfileSamples until scanEnding resets it.
        if (state == Scan && pulse > 1000 && DBX < ProfileSamples) {
            const double bw = 15 + 0.1 * normalDraw();
            const double moi = 7 + 0.1 * normalDraw();
            bwProfile.append(bw);
            moiProfile.append(moi);
            // bw reduced by moi per cent: 15 and 7 give 15 * 0.93 = 13.95.
            dwProfile.append(bw * (1 - moi / 100));
            ++DBX;
        }

        // Tending side. The head reverses only while it travels away from
        // home: on its way back it may still be inside the window for a tick,
        // and stopping there again would end the scan a second time with
        // empty profiles (averages 0).
        if (within(pulse, 5700, 5710)) {
            switchOn(IcipLTP);
            if (away) {
                switchOff(Inv1);
                switchOff(Inv2);
                switchOff(InvDir);
                if (state == Scan) {
                    // The direction is already reversed, so the timer only has to switch the drive
                    // on again after 1500 ms.
                    scanTimer->start();
                    scanEnding();
                }
            }
        } else if (pulse < 5700) {
            // Beyond 5710 the switch keeps its state; only a position below 5700 releases it.
            switchOffIfOn(IcipLTP);
        }

        // Drive side.
        if (within(pulse, 990, 1000)) {
            switchOn(IcipLDP);
            // An outbound head passes this window without stopping. A homeward one ends its pass
            // here and is turned round for the next, so a scan goes on until the off-sheet button
            // is pressed.
            if (state == Scan && !away) {
                switchOff(Inv1);
                switchOff(Inv2);
                switchOn(InvDir);
                scanTimer->start();
                scanEnding();
            }
        } else {
            switchOffIfOn(IcipLDP);
        }

        // Creep zone on the way home.
        if (state == OffSheeting && (within(pulse, 40, 50) || within(pulseUpper, 40, 50))) {
            // Either head in the zone slows the drive. Inverter 1 alone gives CreepSpeed, which
            // also makes the home window below narrow.
            switchOn(Inv1);
            switchOff(Inv2);
        }

        // Two steps wide, so that with even steps a homeward head cannot miss it: from just above
        // 2d it lands just above d. At creep speed and 10 ms the window is about 0.32 mm.
        const double homeWindow = 2 * std::abs(d);
        if (within(pulseUpper, 0, homeWindow)) {
            switchOn(IcipUHP);
            // The upper head has arrived first, so it is uncoupled and the lower one goes on
            // alone. Heads at equal positions stay coupled and arrive in the same tick.
            if (state == OffSheeting && pulseUpper < pulse) {
                switchOff(IcopCLUTCH);
                // The uncoupled head rests on its switch; a shorter window on
                // a later, quicker tick must not lose it again.
                pulseUpper = 0;
            }
        } else {
            switchOffIfOn(IcipUHP);
        }

        // Tested after the upper head, because the branch below relies on this tick's state of the
        // upper home switch.
        if (within(pulse, 0, homeWindow)) {
            switchOn(IcipLHP);
            if (state == OffSheeting) {
                switchOff(Inv1);
                switchOff(Inv2);
                if (!isOn(IcipUHP)) {
                    // The upper head is not home yet: move out, then fetch it.
                    switchOff(IcopCLUTCH);
                    // Inverter 2 is already off, so the lower head creeps out alone, about 48 mm
                    // in 3000 ms, before offTimerOut couples the heads and turns them home.
                    switchOn(InvDir);
                    switchOn(Inv1);
                    // Starting a running timer begins its interval anew, so the 3000 ms count from
                    // the last tick inside the home window.
                    offTimer->start();
                } else {
                    state = OffSheeted;
                    // Removes what is left of the last creep step, so the next run starts at
                    // exactly 0.
                    pulse = pulseUpper = 0;
                    switchOn(IOffsheetLamp);
                }
            }
        } else {
            switchOffIfOn(IcipLHP);
        }

        // Reached once per run: with both inverters off the motion block is skipped, so later
        // ticks do not restart the 500 ms timer.
        if (pulse > 2000 && pulse < 2010 && state == SinglePt) {
            switchOff(Inv1);
            switchOff(Inv2);
            singlePtTimer->start();
        }

        if (within(pulse, 3000, 3010))
            switchOn(IcipLMP);
        else
            switchOffIfOn(IcipLMP);

        ui->LowerhorizontalSliderPosition->setValue(int(pulse));
        ui->UpperhorizontalSliderPosition->setValue(int(pulseUpper));
        writeLocal(IcpuCounter, QVariant(pulse));
        writeLocal(IHeadPosition, QVariant(pulse));
        writeLocal(IUpperHeadPosition, QVariant(pulseUpper));
    }

    // Restarted on ticks without motion too; otherwise the time spent standing would count as
    // travel when the drive starts.
    timeDiff.restart();

    combination[1] = pulse;
    combination[2] = IcipLHP->getValue();
    combination[3] = IcipUHP->getValue();

    ZentVArray inputs(AnalogInputs);
    for (int i = 0; i < AnalogInputs; ++i) {
        // Spreads around 6.5 with a deviation of 2. The first 16 inputs alternate in sign and 26
        // to 29 are constants. g is drawn for the constants as well, so each tick takes the same
        // number of values for its inputs from rand().
        const double g = 6.5 + 2 * normalDraw();
        QVariant shown;
        if (i < 16)
            shown = (i % 2 == 0) ? g : -g;
        else if (i == 26)
            shown = 5.1;
        else if (i == 27 || i == 29)
            shown = 24;
        else if (i == 28)
            shown = 10.1;
        else
            shown = g;
        if (i < adcs.size())
            adcs.at(i)->display(shown.toDouble());
        inputs[i] = shown;
        // The first four elements are taken, so input 31 fills the last one, index 35.
        combination[i + 4] = shown;
    }
    writeLocal(adcSub, inputs);
    writeLocal(ICombinedRequirement, combination);

    // Ends a press: the 1 lasts until the end of the next tick. The 0 written here reaches the
    // press slots as well, which ignore it because they react to 1 only.
    for (InterfaceExchange *button : {IScanBtn, IOffsheetBtn, ISampleBtn, IStzBtn, ISeparateBtn, ISinglePtBtn}) {
        if (button && button->getValue().toInt() > 0)
            writeLocal(button, QVariant(0));
    }
}

// Closes one pass: publishes each profile with its mean and empties it for the pass in the other
// direction. tick calls it once the head has been told to stop.
void SimulatorMainWindow::scanEnding()
{
    struct Channel
    {
        // A reference, so clear() empties the window's own profile although c is const.
        ZentVArray &profile;
        InterfaceExchange *profilePublication;
        InterfaceExchange *average;
    };
    for (const Channel &c : {Channel{bwProfile, IBWProfile, IBWAvg}, Channel{moiProfile, IMoiProfile, IMoiAvg},
                             Channel{dwProfile, IDWProfile, IDWAvg}}) {
        const QVariant mean = algo::vmath::Mean(c.profile, QVariant(0), c.profile.size(), 0);
        writeLocal(c.profilePublication, c.profile);
        writeLocal(c.average, mean);
        c.profile.clear();
    }
    // Goes with the emptied profiles. Left at ProfileSamples, it would keep the next pass from
    // taking samples.
    DBX = 0;
}

// ------------------------------------------------------------------ buttons

void SimulatorMainWindow::slotScanPressed()
{
    // The slot looks at the publication and not at the button widget, so a 1 that arrives over the
    // bus starts a scan as well. A press during a run or on the way home is ignored.
    if (!IScanBtn || IScanBtn->getValue() != QVariant(1) || state != OffSheeted)
        return;
    // Coupled, both heads get the same step and leave home together.
    switchOn(IcopCLUTCH);
    switchOff(IOffsheetLamp);
    switchOn(IScanLamp);
    switchOn(InvDir);
    switchOn(Inv2);
    switchOn(Inv1);
    state = Scan;
}

void SimulatorMainWindow::slotSinglePtPressed()
{
    // The same start as a scan; only the lamp and state differ, and state is what makes tick park
    // the head just past 2000 mm.
    if (!ISinglePtBtn || ISinglePtBtn->getValue() != QVariant(1) || state != OffSheeted)
        return;
    switchOn(IcopCLUTCH);
    switchOff(IOffsheetLamp);
    switchOn(ISinglePtLamp);
    switchOn(InvDir);
    switchOn(Inv2);
    switchOn(Inv1);
    state = SinglePt;
}

void SimulatorMainWindow::slotOffPressed()
{
    if (!IOffsheetBtn || IOffsheetBtn->getValue() != QVariant(1))
        return;
    // The timer repeats, so without this the averages would keep changing on the way home.
    if (state == SinglePt && singlePtTimer)
        singlePtTimer->stop();
    // Off-sheeting starts only from a run; a second press on the way home changes nothing.
    if (state != Scan && state != SinglePt)
        return;
    switchOff(IScanLamp);
    switchOff(ISinglePtLamp);
    // The drive may be standing at this moment, parked at the single point or pausing between
    // passes, so both inverters are switched on explicitly.
    switchOn(Inv1);
    switchOn(Inv2);
    switchOff(InvDir);
    // From here on tick no longer samples, turns round or parks, and its creep and home steps
    // apply.
    state = OffSheeting;
}

// ------------------------------------------------------------------ timers

void SimulatorMainWindow::scanTimerOut()
{
    // tick set the direction when it stopped the head, so the drive alone is switched on.
    switchOn(Inv2);
    switchOn(Inv1);
}

void SimulatorMainWindow::offTimerOut()
{
    // Couples the heads while the lower one is out, so both now creep home and the upper one can
    // reach its switch first.
    switchOn(IcopCLUTCH);
    switchOff(InvDir);
    switchOn(Inv1);
}

// Stands in for a scan's averages while the head is parked; the profiles are not touched.
void SimulatorMainWindow::singlePtTimerOut()
{
    const double bw = 15 + 0.1 * normalDraw();
    const double moi = 7 + 0.1 * normalDraw();
    writeLocal(IBWAvg, QVariant(bw));
    writeLocal(IMoiAvg, QVariant(moi));
    writeLocal(IDWAvg, QVariant(bw * (1 - moi / 100)));
}

// ------------------------------------------------------------------ dialogs

void SimulatorMainWindow::slotPeer()
{
    QString address = QString::fromLatin1(FerrowSettings::PeerAddressPreset);
    QString port = QStringLiteral("4892");
    QString netmask = QStringLiteral("255.255.255.205");
    // A cancelled dialog leaves the store and the peer links as they are.
    if (!PeerConfigDialog::GetInformation(address, port, netmask, peers, this, false))
        return;
    SaveSettings();
    emit SignalMountLibraryInstance(peers, QStringList());
}

void SimulatorMainWindow::setPrefix()
{
    bool ok = false;
    const QString text =
        QInputDialog::getText(this, tr("New Prefix"), tr("Prefix:"), QLineEdit::Normal, prefix, &ok);
    // An empty prefix counts as a cancelled dialog.
    if (!ok || text.isEmpty())
        return;
    prefix = text;
    SaveSettings();
    // Comes after the assignment above, because the new bindings are named while they are made.
    Rebuild();
}
