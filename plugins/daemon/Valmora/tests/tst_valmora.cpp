// The valve plugin run as the host runs it, against valve-controller
// simulators: its configuration and arrays, how position and miss reports
// become measured values, set points and lost alarms, the operator requests
// in the arrays, the poll schedule end to end, and the end of its group
// threads.
#include <QElapsedTimer>
#include <QtTest>

#include <limits>
#include <memory>

#include "changelog.h"
#include "loglines.h"
#include "loopback.h"
#include "memoryuse.h"
#include "pluginrun.h"
#include "publicationregistration.h"
#include "signalwaiter.h"
#include "stallprobe.h"
#include "tempdir.h"
#include "testpeer.h"
#include "valvesimulator.h"

using namespace tarntest;
using tarn::StatusKind;

namespace {

const QStringList arrayBases = {"DEValvesPositionArray.MV", "DEValvesPositionArray.SP", "DELocalRemoteSwitch",
                                "DEEdgeCalibrationReqArray", "DEValveLimitsArray", "DESetupModeArray",
                                "DEChangeAddressArray", "DELostAlarm"};

// One "Group" element; a valve is "number:address", "number:address@version"
// or any other text as written.
QString groupXml(const QString &host, const QStringList &valves, bool async = false, const QString &more = QString())
{
    QString xml = QStringLiteral("  <Group async=\"%1\">\n    <Host>%2</Host>\n").arg(async ? 1 : 0).arg(host);
    for (const QString &v : valves) {
        const int at = v.indexOf(QLatin1Char('@'));
        if (at < 0)
            xml += QStringLiteral("    <Valve>%1</Valve>\n").arg(v);
        else
            xml += QStringLiteral("    <Valve ver=\"%1\">%2</Valve>\n").arg(v.mid(at + 1), v.left(at));
    }
    return xml + more + QStringLiteral("  </Group>\n");
}

QString writeConfig(const TempDir &dir, const QString &name, const QString &groups)
{
    return dir.write(name, ("<?xml version=\"1.0\"?>\n<Valves>\n" + groups + "</Valves>\n").toUtf8());
}

std::unique_ptr<PluginRun> startPlugin(const QString &instance, const QStringList &lines)
{
    return std::make_unique<PluginRun>(instance, PluginRun::pluginFile(QStringLiteral("Valmora")), lines);
}

QVariantList valuesOf(const QString &name)
{
    Subscription reader(name);
    QVariantList values;
    for (const QVariant &v : reader.RequestAllValues(0))
        values << v;
    return values;
}

QVariant valueOf(const QString &name, int index)
{
    Subscription reader(name);
    return reader.getSnglValue(index);
}

// Writes values from index as a display page does.
void write(const QString &name, int index, const QVariantList &values, const QString &tag = QStringLiteral("browser"))
{
    Subscription writer(name);
    writer.Update(ZentList(values), index, QVariant(tag));
}

// A host text on which nothing listens: the group stays unconnected.
QString deadHost()
{
    return QStringLiteral("127.0.0.1:%1").arg(tarntest::freePort());
}

bool invokeReport(PluginClass *plugin, const char *slot, QGenericArgument a, QGenericArgument b,
                  QGenericArgument c = QGenericArgument(), QGenericArgument d = QGenericArgument())
{
    return QMetaObject::invokeMethod(plugin, slot, Qt::DirectConnection, a, b, c, d);
}

} // namespace

class tst_Valmora : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void arraysAndConfiguration();
    void startFaultsAreToldInErrors_data();
    void startFaultsAreToldInErrors();
    void positionReports_data();
    void positionReports();
    void setPointThatIsNoNumber_data();
    void setPointThatIsNoNumber();
    void lostAlarm_data();
    void lostAlarm();
    void synchronousRequests();
    void stoppedControllerIsToldOnceEachWay();
    void asynchronousGroup();
    void positionFloodKeepsMemoryAndLoopFree();
    void scheduleAndArraysEndToEnd();
    void unloadEndsEveryGroupThreadQuickly();
    void oneInstancePerPluginObject();

private:
    TempDir m_dir;
};

void tst_Valmora::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(QFile::exists(PluginRun::pluginFile(QStringLiteral("Valmora"))));
}

