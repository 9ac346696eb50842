// The gateway protocol over real connections: a listener of the test's own
// on 127.0.0.1 and clients that compare exact bytes.
#include "clientinstance.h"
#include "gatewayclient.h"
#include "loglines.h"
#include "memoryuse.h"
#include "pandrelspur.h"
#include "publication.h"
#include "publicationregistration.h"
#include "signalwaiter.h"
#include "subscription.h"

#include <QThread>
#include <QTimer>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

namespace {

// One line to send and the exact bytes that must come back. An empty reply means that the gateway
// stays silent.
struct Step
{
    const char *send;
    const char *reply;
};

// Gives an empty string for a name without a description.
QString describedAs(const QString &name)
{
    return GetCloudInstance()->GetAllDescriptors().value(name).toString();
}

// Counts every Subscription on the name, including one a test holds itself; -1 when there is no
// such publication.
int subscribers(const QString &name)
{
    Publication *publication = GetCloudInstance()->findPublication(name);
    return publication ? publication->subscriberCount() : -1;
}

// Both ends are included and each name brings its own comma, so the result goes straight after
// "NAMESUP": names(0, 1) gives ",n00,n01".
QByteArray names(int from, int to)
{
    QByteArray out;
    for (int i = from; i <= to; ++i)
        out += QStringLiteral(",n%1").arg(i, 2, 10, QLatin1Char('0')).toLatin1();
    return out;
}

} // namespace

// The tests share one listener and the publications of the process, and QTest runs them in the
// order declared here. namesAndAnnouncements must stay first, and a test that expects an empty
// value needs a name no earlier test has written.
class tst_PandrelProtocol : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void namesAndAnnouncements();
    void exchanges();
    void descriptions();
    void clientNumbers();
    void overlongCommand();
    void changeFromAnotherThread();
    void clientThatDoesNotReadIsDropped();
    void readerOfALargeValueKeepsItsConnection();

private:
    // Created without a parent, so this pointer alone owns the listener.
    std::unique_ptr<PandrelSpur> spur;
    quint16 port = 0;
};

void tst_PandrelProtocol::initTestCase()
{
    spur.reset(new PandrelSpur(0, "gw", nullptr, nullptr));
    QVERIFY(spur->isListening());
    QCOMPARE(spur->serverAddress(), QHostAddress(QHostAddress::LocalHost));
    port = spur->serverPort();
}

void tst_PandrelProtocol::namesAndAnnouncements()
{
    // Runs first: the 60 names below are all the process holds.
    QVERIFY2(GetAllPublicationNames().isEmpty(), qPrintable(GetAllPublicationNames().join(',')));
    // Holding the subscriptions keeps the names in use and lets the test set descriptions on them
    // later.
    QList<std::shared_ptr<Subscription>> held;
    for (int i = 0; i < 60; ++i)
        held << std::make_shared<Subscription>(QStringLiteral("n%1").arg(i, 2, 10, QLatin1Char('0')));
    held.at(7)->SetPublisherPropertyDescription("seven");

    GatewayClient client(port);
    GatewayClient silent(port); // never sends NAMES
    QVERIFY(client.isConnected());
    // A line ends at each position that is a multiple of 25, counted from 0. Position 0 does not
    // end one, so the lines hold 26, 25 and 9 names, together 60. The descriptions follow after
    // all the names.
    const QByteArray first = "NAMESUP" + names(0, 25) + "\nNAMESUP" + names(26, 50) + "\nNAMESUP" + names(51, 59)
                             + "\nUPDATE-DESC,n07,seven\n";
    QCOMPARE(client.exchange("NAMES\n", first), first);
    // Names are announced once; descriptions on every NAMES.
    QCOMPARE(client.exchange("NAMES\n", "UPDATE-DESC,n07,seven\n"), QByteArray("UPDATE-DESC,n07,seven\n"));
    QCOMPARE(client.exchange("names\n", "UPDATE-DESC,n07,seven\n"), QByteArray("UPDATE-DESC,n07,seven\n"));

    // After three NAMES, one new descriptor gives one line, a new name one NAMESUP.
    held.at(8)->SetPublisherPropertyDescription("eight");
    held << std::make_shared<Subscription>("n60");
    // Both changes are pushed without being asked for, in the order they were made and ahead of
    // the ACK. n07 is not repeated, because its description did not change.
    const QByteArray pushed = "UPDATE-DESC,n08,eight\nNAMESUP,n60\nACK\n";
    QCOMPARE(client.exchange("PING\n", pushed), pushed);
    QCOMPARE(client.pending(), QByteArray());
    // A client that never sent NAMES gets neither push, only its ACK.
    QCOMPARE(silent.exchange("PING\n", "ACK\n"), QByteArray("ACK\n"));
}

