// Throughput of the text-line gateway on loopback (a plain timing program).
//
//   bench_pandrel            runs the measurements against a gateway that it
//                            starts as a child process of its own
//   bench_pandrel --serve    the gateway: a listener on 127.0.0.1, port chosen
//                            by the system and printed as "PORT <n>"; it writes
//                            "fan" (512 doubles) 10 times a second
//
// 1. Pipelined "UPDATEF,x,0,1.5" lines from one client, answered per second,
//    with 1 and with 10 other clients watching x.
// 2. Fan-out of "fan" to 10 watching clients: bytes per second received and
//    the gateway process's CPU time.
#include "pandrelspur.h"
#include "subscription.h"

#include "processcpu.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

// Runs in the child process until it is terminated. Returns 1 without printing a port when the
// listener could not be opened, which the parent sees as a failed start.
int serve()
{
    PandrelSpur spur(0, "bench", nullptr, nullptr);
    if (!spur.isListening())
        return 1;
    std::printf("PORT %u\n", unsigned(spur.serverPort()));
    // Output to a pipe is buffered in full; without the flush the parent would wait for the port
    // line until its timeout.
    std::fflush(stdout);
    Subscription fan("fan");
    int round = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        ZentVArray values(512);
        // The round shifts every value a little, so each tick publishes an array that differs from
        // the last.
        for (int i = 0; i < 512; ++i)
            values[i] = 1000.0 + i * 0.125 + round * 0.001;
        ++round;
        fan.Update(values, 0, QVariant("bench"));
    });
    ticker.start(100);
    return QCoreApplication::exec();
}

// Counts what one connection receives. The readyRead handler keeps a pointer to the object, so a
// client must not move; the lists therefore hold them by unique_ptr.
class Client
{
public:
    explicit Client(quint16 port)
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
        socket.waitForConnected(5000);
        // Data is taken in only while the event loop turns, which in this program happens inside
        // spinUntil.
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] { take(); });
    }
    void send(const QByteArray &bytes) { socket.write(bytes); }
    void take()
    {
        const QByteArray bytes = socket.readAll();
        received += bytes.size();
        tail += bytes;
        int from = 0;
        // from is the start of the current line and lf its end. With "ACK\nNOT" in tail, the first
        // pass sees three characters and counts an answer, from becomes 4, and "NOT" stays in tail
        // for the next read.
        for (int lf = tail.indexOf('\n'); lf >= 0; lf = tail.indexOf('\n', from)) {
            if (lf - from == 3 && tail.mid(from, 3) == "ACK")
                ++acks;
            ++lines;
            from = lf + 1;
        }
        tail.remove(0, from);
    }
    QTcpSocket socket;
    QByteArray tail;
    qint64 received = 0;
    qint64 acks = 0;
    qint64 lines = 0;
};

// Turns the event loop until done() holds, or returns false after the timeout. A condition that is
// always false makes it a plain wait during which the clients go on receiving. It polls without
// sleeping, which does not touch the CPU figures, as those are taken from the gateway's process.
bool spinUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

void pipelined(quint16 port, qint64 pid, int watchers)
{
    std::vector<std::unique_ptr<Client>> others;
    for (int i = 0; i < watchers; ++i) {
        others.push_back(std::make_unique<Client>(port));
        others.back()->send("NOTIFY,x\n");
    }
    // The writer watches x too, so it receives notifications besides its answers; only the ACK
    // lines measure progress.
    Client writer(port);
    writer.send("NOTIFY,x\n");
    // The answer to NOTIFY must be in before the first run takes its base, or it would be counted
    // as an answer to an update.
    spinUntil([&] { return writer.acks == 1; }, 5000);
    spinUntil([&] {
        for (auto &o : others)
            if (o->acks < 1)
                return false;
        return true;
    }, 5000);

    const int n = 20000;
    QByteArray batch;
    // Built before the clock starts: 20000 lines of 16 bytes, 320000 bytes in a single write.
    for (int i = 0; i < n; ++i)
        batch += "UPDATEF,x,0,1.5\n";
    double best = 0;
    for (int run = 0; run < 3; ++run) {
        // The counter runs on over all runs. In the first run the base is 1, from NOTIFY, so the
        // run is done at 20001.
        const qint64 ackBase = writer.acks;
        const double cpu0 = cpuSeconds(pid);
        QElapsedTimer clock;
        clock.start();
        writer.send(batch);
        if (!spinUntil([&] { return writer.acks - ackBase == n; }, 120000)) {
            std::printf("  run %d: timed out with %lld answers\n", run, (long long)(writer.acks - ackBase));
            return;
        }
        const double seconds = clock.nsecsElapsed() / 1e9;
        // Taken before the watchers catch up, so it covers the gateway's work up to the writer's
        // last answer.
        const double cpu = cpuSeconds(pid) - cpu0;
        // Let the watchers catch up before the next run.
        spinUntil([&] {
            // Lines add up over the runs: the answer to NOTIFY, one more line, and n for each run
            // so far, which is 20002 after the first and 40002 after the second.
            for (auto &o : others)
                if (o->lines < 1 + qint64(n) * (run + 1) + 1)
                    return false;
            return true;
        }, 60000);
        best = qMax(best, n / seconds);
        std::printf("  %d watchers, run %d: %d lines in %.3f s = %.0f answered/s, gateway CPU %.2f s\n", watchers,
                    run, n, seconds, n / seconds, cpu);
    }
    std::printf("UPDATEF pipelined, %d other clients watching: best %.0f lines answered/s\n", watchers, best);
}

