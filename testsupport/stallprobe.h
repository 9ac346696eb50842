#pragma once
// How long the test's event loop was held: a 10 ms timer on the thread that
// makes the probe, and the largest gap between its ticks. Code under test
// that blocks the event loop (a socket wait in a timer slot, say) shows up as
// a gap as long as the block.
//
//   tarntest::StallProbe probe;                     // ticks from now on
//   QVERIFY(tarntest::waitUntil(...));              // the loop runs while the test waits
//   QVERIFY2(probe.largestGapMs() < 350, ...);
//
// The probe sees only the event loop: while the test itself does not spin it
// (a blocking call of the test's own), that time counts as a gap too.
#include <QElapsedTimer>
#include <QString>
#include <QTimer>

namespace tarntest {

class StallProbe
{
public:
    explicit StallProbe(int intervalMs = 10);
    StallProbe(const StallProbe &) = delete;
    StallProbe &operator=(const StallProbe &) = delete;

    // Forgets the gaps so far and measures from now on.
    void restart();
    // The largest gap between two ticks, or between the last tick and now,
    // in milliseconds.
    qint64 largestGapMs() const;
    int ticks() const { return m_ticks; }

private:
    void tick();

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_largest = 0;
    int m_ticks = 0;
};

// The CPU time of this whole process (every thread: code under test loaded
// into the test runs in it) while the event loop runs for ms milliseconds:
// how busy a component is while it waits, for instance for a device that is
// gone.
//
//   const tarntest::CpuUse use = tarntest::cpuWhileSettling(5000);
//   QVERIFY2(use.cpuMs * 10 < use.wallMs, qPrintable(use.text()));
struct CpuUse
{
    qint64 cpuMs = 0;
    qint64 wallMs = 0;
    QString text() const;
};
CpuUse cpuWhileSettling(int ms);

} // namespace tarntest
