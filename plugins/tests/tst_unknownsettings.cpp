// A misspelt setting, in each plugin of the build loaded as the host loads
// it: the line is told once in "Errors" as no setting of the plugin, naming
// the instance, and the instance starts all the same. Each row gives every
// other key or word the plugin's page names as well, and none of them may be
// told: the plugin's list of what it knows is complete.
#include <QtTest>

#include <memory>

#include "changelog.h"
#include "loopback.h"
#include "pluginrun.h"
#include "tempdir.h"

#ifdef TARN_WITH_U6
#include "simulatedu6.h"
#endif

using namespace tarntest;

namespace {

// Shared by the filter and the builder of expected texts below, so both follow the same wording.
const QString told = QStringLiteral(" is not one of this plugin's settings");

// The texts in "Errors" that tell a line no setting takes.
QStringList unknownTexts(const StatusLog &status)
{
    // Selects by the ending alone, so other errors a row may cause, such as a missing
    // configuration file, do not count. Order and repeats are kept.
    QStringList texts;
    for (const QString &text : status.errors()) {
        if (text.endsWith(told))
            texts << text;
    }
    return texts;
}

QString unknownText(const QString &instance, const QString &line)
{
    // For instance "Misspelt" and line "PROT=23898" this gives: Misspelt: setting line
    // "PROT=23898" is not one of this plugin's settings. The three texts go in with one arg call,
    // so a percent sign within a line is not taken for a place marker.
    return QStringLiteral("%1: setting line \"%2\"%3").arg(instance, line, told);
}

// The build hands over one comma-separated text. Names are compared whole and case-sensitively, so
// the first column of the rows has to spell them exactly as the build does.
const QStringList builtPlugins = QString(QStringLiteral(TARN_BUILT_PLUGINS)).split(QLatin1Char(','));

} // namespace

class tst_UnknownSettings : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void misspeltSettingIsTold_data();
    void misspeltSettingIsTold();

private:
    TempDir m_dir;
    QString m_program; // a program file the interpreter runs
    QString m_valves;  // a valve configuration with one group
    QString m_client;  // a Modbus client file
    QString m_server;  // a Modbus server file
    // Set once in initTestCase, then written into the valve and client files and put in place of
    // "<dead>".
    quint16 m_deadPort = 0;
};

// Runs once before the rows and sets the members that the test later puts in place of the markers.
// If a check fails here, Qt Test runs none of the rows.
void tst_UnknownSettings::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_deadPort = freePort();
    // The linker's own output for the corpus example.
    QFile golden(QStringLiteral(QTLCO_CORPUS_DIR "/example/expected.hex"));
    QVERIFY(golden.open(QIODevice::ReadOnly));
    // fromHex skips characters that are no hex digits, so line breaks in the file do not matter.
    m_program = m_dir.write(QStringLiteral("prog.co"), QByteArray::fromHex(golden.readAll()));
    m_valves = m_dir.write(QStringLiteral("valves.xml"),
                           QStringLiteral("<?xml version=\"1.0\"?><Valves><Group><Host>127.0.0.1:%1</Host>"
                                          "<Valve>1:D05</Valve></Group></Valves>")
                               .arg(m_deadPort)
                               .toUtf8());
    // One subscription used in both Modbus files. It contains no percent sign, so the chained arg
    // calls below cannot mistake a part of it for a marker.
    const QString block = QStringLiteral("<SUBLIST><SUBSCRIPTION><TAGNAME>U.Speed</TAGNAME><REGISTERTYPE>HOLDREG"
                                         "</REGISTERTYPE><ADDRESS>0</ADDRESS><LENGTH>2</LENGTH><RW>RW</RW>"
                                         "</SUBSCRIPTION></SUBLIST>");
    m_client = m_dir.write(QStringLiteral("client.xml"),
                           QStringLiteral("<ModbusLink><CONNTYPE>TCP</CONNTYPE><PORT>127.0.0.1:%1</PORT>"
                                          "<SVRADDRESS>1</SVRADDRESS>%2</ModbusLink>")
                               .arg(m_deadPort)
                               .arg(block)
                               .toUtf8());
    // Asks for a port of its own instead of using m_deadPort, which has to stay without a listener
    // for the other rows.
    m_server = m_dir.write(QStringLiteral("server.xml"),
                           QStringLiteral("<ModbusLink><CONNTYPE>TCP</CONNTYPE><PORT>127.0.0.1:%1</PORT>%2"
                                          "</ModbusLink>")
                               .arg(freePort())
                               .arg(block)
                               .toUtf8());
}

