#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <numeric>
#include <thread>

#include "peerlinkmanager.h"
#include "signalwaiter.h"

class tst_PeerLinkManager : public QObject
{
    Q_OBJECT
private slots:
    void entries_data();
    void entries();
    void refusalsReportedOncePerPeriod_data();
    void refusalsReportedOncePerPeriod();
    void postedFramesKeepTheirOrder();
    void framesStayWholeWhileHeld();
    void readerThatKeepsReadingGetsEveryChange();
    void framesToAnIdleLinkGoOutAtOnce();
    void receivedBytesStayBounded_data();
    void receivedBytesStayBounded();
    void heldPartsStayBounded_data();
    void heldPartsStayBounded();
};

void tst_PeerLinkManager::entries_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("from");
    QTest::addColumn<bool>("admitted");

    QTest::newRow("same address") << "192.168.1.20:4892:255.255.255.0" << true << "192.168.1.20" << true;
    QTest::newRow("same subnet") << "192.168.1.20:4892:255.255.255.0" << true << "192.168.1.77" << true;
    QTest::newRow("other subnet") << "192.168.1.20:4892:255.255.255.0" << true << "192.168.2.20" << false;
    QTest::newRow("host mask") << "192.168.1.20:4892:255.255.255.255" << true << "192.168.1.21" << false;
    QTest::newRow("no netmask") << "192.168.1.20:4892" << true << "192.168.1.21" << false;
    QTest::newRow("no netmask, same") << "192.168.1.20:4892" << true << "192.168.1.20" << true;
    QTest::newRow("netmask not read") << "192.168.1.20:4892:mask" << true << "192.168.1.21" << false;
    QTest::newRow("mapped address") << "10.0.0.5:4892:255.0.0.0" << true << "::ffff:10.9.9.9" << true;
    QTest::newRow("empty parts skipped") << "10.0.0.5::4892" << true << "10.0.0.5" << true;
    QTest::newRow("no port") << "10.0.0.5" << false << "10.0.0.5" << false;
    QTest::newRow("port zero") << "10.0.0.5:0:255.0.0.0" << false << "10.0.0.5" << false;
    QTest::newRow("port too large") << "10.0.0.5:70000" << false << "10.0.0.5" << false;
    QTest::newRow("port not a number") << "10.0.0.5:abc" << false << "10.0.0.5" << false;
}

void tst_PeerLinkManager::entries()
{
    QFETCH(QString, entry);
    QFETCH(bool, valid);
    QFETCH(QString, from);
    QFETCH(bool, admitted);
    const PeerLinkManager::Entry e = PeerLinkManager::Entry::parse(entry);
    QCOMPARE(e.valid, valid);
    if (valid) {
        QCOMPARE(e.port, quint16(4892));
        QCOMPARE(e.admits(QHostAddress(from)), admitted);
    }
}

void tst_PeerLinkManager::refusalsReportedOncePerPeriod_data()
{
    // How a caller fails, and the text it gets (a pattern).
    QTest::addColumn<QString>("caller");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("repeats");
    QTest::newRow("stranger") << "stranger"
                              << QRegularExpression::escape("Peer link refused: 127.0.0.9 is not a configured peer") << 6;
    // Admitted, but it never greets: dropped once the handshake time is
    // over, calling from another port each time.
    QTest::newRow("caller without greeting") << "mute" << "Peer link 127\\.0\\.0\\.9:\\d+ dropped: no handshake" << 6;
    // This side dials a peer whose process stands still: the connection
    // stands, no greeting comes, and the peer is dialled again after its
    // back-off.
    QTest::newRow("frozen peer") << "frozen" << "Peer link 127\\.0\\.0\\.1:\\d+ dropped: no handshake" << 2;
}