void tst_PandrelProtocol::exchanges()
{
    // The steps build on each other and must keep their order. After NOTIFY, a holds 1.5, then x,
    // then 7 (start -3 counts as 0), then 7,p,q once two values are written from index 1. Blanks
    // in names are removed, so " my name " is myname. For bools, 0 and "false" in any case are
    // false, and other text, even a blank, is true. An int that cannot be read is stored as 0.
    static const Step steps[] = {
        {"ping\n", "ACK\n"},
        {"PINGX\n", "ACK\n"},
        {"\n", "NAK\n"},
        {"\r\n", "NAK\n"},
        {",,\n", "NAK\n"},
        {"HELLO,a\n", "NAK\n"},
        // Writes need a NOTIFY first; the own write comes back as a change.
        {"UPDATEF,a,0,1.5\n", "NAK\n"},
        {"NOTIFY,a\n", "ACK\nREADDATA,a\n"},
        {"UPDATEF,a,0,1.5\n", "READDATA,a,1.5\nACK\n"},
        {"UPDATE,a,,0,x\n", "READDATA,a,x\nACK\n"},
        {"UPDATE,a,-3,7\n", "READDATA,a,7\nACK\n"},
        {"UPDATE,a,1,p,q\n", "READDATA,a,7,p,q\nACK\n"},
        {"UPDATEF, my name ,0,1\n", "NAK\n"},
        {"NOTIFY,myname\n", "ACK\nREADDATA,myname\n"},
        {"UPDATEF, my name ,0,1\n", "READDATA,myname,1\nACK\n"},
        {"NOTIFY,a,b\n", "ACK\nREADDATA,a,7,p,q\nREADDATA,b\n"},
        {"NOTIFY,ab\\ the rest is dropped\n", ""},
        {",cd\n", "ACK\nREADDATA,ab\nREADDATA,cd\n"},
        {"READDATA,nothere\n", "READDATA,nothere\n"},
        {"READDATA, a \n", "READDATA,a,7,p,q\n"},
        {"REMOVESUB,a,zz\n", "ACK\n"},
        {"READDATA,a\n", "READDATA,a\n"},
        {"UPDATEF,a,0,2\n", "NAK\n"},
        // Bools, ints, texts.
        {"NOTIFY,bo\n", "ACK\nREADDATA,bo\n"},
        {"UPDATEB,bo,0,0,FALSE, ,x,False,1\n", "READDATA,bo,false,false,true,true,false,true\nACK\n"},
        {"NOTIFY,in\n", "ACK\nREADDATA,in\n"},
        {"UPDATEI,in,0,x,42,-7\n", "READDATA,in,0,42,-7\nACK\n"},
        {"NOTIFY,u\n", "ACK\nREADDATA,u\n"},
        {"UPDATE,u,0,\xc3\xa9,\xe2\x82\xac\n", "READDATA,u,\xe9,?\nACK\n"},
        // Nothing past index 32767 is stored, so nothing is acknowledged.
        {"NOTIFY,big\n", "ACK\nREADDATA,big\n"},
        {"UPDATEF,big,0,5\n", "READDATA,big,5\nACK\n"},
        {"UPDATEF,big,32767,1,2\n", "NAK\n"},
        {"UPDATEF,big,40000,1\n", "NAK\n"},
        {"UPDATEF,big,99999999999,1\n", "NAK\n"},
        // A start that is no index is refused whatever the command, and
        // nothing is written: not at 0, not anywhere.
        {"UPDATEF,big,99999999999999999999,9\n", "NAK\n"},
        {"UPDATEF,big,9223372036854775807,8\n", "NAK\n"},
        {"UPDATEI,big,9223372036854775807,8\n", "NAK\n"},
        {"UPDATEB,big,18446744073709551615,1\n", "NAK\n"},
        {"UPDATE,big,32768,z\n", "NAK\n"},
        {"UPDATEF,big,abc,9\n", "NAK\n"},
        {"UPDATEI,big,1x,9\n", "NAK\n"},
        {"UPDATE,big, ,z\n", "NAK\n"},
        {"READDATA,big\n", "READDATA,big,5\n"},
        {"PING\n", "ACK\n"},
    };
    GatewayClient client(port);
    QVERIFY(client.isConnected());
    for (const Step &step : steps) {
        const QByteArray expected(step.reply);
        // Reads just as many bytes as expected. Surplus bytes stay buffered and spoil the next
        // step, or show up in the check after the loop; that is also how an unexpected answer to a
        // silent step is noticed.
        const QByteArray got = client.exchange(step.send, expected);
        // Percent encoding makes line feeds and bytes outside ASCII visible in the failure
        // message.
        QVERIFY2(got == expected, qPrintable(QStringLiteral("sent %1 expected %2 got %3")
                                                 .arg(QString::fromLatin1(QByteArray(step.send).toPercentEncoding()),
                                                      QString::fromLatin1(expected.toPercentEncoding()),
                                                      QString::fromLatin1(got.toPercentEncoding()))));
    }
    QCOMPARE(client.pending(), QByteArray());
    // The client is still connected, so the 0 comes from REMOVESUB. cd was never removed and keeps
    // its one subscriber.
    QCOMPARE(subscribers("a"), 0);
    QCOMPARE(subscribers("cd"), 1);
}

