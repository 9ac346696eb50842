// Reads per second of ten DINT[100] tags through the EtherNet/IP tag layer,
// against the controller simulator of the Pirrow tests on a 127.0.0.N of its
// own: one thread reading the ten tags in turn, then ten threads reading one
// tag each (all through the one session of the gateway), for "lgx" (each
// request inside an Unconnected Send) and "micro800" (unrouted).
// Usage: bench_pirrow [seconds per run] (default 3).
#include "loopback.h"
#include "plcsimulator.h"
#include "plctag.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

// worstMs keeps its 0 when a run does not time single reads, and report() then leaves the slowest
// read out.
struct Result
{
    long reads = 0;
    long failures = 0;
    double seconds = 0;
    double worstMs = 0;
};

Result readInTurn(const std::vector<int32_t> &tags, int seconds)
{
    Result r;
    QElapsedTimer clock;
    clock.start();
    // The clock is checked only between rounds, so every tag is read equally often and the run can
    // last a little longer than asked. The rates stay right because r.seconds is measured after
    // the last round.
    while (clock.elapsed() < seconds * 1000) {
        for (int32_t tag : tags) {
            QElapsedTimer one;
            one.start();
            if (plc_tag_read(tag, 5000) == PLCTAG_STATUS_OK)
                ++r.reads;
            else
                ++r.failures;
            // Failed reads are timed too, so a timeout shows up here as about 5000 ms. Nanoseconds
            // over 1e6 give milliseconds: 2500000 becomes 2.5.
            r.worstMs = std::max(r.worstMs, one.nsecsElapsed() / 1e6);
        }
    }
    r.seconds = clock.elapsed() / 1000.0;
    return r;
}

Result readInThreads(const std::vector<int32_t> &tags, int seconds)
{
    // The threads use these three through references, so they must all be joined before this
    // function returns.
    std::atomic<long> reads{0};
    std::atomic<long> failures{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    QElapsedTimer clock;
    clock.start();
    for (int32_t tag : tags) {
        // The tag is captured by value because the loop variable ends with its iteration while the
        // thread runs on.
        threads.emplace_back([&, tag] {
            while (!stop.load()) {
                if (plc_tag_read(tag, 5000) == PLCTAG_STATUS_OK)
                    ++reads;
                else
                    ++failures;
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    // Each thread sees the flag only after its current read, so a join may wait for that read to
    // end. The counters and the clock are read after the joins, so the late reads and their time
    // are both included.
    stop = true;
    for (std::thread &t : threads)
        t.join();
    Result r;
    r.reads = reads.load();
    r.failures = failures.load();
    r.seconds = clock.elapsed() / 1000.0;
    return r;
}

void report(const char *what, const Result &r)
{
    // 400 is 100 elements of 4 bytes: 3000 reads in 3 s print as 1000 reads/s and 400000 tag
    // bytes/s.
    std::printf("%-38s %8.0f reads/s  %8.0f tag bytes/s  failures %ld", what, r.reads / r.seconds,
                r.reads * 400.0 / r.seconds, r.failures);
    if (r.worstMs > 0)
        std::printf("  slowest read %.2f ms", r.worstMs);
    std::printf("\n");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Text that is not a number gives 0 from atoi, which is raised to one second.
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    QLoggingCategory::setFilterRules(QStringLiteral("tarn.plctag.debug=false"));

    for (const char *cpu : {"lgx", "micro800"}) {
        tarntest::LoopbackAddress own;
        if (!own.isValid()) {
            std::fprintf(stderr, "no loopback address free\n");
            return 1;
        }
        PlcSimulator plc(own);
        plc.setRouted(QByteArray(cpu) == "lgx");
        for (int i = 0; i < 10; ++i)
            plc.addTag(QStringLiteral("Block%1").arg(i), PlcSimulator::Dint, 100);
        if (!plc.start()) {
            std::fprintf(stderr, "simulator did not start\n");
            return 1;
        }
        std::vector<int32_t> tags;
        for (int i = 0; i < 10; ++i) {
            // Name, element size and count must match the tags added to the simulator above.
            const QByteArray attributes = "protocol=ab_eip&gateway=" + plc.gateway().toLatin1() + "&path=1,0&cpu="
                                          + cpu + "&elem_size=4&elem_count=100&name=Block" + QByteArray::number(i);
            const int32_t tag = plc_tag_create(attributes.constData(), 5000);
            if (tag < 0) {
                std::fprintf(stderr, "tag not created: %s\n", plc_tag_decode_error(tag));
                return 1;
            }
            tags.push_back(tag);
        }
        report(QByteArray("ten DINT[100], one thread, ").append(cpu).constData(), readInTurn(tags, seconds));
        report(QByteArray("ten DINT[100], ten threads, ").append(cpu).constData(), readInThreads(tags, seconds));
        // The handles serve both runs and are released while the simulator still exists; it goes
        // at the end of this loop pass.
        for (int32_t tag : tags)
            plc_tag_destroy(tag);
    }
    return 0;
}
