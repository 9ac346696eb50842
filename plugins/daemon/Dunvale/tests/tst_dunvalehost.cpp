// Two Dunvale instances in one runtime host (service mode): the first names a
// CONFIG file that does not exist, the second a good file of a Modbus TCP
// device on loopback (played by the test). The failed instance holds nothing:
// the second starts and publishes the device's values, "Errors" names the
// missing file, and the host's count line counts only the started instances.
// A probe instance loads first and watches "Errors" and the published block.
#include "hostrun.h"
#include "modbustcpsim.h"
#include "signalwaiter.h"
#include "tempdir.h"

#include <QtTest>

#include <csignal>

using tarntest::ChildProcess;
using tarntest::TempDir;

class tst_DunvaleHost : public QObject
{
    Q_OBJECT
private slots:
    void failedInstanceLeavesTheHostToTheGoodOne();
};

void tst_DunvaleHost::failedInstanceLeavesTheHostToTheGoodOne()
{
    ModbusTcpSim device;
    device.setRegisters(10, {1, 2, 3, 4});
    QVERIFY(device.start());

    TempDir t;
    const QString dir = t.filePath("settings");
    const QString seen = t.filePath("probe.txt");
    const QString missing = t.filePath("missing.xml");
    const QString good = t.write(
        "link.xml", "<ModbusLink>\n<CONNTYPE>TCP</CONNTYPE><PORT>127.0.0.1:" + QByteArray::number(device.port())
                        + "</PORT><SVRADDRESS>1</SVRADDRESS>\n<SUBLIST>\n<SUBSCRIPTION><TAGNAME>Holding</TAGNAME>"
                          "<REGISTERTYPE>HOLDREG</REGISTERTYPE><ADDRESS>10</ADDRESS><LENGTH>4</LENGTH><RW>R</RW>"
                          "</SUBSCRIPTION>\n</SUBLIST>\n</ModbusLink>\n");
    // Instances start in the order of their names.
    QVERIFY(hostrun::configure(dir, "0probe", QStringLiteral(TARN_HOSTPROBE_PLUGIN),
                               {"RECORD=" + seen, "WATCH=Errors", "WATCH=Line2.Holding"}));
    QVERIFY(hostrun::configure(dir, "Line1.", QStringLiteral(TARN_DUNVALE_PLUGIN), {"CONFIG=" + missing}));
    QVERIFY(hostrun::configure(dir, "Line2.", QStringLiteral(TARN_DUNVALE_PLUGIN), {"CONFIG=" + good}));
    hostrun::setPeerSettings(dir, hostrun::freePort(), {});

    ChildProcess host;
    QVERIFY(hostrun::start(host, t.path(), {"-d", "-c", dir}));
    QVERIFY2(tarntest::waitUntil([&] { return host.standardError().contains(" plugin instances"); }, 30000),
             qPrintable(host.standardError()));
    // The probe and the good instance.
    QVERIFY2(host.standardError().contains("Ostrel runs 2 plugin instances"), qPrintable(host.standardError()));

    // The good instance publishes the device's values, and follows them.
    const auto seenLines = [&] { return hostrun::lines(seen).join('\n'); };
    QVERIFY2(hostrun::waitForLine(seen, "change|Line2.Holding|1|SELF", 20000), qPrintable(seenLines()));
    device.setRegisters(10, {9});
    QVERIFY2(hostrun::waitForLine(seen, "change|Line2.Holding|9|SELF", 20000), qPrintable(seenLines()));

    // "Errors" names the missing file, once, and nothing refused the good one.
    const QStringList errors = hostrun::lines(seen).filter(QRegularExpression("^change\\|Errors\\|"));
    QCOMPARE(errors, QStringList{QStringLiteral("change|Errors|Dunvale instance \"Line1.\" is not started: Modbus "
                                                "config file \"%1\" cannot be read: No such file or directory|local")
                                     .arg(missing)});

    host.signal(SIGTERM);
    QVERIFY(host.waitForFinished(30000));
    QCOMPARE(host.exitStatus(), QProcess::NormalExit);
    QCOMPARE(host.exitCode(), 0);
    // The failed instance keeps its record.
    QCOMPARE(hostrun::listed(dir).filter(QRegularExpression("^\\[")).size(), 3);
}

QTEST_GUILESS_MAIN(tst_DunvaleHost)
#include "tst_dunvalehost.moc"
