/*
 * Starts and stops one scanner instance and links its settings and publications to the acquisition
 * thread. load() opens the U6, makes the thread, then settings, lines and publications, and the
 * timers: AdcTimeOut() publishes averaged analog values, DiTimeOut() the lines, position and
 * calibration. Changed settings arrive in SlotUserDataEventOccured(), which copies those the
 * thread needs into its cells. Lines are rebuilt between suspendThread() and resumeThread(), which
 * steer the thread through ThreadCommand. unload() takes things down in a fixed order: command,
 * timers, published objects, thread, device.
 */
#include "tamrick.h"
#include "adcmapping.h"
#include "algonumbers.h"
#include "inputsubscriber.h"
#include "processthread.h"
#include "publicationregistration.h"
#include "residentsubscription.h"
#include "parameterlines.h"
#include "subscription.h"

#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <QtDebug>

#include <cmath>

Q_LOGGING_CATEGORY(lcTamrick, "tarn.tamrick")

namespace {
// Source tag on the plugin's own updates. The one exception is "real" in DiTimeOut(), which
// SlotUserDataEventOccured() has to tell apart.
const QVariant localTag()
{
    return QVariant(QStringLiteral("local"));
}

double number(const QVariant &v)
{
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok ? d : 0.0;
}

bool AreSame(double a, double b)
{
    return std::fabs(a - b) < 0.000001;
}

// User-data numbers of the settings.
enum Event {
    PresetOffsetEvent = 32,
    HomePositionEvent = 36,
    TacIncrementEvent = 37,
    DirectionToCalEvent = 39,
    NumDataBoxesEvent = 41,
    FirstDataBoxEvent = 42,
    LastDataBoxEvent = 43,
    StandardizingEvent = 44,
    IONamesEvent = 100,
};

constexpr int kLineNames = 20;

// ".INPUT." anywhere, or ".INPUT" closing the text (upper-cased text).
bool hasFlag(const QString &upper, const QString &flag)
{
    // A dot or the end of the text must follow the flag: A.INPUT and A.INPUT.INVERT match,
    // A.INPUTS does not.
    if (upper.contains(flag + QLatin1Char('.')))
        return true;
    const int at = upper.indexOf(flag);
    // Without the test at >= 0 the text INPUT would match .INPUT: indexOf gives -1, and 5 - 6 is
    // -1 too.
    return at >= 0 && at == upper.size() - flag.size();
}
} // namespace

Tamrick::Tamrick(QObject *parent) : PluginClass(parent), m_status(QStringLiteral("Tamrick"), lcTamrick()) {}

Tamrick::~Tamrick()
{
    if (UniqueIdRunning != -1)
        unload(UniqueIdRunning);
}

const QString Tamrick::RequestLocalPluginDesc()
{
    return tr("General Tamrick Equipment");
}

void Tamrick::ReleasePlugin(int UniqueID)
{
    Q_UNUSED(UniqueID)
}

void Tamrick::Alarm(QString text)
{
    m_status.alarm(text);
}

void Tamrick::Error(QString text)
{
    m_status.error(text);
}

void Tamrick::Message(QString text)
{
    m_status.message(text);
}

int Tamrick::getDirectionBit()
{
    return adcThread ? adcThread->CurrentDirection.value() : 0;
}

int Tamrick::getFixedNumberDbx()
{
    if (!INumDataBoxes)
        return 0;
    const int n = algo::toIntClamped(number(INumDataBoxes->getSnglValue(0)));
    return qMin(n, MaxDataBoxes);
}

QString Tamrick::name(const QString &n) const
{
    return QStringLiteral("%1.%2").arg(m_prefix, n);
}

QString Tamrick::ownerName(const QString &n) const
{
    return QStringLiteral("%1.%2%3").arg(m_prefix, n, QStringLiteral("[Owner]"));
}

void Tamrick::TrackEvent(Subscription *s, QVariant tag)
{
    s->setUserData(tag);
    connect(s, &Subscription::SignalUserDataEventOccured, this, &Tamrick::SlotUserDataEventOccured);
}