void tst_PeerLinkManager::refusalsReportedOncePerPeriod()
{
    QFETCH(QString, caller);
    QFETCH(QString, text);
    QFETCH(int, repeats);
    PeerLink::Settings settings;
    settings.handshakeMs = 100;
    settings.heartbeatMs = 100;
    PeerLinkManager manager{settings};
    QSignalSpy reports(&manager, &PeerLinkManager::report);
    // A peer that takes connections and never says a word; the ones it
    // lost are counted.
    QTcpServer frozen;
    QVERIFY(frozen.listen(QHostAddress::LocalHost, 0));
    int dropped = 0;
    connect(&frozen, &QTcpServer::newConnection, this, [&] {
        while (QTcpSocket *s = frozen.nextPendingConnection())
            connect(s, &QTcpSocket::disconnected, this, [&dropped] { ++dropped; });
    });
    quint16 closed = 0;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        closed = probe.serverPort();
    }
    if (caller == QLatin1String("stranger")) // nobody is a configured peer
        manager.mount({}, QHostAddress::LocalHost, 0);
    else if (caller == QLatin1String("mute")) // admitted, its port closed
        manager.mount({PeerLinkManager::Entry::parse(QStringLiteral("127.0.0.9:%1").arg(closed))}, QHostAddress::LocalHost, 0);
    QVERIFY(manager.serverPort() != 0 || caller == QLatin1String("frozen"));
    // A period that does not end while the caller calls, however slowly.
    const auto longPeriod = [&] { manager.setRefusalReportInterval(3600 * 1000); };
    longPeriod();
    const auto call = [&] {
        if (caller == QLatin1String("frozen")) {
            // This side dials, at its own pace; once mounted.
            if (manager.serverPort() == 0)
                manager.mount({PeerLinkManager::Entry::parse(QStringLiteral("127.0.0.1:%1").arg(frozen.serverPort()))},
                              QHostAddress::LocalHost, 0);
            const int before = dropped;
            QVERIFY(tarntest::waitUntil([&] { return dropped > before; }, 10000));
            return;
        }
        QTcpSocket stranger;
        QVERIFY(stranger.bind(QHostAddress(QStringLiteral("127.0.0.9")), 0));
        stranger.connectToHost(QHostAddress::LocalHost, manager.serverPort());
        QVERIFY(tarntest::waitUntil([&] { return stranger.state() == QAbstractSocket::UnconnectedState; }));
    };
    // The texts reported since the last look, each an error that matches
    // the pattern with the ending given.
    const auto told = [&](const QString &ending) {
        QStringList out;
        for (const QList<QVariant> &r : reports) {
            const QString t = r.at(1).toString();
            const bool match = QRegularExpression(QLatin1Char('^') + text + ending + QLatin1Char('$')).match(t).hasMatch();
            out << (r.at(0).toBool() && match ? QStringLiteral("told") : QStringLiteral("unexpected: ") + t);
        }
        reports.clear();
        return out;
    };
    const auto more = [](int n) { return QStringLiteral(" \\(%1 more times in the last minute\\)").arg(n); };
    // The first failure is told at once, the next ones only counted.
    call();
    QVERIFY(tarntest::waitForCount(reports, 1));
    for (int i = 0; i < repeats; ++i)
        call();
    tarntest::settle(100);
    QCOMPARE(told(QString()), QStringList{"told"});

    // The period ends: one text with the count. A period without refusals
    // says nothing; a refusal after it is told at once again.
    manager.setRefusalReportInterval(50);
    QVERIFY(tarntest::waitForCount(reports, 1));
    tarntest::settle(300);
    QCOMPARE(told(more(repeats)), QStringList{"told"});
    longPeriod();
    call();
    call();
    tarntest::settle(100);
    QCOMPARE(told(QString()), QStringList{"told"});
    manager.setRefusalReportInterval(50);
    QVERIFY(tarntest::waitForCount(reports, 1));
    QCOMPARE(told(more(1)), QStringList{"told"});
}