// Descriptions are set only for names that exist, and setting one must leave the value alone.
void tst_PandrelProtocol::descriptions()
{
    GatewayClient client(port);
    QCOMPARE(client.exchange("NOTIFY,pump\n", "ACK\nREADDATA,pump\n"), QByteArray("ACK\nREADDATA,pump\n"));
    QCOMPARE(client.exchange("UPDATE-DESC,nothere,x\n", "NAK\n"), QByteArray("NAK\n"));
    QCOMPARE(client.exchange("UPDATE-DESC,pump,pump one\n", "ACK\n"), QByteArray("ACK\n"));
    QCOMPARE(describedAs("pump"), QString("pump one"));
    // A description holding a comma is a description, not a write.
    QCOMPARE(client.exchange("UPDATE-DESC,pump,pump,one\n", "ACK\n"), QByteArray("ACK\n"));
    QCOMPARE(client.pending(), QByteArray());
    // The fields after the name are joined again with the comma that split them.
    QCOMPARE(describedAs("pump"), QString("pump,one"));
    Subscription pump("pump");
    // No value was stored, which shows that the line with four fields was not carried out as an
    // UPDATE.
    QVERIFY(pump.RequestAllValues(0).isEmpty());
}

// Numbers go up by one for each connection and are not given out again while the listener runs.
void tst_PandrelProtocol::clientNumbers()
{
    // Clients of earlier tests may still be listed, because the gateway notices a closed
    // connection only when events are processed.
    QVERIFY(tarntest::waitUntil([&] { return spur->clientIds().isEmpty(); }, 30000));
    // Sorted, because the keys of a QHash come in no fixed order.
    const auto ids = [&] {
        QList<int> list = spur->clientIds();
        std::sort(list.begin(), list.end());
        return list;
    };
    // Earlier tests have used up some numbers, so a short-lived client finds out where the count
    // stands. It disconnects when the lambda returns, after its number has been read.
    const int base = [&] {
        GatewayClient probe(port);
        tarntest::waitUntil([&] { return !spur->clientIds().isEmpty(); }, 30000);
        return spur->clientIds().value(0);
    }();
    QVERIFY(tarntest::waitUntil([&] { return spur->clientIds().isEmpty(); }, 30000));
    // Held by pointer so that it can be disconnected in the middle of the test.
    auto one = std::make_unique<GatewayClient>(port);
    QVERIFY(tarntest::waitUntil([&] { return ids() == QList<int>{base + 1}; }, 30000));
    GatewayClient two(port);
    QVERIFY(tarntest::waitUntil([&] { return ids() == (QList<int>{base + 1, base + 2}); }, 30000));
    one.reset();
    QVERIFY(tarntest::waitUntil([&] { return ids() == QList<int>{base + 2}; }, 30000));
    GatewayClient three(port);
    // base + 1 is free by now, yet the third client gets base + 3.
    QVERIFY(tarntest::waitUntil([&] { return ids() == (QList<int>{base + 2, base + 3}); }, 30000));
}