ResidentSubscription *Tamrick::makeSetting(const QString &settingName, const QString &description, int userData,
                                           const QVariant &defaultValue)
{
    auto *setting = new ResidentSubscription(name(settingName), description, this);
    setting->SetPublisherPropertyDescription(description);
    // Connected before the retained value is applied, so an event during that call would meet a
    // handle that load() has not assigned yet; the slot's null checks cover this. For the same
    // reason load() copies the values the thread needs itself, once the handle is there.
    TrackEvent(setting, userData);
    residentList.append(setting);
    GetCloudInstance()->UseRetainedData(setting, defaultValue);
    return setting;
}

void Tamrick::load(int UniqueID, QString InstanceName, QString pluginName, ZentVArray Arguments)
{
    Q_UNUSED(pluginName)
    if (!m_rule.claim(UniqueID, InstanceName)) {
        m_status.failStart(this, UniqueID, m_rule.refusal(InstanceName));
        return;
    }
    // The device and its thread run once per plugin object.
    if (OneInstance != 0) {
        m_rule.release(UniqueID);
        m_status.failStart(this, UniqueID,
                           QStringLiteral("Tamrick: instance \"%1\" is not started, the plugin ran an instance in "
                                          "this process already; a new one starts after a restart of the host")
                               .arg(InstanceName));
        return;
    }
    // Stays 1 after unload(), so this object runs one instance in its life; only a device that did
    // not open sets it back to 0.
    OneInstance = 1;
    UniqueIdRunning = UniqueID;
    const tarn::ParameterLines lines(Arguments);
    m_status.unknownSettings(InstanceName, lines.unknownLines({QStringLiteral("PREFIX")}));

    hDevice = openUSBConnection(-1);
    if (!hDevice.value()) {
        // Nothing is held: a later instance may try again.
        OneInstance = 0;
        UniqueIdRunning = -1;
        m_rule.release(UniqueID);
        m_status.failStart(this, UniqueID, QStringLiteral("Labjac U6 Could Not Be Started"));
        return;
    }
    m_instanceName = InstanceName;
    // hDevice must be set by now: the constructor takes the handle from it and starts the thread
    // at once. Without a parent, a thread that outlasts unload() is not deleted along with the
    // plugin.
    adcThread = new ProcessThread(this, true, true, nullptr);
    Message(QStringLiteral("LabJack U6 Started"));

    m_prefix = lines.text(QStringLiteral("PREFIX"), InstanceName.isEmpty() ? QStringLiteral("opps") : InstanceName);

    // The line names.
    IONames = new ResidentSubscription(QStringLiteral("Tamrick.IO.NameFor"), QStringLiteral("Names For Digital IO"),
                                       this);
    IONames->SetPublisherPropertyDescription(QStringLiteral(
        "Names For Subscriptions, should the defaults not be desired, it was felt Tolv user would not want to "
        "#define names so it could be done here. PLEASE IF POSSIBLE TRY TO USE THE DEFAILTS AND NOT MEDDLE HERE"));
    residentList.append(IONames);
    ZentVArray names(kLineNames);
    names[0] = name(QStringLiteral("Tamrick.IO.Quad"));
    names[1] = name(QStringLiteral("Tamrick.IO.Tac"));
    names[2] = name(QStringLiteral("Tamrick.IO.FramePreset"));
    for (int k = 3; k < kLineNames; ++k)
        names[k] = QStringLiteral("%1.Tamrick-FIO%2.%3.%4")
                       .arg(m_prefix)
                       .arg(k, 2, 10, QLatin1Char('0'))
                       .arg(k)
                       .arg(k <= 7 ? QStringLiteral("input") : QStringLiteral("output"));
    GetCloudInstance()->UseRetainedData(IONames, names);

    ICalibratedState = new Subscription(ownerName(QStringLiteral("CalibratedToPreset")));
    ICalibratedState->SetPublisherPropertyDescription(QStringLiteral("Calibrated State to Preset Position"));
    ICalibratedState->Update(QVariant(false), 0, localTag());

    INumDataBoxes = makeSetting(QStringLiteral("FixedNumDataBoxes"),
                                QStringLiteral("Fixed Number of DataBoxes Possible DBX"), NumDataBoxesEvent, 128.0);
    IPositionFirstDBX = makeSetting(QStringLiteral("PositionFirstDataBox"), QStringLiteral("Positions Of DBX 1"),
                                    FirstDataBoxEvent, 1.0);
    IPositionLastDBX = makeSetting(QStringLiteral("PositionLastDataBox"), QStringLiteral("Positions Of Last DBX"),
                                   LastDataBoxEvent, 10.0);
    IDirectionToCal = makeSetting(QStringLiteral("DirectionToCalibrate"),
                                  QStringLiteral("Scanning Direction to accept Preset Switch as calibated"),
                                  DirectionToCalEvent, 0.0);
    adcThread->CalDirection = IDirectionToCal->getSnglValue(0).toInt() != 0;
    ITacPulseIncrement = makeSetting(QStringLiteral("TacPulseUnitIncrement"),
                                     QStringLiteral("Scanning Tacho Pulse Unit Increment"), TacIncrementEvent, 1.0);
    adcThread->UnitIncrement = number(ITacPulseIncrement->getSnglValue(0));
    IPresetPosition = makeSetting(
        QStringLiteral("PresetOffset.mm"),
        QStringLiteral("Scanning Preset Position MM, if set to -1, then Tolv home position is working as preset, "
                       "otherwise it is the preset determined by measurement"),
        PresetOffsetEvent, 0.0);
    adcThread->PresetPositionMM = QVariant(number(IPresetPosition->getSnglValue(0)));
    IHomePosition = makeSetting(QStringLiteral("LowerHomePosition.mm"), QStringLiteral("Scanner Home Position MM"),
                                HomePositionEvent, 0.0);
    adcThread->HomePositionMM = QVariant(number(IHomePosition->getSnglValue(0)));

    // The thread looks at ThreadCommand only after its start pause, 2000 ms by default, so load()
    // can block here about that long. timerDI does not exist yet, which is why suspendThread() and
    // resumeThread() test it.
    ResetIO();

    IHeadPosition = new Subscription(name(QStringLiteral("HeadPosition.mm")));
    IHeadPosition->SetPublisherPropertyDescription(
        QStringLiteral("Current Head Position in mm or in units defined by tac actually"));
    // Far from a real position, so the first DiTimeOut() sees a difference and publishes.
    IHeadPosition->Update(QVariant(-1.0e11), 0, localTag());
    IDataboxPosition = new Subscription(ownerName(QStringLiteral("CurrentDataboxNo")));
    AdcStandardizeArray = new Subscription(ownerName(QStringLiteral("AdcStandardizeArray")));
    ZentVArray zeros(ProcessThread::AdcChannels);
    for (QVariant &v : zeros)
        v = QVariant(0.0);
    AdcStandardizeArray->Update(zeros, 0, localTag());
    IStandardizing = new Subscription(ownerName(QStringLiteral("ScannerStandardizing")));
    TrackEvent(IStandardizing, StandardizingEvent);
    IStandardizing->Update(QVariant(0), 0, localTag());

    for (int i = 0; i < ProcessThread::AdcChannels; ++i) {
        adcList.append(new AdcMapping(this, QStringLiteral("%1.%2.%3").arg(m_prefix, QStringLiteral("Labjack6MappedAdc")).arg(i),
                                      QVariant(QStringLiteral("NULL")), false, nullptr));
        adcIndList.append(
            new Subscription(QStringLiteral("%1.%2.%3").arg(m_prefix, QStringLiteral("LabjackAdc")).arg(i)));
    }

    ADCCycleTime = new ResidentSubscription(QStringLiteral("%1.Labjack6.AdcCycleTime").arg(m_prefix),
                                            QStringLiteral("ADC Cycle Time"), this);
    residentList.append(ADCCycleTime);
    GetCloudInstance()->UseRetainedData(ADCCycleTime, QVariant(3));
    connect(ADCCycleTime, &Subscription::SignalUserDataEventOccured, this, &Tamrick::SlotUserDataEventCycleTime);

    // Identity mapping that stays in force when the first and last positions are equal and no
    // slope can be computed.
    Slope = 1.0;
    Intercept = 0.0;
    ComputerSlopIntercept();

    timerADC = new QTimer(this);
    timerADC->setInterval(ADCCycleTime->getSnglValue(0).toInt());
    connect(timerADC, &QTimer::timeout, this, &Tamrick::AdcTimeOut);
    timerADC->start();

    // Connected only after ResetIO() and the publications, so that storing the names earlier in
    // load() does not start a partial rebuild.
    TrackEvent(IONames, IONamesEvent);

    timerDI = new QTimer(this);
    timerDI->setInterval(10);
    connect(timerDI, &QTimer::timeout, this, &Tamrick::DiTimeOut);
    timerDI->start();
}

