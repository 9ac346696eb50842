// Judging the peer of a connection by the output that waits from before a
// message: over real loopback connections, with a peer that reads, one that
// stops reading and one that cannot keep up.
#include "readercheck.h"
#include "signalwaiter.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

namespace {

// A server side and a client that never reads, with a small receive buffer.
struct StalledPair
{
    StalledPair()
    {
        server.listen(QHostAddress::LocalHost, 0);
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const int small = 4096;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in to {};
        to.sin_family = AF_INET;
        to.sin_port = htons(server.serverPort());
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to);
        server.waitForNewConnection(10000);
        side.reset(server.nextPendingConnection());
    }
    ~StalledPair() { ::close(fd); }

    QTcpServer server;
    int fd = -1;
    std::unique_ptr<QTcpSocket> side;
};

} // namespace

class tst_ReaderCheck : public QObject
{
    Q_OBJECT
private slots:
    void readerGetsAMessageLargerThanEveryLimit();
    void peerThatStopsReadingIsJudgedAfterTheStall();
    void peerThatCannotKeepUpIsJudgedAtTheCeiling();
};

void tst_ReaderCheck::readerGetsAMessageLargerThanEveryLimit()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    QTcpSocket reader;
    reader.connectToHost(QHostAddress::LocalHost, server.serverPort());
    QVERIFY(server.waitForNewConnection(10000));
    std::unique_ptr<QTcpSocket> side(server.nextPendingConnection());
    QVERIFY(reader.waitForConnected(10000));

    tarn::ReaderCheck check(side.get());
    const QByteArray large(check.limits().behind + 1024 * 1024, 'v');
    qint64 received = 0;
    const auto readerReads = [&] {
        QCoreApplication::processEvents();
        received += reader.readAll().size();
    };
    // Two large messages one after the other, then small ones: the reader
    // keeps taking them.
    for (int i = 0; i < 2; ++i) {
        QVERIFY2(check.beforeWrite(), qPrintable(check.why()));
        QCOMPARE(side->state(), QAbstractSocket::ConnectedState);
        side->write(large);
        readerReads();
    }
    for (int i = 0; i < 20; ++i) {
        QVERIFY2(check.beforeWrite(), qPrintable(check.why()));
        side->write("small\n");
        readerReads();
    }
    QVERIFY(tarntest::waitUntil(
        [&] {
            readerReads();
            return received == 2 * large.size() + 20 * 6;
        },
        60000));
}

void tst_ReaderCheck::peerThatStopsReadingIsJudgedAfterTheStall()
{
    StalledPair pair;
    QVERIFY(pair.side);
    tarn::ReaderCheck::Limits limits;
    limits.behind = 256 * 1024;
    limits.stallMs = 500;
    limits.ceiling = qint64(1) << 40;
    tarn::ReaderCheck check(pair.side.get(), limits);

    // When the peer last took bytes, as the test sees it.
    QElapsedTimer sinceTaken;
    sinceTaken.start();
    QObject::connect(pair.side.get(), &QIODevice::bytesWritten, [&] { sinceTaken.restart(); });

    // 16 KiB at every turn of the loop until the check gives up on the peer.
    const QByteArray piece(16 * 1024, 'p');
    qint64 written = 0;
    bool judged = false;
    QVERIFY(tarntest::waitUntil(
        [&] {
            if (!check.beforeWrite()) {
                judged = true;
                return true;
            }
            pair.side->write(piece);
            written += piece.size();
            return written > 512 * 1024 * 1024; // the check never came
        },
        120000));
    QVERIFY2(judged, "never judged");
    QVERIFY2(check.why().startsWith("does not read: "), qPrintable(check.why()));
    // Not before the backlog passed the limit and the peer had taken nothing
    // for the stall time.
    QVERIFY(pair.side->bytesToWrite() > limits.behind);
    QVERIFY2(sinceTaken.elapsed() >= limits.stallMs, qPrintable(QString::number(sinceTaken.elapsed())));
}

void tst_ReaderCheck::peerThatCannotKeepUpIsJudgedAtTheCeiling()
{
    StalledPair pair;
    QVERIFY(pair.side);
    tarn::ReaderCheck::Limits limits;
    limits.behind = 256 * 1024;
    limits.stallMs = 3600 * 1000;
    limits.ceiling = 4 * 1024 * 1024;
    tarn::ReaderCheck check(pair.side.get(), limits);
    const QByteArray piece(256 * 1024, 'c');
    bool judged = false;
    for (int i = 0; i < 1024 && !judged; ++i) {
        const qint64 waiting = pair.side->bytesToWrite();
        judged = !check.beforeWrite();
        if (!judged) {
            // Up to the ceiling a peer is never dropped for its backlog alone.
            QVERIFY2(waiting <= limits.ceiling + piece.size(), qPrintable(QString::number(waiting)));
            pair.side->write(piece);
        }
    }
    QVERIFY(judged);
    QVERIFY2(check.why().startsWith("does not keep up: "), qPrintable(check.why()));
    QVERIFY(pair.side->bytesToWrite() > limits.ceiling);
}

QTEST_GUILESS_MAIN(tst_ReaderCheck)
#include "tst_readercheck.moc"