void tst_PeerLinkManager::postedFramesKeepTheirOrder()
{
    // Two writer threads post frames for two links at once. The peer-link
    // side takes them in batches; each link must still get all of its
    // frames, in the order each writer posted them.
    const auto settings = [](quint64 node) {
        PeerLink::Settings s;
        s.node = node;
        return s;
    };
    // The receivers admit the sender's address; the port they dial has no
    // listener.
    quint16 closed = 0;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        closed = probe.serverPort();
    }
    const PeerLinkManager::Entry sender = PeerLinkManager::Entry::parse(QStringLiteral("127.0.0.1:%1").arg(closed));
    PeerLinkManager one{settings(2)}, two{settings(3)}, writer{settings(1)};
    one.mount({sender}, QHostAddress::LocalHost, 0);
    two.mount({sender}, QHostAddress::LocalHost, 0);
    QMap<quint16, int> linkTo; // receiver's port -> the writer's link id
    connect(&writer, &PeerLinkManager::linkUp, this,
            [&](int id, int, QString peer) { linkTo.insert(quint16(peer.section(QLatin1Char(':'), 1).toUInt()), id); });
    // What each receiver got, per writer: the numbers in arrival order.
    QMap<QString, QVector<int>> got[2];
    const auto record = [&](int which) {
        return [&, which](int, const PeerFrames &frames) {
            for (const PeerFrames::Body &b : frames.bodies) {
                PeerMessage m;
                QVERIFY(PeerWire::decode(frames.body(b), m, nullptr));
                if (m.type == PeerMessage::Update)
                    got[which][m.name].append(m.values.value(0).toInt());
            }
        };
    };
    connect(&one, &PeerLinkManager::received, this, record(0));
    connect(&two, &PeerLinkManager::received, this, record(1));
    writer.mount({PeerLinkManager::Entry::parse(QStringLiteral("127.0.0.1:%1").arg(one.serverPort())),
                  PeerLinkManager::Entry::parse(QStringLiteral("127.0.0.1:%1").arg(two.serverPort()))},
                 QHostAddress::LocalHost, 0);
    QVERIFY(tarntest::waitUntil([&] { return linkTo.size() == 2; }, 10000));
    const int links[2] = {linkTo.value(one.serverPort()), linkTo.value(two.serverPort())};

    constexpr int perWriter = 3000;
    const auto write = [&](const QString &name, int stride) {
        // Frames of both links interleaved, in runs of different lengths.
        for (int i = 0; i < perWriter; ++i)
            writer.post(links[(i / stride) % 2], PeerWire::update(name, 0, QVariant(), ZentVArray{i}));
    };
    std::thread first(write, QStringLiteral("W1"), 1);
    std::thread second(write, QStringLiteral("W2"), 7);
    const bool done = tarntest::waitUntil(
        [&] {
            int n = 0;
            for (const auto &g : got)
                for (const QVector<int> &v : g)
                    n += v.size();
            return n == 2 * perWriter;
        },
        20000);
    first.join();
    second.join();
    QVERIFY(done);
    for (int which = 0; which < 2; ++which) {
        for (const auto &w : {qMakePair(QStringLiteral("W1"), 1), qMakePair(QStringLiteral("W2"), 7)}) {
            QVector<int> expected;
            for (int i = 0; i < perWriter; ++i) {
                if ((i / w.second) % 2 == which)
                    expected.append(i);
            }
            QCOMPARE(got[which].value(w.first), expected);
        }
    }
}

void tst_PeerLinkManager::framesStayWholeWhileHeld()
{
    // A link hands frames on in the bytes it read them into and reads on,
    // into the same chunk or the next; a chunk is written again only once
    // nobody holds frames in it. Here the receiving side holds every third
    // batch until the end while the rest are let go at once, and frames
    // larger than a read, a chunk or a sender's block come along: each
    // frame must still decode to what was sent, in order.
    const auto settings = [](quint64 node) {
        PeerLink::Settings s;
        s.node = node;
        return s;
    };
    quint16 closed = 0;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        closed = probe.serverPort();
    }
    PeerLinkManager receiver{settings(2)}, writer{settings(1)};
    receiver.mount({PeerLinkManager::Entry::parse(QStringLiteral("127.0.0.1:%1").arg(closed))}, QHostAddress::LocalHost, 0);
    int link = 0;
    connect(&writer, &PeerLinkManager::linkUp, this, [&](int id, int, QString) { link = id; });
    const auto values = [](int i) {
        const int n = i % 500 == 0 ? 20000 : (i % 7 == 0 ? 3000 : 200);
        ZentVArray v;
        v.append(i);
        for (int k = 1; k < n; ++k)
            v.append(double(i) + k);
        return v;
    };
    // What each batch brought, decoded on arrival or held until the end.
    struct Batch
    {
        PeerFrames held;
        QVector<int> decoded;
        bool whole = true;
    };
    std::vector<Batch> batches;
    int frames = 0;
    const auto decode = [&](const PeerFrames &f, Batch &into) {
        for (const PeerFrames::Body &b : f.bodies) {
            PeerMessage m;
            const bool ok = PeerWire::decode(f.body(b), m, nullptr) && m.type == PeerMessage::Update;
            const int i = ok ? m.values.value(0).toInt() : -1;
            into.whole = into.whole && ok && m.values.size() == values(i).size() && m.values == values(i);
            into.decoded.append(i);
        }
    };
    connect(&receiver, &PeerLinkManager::received, this, [&](int, const PeerFrames &f) {
        frames += f.bodies.size();
        batches.emplace_back();
        if (batches.size() % 3 == 0)
            batches.back().held = f;
        else
            decode(f, batches.back());
    });
    writer.mount({PeerLinkManager::Entry::parse(QStringLiteral("127.0.0.1:%1").arg(receiver.serverPort()))},
                 QHostAddress::LocalHost, 0);
    QVERIFY(tarntest::waitUntil([&] { return link != 0; }, 10000));

    constexpr int Frames = 3000;
    for (int i = 0; i < Frames; ++i) {
        writer.post(link, PeerWire::update(QStringLiteral("F"), 0, QVariant(QStringLiteral("t")), values(i)));
        if (i % 100 == 99)
            QCoreApplication::processEvents();
    }
    QVERIFY(tarntest::waitUntil([&] { return frames == Frames; }, 30000));
    QVector<int> order;
    for (Batch &b : batches) {
        if (b.held.bytes)
            decode(b.held, b);
        QVERIFY(b.whole);
        order += b.decoded;
    }
    QVector<int> expected(Frames);
    std::iota(expected.begin(), expected.end(), 0);
    QCOMPARE(order, expected);
}