void Tamrick::unload(int UniqueID)
{
    // A foreign id is ignored, and so is a second call with the same one, since UniqueIdRunning is
    // cleared first.
    if (UniqueID != UniqueIdRunning)
        return;
    UniqueIdRunning = -1;
    m_rule.release(UniqueID);
    // The command comes before the wake: a thread waiting for a lost device then sees End at once
    // rather than after the rest of its 5 s.
    ThreadCommand = End;
    if (adcThread)
        adcThread->wake();
    delete timerDI;
    timerDI = nullptr;
    delete timerADC;
    timerADC = nullptr;

    clear(residentList);
    clear(dioList);
    clear(adcList);
    clear(adcIndList);
    // The objects behind these pointers were in residentList, so the pointers are only cleared
    // here; the five publications below belong to no list and are deleted one by one.
    IONames = nullptr;
    ADCCycleTime = nullptr;
    IPresetPosition = ITacPulseIncrement = IHomePosition = nullptr;
    IPositionFirstDBX = IPositionLastDBX = IDirectionToCal = INumDataBoxes = nullptr;
    for (Subscription **handle : {&IHeadPosition, &IDataboxPosition, &ICalibratedState, &IStandardizing,
                                  &AdcStandardizeArray}) {
        delete *handle;
        *handle = nullptr;
    }

    if (adcThread) {
        // The thread leaves its loop within its suspend poll; one that ended
        // without cycling never says JOIN.
        QElapsedTimer waited;
        waited.start();
        while (ThreadCommand.value() != JOIN && !adcThread->isFinished() && waited.elapsed() < ThreadWaitBoundMs)
            QThread::msleep(10);
        // Both waits share one bound: 300 ms spent polling leave ThreadWaitBoundMs - 300 for
        // wait(). JOIN is set just before run() returns, so only wait() shows that the object may
        // be deleted.
        const int left = int(qMax<qint64>(0, ThreadWaitBoundMs - waited.elapsed()));
        if (adcThread->wait(left)) {
            delete adcThread;
        } else {
            Error(QStringLiteral("Tamrick: the acquisition thread did not end within %1 s; it is left running")
                      .arg(ThreadWaitBoundMs / 1000));
            // Deleting a QThread that still runs would bring the process down, so the object stays
            // until the thread finishes.
            connect(adcThread, &QThread::finished, adcThread, &QObject::deleteLater);
        }
        adcThread = nullptr;
    }

    // Read only after the wait: the thread changes hDevice when it loses or reopens the device,
    // and a null here means that it closed the handle itself.
    void *handle = hDevice.value();
    if (handle) {
        closeUSBConnection(handle);
        hDevice = nullptr;
    }
}

