/*
 * Runs the measuring loop of the U6 and keeps it going across outages. run() sets up the counter,
 * then in each cycle obeys ThreadCommand, reads count, analog inputs and digital lines, derives
 * direction and position, calibrates at the preset switch and sends the queued outputs. A failed
 * read goes through readFailed(), which either just ends the cycle or also closes the device;
 * reopenDevice() then has to succeed before reading resumes. Settings and results cross threads in
 * locked cells, while caliInfo and m_written belong to the loop once it runs. The plugin must set
 * ThreadCommand before it calls wake().
 */
#include "processthread.h"
#include "tamrick.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QtDebug>

#include <cmath>

namespace {
QMutex g_pausesLock;
ProcessThread::Pauses g_pauses;

// An invalid or non-numeric value counts as 0.0. PresetPositionMM starts out invalid, so until the
// plugin fills it the loop works as with preset 0.
double number(const QVariant &v)
{
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok ? d : 0.0;
}

constexpr double kQuadratureFactor = 4.0;
constexpr int kHoldOffCycles = 35;
constexpr double kPresetTolerance = 5.0;
constexpr qint64 kAlarmRepeatMs = 1000;

// "code -19, the device is gone from USB"
QString failureText(long result)
{
    QString text = QStringLiteral("code %1").arg(result);
    switch (result) {
    case QUESSEL_DEVICE_GONE:
        text += QStringLiteral(", the device is gone from USB");
        break;
    case QUESSEL_IO_ERROR:
        text += QStringLiteral(", a USB transfer failed");
        break;
    case QUESSEL_NO_DEVICE:
        text += QStringLiteral(", no U6 driver is installed");
        break;
    default:
        break;
    }
    return text;
}
} // namespace

void ProcessThread::setPauses(const Pauses &pauses)
{
    QMutexLocker locker(&g_pausesLock);
    g_pauses = pauses;
}

ProcessThread::Pauses ProcessThread::pauses()
{
    QMutexLocker locker(&g_pausesLock);
    return g_pauses;
}

// pauses() is copied once, so a later setPauses() does not reach a running thread. m_pauses is
// declared before m_link, whose initialiser reads it.
ProcessThread::ProcessThread(Tamrick *owner, bool invDir, bool invPreset, QObject *parent)
    : QThread(parent), plugin(owner), caliInfo(), hDevice(owner->hDevice.value()), InvDir(invDir),
      InvPreset(invPreset), m_pauses(pauses()),
      m_link(owner->status(), owner->instanceName(), deviceName(), m_pauses.reopenMs / 1000)
{
    m_written.fill(-1);
    getCalibrationInfo(hDevice, &caliInfo);
    // Comes last, because run() may begin before the constructor returns and uses caliInfo and
    // m_written.
    start(QThread::InheritPriority);
}

ProcessThread::~ProcessThread() = default;

void ProcessThread::wake()
{
    QMutexLocker locker(&m_wakeLock);
    // The flag keeps a wake that comes while nobody waits: the next pause() then returns at once
    // instead of sleeping out its time.
    m_woken = true;
    m_wakeUp.wakeAll();
}

bool ProcessThread::pause(int ms)
{
    QDeadlineTimer deadline(ms);
    QMutexLocker locker(&m_wakeLock);
    while (!m_woken && !deadline.hasExpired())
        m_wakeUp.wait(&m_wakeLock, deadline);
    const bool woken = m_woken;
    m_woken = false;
    return !woken;
}

// The caller leaves its cycle with continue and so misses the pause at the end of the loop; the
// sleep here replaces it after a refusal, such as result 3. A negative result such as -5 closes
// the device instead.
void ProcessThread::readFailed(const QString &alarmText, long result)
{
    alarm(alarmText);
    if (quessel::unreachable(result))
        deviceLost(QStringLiteral("%1, %2").arg(alarmText, failureText(result)));
    else
        msleep(m_pauses.cycleMs);
}

void ProcessThread::deviceLost(const QString &why)
{
    qCDebug(lcTamrick).noquote() << QStringLiteral("LabJack U6 closed: %1").arg(why);
    m_link.lost(why);
    plugin->hDevice = nullptr;
    closeUSBConnection(hDevice);
    hDevice = nullptr;
}

