// The plugin file as the host runs it: ports, unloading, two instances on
// one port, and the client address check.
#include "changelog.h"
#include "gatewayclient.h"
#include "loglines.h"
#include "loopback.h"
#include "pluginrun.h"
#include "publication.h"
#include "publicationregistration.h"
#include "signalwaiter.h"
#include "subscription.h"

#include <QTcpServer>
#include <QtTest>

using tarntest::PluginRun;

namespace {

QString pluginFile()
{
    return PluginRun::pluginFile(QStringLiteral("Pandrel"));
}

// Returns -1 when there is no publication of that name, which differs from 0, a publication that
// nobody subscribes to.
int subscribers(const QString &name)
{
    Publication *publication = GetCloudInstance()->findPublication(name);
    return publication ? publication->subscriberCount() : -1;
}

// Opens a connection of its own and closes it on return. The state is checked first, so a refused
// connection does not wait out the read's 30 seconds.
bool answersPing(quint16 port, const QHostAddress &from = QHostAddress())
{
    GatewayClient client(port, from);
    return client.isConnected() && client.exchange("PING\n", "ACK\n") == "ACK\n";
}

// The port an instance listens on, as its log line gives it (0: none).
quint16 listeningPort(const tarntest::LogLines &log, const QString &instance)
{
    // The instance name is escaped because it goes into a pattern. The loose middle part matches
    // an address as well as "any address".
    const QRegularExpression line(
        QStringLiteral("^Pandrel %1: listening on .* port (\\d+),").arg(QRegularExpression::escape(instance)));
    for (const QString &text : log.lines()) {
        const QRegularExpressionMatch match = line.match(text);
        if (match.hasMatch())
            return quint16(match.captured(1).toUInt());
    }
    return 0;
}

// An instance on a port that the system chooses ("PORT=0"), read back.
struct Gateway
{
    // The lines are taken by value, so adding PORT=0 leaves the caller's list as it was. When the
    // start fails, port is 0, and tests check that before they connect.
    Gateway(const QString &instance, QStringList lines)
        : run(instance, pluginFile(), lines << QStringLiteral("PORT=0")), port(listeningPort(log, instance))
    {
    }
    // The order of these members matters, as they are initialised in it: the log must be recording
    // before run starts the plugin, and port is read from the log after that.
    tarntest::LogLines log{"tarn.pandrel"};
    PluginRun run;
    quint16 port;
};

} // namespace

// Each test starts its own instances, but the publications belong to the process and outlast a
// test. Tests that count subscribers therefore use names of their own.
class tst_PandrelPlugin : public QObject
{
    Q_OBJECT
private slots:
    void description();
    void defaultPort();
    void portLine();
    void unloadClosesClients();
    void secondInstanceOnSamePort();
    void foreignClients_data();
    void foreignClients();
    void listenAnyChecksMappedAddresses();
    void startFaults_data();
    void startFaults();
};

void tst_PandrelPlugin::description()
{
    PluginRun run("gw", pluginFile(), {"PORT=0"});
    QVERIFY2(run.isStarted(), qPrintable(run.errorString()));
    QString text;
    // Called by name through the meta-object, so the test needs no header of the plugin's class.
    // The call returns false when there is no such method.
    QVERIFY(QMetaObject::invokeMethod(run.plugin(), "RequestLocalPluginDesc", Q_RETURN_ARG(QString, text)));
    QCOMPARE(text, QString("Pandrel Plugin"));
    // It writes nothing into the status publications and holds no
    // subscription on them.
    const Publication *errors = GetCloudInstance()->findPublication("Errors");
    // Has to come before the next check, whose own Subscription on "Errors" would be counted as
    // well.
    QVERIFY(!errors || errors->subscriberCount() == 0);
    QVERIFY(Subscription("Errors").RequestAllValues(0).isEmpty());
}

void tst_PandrelPlugin::defaultPort()
{
    {
        // The probe lives in a block of its own so that its port is released before the plugin
        // needs it.
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 4897))
            QSKIP("port 4897 is in use on this machine");
    }
    // No PORT line at all: the instance must fall back to 4897.
    PluginRun run("gw", pluginFile(), {});
    QVERIFY2(run.isStarted(), qPrintable(run.errorString()));
    QVERIFY(answersPing(4897));
}

void tst_PandrelPlugin::portLine()
{
    // A port free a moment ago may be taken by another test in between: retry.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const quint16 port = tarntest::freePort();
        // Made before the instance, or the line that tells of a failed listen would be missed.
        tarntest::LogLines log("tarn.pandrel");
        PluginRun run("gw", pluginFile(), {QStringLiteral("PORT=%1").arg(port)});
        // Going on to the next attempt also destroys this run and its log, so each attempt starts
        // afresh.
        if (log.count("cannot listen") > 0)
            continue;
        QCOMPARE(listeningPort(log, "gw"), port);
        QVERIFY(answersPing(port));
        return;
    }
    QFAIL("no free port");
}