namespace {

// A peer of plain sockets in a thread of its own, with small socket
// buffers so that a backlog soon waits on the writing side: it greets, sends
// heartbeats as node `node`, and hands each frame body it reads to onBody
// (in its thread).
// It reads while `reading` is set, at most readSize bytes at a time, and
// waits pauseMs after each read. flood() makes it write copies of a frame
// as fast as the link takes them (its heartbeats go between them).
class RawPeer
{
public:
    using OnBody = std::function<void(const QByteArray &body)>;
    using Clock = std::chrono::steady_clock;

    RawPeer(quint64 node, OnBody onBody, int readSize, int pauseMs)
        : m_node(node), m_onBody(std::move(onBody)), m_readSize(size_t(readSize)), m_pauseMs(pauseMs)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        if (m_listener < 0)
            return;
        const int small = 64 * 1024;
        ::setsockopt(m_listener, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        ::setsockopt(m_listener, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
            || ::listen(m_listener, 1) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~RawPeer()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_listener >= 0)
            ::close(m_listener);
    }

    bool listening() const { return m_port != 0; }
    PeerLinkManager::Entry entry() const
    {
        return PeerLinkManager::Entry::parse(QStringLiteral("127.0.0.1:%1").arg(m_port));
    }

    std::atomic<bool> reading{true};

