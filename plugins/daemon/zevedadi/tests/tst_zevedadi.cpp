// The Ethernet I/O module plugin run as the host runs it, against the module
// simulator: the bytes each publication change sends, what the polls
// publish, the publications of each model, the link's faults, replies that
// do not parse, and start-ups that cannot work.
#include <QRegularExpression>
#include <QtTest>

#include <limits>
#include <memory>

#include "changelog.h"
#include "loglines.h"
#include "modulesimulator.h"
#include "pluginrun.h"
#include "publicationregistration.h"
#include "signalwaiter.h"
#include "stallprobe.h"
#include "zevedadistream.h"

using namespace tarntest;
using Fault = ScriptedPeer::Fault;
using tarn::StatusKind;

Q_DECLARE_METATYPE(ScriptedPeer::Fault)

namespace {

bool isGlobal(const QString &name)
{
    return GetCloudInstance()->isGlobal(name);
}

// Whether every channel of a group is (or is not) a global name.
bool groupGlobal(const QString &prefix, const QString &group, int channels, bool global = true)
{
    for (int k = 0; k < channels; ++k) {
        if (isGlobal(QStringLiteral("%1.%2.%3").arg(prefix, group).arg(k)) != global)
            return false;
    }
    return true;
}

std::unique_ptr<PluginRun> startPlugin(const QString &instance, const QStringList &lines)
{
    return std::make_unique<PluginRun>(instance, PluginRun::pluginFile(QStringLiteral("zevedadi")), lines);
}

// Change logs on the channels of one group, made before the plugin starts.
struct GroupLogs
{
    GroupLogs(const QString &prefix, const QString &group, int channels)
    {
        for (int k = 0; k < channels; ++k)
            logs.emplace_back(new ChangeLog(QStringLiteral("%1.%2.%3").arg(prefix, group).arg(k)));
    }
    ChangeLog &at(int k) { return *logs.at(size_t(k)); }
    int size() const { return int(logs.size()); }
    int changes() const
    {
        int n = 0;
        for (const auto &log : logs)
            n += log->count();
        return n;
    }
    void clear()
    {
        for (auto &log : logs)
            log->clear();
    }
    std::vector<std::unique_ptr<ChangeLog>> logs;
};

// Writes name=value into a publication as a display page does.
void write(const QString &name, const QVariant &value, const QString &tag = QStringLiteral("browser"))
{
    Subscription writer(name);
    writer.Update(value, 0, QVariant(tag));
}

QVector<QByteArray> bytesOf(const QVector<ScriptedPeer::Request> &requests)
{
    QVector<QByteArray> bytes;
    for (const ScriptedPeer::Request &r : requests)
        bytes << r.bytes;
    return bytes;
}

} // namespace

class tst_ZevedAdi : public QObject
{
    Q_OBJECT
private slots:
    void commandBytes_data();
    void commandBytes();
    void digitalInputs_data();
    void digitalInputs();
    void analogInputsAtEveryTick();
    void publicationsOfA588();
    void prefixes_data();
    void prefixes();
    void modelChangeSwapsTheGroups();
    void readBackOf560();
    void analogOutputThatIsNoNumberIsNotSent();
    void badAnalogRepliesKeepTheLastGoodValue_data();
    void badAnalogRepliesKeepTheLastGoodValue();
    void badDigitalRepliesKeepTheInputs_data();
    void badDigitalRepliesKeepTheInputs();
    void startFaultsAreToldInErrors_data();
    void startFaultsAreToldInErrors();
    void faultsNeverHoldTheLoop_data();
    void faultsNeverHoldTheLoop();
    void dropsInMidReplyAndReconnections();
    void outputChangesDuringAnOutage();
    void stoppedModuleIsToldOnceEachWay();
    void twoModuleLinesServeTheLast();
    void unknownModelStaysConnectedAndIdle();
};

void tst_ZevedAdi::commandBytes_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QStringList>("writes"); // "publication=value", in order
    QTest::addColumn<QVector<QByteArray>>("sent");

    QTest::newRow("588 output 0, then 7") << 588 << "01" << QStringList{"DO588.0=true", "DO588.7=true"}
                                          << QVector<QByteArray>{"#010001\r", "#010081\r"};
    QTest::newRow("588 at address 02") << 588 << "02" << QStringList{"DO588.0=true"}
                                       << QVector<QByteArray>{"#020001\r"};
    QTest::newRow("527 output 9, then 1") << 527 << "01" << QStringList{"DO527.9=true", "DO527.1=true"}
                                          << QVector<QByteArray>{"#010B02\r", "#010002\r"};
    QTest::newRow("538 output 2") << 538 << "01" << QStringList{"DO538.2=true"} << QVector<QByteArray>{"#010004\r"};
    QTest::newRow("560 2.5 on output 1") << 560 << "01" << QStringList{"DACEOUT560.1=2.5"}
                                         << QVector<QByteArray>{"#0112.5000\r"};
    QTest::newRow("560 -1 on output 1") << 560 << "01" << QStringList{"DACEOUT560.1=-1"}
                                        << QVector<QByteArray>{"#011-1.0000\r"};
}

