/*
 * Checks who may open a peer link and how refused callers are reported. The table test parses
 * entries of the form address:port:netmask and asks whether a given address is admitted. The other
 * test lets a manager without peers listen on loopback, calls it from a foreign loopback address
 * and collects its report signals. It switches the report interval between an hour and 50 ms to
 * decide when a reporting period ends.
 */
#include <QSignalSpy>
#include <QTcpSocket>
#include <QtTest>

#include "peerlinkmanager.h"
#include "signalwaiter.h"

class tst_PeerLinkManager : public QObject
{
    Q_OBJECT
private slots:
    void entries_data();
    void entries();
    void refusalsReportedOncePerPeriod();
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
    // Without a netmask the address has to match exactly.
    QTest::newRow("no netmask") << "192.168.1.20:4892" << true << "192.168.1.21" << false;
    QTest::newRow("no netmask, same") << "192.168.1.20:4892" << true << "192.168.1.20" << true;
    // An unreadable netmask does not spoil the entry, but it must narrow it to the one address and
    // not open it to a subnet.
    QTest::newRow("netmask not read") << "192.168.1.20:4892:mask" << true << "192.168.1.21" << false;
    QTest::newRow("mapped address") << "10.0.0.5:4892:255.0.0.0" << true << "::ffff:10.9.9.9" << true;
    QTest::newRow("empty parts skipped") << "10.0.0.5::4892" << true << "10.0.0.5" << true;
    QTest::newRow("no port") << "10.0.0.5" << false << "10.0.0.5" << false;
    QTest::newRow("port zero") << "10.0.0.5:0:255.0.0.0" << false << "10.0.0.5" << false;
    // 70000 does not fit 16 bits; cut down it would pass as port 4464.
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
    // Valid rows all use port 4892. For invalid rows the admitted column is not looked at.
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
    // Port 0 was asked for, so the callers need the port the system gave.
    QVERIFY(manager.serverPort() != 0);
    const QString text = QStringLiteral("Peer link refused: 127.0.0.9 is not a configured peer");
    // A period that does not end while the stranger calls, however slowly.
    const auto longPeriod = [&] { manager.setRefusalReportInterval(3600 * 1000); };
    longPeriod();
    const auto call = [&] {
        QTcpSocket stranger;
        QVERIFY(stranger.bind(QHostAddress(QStringLiteral("127.0.0.9")), 0));
        stranger.connectToHost(QHostAddress::LocalHost, manager.serverPort());
        // The stranger does not hang up itself, so reaching the unconnected state means the
        // manager has closed the link.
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
    // Leaves time for a wrong extra report to arrive before the texts are compared.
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
    // Starts another long period in which the first call is told and the second counted, giving "1
    // more times" when it ends.
    longPeriod();
    call();
    call();
    tarntest::settle(100);
    QCOMPARE(texts(), QStringList{text});
    manager.setRefusalReportInterval(50);
    QVERIFY(tarntest::waitForCount(reports, 1));
    QCOMPARE(texts(), QStringList{text + QStringLiteral(" (1 more times in the last minute)")});
}

QTEST_GUILESS_MAIN(tst_PeerLinkManager)
#include "tst_peerlinkmanager.moc"