void tst_Valmora::arraysAndConfiguration()
{
    ValveSimulator first;
    ValveSimulator second;
    QVERIFY(first.start());
    QVERIFY(second.start());
    // A foreign element inside the first group (with a valve of its own, which
    // does not count), another at the root, then the second group; "5" is a
    // valve without an address: it counts, but no group serves it.
    const QString config = writeConfig(
        m_dir, "names.xml",
        groupXml(first.hostText(), {"1:D05@2022", "2:D06"},
                 false, "    <Note><Valve>9:D09</Valve><Host>127.0.0.1:1</Host></Note>\n    <Valve>3:D07</Valve>\n")
            + "  <Comment><Group><Host>127.0.0.1:2</Host></Group></Comment>\n"
            + groupXml(second.hostText(), {"4:D08", "5"}));

    StatusLog status;
    LogLines log(QStringLiteral("tarn.valmora"));
    {
        auto run = startPlugin(QStringLiteral("V1"), {QStringLiteral("CONFIG=") + config});
        QVERIFY2(run->isStarted(), qPrintable(run->errorString()));
        QVERIFY(status.waitFor(StatusKind::Message, QStringLiteral("Valmora Started")));

        const QVariantList initial = {0.0f, 0.0f, 0, 0, QStringLiteral("0:0"), 0, 0, 0};
        for (int k = 0; k < arrayBases.size(); ++k) {
            const QString name = QStringLiteral("V1") + arrayBases.at(k);
            QVERIFY2(GetCloudInstance()->isOwnerClaimed(name), qPrintable(name));
            const QVariantList values = valuesOf(name);
            QCOMPARE(values.size(), 5);
            for (const QVariant &v : values)
                QCOMPARE(v, initial.at(k));
        }

        // Both groups serve their valves: the one after the foreign element
        // and the one in the later group.
        QVERIFY(log.waitFor(QStringLiteral("Polling ") + first.hostText()));
        QVERIFY(log.waitFor(QStringLiteral("Polling ") + second.hostText()));
        write(QStringLiteral("V1DESetupModeArray"), 2, {1});
        write(QStringLiteral("V1DESetupModeArray"), 3, {1});
        QVERIFY(first.peer().waitForRequests("[D07:SETUP:ON]"));
        QVERIFY(second.peer().waitForRequests("[D08:SETUP:ON]"));
        QCOMPARE(first.peer().connectionCount(), 1);
        QCOMPARE(second.peer().connectionCount(), 1);
    }

    // No instance name: the prefix "DE."; a missing file: empty arrays.
    auto run = startPlugin(QString(), {QStringLiteral("CONFIG=") + m_dir.filePath("missing.xml")});
    QVERIFY2(run->isStarted(), qPrintable(run->errorString()));
    const QStringList names = GetAllPublicationNames();
    for (const QString &base : arrayBases) {
        QVERIFY2(names.contains(QStringLiteral("DE.") + base), qPrintable(base));
        QCOMPARE(valuesOf(QStringLiteral("DE.") + base).size(), 0);
    }
}

void tst_Valmora::startFaultsAreToldInErrors_data()
{
    // The configuration file (none when empty); %host is a host text on
    // which nothing listens, %group a good group on it.
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("name");    // the file's name
    QTest::addColumn<QStringList>("lines"); // %file: the file's path
    QTest::addColumn<QString>("error");   // after "Valmora <instance>: "; empty: no error
    QTest::addColumn<bool>("failed");     // the instance is not started

    const QString group = QStringLiteral("<Group><Host>%host</Host><Valve>1:D05</Valve></Group>");
    const QString config = QStringLiteral("CONFIG=%file");
    auto valves = [](const QString &groups) { return QStringLiteral("<?xml version=\"1.0\"?><Valves>%1</Valves>").arg(groups); };

    QTest::newRow("no CONFIG line") << QString() << "none.xml" << QStringList{"MAX=80"}
                                    << "no CONFIG line: there are no valves to serve" << true;
    QTest::newRow("missing file") << QString() << "missing.xml" << QStringList{config}
                                  << "CONFIG file \"%file\" cannot be read (" << true;
    QTest::newRow("not XML") << "valves, one a line" << "notxml.xml" << QStringList{config}
                             << "CONFIG file \"%file\" is no valve configuration (line 1: " << true;
    QTest::newRow("another root") << "<Valvez/>" << "root.xml" << QStringList{config}
                                  << "CONFIG file \"%file\" is no valve configuration (the root element is \"Valvez\", "
                                     "not \"Valves\"): its valves are not served"
                                  << true;
    QTest::newRow("no group") << valves("") << "empty.xml" << QStringList{config}
                              << "CONFIG file \"%file\" holds no group: it adds no valves to serve" << true;
    QTest::newRow("broken part way") << "<Valves>" + group + "<Group><Host>x</Hos></Group></Valves>" << "broken.xml"
                                     << QStringList{config}
                                     << "CONFIG file \"%file\" line 1: " << false;
    QTest::newRow("host without port") << valves("<Group><Host>127.0.0.1</Host><Valve>1:D05</Valve></Group>")
                                       << "noport.xml" << QStringList{config}
                                       << "group Host \"127.0.0.1\" in CONFIG file \"%file\" is not address:port (a "
                                          "port from 1 to 65535): the group is not connected and its 1 valve(s) are not served"
                                       << true;
    // Cut to 16 bits it would be 4464: another endpoint.
    QTest::newRow("port out of range") << valves("<Group><Host>127.0.0.1:70000</Host><Valve>1:D05</Valve></Group>")
                                       << "bigport.xml" << QStringList{config}
                                       << "group Host \"127.0.0.1:70000\" in CONFIG file \"%file\" is not address:port"
                                       << true;
    QTest::newRow("host twice") << valves(group + "<Group><Host>%host</Host><Valve>2:D06</Valve></Group>") << "twice.xml"
                                << QStringList{config}
                                << "group Host \"%host\" comes again in CONFIG file \"%file\": the later group replaces "
                                   "the earlier one, whose 1 valve(s) are not served"
                                << false;
    QTest::newRow("valve without address") << valves("<Group><Host>%host</Host><Valve>1:D05</Valve><Valve>5</Valve></Group>")
                                           << "noaddress.xml" << QStringList{config}
                                           << "valve \"5\" in CONFIG file \"%file\" is not number:address: no group "
                                              "serves entry 2"
                                           << false;
    QTest::newRow("valve number outside") << valves("<Group><Host>%host</Host><Valve>7:D07</Valve></Group>") << "number.xml"
                                          << QStringList{config}
                                          << "valve D07 of group %host has the number 7, outside 1 to 1 (the count of "
                                             "valves): its reports are not shown"
                                          << false;
    QTest::newRow("value no number") << valves(group) << "timeoutx.xml" << QStringList{"TIMEOUT=x", config}
                                     << "parameter line \"TIMEOUT=x\": \"x\" is not a number, TIMEOUT stays 3000" << false;
    QTest::newRow("TIMEOUT after CONFIG") << valves(group) << "late.xml" << QStringList{config, "TIMEOUT=9000"}
                                          << "parameter line \"TIMEOUT=9000\" comes after CONFIG: the 1 group(s) read "
                                             "before it keep their poll interval"
                                          << false;
    // "MIN" in the path is no MIN line.
    QTest::newRow("MIN in the path") << valves(group) << "MINUTES.xml" << QStringList{config} << QString() << false;
}

