/*
 * Feeds an address and a mask to ZentMask and checks the list of addresses it yields. Qt Test
 * calls subnets_data first to build the table, then subnets once per row, which fetches the
 * columns by the names they were registered under. The later rows pin down malformed masks and
 * addresses.
 */
#include <QtTest>

#include "zentmask.h"

class tst_ZentMask : public QObject
{
    Q_OBJECT
private slots:
    void subnets_data();
    void subnets();
};

void tst_ZentMask::subnets_data()
{
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("mask");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");
    QTest::newRow("/24") << "192.168.1.77" << "255.255.255.0" << 256 << "192.168.1.0" << "192.168.1.255";
    QTest::newRow("/30") << "192.168.1.77" << "255.255.255.252" << 4 << "192.168.1.76" << "192.168.1.79";
    QTest::newRow("/32") << "192.168.1.77" << "255.255.255.255" << 1 << "192.168.1.77" << "192.168.1.77";
    QTest::newRow("/28") << "10.0.0.200" << "255.255.255.240" << 16 << "10.0.0.192" << "10.0.0.207";
    // The size is 256 minus the last mask field, 256 - 205 = 51, and the start is 77 & 205 = 77,
    // so the list ends at 77 + 50 = 127.
    QTest::newRow("odd mask field") << "10.0.0.77" << "255.255.255.205" << 51 << "10.0.0.77" << "10.0.0.127";
    QTest::newRow("other mask fields ignored") << "10.0.0.5" << "0.0.0.252" << 4 << "10.0.0.4" << "10.0.0.7";
    QTest::newRow("mask no number") << "10.0.0.5" << "255.255.255.x" << 256 << "10.0.0.0" << "10.0.0.255";
    QTest::newRow("address no number") << "10.0.0.x" << "255.255.255.252" << 4 << "10.0.0.0" << "10.0.0.3";
    QTest::newRow("no dots") << "77" << "252" << 4 << "76" << "79";
    QTest::newRow("mask field above 255") << "10.0.0.5" << "255.255.255.300" << 0 << "" << "";
    // 5 & -4 = 4 starts the list, which stops at 255 and so holds 252 entries.
    QTest::newRow("negative mask field") << "10.0.0.5" << "255.255.255.-4" << 252 << "10.0.0.4" << "10.0.0.255";
    QTest::newRow("huge mask field") << "10.0.0.5" << "255.255.255.99999999999" << 256 << "10.0.0.0"
                                     << "10.0.0.255";
}

void tst_ZentMask::subnets()
{
    QFETCH(QString, ip);
    QFETCH(QString, mask);
    QFETCH(int, count);
    QFETCH(QString, first);
    QFETCH(QString, last);
    const QStringList list = algo::ZentMask::ListOfSubnetAddresses(ip, mask);
    QCOMPARE(list, algo::ZentMask(ip, mask).listOfMySubnet);
    QCOMPARE(list.size(), count);
    // An empty list has no first or last element to read.
    if (count > 0) {
        QCOMPARE(list.first(), first);
        QCOMPARE(list.last(), last);
        for (int i = 1; i < list.size(); ++i)
            QCOMPARE(list.at(i).section(QLatin1Char('.'), -1).toInt(),
                     list.at(i - 1).section(QLatin1Char('.'), -1).toInt() + 1);
    }
}

QTEST_GUILESS_MAIN(tst_ZentMask)
#include "tst_zentmask.moc"
