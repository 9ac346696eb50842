/*
 * Measures how long the event loop stood still and how much CPU time the process used while it
 * ran. A repeating timer records the longest time between ticks, and the CPU figure is the
 * difference of two process-wide readings taken around settle().
 */
#include "stallprobe.h"
#include "signalwaiter.h"

#include <sys/resource.h>

namespace tarntest {

StallProbe::StallProbe(int intervalMs)
{
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(intervalMs);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    restart();
    m_timer.start();
}

void StallProbe::restart()
{
    m_clock.start();
    m_last = 0;
    m_largest = 0;
    m_ticks = 0;
}

void StallProbe::tick()
{
    const qint64 now = m_clock.elapsed();
    m_largest = qMax(m_largest, now - m_last);
    m_last = now;
    ++m_ticks;
}

qint64 StallProbe::largestGapMs() const
{
    // Counts the gap still open: with the last tick at 20 ms and the loop held until 320 ms, this
    // gives 300 before the next tick arrives.
    return qMax(m_largest, m_clock.elapsed() - m_last);
}

} // namespace tarntest

namespace {

qint64 processCpuMs()
{
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return qint64(use.ru_utime.tv_sec + use.ru_stime.tv_sec) * 1000
           + (use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1000;
}

} // namespace

namespace tarntest {

QString CpuUse::text() const
{
    return QStringLiteral("%1 ms of CPU in %2 ms").arg(cpuMs).arg(wallMs);
}

CpuUse cpuWhileSettling(int ms)
{
    const qint64 before = processCpuMs();
    QElapsedTimer clock;
    clock.start();
    settle(ms);
    CpuUse use;
    use.cpuMs = processCpuMs() - before;
    use.wallMs = clock.elapsed();
    return use;
}

} // namespace tarntest