void tst_Valmora::startFaultsAreToldInErrors()
{
    QFETCH(QString, file);
    QFETCH(QString, name);
    QFETCH(QStringList, lines);
    QFETCH(QString, error);
    QFETCH(bool, failed);

    static int rows = 0;
    const QString instance = QStringLiteral("Start%1").arg(++rows);
    const QString host = deadHost();
    const QString path = m_dir.filePath(instance + name);
    if (!file.isEmpty())
        QVERIFY(!m_dir.write(instance + name, file.replace("%host", host).toUtf8()).isEmpty());
    for (QString &line : lines)
        line.replace(QLatin1String("%file"), path);
    error.replace(QLatin1String("%file"), path).replace(QLatin1String("%host"), host);

    StatusLog status;
    auto run = startPlugin(instance, lines);
    QVERIFY2(run->isStarted(), qPrintable(run->errorString()));
    QVERIFY(status.waitFor(StatusKind::Message, QStringLiteral("Valmora Started")));
    // load() has returned: everything it tells is told.
    if (error.isEmpty()) {
        QCOMPARE(status.errors(), QStringList());
    } else {
        QCOMPARE(status.errors().size(), 1);
        const QString text = status.errors().first();
        QVERIFY2(text.startsWith(QStringLiteral("Valmora %1: ").arg(instance) + error), qPrintable(text));
    }
    QCOMPARE(run->loader().startFailed(), failed);
}

void tst_Valmora::positionReports_data()
{
    QTest::addColumn<QString>("line");   // a further parameter line
    QTest::addColumn<int>("remote");     // the valve's local/remote entry
    QTest::addColumn<float>("setPoint");
    QTest::addColumn<float>("report");
    QTest::addColumn<float>("measured"); // what the measured array shows
    QTest::addColumn<float>("setPointAfter");
    QTest::addColumn<float>("sent");     // the set point sent to the valve, -1 for none

    QTest::newRow("within the deadband") << "" << 1 << 50.0f << 50.05f << 50.0f << 50.0f << -1.0f;
    QTest::newRow("outside the deadband") << "" << 1 << 50.0f << 50.2f << 50.2f << 50.0f << 50.0f;
    QTest::newRow("clamped to MAX") << "MAX=100" << 1 << 120.0f << 30.0f << 30.0f << 120.0f << 100.0f;
    QTest::newRow("Max = 80") << "Max = 80" << 1 << 120.0f << 30.0f << 30.0f << 120.0f << 80.0f;
    QTest::newRow("clamped to MIN") << "MIN=10" << 2 << 5.0f << 30.0f << 30.0f << 5.0f << 10.0f;
    QTest::newRow("wider deadband") << "DEADBAND = 1" << 1 << 50.0f << 50.5f << 50.0f << 50.0f << -1.0f;
    QTest::newRow("a line without a number") << "MAX=x" << 1 << 120.0f << 30.0f << 30.0f << 120.0f << 100.0f;
    QTest::newRow("local follows") << "" << 0 << 50.0f << 42.5f << 42.5f << 42.5f << -1.0f;
    QTest::newRow("negative report") << "" << 1 << 50.0f << -1.0f << 0.0f << 50.0f << 50.0f;
}

void tst_Valmora::positionReports()
{
    QFETCH(QString, line);
    QFETCH(int, remote);
    QFETCH(float, setPoint);
    QFETCH(float, report);
    QFETCH(float, measured);
    QFETCH(float, setPointAfter);
    QFETCH(float, sent);

    const QString prefix = QStringLiteral("Rep%1").arg(QTest::currentDataTag()).remove(QLatin1Char(' '));
    const QString host = deadHost();
    const QString config = writeConfig(m_dir, prefix + ".xml", groupXml(host, {"1:D05"}));
    auto run = startPlugin(prefix, {QStringLiteral("CONFIG=") + config, line});
    QVERIFY2(run->isStarted(), qPrintable(run->errorString()));
    write(prefix + "DELocalRemoteSwitch", 0, {remote});
    write(prefix + "DEValvesPositionArray.SP", 0, {setPoint});
    ChangeLog setPoints(prefix + "DEValvesPositionArray.SP");
    QSignalSpy sends(run->plugin(), SIGNAL(signalSetPosition(QString,QString,float)));

    // Twice: a remote valve away from its set point gets it after every report.
    for (int round = 0; round < 2; ++round) {
        QVERIFY(invokeReport(run->plugin(), "slotValvePosition", Q_ARG(int, 1), Q_ARG(QString, "D05"),
                             Q_ARG(QString, host), Q_ARG(float, report)));
        QCOMPARE(valueOf(prefix + "DEValvesPositionArray.MV", 0).toFloat(), measured);
        QCOMPARE(valueOf(prefix + "DEValvesPositionArray.SP", 0).toFloat(), setPointAfter);
    }
    if (sent < 0) {
        QCOMPARE(sends.count(), 0);
    } else {
        QCOMPARE(sends.count(), 2);
        QCOMPARE(sends.at(0).at(0).toString(), host);
        QCOMPARE(sends.at(0).at(1).toString(), QStringLiteral("D05"));
        QCOMPARE(sends.at(0).at(2).toFloat(), sent);
    }
    // The set point follows a local valve once, tagged "SELF".
    if (setPointAfter != setPoint) {
        QCOMPARE(setPoints.count(), 1);
        QCOMPARE(setPoints.last().tag, QStringLiteral("SELF"));
    } else {
        QCOMPARE(setPoints.count(), 0);
    }
    // Numbers outside the valves change nothing.
    QVERIFY(invokeReport(run->plugin(), "slotValvePosition", Q_ARG(int, 2), Q_ARG(QString, "D09"),
                         Q_ARG(QString, host), Q_ARG(float, 77.0f)));
    QVERIFY(invokeReport(run->plugin(), "slotValvePosition", Q_ARG(int, -1), Q_ARG(QString, "D09"),
                         Q_ARG(QString, host), Q_ARG(float, 77.0f)));
    QCOMPARE(valuesOf(prefix + "DEValvesPositionArray.MV"), QVariantList{measured});
}

