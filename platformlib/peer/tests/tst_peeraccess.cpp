// The LISTEN and ALLOW lines of listening plugins: reading them and checking
// client addresses against them.
#include "memoryheap.h"
#include "peeraccess.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include "signalwaiter.h"

using tarn::PeerAccess;

// Each _data() slot fills the rows for the slot it is named after, which Qt Test runs once per
// row. The last two slots have no table: one reads whole argument lists, the other uses real
// sockets.
class tst_PeerAccess : public QObject
{
    Q_OBJECT
private slots:
    void listenAddress_data();
    void listenAddress();
    void allowed_data();
    void allowed();
    void badValues_data();
    void badValues();
    void fromArguments();
    void admitClosesForeignClient();
};

void tst_PeerAccess::listenAddress_data()
{
    QTest::addColumn<QString>("listen");
    QTest::addColumn<QString>("expected");
    QTest::newRow("missing") << QString() << "127.0.0.1";
    QTest::newRow("blanks") << QString("  ") << "127.0.0.1";
    QTest::newRow("any") << QString("any") << "any";
    // Blanks around the value and its case make no difference.
    QTest::newRow("ANY") << QString(" ANY ") << "any";
    QTest::newRow("v4") << QString("127.0.0.5") << "127.0.0.5";
    QTest::newRow("v6") << QString("::1") << "::1";
}

void tst_PeerAccess::listenAddress()
{
    QFETCH(QString, listen);
    QFETCH(QString, expected);
    const PeerAccess access = PeerAccess::parse(listen, QString());
    QVERIFY2(access.isValid(), qPrintable(access.errorString()));
    // The word "any" in the expected column is a marker of this table and no address text, so it
    // is translated before comparing.
    QCOMPARE(access.listenAddress(),
             expected == "any" ? QHostAddress(QHostAddress::Any) : QHostAddress(expected));
}

void tst_PeerAccess::allowed_data()
{
    QTest::addColumn<QString>("allow");
    QTest::addColumn<QString>("peer");
    QTest::addColumn<bool>("expected");
    // The defaults: the local machine only.
    QTest::newRow("default v4") << QString() << "127.0.0.1" << true;
    QTest::newRow("default v6") << QString() << "::1" << true;
    // An IPv4 client can show up as a mapped IPv6 address, and has to match the IPv4 entry all the
    // same.
    QTest::newRow("default mapped v4") << QString() << "::ffff:127.0.0.1" << true;
    QTest::newRow("default other loopback") << QString() << "127.0.0.2" << false;
    QTest::newRow("default foreign") << QString() << "192.0.2.7" << false;
    // Single addresses and subnets.
    QTest::newRow("single") << "127.0.0.1" << "127.0.0.2" << false;
    QTest::newRow("/8 inside") << "127.0.0.0/8" << "127.0.0.2" << true;
    QTest::newRow("/8 mapped") << "127.0.0.0/8" << "::ffff:127.9.9.9" << true;
    QTest::newRow("/8 outside") << "127.0.0.0/8" << "128.0.0.1" << false;
    QTest::newRow("host bits set") << "127.0.0.1/8" << "127.200.0.1" << true;
    // The pair of rows brackets the end of the subnet: .2.255 still shares the first 24 bits, .3.0
    // no longer does.
    QTest::newRow("/24 edge in") << "192.0.2.0/24" << "192.0.2.255" << true;
    QTest::newRow("/24 edge out") << "192.0.2.0/24" << "192.0.3.0" << false;
    QTest::newRow("/0 everyone v4") << "0.0.0.0/0" << "198.51.100.1" << true;
    // A prefix of 0 matches every address of its own family, not of the other one.
    QTest::newRow("/0 v4 not v6") << "0.0.0.0/0" << "2001:db8::1" << false;
    QTest::newRow("v6 subnet") << "2001:db8::/32" << "2001:db8:1::5" << true;
    QTest::newRow("v6 subnet out") << "2001:db8::/32" << "2001:db9::5" << false;
    QTest::newRow("mapped entry") << "::ffff:127.0.0.0/104" << "127.3.2.1" << true;
    // Lists: blanks around entries, empty entries skipped.
    QTest::newRow("list second") << " 10.0.0.1 , 127.0.0.2 ,," << "127.0.0.2" << true;
    QTest::newRow("list none") << "10.0.0.1,127.0.0.2" << "127.0.0.3" << false;
    // An empty text gives a null address, which even the widest IPv4 entry does not admit.
    QTest::newRow("null peer") << "0.0.0.0/0" << "" << false;
}

void tst_PeerAccess::allowed()
{
    QFETCH(QString, allow);
    QFETCH(QString, peer);
    QFETCH(bool, expected);
    const PeerAccess access = PeerAccess::parse(QString(), allow);
    QVERIFY2(access.isValid(), qPrintable(access.errorString()));
    QCOMPARE(access.isAllowed(QHostAddress(peer)), expected);
}

