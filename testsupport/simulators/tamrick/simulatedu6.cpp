/*
 * Plays the device side of the U6 calls for code under test, with one mutex guarding the state
 * that the test and the acquisition thread share. Device calls pass through enter(), which counts
 * them and picks the error code; closing a handle does its own check. A count read also moves the
 * simulated head: it takes the next queued step, or else advances the sweep, and in gated mode it
 * sleeps until a step is queued. Digital and analog reads derive from the count that this leaves,
 * so they match the last count read.
 */
#include "simulatedu6.h"

#include <QDeadlineTimer>

#include <algorithm>
#include <cmath>

namespace {
bool holds(const std::vector<HANDLE> &handles, HANDLE h)
{
    return std::find(handles.begin(), handles.end(), h) != handles.end();
}
} // namespace

SimulatedU6::SimulatedU6()
{
    m_lines.fill(true); // inputs idle high
    m_channels = [](int channel, double) { return 0.1 * channel; };
}

SimulatedU6::~SimulatedU6()
{
    {
        QMutexLocker locker(&m_mutex);
        m_gated = false;
        m_stepGiven.wakeAll();
    }
    // Another device may have been installed since; only this one's own registration is taken
    // back.
    if (m_installed && quessel::device() == this)
        quessel::setDevice(nullptr);
}

void SimulatedU6::install()
{
    m_installed = true;
    quessel::setDevice(this);
}

void SimulatedU6::setCount(double absolute)
{
    QMutexLocker locker(&m_mutex);
    m_count = absolute;
}

double SimulatedU6::absoluteCount() const
{
    QMutexLocker locker(&m_mutex);
    return m_count;
}

double SimulatedU6::zeroOffset() const
{
    QMutexLocker locker(&m_mutex);
    return m_offset;
}

void SimulatedU6::setSwitchWindow(double from, double to)
{
    QMutexLocker locker(&m_mutex);
    m_switch = true;
    m_switchFrom = from;
    m_switchTo = to;
}

void SimulatedU6::clearSwitchWindow()
{
    QMutexLocker locker(&m_mutex);
    m_switch = false;
}

void SimulatedU6::setGated(bool gated)
{
    QMutexLocker locker(&m_mutex);
    m_gated = gated;
    m_stepGiven.wakeAll();
}

void SimulatedU6::pushSteps(const QVector<double> &absoluteCounts)
{
    QMutexLocker locker(&m_mutex);
    m_steps += absoluteCounts;
    m_waiting = false;
    m_stepGiven.wakeAll();
}

// Works only in gated mode: an ungated count read never reports itself as waiting, so this would
// run into the time-out.
bool SimulatedU6::runSteps(const QVector<double> &absoluteCounts, int timeoutMs)
{
    pushSteps(absoluteCounts);
    return waitIdle(timeoutMs);
}

bool SimulatedU6::waitIdle(int timeoutMs)
{
    // One deadline covers all the waits, so repeated wake-ups do not lengthen the time-out.
    QDeadlineTimer deadline(timeoutMs);
    QMutexLocker locker(&m_mutex);
    while (!(m_waiting && m_steps.isEmpty())) {
        if (!m_idle.wait(&m_mutex, deadline))
            return false;
    }
    return true;
}

void SimulatedU6::setSweep(double from, double to, double step)
{
    QMutexLocker locker(&m_mutex);
    m_sweep = true;
    // The limits are put in order because the turning test and qBound need from <= to; the
    // direction comes from the sign of the step alone.
    m_sweepFrom = qMin(from, to);
    m_sweepTo = qMax(from, to);
    m_sweepStep = step;
    m_reversals = 0;
}

void SimulatedU6::stopMotion()
{
    QMutexLocker locker(&m_mutex);
    m_sweep = false;
    m_steps.clear();
}

int SimulatedU6::reversals() const
{
    QMutexLocker locker(&m_mutex);
    return m_reversals;
}

void SimulatedU6::setChannels(std::function<double(int, double)> f)
{
    QMutexLocker locker(&m_mutex);
    m_channels = std::move(f);
}