    // Writes count copies of frame; flooded() counts those written whole.
    void flood(const QByteArray &frame, int count)
    {
        m_floodFrame = frame;
        m_lastTaken = nowMs();
        m_floodLeft = count;
    }
    int flooded() const { return m_flooded.load(); }
    // How long the link has taken no byte of a flood not yet written whole.
    qint64 stalledMs() const
    {
        if (m_floodLeft.load() == 0)
            return 0;
        return qint64(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count())
               - m_lastTaken.load();
    }

private:
    static qint64 nowMs()
    {
        return qint64(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
    }
    // Whether the flood goes on: offers the kernel what waits without
    // waiting for room.
    bool floodOn(int fd, bool beatDue, bool &beatSent)
    {
        if (m_out.isEmpty()) {
            if (beatDue) {
                m_out = PeerWire::heartbeat();
                m_outIsFrame = false;
                beatSent = true;
            } else if (m_floodLeft.load() > 0) {
                m_out = m_floodFrame;
                m_outIsFrame = true;
            } else {
                return true;
            }
        }
        const ssize_t sent = ::send(fd, m_out.constData() + m_outAt, size_t(m_out.size() - m_outAt),
                                    MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        m_lastTaken = nowMs();
        m_outAt += int(sent);
        if (m_outAt == m_out.size()) {
            if (m_outIsFrame) {
                ++m_flooded;
                --m_floodLeft;
            }
            m_out.clear();
            m_outAt = 0;
        }
        return true;
    }

    void run()
    {
        pollfd accepting{m_listener, POLLIN, 0};
        while (!m_stop && ::poll(&accepting, 1, 50) <= 0) {
        }
        const int fd = m_stop ? -1 : ::accept(m_listener, nullptr, nullptr);
        if (fd < 0)
            return;
        const QByteArray hello = PeerWire::hello(m_node, 0, QByteArray(PeerWire::NonceSize, 'r'));
        const QByteArray heartbeat = PeerWire::heartbeat();
        ::send(fd, hello.constData(), size_t(hello.size()), MSG_NOSIGNAL);
        std::vector<char> in;
        std::vector<char> buffer(m_readSize);
        auto beat = std::chrono::steady_clock::now();
        while (!m_stop) {
            const bool beatDue = std::chrono::steady_clock::now() - beat > std::chrono::milliseconds(200);
            const bool flooding = m_floodLeft.load() > 0 || !m_out.isEmpty();
            if (flooding) {
                // Heartbeats go between the frames, never blocking.
                bool beatSent = false;
                if (!floodOn(fd, beatDue, beatSent))
                    break;
                if (beatSent)
                    beat = std::chrono::steady_clock::now();
            } else if (beatDue) {
                ::send(fd, heartbeat.constData(), size_t(heartbeat.size()), MSG_NOSIGNAL);
                beat = std::chrono::steady_clock::now();
            }
            if (!reading) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            pollfd readable{fd, short(POLLIN | (flooding ? POLLOUT : 0)), 0};
            if (::poll(&readable, 1, 20) <= 0 || !(readable.revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
            if (got <= 0)
                break;
            in.insert(in.end(), buffer.data(), buffer.data() + got);
            size_t at = 0;
            while (in.size() - at >= size_t(PeerWire::HeaderSize)) {
                const quint32 size = qFromBigEndian<quint32>(in.data() + at);
                if (in.size() - at - size_t(PeerWire::HeaderSize) < size)
                    break;
                m_onBody(QByteArray::fromRawData(in.data() + at + size_t(PeerWire::HeaderSize), int(size)));
                at += size_t(PeerWire::HeaderSize) + size;
            }
            in.erase(in.begin(), in.begin() + qint64(at));
            if (m_pauseMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(m_pauseMs));
        }
        ::close(fd);
    }

    const quint64 m_node;
    const OnBody m_onBody;
    const size_t m_readSize;
    const int m_pauseMs;
    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    QByteArray m_floodFrame;
    std::atomic<int> m_floodLeft{0};
    std::atomic<int> m_flooded{0};
    std::atomic<qint64> m_lastTaken{0};
    QByteArray m_out; // a frame or heartbeat of the flood, under way
    int m_outAt = 0;
    bool m_outIsFrame = false;
    std::thread m_thread;
};

} // namespace

void tst_PeerLinkManager::readerThatKeepsReadingGetsEveryChange()
{
    // Peers that read slowly but keep reading get every change: after their
    // links stood idle for longer than a reader that took nothing may take
    // (an idle link has kept nobody waiting), and however long this side's
    // peer-link thread waits for a processor now and then (on a busy
    // machine): a thread that stood still has not seen the peer read, but
    // the peer has. Here the links' thread is the test's own; it stands
    // still with a backlog for longer than that while the readers read on.
    PeerLink::Settings s;
    s.node = 1;
    s.holdAbove = 64 * 1024;
    s.readingMs = 1000;
    s.holdAboveReading = 24 * 1024 * 1024;
    // Nothing at all goes out while the links stand idle; the readers'
    // heartbeats keep the links up.
    s.heartbeatMs = 60 * 1000;
    s.silenceMs = 240 * 1000;

    // Slowly: 16 KB at a time, some 8 MB a second.
    std::atomic<int> updates[2] = {{0}, {0}};
    const auto counter = [&](int which) {
        return [&, which](const QByteArray &body) {
            if (quint8(body.at(0)) == PeerMessage::Update)
                ++updates[which];
        };
    };
    RawPeer one(2, counter(0), 16 * 1024, 2), two(3, counter(1), 16 * 1024, 2);
    QVERIFY(one.listening() && two.listening());

    PeerLinkManager writer{s};
    QVector<int> links;
    connect(&writer, &PeerLinkManager::linkUp, this, [&](int id, int, QString) { links.append(id); });
    writer.mount({one.entry(), two.entry()}, QHostAddress::LocalHost, 0);
    QVERIFY(tarntest::waitUntil([&] { return links.size() == 2; }, 10000));
    const quint64 held = PeerLink::dataFramesHeld();
    ZentVArray values;
    for (int i = 0; i < 256; ++i)
        values.append(double(i));
    int posted = 0;
    const auto post = [&](int count) {
        for (int i = 0; i < count; ++i) {
            values[0] = ++posted;
            const QByteArray frame = PeerWire::update(QStringLiteral("R"), 0, QVariant(QStringLiteral("t")), values);
            writer.post(links.constData(), links.size(), frame.constData(), frame.size());
        }
    };
    // The links stand idle, longer than readingMs.
    tarntest::settle(s.readingMs + 500);
    // A burst of some 7 MB to both (a frame for two links never goes
    // straight from the posting thread: the links' thread takes the burst
    // in one hand-over), which each reader takes for about a second.
    post(3000);
    tarntest::settle(150);
    // The links' thread stands still while the readers read on, then has
    // more to send.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    post(100);
    const auto arrived = [&] { return updates[0].load() == posted && updates[1].load() == posted; };
    const bool all = tarntest::waitUntil([&] { return arrived() || PeerLink::dataFramesHeld() != held; }, 30000);
    QCOMPARE(PeerLink::dataFramesHeld(), held);
    QVERIFY2(all, qPrintable(QStringLiteral("%1 and %2 of %3 changes arrived")
                                 .arg(updates[0].load())
                                 .arg(updates[1].load())
                                 .arg(posted)));
}

void tst_PeerLinkManager::framesToAnIdleLinkGoOutAtOnce()
{
    // A frame posted to a link that holds nothing unsent goes to the kernel
    // from the posting thread: it arrives while the link's own thread (here
    // the test's) runs no event loop. A frame the kernel takes only in part
    // (a small send buffer, a reader that pauses) is finished by the link's
    // thread before anything else of the link, its heartbeats and the
    // frames queued behind it: every frame arrives whole and in order.
    PeerLink::Settings s;
    s.node = 1;
    // What the reader got: the first value of each update, -1 for one that
    // is not what was sent.
    const auto values = [](int i, int n) {
        ZentVArray v;
        v.append(i);
        for (int k = 1; k < n; ++k)
            v.append(double(i) * 0.5 + k);
        return v;
    };
    const auto sizeOf = [](int i) { return i == 1 ? 16 : 30000 + i; };
    QMutex gotMutex;
    QVector<int> got;
    const auto gotNow = [&] {
        QMutexLocker locker(&gotMutex);
        return got;
    };
    RawPeer reader(
        2,
        [&](const QByteArray &body) {
            if (quint8(body.at(0)) != PeerMessage::Update)
                return;
            PeerMessage m;
            int i = -1;
            if (PeerWire::decode(body, m, nullptr)) {
                i = m.values.value(0).toInt();
                if (m.values != values(i, sizeOf(i)))
                    i = -1;
            }
            QMutexLocker locker(&gotMutex);
            got.append(i);
        },
        64 * 1024, 0);
    QVERIFY(reader.listening());

    PeerLinkManager writer{s};
    int link = 0, descriptor = -1;
    connect(&writer, &PeerLinkManager::linkUp, this, [&](int id, int d, QString) {
        link = id;
        descriptor = d;
    });
    writer.mount({reader.entry()}, QHostAddress::LocalHost, 0);
    QVERIFY(tarntest::waitUntil([&] { return link != 0; }, 10000));
    // A send buffer that a large frame does not fit into.
    const int small = 64 * 1024;
    ::setsockopt(descriptor, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    tarntest::settle(20);

    writer.post(link, PeerWire::update(QStringLiteral("D"), 0, QVariant(), values(1, sizeOf(1))));
    // No event loop runs here while the frame travels.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (gotNow().isEmpty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    QCOMPARE(gotNow(), QVector<int>{1});

    // Frames of some 270 KB each, to an idle link while the reader pauses,
    // then with more queued behind while heartbeats go out.
    QVector<int> expected{1};
    int next = 2;
    for (int round = 0; round < 3; ++round) {
        reader.reading = false;
        tarntest::settle(10);
        expected.append(next);
        writer.post(link, PeerWire::update(QStringLiteral("D"), 0, QVariant(), values(next, sizeOf(next))));
        ++next;
        tarntest::settle(600);
        for (int k = 0; k < 2; ++k, ++next) {
            expected.append(next);
            writer.post(link, PeerWire::update(QStringLiteral("D"), 0, QVariant(), values(next, sizeOf(next))));
        }
        reader.reading = true;
        QVERIFY(tarntest::waitUntil([&] { return gotNow().size() >= expected.size(); }, 20000));
    }
    QCOMPARE(gotNow(), expected);
}

void tst_PeerLinkManager::receivedBytesStayBounded_data()
{
    // The bound of received bytes not yet handled: one set for tests, and
    // the one of an installation (docs/peer-link-protocol.md).
    QTest::addColumn<qint64>("bound");
    QTest::addColumn<bool>("installed");
    QTest::newRow("1 MiB") << qint64(1024 * 1024) << false;
    QTest::newRow("as installed: 64 MiB") << qint64(64 * 1024 * 1024) << true;
}

void tst_PeerLinkManager::receivedBytesStayBounded()
{
    // A peer floods a link while the bus side handles nothing: the links
    // stop reading at the bound (TCP then holds the peer back) and read on
    // once messages are handled, losing none.
    QFETCH(qint64, bound);
    QFETCH(bool, installed);
    PeerLink::Settings s;
    s.node = 1;
    // Nothing is heard while reading stands still.
    s.silenceMs = 120 * 1000;
    // The bound counts the messages of all links of the process: those of
    // the tests before are never handled here.
    const qint64 before = PeerLink::pendingBytes();
    const qint64 limit = installed ? bound : before + bound;
    if (!installed)
        s.maxPending = limit;
    QVERIFY(limit > before);
    const QByteArray frame = PeerWire::update(QStringLiteral("P"), 0, QVariant(), ZentVArray{QByteArray(16000, 'p')});
    const qint64 body = frame.size() - PeerWire::HeaderSize;
    // Far more than the bound and what the sockets' buffers hold.
    const int count = int((limit - before + 4 * 1024 * 1024) / body) + 1;
    // A link stops reading once above the bound, after at most one read.
    const qint64 ceiling = limit + PeerLink::ReadChunk + body;

    RawPeer flooder(2, [](const QByteArray &) {}, 64 * 1024, 0);
    QVERIFY(flooder.listening());
    PeerLinkManager receiver{s};
    int link = 0;
    connect(&receiver, &PeerLinkManager::linkUp, this, [&](int id, int descriptor, QString) {
        // Small kernel buffers: the flood soon waits on the peer's side.
        const int small = 64 * 1024;
        ::setsockopt(descriptor, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        link = id;
    });
    std::vector<PeerFrames> held;
    bool handling = false;
    int received = 0;
    qint64 highest = 0;
    const auto handle = [](const PeerFrames &f) {
        for (const PeerFrames::Body &b : f.bodies) {
            PeerMessage m;
            QVERIFY(PeerWire::decode(f.body(b), m, nullptr));
            PeerLink::handled(m);
        }
    };
    connect(&receiver, &PeerLinkManager::received, this, [&](int, const PeerFrames &f) {
        highest = qMax(highest, PeerLink::pendingBytes());
        received += f.bodies.size();
        if (handling)
            handle(f);
        else
            held.push_back(f);
    });
    // Whatever happens, nothing of this test stays pending for the next.
    const auto handleHeld = [&] {
        handling = true;
        for (const PeerFrames &f : held)
            handle(f);
        held.clear();
    };
    const auto atEnd = qScopeGuard([&] {
        handleHeld();
        receiver.unmount();
    });
    receiver.mount({flooder.entry()}, QHostAddress::LocalHost, 0);
    QVERIFY(tarntest::waitUntil([&] { return link != 0; }, 10000));

    flooder.flood(frame, count);
    // Until the flood is through (it must not be) or the link stands still
    // above the bound.
    QVERIFY(tarntest::waitUntil(
        [&] { return flooder.flooded() == count || (PeerLink::pendingBytes() >= limit && flooder.stalledMs() > 300); },
        60000));
    QVERIFY2(flooder.flooded() < count, "the whole flood was read");
    QVERIFY2(highest <= ceiling && PeerLink::pendingBytes() <= ceiling,
             qPrintable(QStringLiteral("%1 bytes pending at most, bound %2").arg(highest).arg(limit)));

    // Handled, the rest comes.
    handleHeld();
    QVERIFY2(tarntest::waitUntil([&] { return received == count; }, 60000),
             qPrintable(QStringLiteral("%1 of %2 frames").arg(received).arg(count)));
    QCOMPARE(flooder.flooded(), count);
    QCOMPARE(PeerLink::pendingBytes(), before);
}

void tst_PeerLinkManager::heldPartsStayBounded_data()
{
    // Parts held per name: the bound of an installation (docs/peer-link-
    // protocol.md), and the smallest that can be set.
    QTest::addColumn<int>("bound");
    QTest::addColumn<bool>("installed");
    QTest::newRow("as installed: 64") << 64 << true;
    QTest::newRow("two parts") << 2 << false;
}

void tst_PeerLinkManager::heldPartsStayBounded()
{
    // For a peer that stopped reading, every change of a name waits in the
    // link, and each word that a change was applied starts a new part: a
    // flood of changes and such words keeps no more parts than the bound.
    // Once the peer reads, it gets one word per part, the last one among
    // them, and the latest value.
    QFETCH(int, bound);
    QFETCH(bool, installed);
    PeerLink::Settings s;
    s.node = 1;
    s.holdAbove = 64 * 1024;
    s.holdAboveReading = 256 * 1024;
    if (!installed)
        s.maxHeldParts = bound;
    const int parts = bound;
    const int flood = 3 * parts;

    std::atomic<int> applied{0};
    std::atomic<quint64> lastApplied{0};
    std::atomic<int> lastValue{-1};
    RawPeer reader(
        2,
        [&](const QByteArray &body) {
            PeerMessage m;
            if (!PeerWire::decode(body, m, nullptr) || m.name != QLatin1String("H"))
                return;
            if (m.type == PeerMessage::Applied) {
                ++applied;
                lastApplied = m.change;
            } else if (m.type == PeerMessage::Update) {
                lastValue = m.values.value(0).toInt();
            }
        },
        64 * 1024, 0);
    QVERIFY(reader.listening());
    reader.reading = false;

    PeerLinkManager writer{s};
    int link = 0;
    connect(&writer, &PeerLinkManager::linkUp, this, [&](int id, int descriptor, QString) {
        // A small send buffer: changes soon wait.
        const int small = 64 * 1024;
        ::setsockopt(descriptor, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        link = id;
    });
    writer.mount({reader.entry()}, QHostAddress::LocalHost, 0);
    QVERIFY(tarntest::waitUntil([&] { return link != 0; }, 10000));

    // Another name fills the link until changes wait.
    ZentVArray filler;
    for (int i = 0; i < 256; ++i)
        filler.append(double(i));
    const quint64 sent = PeerLink::dataFramesSent();
    const quint64 held = PeerLink::dataFramesHeld();
    quint64 posted = 0;
    QVERIFY(tarntest::waitUntil(
        [&] {
            for (int i = 0; i < 50; ++i, ++posted)
                writer.post(link, PeerWire::update(QStringLiteral("F"), 0, QVariant(), filler));
            return PeerLink::dataFramesHeld() > held;
        },
        20000));
    for (int i = 1; i <= flood; ++i, ++posted) {
        writer.post(link, PeerWire::update(QStringLiteral("H"), 0, QVariant(QStringLiteral("t")), ZentVArray{i}));
        writer.post(link, PeerWire::applied(QStringLiteral("H"), quint64(i)));
    }
    // Every change was taken by the link: sent or held.
    QVERIFY(tarntest::waitUntil(
        [&] { return PeerLink::dataFramesSent() - sent + PeerLink::dataFramesHeld() - held == posted; }, 20000));

    reader.reading = true;
    QVERIFY2(tarntest::waitUntil([&] { return lastApplied.load() == quint64(flood); }, 20000),
             qPrintable(QStringLiteral("last word: change %1").arg(lastApplied.load())));
    QCOMPARE(lastValue.load(), flood);
    QVERIFY2(applied.load() <= parts, qPrintable(QStringLiteral("%1 parts, bound %2").arg(applied.load()).arg(parts)));
}

QTEST_GUILESS_MAIN(tst_PeerLinkManager)
#include "tst_peerlinkmanager.moc"
