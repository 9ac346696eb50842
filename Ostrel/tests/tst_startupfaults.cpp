// Start-ups that cannot work, in the real host with the real plugins: each
// fault gives one text in "Errors" naming the instance, the setting and the
// reason, and the host's count line counts only the instances that started.
// A probe loads first and watches "Errors".
#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QtTest>

#include <csignal>

#include "childprocess.h"
#include "hostrun.h"
#include "signalwaiter.h"
#include "tempdir.h"

using tarntest::ChildProcess;
using tarntest::TempDir;

namespace {
const QString probe = QStringLiteral(TARN_HOSTPROBE_PLUGIN);

// Takes the bare plugin name: "tlex" becomes plugins/libtlex.so, resolved by ChildProcess::binary.
QString pluginFile(const QString &name)
{
    return ChildProcess::binary(QStringLiteral("plugins/lib%1.so").arg(name));
}

// A port on loopback where nothing listens.
quint16 deadPort()
{
    // Port 0 lets the system pick a free port. The listener closes when the function returns,
    // which leaves a valid number that nobody listens on.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

// One instance to configure: its name, the bare plugin name and its parameter lines, still with
// their placeholders.
struct Record
{
    QString instance;
    QString plugin;
    QStringList lines;
};
} // namespace

// Lets a list of records travel through QVariant, which addColumn and QFETCH need. The macro has
// to stand outside any namespace and after the full definition of Record.
Q_DECLARE_METATYPE(QList<Record>)

class tst_StartUpFaults : public QObject
{
    Q_OBJECT
private slots:
    void faults_data();
    void faults();
};

void tst_StartUpFaults::faults_data()
{
    // In the lines and texts: "<dir>" the test's folder, "<port>" a loopback
    // port where nothing listens. running: the instances the count line
    // counts besides the probe.
    QTest::addColumn<QList<Record>>("records");
    QTest::addColumn<QString>("error"); // the start of the text in "Errors"
    QTest::addColumn<int>("running");

    // The expected text stops before the reason, which is not compared. The instance still counts
    // as running although its store does not open.
    QTest::newRow("brennickplg, TYPE=postgres where nothing listens")
        << QList<Record>{{"Fault", "brennickplg", {"TYPE=postgres", "IP=127.0.0.1", "PORT=<port>", "PASSWORD=pw"}}}
        << "BrennickPlg Fault: trend store not opened (host 127.0.0.1, port <port>, database talvorin, user "
           "talvorin): "
        << 1;
    QTest::newRow("tlex, TLEX= a missing file")
        << QList<Record>{{"Fault", "tlex", {"TLEX=<dir>/missing.co"}}}
        << "TLex: instance \"Fault\": program <dir>/missing.co (TLEX) not loaded: No such file or directory" << 0;
    // A folder: no file to read, also for root.
    QTest::newRow("tlex, TLEX= a file that cannot be read")
        << QList<Record>{{"Fault", "tlex", {"TLEX=<dir>/folder.co"}}}
        << "TLex: instance \"Fault\": program <dir>/folder.co (TLEX) not loaded: " << 0;
    // The file exists and can be read, so this row gets past opening and fails on the content.
    QTest::newRow("tlex, a source file as the program")
        << QList<Record>{{"Fault", "tlex", {"TLEX=<dir>/counter.tlv"}}}
        << "TLex: instance \"Fault\": program <dir>/counter.tlv (TLEX) not loaded: Not A Program File: " << 0;
    // The PROGRAM line does not stand in for TLEX, so counter.co is never created and need not be.
    QTest::newRow("tlex, no program line")
        << QList<Record>{{"Fault", "tlex", {"PROGRAM=<dir>/counter.co"}}}
        << "TLex: instance \"Fault\": no TLEX or TOLVLST line names a program; nothing runs" << 0;
    QTest::newRow("Kerrith, CONFIG= a missing map")
        << QList<Record>{{"Fault", "Kerrith", {"IP=127.0.0.1", "CONFIG=<dir>/gone.xml"}}}
        << "Kerrith: instance \"Fault\": CONFIG not read, the PLC is served without blocks: cannot open "
           "\"<dir>/gone.xml\""
        << 1;
    // The first instance starts and is counted; only the second is refused, and the text must name
    // both.
    QTest::newRow("Kerrith, a second instance")
        << QList<Record>{{"Fault1", "Kerrith", {"IP=127.0.0.1", "CONFIG=<dir>/map.xml"}},
                         {"Fault2", "Kerrith", {"IP=127.0.0.1", "CONFIG=<dir>/map.xml"}}}
        << "Kerrith: instance \"Fault2\" is not started, the plugin already runs instance \"Fault1\"" << 1;
    QTest::newRow("Pirrow, no CONFIG line")
        << QList<Record>{{"Fault", "Pirrow", {"IP=127.0.0.1"}}}
        << "Pirrow: instance \"Fault\": no CONFIG line, the PLC is served without tags" << 1;
    QTest::newRow("Corvane, device naming no board")
        << QList<Record>{{"Fault", "Corvane", {"device=PC104"}}}
        << "Corvane: instance \"Fault\": device \"PC104\" names no board (ATHENA or DMM32); nothing is read or "
           "written"
        << 0;
    // After filling, the line has an address and one port, two parts where three are asked for.
    // Here the instance does not count as running.
    QTest::newRow("Brisquel, a first line of two parts")
        << QList<Record>{{"Fault", "Brisquel", {"127.0.0.1;<port>"}}}
        << "Brisquel: instance \"Fault\": the first parameter line \"127.0.0.1;<port>\" is no "
           "\"address;instrument port;local port\"; no instrument is served"
        << 0;
    // All three parts are present and only the middle one is bad, so unlike the row before, the
    // instance counts as running.
    QTest::newRow("Brisquel, an instrument port that is no number")
        << QList<Record>{{"Fault", "Brisquel", {"127.0.0.1;abc;0"}}}
        << "Brisquel: instance \"Fault\": the instrument port \"abc\" is no port number; nothing reaches the "
           "instrument"
        << 1;
    QTest::newRow("Fennick, a port that is no number")
        << QList<Record>{{"Fault", "Fennick", {"127.0.0.1:abc"}}}
        << "Fennick: instance \"Fault\": server line \"127.0.0.1:abc\": \"abc\" is no port number, the client does "
           "not connect"
        << 1;
    // Holds only on a machine without the device. The expected text carries no instance name.
    QTest::newRow("Tamrick, no LabJack")
        << QList<Record>{{"Fault", "Tamrick", {}}} << "Labjac U6 Could Not Be Started" << 0;
    QTest::newRow("Tressel, a second instance")
        << QList<Record>{{"Fault1", "Tressel", {}}, {"Fault2", "Tressel", {}}}
        << "Tressel: instance \"Fault2\" is not started, the plugin already runs instance \"Fault1\"" << 1;
    QTest::newRow("demo, a trend store where nothing listens")
        << QList<Record>{{"Fault", "demoplugin",
                          {"PERIOD=1000", "DBHOST=127.0.0.1", "DBPORT=<port>", "DBNAME=demo", "DBUSER=demo"}}}
        << "DemoPlugin: instance \"Fault\": nothing is recorded, the trend store demo on 127.0.0.1:<port> as demo "
           "does not open: "
        << 1;
}

// Writes settings for the probe and the row's records, runs the host on them until its count line
// appears, then compares what the probe wrote down with the expected text. At the end the host is
// stopped and its settings are read again.
void tst_StartUpFaults::faults()
{
    QFETCH(QList<Record>, records);
    QFETCH(QString, error);
    QFETCH(int, running);
    TempDir t;
    const QString dir = t.filePath("settings");
    const QString seen = t.filePath("errors.txt");
    const QString port = QString::number(deadPort());
    // Only the files that must exist are made. missing.co and gone.xml stay absent, since their
    // rows test exactly that.
    t.write("counter.tlv", "@A INT [ 1 ]\n$main\n   INC @A\n   RETURN\n");
    t.write("map.xml", "<IOMaps></IOMaps>\n");
    QVERIFY(QDir().mkpath(t.filePath("folder.co")));
    // Takes the text by value because replace() edits in place. Lines and expected error go
    // through the same function, so both carry the same folder and port.
    const auto fill = [&](QString text) { return text.replace("<dir>", t.path()).replace("<port>", port); };
    error = fill(error);

    // The probe has to be watching before a faulty instance reports, or the text would be missed;
    // its name sorts ahead of "Fault".
    QVERIFY(hostrun::configure(dir, "0probe", probe, {"RECORD=" + seen, "WATCH=Errors"}));
    for (const Record &record : records) {
        QStringList lines;
        for (const QString &line : record.lines)
            lines << fill(line);
        QVERIFY(hostrun::configure(dir, record.instance, pluginFile(record.plugin), lines));
    }
    hostrun::setPeerSettings(dir, hostrun::freePort(), {});

    ChildProcess host;
    QVERIFY(hostrun::start(host, t.path(), {"-d", "-c", dir}));
    // The probe's file is read only after the count line is out. On a timeout the host's own
    // output is shown as the reason.
    QVERIFY2(tarntest::waitUntil([&] { return host.standardError().contains(" plugin instances"); }, 30000),
             qPrintable(host.standardError()));
    // The bars are escaped because a bare one means "or" in a regular expression.
    const QStringList errors = hostrun::lines(seen).filter(QRegularExpression("^change\\|Errors\\|"));
    // A string filter looks for a literal part of the line, so brackets and dots in the texts need
    // no escaping and the varying end may be left out. Exactly one hit is wanted: none means a
    // silent fault, two a repeated report. Other texts in "Errors" do not fail the test.
    QVERIFY2(errors.filter("change|Errors|" + error).size() == 1, qPrintable(errors.join('\n')));
    // The probe adds one. With the second Tressel instance running is 1, so the host must report 2
    // although three records are configured.
    QVERIFY2(host.standardError().contains(QStringLiteral("Ostrel runs %1 plugin instances").arg(running + 1)),
             qPrintable(host.standardError()));
    // The host has to handle the signal and leave by itself; if the signal killed it, the exit
    // status would not be NormalExit.
    host.signal(SIGTERM);
    QVERIFY(host.waitForFinished(30000));
    QCOMPARE(host.exitStatus(), QProcess::NormalExit);
    QCOMPARE(host.exitCode(), 0);
    // A failed start keeps its record: the host removes only what does not load.
    QCOMPARE(hostrun::listed(dir).filter(QRegularExpression("^\\[")).size(), records.size() + 1);
}

QTEST_GUILESS_MAIN(tst_StartUpFaults)
#include "tst_startupfaults.moc"
