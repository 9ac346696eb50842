// Cost of a write with its notifications, and how long a change takes to
// reach a subscriber in another thread.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QSemaphore>
#include <QThread>

#include <atomic>
#include <memory>
#include <vector>

#include "subscription.h"

namespace {

// Times Update() with a varying number of connected listeners. The lambdas have no context object,
// so they run directly in the writing thread and `heard` can be a plain int.
void BM_WriteNotify(benchmark::State &state)
{
    const int subscribers = int(state.range(0));
    // The count is part of the name, so the variants do not share a name on the bus.
    const QString name = QStringLiteral("Bench.Write.%1").arg(subscribers);
    Subscription writer(name);
    // The writer's own subscription hears its writes too: for "0 subscribers"
    // nothing else listens and no signal is connected.
    std::vector<std::unique_ptr<Subscription>> others;
    int heard = 0;
    for (int i = 0; i < subscribers; ++i) {
        others.emplace_back(new Subscription(name));
        QObject::connect(others.back().get(), &Subscription::SignalEventOccured,
                         [&heard](qint16, qint16, QVariant) { ++heard; });
    }
    const QVariant tag(QStringLiteral("local"));
    int i = 0;
    for (auto _ : state) {
        // The value grows with each write while the index cycles through 0 to 63: write 64 goes to
        // index 0 again with value 64, so each write changes its element.
        writer.Update(QVariant(i), i & 63, tag);
        ++i;
    }
    benchmark::DoNotOptimize(heard);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WriteNotify)->Arg(0)->Arg(1)->Arg(8);

void BM_WriteArray256(benchmark::State &state)
{
    Subscription writer(QStringLiteral("Bench.Array"));
    Subscription listener(QStringLiteral("Bench.Array"));
    ZentVArray values(256);
    for (int i = 0; i < values.size(); ++i)
        values[i] = double(i);
    const QVariant tag(QStringLiteral("local"));
    for (auto _ : state)
        writer.Update(values, 0, tag);
    // Counts elements, not writes: one Update() carries 256 of them.
    state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_WriteArray256);

// One round: release the semaphore, the writer thread updates the name, and the queued signal
// arrives in this thread's event loop and raises `delivered`.
void BM_CrossThreadLatency(benchmark::State &state)
{
    const QString name = QStringLiteral("Bench.Latency");
    Subscription listener(name);
    std::atomic<int> delivered{0};
    // Lives in this thread, so a signal emitted in the writer's thread is queued to here instead
    // of running the lambda there.
    QObject context;
    QObject::connect(&listener, &Subscription::SignalEventOccured, &context,
                     [&delivered](qint16, qint16, QVariant) { delivered.fetch_add(1); });

    QSemaphore go;
    std::atomic<bool> stop{false};
    QThread *writer = QThread::create([&] {
        Subscription s(name);
        int i = 0;
        while (true) {
            // One permit allows one write, so there is never more than one change under way.
            go.acquire();
            if (stop.load())
                break;
            s.Update(QVariant(i++), 0, QVariant(QStringLiteral("real")));
        }
    });
    writer->start();

    int expected = 0;
    for (auto _ : state) {
        ++expected;
        go.release();
        while (delivered.load() < expected)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    // Set before the release, so the writer, once woken, sees it and leaves without another write.
    stop = true;
    go.release();
    writer->wait();
    delete writer;
}
// Wall time, because part of the delay passes in the writer's thread, which this thread's CPU time
// leaves out.
BENCHMARK(BM_CrossThreadLatency)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    // Must exist before the benchmarks run, since the latency one processes events.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