void Tamrick::ComputerSlopIntercept()
{
    if (!INumDataBoxes || !IPositionFirstDBX || !IPositionLastDBX)
        return;
    const double n = INumDataBoxes->getSnglValue(0).toDouble();
    const double f = IPositionFirstDBX->getSnglValue(0).toDouble();
    const double l = IPositionLastDBX->getSnglValue(0).toDouble();
    const double span = l - f;
    // False for equal positions and for NaN; the previous mapping then remains, and nothing is
    // divided by zero.
    if (span > 0 || span < 0) {
        Slope = (n - 1) / span;
        Intercept = 1 - Slope * f;
    }
}

void Tamrick::SlotUserDataEventOccured(QVariant udata, qint16 index, qint16 count, QVariant src)
{
    if (!adcThread)
        return;
    switch (udata.toInt()) {
    case PresetOffsetEvent:
        // DiTimeOut() writes a measured preset back with the source "real"; taking that as a new
        // setting would throw away the calibration it came from.
        if (IPresetPosition && !src.toString().contains(QStringLiteral("real"))) {
            adcThread->PresetPositionMM = QVariant(number(IPresetPosition->getSnglValue(0)));
            // Cleared before the request is set, because the thread drops a zero request while it
            // is calibrated.
            adcThread->Calibrated = false;
            adcThread->TacResetReq = true;
        }
        break;
    case HomePositionEvent:
        if (IHomePosition) {
            const QVariant value = IHomePosition->getSnglValue(0);
            // An unchanged value keeps the calibration, and a calibrated thread then discards
            // AlignAtHome without zeroing; uncalibrated, the count is zeroed even for the same
            // home.
            if (number(adcThread->HomePositionMM.value()) != number(value)) {
                adcThread->HomePositionMM = QVariant(number(value));
                adcThread->Calibrated = false;
            }
            adcThread->AlignAtHome = true;
        }
        break;
    case TacIncrementEvent:
        if (ITacPulseIncrement) {
            adcThread->UnitIncrement = number(ITacPulseIncrement->getSnglValue(0));
            adcThread->Calibrated = false;
        }
        break;
    case DirectionToCalEvent:
        if (IDirectionToCal) {
            adcThread->CalDirection = IDirectionToCal->getSnglValue(0).toInt() != 0;
            adcThread->Calibrated = false;
        }
        break;
    case NumDataBoxesEvent:
    case FirstDataBoxEvent:
    case LastDataBoxEvent:
        ComputerSlopIntercept();
        break;
    case StandardizingEvent:
        // Each event publishes the mean and starts a new sum, whatever the new value is;
        // AdcTimeOut() adds samples only while the value is above 0.
        if (AdcStandardizeArray) {
            QMutexLocker locker(&StzLock);
            AdcStandardizeArray->Update(StzSums.GetMean(), 0, localTag());
            StzSums.Reset();
        }
        break;
    case IONamesEvent:
        qCDebug(lcTamrick) << "pinNo: " << index;
        ResetIO(index, count);
        break;
    default:
        break;
    }
}