void fanOut(quint16 port, qint64 pid)
{
    // The baseline is measured before this function connects any client. The gateway keeps
    // publishing "fan" meanwhile, so the cost of the updates themselves is part of it.
    const double idle0 = cpuSeconds(pid);
    QElapsedTimer idleClock;
    idleClock.start();
    spinUntil([] { return false; }, 3000);
    const double idleCpu = (cpuSeconds(pid) - idle0) / (idleClock.nsecsElapsed() / 1e9);

    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 10; ++i) {
        clients.push_back(std::make_unique<Client>(port));
        clients.back()->send("NOTIFY,fan\n");
    }
    // Connecting, subscribing and the first lines fall into this second; the totals read next are
    // subtracted later, so they stay out of the rates.
    spinUntil([] { return false; }, 1000); // settle
    qint64 bytes0 = 0;
    qint64 lines0 = 0;
    for (auto &c : clients) {
        bytes0 += c->received;
        lines0 += c->lines;
    }
    const double cpu0 = cpuSeconds(pid);
    QElapsedTimer clock;
    clock.start();
    spinUntil([] { return false; }, 10000);
    const double seconds = clock.nsecsElapsed() / 1e9;
    const double cpu = cpuSeconds(pid) - cpu0;
    qint64 bytes = 0;
    qint64 lines = 0;
    for (auto &c : clients) {
        bytes += c->received;
        lines += c->lines;
    }
    bytes -= bytes0;
    lines -= lines0;
    // The divisor 10 is the number of clients created above and has to change with it. At 100
    // lines a second in all, each client gets 10.
    std::printf("Fan-out of a 512-value name at 10 changes/s to 10 clients: %.0f bytes/s in all "
                "(%.0f per client, %.1f lines/s per client, %.0f bytes a line), gateway CPU %.1f %% "
                "(%.1f %% without clients)\n",
                bytes / seconds, bytes / seconds / 10, lines / seconds / 10, lines ? double(bytes) / lines : 0.0,
                100 * cpu / seconds, 100 * idleCpu);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // The same executable plays both parts; the parent starts itself again with this option.
    if (app.arguments().contains(QStringLiteral("--serve")))
        return serve();

    QProcess gateway;
    // Only the error channel is passed through; standard output stays with the parent, which reads
    // the port from it.
    gateway.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    gateway.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--serve")});
    if (!gateway.waitForStarted(10000) || !gateway.waitForReadyRead(10000)) {
        std::fprintf(stderr, "the gateway did not start\n");
        return 1;
    }
    const QByteArray first = gateway.readLine().trimmed();
    // Skips the five characters of "PORT ", so "PORT 40123" gives 40123. Text that is no number
    // gives 0, which the next check refuses together with a wrong prefix.
    const quint16 port = quint16(first.mid(5).toUInt());
    if (!first.startsWith("PORT ") || port == 0) {
        std::fprintf(stderr, "unexpected gateway output: %s\n", first.constData());
        return 1;
    }
    const qint64 pid = gateway.processId();
    // The clients of each measurement are gone when it returns, so the next one starts with none
    // connected.
    pipelined(port, pid, 1);
    pipelined(port, pid, 10);
    fanOut(port, pid);
    gateway.terminate();
    gateway.waitForFinished(5000);
    return 0;
}