void SimulatedU6::setLine(int lineNo, bool level)
{
    QMutexLocker locker(&m_mutex);
    if (lineNo >= 0 && lineNo < int(m_lines.size()))
        m_lines[lineNo] = level;
}

bool SimulatedU6::line(int lineNo) const
{
    QMutexLocker locker(&m_mutex);
    return lineLocked(lineNo);
}

bool SimulatedU6::lineLocked(int lineNo) const
{
    if (lineNo == 2 && m_switch)
        return !(m_count >= m_switchFrom && m_count <= m_switchTo);
    return lineNo >= 0 && lineNo < int(m_lines.size()) && m_lines[lineNo];
}

QVector<QPair<long, long>> SimulatedU6::outputs() const
{
    QMutexLocker locker(&m_mutex);
    return m_outputs;
}

void SimulatedU6::clearOutputs()
{
    QMutexLocker locker(&m_mutex);
    m_outputs.clear();
}

void SimulatedU6::setFailure(Call call, long code)
{
    QMutexLocker locker(&m_mutex);
    m_failures[call] = code;
}

int SimulatedU6::calls(Call call) const
{
    return m_calls[call].load();
}

void SimulatedU6::unplug()
{
    QMutexLocker locker(&m_mutex);
    m_unplugged = true;
    // Remembered so that enter() can tell a handle that lost its device from one that is merely
    // wrong. It stays in m_openHandles, since the caller still has to close it.
    if (m_handle)
        m_goneHandles.push_back(m_handle);
    m_handle = nullptr;
}

void SimulatedU6::plugIn()
{
    QMutexLocker locker(&m_mutex);
    // Without an unplug before it this is no power-up, so lines and counter keep their state.
    if (!m_unplugged)
        return;
    m_unplugged = false;
    m_lines.fill(true);
    m_counterSetUp = false;
}

int SimulatedU6::openHandles() const
{
    QMutexLocker locker(&m_mutex);
    return int(m_openHandles.size());
}

// Call with m_mutex held. The order of the checks decides the code: a lost device comes before a
// failure set by the test, and that before BadHandle. The call is counted even when it fails.
long SimulatedU6::enter(Call call, HANDLE handle)
{
    ++m_calls[call];
    if (call == OpenCall && m_unplugged)
        return QUESSEL_DEVICE_GONE;
    if (call != OpenCall && holds(m_goneHandles, handle))
        return QUESSEL_DEVICE_GONE;
    if (m_failures[call] != 0)
        return m_failures[call];
    if (call != OpenCall && (!handle || handle != m_handle))
        return BadHandle;
    return 0;
}

HANDLE SimulatedU6::openUSBConnection(int localID)
{
    Q_UNUSED(localID)
    QMutexLocker locker(&m_mutex);
    if (enter(OpenCall, nullptr) != 0)
        return nullptr;
    // The tokens are kept for the simulator's lifetime, so no address is given out twice and an
    // old handle can never equal a new one.
    m_handleTokens.push_back(std::make_unique<char>());
    m_handle = m_handleTokens.back().get();
    m_openHandles.push_back(m_handle);
    return m_handle;
}

long SimulatedU6::closeUSBConnection(HANDLE handle)
{
    QMutexLocker locker(&m_mutex);
    // Counted here and not through enter(), which would refuse a handle whose device is gone and
    // so keep it from being closed.
    ++m_calls[CloseCall];
    // Closing frees the handle, also one whose device is gone.
    const auto open = std::find(m_openHandles.begin(), m_openHandles.end(), handle);
    if (!handle || open == m_openHandles.end())
        return BadHandle;
    m_openHandles.erase(open);
    if (handle == m_handle)
        m_handle = nullptr;
    return 0;
}

long SimulatedU6::getCalibrationInfo(HANDLE handle, U6_CALIBRATION_INFORMATION *info)
{
    QMutexLocker locker(&m_mutex);
    const long r = enter(CalibrationCall, handle);
    if (r == 0 && info) {
        info->prodID = 6;
        info->hiRes = 1;
        for (int i = 0; i < 40; ++i)
            info->ccConstants[i] = 1.0 + i;
    }
    return r;
}