void Tamrick::SlotUserDataEventCycleTime(QVariant udata, qint16 index, qint16 count, QVariant src)
{
    Q_UNUSED(udata)
    Q_UNUSED(index)
    Q_UNUSED(count)
    Q_UNUSED(src)
    if (!ADCCycleTime)
        return;
    int v = ADCCycleTime->getSnglValue(0).toInt();
    if (v < 3) {
        v = 3;
        // If this update raises the slot again, 3 passes the test, so the correction does not
        // repeat.
        ADCCycleTime->Update(QVariant(3), 0, localTag());
    }
    if (timerADC) {
        timerADC->stop();
        timerADC->setInterval(v);
        timerADC->start();
    }
    Message(QStringLiteral("ADC Cycle Changed"));
}

void Tamrick::AdcTimeOut()
{
    if (!adcThread)
        return;
    const double s = Slope;
    const double c = Intercept;
    const double x = adcThread->CurrentPositionMM.value();
    const int z = IStandardizing ? IStandardizing->getSnglValue(0).toInt() : 0;
    ZentVArray collected(ProcessThread::AdcChannels);
    for (int i = 0; i < ProcessThread::AdcChannels; ++i) {
        const double m = adcThread->AdcSummers[i].Mean();
        if (i < adcList.size())
            adcList.at(i)->insertValue(QVariant(m), QVariant(x * s + c));
        if (i < adcIndList.size())
            adcIndList.at(i)->Update(QVariant(m), 0, localTag());
        collected[i] = QVariant(m);
    }
    if (z > 0) {
        QMutexLocker locker(&StzLock);
        StzSums.AddValues(collected);
    }
}

void Tamrick::DiTimeOut()
{
    if (!adcThread)
        return;
    const ZentBoolArray lines = adcThread->DIOs.value();
    int k = 3;
    for (InputSubscriber *line : qAsConst(dioList)) {
        if (k < lines.size()) {
            line->InputSignal(k, lines.at(k) ? 1 : 0);
            ++k;
        }
    }

    const double x = adcThread->CurrentPositionMM.value();
    if (IHeadPosition && !AreSame(x, number(IHeadPosition->getSnglValue(0)))) {
        IHeadPosition->Update(QVariant(x), 0, localTag());
        if (IDataboxPosition)
            IDataboxPosition->Update(QVariant(x * Slope + Intercept), 0, localTag());
    }

    const bool calibrated = adcThread->Calibrated.value();
    if (ICalibratedState && calibrated != ICalibratedState->getSnglValue(0).toBool())
        ICalibratedState->Update(QVariant(calibrated), 0, localTag());

    const double preset = number(adcThread->PresetPositionMM.value());
    // The thread replaces a preset of -1 by the measured position, say 60; this puts the 60 into
    // the setting as well, so that the two agree again.
    if (calibrated && preset > 0 && IPresetPosition && preset != number(IPresetPosition->getSnglValue(0)))
        IPresetPosition->Update(QVariant(preset), 0, QVariant(QStringLiteral("real")));
}