void tst_ZevedAdi::commandBytes()
{
    QFETCH(int, model);
    QFETCH(QString, address);
    QFETCH(QStringList, writes);
    QFETCH(QVector<QByteArray>, sent);

    const QByteArray a = address.toLatin1();
    ModuleSimulator module(model, a);
    QVERIFY(module.start());
    const QString prefix = QStringLiteral("Cmd%1").arg(QTest::currentDataTag()).remove(QRegularExpression("[^A-Za-z0-9]"));
    auto run = startPlugin(prefix, {module.moduleLine(), "ADDRESS=" + address});
    QVERIFY2(run->isStarted(), qPrintable(run->errorString()));
    const QString first = prefix + QLatin1Char('.') + writes.first().section(QLatin1Char('='), 0, 0);
    QVERIFY(waitUntil([&] { return isGlobal(first); }));

    QCOMPARE(module.peer().requests().first().bytes, "$" + a + "M\r");
    if (model == 588 || model == 538) {
        QVERIFY(module.peer().waitForRequests("@" + a));
        QCOMPARE(module.peer().requests("@").first().bytes, "@" + a + "\r");
    }
    if (model == 560) // the read-back of each output goes back to it
        QVERIFY(module.peer().waitForRequests("#" + a + "3"));
    module.peer().clearRequests();

    for (const QString &w : writes) {
        const QString value = w.section(QLatin1Char('='), 1);
        write(prefix + QLatin1Char('.') + w.section(QLatin1Char('='), 0, 0),
              value == QLatin1String("true") ? QVariant(true) : QVariant(value.toDouble()));
    }
    // Each write waited for its reply: the commands are in.
    QCOMPARE(bytesOf(module.peer().requests("#")), sent);
}

void tst_ZevedAdi::digitalInputs_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("split");
    QTest::addColumn<QString>("group");
    QTest::addColumn<QList<bool>>("states");

    const QList<bool> of0F3C{true, true, false, false, false, false, true, true};
    QTest::newRow("588 >0F3C") << 588 << QByteArray(">0F3C\r") << false << "DI588" << of0F3C;
    QTest::newRow("588 >0F3C split") << 588 << QByteArray(">0F3C\r") << true << "DI588" << of0F3C;
    QList<bool> ofFFFE{true};
    for (int k = 1; k < 16; ++k)
        ofFFFE << false;
    QTest::newRow("516 >FFFE") << 516 << QByteArray(">FFFE\r") << false << "DI516" << ofFFFE;
    QTest::newRow("538 >0081") << 538 << QByteArray(">0081\r") << false << "DI538"
                               << QList<bool>{false, true, true, true, true, true, true, false};
}

void tst_ZevedAdi::digitalInputs()
{
    QFETCH(int, model);
    QFETCH(QByteArray, reply);
    QFETCH(bool, split);
    QFETCH(QString, group);
    QFETCH(QList<bool>, states);

    ModuleSimulator module(model);
    module.peer().setReply("@01", reply);
    if (split)
        module.peer().setFault(Fault::Split, "@01");
    QVERIFY(module.start());
    const QString prefix = QStringLiteral("In%1%2").arg(model).arg(split ? "s" : "");
    GroupLogs logs(prefix, group, states.size());
    auto run = startPlugin(prefix, {module.moduleLine()});
    QVERIFY(run->isStarted());

    // The first poll reports every channel, tagged "local".
    QVERIFY(waitUntil([&] { return logs.changes() >= states.size(); }));
    for (int k = 0; k < states.size(); ++k) {
        QCOMPARE(logs.at(k).count(), 1);
        QCOMPARE(logs.at(k).last().tag, QStringLiteral("local"));
        QCOMPARE(logs.at(k).last().values, QVariantList{states.at(k)});
    }
    // The same reply again reports nothing.
    const int polls = module.peer().requestCount("@01");
    QVERIFY(module.peer().waitForRequests("@01", polls + 3));
    QCOMPARE(logs.changes(), states.size());
}

