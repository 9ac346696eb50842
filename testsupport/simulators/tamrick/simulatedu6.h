#pragma once
// A LabJack U6 in the test process, installed behind libquessel with
// install(). Thread-safe: the acquisition thread calls it while the test sets
// it up and reads its logs.
//
// The encoder: an absolute count (the head's place), of which the device
// reports the difference to a zero offset that PresetQuadratureModeCount
// moves to the present place. The preset switch pulls line 2 low while the
// absolute count lies inside its window. Channel i of the 14 analog inputs
// is a function of the absolute count. Other input lines are set by the
// test; eDO drives a line and is logged.
//
// Motion, one step per count read: a list of absolute counts (steps), or a
// back-and-forth sweep. In gated mode a count read with no step left waits
// until the test gives more steps, so a test can run the acquisition thread
// cycle by cycle (runSteps).
//
// USB: each opening gives a handle of its own; a call with a handle that is
// not the present one fails with BadHandle. unplug() takes the device off
// the bus: calls on the handle opened before fail with QUESSEL_DEVICE_GONE,
// also after plugIn(), and openUSBConnection gives null until plugIn(). Being
// plugged in again is a power-up: the digital lines are idle again and the
// counter counts only once ConfigQuadratureModeTimers has set it up on the
// new handle, from zero at the head's present place (reads before it fail
// with CounterNotSetUp).
#include "quessel.h"

#include <QMutex>
#include <QPair>
#include <QVector>
#include <QWaitCondition>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class SimulatedU6 : public QuesselDevice
{
public:
    enum Call {
        OpenCall,
        CloseCall,
        CalibrationCall,
        ConfigQuadratureCall,
        DigitalInCall,
        DigitalOutCall,
        PresetCountCall,
        ReadCountCall,
        AnalogCall,
        DigitalReadCall,
        CallKinds
    };

    SimulatedU6();
    ~SimulatedU6() override;

    // Puts this device behind libquessel; the destructor takes it away.
    void install();

    // Encoder.
    void setCount(double absolute);
    double absoluteCount() const;
    double zeroOffset() const;
    void setSwitchWindow(double from, double to);
    void clearSwitchWindow();

    // Motion.
    void setGated(bool gated);
    void pushSteps(const QVector<double> &absoluteCounts);
    // Gated: gives the steps and waits until the thread has run a cycle on
    // each of them and asks for the next. False on time-out.
    bool runSteps(const QVector<double> &absoluteCounts, int timeoutMs = 5000);
    // Gated: waits until a count read waits for a step.
    bool waitIdle(int timeoutMs = 5000);
    // Sweeps between from and to by step counts per read (sign: first way).
    void setSweep(double from, double to, double step);
    void stopMotion();
    // Direction changes of the sweep so far.
    int reversals() const;

    // Analog inputs: value of channel i at an absolute count.
    void setChannels(std::function<double(int channel, double absolute)> f);

    // Digital lines.
    void setLine(int line, bool level);
    bool line(int line) const;
    QVector<QPair<long, long>> outputs() const;
    void clearOutputs();

    // Failures: a non-zero code makes every call of that kind fail with it
    // (OpenCall: openUSBConnection gives null); 0 ends the failure.
    void setFailure(Call call, long code);
    int calls(Call call) const;

    // USB: the cable pulled and put back (see above).
    void unplug();
    void plugIn();
    // Handles opened and not closed yet, the present one and dead ones.
    int openHandles() const;

    // QuesselDevice
    HANDLE openUSBConnection(int localID) override;
    long closeUSBConnection(HANDLE handle) override;
    long getCalibrationInfo(HANDLE handle, U6_CALIBRATION_INFORMATION *info) override;
    int ConfigQuadratureModeTimers(HANDLE handle) override;
    long eDI(HANDLE handle, long channel, long *state) override;
    long eDO(HANDLE handle, long channel, long state) override;
    long PresetQuadratureModeCount(HANDLE handle) override;
    long ReadQuadratureModeCount(HANDLE handle, double *counts) override;
    int ezADCS(HANDLE handle, U6_CALIBRATION_INFORMATION *info, double *values, int count) override;
    int ezDIOREAD(HANDLE handle, unsigned *first, unsigned *states) override;

    // The result of a call with another handle than the one opened.
    static constexpr long BadHandle = -2;
    // The U6's reply to a count read before its counter was set up after a
    // power-up.
    static constexpr long CounterNotSetUp = 40;

private:
    // Counts the call; the failure code, or BadHandle, or 0.
    long enter(Call call, HANDLE handle);
    bool lineLocked(int line) const;

    mutable QMutex m_mutex;
    QWaitCondition m_stepGiven;
    QWaitCondition m_idle;
    double m_count = 0.0;
    double m_offset = 0.0;
    bool m_switch = false;
    double m_switchFrom = 0.0;
    double m_switchTo = 0.0;
    bool m_gated = false;
    bool m_waiting = false;
    QVector<double> m_steps;
    bool m_sweep = false;
    double m_sweepFrom = 0.0;
    double m_sweepTo = 0.0;
    double m_sweepStep = 0.0;
    int m_reversals = 0;
    std::function<double(int, double)> m_channels;
    std::array<bool, 24> m_lines;
    QVector<QPair<long, long>> m_outputs;
    std::array<long, CallKinds> m_failures{};
    std::array<std::atomic<int>, CallKinds> m_calls{};
    bool m_installed = false;
    bool m_unplugged = false;
    bool m_counterSetUp = true;
    HANDLE m_handle = nullptr;           // of the present opening
    std::vector<HANDLE> m_openHandles;   // opened, not closed
    std::vector<HANDLE> m_goneHandles;   // opened before an unplug
    std::vector<std::unique_ptr<char>> m_handleTokens; // one address per opening
};
