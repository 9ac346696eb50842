#include "processthread.h"
#include "tamrick.h"

#include <QMutex>
#include <QtDebug>

#include <cmath>

namespace {
QMutex g_pausesLock;
ProcessThread::Pauses g_pauses;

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

ProcessThread::ProcessThread(Tamrick *owner, bool invDir, bool invPreset, QObject *parent)
    : QThread(parent), plugin(owner), caliInfo(), hDevice(owner->hDevice.value()), InvDir(invDir),
      InvPreset(invPreset), m_pauses(pauses())
{
    getCalibrationInfo(hDevice, &caliInfo);
    start(QThread::InheritPriority);
}

ProcessThread::~ProcessThread() = default;

void ProcessThread::alarm(const QString &text)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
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
            while (command.value() == Tamrick::SkipConfirmed)
                msleep(m_pauses.suspendPollMs);
            qCDebug(lcTamrick) << "Thread Out Of Suspend";
            continue;
        }

        // 2. Requests to zero the count, honoured only while not calibrated.
        if (AlignAtHome.value() || TacResetReq.value()) {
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
        if (ReadQuadratureModeCount(hDevice, counts) != 0) {
            alarm(QStringLiteral("Tac Reading Error"));
            msleep(m_pauses.cycleMs);
            continue;
        }
        const double count = counts[0];

        // 4. Direction, frozen during the hold-off after a calibration.
        bool direction = lastDirection;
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
        if (ezADCS(hDevice, &caliInfo, values, AdcChannels) != 0) {
            alarm(QStringLiteral("Error Reading ADCs"));
            msleep(m_pauses.cycleMs);
            continue;
        }
        for (int i = 0; i < AdcChannels; ++i)
            AdcSummers[i] += values[i];

        // 8. Digital lines.
        unsigned first[3] = {0, 0, 0};
        unsigned states[3] = {0, 0, 0};
        if (ezDIOREAD(hDevice, first, states) != 0) {
            alarm(QStringLiteral("Error Reading DIOs"));
            msleep(m_pauses.cycleMs);
            continue;
        }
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
            Calibrated = true;
            holdOff = kHoldOffCycles;
            if (presetDoubleBounce) {
                CurrentPositionMM = position;
            } else {
                if (number(PresetPositionMM.value()) == -1.0)
                    PresetPositionMM = QVariant(position);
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
        for (const DIOPins &out : outputs)
            eDO(hDevice, out.pin, out.state);

        // 13.
        msleep(m_pauses.cycleMs);
    }
    command = Tamrick::JOIN;
    qCDebug(lcTamrick) << "End Thread Labjack";
}