void tst_PandrelProtocol::overlongCommand()
{
    GatewayClient client(port);
    QByteArray line = "NOTIFY";
    // Builds one valid command, NOTIFY,ov0,ov1 and so on, that is at least 1 MiB long and so far
    // past the limit of 65536 bytes.
    for (int i = 0; line.size() < (1 << 20); ++i)
        line += ",ov" + QByteArray::number(i);
    // Sent in pieces with a pause after each, because the gateway runs in this same thread and can
    // read only while events are processed.
    for (int at = 0; at < line.size(); at += 65536) {
        client.send(line.mid(at, 65536));
        tarntest::settle(1);
    }
    QCOMPARE(client.pending(200), QByteArray()); // no reply before the line feed
    // The whole line earns a single NAK, and only once its line feed has arrived.
    QCOMPARE(client.exchange("\n", "NAK\n"), QByteArray("NAK\n"));
    QCOMPARE(client.exchange("PING\n", "ACK\n"), QByteArray("ACK\n"));
    QCOMPARE(client.pending(), QByteArray());
    // Both names stand within the first 6000 bytes or so, so a command that was cut at the limit
    // and then carried out would have created them.
    QVERIFY(!GetCloudInstance()->findPublication("ov0"));
    QVERIFY(!GetCloudInstance()->findPublication("ov1000"));
}

void tst_PandrelProtocol::changeFromAnotherThread()
{
    // Changes written in another thread reach the client through its own thread.
    GatewayClient client(port);
    QCOMPARE(client.exchange("NOTIFY,thr\n", "ACK\nREADDATA,thr\n"), QByteArray("ACK\nREADDATA,thr\n"));
    // The Subscription is made inside the worker, so the writes really come from that thread.
    std::unique_ptr<QThread> worker(QThread::create([] {
        Subscription writer("thr");
        writer.Update(QVariant(3), 0, QVariant("worker"));
        writer.Update(QVariant(4), 1, QVariant("worker"));
    }));
    worker->start();
    // Waiting here blocks the thread that serves the client, so no notice is handled until both
    // writes are done. That is why both lines already show 3,4; each is 17 bytes long, 34
    // together.
    QVERIFY(worker->wait(60000));
    // Each notice sends the whole content as it is when the notice is served.
    QCOMPARE(client.read(34), QByteArray("READDATA,thr,3,4\nREADDATA,thr,3,4\n"));
    QCOMPARE(client.pending(), QByteArray());
}

void tst_PandrelProtocol::clientThatDoesNotReadIsDropped()
{
    tarntest::LogLines log("tarn.pandrel");
    // The peak must be reset before the flood, or memory used by earlier tests would count against
    // the limit at the end.
    tarntest::resetPeakResident();
    const long before = tarntest::residentKiB();

    // A raw client with a small receive buffer that never reads.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(fd >= 0);
    // Set before connecting, so that little data fits on the client's side and the unread output
    // soon piles up in the gateway.
    const int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QCOMPARE(::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to), 0);
    const char notify[] = "NOTIFY,flood\n";
    // The size less one leaves out the terminating zero byte, which is not part of the command.
    QCOMPARE(::send(fd, notify, sizeof notify - 1, 0), qint64(sizeof notify - 1));
    Subscription writer("flood");
    // Two subscribers are the writer just made and the raw client, whose NOTIFY has then been
    // carried out.
    QVERIFY(tarntest::waitUntil([&] { return subscribers("flood") == 2; }, 30000));
    GatewayClient reader(port); // reads all the while, and stays
    QCOMPARE(reader.exchange("NOTIFY,flood\n", "ACK\nREADDATA,flood\n"), QByteArray("ACK\nREADDATA,flood\n"));

    // 512 values of 100 characters (about 52 kB a line), 100 times a second.
    int round = 0;
    QTimer ticker;
    // Fires while waitUntil below processes events, in turn with the gateway's own work in this
    // thread.
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        ZentVArray values(512);
        // The letter moves on with each round, so that every update carries new content.
        for (int i = 0; i < 512; ++i)
            values[i] = QString(100, QLatin1Char('a' + (round + i) % 26));
        ++round;
        writer.Update(values, 0, QVariant("test"));
    });
    ticker.start(10);
    const bool dropped = tarntest::waitUntil(
        [&] {
            // Reads the socket directly and throws the data away. Through read() it would gather
            // in the client's buffer and raise the memory that is measured.
            reader.socket().readAll();
            // The reader brought the count to three. Back at two, the raw client's subscription is
            // gone while those of the writer and the reader remain.
            return subscribers("flood") == 2;
        },
        120000);
    ticker.stop();
    ::close(fd);
    QVERIFY2(dropped, qPrintable(QStringLiteral("%1 rounds").arg(round)));
    // Exactly one client was dropped; a second line would mean that the reader was cut off too.
    QVERIFY2(log.count("; disconnected") == 1, qPrintable(log.lines().join('\n')));
    // The reader was served all along and still is.
    QVERIFY(reader.isConnected());
    // Takes in the lines still on their way, so that the next bytes read are the answer to PING.
    reader.pending(300);
    QCOMPARE(reader.exchange("PING\n", "ACK\n"), QByteArray("ACK\n"));
    // Memory grew by no more than the output bound and the lines in flight.
    const long peak = tarntest::peakResidentKiB();
    // Checked only where the memory figures mean something; the bound is 64 MiB above the start.
    if (tarntest::residentMeaningful())
        QVERIFY2(peak - before < 64 * 1024, qPrintable(QStringLiteral("%1 kB to %2 kB").arg(before).arg(peak)));
}

