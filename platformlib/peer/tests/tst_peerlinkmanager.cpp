#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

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
    void refusalsReportedOncePerPeriod();
    void postedFramesKeepTheirOrder();
    void framesStayWholeWhileHeld();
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

void tst_PeerLinkManager::refusalsReportedOncePerPeriod()
{
    PeerLinkManager manager{PeerLink::Settings()};
    QSignalSpy reports(&manager, &PeerLinkManager::report);
    // Nobody is a configured peer.
    manager.mount({}, QHostAddress::LocalHost, 0);
    QVERIFY(manager.serverPort() != 0);
    const QString text = QStringLiteral("Peer link refused: 127.0.0.9 is not a configured peer");
    // A period that does not end while the stranger calls, however slowly.
    const auto longPeriod = [&] { manager.setRefusalReportInterval(3600 * 1000); };
    longPeriod();
    const auto call = [&] {
        QTcpSocket stranger;
        QVERIFY(stranger.bind(QHostAddress(QStringLiteral("127.0.0.9")), 0));
        stranger.connectToHost(QHostAddress::LocalHost, manager.serverPort());
        QVERIFY(tarntest::waitUntil([&] { return stranger.state() == QAbstractSocket::UnconnectedState; }));
    };
    const auto texts = [&] {
        QStringList out;
        // A refusal is an error.
        for (const QList<QVariant> &r : reports)
            out << (r.at(0).toBool() ? QString() : QStringLiteral("not an error: ")) + r.at(1).toString();
        reports.clear();
        return out;
    };
    // The first refusal is told at once, the next ones only counted.
    call();
    QVERIFY(tarntest::waitForCount(reports, 1));
    for (int i = 0; i < 6; ++i)
        call();
    tarntest::settle(100);
    QCOMPARE(texts(), QStringList{text});

    // The period ends: one text with the count.
    manager.setRefusalReportInterval(50);
    QVERIFY(tarntest::waitForCount(reports, 1));
    tarntest::settle(300);
    QCOMPARE(texts(), QStringList{text + QStringLiteral(" (6 more times in the last minute)")});

    // A period without refusals says nothing; a refusal after it is told
    // at once again.
    tarntest::settle(300);
    QCOMPARE(texts(), QStringList());
    longPeriod();
    call();
    call();
    tarntest::settle(100);
    QCOMPARE(texts(), QStringList{text});
    manager.setRefusalReportInterval(50);
    QVERIFY(tarntest::waitForCount(reports, 1));
    QCOMPARE(texts(), QStringList{text + QStringLiteral(" (1 more times in the last minute)")});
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

QTEST_GUILESS_MAIN(tst_PeerLinkManager)
#include "tst_peerlinkmanager.moc"