void tst_ZevedAdi::analogInputsAtEveryTick()
{
    ModuleSimulator module(549);
    for (int k = 0; k < 8; ++k)
        module.setAnalogInput(k, k * 1.5 - 2.25);
    QVERIFY(module.start());
    GroupLogs logs(QStringLiteral("Adc"), QStringLiteral("ADC549"), 8);
    auto run = startPlugin(QStringLiteral("Adc"), {module.moduleLine()});
    QVERIFY(run->isStarted());

    QVERIFY(module.peer().waitForRequests("#017", 3));
    // Every answered read is published, changed or not: three ticks, three
    // times the same values. The ticks run in this thread, so none is half
    // done here; a busy machine may let one reply miss its wait (a read
    // without a value).
    for (int k = 0; k < 8; ++k) {
        QVERIFY2(logs.at(k).count() >= 2, qPrintable(QString::number(logs.at(k).count())));
        QVERIFY(logs.at(k).count() <= module.peer().requestCount("#01" + QByteArray::number(k)));
        QCOMPARE(logs.at(k).last().values, QVariantList{k * 1.5 - 2.25});
        QCOMPARE(logs.at(k).last().tag, QStringLiteral("local"));
    }
    QVERIFY(groupGlobal(QStringLiteral("Adc"), QStringLiteral("ADC549"), 8));
}

void tst_ZevedAdi::publicationsOfA588()
{
    ModuleSimulator module(588);
    QVERIFY(module.start());
    ChangeLog out3(QStringLiteral("Press.DO588.3"));
    auto run = startPlugin(QStringLiteral("Press"), {module.moduleLine()});
    QVERIFY(run->isStarted());
    QVERIFY(waitUntil([] { return isGlobal(QStringLiteral("Press.DO588.7")); }));
    QVERIFY(groupGlobal(QStringLiteral("Press"), QStringLiteral("DI588"), 8));
    QVERIFY(groupGlobal(QStringLiteral("Press"), QStringLiteral("DO588"), 8));
    QVERIFY(!isGlobal(QStringLiteral("Press.DO588.8")));

    // The outputs start false, and that false does not go to the module.
    QCOMPARE(out3.count(), 1);
    QCOMPARE(out3.last().values, QVariantList{false});
    QCOMPARE(out3.last().tag, QStringLiteral("local"));
    QVERIFY(module.peer().waitForRequests("@01", 3));
    QCOMPARE(module.peer().requestCount("#"), 0);

    // Every change goes out, whatever its tag, "local" included.
    for (const QString tag : {"local", "browser", "SELF"}) {
        module.peer().clearRequests();
        out3.subscription().Update(QVariant(true), 0, QVariant(tag));
        out3.subscription().Update(QVariant(false), 0, QVariant(tag));
        QCOMPARE(bytesOf(module.peer().requests("#")), (QVector<QByteArray>{"#010008\r", "#010000\r"}));
    }
}

void tst_ZevedAdi::prefixes_data()
{
    QTest::addColumn<QString>("instance");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("prefix");
    QTest::newRow("no instance name") << "" << "" << "opps";
    QTest::newRow("PREFIX wins") << "Press2" << "PREFIX=Line2" << "Line2";
}

void tst_ZevedAdi::prefixes()
{
    QFETCH(QString, instance);
    QFETCH(QString, line);
    QFETCH(QString, prefix);
    ModuleSimulator module(588);
    QVERIFY(module.start());
    QStringList lines{module.moduleLine()};
    if (!line.isEmpty())
        lines << line;
    auto run = startPlugin(instance, lines);
    QVERIFY(run->isStarted());
    QVERIFY(waitUntil([&] { return groupGlobal(prefix, QStringLiteral("DO588"), 8); }));
    QVERIFY(groupGlobal(prefix, QStringLiteral("DI588"), 8));
    if (!instance.isEmpty())
        QVERIFY(!isGlobal(instance + QStringLiteral(".DI588.0")));
    run->stop();
    QVERIFY(groupGlobal(prefix, QStringLiteral("DI588"), 8, false));
}

void tst_ZevedAdi::modelChangeSwapsTheGroups()
{
    ModuleSimulator module(588);
    QVERIFY(module.start());
    auto run = startPlugin(QStringLiteral("Swap"), {module.moduleLine()});
    QVERIFY(run->isStarted());
    QVERIFY(waitUntil([] { return groupGlobal(QStringLiteral("Swap"), QStringLiteral("DO588"), 8); }));
    QVERIFY(module.peer().waitForRequests("@01"));

    // Back to the same model: the publications stay (no new initial false).
    ChangeLog out0(QStringLiteral("Swap.DO588.0"));
    module.peer().dropLinks();
    QVERIFY(module.peer().waitForConnections(2));
    QVERIFY(module.peer().waitForRequests("$01M", 2));
    const int polls = module.peer().requestCount("@01");
    QVERIFY(module.peer().waitForRequests("@01", polls + 1));
    QCOMPARE(out0.count(), 0);
    QVERIFY(groupGlobal(QStringLiteral("Swap"), QStringLiteral("DI588"), 8));

    // A 516 at the address: its inputs replace the 588's groups.
    module.setModel(516);
    module.peer().dropLinks();
    QVERIFY(waitUntil([] { return groupGlobal(QStringLiteral("Swap"), QStringLiteral("DI516"), 16); }));
    QVERIFY(groupGlobal(QStringLiteral("Swap"), QStringLiteral("DI588"), 8, false));
    QVERIFY(groupGlobal(QStringLiteral("Swap"), QStringLiteral("DO588"), 8, false));
    // Writes into the former outputs go nowhere.
    module.peer().clearRequests();
    out0.subscription().Update(QVariant(true), 0, QVariant("browser"));
    QCOMPARE(module.peer().requestCount("#"), 0);
}