void tst_Valmora::setPointThatIsNoNumber_data()
{
    QTest::addColumn<QVariant>("setPoint");
    QTest::addColumn<int>("remote");
    QTest::addColumn<float>("setPointAfter"); // -1: as written

    QTest::newRow("text, remote") << QVariant(QStringLiteral("abc")) << 1 << -1.0f;
    QTest::newRow("empty text, remote") << QVariant(QString()) << 1 << -1.0f;
    QTest::newRow("nan, remote") << QVariant(std::numeric_limits<float>::quiet_NaN()) << 1 << -1.0f;
    QTest::newRow("text, local") << QVariant(QStringLiteral("abc")) << 0 << 30.0f;
}

void tst_Valmora::setPointThatIsNoNumber()
{
    QFETCH(QVariant, setPoint);
    QFETCH(int, remote);
    QFETCH(float, setPointAfter);

    static int rows = 0;
    const QString prefix = QStringLiteral("NaN%1").arg(++rows);
    const QString host = deadHost();
    const QString config = writeConfig(m_dir, prefix + ".xml", groupXml(host, {"1:D05"}));
    auto run = startPlugin(prefix, {QStringLiteral("CONFIG=") + config, QStringLiteral("MIN=10")});
    QVERIFY2(run->isStarted(), qPrintable(run->errorString()));
    write(prefix + "DELocalRemoteSwitch", 0, {remote});
    StatusLog status;
    write(prefix + "DEValvesPositionArray.SP", 0, {setPoint});
    // Told when written.
    QCOMPARE(status.errors().size(), 1);
    QVERIFY2(status.errors().first().startsWith(QStringLiteral("Valmora %1: set point \"").arg(prefix)),
             qPrintable(status.errors().first()));
    QVERIFY(status.errors().first().endsWith(QStringLiteral("\" of valve 1 is not a number: it is not sent")));

    // As 0 it would go out as MIN; it never goes out, and the valve shows where it is.
    QSignalSpy sends(run->plugin(), SIGNAL(signalSetPosition(QString,QString,float)));
    for (int round = 0; round < 2; ++round)
        QVERIFY(invokeReport(run->plugin(), "slotValvePosition", Q_ARG(int, 1), Q_ARG(QString, "D05"),
                             Q_ARG(QString, host), Q_ARG(float, 30.0f)));
    QCOMPARE(sends.count(), 0);
    QCOMPARE(valueOf(prefix + "DEValvesPositionArray.MV", 0).toFloat(), 30.0f);
    if (setPointAfter >= 0)
        QCOMPARE(valueOf(prefix + "DEValvesPositionArray.SP", 0).toFloat(), setPointAfter);
    QCOMPARE(status.errors().size(), 1);
}

void tst_Valmora::lostAlarm_data()
{
    QTest::addColumn<bool>("async");
    // n: position -1.0 (no answer), x: position -2.5, p: position 12.3,
    // z: position 0.0, m: miss, o: misses of numbers no valve has
    QTest::addColumn<QString>("events");
    QTest::addColumn<QString>("alarms"); // the alarm entry after each event

    QTest::newRow("synchronous mute, then an answer") << false << "nmnmnmnmnmnmp" << "0000000001110";
    QTest::newRow("synchronous, misses with an answer between") << false << "nmnmnmnmpnmnmnmnm" << "00000000000000000";
    QTest::newRow("synchronous, 0.0 is an answer") << false << "nmnmnmnmnmz" << "00000000010";
    QTest::newRow("synchronous, a negative report is none") << false << "nmnmnmnmnmxm" << "000000000111";
    QTest::newRow("asynchronous mute, then an answer") << true << "mmmmmp" << "000110";
    QTest::newRow("asynchronous answering") << true << "mpmpmpmpmp" << "0000000000";
    QTest::newRow("other numbers") << false << "oooooo" << "000000";
}