void tst_PandrelPlugin::unloadClosesClients()
{
    Gateway gateway("gw", {});
    const quint16 port = gateway.port;
    QVERIFY(port != 0);
    PluginRun &run = gateway.run;
    GatewayClient one(port);
    GatewayClient two(port);
    QCOMPARE(one.exchange("NOTIFY,unl.a,unl.b\n", "ACK\nREADDATA,unl.a\nREADDATA,unl.b\n"),
             QByteArray("ACK\nREADDATA,unl.a\nREADDATA,unl.b\n"));
    QCOMPARE(two.exchange("NOTIFY,unl.a\n", "ACK\nREADDATA,unl.a\n"), QByteArray("ACK\nREADDATA,unl.a\n"));
    // Both clients hold unl.a, only the first holds unl.b.
    QCOMPARE(subscribers("unl.a"), 2);
    QCOMPARE(subscribers("unl.b"), 1);
    // The counts are checked right after this call, without waiting: the subscriptions must be
    // gone when stop() returns.
    run.stop();
    // 0 and not -1: the publication itself outlives its last subscriber.
    QCOMPARE(subscribers("unl.a"), 0);
    QCOMPARE(subscribers("unl.b"), 0);
    // The close reaches a client through its socket, so this needs a wait, unlike the counts
    // above.
    QVERIFY(one.waitForClose());
    QVERIFY(two.waitForClose());
    GatewayClient late(port);
    QVERIFY(!late.isConnected());
}

void tst_PandrelPlugin::secondInstanceOnSamePort()
{
    Gateway first("gw1", {});
    const quint16 port = first.port;
    QVERIFY(port != 0);
    // Made before the second instance, to catch the error that its start reports.
    tarntest::StatusLog status;
    // Key in lower case and blanks around it and the equals sign: the settings reader must take
    // this as PORT.
    PluginRun second("gw2", pluginFile(), {QStringLiteral(" port = %1").arg(port)});
    // A plugin that cannot listen still counts as loaded; the loader reports the fault separately
    // through startFailed().
    QVERIFY(second.isStarted());
    QVERIFY(second.loader().startFailed());
    QVERIFY(!first.run.loader().startFailed());
    QCOMPARE(status.errors(),
             QStringList{QStringLiteral("Pandrel gw2: cannot listen at PORT %1 on 127.0.0.1: The bound address is "
                                        "already in use; the instance is not started")
                             .arg(port)});
    QVERIFY(answersPing(port));
    // Stopping the instance that never listened must not disturb the one that holds the port.
    second.stop();
    QVERIFY(answersPing(port));
}

void tst_PandrelPlugin::foreignClients_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("served");
    QTest::newRow("default") << QStringList{} << false;
    QTest::newRow("only 127.0.0.1") << QStringList{"ALLOW=127.0.0.1"} << false;
    QTest::newRow("127.0.0.0/8") << QStringList{"ALLOW=127.0.0.0/8"} << true;
    QTest::newRow("listed") << QStringList{"allow = 127.0.0.1, 127.0.0.2"} << true;
}

void tst_PandrelPlugin::foreignClients()
{
    // 127.0.0.2 is never handed out by the kit: a foreign client here.
    QFETCH(QStringList, lines);
    QFETCH(bool, served);
    Gateway gateway("gw", lines);
    const quint16 port = gateway.port;
    QVERIFY(port != 0);
    const tarntest::LogLines &log = gateway.log;
    QVERIFY(answersPing(port)); // 127.0.0.1 is always among them here
    GatewayClient foreign(port, QHostAddress("127.0.0.2"));
    if (served) {
        QCOMPARE(foreign.exchange("PING\n", "ACK\n"), QByteArray("ACK\n"));
        // The reply has arrived by now, so the decision about this client has been made and a
        // refusal would already be in the log.
        QCOMPARE(log.count("refused"), 0);
    } else {
        foreign.send("PING\n");
        QVERIFY(foreign.waitForClose());
        // waitForClose() keeps what it reads, and pending() hands that over too. Empty therefore
        // means that the PING got no answer at any time, not just none after the close.
        QCOMPARE(foreign.pending(), QByteArray());
        QVERIFY(log.waitFor("Pandrel gw: refused connection from 127.0.0.2", 30000));
    }
}

