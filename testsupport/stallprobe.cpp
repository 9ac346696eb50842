#include "stallprobe.h"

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
    return qMax(m_largest, m_clock.elapsed() - m_last);
}

} // namespace tarntest
