#include <QtTest>

#include "peerlinkmanager.h"

class tst_PeerLinkManager : public QObject
{
    Q_OBJECT
private slots:
    void entries_data();
    void entries();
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

QTEST_GUILESS_MAIN(tst_PeerLinkManager)
#include "tst_peerlinkmanager.moc"