void tst_PeerAccess::badValues_data()
{
    QTest::addColumn<QString>("listen");
    QTest::addColumn<QString>("allow");
    QTest::addColumn<QString>("message");
    // Host names are not looked up; besides "any", LISTEN takes only a literal address.
    QTest::newRow("listen name") << "localhost" << QString() << "LISTEN \"localhost\"";
    QTest::newRow("listen junk") << "127.0.0.300" << QString() << "LISTEN \"127.0.0.300\"";
    // One bad entry spoils the list, although the entry before it is good.
    QTest::newRow("allow junk") << QString() << "127.0.0.1,pumps" << "ALLOW entry \"pumps\"";
    // The upper limit of the prefix follows the family of the address: 32 here, 128 in the next
    // row.
    QTest::newRow("allow v4 /33") << QString() << "10.0.0.0/33" << "prefix outside 0 to 32";
    QTest::newRow("allow v6 /129") << QString() << "fe80::/129" << "prefix outside 0 to 128";
    QTest::newRow("allow empty prefix") << QString() << "127.0.0.1/" << "ALLOW entry \"127.0.0.1/\"";
    QTest::newRow("allow no address") << QString() << "/8" << "ALLOW entry \"/8\"";
    QTest::newRow("allow negative") << QString() << "127.0.0.0/-8" << "prefix outside";
    QTest::newRow("allow mask form") << QString() << "127.0.0.0/255.0.0.0" << "prefix outside";
    // Only commas separate entries, so this is one entry that is no address.
    QTest::newRow("allow inner blank") << QString() << "127.0.0.1 127.0.0.2" << "ALLOW entry";
}

void tst_PeerAccess::badValues()
{
    // A bad value serves nobody: no listen address, no allowed client.
    QFETCH(QString, listen);
    QFETCH(QString, allow);
    QFETCH(QString, message);
    const PeerAccess access = PeerAccess::parse(listen, allow);
    QVERIFY(!access.isValid());
    QVERIFY2(access.errorString().contains(message), qPrintable(access.errorString()));
    QVERIFY(access.listenAddress().isNull());
    // The "allow junk" row lists this very address, and the LISTEN rows leave the default list
    // that contains it. Refusing it shows that nothing of a faulty setting is applied in part.
    QVERIFY(!access.isAllowed(QHostAddress("127.0.0.1")));
}

void tst_PeerAccess::fromArguments()
{
    // Keys are found whatever their case and with blanks around the equals sign; the PORT line is
    // passed over.
    const PeerAccess access = PeerAccess::fromArguments(
        MemoryHeap::toZentVArray(QStringList{"PORT=5000", "listen = any", "Allow=127.0.0.0/8"}));
    QVERIFY(access.isValid());
    QCOMPARE(access.listenAddress(), QHostAddress(QHostAddress::Any));
    QVERIFY(access.isAllowed(QHostAddress("127.0.0.9")));
    QCOMPARE(access.allowText(), QString("127.0.0.0/8"));
    // Without arguments the defaults show up with full-length prefixes, /32 and /128, each
    // covering one address.
    QCOMPARE(PeerAccess::fromArguments(ZentVArray()).allowText(), QString("127.0.0.1/32,::1/128"));
}

void tst_PeerAccess::admitClosesForeignClient()
{
    QTcpServer server;
    // Port 0 lets the system choose a free port, which the clients then ask the server for.
    QVERIFY(server.listen(QHostAddress("127.0.0.1"), 0));
    const PeerAccess access; // the defaults
    for (const char *from : {"127.0.0.1", "127.0.0.2"}) {
        QTcpSocket client;
        // The bound address is what the server sees as the peer, so one machine can play both an
        // admitted and a foreign client. The system must allow binding 127.0.0.2.
        QVERIFY(client.bind(QHostAddress(from), 0));
        client.connectToHost(QHostAddress("127.0.0.1"), server.serverPort());
        QVERIFY(server.waitForNewConnection(5000));
        QTcpSocket *accepted = server.nextPendingConnection();
        const bool own = QByteArray(from) == "127.0.0.1";
        // Has to be set up before admit() logs. It also makes the warning compulsory: Qt Test
        // fails the slot if the message never comes.
        if (!own)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Gate: refused connection from 127.0.0.2"));
        QCOMPARE(access.admit(accepted, *QLoggingCategory::defaultCategory(), "Gate"), own);
        QCOMPARE(accepted->state() == QAbstractSocket::ConnectedState, own);
        // The client learns of the close only through its event loop, some time after admit() has
        // returned, hence the wait.
        if (!own)
            QVERIFY(tarntest::waitUntil([&] { return client.state() == QAbstractSocket::UnconnectedState; }));
        // The server is the parent of the accepted socket and would otherwise keep it until the
        // end of the test.
        delete accepted;
    }
}

QTEST_GUILESS_MAIN(tst_PeerAccess)
#include "tst_peeraccess.moc"