void tst_Valmora::lostAlarm()
{
    QFETCH(bool, async);
    QFETCH(QString, events);
    QFETCH(QString, alarms);

    static int rows = 0;
    const QString prefix = QStringLiteral("Lost%1").arg(++rows);
    const QString host = deadHost();
    const QString config = writeConfig(m_dir, prefix + ".xml", groupXml(host, {"1:D05"}, async));
    auto run = startPlugin(prefix, {QStringLiteral("CONFIG=") + config});
    QVERIFY2(run->isStarted(), qPrintable(run->errorString()));
    PluginClass *plugin = run->plugin();

    QString seen;
    for (const QChar event : events) {
        auto position = [&](float p) {
            return invokeReport(plugin, "slotValvePosition", Q_ARG(int, 1), Q_ARG(QString, "D05"), Q_ARG(QString, host),
                                Q_ARG(float, p));
        };
        switch (event.toLatin1()) {
        case 'n': QVERIFY(position(-1.0f)); break;
        case 'x': QVERIFY(position(-2.5f)); break;
        case 'p': QVERIFY(position(12.3f)); break;
        case 'z': QVERIFY(position(0.0f)); break;
        case 'm': QVERIFY(invokeReport(plugin, "slotValveError", Q_ARG(int, 1), Q_ARG(bool, async))); break;
        case 'o':
            QVERIFY(invokeReport(plugin, "slotValveError", Q_ARG(int, 0), Q_ARG(bool, async)));
            QVERIFY(invokeReport(plugin, "slotValveError", Q_ARG(int, 2), Q_ARG(bool, async)));
            break;
        }
        seen += QString::number(valueOf(prefix + "DELostAlarm", 0).toInt());
    }
    QCOMPARE(seen, alarms);
}

void tst_Valmora::synchronousRequests()
{
    ValveSimulator controller;
    QVERIFY(controller.start());
    controller.addValve("D05", 12.3);
    controller.addValve("D06", 45.6);
    controller.addValve("D07", 78.9);
    const QString config =
        writeConfig(m_dir, "requests.xml", groupXml(controller.hostText(), {"1:D05@2022", "2:D06", "3:D07@2023"}));
    const QString p = QStringLiteral("Req");
    StatusLog status;
    LogLines log(QStringLiteral("tarn.valmora"));
    // TIMEOUT keeps the poll cycle out of the way.
    auto run = startPlugin(p, {QStringLiteral("CONFIG=") + config, QStringLiteral("TIMEOUT=600000")});
    QVERIFY2(run->isStarted(), qPrintable(run->errorString()));
    QVERIFY(log.waitFor(QStringLiteral("Polling ") + controller.hostText()));

    // Edge calibration by version, each entry back to 0 once acknowledged.
    ChangeLog edge(p + "DEEdgeCalibrationReqArray");
    write(p + "DEEdgeCalibrationReqArray", 0, {1, 1, 1});
    QVERIFY(edge.waitFor([](const Change &c) { return c.tag == "SELF" && c.index == 2; }));
    QCOMPARE(edge.count(QStringLiteral("SELF")), 3);
    QCOMPARE(valuesOf(p + "DEEdgeCalibrationReqArray"), (QVariantList{0, 0, 0}));
    QCOMPARE(controller.texts(), (QVector<QByteArray>{"[D05:EDGE]", "[D06:EDGE]", "[D07:SetADC500]"}));

    // Setup mode: 1 is on, any other value off; nothing for two entries in
    // one update, nor for a change tagged "SELF".
    controller.peer().clearRequests();
    write(p + "DESetupModeArray", 0, {1});
    write(p + "DESetupModeArray", 0, {0});
    write(p + "DESetupModeArray", 0, {2}, QStringLiteral("local"));
    write(p + "DESetupModeArray", 1, {1, 1});
    write(p + "DESetupModeArray", 2, {1}, QStringLiteral("SELF"));
    write(p + "DESetupModeArray", 2, {1});
    QVERIFY(controller.peer().waitForRequests("[D07:SETUP:ON]"));
    QCOMPARE(controller.texts(),
             (QVector<QByteArray>{"[D05:SETUP:ON]", "[D05:SETUP:OFF]", "[D05:SETUP:OFF]", "[D07:SETUP:ON]"}));

    // Not acknowledged: the entry back to 0 and the valve reported.
    controller.setAcking("D06", false);
    ChangeLog setup(p + "DESetupModeArray");
    write(p + "DESetupModeArray", 1, {1});
    QVERIFY(setup.waitFor([](const Change &c) { return c.tag == "SELF" && c.index == 1; }));
    QCOMPARE(valueOf(p + "DESetupModeArray", 1).toInt(), 0);
    QVERIFY(status.waitFor(StatusKind::Error, QStringLiteral("DE Valve: D06 No Responding")));

    // New address: one that a valve has is refused (entry back to 0), one
    // beyond 99 is left as it is, a free one goes out and stays.
    controller.peer().clearRequests();
    ChangeLog address(p + "DEChangeAddressArray");
    write(p + "DEChangeAddressArray", 0, {7});
    QCOMPARE(address.count(QStringLiteral("SELF")), 1);
    QCOMPARE(valueOf(p + "DEChangeAddressArray", 0).toInt(), 0);
    write(p + "DEChangeAddressArray", 0, {100});
    write(p + "DEChangeAddressArray", 0, {12});
    QVERIFY(controller.peer().waitForRequests("[D05:ADDRESS:"));
    settle(100);
    QCOMPARE(controller.texts(), QVector<QByteArray>{"[D05:ADDRESS:12]"});
    QCOMPARE(valueOf(p + "DEChangeAddressArray", 0).toInt(), 12);
    QCOMPARE(address.count(QStringLiteral("SELF")), 1);
}