bool ProcessThread::reopenDevice()
{
    // A wake means a new command: the loop looks at it first.
    if (!pause(m_pauses.reopenMs))
        return false;
    if (plugin->ThreadCommand.value() != Tamrick::Run)
        return false;
    HANDLE opened = openUSBConnection(-1);
    if (!opened) {
        qCDebug(lcTamrick) << "LabJack U6 not opened";
        return false;
    }
    // It may be another U6: its own calibration record, and the counter set
    // up again after its power-up.
    getCalibrationInfo(opened, &caliInfo);
    const int started = ConfigQuadratureModeTimers(opened);
    if (started != 0) {
        qCDebug(lcTamrick).noquote() << QStringLiteral("LabJack U6 opened, counter not set up: %1")
                                            .arg(failureText(started));
        closeUSBConnection(opened);
        return false;
    }
    hDevice = opened;
    plugin->hDevice = opened;
    // The device powered up with idle lines: each output line gets the state
    // last written to it, before the outputs queued since.
    for (int pin = 0; pin < DigitalLines; ++pin)
        if (m_written[pin] >= 0)
            eDO(hDevice, pin, m_written[pin]);
    qCDebug(lcTamrick) << "LabJack U6 opened again";
    return true;
}

void ProcessThread::alarm(const QString &text)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // m_lastAlarmAt moves only when a text goes out: the same failure at 0, 400 and 1000 ms is
    // written at 0 and at 1000. A different text passes at once.
    if (text == m_lastAlarm && now - m_lastAlarmAt < kAlarmRepeatMs)
        return;
    m_lastAlarm = text;
    m_lastAlarmAt = now;
    plugin->Alarm(text);
}

bool ProcessThread::zeroCount()
{
    return PresetQuadratureModeCount(hDevice) == 0;
}

