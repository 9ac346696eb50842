// 'D' updates per second from the simulated QNX equipment server on loopback
// (a plain timing program).
//
//   bench_sorvik            runs the measurements against a server that it
//                           starts as a child process of its own
//   bench_sorvik --serve    the server: one listener on 127.0.0.1, port chosen
//                           by the system and printed as "PORT <n>"; it writes
//                           the 512 doubles of "fan" as fast as it can, as
//                           long as no client has more than 256 KiB unsent, and
//                           prints "WROTE <n>" with the writes so far each second
//
// With 1 and with 10 clients subscribed to "fan": the writes per second of the
// server, the 'D' messages received per second by each client and in all, the
// bytes per second, and the server's CPU time.
#include "qnxframe.h"
#include "qnxframereader.h"
#include "servercodex.h"
#include "simdaemon.h"
#include "subscription.h"

#include "processcpu.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

constexpr qint64 Backlog = 256 * 1024;

int serve()
{
    SimDaemon daemon(0, tarn::PeerAccess(), QStringLiteral("bench"), nullptr);
    if (!daemon.isListening())
        return 1;
    std::printf("PORT %u\n", unsigned(daemon.serverPort()));
    std::fflush(stdout);
    Subscription fan("fan");
    qint64 writes = 0;
    ZentVArray values(512);
    QTimer writer;
    QObject::connect(&writer, &QTimer::timeout, [&] {
        for (ServerCodex *codex : daemon.connections()) {
            if (codex->bytesToWrite() > Backlog)
                return;
        }
        for (int i = 0; i < 512; ++i)
            values[i] = 1000.0 + i * 0.125 + writes * 0.001;
        ++writes;
        fan.Update(values, 0, QVariant("bench"));
    });
    writer.start(0);
    QTimer report;
    QObject::connect(&report, &QTimer::timeout, [&] {
        std::printf("WROTE %lld\n", static_cast<long long>(writes));
        std::fflush(stdout);
    });
    report.start(200);
    return QCoreApplication::exec();
}

class Client
{
public:
    explicit Client(quint16 port)
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
        socket.waitForConnected(5000);
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] { take(); });
        socket.write(QXX::QnxFrame::frame(QXX::QnxFrame::subscribe(1, QStringLiteral("fan"))));
    }
    void take()
    {
        const QByteArray bytes = socket.readAll();
        received += bytes.size();
        reader.append(bytes);
        QByteArray payload;
        while (reader.next(&payload) == QXX::QnxFrameReader::Frame) {
            if (payload.at(0) == QXX::QnxFrame::UpdateThis)
                ++updates;
        }
    }
    QTcpSocket socket;
    QXX::QnxFrameReader reader;
    qint64 received = 0;
    qint64 updates = 0;
};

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

class Server
{
public:
    bool start()
    {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--serve")});
        if (!process.waitForStarted(10000) || !process.waitForReadyRead(10000))
            return false;
        const QByteArray first = process.readLine().trimmed();
        port = quint16(first.mid(5).toUInt());
        QObject::connect(&process, &QProcess::readyReadStandardOutput, [this] {
            while (process.canReadLine()) {
                const QByteArray line = process.readLine().trimmed();
                if (line.startsWith("WROTE "))
                    writes = line.mid(6).toLongLong();
            }
        });
        return first.startsWith("PORT ") && port != 0;
    }
    QProcess process;
    quint16 port = 0;
    qint64 writes = 0;
};

void measure(Server &server, int clientCount)
{
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < clientCount; ++i)
        clients.push_back(std::make_unique<Client>(server.port));
    spinUntil([] { return false; }, 1000); // settle

    auto totals = [&](qint64 &updates, qint64 &bytes) {
        updates = 0;
        bytes = 0;
        for (auto &c : clients) {
            updates += c->updates;
            bytes += c->received;
        }
    };
    qint64 updates0 = 0, bytes0 = 0;
    totals(updates0, bytes0);
    const qint64 writes0 = server.writes;
    const double cpu0 = cpuSeconds(server.process.processId());
    QElapsedTimer clock;
    clock.start();
    spinUntil([] { return false; }, 5000);
    const double seconds = clock.nsecsElapsed() / 1e9;
    qint64 updates = 0, bytes = 0;
    totals(updates, bytes);
    updates -= updates0;
    bytes -= bytes0;
    const double cpu = cpuSeconds(server.process.processId()) - cpu0;
    const double writes = double(server.writes - writes0) / seconds;
    std::printf("%2d client(s): server wrote %.0f changes/s; received %.0f 'D'/s per client, %.0f 'D'/s in all, "
                "%.1f MB/s in all; server CPU %.0f %%\n",
                clientCount, writes, updates / seconds / clientCount, updates / seconds, bytes / seconds / 1e6,
                100 * cpu / seconds);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (app.arguments().contains(QStringLiteral("--serve")))
        return serve();

    std::printf("'D' updates of a 512-double array changing as fast as the server can send it\n");
    for (int clients : {1, 10}) {
        // A fresh server for each count.
        Server server;
        if (!server.start()) {
            std::fprintf(stderr, "the server did not start\n");
            return 1;
        }
        measure(server, clients);
        server.process.terminate();
        server.process.waitForFinished(5000);
    }
    return 0;
}