// The controller stops for a retry and more and comes back: one text when its
// link is lost and one when it is made again, naming the instance and the
// controller, and the positions are fresh after it.
void tst_Valmora::stoppedControllerIsToldOnceEachWay()
{
    ValveSimulator controller;
    QVERIFY(controller.start());
    controller.addValve("D05", 12.5);
    const QString config = writeConfig(m_dir, "told.xml", groupXml(controller.hostText(), {"1:D05"}));
    const QString p = QStringLiteral("Told");
    StatusLog status;
    const OutageWatch told(status, QStringLiteral("Valmora"), p, "the valve controller at " + controller.hostText());
    auto run = startPlugin(p, {QStringLiteral("CONFIG=") + config});
    QVERIFY2(run->isStarted(), qPrintable(run->errorString()));
    auto measured = [&](float value) {
        return waitUntil([&] { return qAbs(valueOf(p + "DEValvesPositionArray.MV", 0).toFloat() - value) < 0.01f; },
                         12000);
    };
    QVERIFY(measured(12.5f));

    LogLines log(QStringLiteral("tarn.valmora"));
    controller.peer().setRefusing(true);
    controller.setPosition("D05", 40.5);
    QVERIFY2(told.waitForLost(5000), qPrintable(told.describe()));
    // The attempt at once after the loss fails as well.
    QVERIFY(log.waitFor(QStringLiteral("Cannot connect to ") + controller.hostText()));
    QVERIFY2(told.lostCount() == 1 && told.backCount() == 0, qPrintable(told.describe()));
    QVERIFY(qAbs(valueOf(p + "DEValvesPositionArray.MV", 0).toFloat() - 12.5f) < 0.01f);
    controller.peer().setRefusing(false);
    QVERIFY(measured(40.5f));
    QVERIFY2(told.waitForBack(2000), qPrintable(told.describe()));
    settle(500);
    QVERIFY2(told.toldOnceEachWay(), qPrintable(told.describe()));
}

void tst_Valmora::asynchronousGroup()
{
    ValveSimulator controller;
    QVERIFY(controller.start());
    controller.addValve("D05", 12.3);
    controller.addValve("D06", 45.6);
    controller.setAcking("D06", false);
    const QString config = writeConfig(m_dir, "async.xml", groupXml(controller.hostText(), {"1:D05", "2:D06"}, true));
    const QString p = QStringLiteral("Async");
    LogLines log(QStringLiteral("tarn.valmora"));
    auto run = startPlugin(p, {QStringLiteral("CONFIG=") + config, QStringLiteral("TIMEOUT=600000")});
    QVERIFY2(run->isStarted(), qPrintable(run->errorString()));
    QVERIFY(log.waitFor(QStringLiteral("Polling ") + controller.hostText()));

    // Positions as they come, several in one read.
    ChangeLog measured(p + "DEValvesPositionArray.MV");
    // Bytes go only to links already open: wait for the group's link.
    QVERIFY(controller.peer().waitForConnections(1));
    controller.peer().send("[D05:POSITION:0123]\r\n[D06:POSITION:0456]\r\n");
    QVERIFY(measured.waitFor([](const Change &c) { return c.index == 1; }));
    QCOMPARE(valuesOf(p + "DEValvesPositionArray.MV"), (QVariantList{12.3f, 45.6f}));

    // A setup-mode request without acknowledgement is reported failed when
    // its window ends; an acknowledged calibration is reported done.
    ChangeLog setup(p + "DESetupModeArray");
    ChangeLog edge(p + "DEEdgeCalibrationReqArray");
    QElapsedTimer clock;
    clock.start();
    write(p + "DESetupModeArray", 1, {1});
    write(p + "DEEdgeCalibrationReqArray", 0, {1});
    QVERIFY(setup.waitFor([](const Change &c) { return c.tag == "SELF" && c.index == 1; }, 8000));
    const qint64 failedAfter = clock.elapsed();
    // At the window's end (1500 ms), not before; late only by what a loaded
    // machine adds.
    QVERIFY2(failedAfter >= 1450 && failedAfter < 4000, qPrintable(QString::number(failedAfter)));
    QCOMPARE(valuesOf(p + "DESetupModeArray"), (QVariantList{0, 0}));
    QVERIFY(edge.waitFor([](const Change &c) { return c.tag == "SELF" && c.index == 0; }));
    QCOMPARE(valuesOf(p + "DEEdgeCalibrationReqArray"), (QVariantList{0, 0}));
    QCOMPARE(controller.texts(), (QVector<QByteArray>{"[D06:SETUP:ON]", "[D05:EDGE]"}));
}

