// TS7Client against the S7 server of node-snap7 (the test kit's peer, started
// here on a loopback address of its own at port 102, so run as root): ReadArea
// calls per second and the p50/p99 latency for blocks of 16 and 1024 bytes
// (1024 bytes take three requests at the PDU length of 480).
// Usage: bench_s7client [seconds per size] (default 3).
#include "loopback.h"
#include "s7client.h"
#include "testpeer.h"

#include <QCoreApplication>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double percentile(std::vector<double> &sorted, double p)
{
    if (sorted.empty())
        return 0;
    const size_t i = std::min(sorted.size() - 1, size_t(p * double(sorted.size() - 1) + 0.5));
    return sorted[i];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;

    tarntest::LoopbackAddress own;
    // An address where the port is free (the server cannot tell it was not).
    if (!tarntest::listenOnOwnAddress(own, 102)) {
        std::fprintf(stderr, "no free loopback address\n");
        return 1;
    }
    QProcess server;
    server.setStandardOutputFile(QProcess::nullDevice()); // its request log is not read here
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(tarntest::TestPeer::node(),
                 {tarntest::TestPeer::kitScript(QStringLiteral("node/s7_server.js")), QStringLiteral("--host"), own.text()});
    if (!server.waitForStarted(5000)) {
        std::fprintf(stderr, "node does not start: %s\n", qPrintable(server.errorString()));
        return 1;
    }
    const QByteArray address = own.text().toLatin1();
    TS7Client client;
    int rc = -1;
    for (int i = 0; i < 100 && rc != 0; ++i) {
        rc = client.ConnectTo(address.constData(), 0, 2);
        if (rc != 0)
            QThread::msleep(100);
    }
    if (rc != 0) {
        std::fprintf(stderr, "no S7 server on %s:102 (%s); is node-snap7 installed (scripts/install-deps.sh)?\n",
                     address.constData(), s7ErrorText(rc));
        return 1;
    }
    std::printf("S7 server of node-snap7 on %s:102, PDU length %d\n", address.constData(), client.PDULength());

    for (int bytes : {16, 1024}) {
        std::vector<char> buffer(static_cast<size_t>(bytes));
        for (int i = 0; i < 200; ++i) // warm-up
            client.ReadArea(S7AreaDB, 1, 0, bytes, S7WLByte, buffer.data());
        std::vector<double> latencies;
        const auto end = Clock::now() + std::chrono::seconds(seconds);
        const auto begin = Clock::now();
        while (Clock::now() < end) {
            const auto t0 = Clock::now();
            rc = client.ReadArea(S7AreaDB, 1, 0, bytes, S7WLByte, buffer.data());
            const auto t1 = Clock::now();
            if (rc != 0) {
                std::fprintf(stderr, "ReadArea failed: %s\n", s7ErrorText(rc));
                return 1;
            }
            latencies.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        }
        const double elapsed = std::chrono::duration<double>(Clock::now() - begin).count();
        std::sort(latencies.begin(), latencies.end());
        std::printf("ReadArea %4d bytes: %zu calls in %.1f s, %.0f calls/s, p50 %.0f us, p99 %.0f us\n", bytes,
                    latencies.size(), elapsed, double(latencies.size()) / elapsed, percentile(latencies, 0.50),
                    percentile(latencies, 0.99));
    }
    client.Disconnect();
    server.terminate();
    server.waitForFinished(3000);
    return 0;
}