void tst_ZevedAdi::readBackOf560()
{
    ModuleSimulator module(560);
    module.setReadBack(0, "+abc");   // no number after "+"
    module.setReadBack(1, "-2.500"); // no "+"
    module.setReadBack(2, "+7.250");
    module.setReadBack(3, "+0.500");
    QVERIFY(module.start());
    GroupLogs logs(QStringLiteral("Dac"), QStringLiteral("DACEOUT560"), 4);
    auto run = startPlugin(QStringLiteral("Dac"), {module.moduleLine()});
    QVERIFY(run->isStarted());
    QVERIFY(module.peer().waitForRequests("$0163"));
    QVERIFY(module.peer().waitForRequests("#", 2));
    QVERIFY(groupGlobal(QStringLiteral("Dac"), QStringLiteral("DACEOUT560"), 4));

    // What reads back is published and sent back; the rest changes and sends nothing.
    QCOMPARE(bytesOf(module.peer().requests("#")), (QVector<QByteArray>{"#0127.2500\r", "#0130.5000\r"}));
    QCOMPARE(logs.at(0).count(), 0);
    QCOMPARE(logs.at(1).count(), 0);
    QCOMPARE(logs.at(2).count(), 1);
    QCOMPARE(logs.at(2).last().values, QVariantList{7.25});
    QCOMPARE(logs.at(2).last().tag, QStringLiteral("local"));
    QCOMPARE(logs.at(3).last().values, QVariantList{0.5});
    run->stop();

    // Numbers out of range and two lines in one reply are no read-back
    // either: nothing published, nothing sent back to the outputs.
    ModuleSimulator hostile(560);
    hostile.setReadBack(0, "+1e999");
    hostile.setReadBack(1, "+inf");
    hostile.setReadBack(2, "+nan");
    hostile.setReadBack(3, "+1.000\n!01+2.000");
    QVERIFY(hostile.start());
    GroupLogs hostileLogs(QStringLiteral("DacH"), QStringLiteral("DACEOUT560"), 4);
    LogLines log(QStringLiteral("tarn.zevedadi"));
    auto second = startPlugin(QStringLiteral("DacH"), {hostile.moduleLine()});
    QVERIFY(second->isStarted());
    QVERIFY(hostile.peer().waitForRequests("$0163"));
    QVERIFY(log.waitFor(QStringLiteral("read-back \"!01+1.000\\n!01+2.000\" to $0163 refused")));
    QCOMPARE(hostile.peer().requestCount("#"), 0);
    QCOMPARE(hostileLogs.changes(), 0);
    QCOMPARE(log.count(QStringLiteral("refused (no finite decimal number")), 3);
}

void tst_ZevedAdi::analogOutputThatIsNoNumberIsNotSent()
{
    ModuleSimulator module(560);
    QVERIFY(module.start());
    auto run = startPlugin(QStringLiteral("DacW"), {module.moduleLine()});
    QVERIFY(run->isStarted());
    QVERIFY(module.peer().waitForRequests("$0163"));
    QVERIFY(waitUntil([&] { return isGlobal(QStringLiteral("DacW.DACEOUT560.1")); }));
    module.peer().clearRequests();
    StatusLog status;

    // As 0 it would drive the output to 0; "nan" and "inf" no module takes.
    const QVariantList bad{QStringLiteral("abc"), QStringLiteral(""), std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::infinity()};
    for (const QVariant &value : bad)
        write(QStringLiteral("DacW.DACEOUT560.1"), value);
    QCOMPARE(module.peer().requestCount("#"), 0);
    QCOMPARE(status.count(StatusKind::Error, QStringLiteral("Zevedadi DacW: DacW.DACEOUT560.1 = ")), bad.size());
    QVERIFY2(status.errors().first().endsWith(QStringLiteral("\"abc\" is not a number: not sent to the module")),
             qPrintable(status.errors().first()));

    // A number as text is a number.
    write(QStringLiteral("DacW.DACEOUT560.1"), QStringLiteral("2.5"));
    QCOMPARE(bytesOf(module.peer().requests("#")), QVector<QByteArray>{"#0112.5000\r"});
    QCOMPARE(status.errors().size(), bad.size());
}