void Tamrick::suspendThread()
{
    if (timerDI)
        timerDI->stop();
    // The command has to be set before the wake; otherwise a thread waiting for a lost device
    // could use up the wake while it still reads Run.
    ThreadCommand = Skip;
    if (adcThread)
        adcThread->wake();
    QElapsedTimer waited;
    waited.start();
    // Blocks the main thread until the command is confirmed. A thread that has finished would
    // never confirm it, and the time bound covers one that is held up in a device call.
    for (;;) {
        const ThreadState state = ThreadCommand.value();
        if (state != Skip && state != Run)
            break;
        if (!adcThread || adcThread->isFinished()) {
            Error(QStringLiteral("Tamrick: the acquisition thread has ended; the digital lines are not served"));
            break;
        }
        if (waited.elapsed() >= ThreadWaitBoundMs) {
            Error(QStringLiteral("Tamrick: the acquisition thread did not suspend within %1 s")
                      .arg(ThreadWaitBoundMs / 1000));
            break;
        }
        QThread::msleep(25);
    }
    qCDebug(lcTamrick) << "Thread Condition:" << int(ThreadCommand.value());
}

void Tamrick::resumeThread()
{
    // The change is not awaited: the thread notices Run at its next suspend poll, so queued
    // outputs can wait up to 2 s by default before they are driven.
    ThreadCommand = Run;
    if (timerDI)
        timerDI->start();
}

InputSubscriber *Tamrick::makeLine(int k, const QString &entry, bool input, bool invert)
{
    // True for the first build and for a changed flag. Renaming an inverted output while keeping
    // .INVERT gives false, so its value is not complemented a second time.
    const bool changed = !m_builtInvert.contains(k) || m_builtInvert.value(k) != invert;
    m_builtInvert.insert(k, invert);
    return InputSubscriber::create(adcThread, entry, input, hDevice.value(), k, invert ? 1 : 0, changed, this);
}

void Tamrick::ResetIO()
{
    suspendThread();
    clear(dioList);
    const ZentVArray entries = IONames ? IONames->RequestAllValues(0) : ZentVArray();
    for (int k = 0; k < entries.size() && k <= LastLine; ++k) {
        const QString entry = entries.at(k).toString();
        const QString upper = entry.toUpper();
        const bool input = hasFlag(upper, QStringLiteral(".INPUT"));
        const bool invert = hasFlag(upper, QStringLiteral(".INVERT"));
        if (k == ProcessThread::PresetLine && adcThread)
            adcThread->InvPreset = invert;
        if (k < 3)
            continue;
        dioList.append(makeLine(k, entry, input, invert));
    }
    resumeThread();
}

void Tamrick::ResetIO(qint16 index, qint16 count)
{
    suspendThread();
    const ZentVArray entries = IONames ? IONames->RequestAllValues(0) : ZentVArray();
    // Index 5 with count 3 gives last 7; a count of 0 or less is taken as 1. The range is then cut
    // to the names present and to LastLine, so entries.at(k) stays valid.
    const int last = qMin<int>(int(index) + qMax<int>(1, count) - 1, qMin<int>(entries.size() - 1, LastLine));
    for (int k = qMax<int>(0, index); k <= last; ++k) {
        const QString entry = entries.at(k).toString();
        const QString upper = entry.toUpper();
        const bool input = hasFlag(upper, QStringLiteral(".INPUT"));
        const bool invert = hasFlag(upper, QStringLiteral(".INVERT"));
        if (k == ProcessThread::PresetLine && adcThread)
            adcThread->InvPreset = invert;
        if (k < 3)
            continue;
        // The old line goes first, so that it does not drive the pin once more.
        int at = 0;
        // Finds the place by pin number, so that dioList stays in ascending order whether or not
        // the old line was there.
        while (at < dioList.size() && dioList.at(at)->getPinNo() < k)
            ++at;
        if (at < dioList.size() && dioList.at(at)->getPinNo() == k)
            delete dioList.takeAt(at);
        dioList.insert(at, makeLine(k, entry, input, invert));
    }
    resumeThread();
}