void ProcessThread::run()
{
    const int started = ConfigQuadratureModeTimers(hDevice);
    if (started != 0) {
        qCDebug(lcTamrick) << "Tac Not Started with error: " << started;
        alarm(QStringLiteral("Tac Not Started"));
        return;
    }
    long presetState = 0;
    eDI(hDevice, PresetLine, &presetState);
    msleep(m_pauses.startMs);

    double lastCount = 0.0;
    bool lastDirection = false;
    int holdOff = 0;
    Calibrated = false;

    DLock<Tamrick::ThreadState> &command = plugin->ThreadCommand;
    while (command.value() != Tamrick::End) {
        // 1. Suspend while the plugin rebuilds the lines. The command is
        // confirmed only if nobody changed it meanwhile (an End stays).
        bool suspend = false;
        {
            QMutexLocker locker(&command.classLock);
            if (command.Value == Tamrick::Skip || command.Value == Tamrick::SkipConfirmed) {
                command.Value = Tamrick::SkipConfirmed;
                suspend = true;
            }
        }
        if (suspend) {
            qCDebug(lcTamrick) << "Thread Suspended";
            // Run is noticed only at the next poll, up to 2000 ms later by default. A Skip set
            // meanwhile also ends this loop, and continue lets the top of the cycle confirm it
            // anew.
            while (command.value() == Tamrick::SkipConfirmed)
                msleep(m_pauses.suspendPollMs);
            qCDebug(lcTamrick) << "Thread Out Of Suspend";
            continue;
        }

        // The device went away: it is opened again, and counts from the
        // head's present place like a device just started.
        if (!hDevice) {
            if (!reopenDevice())
                continue;
            lastCount = 0.0;
            lastDirection = false;
            holdOff = 0;
            presetDoubleBounce = false;
            Calibrated = false;
        }

        // 2. Requests to zero the count, honoured only while not calibrated.
        if (AlignAtHome.value() || TacResetReq.value()) {
            // A request that arrives while calibrated is dropped, so whoever wants the count
            // zeroed has to clear Calibrated first.
            if (!Calibrated.value() && !zeroCount()) {
                qCDebug(lcTamrick) << "Reset Position Error";
                alarm(QStringLiteral("Reset Position Error"));
                msleep(5);
                zeroCount();
            }
            AlignAtHome = false;
            TacResetReq = false;
        }

        // 3. Count.
        double counts[2] = {0.0, 0.0};
        const long counted = ReadQuadratureModeCount(hDevice, counts);
        if (counted != 0) {
            readFailed(QStringLiteral("Tac Reading Error"), counted);
            continue;
        }
        const double count = counts[0];

        // 4. Direction, frozen during the hold-off after a calibration.
        bool direction = lastDirection;
        // Zeroing makes the count fall, say from 400 to 0, which would look like a reversal; the
        // frozen cycles absorb that step because lastCount keeps following. An unchanged count
        // keeps the direction.
        if (holdOff > 0)
            --holdOff;
        else if (count > lastCount)
            direction = true;
        else if (count < lastCount)
            direction = false;
        lastCount = count;
        lastDirection = direction;

        // 5. Position.
        const double preset = number(PresetPositionMM.value());
        const double home = number(HomePositionMM.value());
        const bool calibrated = Calibrated.value();
        // Count 400 at an increment of 0.5 gives 50. With home 10 and preset 200 the position is
        // 60 before calibration and 250 after it; with preset -1 or 0 it is 60 in both states.
        double position = (count / kQuadratureFactor) * UnitIncrement.value();
        if (preset <= 0 || !calibrated)
            position += home;
        if (preset >= 0 && calibrated)
            position += preset;

        // 6.
        if (InvDir.value())
            direction = !direction;

        // 7. Analog inputs.
        double values[AdcChannels] = {};
        const int read = ezADCS(hDevice, &caliInfo, values, AdcChannels);
        if (read != 0) {
            readFailed(QStringLiteral("Error Reading ADCs"), read);
            continue;
        }
        for (int i = 0; i < AdcChannels; ++i)
            AdcSummers[i] += values[i];

        // 8. Digital lines.
        unsigned first[3] = {0, 0, 0};
        unsigned states[3] = {0, 0, 0};
        const int lineRead = ezDIOREAD(hDevice, first, states);
        if (lineRead != 0) {
            readFailed(QStringLiteral("Error Reading DIOs"), lineRead);
            continue;
        }
        // The link counts as back only after all three reads of a cycle succeeded; opening the
        // device is not enough.
        m_link.back();
        ZentBoolArray lines(DigitalLines);
        for (int w = 0; w < 3; ++w)
            for (int b = 0; b < 8; ++b)
                lines[8 * w + b] = (states[w] >> b) & 1u;
        DIOs = lines;

        // 9.
        CurrentDirection = direction ? 1 : 0;

        // 10. The preset switch, active low unless inverted.
        bool switchActive = !lines[PresetLine];
        if (InvPreset.value())
            switchActive = !switchActive;
        const bool onSwitch = switchActive && CalDirection.value() == direction;

        // 11. Calibration and position hand-over.
        if (onSwitch && !Calibrated.value()) {
            // presetDoubleBounce is set while the head rests on the switch, so the count is zeroed
            // on arrival and not again in each following cycle.
            Calibrated = true;
            holdOff = kHoldOffCycles;
            if (presetDoubleBounce) {
                CurrentPositionMM = position;
            } else {
                // With -1 the measured place becomes the preset: at position 60 the preset becomes
                // 60, the count is zeroed, and the next cycle yields 0 + 60, without a jump.
                if (number(PresetPositionMM.value()) == -1.0)
                    PresetPositionMM = QVariant(position);
                // Preset 0 leaves the count alone, and positions go on from home. Leaving the
                // cycle here keeps queued outputs for the next one.
                if (number(PresetPositionMM.value()) == 0.0) {
                    msleep(2);
                    continue;
                }
                if (!zeroCount()) {
                    qCDebug(lcTamrick) << "Reset Position Error";
                    alarm(QStringLiteral("Reset Position Error"));
                }
            }
            presetDoubleBounce = true;
        } else if (onSwitch && Calibrated.value() && preset > 0) {
            if (presetDoubleBounce) {
                CurrentPositionMM = position;
            } else {
                // On a later arrival the count is corrected only for a larger drift: with preset
                // 200, a position of 204 stays, while 206 has the count zeroed and so returns to
                // 200.
                if (std::fabs(position - preset) > kPresetTolerance) {
                    const bool zeroed = zeroCount();
                    qCDebug(lcTamrick) << "Position Error Large than 50, RESET";
                    if (!zeroed) {
                        qCDebug(lcTamrick) << "Reset Position Error";
                        alarm(QStringLiteral("Reset Position Error"));
                    }
                }
                msleep(2);
            }
            presetDoubleBounce = true;
            holdOff = 0;
        } else {
            CurrentPositionMM = position;
            presetDoubleBounce = false;
        }

        // 12. Outputs, in the order they were queued.
        const QList<DIOPins> outputs = Outputs.value();
        for (const DIOPins &out : outputs) {
            eDO(hDevice, out.pin, out.state);
            // Recorded whatever eDO() returns, for reopenDevice() to replay; the range test keeps
            // other pin numbers out of the array.
            if (out.pin >= 0 && out.pin < DigitalLines)
                m_written[out.pin] = out.state;
        }

        // 13.
        msleep(m_pauses.cycleMs);
    }
    // Set before run() returns, so the plugin still has to wait() before it deletes the thread.
    command = Tamrick::JOIN;
    qCDebug(lcTamrick) << "End Thread Labjack";
}