void tst_ZevedAdi::badAnalogRepliesKeepTheLastGoodValue_data()
{
    QTest::addColumn<QByteArray>("reply"); // channel 0's reply, as sent
    QTest::addColumn<QString>("why");      // in the debug line

    QTest::newRow("letters") << QByteArray(">abc\r") << "no finite decimal number";
    QTest::newRow("nothing after the mark") << QByteArray(">\r") << "no value after";
    QTest::newRow("too large") << QByteArray(">1e999\r") << "no finite decimal number";
    QTest::newRow("hexadecimal") << QByteArray(">0x10\r") << "no finite decimal number";
    QTest::newRow("infinity") << QByteArray(">inf\r") << "no finite decimal number";
    QTest::newRow("two lines") << QByteArray(">+01.000\n>+02.000\r") << "more than one line";
    QTest::newRow("two replies") << QByteArray(">+01.000\r>+02.000\r") << "no finite decimal number";
    QTest::newRow("no mark") << QByteArray("?01\r") << "no \">\"";
}

void tst_ZevedAdi::badAnalogRepliesKeepTheLastGoodValue()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, why);

    ModuleSimulator module(549);
    module.setAnalogInput(0, 2.5);
    module.setAnalogInput(1, 1.25);
    QVERIFY(module.start());
    const QString prefix = QStringLiteral("Bad%1").arg(QTest::currentDataTag()).remove(QRegularExpression("[^A-Za-z0-9]"));
    GroupLogs logs(prefix, QStringLiteral("ADC549"), 8);
    LogLines log(QStringLiteral("tarn.zevedadi"));
    auto run = startPlugin(prefix, {module.moduleLine()});
    QVERIFY(run->isStarted());
    QVERIFY(waitUntil([&] { return logs.at(0).count() >= 1; }));
    QCOMPARE(logs.at(0).last().values, QVariantList{2.5});

    // The ticks run in this thread: none is half done here, and every read
    // of channel 0 from now on meets the bad reply.
    module.peer().setReply("#010", reply);
    logs.clear();
    const int ticks = module.peer().requestCount("#011");
    QVERIFY(module.peer().waitForRequests("#011", ticks + 3));
    // Channel 0 keeps its last good value; the others go on.
    QCOMPARE(logs.at(0).count(), 0);
    QCOMPARE(logs.at(0).subscription().getSnglValue(0), QVariant(2.5));
    QVERIFY(logs.at(1).count() >= 3);
    QCOMPARE(logs.at(1).last().values, QVariantList{1.25});
    // Why, on the debug log, once while the fault lasts.
    const QString refused = QStringLiteral(" to #010 refused (");
    QCOMPARE(log.count(refused), 1);
    QVERIFY2(log.count(refused + why) == 1, qPrintable(log.lines().join(QLatin1Char('\n'))));
    StatusLog status;
    QVERIFY(status.errors().isEmpty());

    // Good replies are published again.
    module.peer().removeReply("#010");
    module.setAnalogInput(0, 3.75);
    QVERIFY(logs.at(0).waitFor([](const Change &c) { return c.values == QVariantList{3.75}; }));
}

void tst_ZevedAdi::badDigitalRepliesKeepTheInputs_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<QByteArray>("reply"); // the poll's reply once the inputs were read
    QTest::addColumn<QString>("why");

    // Read as the digits after the output byte (or all of them for a 516 and
    // a 538), each would give other input bits than 0x3C.
    QTest::newRow("588 six digits") << 588 << QByteArray(">0F3CFF\r") << "6 hexadecimal digits, 4 expected";
    QTest::newRow("588 three digits") << 588 << QByteArray(">0F3\r") << "3 hexadecimal digits, 4 expected";
    QTest::newRow("588 two lines") << 588 << QByteArray(">0FFF\n>0F3C\r") << "more than one line";
    QTest::newRow("516 five digits") << 516 << QByteArray(">1FFFF\r") << "5 hexadecimal digits, 4 expected";
    QTest::newRow("538 six digits") << 538 << QByteArray(">003CFF\r") << "6 hexadecimal digits, 2 or 4 expected";
    QTest::newRow("538 with 0x") << 538 << QByteArray(">0xFF\r") << "digits that are not hexadecimal";
}