void tst_Valmora::positionFloodKeepsMemoryAndLoopFree()
{
    // A controller (a program of its own, so that what it sends is not
    // counted here) floods an asynchronous group with position records
    // while a subscriber watches the measured array.
    const quint16 port = tarntest::freePort();
    TestPeer controller;
    controller.setCommand(TestPeer::python(),
                          {QStringLiteral(TARN_VALMORA_PEERS_DIR "/valve_flood.py"), "--port", QString::number(port)});
    controller.setAddress(QHostAddress::LocalHost, port);
    QVERIFY2(controller.start(), qPrintable(controller.errorString()));
    const QString host = QStringLiteral("127.0.0.1:%1").arg(port);
    const QString config = writeConfig(m_dir, "flood.xml", groupXml(host, {"1:D05", "2:D06"}, true));
    const QString p = QStringLiteral("Flood");
    LogLines log(QStringLiteral("tarn.valmora"));
    auto run = startPlugin(p, {QStringLiteral("CONFIG=") + config, QStringLiteral("TIMEOUT=600000")});
    QVERIFY2(run->isStarted(), qPrintable(run->errorString()));
    QVERIFY(log.waitFor(QStringLiteral("Polling ") + host));
    // The readiness probe was the first connection, the group's is the second.
    QVERIFY(controller.waitForLog(QStringLiteral("connection 2")));

    Subscription watcher(p + QStringLiteral("DEValvesPositionArray.MV"));
    int changes = 0;
    connect(&watcher, &Subscription::SignalEventOccured, this, [&changes] { ++changes; });

    const long before = residentKiB();
    QVERIFY(before > 0);
    resetPeakResident();
    controller.send(QStringLiteral("flood 5"));
    QVERIFY(waitUntil([&] { return changes > 0; }, 10000));
    // The host's main thread busy elsewhere for a while (a slow device, a
    // database) while the records keep coming: what waits for it must not
    // grow with what the controller sends.
    QThread::msleep(2000);
    StallProbe probe;
    QVERIFY(controller.waitForLog(QStringLiteral("flooded"), 1, 40000));
    const QString flooded = controller.log().filter(QStringLiteral("flooded")).value(0);
    // The newest position of each valve wins.
    QVERIFY2(waitUntil([&] { return valuesOf(p + "DEValvesPositionArray.MV") == (QVariantList{77.7f, 88.8f}); }, 30000),
             qPrintable(QStringLiteral("after %1: %2").arg(flooded).arg(QVariant(valuesOf(p + "DEValvesPositionArray.MV")).toStringList().join(' '))));
    const qint64 held = probe.largestGapMs();
    const long peak = peakResidentKiB();
    qInfo("%s; resident %ld KiB at start, peak %ld KiB; loop held at most %lld ms; %d changes seen",
          qPrintable(flooded), before, peak, held, changes);
    QVERIFY(changes > 0);
    // One hand-over at a time: the loop is never held for long (one queued
    // report per record held it for many seconds) ...
    QVERIFY2(held < 2000, qPrintable(QString::number(held)));
    // ... and memory stays near its start. Under AddressSanitizer freed
    // memory is kept in quarantine, and the figures say nothing.
    if (residentMeaningful())
        QVERIFY2(peak - before < 50 * 1024, qPrintable(QStringLiteral("%1 KiB at start, peak %2 KiB").arg(before).arg(peak)));
}

void tst_Valmora::scheduleAndArraysEndToEnd()
{
    // A port with remainder 1: slots 100, 350 and 600 ms after each tick.
    ValveSimulator controller(1);
    QVERIFY(controller.start());
    controller.addValve("D04", 12.3);
    controller.addValve("D05", 30.0);
    controller.setAcking("D05", false);
    controller.addValve("D06", 45.6);
    const QString config = writeConfig(m_dir, "live.xml", groupXml(controller.hostText(), {"1:D04", "2:D05", "3:D06"}));
    const QString p = QStringLiteral("Live");
    StatusLog status;
    LogLines log(QStringLiteral("tarn.valmora"));
    auto run = startPlugin(p, {QStringLiteral("CONFIG=") + config, QStringLiteral("MAX=100")});
    QVERIFY2(run->isStarted(), qPrintable(run->errorString()));
    QVERIFY(log.waitFor(QStringLiteral("Polling ") + controller.hostText() + QStringLiteral(" every 5000 ms")));
    // D04 and D06 local, D05 remote with a set point beyond MAX.
    write(p + "DELocalRemoteSwitch", 1, {1});
    write(p + "DEValvesPositionArray.SP", 1, {120.0f});
    ChangeLog measured(p + "DEValvesPositionArray.MV");
    ChangeLog setPoints(p + "DEValvesPositionArray.SP");

    auto checkCycle = [&](int cycle, const QVector<QByteArray> &expected) {
        const qint64 connectedAt = controller.peer().connectionTimes().value(0);
        const QVector<ScriptedPeer::Request> requests = controller.peer().requests().mid(3 * (cycle - 1), 3);
        QCOMPARE(requests.size(), 3);
        for (int slot = 0; slot < 3; ++slot) {
            QCOMPARE(requests.at(slot).text, expected.at(slot));
            const qint64 due = connectedAt + 5000 * cycle + 100 + 250 * slot;
            // Never early, and in its own cycle; the exact lateness bound is
            // the group test's (tst_valmoraobject), here a loaded machine may
            // wake a slot late.
            QVERIFY2(requests.at(slot).ms >= due - 40 && requests.at(slot).ms <= due + 1000,
                     qPrintable(QStringLiteral("cycle %1 slot %2: %3 ms, due %4")
                                    .arg(cycle).arg(slot).arg(requests.at(slot).ms).arg(due)));
        }
    };

    // First cycle, one interval after the connection: status requests.
    QVERIFY(controller.peer().waitForRequests("", 3, 8000));
    checkCycle(1, {"[D04:STATUS]", "[D05:STATUS]", "[D06:STATUS]"});
    QVERIFY(measured.waitFor([](const Change &c) { return c.index == 2; }));
    QCOMPARE(valuesOf(p + "DEValvesPositionArray.MV"), (QVariantList{12.3f, 30.0f, 45.6f}));
    // Local valves: the set point follows, tagged "SELF"; D05 keeps 120.
    QCOMPARE(valuesOf(p + "DEValvesPositionArray.SP"), (QVariantList{12.3f, 120.0f, 45.6f}));
    QCOMPARE(setPoints.count(QStringLiteral("SELF")), 2);
    QCOMPARE(setPoints.count(), 2);

    // Second cycle: D05 gets the clamped set point in its slot instead of a
    // status request; it does not acknowledge. D06 now reports below zero.
    controller.setPosition("D06", -2.5);
    QVERIFY(controller.peer().waitForRequests("", 6, 8000));
    checkCycle(2, {"[D04:STATUS]", "[D05:SET POINT:1000]", "[D06:STATUS]"});
    QVERIFY(status.waitFor(StatusKind::Error, QStringLiteral("DE Valve: D05 No Responding")));
    QVERIFY(measured.waitFor([](const Change &c) { return c.index == 2 && c.values.value(0).toFloat() == 0.0f; }));
    QCOMPARE(valuesOf(p + "DEValvesPositionArray.MV"), (QVariantList{12.3f, 30.0f, 0.0f}));
    QCOMPARE(valueOf(p + "DEValvesPositionArray.SP", 1).toFloat(), 120.0f);
}

