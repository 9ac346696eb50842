// The Tamrick plugin on a simulated U6 whose head sweeps back and forth:
// acquisition cycles per second, the main thread's CPU share, publications
// written per second, and the delay from a change of the count to the new
// value of HeadPosition.mm. Usage: bench_tamrick [seconds] (default 5).
#include "processthread.h"
#include "publicationregistration.h"
#include "simulatedu6.h"
#include "subscription.h"
#include "tamrick.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

namespace {

double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? qMax(1, atoi(argv[1])) : 5;
    QLoggingCategory::setFilterRules(QStringLiteral("tarn.tamrick.debug=false"));

    // The device's cycle; only the start-up waits are short.
    ProcessThread::Pauses pauses;
    pauses.startMs = 10;
    pauses.suspendPollMs = 10;
    ProcessThread::setPauses(pauses);

    SimulatedU6 u6;
    u6.install();
    u6.setChannels([](int channel, double count) { return channel + count / 1000.0; });
    u6.setSweep(0, 4000, 2); // 0 to 1000 mm, 0.5 mm per cycle

    Tamrick plugin;
    plugin.load(1, QStringLiteral("B"), QStringLiteral("Tamrick"), ZentVArray());

    // One counting subscription per name the instance writes.
    QStringList names;
    for (const QString &name : GetAllPublicationNames())
        if (name.startsWith(QLatin1String("B.")) || name == QLatin1String("Tamrick.IO.NameFor"))
            names << name;
    long long writes = 0;
    std::vector<std::unique_ptr<Subscription>> counters;
    for (const QString &name : names) {
        counters.emplace_back(new Subscription(name));
        QObject::connect(counters.back().get(), &Subscription::SignalEventOccured, counters.back().get(),
                         [&writes](qint16, qint16, QVariant) { ++writes; }, Qt::DirectConnection);
    }

    runFor(500); // settle
    const int cycles0 = u6.calls(SimulatedU6::ReadCountCall);
    const long long writes0 = writes;
    const double cpu0 = threadCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    runFor(seconds * 1000);
    const double elapsed = wall.elapsed() / 1000.0;
    const double cycles = (u6.calls(SimulatedU6::ReadCountCall) - cycles0) / elapsed;
    const double cpu = (threadCpuSeconds() - cpu0) / elapsed * 100.0;
    const double published = (writes - writes0) / elapsed;

    // Delay from a new count to the head position that shows it.
    u6.stopMotion();
    Subscription head(QStringLiteral("B.HeadPosition.mm"));
    std::vector<double> delays;
    for (int i = 0; i < 100; ++i) {
        const double count = (i % 2 ? 400.0 : 800.0) + i;
        const double expected = count / 4.0;
        QElapsedTimer since;
        QEventLoop loop;
        QMetaObject::Connection c = QObject::connect(&head, &Subscription::SignalEventOccured, &loop,
                                                     [&](qint16, qint16, QVariant) {
                                                         if (head.getSnglValue(0).toDouble() == expected)
                                                             loop.quit();
                                                     });
        QTimer::singleShot(2000, &loop, &QEventLoop::quit);
        since.start();
        u6.setCount(count);
        loop.exec();
        delays.push_back(since.nsecsElapsed() / 1e6);
        QObject::disconnect(c);
        runFor(3 + (i * 7) % 11); // at changing phases of the timers
    }
    plugin.unload(1);
    std::sort(delays.begin(), delays.end());

    std::printf("Tamrick on the simulated U6, %d s of sweeping\n", seconds);
    std::printf("  acquisition cycles per second   %8.1f\n", cycles);
    std::printf("  main-thread CPU                 %8.1f %% of one core\n", cpu);
    std::printf("  publications written per second %8.0f (%d names)\n", published, int(names.size()));
    std::printf("  count change -> HeadPosition.mm  median %.2f ms, 95%% %.2f ms, max %.2f ms (%zu changes)\n",
                delays[delays.size() / 2], delays[delays.size() * 95 / 100], delays.back(), delays.size());
    return 0;
}