void tst_PandrelPlugin::listenAnyChecksMappedAddresses()
{
    // On every address an IPv4 client arrives as ::ffff:a.b.c.d and is
    // checked as a.b.c.d (only loopback clients talk to it here).
    Gateway gateway("gw", {"LISTEN=any"});
    const quint16 port = gateway.port;
    QVERIFY(port != 0);
    const tarntest::LogLines &log = gateway.log;
    QCOMPARE(log.count(QStringLiteral("listening on any address port %1").arg(port)), 1);
    QVERIFY(answersPing(port));
    QTcpServer sixProbe; // machines without IPv6 loopback skip that client
    // Only tests whether ::1 can be used here; the port it gets does not matter.
    if (sixProbe.listen(QHostAddress::LocalHostIPv6, 0)) {
        GatewayClient six(port, QHostAddress(), QHostAddress::LocalHostIPv6);
        QCOMPARE(six.exchange("PING\n", "ACK\n"), QByteArray("ACK\n"));
    }
    GatewayClient foreign(port, QHostAddress("127.0.0.2"));
    QVERIFY(foreign.waitForClose());
    QVERIFY(log.waitFor("Pandrel gw: refused connection from 127.0.0.2 ", 30000));
}

void tst_PandrelPlugin::startFaults_data()
{
    // "%held": a port this test holds. Each fault gives one text in "Errors",
    // and the instance is not started: it listens nowhere, not on another port.
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("error");
    const QString notStarted = QStringLiteral("; the instance is not started");
    QTest::newRow("PORT in use") << QStringList{"PORT=%held"}
                                 << "Pandrel gw: cannot listen at PORT %held on 127.0.0.1: The bound address is already "
                                    "in use" + notStarted;
    QTest::newRow("PORT not a number") << QStringList{"PORT=abc"}
                                       << "Pandrel gw: PORT \"abc\" is not a port number from 0 to 65535" + notStarted;
    // A number with text after it is refused as a whole and not read as 5000. The message names
    // the key as PORT although the line has it in lower case.
    QTest::newRow("PORT with a unit") << QStringList{"port = 5000/tcp"}
                                      << "Pandrel gw: PORT \"5000/tcp\" is not a port number from 0 to 65535"
                                             + notStarted;
    QTest::newRow("PORT empty") << QStringList{"PORT="}
                                << "Pandrel gw: PORT \"\" is not a port number from 0 to 65535" + notStarted;
    QTest::newRow("PORT negative") << QStringList{"PORT=-1"}
                                   << "Pandrel gw: PORT \"-1\" is not a port number from 0 to 65535" + notStarted;
    // Cut to 16 bits, 70000 would become port 4464 (70000 - 65536), so the range has to be checked
    // before the value is narrowed.
    QTest::newRow("PORT past 65535") << QStringList{"PORT=70000"}
                                     << "Pandrel gw: PORT \"70000\" is not a port number from 0 to 65535"
                                            + notStarted;
    QTest::newRow("LISTEN not an address") << QStringList{"PORT=0", "LISTEN=plant"}
                                           << "Pandrel gw: LISTEN \"plant\" is not an address or \"any\""
                                                  + notStarted;
    // The first entry is good, but one bad entry fails the whole list and so the instance.
    QTest::newRow("ALLOW entry not an address")
        << QStringList{"PORT=0", "ALLOW=127.0.0.1,plant-net"}
        << "Pandrel gw: ALLOW entry \"plant-net\" is not an address or address/prefix" + notStarted;
    QTest::newRow("ALLOW prefix too long") << QStringList{"PORT=0", "ALLOW=127.0.0.0/33"}
                                           << "Pandrel gw: ALLOW entry \"127.0.0.0/33\" has a prefix outside 0 to 32"
                                                  + notStarted;
}

// Starts an instance with one bad setting and checks that the fault is reported once and leaves
// nothing behind, then that a good instance can follow.
void tst_PandrelPlugin::startFaults()
{
    QFETCH(QStringList, lines);
    QFETCH(QString, error);
    QTcpServer held;
    QVERIFY(held.listen(QHostAddress::LocalHost, 0));
    const QString heldPort = QString::number(held.serverPort());
    // Only the row for a port in use contains %held; the other rows pass through unchanged.
    lines.replaceInStrings("%held", heldPort);
    error.replace("%held", heldPort);

    tarntest::LogLines log("tarn.pandrel");
    tarntest::StatusLog status;
    PluginRun run("gw", pluginFile(), lines);
    QVERIFY2(run.isStarted(), qPrintable(run.errorString()));
    QCOMPARE(status.errors(), QStringList{error});
    QVERIFY(run.loader().startFailed());
    // The search covers children at every depth, so a server owned by an inner object would be
    // found too.
    QVERIFY(run.plugin()->findChildren<QTcpServer *>().isEmpty()); // holds no listener
    QCOMPARE(log.count("listening on"), 0);
    QVERIFY(status.messages().isEmpty());
    // The instance goes as any other; a good one after it starts.
    run.stop();
    PluginRun good("gw", pluginFile(), {"PORT=0"});
    QVERIFY(!good.loader().startFailed());
    // The count covers the whole test: none from the faulty instance, one from this one.
    QCOMPARE(log.count("Pandrel gw: listening on"), 1);
    // Still the single error from before: neither the stop nor the good start added another.
    QCOMPARE(status.errors(), QStringList{error});
}

QTEST_GUILESS_MAIN(tst_PandrelPlugin)
#include "tst_pandrelplugin.moc"