void tst_ZevedAdi::badDigitalRepliesKeepTheInputs()
{
    QFETCH(int, model);
    QFETCH(QByteArray, reply);
    QFETCH(QString, why);

    ModuleSimulator module(model);
    module.setInputs(0x3C);
    QVERIFY(module.start());
    const QString group = QStringLiteral("DI%1").arg(model);
    const int channels = model == 516 ? 16 : 8;
    const QString prefix = QStringLiteral("BadIn%1").arg(QTest::currentDataTag()).remove(QRegularExpression("[^A-Za-z0-9]"));
    GroupLogs logs(prefix, group, channels);
    LogLines log(QStringLiteral("tarn.zevedadi"));
    auto run = startPlugin(prefix, {module.moduleLine()});
    QVERIFY(run->isStarted());
    QVERIFY(waitUntil([&] { return logs.changes() >= channels; }));

    module.peer().setReply("@01", reply);
    logs.clear();
    const int polls = module.peer().requestCount("@01");
    QVERIFY(module.peer().waitForRequests("@01", polls + 3));
    // The last poll's reply is handled once the next poll has gone out.
    QVERIFY(module.peer().waitForRequests("@01", polls + 4));
    QCOMPARE(logs.changes(), 0);
    QVERIFY2(log.count(QStringLiteral(" to @01 refused (") + why) == 1, qPrintable(log.lines().join(QLatin1Char('\n'))));
    QCOMPARE(log.count(QStringLiteral(" to @01 refused (")), 1);

    // A good reply with other inputs is published again.
    module.peer().removeReply("@01");
    module.setInputs(0x3D);
    QVERIFY(logs.at(0).waitFor([](const Change &c) { return c.values == QVariantList{false}; }));
}

void tst_ZevedAdi::startFaultsAreToldInErrors_data()
{
    QTest::addColumn<QString>("line");    // the module line; "sim" for the simulator's
    QTest::addColumn<int>("model");       // the simulator's model (0: none)
    QTest::addColumn<QString>("address"); // the simulator's module address
    QTest::addColumn<QString>("error");   // what "Errors" says after the instance name
    QTest::addColumn<bool>("failed");     // the instance is not started

    QTest::newRow("no module line") << "PREFIX=StartA" << 0 << "01"
                                    << "no module line (host:port): the instance is not started" << true;
    QTest::newRow("port not a number") << "127.0.0.1:abc" << 0 << "01"
                                       << "module line \"127.0.0.1:abc\" has no valid port" << true;
    // Cut to 16 bits it would be 4464: another device.
    QTest::newRow("port out of range") << "127.0.0.1:70000" << 0 << "01"
                                       << "module line \"127.0.0.1:70000\" has no valid port" << true;
    QTest::newRow("no host") << ":4001" << 0 << "01" << "module line \":4001\" has no host" << true;
    QTest::newRow("unknown model") << "sim" << 999 << "01"
                                   << "the module at sim answers no known model to \"$01M\" (reply \"!01ZA-999\"; is ADDRESS=01 right?)"
                                   << false;
    QTest::newRow("wrong address") << "sim" << 588 << "02"
                                   << "the module at sim answers no known model to \"$01M\" (reply \"\"; is ADDRESS=01 right?)" << false;
}

void tst_ZevedAdi::startFaultsAreToldInErrors()
{
    QFETCH(QString, line);
    QFETCH(int, model);
    QFETCH(QString, address);
    QFETCH(QString, error);
    QFETCH(bool, failed);

    static int rows = 0;
    const QString instance = QStringLiteral("Start%1").arg(++rows);
    ModuleSimulator module(model, address.toLatin1());
    QVERIFY(module.start());
    if (line == QLatin1String("sim")) {
        line = module.moduleLine();
        error.replace(QLatin1String("sim"), line);
    }
    const QString prefix = line.startsWith(QLatin1String("PREFIX=")) ? line.mid(7) : instance;
    StatusLog status;
    auto run = startPlugin(instance, {line});
    QVERIFY(run->isStarted());
    const QString text = QStringLiteral("Zevedadi %1: ").arg(prefix) + error;
    QVERIFY2(status.waitFor(StatusKind::Error, text), qPrintable(status.errors().join(QLatin1Char('\n'))));
    QCOMPARE(run->loader().startFailed(), failed);
    if (!failed) {
        // It stays connected and idle, and says so once.
        QCOMPARE(module.peer().openLinks(), 1);
        QCOMPARE(module.peer().requestCount(), 1);
    }
    QCOMPARE(status.errors().size(), 1);
    QCOMPARE(status.count(StatusKind::Message, QStringLiteral("Zevedadi Started")), 1);
}

void tst_ZevedAdi::faultsNeverHoldTheLoop_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QByteArray>("poll"); // the request that meets the fault
    QTest::newRow("588 silent") << 588 << Fault::Silent << QByteArray("@01");
    QTest::newRow("588 garbage") << 588 << Fault::Garbage << QByteArray("@01");
    QTest::newRow("588 trickle") << 588 << Fault::Trickle << QByteArray("@01");
    QTest::newRow("549 mute") << 549 << Fault::Silent << QByteArray("#01");
    QTest::newRow("549 garbage") << 549 << Fault::Garbage << QByteArray("#01");
    QTest::newRow("549 trickle") << 549 << Fault::Trickle << QByteArray("#01");
}

