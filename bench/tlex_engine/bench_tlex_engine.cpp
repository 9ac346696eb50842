// Speed and memory of the interpreter's engine: bare Interpreters run
// programs compiled and linked at build time. Each program's work starts
// with a change of a name its notifier watches.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "interpreter.h"
#include "subscription.h"

namespace {

QString programPath(const char *name)
{
    return QStringLiteral(TLEX_BENCH_PROGRAMS "/%1.co").arg(QLatin1String(name));
}

// A loaded, started Interpreter and a writer of the name that starts its work.
struct Loaded {
    Loaded(const char *program, const char *trigger) : writer(QString::fromLatin1(trigger))
    {
        ok = interpreter.ReadExeFile(programPath(program));
        interpreter.Go(true);
    }
    void run(int value = 1) { writer.Update(QVariant(value), 0, QVariant(QStringLiteral("bench"))); }

    Interpreter interpreter;
    Subscription writer;
    bool ok = false;
};

bool check(benchmark::State &state, const Loaded &loaded)
{
    if (!loaded.ok)
        state.SkipWithError("program file not loaded");
    return loaded.ok;
}

// INC, IFL and GOTO: three instructions a turn, 10^6 turns a run.
void BM_InstructionLoop(benchmark::State &state)
{
    Loaded loaded("loop", "Bench.Tlex.Loop");
    if (!check(state, loaded))
        return;
    for (auto _ : state)
        loaded.run();
    state.SetItemsProcessed(state.iterations() * 3000000);
    state.SetLabel("items = instructions");
}
BENCHMARK(BM_InstructionLoop)->Unit(benchmark::kMillisecond);

// ADD or MOV over 256 elements, 1000 times a run.
void BM_ElementOps(benchmark::State &state, const char *trigger)
{
    Loaded loaded("elementops", trigger);
    if (!check(state, loaded))
        return;
    for (auto _ : state)
        loaded.run();
    state.SetItemsProcessed(state.iterations() * 256 * 1000);
    state.SetLabel("items = element operations");
}
BENCHMARK_CAPTURE(BM_ElementOps, ADD, "Bench.Tlex.Add")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ElementOps, MOV, "Bench.Tlex.Mov")->Unit(benchmark::kMillisecond);

// GOSUB with two references, a constant and two private data, and its RETURN.
void BM_GosubReturn(benchmark::State &state)
{
    Loaded loaded("gosub", "Bench.Tlex.Gosub");
    if (!check(state, loaded))
        return;
    for (auto _ : state)
        loaded.run();
    state.SetItemsProcessed(state.iterations() * 100000);
    state.SetLabel("items = calls");
}
BENCHMARK(BM_GosubReturn)->Unit(benchmark::kMillisecond);

// STATE_CONDITION over 32 pairs, the last one matching, with its call.
void BM_StateCondition32(benchmark::State &state)
{
    Loaded loaded("state", "Bench.Tlex.State");
    if (!check(state, loaded))
        return;
    for (auto _ : state)
        loaded.run();
    state.SetItemsProcessed(state.iterations() * 100000);
    state.SetLabel("items = STATE_CONDITION instructions");
}
BENCHMARK(BM_StateCondition32)->Unit(benchmark::kMillisecond);

void reportLatencies(benchmark::State &state, std::vector<double> &micros)
{
    if (micros.empty())
        return;
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}

// From a write of the SN name to the Interpreter's UPDATE of its PO name,
// writer and Interpreter on one thread: the notifier runs inside the write.
void BM_RoundTripSameThread(benchmark::State &state)
{
    using Clock = std::chrono::steady_clock;
    Loaded loaded("roundtrip", "Bench.Tlex.In");
    if (!check(state, loaded))
        return;
    Subscription out(QStringLiteral("Bench.Tlex.Out"));
    Clock::time_point heard;
    QObject::connect(&out, &Subscription::SignalEventOccured, [&heard](qint16, qint16, QVariant) { heard = Clock::now(); });
    std::vector<double> micros;
    int value = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        loaded.run(++value);
        micros.push_back(std::chrono::duration<double, std::micro>(heard - start).count());
    }
    reportLatencies(state, micros);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RoundTripSameThread);

// The same with the write made in another thread: the change reaches the
// Interpreter's thread through its event loop, which this thread spins.
void BM_RoundTripOtherThread(benchmark::State &state)
{
    using Clock = std::chrono::steady_clock;
    Loaded loaded("roundtrip", "Bench.Tlex.In");
    if (!check(state, loaded))
        return;
    Subscription out(QStringLiteral("Bench.Tlex.Out"));
    std::atomic<int> heardCount{0};
    std::atomic<long long> heardAt{0};
    QObject::connect(&out, &Subscription::SignalEventOccured, [&](qint16, qint16, QVariant) {
        heardAt.store(Clock::now().time_since_epoch().count());
        heardCount.fetch_add(1);
    });
    // The writer thread writes once for each request.
    std::atomic<int> requested{0};
    std::atomic<bool> stop{false};
    std::atomic<long long> startedAt{0};
    std::thread writer([&] {
        Subscription in(QStringLiteral("Bench.Tlex.In"));
        int done = 0;
        while (!stop.load()) {
            if (requested.load() == done) {
                std::this_thread::yield();
                continue;
            }
            ++done;
            startedAt.store(Clock::now().time_since_epoch().count());
            in.Update(QVariant(done), 0, QVariant(QStringLiteral("bench")));
        }
    });
    std::vector<double> micros;
    for (auto _ : state) {
        const int before = heardCount.load();
        requested.fetch_add(1);
        while (heardCount.load() == before)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        const double ns = double(heardAt.load() - startedAt.load()) * Clock::period::num * 1e9 / Clock::period::den;
        micros.push_back(ns / 1000.0);
    }
    stop.store(true);
    writer.join();
    reportLatencies(state, micros);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RoundTripOtherThread)->Iterations(20000);

long residentKiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLong() * 4 : 0;
}

// Resident memory of one loaded and started Interpreter of an ordinary
// program, averaged over 200.
void BM_ResidentPerInterpreter(benchmark::State &state)
{
    const int count = 200;
    for (auto _ : state) {
        std::vector<std::unique_ptr<Interpreter>> interpreters;
        const long before = residentKiB();
        for (int i = 0; i < count; ++i) {
            interpreters.emplace_back(new Interpreter);
            if (!interpreters.back()->ReadExeFile(programPath("typical"))) {
                state.SkipWithError("program file not loaded");
                return;
            }
            interpreters.back()->Go(true);
        }
        const long after = residentKiB();
        state.counters["KiB_per_interpreter"] = double(after - before) / count;
    }
    state.counters["sizeof_Interpreter"] = double(sizeof(Interpreter));
}
BENCHMARK(BM_ResidentPerInterpreter)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
