// Peer updates per second and round-trip latency of a 256-value array
// between two processes over loopback. This process is computer A; the
// helper program peerlinkpeer is computer B.
//
//   bench_peerlink [round trips] [updates]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "peerlink.h"
#include "peerprocess.h"
#include "publicationregistration.h"
#include "subscription.h"
#include "talkthread.h"

namespace {

// Builds the 256-element payload: element i is the double (first + i) * 0.5, except that element 0
// is the int first itself. values(3) gives 3, 2.0, 2.5, 3.0 and so on, so a receiver can tell from
// element 0 which round an array belongs to.
ZentVArray values(int first)
{
    ZentVArray v(256);
    for (int i = 0; i < v.size(); ++i)
        v[i] = QVariant(double(first + i) * 0.5);
    v[0] = QVariant(first);
    return v;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int roundTrips = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 2000;
    const int updates = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 10000;

    PublicationRegistration *registry = InitCloudInstance(&app);
    registry->AllowAutoConnectDaemon(false);
    TalkThread talk(true);
    // Nothing here calls start(), so this relies on the constructor having started the thread; the
    // port and mount calls below come only once it runs.
    while (!talk.isRunning())
        QThread::msleep(1);
    // Port 0 lets the system pick a free port; listenPort() below reads back the one in use.
    talk.setListenPort(0);
    talk.SlotMountLibraryInstance(QStringList(), QStringList());

    PeerProcess b;
    if (!b.start()) {
        fprintf(stderr, "peerlinkpeer does not start\n");
        return 1;
    }
    // Each side needs the other's port, so A mounts with no peers first, B mounts with A's port
    // and returns its own, and A then mounts again with B.
    const quint16 bPort = b.mount({PeerProcess::entry(talk.listenPort())});
    talk.SlotMountLibraryInstance({PeerProcess::entry(bPort)}, QStringList());

    Subscription ping(QStringLiteral("Bench.Ping"));
    // Rounds count from 1, so this initial array, with 0 in front, can never pass for the answer
    // to a round.
    ping.Update(values(0), 0, QVariant(QStringLiteral("local")));
    ping.ForceGlobal();
    Subscription flood(QStringLiteral("Bench.Flood"));
    flood.Update(values(0), 0, QVariant(QStringLiteral("local")));
    flood.ForceGlobal();
    b.send(QStringLiteral("echo Bench.Ping"));
    b.send(QStringLiteral("quiet Bench.Flood"));
    if (!tarntest::waitUntil([&] { return b.frames().second >= 2; }, 10000)) {
        fprintf(stderr, "no link to the peer\n");
        return 1;
    }
    tarntest::settle(1000);

    // Round trips: A writes, B writes the same values back with the tag "echo".
    int echoed = -1;
    QObject::connect(&ping, &Subscription::SignalEventOccured, [&](qint16, qint16, QVariant tag) {
        if (tag.toString() == QLatin1String("echo"))
            echoed = ping.getSnglValue(0).toInt();
    });
    std::vector<double> micros;
    micros.reserve(size_t(roundTrips));
    QElapsedTimer clock;
    for (int i = 1; i <= roundTrips; ++i) {
        clock.start();
        ping.Update(values(i), 0, QVariant(QStringLiteral("bench")));
        // Polls without sleeping, since a sleep would be added to the measured latency. Only the
        // number of the current round ends the wait.
        while (echoed != i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            if (clock.elapsed() > 5000) {
                fprintf(stderr, "round trip %d lost\n", i);
                return 1;
            }
        }
        micros.push_back(double(clock.nsecsElapsed()) / 1000.0);
    }
    std::sort(micros.begin(), micros.end());
    // Needs the sorted samples. With 2000 round trips, 0.50 picks index 1000 and 0.99 index 1980;
    // the min keeps p = 1 inside the vector.
    const auto pct = [&](double p) { return micros[std::min(micros.size() - 1, size_t(p * double(micros.size())))]; };

    // Updates per second, A to B, as fast as A writes.
    const quint64 before = b.frames().second;
    clock.start();
    for (int i = 1; i <= updates; ++i) {
        flood.Update(values(i), 0, QVariant(QStringLiteral("bench")));
        if (i % 256 == 0)
            QCoreApplication::processEvents();
    }
    const double written = double(clock.nsecsElapsed()) / 1e9;
    quint64 got = 0;
    // The clock still runs from the first write, so arrived includes the writing time, and the 5
    // ms poll can add a little to it.
    while ((got = b.frames().second - before) < quint64(updates)) {
        if (clock.elapsed() > 60000) {
            fprintf(stderr, "only %llu of %d updates arrived\n", static_cast<unsigned long long>(got), updates);
            return 1;
        }
        QThread::msleep(5);
    }
    const double arrived = double(clock.nsecsElapsed()) / 1e9;

    printf("256-value array over loopback, %d round trips: p50 %.0f us, p99 %.0f us\n", roundTrips, pct(0.50),
           pct(0.99));
    printf("%d updates: written in %.3f s, all arrived after %.3f s: %.0f updates/s\n", updates, written, arrived,
           double(updates) / arrived);
    b.send(QStringLiteral("quit"));
    b.child().waitForFinished(5000);
    talk.UnMountLibraryInstance();
    talk.quit();
    // The thread must have ended before talk is destroyed on return.
    talk.wait();
    return 0;
}