void tst_ZevedAdi::faultsNeverHoldTheLoop()
{
    QFETCH(int, model);
    QFETCH(Fault, fault);
    QFETCH(QByteArray, poll);

    ModuleSimulator module(model);
    module.peer().setFault(fault, poll);
    QVERIFY(module.start());
    const QString prefix = QStringLiteral("Fault%1").arg(QTest::currentDataTag()).remove(QRegularExpression("[^A-Za-z0-9]"));
    GroupLogs logs(prefix, model == 588 ? QStringLiteral("DI588") : QStringLiteral("ADC549"), 8);
    auto run = startPlugin(prefix, {module.moduleLine()});
    QVERIFY(run->isStarted());
    QVERIFY(module.peer().waitForRequests("$01M"));

    // A fault holds the loop for one reply wait at most (ReplyBoundMs), never
    // for a time-out per channel (a mute 549 would hold it 8 x 300 ms) nor
    // for as long as a trickle lasts (2.5 s to the byte bound). The limit
    // leaves a busy machine room above the one wait.
    const int heldAtMost = 3 * ZevedAdiStream::ReplyBoundMs;
    StallProbe probe;
    QVERIFY(module.peer().waitForRequests(poll, 6, 20000));
    QVERIFY2(probe.largestGapMs() < heldAtMost, qPrintable(QStringLiteral("held %1 ms").arg(probe.largestGapMs())));
    QCOMPARE(logs.changes(), 0);
    if (model == 549 && fault != Fault::Garbage) // a tick ends at the first channel that does not answer
        QCOMPARE(module.peer().requestCount("#011"), 0);
}

void tst_ZevedAdi::dropsInMidReplyAndReconnections()
{
    ModuleSimulator module(588);
    module.setInputs(0x3C);
    QVERIFY(module.start());
    GroupLogs logs(QStringLiteral("Drop"), QStringLiteral("DI588"), 8);
    auto run = startPlugin(QStringLiteral("Drop"), {module.moduleLine()});
    QVERIFY(run->isStarted());
    QVERIFY(waitUntil([&] { return logs.changes() == 8; }));

    // The link drops in the middle of a poll's reply, five times.
    for (int i = 1; i <= 5; ++i) {
        module.peer().setFault(Fault::DropMidReply, "@01", 1);
        QVERIFY(module.peer().waitForDisconnections(i));
        QVERIFY(module.peer().waitForConnections(i + 1));
    }
    // The first poll after the last reconnection reports every channel again.
    logs.clear();
    QVERIFY(waitUntil([&] { return logs.changes() == 8; }));
    for (int k = 0; k < 8; ++k)
        QCOMPARE(logs.at(k).count(), 1);

    // One poll timer and one link: at most one poll every 300 ms (a timer of
    // a former link would double that), no further connection. A busy
    // machine may poll less often.
    const qint64 from = module.peer().elapsedMs();
    QVERIFY(waitUntil([&] { return module.peer().elapsedMs() - from >= 2000; }, 5000));
    int polls = 0;
    for (const ScriptedPeer::Request &r : module.peer().requests("@01"))
        polls += r.ms >= from && r.ms < from + 2000 ? 1 : 0;
    QVERIFY2(polls >= 1 && polls <= 8, qPrintable(QString::number(polls)));
    QCOMPARE(module.peer().connectionCount(), 6);
    QCOMPARE(logs.changes(), 8);
}

void tst_ZevedAdi::outputChangesDuringAnOutage()
{
    ModuleSimulator module(588);
    QVERIFY(module.start());
    auto run = startPlugin(QStringLiteral("Outage"), {module.moduleLine()});
    QVERIFY(run->isStarted());
    QVERIFY(module.peer().waitForRequests("@01"));
    StatusLog status;
    const QString notConnected = QStringLiteral("is not connected");

    module.peer().setRefusing(true);
    // Written until the link knows it is down; the change is kept.
    QVERIFY(waitUntil([&] {
        write(QStringLiteral("Outage.DO588.1"), true);
        return status.count(StatusKind::Error, notConnected) == 1;
    }));
    write(QStringLiteral("Outage.DO588.2"), true);
    QCOMPARE(status.count(StatusKind::Error, notConnected), 1); // once an outage
    QVERIFY2(status.errors().first().contains(module.moduleLine()), qPrintable(status.errors().first()));

    module.peer().setRefusing(false);
    QVERIFY(module.peer().waitForConnections(2, 6000));
    QVERIFY(module.peer().waitForRequests("@01", module.peer().requestCount("@01") + 2));
    // Nothing went out by itself at the reconnection ...
    QCOMPARE(module.peer().requestCount("#"), 0);
    // ... the next output command carries the kept state.
    write(QStringLiteral("Outage.DO588.4"), true);
    QCOMPARE(bytesOf(module.peer().requests("#")), QVector<QByteArray>{"#010016\r"});
    QCOMPARE(module.outputs(), quint16(0x16));

    // The next outage is reported again.
    module.peer().setRefusing(true);
    QVERIFY(waitUntil([&] {
        write(QStringLiteral("Outage.DO588.5"), true);
        return status.count(StatusKind::Error, notConnected) == 2;
    }));
}

