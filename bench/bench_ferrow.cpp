// Cost of one tick of the scanner simulator while it scans: the head moves,
// the profile is sampled, the positions, the 32 analog inputs and the
// combination array are published and shown.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include "simulatormainwindow.h"
#include "subscription.h"

namespace {

void BM_TickWhileScanning(benchmark::State &state)
{
    SimulatorMainWindow window;
    window.findChild<QTimer *>(QStringLiteral("timer"))->stop();
    QTimer *pause = window.findChild<QTimer *>(QStringLiteral("scanTimer"));
    // Another program listens to the head position, as a display page would.
    Subscription watcher(window.correntName(QStringLiteral("HeadPosition.mm")));
    Subscription scan(window.correntName(QStringLiteral("ScanButton")));
    window.tick(0);
    scan.Update(QVariant(1), 0, QVariant(QStringLiteral("browser")));
    for (auto _ : state) {
        window.tick(10);
        // Reversals: no pause, so that every tick moves the head.
        if (pause->isActive()) {
            pause->stop();
            window.scanTimerOut();
        }
    }
    if (window.currentState() != SimulatorMainWindow::Scan)
        state.SkipWithError("the simulator left the scan");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TickWhileScanning);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Settings of its own: no peers, any free port for the peer links.
    QTemporaryDir dir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
    QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, dir.path());
    {
        QSettings settings(QStringLiteral("drom"), QStringLiteral("ferrow"));
        settings.setValue(QStringLiteral("peers"), QStringList());
        settings.setValue(QStringLiteral("peerPort"), 0);
        settings.setValue(QStringLiteral("prefix"), QStringLiteral("bench."));
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