void tst_UnknownSettings::misspeltSettingIsTold_data()
{
    // In the lines: "<dir>" the test's folder, "<program>", "<valves>",
    // "<client>" and "<server>" its files, "<dead>" a port where nothing
    // listens.
    QTest::addColumn<QString>("plugin");
    // Given to the instance in this order, right and wrong lines mixed.
    QTest::addColumn<QStringList>("lines");
    // The subset of "lines" that must be told, in the same order, because the test compares whole
    // lists. Markers are written here as in "lines" and filled in the same way, so the texts
    // agree.
    QTest::addColumn<QStringList>("unknown");

    QTest::newRow("Pandrel") << "Pandrel"
                             << QStringList{"PORT=0", "PREFIX=g.", "LISTEN=127.0.0.1", "ALLOW=127.0.0.1", "PROT=23898"}
                             << QStringList{"PROT=23898"};
    QTest::newRow("PandrelProcess") << "PandrelProcess"
                                    << QStringList{"PROCESS=sleep", "ARGS=30", "PREFIX=p.", "PROCES=true"}
                                    << QStringList{"PROCES=true"};
    // The first line has no key at all and the second has its key in lower case; neither may be
    // told.
    QTest::newRow("Brisquel") << "Brisquel" << QStringList{"127.0.0.1;<dead>;0", "brisquel=bq.", "BRISQEL=x."}
                              << QStringList{"BRISQEL=x."};
    // Lines found by a word they mention: a line without "=" is no setting.
    QTest::newRow("Pirrow") << "Pirrow"
                            << QStringList{"IP=127.0.0.1", "CPU=lgx", "DEBUG=0", "CONFIG=<dir>/none.xml", "PORT=44818",
                                           "CONFIG <dir>/none.xml"}
                            << QStringList{"PORT=44818", "CONFIG <dir>/none.xml"};
    QTest::newRow("Kerrith") << "Kerrith" << QStringList{"IP=127.0.0.1", "SLOT=1", "CONFIG=<dir>/none.xml", "RACK=0"}
                             << QStringList{"RACK=0"};
    QTest::newRow("zevedadi") << "zevedadi" << QStringList{"127.0.0.1:<dead>", "PREFIX=z.", "ADDRESS=01", "ADRESS=02"}
                              << QStringList{"ADRESS=02"};
    QTest::newRow("Valmora") << "Valmora"
                             << QStringList{"MAX=90", "MIN=1", "DEADBAND=0.2", "TIMEOUT=500", "CONFIG=<valves>",
                                            "DEADBNAD=0.3"}
                             << QStringList{"DEADBNAD=0.3"};
    // A key in lower case with blanks around the "=" still counts as known.
    QTest::newRow("Sorvik") << "Sorvik" << QStringList{"port = 0", "LISTEN=127.0.0.1", "ALLOW=127.0.0.1", "PROT=5050"}
                            << QStringList{"PROT=5050"};
    QTest::newRow("qnxlumbra") << "qnxlumbra" << QStringList{"PREFIX=q.", "EXCLUDE=Test", "EXLCUDE=Sim"}
                               << QStringList{"EXLCUDE=Sim"};
    QTest::newRow("Lumbra") << "Lumbra" << QStringList{"PREFIX=l.", "PERFIX=m."} << QStringList{"PERFIX=m."};
    // Without a board driver: the board is told as not opened, the instance runs.
    QTest::newRow("Corvane") << "Corvane"
                             << QStringList{"PREFIX=cv.", "SCANNER=true", "CYCLETIME=50", "APORT=OUT", "BPORT=INPUT",
                                            "CPORTH=OUT", "CPORTL=INPUT", "device=DMM32", "IOADDRESS=300",
                                            "IOIRQ=7", "IOADRESS=280"}
                             << QStringList{"IOADRESS=280"};
    QTest::newRow("Tressel") << "Tressel" << QStringList{"TRESSEL=.Road", "TRESEL=.Other"}
                             << QStringList{"TRESEL=.Other"};
    // Lines starting with "#" and bare host:port lines are accepted here although most have no
    // "=", while a line in the usual key=value form is the unknown one.
    QTest::newRow("Fennick") << "Fennick"
                             << QStringList{"#PRELOAD", "#DATABASE=a", "127.0.0.1:<dead>", "null:5050",
                                            "SERVER=127.0.0.1"}
                             << QStringList{"SERVER=127.0.0.1"};
    // Both lines name the same valid file, so only the key can make the second one unknown.
    QTest::newRow("Dunvale") << "Dunvale" << QStringList{"CONFIG=<client>", "CONIFG=<client>"}
                             << QStringList{"CONIFG=<client>"};
    QTest::newRow("Holvend") << "Holvend" << QStringList{"CONFIG=<server>", "CONIFG=<server>"}
                             << QStringList{"CONIFG=<server>"};
    // PERIOD2 begins with the known key PERIOD: a key has to match whole, not just at its start.
    QTest::newRow("demoplugin") << "demoplugin" << QStringList{"PERIOD=100", "DBPORT=5432", "DBPASSWORD=x", "PERIOD2=5"}
                                << QStringList{"PERIOD2=5"};
    QTest::newRow("brennickplg") << "brennickplg"
                                 << QStringList{"TYPE=sqlite", "NAME=<dir>/trend.db", "PREFIX=b.", "PORT=1",
                                                "IP=127.0.0.1", "USER=u", "PASSWORD=pw", "DELETEOLD=false", "GUI=0",
                                                "TYEP=mysql"}
                                 << QStringList{"TYEP=mysql"};
    // NAME is known here and DATABASE is not, even with the same value.
    QTest::newRow("Orlend") << "Orlend"
                            << QStringList{"IP=127.0.0.1", "PORT=<dead>", "NAME=mis", "USER=u", "PASSWORD=pw",
                                           "CONFIG=<dir>/none.xml", "DATABASE=mis"}
                            << QStringList{"DATABASE=mis"};
    // Two ways to miss: a wrong key with "=", and the right key without it. Both are told, in line
    // order.
    QTest::newRow("tlex") << "tlex" << QStringList{"TLEX=<program>", "TLX=<program>", "TLEX <program>"}
                          << QStringList{"TLX=<program>", "TLEX <program>"};
    QTest::newRow("Wendle") << "Wendle" << QStringList{"PREFIX=w.", "NAME=V", "COUNT=2", "CUONT=3"}
                            << QStringList{"CUONT=3"};
    // No settings at all: every line is told.
    QTest::newRow("viewer") << "viewer" << QStringList{"PREFIX=v."} << QStringList{"PREFIX=v."};
    QTest::newRow("Tamrick") << "Tamrick" << QStringList{"PREFIX=t.", "PERFIX=u."} << QStringList{"PERFIX=u."};
}

