// The plugin file as the host runs it: ports, unloading, two instances on
// one port, and the client address check.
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

int subscribers(const QString &name)
{
    Publication *publication = GetCloudInstance()->findPublication(name);
    return publication ? publication->subscriberCount() : -1;
}

bool answersPing(quint16 port, const QHostAddress &from = QHostAddress())
{
    GatewayClient client(port, from);
    return client.isConnected() && client.exchange("PING\n", "ACK\n") == "ACK\n";
}

// The port an instance listens on, as its log line gives it (0: none).
quint16 listeningPort(const tarntest::LogLines &log, const QString &instance)
{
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
    Gateway(const QString &instance, QStringList lines)
        : run(instance, pluginFile(), lines << QStringLiteral("PORT=0")), port(listeningPort(log, instance))
    {
    }
    tarntest::LogLines log{"tarn.pandrel"};
    PluginRun run;
    quint16 port;
};

} // namespace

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
    void badAllowListensNowhere();
};

void tst_PandrelPlugin::description()
{
    PluginRun run("gw", pluginFile(), {"PORT=0"});
    QVERIFY2(run.isStarted(), qPrintable(run.errorString()));
    QString text;
    QVERIFY(QMetaObject::invokeMethod(run.plugin(), "RequestLocalPluginDesc", Q_RETURN_ARG(QString, text)));
    QCOMPARE(text, QString("Pandrel Plugin"));
    // It holds the status publications and writes nothing there.
    QVERIFY(GetCloudInstance()->findPublication("Errors"));
    QVERIFY(Subscription("Errors").RequestAllValues(0).isEmpty());
}

void tst_PandrelPlugin::defaultPort()
{
    {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 4897))
            QSKIP("port 4897 is in use on this machine");
    }
    PluginRun run("gw", pluginFile(), {});
    QVERIFY2(run.isStarted(), qPrintable(run.errorString()));
    QVERIFY(answersPing(4897));
}

void tst_PandrelPlugin::portLine()
{
    // A port free a moment ago may be taken by another test in between: retry.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const quint16 port = tarntest::freePort();
        tarntest::LogLines log("tarn.pandrel");
        PluginRun run("gw", pluginFile(), {QStringLiteral("PORT=%1").arg(port)});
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
    QCOMPARE(subscribers("unl.a"), 2);
    QCOMPARE(subscribers("unl.b"), 1);
    run.stop();
    QCOMPARE(subscribers("unl.a"), 0);
    QCOMPARE(subscribers("unl.b"), 0);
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
    const tarntest::LogLines &log = first.log;
    PluginRun second("gw2", pluginFile(), {QStringLiteral(" port = %1").arg(port)});
    QVERIFY(second.isStarted());
    QVERIFY2(log.count(QStringLiteral("Pandrel gw2: cannot listen on 127.0.0.1 port %1: ").arg(port)) == 1,
             qPrintable(log.lines().join('\n')));
    QVERIFY(answersPing(port));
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
        QCOMPARE(log.count("refused"), 0);
    } else {
        foreign.send("PING\n");
        QVERIFY(foreign.waitForClose());
        QCOMPARE(foreign.pending(), QByteArray());
        QVERIFY(log.waitFor("Pandrel gw: refused connection from 127.0.0.2"));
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
    if (sixProbe.listen(QHostAddress::LocalHostIPv6, 0)) {
        GatewayClient six(port, QHostAddress(), QHostAddress::LocalHostIPv6);
        QCOMPARE(six.exchange("PING\n", "ACK\n"), QByteArray("ACK\n"));
    }
    GatewayClient foreign(port, QHostAddress("127.0.0.2"));
    QVERIFY(foreign.waitForClose());
    QVERIFY(log.waitFor("Pandrel gw: refused connection from 127.0.0.2 "));
}

void tst_PandrelPlugin::badAllowListensNowhere()
{
    tarntest::LogLines log("tarn.pandrel");
    PluginRun run("gw", pluginFile(), {"PORT=0", "ALLOW=127.0.0.1,plant-net"});
    QVERIFY(run.isStarted());
    QVERIFY2(log.count("Pandrel gw: cannot listen on port 0: ALLOW entry \"plant-net\"") == 1,
             qPrintable(log.lines().join('\n')));
    QCOMPARE(log.count("listening on"), 0);
}

QTEST_GUILESS_MAIN(tst_PandrelPlugin)
#include "tst_pandrelplugin.moc"