// A client that keeps reading must not be dropped just because a single line is larger than the
// bound on unread output.
void tst_PandrelProtocol::readerOfALargeValueKeepsItsConnection()
{
    // 32768 records of 280 bytes, as a QNX client writes them through the
    // simulated equipment server: a READDATA line of about 9 MB, above the
    // 8 MiB a client may leave unread.
    tarntest::LogLines log("tarn.pandrel");
    // 32768 values fill all the indices a publication takes, 0 to 32767.
    ZentVArray values(32768);
    for (int i = 0; i < values.size(); ++i)
        values[i] = QByteArray(280, char('a' + i % 26));
    // Builds the expected line separately: 14 bytes of start, 32768 times a comma with 280 bytes,
    // and the line feed make 9207823 bytes.
    QByteArray line = "READDATA,large";
    for (const QVariant &v : values)
        line += ',' + v.toByteArray();
    line += '\n';
    // Guards the purpose of the test: with a line below 8 MiB (8388608 bytes) it would pass
    // without showing anything.
    QVERIFY(line.size() > 8 * 1024 * 1024);

    GatewayClient reader(port);
    QCOMPARE(reader.exchange("NOTIFY,large\n", "ACK\nREADDATA,large\n"), QByteArray("ACK\nREADDATA,large\n"));
    Subscription writer("large");
    writer.Update(values, 0, QVariant("qnx"));
    QVERIFY(reader.read(line.size(), 60000) == line);
    QCOMPARE(reader.exchange("PING\n", "ACK\n", 30000), QByteArray("ACK\n"));

    // A later subscriber gets the whole value at once, and stays too.
    GatewayClient later(port);
    // Here the ACK and the whole value are queued by one command, where the first client had its
    // ACK long before the large line.
    QVERIFY(later.exchange("NOTIFY,large\n", "ACK\n" + line, 60000) == "ACK\n" + line);
    QCOMPARE(later.exchange("PING\n", "ACK\n", 30000), QByteArray("ACK\n"));

    // The value changes again: both get it.
    writer.Update(QVariant(QByteArray(280, 'z')), 0, QVariant("qnx"));
    // "READDATA,large," is 15 bytes long, so the value at index 0 begins at offset 15. Old and new
    // value are both 280 bytes, and the rest of the line stays as it is.
    line.replace(15, 280, QByteArray(280, 'z'));
    QVERIFY(reader.read(line.size(), 60000) == line);
    // This client's line has to survive the time in which only the other one was being read.
    QVERIFY(later.read(line.size(), 60000) == line);
    QVERIFY(reader.isConnected());
    QVERIFY(later.isConnected());
    // Covers the whole test, so it also catches a drop that came after a line had been delivered
    // in full.
    QCOMPARE(log.count("disconnected"), 0);
}

QTEST_GUILESS_MAIN(tst_PandrelProtocol)
#include "tst_pandrelprotocol.moc"