void tst_Valmora::unloadEndsEveryGroupThreadQuickly()
{
    // Three groups whose valves never answer: every exchange waits its whole
    // budget, and all of them queue behind the process-wide command mutex.
    std::vector<std::unique_ptr<ValveSimulator>> controllers;
    QString groups;
    LogLines log(QStringLiteral("tarn.valmora"));
    for (int g = 0; g < 3; ++g) {
        controllers.emplace_back(new ValveSimulator);
        ValveSimulator &c = *controllers.back();
        QVERIFY(c.start());
        const QByteArray a = "D0" + QByteArray::number(2 * g + 1);
        const QByteArray b = "D0" + QByteArray::number(2 * g + 2);
        c.addValve(a, 1.0);
        c.addValve(b, 2.0);
        c.setMuted(a, true);
        c.setMuted(b, true);
        groups += groupXml(c.hostText(), {QStringLiteral("%1:%2").arg(2 * g + 1).arg(QString::fromLatin1(a)),
                                          QStringLiteral("%1:%2").arg(2 * g + 2).arg(QString::fromLatin1(b))});
    }
    const QString config = writeConfig(m_dir, "unload.xml", groups);
    const QString p = QStringLiteral("Unload");
    auto run = startPlugin(p, {QStringLiteral("CONFIG=") + config, QStringLiteral("TIMEOUT=600000")});
    QVERIFY2(run->isStarted(), qPrintable(run->errorString()));
    for (const auto &c : controllers)
        QVERIFY(log.waitFor(QStringLiteral("Polling ") + c->hostText()));

    // Seconds of exchanges queued in every group.
    for (int round = 0; round < 4; ++round) {
        for (int entry = 0; entry < 6; ++entry)
            write(p + "DESetupModeArray", entry, {round % 2 == 0 ? 1 : 0});
    }
    QVERIFY(waitUntil([&] {
        int n = 0;
        for (const auto &c : controllers)
            n += c->peer().requestCount("[D0");
        return n >= 2;
    }));

    QElapsedTimer clock;
    clock.start();
    run->stop();
    const qint64 took = clock.elapsed();
    // About one exchange (210 ms) after the request, not the seconds of
    // queued exchanges; the limit leaves room for a loaded machine.
    QVERIFY2(took < 2500, qPrintable(QString::number(took)));

    // The groups are gone: their links closed, nothing more is sent.
    for (const auto &c : controllers)
        QVERIFY(c->peer().waitForDisconnections(1, 2000));
    int sent = 0;
    for (const auto &c : controllers)
        sent += c->peer().requestCount();
    settle(300);
    int later = 0;
    for (const auto &c : controllers)
        later += c->peer().requestCount();
    QCOMPARE(later, sent);
    QVERIFY(sent < 24);
}

void tst_Valmora::oneInstancePerPluginObject()
{
    ValveSimulator controller;
    QVERIFY(controller.start());
    const QString config = writeConfig(m_dir, "one.xml", groupXml(controller.hostText(), {"1:D05"}));
    StatusLog status;
    LogLines log(QStringLiteral("tarn.valmora"));
    {
        auto first =
            startPlugin(QStringLiteral("One"), {QStringLiteral("TIMEOUT=200"), QStringLiteral("CONFIG=") + config});
        QVERIFY(log.waitFor(QStringLiteral("Polling ") + controller.hostText()));
        // A second instance is refused and its end leaves the first one serving.
        auto second = startPlugin(QStringLiteral("Two"), {QStringLiteral("CONFIG=") + config});
        QVERIFY(!first->loader().startFailed());
        QVERIFY(second->loader().startFailed());
        QCOMPARE(status.errors(), QStringList{"Valmora: instance \"Two\" is not started, the plugin already runs "
                                              "instance \"One\""});
        second->stop();
        const int asked = controller.peer().requestCount();
        QVERIFY(controller.peer().waitForRequests("", asked + 2, 15000));
        QCOMPARE(controller.peer().connectionCount(), 1);
    }
    QVERIFY(controller.peer().waitForDisconnections(1, 5000));

    // An instance without a group holds nothing: the next one starts while it
    // is still loaded.
    status.clear();
    auto empty = startPlugin(QStringLiteral("Empty"), {QStringLiteral("MAX=50")});
    QVERIFY(empty->loader().startFailed());
    auto next = startPlugin(QStringLiteral("Next"), {QStringLiteral("CONFIG=") + config});
    QVERIFY(!next->loader().startFailed());
    QVERIFY(controller.peer().waitForConnections(2, 10000));
    QCOMPARE(status.errors(), QStringList{"Valmora Empty: no CONFIG line: there are no valves to serve"});
}

QTEST_GUILESS_MAIN(tst_Valmora)
#include "tst_valmora.moc"
