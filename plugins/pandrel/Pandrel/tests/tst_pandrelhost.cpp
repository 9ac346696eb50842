// The gateway inside the runtime host in service mode, configured with
// ostrelconf, reached by netcat and by two clients of the test.
#include "gatewayclient.h"
#include "hostrun.h"
#include "signalwaiter.h"
#include "tempdir.h"

#include <QStandardPaths>
#include <QtTest>

#include <csignal>

using tarntest::ChildProcess;

class tst_PandrelHost : public QObject
{
    Q_OBJECT
private slots:
    void servesInTheHost();
};

void tst_PandrelHost::servesInTheHost()
{
    const QString nc = QStandardPaths::findExecutable("nc");
    QVERIFY2(!nc.isEmpty(), "nc not found: scripts/install-deps.sh installs netcat-openbsd");

    tarntest::TempDir t;
    const QString dir = t.filePath("settings");
    // The system chooses the port; the host's log tells which.
    QVERIFY(hostrun::configure(dir, "Gateway", TARN_PANDREL_PLUGIN, {"PORT=0"}));
    hostrun::setPeerSettings(dir, hostrun::freePort(), {});
    ChildProcess host;
    QVERIFY(hostrun::start(host, t.path(), {"-d", "-c", dir}));
    const QRegularExpression listening("Pandrel Gateway: listening on 127\\.0\\.0\\.1 port (\\d+),");
    quint16 port = 0;
    const bool up = tarntest::waitUntil(
        [&] {
            port = quint16(listening.match(host.standardError()).captured(1).toUInt());
            return port != 0;
        },
        60000);
    QVERIFY2(up, qPrintable(host.standardError()));

    // As a new user would try it.
    QString out;
    QString err;
    const int code = tarntest::runProgram(
        "sh", {"-c", QStringLiteral("printf 'PING\\n' | %1 -N 127.0.0.1 %2").arg(nc).arg(port)}, &out, &err, 60000);
    QCOMPARE(code, 0);
    QCOMPARE(out, QString("ACK\n"));

    // One client writes, another one watching the name hears it.
    GatewayClient watcher(port);
    GatewayClient writer(port);
    QCOMPARE(watcher.exchange("NOTIFY,Line.Shared\n", "ACK\nREADDATA,Line.Shared\n"),
             QByteArray("ACK\nREADDATA,Line.Shared\n"));
    QCOMPARE(writer.exchange("NOTIFY,Line.Shared\n", "ACK\nREADDATA,Line.Shared\n"),
             QByteArray("ACK\nREADDATA,Line.Shared\n"));
    QCOMPARE(writer.exchange("UPDATEF,Line.Shared,0,1.5,2.5\n", "READDATA,Line.Shared,1.5,2.5\nACK\n"),
             QByteArray("READDATA,Line.Shared,1.5,2.5\nACK\n"));
    QCOMPARE(watcher.read(29), QByteArray("READDATA,Line.Shared,1.5,2.5\n"));

    host.signal(SIGTERM);
    QVERIFY(host.waitForFinished(60000));
    QCOMPARE(host.exitCode(), 0);
    QVERIFY(watcher.waitForClose());
}

QTEST_GUILESS_MAIN(tst_PandrelHost)
#include "tst_pandrelhost.moc"