void tst_UnknownSettings::misspeltSettingIsTold()
{
    QFETCH(QString, plugin);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, unknown);
    // Ends this row only; the rows of the other plugins still run.
    if (!builtPlugins.contains(plugin))
        QSKIP("the plugin is not part of this build");
    // Takes the text by value because replace changes it in place; the caller's string stays as it
    // was. A text without markers comes back unchanged.
    const auto fill = [&](QString text) {
        return text.replace(QLatin1String("<dir>"), m_dir.path())
            .replace(QLatin1String("<program>"), m_program)
            .replace(QLatin1String("<valves>"), m_valves)
            .replace(QLatin1String("<client>"), m_client)
            .replace(QLatin1String("<server>"), m_server)
            .replace(QLatin1String("<dead>"), QString::number(m_deadPort));
    };
    // Changes the row's local copy, which is what the plugin then gets.
    for (QString &line : lines)
        line = fill(line);
    QStringList expected;
    for (const QString &line : qAsConst(unknown))
        expected << unknownText(QStringLiteral("Misspelt"), fill(line));
    // The LabJack behind the scanner plugin.
#ifdef TARN_WITH_U6
    std::unique_ptr<SimulatedU6> u6;
    // The simulated device has to be installed before the plugin starts. As u6 is declared ahead
    // of run, it is also destroyed after it, so the instance never outlives its device.
    if (plugin == QLatin1String("Tamrick")) {
        u6 = std::make_unique<SimulatedU6>();
        u6->install();
    }
#else
    if (plugin == QLatin1String("Tamrick"))
        QSKIP("no simulated U6 in this build");
#endif

    // Created before the run so that errors told during the start are logged.
    StatusLog status;
    PluginRun run(QStringLiteral("Misspelt"), PluginRun::pluginFile(plugin), lines);
    QVERIFY2(run.isStarted(), qPrintable(run.errorString()));
    QVERIFY2(!run.loader().startFailed(), qPrintable(status.errors().join(QLatin1Char('\n'))));
    // Compares the complete lists: a misspelt line not told, one told twice and a valid line told
    // by mistake each fail the row. For "Pandrel" exactly one text, the one for "PROT=23898", may
    // be there.
    QCOMPARE(unknownTexts(status), expected);
    run.stop();
    // Told at the start only.
    QCOMPARE(unknownTexts(status), expected);
}

QTEST_GUILESS_MAIN(tst_UnknownSettings)
#include "tst_unknownsettings.moc"