// The module stops for several connection attempts and comes back: one text
// when it is lost and one when it answers again, naming the instance and the
// module, and the inputs are fresh after it.
void tst_ZevedAdi::stoppedModuleIsToldOnceEachWay()
{
    ModuleSimulator module(588);
    module.setInputs(0x01);
    QVERIFY(module.start());
    StatusLog status;
    const OutageWatch told(status, QStringLiteral("Zevedadi"), QStringLiteral("Told"), "the module at " + module.moduleLine());
    ChangeLog input(QStringLiteral("Told.DI588.1"));
    auto run = startPlugin(QStringLiteral("Told"), {module.moduleLine()});
    QVERIFY(run->isStarted());
    QVERIFY(input.waitForCount(1));
    const QVariantList before = input.last().values;

    LogLines log(QStringLiteral("tarn.zevedadi"));
    module.peer().setRefusing(true);
    module.setInputs(0x02);
    QVERIFY2(told.waitForLost(5000), qPrintable(told.describe()));
    // An attempt more fails meanwhile.
    QVERIFY(log.waitFor(QStringLiteral("Zevedadi %1: cannot connect").arg(module.moduleLine())));
    QVERIFY2(told.lostCount() == 1 && told.backCount() == 0, qPrintable(told.describe()));
    module.peer().setRefusing(false);
    QVERIFY(input.waitFor([&](const Change &c) { return c.values != before; }, 6000));
    QVERIFY2(told.waitForBack(2000), qPrintable(told.describe()));
    settle(700);
    QVERIFY2(told.toldOnceEachWay(), qPrintable(told.describe()));
}

void tst_ZevedAdi::twoModuleLinesServeTheLast()
{
    ModuleSimulator earlier(588);
    ModuleSimulator served(538);
    QVERIFY(earlier.start());
    QVERIFY(served.start());
    StatusLog status;
    auto run = startPlugin(QStringLiteral("Two"), {earlier.moduleLine(), served.moduleLine()});
    QVERIFY(run->isStarted());
    QVERIFY(status.waitFor(StatusKind::Alarm, earlier.moduleLine()));
    QCOMPARE(status.alarms().size(), 1);
    QCOMPARE(status.count(StatusKind::Message, QStringLiteral("Zevedadi Started")), 1);

    QVERIFY(served.peer().waitForRequests("@01", 3));
    QCOMPARE(earlier.peer().connectionCount(), 0);
    QVERIFY(groupGlobal(QStringLiteral("Two"), QStringLiteral("DI538"), 8));
    QVERIFY(groupGlobal(QStringLiteral("Two"), QStringLiteral("DO538"), 4));

    // unload closes the link and lets every group go.
    run->stop();
    QVERIFY(served.peer().waitForDisconnections(1));
    QVERIFY(groupGlobal(QStringLiteral("Two"), QStringLiteral("DI538"), 8, false));
    QVERIFY(groupGlobal(QStringLiteral("Two"), QStringLiteral("DO538"), 4, false));
    served.peer().clearRequests();
    write(QStringLiteral("Two.DO538.1"), true);
    settle(100);
    QCOMPARE(served.peer().requestCount(), 0);
    QCOMPARE(served.peer().connectionCount(), 1);
    QCOMPARE(earlier.peer().connectionCount(), 0);
    QVERIFY(status.errors().isEmpty());
}

void tst_ZevedAdi::unknownModelStaysConnectedAndIdle()
{
    ModuleSimulator module(999);
    QVERIFY(module.start());
    auto run = startPlugin(QStringLiteral("Idle"), {module.moduleLine()});
    QVERIFY(run->isStarted());
    QVERIFY(module.peer().waitForRequests("$01M"));
    settle(1000); // more than three poll periods
    QCOMPARE(module.peer().requestCount(), 1);
    QCOMPARE(module.peer().openLinks(), 1);
    QCOMPARE(module.peer().connectionCount(), 1);
}

QTEST_GUILESS_MAIN(tst_ZevedAdi)
#include "tst_zevedadi.moc"