int SimulatedU6::ConfigQuadratureModeTimers(HANDLE handle)
{
    QMutexLocker locker(&m_mutex);
    const long r = enter(ConfigQuadratureCall, handle);
    // Only the first set-up after a power-up moves the zero; a repeated call leaves the count
    // alone. With the head at 500 the offset becomes 500, and a later place of 520 reads as 20.
    if (r == 0 && !m_counterSetUp) {
        // After a power-up the count starts from zero where the head stands.
        m_counterSetUp = true;
        m_offset = m_count;
    }
    return int(r);
}

long SimulatedU6::eDI(HANDLE handle, long channel, long *state)
{
    QMutexLocker locker(&m_mutex);
    const long r = enter(DigitalInCall, handle);
    if (r == 0 && state)
        *state = lineLocked(int(channel)) ? 1 : 0;
    return r;
}

long SimulatedU6::eDO(HANDLE handle, long channel, long state)
{
    QMutexLocker locker(&m_mutex);
    const long r = enter(DigitalOutCall, handle);
    if (r == 0) {
        // Logged before the range check, so outputs() also shows writes to channels that have no
        // line here.
        m_outputs.append(qMakePair(channel, state));
        if (channel >= 0 && channel < long(m_lines.size()))
            m_lines[channel] = state != 0;
    }
    return r;
}

long SimulatedU6::PresetQuadratureModeCount(HANDLE handle)
{
    QMutexLocker locker(&m_mutex);
    const long r = enter(PresetCountCall, handle);
    if (r == 0)
        m_offset = m_count;
    return r;
}

long SimulatedU6::ReadQuadratureModeCount(HANDLE handle, double *counts)
{
    QMutexLocker locker(&m_mutex);
    const long r = enter(ReadCountCall, handle);
    if (r != 0)
        return r;
    if (!m_counterSetUp)
        return CounterNotSetUp;
    // The next step of the motion.
    if (m_steps.isEmpty() && m_gated) {
        m_waiting = true;
        m_idle.wakeAll();
        while (m_steps.isEmpty() && m_gated)
            m_stepGiven.wait(&m_mutex);
        m_waiting = false;
    }
    if (!m_steps.isEmpty()) {
        m_count = m_steps.takeFirst();
    } else if (m_sweep) {
        double next = m_count + m_sweepStep;
        // Turns round instead of passing a limit. Sweeping 0 to 10 by 3 from 9, 12 is too far, so
        // the step becomes -3 and the head goes to 6. The bound pulls in a head that started
        // outside the range: from 20 it lands on 10.
        if (next > m_sweepTo || next < m_sweepFrom) {
            m_sweepStep = -m_sweepStep;
            ++m_reversals;
            next = qBound(m_sweepFrom, m_count + m_sweepStep, m_sweepTo);
        }
        m_count = next;
    }
    counts[0] = m_count - m_offset;
    counts[1] = 0.0;
    return 0;
}

int SimulatedU6::ezADCS(HANDLE handle, U6_CALIBRATION_INFORMATION *info, double *values, int count)
{
    Q_UNUSED(info)
    QMutexLocker locker(&m_mutex);
    const long r = enter(AnalogCall, handle);
    if (r == 0)
        for (int i = 0; i < count; ++i)
            values[i] = m_channels(i, m_count);
    return int(r);
}

int SimulatedU6::ezDIOREAD(HANDLE handle, unsigned *first, unsigned *states)
{
    Q_UNUSED(first)
    QMutexLocker locker(&m_mutex);
    const long r = enter(DigitalReadCall, handle);
    if (r == 0) {
        for (int w = 0; w < 3; ++w) {
            states[w] = 0;
            for (int b = 0; b < 8; ++b)
                if (lineLocked(8 * w + b))
                    states[w] |= 1u << b;
        }
    }
    return int(r);
}
