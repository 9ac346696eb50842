// The Modbus client plugin run as the host runs it, against a pymodbus server
// on loopback (TCP) or on a pty pair (RTU), and against a scripted device
// that answers wrongly on purpose (modbustcpsim.h): what it publishes, what
// it writes, how it rides out a killed, paused or refusing server, replies
// that do not fit their request, a stream out of step and a flood of frames
// nobody asked for, what it says about bad configuration files, and how
// instances share the plugin object.
#include <QtTest>

#include <atomic>
#include <thread>

#include "changelog.h"
#include "loglines.h"
#include "modbuspeer.h"
#include "modbustcpsim.h"
#include "pluginrun.h"
#include "publicationregistration.h"
#include "ptypair.h"
#include "signalwaiter.h"
#include "stallprobe.h"
#include "tempdir.h"

using namespace tarntest;
using tarn::StatusKind;

// Runs the built plugin in the test's own process and judges it from outside: by its publications,
// its status texts, its log lines and what the Modbus peer records. init() gives a test function
// its name prefix, directory, server object and port. The function then starts a server, sets up
// its logs and only after that starts the plugin on a config file, so the first publication and
// the first error are caught. A log finds a block by the instance prefix plus the block's TAGNAME,
// and a page's write is played by an Update() with the tag "browser". The macro lets a Twist
// travel through the data tables.
Q_DECLARE_METATYPE(ModbusTcpSim::Twist)

namespace {

QString plugin()
{
    return PluginRun::pluginFile(QStringLiteral("Dunvale"));
}

// Builds one SUBSCRIPTION element. The chained arg() calls fill the lowest place markers still
// left, so their order has to follow %1 to %6. Texts go in without XML escaping, which is why
// extra can carry whole elements such as DATATYPE; it lands behind RW, inside the element.
QByteArray block(const QString &name, const QString &type, int address, int length, const QString &rw,
                 const QString &extra = QString())
{
    return QStringLiteral("<SUBSCRIPTION><TAGNAME>%1</TAGNAME><REGISTERTYPE>%2</REGISTERTYPE><ADDRESS>%3</ADDRESS>"
                          "<LENGTH>%4</LENGTH><RW>%5</RW>%6</SUBSCRIPTION>\n")
        .arg(name, type)
        .arg(address)
        .arg(length)
        .arg(rw, extra)
        .toUtf8();
}

// The link speaks to unit 1 on loopback. The closing ModbusLink tag stands exactly once, and
// refusedBlocksLeaveTheOthersWorking() replaces it to slip in another element.
QByteArray tcpFile(quint16 port, const QByteArray &blocks)
{
    return "<ModbusLink>\n<CONNTYPE>TCP</CONNTYPE><PORT>127.0.0.1:" + QByteArray::number(port)
           + "</PORT><SVRADDRESS>1</SVRADDRESS>\n<SUBLIST>\n" + blocks + "</SUBLIST>\n</ModbusLink>\n";
}

// The blocks of the main fixture and the server values behind them.
QByteArray mainBlocks()
{
    // LENGTH counts values, not registers: Wide has LENGTH 2 as int32 and so covers registers 20
    // to 23, and Floats has LENGTH 1 as float32 and covers 30 and 31. Inputs and InRegs carry RW
    // on purpose, for the test that they are still not written.
    return block("Coils", "COILS", 0, 4, "RW") + block("Inputs", "DI", 0, 3, "RW")
           + block("InRegs", "INREG", 0, 3, "RW") + block("Holding", "HOLDREG", 10, 4, "RW")
           + block("Wide", "HOLDREG", 20, 2, "RW",
                   "<DATATYPE>int32</DATATYPE><LITTLEENDIAN>1</LITTLEENDIAN><BYTESWAP>1</BYTESWAP>")
           + block("Floats", "HOLDREG", 30, 1, "R", "<DATATYPE>float32</DATATYPE>");
}

// Each entry is a kind, a first address and the values from there on. 772 and 258 are 0x0304 and
// 0x0102. 16672 is 0x4120, so registers 30 and 31 together hold 0x41200000, the float 10.0 with
// its high word first.
const QStringList mainValues{"co 0 1 0 1 1", "di 0 1 1 0", "ir 0 65535 2 3", "hr 10 1 2 3 4",
                             "hr 20 772 258", "hr 30 16672 0"};

QVariantList ints(std::initializer_list<int> values)
{
    QVariantList out;
    for (int v : values)
        out << v;
    return out;
}

// A first publication of the block with "SELF" over its whole length.
bool publishedWhole(const ChangeLog &log, int length, int withinMs)
{
    // The tag tells the plugin's publications from a page's, whose tag here is "browser". The
    // count is in values: Wide passes with length 2 although it spans four registers.
    return log.waitFor([&](const Change &c) { return c.tag == "SELF" && c.index == 0 && c.count == length; },
                       withinMs);
}

} // namespace

// QtTest runs the private slots by name: init() and cleanup() around each test function, and once
// more for each row of a function that has a _data partner. State shared between the helpers lives
// in the members, which init() sets anew; servers, logs and plugin runs that only one test needs
// are locals of that test.
class tst_Dunvale : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void publishesEveryKindOfBlockOncePerChange();
    void writesOnlyChangesFromOthersInsideTheBlock();
    void killedServerIsFoundAgainAfterItsRestart();
    void pausedServerGetsNoBurstOfReads();
    void refusedReadsAndWritesAreToldApart();
    void badFilesAreToldAndGoodBlocksServed_data();
    void badFilesAreToldAndGoodBlocksServed();
    void refusedBlocksLeaveTheOthersWorking();
    void oneInstancePerPluginObject();
    void rtuOverASerialLine();
    void refusedRepliesPublishNothing_data();
    void refusedRepliesPublishNothing();
    void linkOutOfStepIsOpenedAgain_data();
    void linkOutOfStepIsOpenedAgain();
    void floodOfUnaskedFramesKeepsTheLoopTurning();
    void rtuLineWithoutRepliesIsOpenedAgain();
    void serialPortRemovedWhileOpenIsOpenedAgain();
    void holdingIsWrittenAndReadOnlyBlocksSaySoOnce();
    void failedInstanceLeavesThePluginToTheNext();
    void twoDevicesFromTwoCopiesOfThePlugin();

private:
    // Starts the server with values and the plugin on a file of blocks.
    void startBoth(const QByteArray &blocks, const QStringList &values = mainValues);
    // Uses the port init() chose, so the file written by startPlugin() points at the same server.
    void startServer(const QStringList &values);
    void startPlugin(const QByteArray &blocks);

    // The publication name of a block of this test function's instance.
    QString name(const QString &block) const { return m_prefix + block; }

    // The instance name given to the plugin, with a dot at its end. The plugin puts it straight in
    // front of a TAGNAME, so name() can rebuild a publication name by joining the two.
    QString m_prefix;
    std::unique_ptr<TempDir> m_dir;
    // Made by init() but not started. Tests against a ModbusTcpSim or with a file that cannot be
    // used leave it idle.
    std::unique_ptr<ModbusServerPeer> m_server;
    // Filled by startPlugin() only. Tests that need another instance name, file or plugin copy
    // hold a PluginRun of their own, which ends with the function and so before cleanup().
    std::unique_ptr<PluginRun> m_plugin;
    // The port written into the config file. A test that uses a ModbusTcpSim has to put the
    // simulator's port here before it calls startPlugin().
    quint16 m_port = 0;
};

void tst_Dunvale::init()
{
    // Publications outlive instances: each test function has names of its own.
    m_prefix = QString::fromLatin1(QTest::currentTestFunction());
    // A row's tag becomes part of the prefix, with blanks turned into underscores: the row "no
    // reply" of linkOutOfStepIsOpenedAgain gives "linkOutOfStepIsOpenedAgain.no_reply.". Without
    // the tag, two rows of one function would share publications.
    if (QTest::currentDataTag())
        m_prefix += QLatin1Char('.') + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_'));
    m_prefix += QLatin1Char('.');
    m_dir.reset(new TempDir);
    m_server.reset(new ModbusServerPeer);
    // Chosen before anything listens on it, because the server and the config file both need the
    // number, and a server restarted within a test has to come back on the same one.
    m_port = freePort();
}

void tst_Dunvale::cleanup()
{
    // The plugin goes before its server, so that it does not take the teardown for a lost device,
    // and the directory with its config file goes last. Locals of the test function, a
    // ModbusTcpSim among them, are already gone at this point.
    m_plugin.reset();
    m_server.reset();
    m_dir.reset();
}

void tst_Dunvale::startBoth(const QByteArray &blocks, const QStringList &values)
{
    startServer(values);
    startPlugin(blocks);
}

// A failed check here returns from this helper only. QtTest marks the test as failed, but the
// calling test function runs on to its own next check.
void tst_Dunvale::startServer(const QStringList &values)
{
    QVERIFY2(m_server->startTcp(m_port, values), qPrintable(m_server->errorString()));
}

void tst_Dunvale::startPlugin(const QByteArray &blocks)
{
    // m_port is read here, when the file is written; setting it later has no effect on the running
    // plugin.
    const QString path = m_dir->write(QStringLiteral("link.xml"), tcpFile(m_port, blocks));
    m_plugin.reset(new PluginRun(m_prefix, plugin(), {"CONFIG=" + path}));
    QVERIFY2(m_plugin->isStarted(), qPrintable(m_plugin->errorString()));
}

void tst_Dunvale::publishesEveryKindOfBlockOncePerChange()
{
    // The server has to answer before the plugin's first poll, since the first publications are
    // held to a limit of 2000 ms from the start.
    startServer(mainValues);
    StatusLog status;
    // The logs' clocks start with the plugin.
    ChangeLog coils(name("Coils")), inputs(name("Inputs")), inRegs(name("InRegs")), holding(name("Holding")),
        wide(name("Wide")), floats(name("Floats"));
    startPlugin(mainBlocks());

    // Registers without a DATATYPE come out as signed 16-bit values, so the 65535 in InRegs is
    // expected as -1. Wide's second value comes from registers 22 and 23, for which the server was
    // given nothing, hence 0.
    const QVector<QPair<ChangeLog *, QVariantList>> expected{
        {&coils, ints({1, 0, 1, 1})},
        {&inputs, ints({1, 1, 0})},
        {&inRegs, ints({-1, 2, 3})},
        {&holding, ints({1, 2, 3, 4})},
        // Registers 0304 0102 with both orders set are 01 02 03 04.
        {&wide, ints({0x01020304, 0})},
        {&floats, QVariantList{QVariant(10.0f)}},
    };
    for (const auto &e : expected) {
        // The wait is 500 ms longer than the limit, so that a publication that is a little late
        // still arrives and the check on c.ms reports its real time instead of a bare timeout.
        QVERIFY(publishedWhole(*e.first, e.second.size(), 2000 + 500));
        const Change c = e.first->changes().at(0);
        QVERIFY2(c.ms <= 2000, qPrintable(QString::number(c.ms)));
        QCOMPARE(c.values, e.second);
    }
    // Comparing variants converts between number types, so a double of 10.0 would have passed
    // above. This pins the published type itself.
    QCOMPARE(int(floats.last().values.at(0).userType()), int(QMetaType::Float));

    // One change in the device: one notification of its whole block.
    m_server->set(QStringLiteral("hr 11 7"));
    // Register 11 is the second of the block that starts at 10, so only the value at index 1
    // differs; the notification still has to start at index 0 and carry four values.
    QVERIFY(holding.waitForCount(2, 20000));
    QCOMPARE(holding.last().values, ints({1, 7, 3, 4}));
    QCOMPARE(holding.last().index, 0);
    QCOMPARE(holding.last().count, 4);
    // Polls that find nothing new publish nothing.
    settle(2200);
    QCOMPARE(holding.count(), 2);
    for (const auto &e : expected) {
        if (e.first != &holding)
            QCOMPARE(e.first->count(), 1);
    }
    QVERIFY2(status.errors().isEmpty(), qPrintable(status.errors().join('\n')));
    QVERIFY(status.messages().isEmpty());
}

void tst_Dunvale::writesOnlyChangesFromOthersInsideTheBlock()
{
    StatusLog status;
    ChangeLog coils(name("Coils")), inputs(name("Inputs")), inRegs(name("InRegs")), holding(name("Holding")),
        wide(name("Wide"));
    startBoth(mainBlocks());
    QVERIFY(publishedWhole(holding, 4, 20000));
    QVERIFY(publishedWhole(coils, 4, 20000));
    // Requests of the start-up phase are of no interest. From here on the list of "wrote" lines is
    // compared as a whole, so a write too many fails the test as surely as one that does not come.
    m_server->clearLog();
    // Updates made through the log's own subscription reach the plugin as a change from someone
    // else, provided the tag is not "SELF".
    Subscription &page = holding.subscription();

    // Its own tag, in any case, is not written; a page's change is.
    page.Update(QVariant(1234), 1, QVariant("SELF"));
    page.Update(QVariant(99), 2, QVariant("self"));
    // The page's write comes last on purpose: once it shows up in the server's log, a wrongly sent
    // 1234 or 99 would stand in front of it and break the list comparison.
    page.Update(QVariant(5555), 0, QVariant("browser"));
    QVERIFY(m_server->waitForLog(QStringLiteral("wrote hr 10 5555")));
    QCOMPARE(m_server->linesStarting(QStringLiteral("wrote")), QStringList{"wrote hr 10 5555"});

    // An index at LENGTH sends nothing; a change past the end only what is inside.
    page.Update(QVariant(1), 4, QVariant("browser"));
    // Valid indexes are 0 to 3. Of the three values from index 3 on, only 7 fits and goes to
    // register 10 + 3 = 13; 8 and 9 would belong to registers 14 and 15, outside the block, and
    // are dropped.
    page.Update(ZentVArray{7, 8, 9}, 3, QVariant("browser"));
    QVERIFY(m_server->waitForLog(QStringLiteral("wrote hr 13")));
    QCOMPARE(m_server->linesStarting(QStringLiteral("wrote")), (QStringList{"wrote hr 10 5555", "wrote hr 13 7"}));

    // Input blocks are read only, whatever their RW text, and say so once;
    // a coil takes 1 for 5, 0 for -1.
    inRegs.subscription().Update(QVariant(5), 0, QVariant("browser"));
    inputs.subscription().Update(QVariant(1), 0, QVariant("browser"));
    inRegs.subscription().Update(QVariant(6), 1, QVariant("browser"));
    coils.subscription().Update(ZentVArray{5, -1}, 0, QVariant("browser"));
    QVERIFY(m_server->waitForLog(QStringLiteral("wrote co 0")));
    QVERIFY(m_server->hasLine(QStringLiteral("wrote co 0 1 0")));
    // Both blocks have "RW" in the file, so the refusal comes from the register type. The texts
    // stand in the order of the first refused write to each block; the second write to InRegs adds
    // none.
    const QStringList readOnly{
        QStringLiteral("Modbus write to \"%1\" not sent: the block reads input registers, which cannot be written")
            .arg(name("InRegs")),
        QStringLiteral("Modbus write to \"%1\" not sent: the block reads discrete inputs, which cannot be written")
            .arg(name("Inputs"))};

    // A 32-bit value with both orders set: 01 02 03 04 goes out as 0304 0102.
    wide.subscription().Update(QVariant(0x01020304), 0, QVariant("browser"));
    QVERIFY(m_server->waitForLog(QStringLiteral("wrote hr 20")));
    QVERIFY(m_server->hasLine(QStringLiteral("wrote hr 20 772 258")));

    // The four are hr 10, hr 13, co 0 and hr 20. The two coils went out as one write, and so did
    // the two registers of the 32-bit value.
    QCOMPARE(m_server->linesStarting(QStringLiteral("wrote")).size(), 4);
    QCOMPARE(status.errors(), readOnly);
}

void tst_Dunvale::killedServerIsFoundAgainAfterItsRestart()
{
    ChangeLog holding(name("Holding"));
    startBoth(block("Holding", "HOLDREG", 10, 4, "R"));
    QVERIFY(publishedWhole(holding, 4, 20000));

    m_server->kill();
    // With the log emptied, the count of 0 after 3 s shows that losing the server publishes
    // nothing, neither zeros nor the old values again.
    holding.clear();
    settle(3000);
    QCOMPARE(holding.count(), 0);

    // Same port, other values: 41 to 44 can only come from the restarted server, so seeing them
    // proves a new connection and a fresh read.
    m_server->setCommand(TestPeer::python(), {modbusPeerScript("modbus_server.py"), "--port", QString::number(m_port),
                                              "--set", "hr 10 41 42 43 44"});
    QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
    const qint64 restarted = holding.elapsedMs();
    // The plugin tries a lost device every 5 s, so the 10 s allowed leave room for two tries. The
    // extra second of waiting lets a late return be reported with its time.
    QVERIFY(holding.waitFor([](const Change &c) { return c.values == ints({41, 42, 43, 44}); }, 11000));
    const qint64 after = holding.last().ms - restarted;
    QVERIFY2(after <= 10000, qPrintable(QString::number(after)));
    // The return publishes the block once, not once per try or per poll.
    QCOMPARE(holding.count(), 1);
}

void tst_Dunvale::pausedServerGetsNoBurstOfReads()
{
    ChangeLog holding(name("Holding")), coils(name("Coils"));
    startBoth(block("Holding", "HOLDREG", 10, 4, "R") + block("Coils", "COILS", 0, 4, "R"));
    QVERIFY(publishedWhole(holding, 4, 20000));
    QVERIFY(publishedWhole(coils, 4, 20000));

    // Several polls fall into the pause.
    m_server->pause();
    settle(3500);
    // Cleared while the server still stands. Reads that piled up during the pause are logged as
    // soon as it wakes, so clearing after resume() could wipe out the very burst this test looks
    // for.
    m_server->clearLog();
    m_server->resume();
    settle(1000);
    // One read per block may have been waiting or may follow within the second. Reads sent on
    // every poll of the 3.5 s pause would show up here as several.
    QVERIFY2(m_server->requests("hr", 10) <= 1, qPrintable(m_server->log().join('\n')));
    QVERIFY2(m_server->requests("co", 0) <= 1, qPrintable(m_server->log().join('\n')));

    // And the blocks read again.
    m_server->set(QStringLiteral("hr 10 9"));
    QVERIFY(holding.waitFor([](const Change &c) { return c.values.value(0) == 9; }, 10000));
}

void tst_Dunvale::refusedReadsAndWritesAreToldApart()
{
    StatusLog status;
    ChangeLog holding(name("Holding")), beyond(name("Beyond")), writeOnly(name("WriteOnly"));
    // Three blocks with three fates: Holding works, Beyond is read and refused, and WriteOnly has
    // no R, so the plugin asks nothing of it until a page writes.
    startBoth(block("Holding", "HOLDREG", 10, 4, "RW") + block("Beyond", "HOLDREG", 500, 2, "R")
              + block("WriteOnly", "HOLDREG", 600, 2, "W"));
    QVERIFY(publishedWhole(holding, 4, 20000));

    // The server answers the block beyond its registers with exception 02:
    // nothing is published for it while the others go on.
    m_server->set(QStringLiteral("hr 12 33"));
    QVERIFY(holding.waitFor([](const Change &c) { return c.values.value(2) == 33; }, 20000));
    // The refused block is asked again on the next rounds, not dropped.
    QVERIFY(waitUntil([&] { return m_server->requests("hr", 500) >= 2; }, 20000));
    QCOMPARE(beyond.count(), 0);

    // A write the device refuses is said once in "Errors" and not sent again.
    writeOnly.subscription().Update(QVariant(1), 0, QVariant("browser"));
    const QString text = QStringLiteral("Modbus write to \"%1\" failed, the device did not take the value: ").arg(name("WriteOnly"));
    QVERIFY(status.waitFor(StatusKind::Error, text));
    QVERIFY2(status.errors().at(0).endsWith(QLatin1String("(Modbus exception 0x02)")), qPrintable(status.errors().at(0)));
    // Counts requests of any sort to address 600. Exactly one means that the refused write was not
    // repeated and also that the "W" block is not polled.
    QCOMPARE(m_server->requests("hr", 600), 1);
    // Index 1 of the block at 600 is register 601. A refusal does not close the block for writing:
    // a new value is still sent, and this one is refused too.
    writeOnly.subscription().Update(QVariant(2), 1, QVariant("browser"));
    QVERIFY(m_server->waitForLog(QStringLiteral("request hr 601 1")));
    // A good write after it, answered in order: the refused one is handled by then.
    holding.subscription().Update(QVariant(8), 0, QVariant("browser"));
    QVERIFY(m_server->waitForLog(QStringLiteral("wrote hr 10 8")));
    settle(300);
    // Two writes were refused, at 600 and at 601, but the block's failure is told once.
    QCOMPARE(status.count(StatusKind::Error, text), 1);
    QCOMPARE(m_server->requests("hr", 600), 1);
    QCOMPARE(m_server->requests("hr", 601), 1);
}

void tst_Dunvale::badFilesAreToldAndGoodBlocksServed_data()
{
    // The lines handed to the plugin as its settings; an empty list means that it gets no CONFIG
    // line at all.
    QTest::addColumn<QStringList>("lines"); // "%1": the file's path
    QTest::addColumn<QByteArray>("content"); // null: no file
    // Only the start of the message is compared, so the "not XML" row can stop at the colon and
    // leave the parser's own wording open.
    QTest::addColumn<QString>("error");
    const QString notStarted = QStringLiteral("Dunvale instance \"Bad.\" is not started: ");
    QTest::newRow("no CONFIG line") << QStringList{} << QByteArray() << "Cannot Found Modbus Config File";
    QTest::newRow("missing file") << QStringList{"CONFIG=%1"} << QByteArray()
                                  << notStarted + "Modbus config file \"%1\" cannot be read: No such file or directory";
    QTest::newRow("not XML") << QStringList{"CONFIG=%1"} << QByteArray("CONNTYPE=TCP")
                             << notStarted + "Modbus config file \"%1\" is not valid XML: ";
    QTest::newRow("no CONNTYPE") << QStringList{"CONFIG=%1"} << QByteArray("<ModbusLink><PORT>x</PORT></ModbusLink>")
                                 << notStarted + "Modbus config file \"%1\" names no CONNTYPE";
    // Settings that cannot work are told, not left to the debug log.
    QTest::newRow("TCP without PORT") << QStringList{"CONFIG=%1"}
                                      << QByteArray("<ModbusLink><CONNTYPE>TCP</CONNTYPE></ModbusLink>")
                                      << notStarted + "PORT \"\" of Modbus config file \"%1\" names no host and port "
                                                      "to connect to";
    // 70000 is above 65535, the highest TCP port, so the text splits into host and number but
    // still names nothing to connect to.
    QTest::newRow("TCP port out of range")
        << QStringList{"CONFIG=%1"}
        << QByteArray("<ModbusLink><CONNTYPE>TCP</CONNTYPE><PORT>127.0.0.1:70000</PORT></ModbusLink>")
        << notStarted + "PORT \"127.0.0.1:70000\" of Modbus config file \"%1\" names no host and port to connect to";
    // A PORT of a single blank counts as none.
    QTest::newRow("RTU without PORT") << QStringList{"CONFIG=%1"}
                                      << QByteArray("<ModbusLink><CONNTYPE>RTU</CONNTYPE><PORT> </PORT></ModbusLink>")
                                      << notStarted + "Modbus config file \"%1\" names no serial PORT";
}

void tst_Dunvale::badFilesAreToldAndGoodBlocksServed()
{
    QFETCH(QStringList, lines);
    QFETCH(QByteArray, content);
    QFETCH(QString, error);
    StatusLog status;
    // A null content, unlike an empty one, writes no file: filePath() only names a place in the
    // directory where nothing exists.
    const QString path = content.isNull() ? m_dir->filePath(QStringLiteral("none.xml"))
                                          : m_dir->write(QStringLiteral("link.xml"), content);
    for (QString &line : lines)
        line.replace(QLatin1String("%1"), path);
    PluginRun run(QStringLiteral("Bad."), plugin(), lines);
    // isStarted() holds even for a file that cannot be used, as the plugin itself was loaded and
    // run. That the instance did not start shows in startFailed(), checked below.
    QVERIFY(run.isStarted());
    // Checked without waiting: the error is told while the instance is being started, before the
    // PluginRun constructor returns.
    QCOMPARE(status.errors().size(), 1);
    error.replace(QLatin1String("%1"), path);
    QVERIFY2(status.errors().at(0).startsWith(error), qPrintable(status.errors().at(0)));
    // The instance did not start and holds nothing: the host can tell.
    QVERIFY(run.loader().startFailed());
}

void tst_Dunvale::refusedBlocksLeaveTheOthersWorking()
{
    StatusLog status;
    ChangeLog good(name("Good"));
    QVERIFY2(m_server->startTcp(m_port, {"hr 0 5 6"}), qPrintable(m_server->errorString()));
    // The fourth element has neither TAGNAME nor REGISTERTYPE. The good block stands last, so it
    // is served only if the refusals before it do not end the reading of the file.
    const QByteArray blocks = block("Zero", "HOLDREG", 0, 0, "R") + block("Negative", "HOLDREG", -1, 2, "R")
                              + block("TooMany", "HOLDREG", 0, 126, "R")
                              + "<SUBSCRIPTION><ADDRESS>0</ADDRESS><LENGTH>1</LENGTH></SUBSCRIPTION>"
                              + block("Good", "HOLDREG", 0, 2, "R");
    // Puts a second CONNTYPE behind the SUBLIST. The first one, TCP, stays in force, which the
    // reading of "Good" over TCP confirms.
    const QString path = m_dir->write(QStringLiteral("link.xml"),
                                      tcpFile(m_port, blocks).replace("</ModbusLink>", "<CONNTYPE>RTU</CONNTYPE></ModbusLink>"));
    PluginRun run(m_prefix, plugin(), {"CONFIG=" + path});
    const QString file = QStringLiteral("Modbus config file \"%1\": ").arg(path);
    // One message per refused block, in file order. A block without a name is told by its place,
    // counted from 1 with the refused ones included, and several reasons for one block share a
    // message. 126 registers are one more than the 125 a read request carries.
    QCOMPARE(status.errors(),
             (QStringList{file + "block \"Zero\" refused: LENGTH 0 is below 1",
                          file + "block \"Negative\" refused: ADDRESS -1 is below 0",
                          file + "block \"TooMany\" refused: its 126 registers are more than one read request carries (125)",
                          file + "block 4 refused: no TAGNAME; no REGISTERTYPE",
                          file + "a second CONNTYPE (\"RTU\") is ignored, one file serves one device"}));
    QVERIFY(publishedWhole(good, 2, 20000));
    QCOMPARE(good.last().values, ints({5, 6}));
    // A refused block does not even leave an empty publication behind that a page could subscribe
    // to.
    for (const QString refused : {"Zero", "Negative", "TooMany"})
        QVERIFY2(!GetAllPublicationNames().contains(name(refused)), qPrintable(refused));
}

void tst_Dunvale::oneInstancePerPluginObject()
{
    StatusLog status;
    ChangeLog holding("SModbusLink.Holding");
    QVERIFY2(m_server->startTcp(m_port, {"hr 10 1 2 3 4"}), qPrintable(m_server->errorString()));
    const QString path = m_dir->write(QStringLiteral("link.xml"), tcpFile(m_port, block("Holding", "HOLDREG", 10, 4, "R")));
    // Without an instance name the names start with "SModbusLink.".
    PluginRun first(QString(), plugin(), {"CONFIG=" + path});
    QVERIFY(publishedWhole(holding, 4, 20000));
    {
        // Loading the same file again yields the same plugin object, which is already busy with
        // the first instance. The refusal is told at once and names both instances, the running
        // one by its empty name.
        PluginRun second(QStringLiteral("Other."), plugin(), {"CONFIG=" + path});
        QCOMPARE(status.errors(),
                 QStringList{"Dunvale: instance \"Other.\" is not started, the plugin already runs instance \"\""});
        QVERIFY(second.loader().startFailed());
        // The failure belongs to the second loader alone, although both share one plugin object.
        QVERIFY(!first.loader().startFailed());
    } // its unload leaves the first alone
    QVERIFY(!GetAllPublicationNames().contains(QStringLiteral("Other.Holding")));
    // A change made after the second instance was unloaded proves that the first still polls, not
    // just that its old values remain.
    m_server->set(QStringLiteral("hr 10 21"));
    QVERIFY(holding.waitFor([](const Change &c) { return c.values.value(0) == 21; }, 20000));
}

void tst_Dunvale::rtuOverASerialLine()
{
    PtyPair line;
    QVERIFY2(line.open(), qPrintable(line.errorString()));
    // The server sits on one end of the pair and the plugin opens the other. Unit 3 has to match
    // SVRADDRESS in the file below, or the server would not be the device addressed.
    QVERIFY2(m_server->startRtu(line.second(), 3, {"co 0 1 0 1", "hr 5 11 12"}), qPrintable(m_server->errorString()));
    StatusLog status;
    ChangeLog coils("Rtu.Coils"), holding("Rtu.Holding");
    const QByteArray content = "<ModbusLink><CONNTYPE>RTU</CONNTYPE><PORT>" + line.first().toUtf8()
                               + "</PORT><BAUDRATE>9600</BAUDRATE><PARITY>None</PARITY><DATABITS>8</DATABITS>"
                                 "<STOPBITS>1</STOPBITS><SVRADDRESS>3</SVRADDRESS><SUBLIST>"
                               + block("Coils", "COILS", 0, 3, "RW") + block("Holding", "HOLDREG", 5, 2, "RW")
                               + "</SUBLIST></ModbusLink>";
    PluginRun run(QStringLiteral("Rtu."), plugin(), {"CONFIG=" + m_dir->write("rtu.xml", content)});
    QVERIFY(publishedWhole(coils, 3, 5000));
    QVERIFY(publishedWhole(holding, 2, 5000));
    QCOMPARE(coils.last().values, ints({1, 0, 1}));
    QCOMPARE(holding.last().values, ints({11, 12}));

    coils.subscription().Update(QVariant(0), 0, QVariant("browser"));
    // Index 1 of the block that starts at register 5 is register 6, hence the "wrote hr 6 99"
    // awaited below.
    holding.subscription().Update(QVariant(99), 1, QVariant("browser"));
    QVERIFY(m_server->waitForLog(QStringLiteral("wrote co 0 0")));
    QVERIFY(m_server->waitForLog(QStringLiteral("wrote hr 6 99")));
    QVERIFY2(status.errors().isEmpty(), qPrintable(status.errors().join('\n')));
}

void tst_Dunvale::refusedRepliesPublishNothing_data()
{
    // The column type is what the plugin asks for, twist is how the simulator spoils its answer:
    // with the function code of another kind of data, or with the right one and too few values.
    QTest::addColumn<QString>("type");
    QTest::addColumn<ModbusTcpSim::Twist>("twist");
    QTest::newRow("holding registers for coils") << "COILS" << ModbusTcpSim::Twist::RegistersForBits;
    QTest::newRow("coils for holding registers") << "HOLDREG" << ModbusTcpSim::Twist::BitsForRegisters;
    QTest::newRow("input registers for holding registers") << "HOLDREG" << ModbusTcpSim::Twist::OtherRegisterKind;
    QTest::newRow("discrete inputs for coils") << "COILS" << ModbusTcpSim::Twist::OtherRegisterKind;
    QTest::newRow("one register fewer") << "HOLDREG" << ModbusTcpSim::Twist::FewerValues;
    QTest::newRow("one byte of coils fewer") << "COILS" << ModbusTcpSim::Twist::FewerValues;
}

void tst_Dunvale::refusedRepliesPublishNothing()
{
    QFETCH(QString, type);
    QFETCH(ModbusTcpSim::Twist, twist);
    const bool bits = type == QLatin1String("COILS");
    ModbusTcpSim sim;
    QVERIFY(sim.start());
    m_port = sim.port();
    // Ten units make the short coil reply meaningful: coils are packed eight to a byte, so ten
    // need two bytes, and a reply with one byte fewer still holds eight coils that could be taken
    // for good.
    const QVector<quint16> before = bits ? QVector<quint16>{1, 0, 1, 1, 0, 0, 0, 0, 1, 0}
                                         : QVector<quint16>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // Differs from the first set in each of the ten places, so a publication that mixes old and
    // new values cannot pass for either.
    const QVector<quint16> after = bits ? QVector<quint16>{0, 1, 0, 0, 1, 1, 1, 1, 0, 1}
                                        : QVector<quint16>{11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    auto expected = [](const QVector<quint16> &units) {
        QVariantList out;
        for (quint16 u : units)
            out << int(u);
        return out;
    };
    bits ? sim.setCoils(10, before) : sim.setRegisters(10, before);
    LogLines log(QStringLiteral("tarn.dunvale"));
    StatusLog status;
    ChangeLog values(name("Block"));
    startPlugin(block("Block", type, 10, 10, "R"));
    QVERIFY(publishedWhole(values, 10, 20000));
    QCOMPARE(values.last().values, expected(before));

    // The next three replies are spoiled, then the simulator answers properly again by itself.
    sim.twist(twist, 3);
    QVERIFY(waitUntil([&] { return sim.twisted() == 3; }, 8000));
    // The device behaves from here on, with new values.
    const qint64 behaves = values.elapsedMs();
    bits ? sim.setCoils(10, after) : sim.setRegisters(10, after);
    QVERIFY(values.waitFor([&](const Change &c) { return c.values == expected(after); }, 11000));
    QVERIFY2(values.last().ms - behaves <= 10000, qPrintable(QString::number(values.last().ms - behaves)));
    // Nothing of the three bad replies reached the publication.
    QCOMPARE(values.count(), 2);
    // Refused replies go to the log only. The device did answer, so nothing may appear in
    // "Errors".
    QVERIFY2(log.count(QStringLiteral("Read response refused")) >= 3, qPrintable(log.lines().join('\n')));
    QVERIFY2(status.errors().isEmpty(), qPrintable(status.errors().join('\n')));
}

void tst_Dunvale::linkOutOfStepIsOpenedAgain_data()
{
    QTest::addColumn<ModbusTcpSim::Twist>("twist");
    QTest::addColumn<bool>("replyBehind"); // another block's reply follows the twisted one
    // The reason in brackets in the outage message. A proper reply with 4 registers has 1 byte of
    // function code, 1 of byte count and 8 of data, 10 in all; a length 4 too high makes it 14,
    // filled up with the start of the reply behind it.
    QTest::addColumn<QString>("why");
    // The missing 4 bytes come from the next reply: that frame's length does
    // not fit its function code.
    QTest::newRow("MBAP length 4 bytes too long, a reply behind it")
        << ModbusTcpSim::Twist::LongLength << true << "a reply of function 0x03 that is 14 bytes long, not 10";
    // Nothing more comes: the frame never ends.
    QTest::newRow("MBAP length 4 bytes too long") << ModbusTcpSim::Twist::LongLength << false
                                                  << "no reply within 1000 ms";
    QTest::newRow("no reply") << ModbusTcpSim::Twist::Silent << false << "no reply within 1000 ms";
}

void tst_Dunvale::linkOutOfStepIsOpenedAgain()
{
    QFETCH(ModbusTcpSim::Twist, twist);
    QFETCH(bool, replyBehind);
    QFETCH(QString, why);
    ModbusTcpSim sim;
    QVERIFY(sim.start());
    m_port = sim.port();
    sim.setRegisters(10, {1, 2, 3, 4});
    sim.setRegisters(20, {9, 9, 9, 9});
    StatusLog status;
    ChangeLog holding(name("Holding"));
    // Both blocks read on every poll, Holding first.
    startPlugin(block("Holding", "HOLDREG", 10, 4, "R") + (replyBehind ? block("Other", "HOLDREG", 20, 4, "R") : ""));
    QVERIFY(publishedWhole(holding, 4, 20000));

    // Spoils one reply, the one for address 10. The block at 20 is answered properly, which puts a
    // good frame right behind the bad one when replyBehind is set.
    sim.twist(twist, 1, 10);
    QVERIFY(waitUntil([&] { return sim.twisted() == 1; }, 5000));
    const qint64 bad = holding.elapsedMs();
    // New values set after the bad reply: publishing them takes a read over a link that works
    // again.
    sim.setRegisters(10, {5, 6, 7, 8});
    QVERIFY(holding.waitFor([](const Change &c) { return c.values == ints({5, 6, 7, 8}); }, 11000));
    QVERIFY2(holding.last().ms - bad <= 10000, qPrintable(QString::number(holding.last().ms - bad)));
    // The link it could no longer trust was dropped and opened again, once;
    // the outage and the return are told once each.
    QCOMPARE(sim.peer().connectionCount(), 2);
    const QString device = QStringLiteral("Dunvale instance \"%1\": the Modbus device at 127.0.0.1:%2 ")
                               .arg(m_prefix)
                               .arg(m_port);
    QVERIFY(status.waitFor(StatusKind::Message, device + "answers again"));
    // Leaves time for a repeated message to turn up, since the comparisons below demand exactly
    // one error and one return.
    settle(1500);
    QCOMPARE(status.errors(), QStringList{device + "does not answer (" + why + "); it is tried again every 5 s"});
    QCOMPARE(status.messages(), QStringList{device + "answers again"});
}

void tst_Dunvale::floodOfUnaskedFramesKeepsTheLoopTurning()
{
    ModbusTcpSim sim;
    QVERIFY(sim.start());
    m_port = sim.port();
    sim.setRegisters(10, {1, 2, 3, 4});
    StatusLog status;
    ChangeLog holding(name("Holding"));
    startPlugin(block("Holding", "HOLDREG", 10, 4, "R"));
    QVERIFY(publishedWhole(holding, 4, 20000));

    // 2 s of frames that answer no request, 44,000 every 200 ms (about
    // 220,000 a second), to every link open at the time; sent from a thread
    // of their own, so that a held event loop does not slow the flood.
    QVector<QByteArray> frames;
    // Built before the flood begins, so that the thread spends its time sending and not making
    // frames. Eight different buffers are used in turn and start over when the loop runs past the
    // eighth.
    for (quint32 seed = 1; seed <= 8; ++seed)
        frames << ModbusTcpSim::unaskedFrames(44000, seed);
    // Set up before the flood, so that its largest gap covers the flood and the recovery.
    StallProbe probe;
    // Written by the flood thread and read by the test's thread, hence atomic.
    std::atomic<bool> flooding{true};
    std::thread flood([&] {
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; clock.elapsed() < 2000; ++i) {
            sim.peer().send(frames.at(i % frames.size()));
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        flooding = false;
    });
    // The result is kept and checked only after join(). A failing QVERIFY returns from the
    // function, and destroying a std::thread that has not been joined ends the whole process; the
    // thread also uses this function's locals by reference.
    const bool ended = waitUntil([&] { return !flooding; }, 60000);
    flood.join();
    QVERIFY(ended);
    const qint64 calm = holding.elapsedMs();
    sim.setRegisters(10, {5, 6, 7, 8});
    // Kept as well, so that the event loop's gap is judged first: if the loop stood still, that is
    // reported rather than the values that came late because of it.
    const bool fresh = holding.waitFor([](const Change &c) { return c.values == ints({5, 6, 7, 8}); }, 11000);
    // The loop kept turning through the flood and until the values came back.
    const qint64 gap = probe.largestGapMs();
    QVERIFY2(gap < 1000, qPrintable(QStringLiteral("the event loop stood still for %1 ms").arg(gap)));
    QVERIFY(fresh);
    QVERIFY2(holding.last().ms - calm <= 10000, qPrintable(QString::number(holding.last().ms - calm)));
    // The link was dropped for the frames nobody asked for.
    QVERIFY(sim.peer().connectionCount() >= 2);
    QVERIFY2(status.count(StatusKind::Error, QStringLiteral("frames answered no request")) >= 1,
             qPrintable(status.errors().join('\n')));
}

void tst_Dunvale::rtuLineWithoutRepliesIsOpenedAgain()
{
    PtyPair line;
    QVERIFY2(line.open(), qPrintable(line.errorString()));
    // Three blocks of one register each make three separate requests, so a single round without
    // answers already gives the three silent reads the plugin waits for.
    QVERIFY2(m_server->startRtu(line.second(), 3, {"hr 0 1", "hr 1 2", "hr 2 3"}), qPrintable(m_server->errorString()));
    StatusLog status;
    LogLines log(QStringLiteral("tarn.dunvale"));
    ChangeLog a(name("A")), b(name("B")), c(name("C"));
    // Names no BAUDRATE, PARITY, DATABITS or STOPBITS, so the line has to open with the plugin's
    // own settings for them.
    const QByteArray content = "<ModbusLink><CONNTYPE>RTU</CONNTYPE><PORT>" + line.first().toUtf8()
                               + "</PORT><SVRADDRESS>3</SVRADDRESS><SUBLIST>" + block("A", "HOLDREG", 0, 1, "R")
                               + block("B", "HOLDREG", 1, 1, "R") + block("C", "HOLDREG", 2, 1, "R")
                               + "</SUBLIST></ModbusLink>";
    PluginRun run(m_prefix, plugin(), {"CONFIG=" + m_dir->write("rtu.xml", content)});
    QVERIFY(publishedWhole(a, 1, 5000));
    QVERIFY(publishedWhole(c, 1, 5000));

    // Three reads in a row without a reply: the line is closed and opened again.
    m_server->pause();
    const QString device = QStringLiteral("Dunvale instance \"%1\": the Modbus device at %2 ").arg(m_prefix, line.first());
    QVERIFY(status.waitFor(StatusKind::Error, device + "does not answer (no reply to 3 requests in a row)", 15000));
    QVERIFY(log.waitFor(QStringLiteral("Modbus RTU line %1 closed").arg(line.first())));
    m_server->resume();
    // Changed after the outage, so B can publish 22 only from a read made over the reopened line.
    m_server->set(QStringLiteral("hr 1 22"));
    QVERIFY(b.waitFor([](const Change &ch) { return ch.values == ints({22}); }, 15000));
    QVERIFY(status.waitFor(StatusKind::Message, device + "answers again"));
    settle(1500);
    QCOMPARE(status.errors().size(), 1);
    QCOMPARE(status.messages().size(), 1);
}

// The serial port vanishes while open (an unplugged USB adapter: the far
// end of the pseudo-terminal pair goes): the port is closed, told once, and
// tried every 5 s without keeping a core busy; once it is back the blocks
// read again and the return is told once.
void tst_Dunvale::serialPortRemovedWhileOpenIsOpenedAgain()
{
    PtyPair line;
    QVERIFY2(line.open(), qPrintable(line.errorString()));
    QVERIFY2(m_server->startRtu(line.second(), 3, {"hr 0 1 2"}), qPrintable(m_server->errorString()));
    StatusLog status;
    // Follows the lost and returned messages of this one device in the status log; made before the
    // plugin starts, so that it sees them from the first.
    const OutageWatch told(status, QStringLiteral("Dunvale"), m_prefix, "the Modbus device at " + line.first());
    LogLines log(QStringLiteral("tarn.dunvale"));
    ChangeLog holding(name("Holding"));
    const QByteArray content = "<ModbusLink><CONNTYPE>RTU</CONNTYPE><PORT>" + line.first().toUtf8()
                               + "</PORT><SVRADDRESS>3</SVRADDRESS><SUBLIST>" + block("Holding", "HOLDREG", 0, 2, "RW")
                               + "</SUBLIST></ModbusLink>";
    PluginRun run(m_prefix, plugin(), {"CONFIG=" + m_dir->write("rtu.xml", content)});
    QVERIFY(publishedWhole(holding, 2, 5000));
    QCOMPARE(holding.last().values, ints({1, 2}));

    line.close();
    m_server->stop();
    QVERIFY2(told.waitForLost(5000), qPrintable(told.describe()));
    QVERIFY2(status.errors().at(0).startsWith(told.lostStart() + "the serial port failed: "), qPrintable(told.describe()));
    QVERIFY(log.waitFor(QStringLiteral("Modbus RTU line %1 closed: the serial port failed").arg(line.first())));
    // A page's write while the port is gone is refused, told once, and starts
    // no busy loop either.
    holding.subscription().Update(QVariant(7), 0, QVariant("browser"));
    // Emptied so that the count of 0 below speaks for the outage alone.
    holding.clear();
    // The plugin runs in this process: below a tenth of a core over 5 s.
    const CpuUse use = cpuWhileSettling(5000);
    QVERIFY2(use.cpuMs * 10 < use.wallMs, qPrintable(use.text() + " while the port was gone"));
    QCOMPARE(holding.count(), 0);
    // Still one after the wait, so further tries at the absent port do not repeat the message.
    QCOMPARE(told.lostCount(), 1);
    QCOMPARE(status.count(StatusKind::Error, QStringLiteral("Modbus write to \"%1\" failed").arg(name("Holding"))), 1);

    // The plugin goes on trying the path it read from its file at the start, so the pair has to
    // come back under the same name for first(). The values 31 and 32 then show that the blocks
    // were read anew.
    QVERIFY2(line.open(), qPrintable(line.errorString()));
    QVERIFY2(m_server->startRtu(line.second(), 3, {"hr 0 31 32"}), qPrintable(m_server->errorString()));
    QVERIFY(holding.waitFor([](const Change &c) { return c.values == ints({31, 32}); }, 12000));
    QVERIFY2(told.waitForBack(5000), qPrintable(told.describe()));
    settle(1200);
    QVERIFY2(told.toldOnceEachWay(), qPrintable(told.describe()));
}

void tst_Dunvale::holdingIsWrittenAndReadOnlyBlocksSaySoOnce()
{
    StatusLog status;
    ChangeLog holding(name("Holding")), readOnly(name("ReadOnly"));
    // Discrete input 10 is 0, holding register 10 is 7.
    startBoth(block("Holding", "HOLDING", 10, 2, "RW") + block("ReadOnly", "HOLDREG", 20, 2, "R"),
              {"di 10 0 0", "hr 10 7 8", "hr 20 5 6"});
    QVERIFY(publishedWhole(holding, 2, 20000));
    QCOMPARE(holding.last().values, ints({7, 8}));
    QVERIFY(publishedWhole(readOnly, 2, 20000));

    m_server->clearLog();
    holding.subscription().Update(QVariant(70), 1, QVariant("browser"));
    readOnly.subscription().Update(QVariant(50), 0, QVariant("browser"));
    // The second write to the read-only block is refused as well but adds no message; the error
    // list below has to stay at one.
    readOnly.subscription().Update(QVariant(60), 1, QVariant("browser"));
    QVERIFY(m_server->waitForLog(QStringLiteral("wrote hr 11 70")));
    const QString text = QStringLiteral("Modbus write to \"%1\" not sent: the block's RW text \"R\" has no W")
                             .arg(name("ReadOnly"));
    QVERIFY(status.waitFor(StatusKind::Error, text));
    // The awaited write to register 11 was made before the two refused ones, so its arrival does
    // not rule out that they were sent. The pause gives them time to show.
    settle(300);
    QCOMPARE(status.errors(), QStringList{text});
    QCOMPARE(m_server->linesStarting(QStringLiteral("wrote")), QStringList{"wrote hr 11 70"});
}

void tst_Dunvale::failedInstanceLeavesThePluginToTheNext()
{
    StatusLog status;
    ChangeLog holding(QStringLiteral("Good.Holding"));
    QVERIFY2(m_server->startTcp(m_port, {"hr 10 1 2 3 4"}), qPrintable(m_server->errorString()));
    const QString good = m_dir->write(QStringLiteral("link.xml"), tcpFile(m_port, block("Holding", "HOLDREG", 10, 4, "R")));
    const QString missing = m_dir->filePath(QStringLiteral("missing.xml"));

    // Both runs use the same plugin object. The first fails on its file and must let go of the
    // object, otherwise the second would be turned away as in oneInstancePerPluginObject().
    PluginRun first(QStringLiteral("Missing."), plugin(), {"CONFIG=" + missing});
    PluginRun second(QStringLiteral("Good."), plugin(), {"CONFIG=" + good});
    QVERIFY(publishedWhole(holding, 4, 20000));
    QCOMPARE(holding.last().values, ints({1, 2, 3, 4}));
    QVERIFY(first.loader().startFailed());
    QVERIFY(!second.loader().startFailed());
    QCOMPARE(status.errors(),
             QStringList{QStringLiteral("Dunvale instance \"Missing.\" is not started: Modbus config file \"%1\" cannot "
                                        "be read: No such file or directory")
                             .arg(missing)});

    // Ending the failed instance leaves the good one serving.
    first.stop();
    // Stopping clears the failure mark of the loader.
    QVERIFY(!first.loader().startFailed());
    m_server->set(QStringLiteral("hr 10 9"));
    QVERIFY(holding.waitFor([](const Change &c) { return c.values.value(0) == 9; }, 20000));
}

void tst_Dunvale::twoDevicesFromTwoCopiesOfThePlugin()
{
    // One plugin object serves one instance; a copy of the plugin file is a
    // plugin object of its own.
    const QString copy = m_dir->filePath(QStringLiteral("libDunvaleLine2.so"));
    // Copied into the test's own directory, so the second library goes away with it.
    QVERIFY(QFile::copy(plugin(), copy));
    ModbusServerPeer other;
    const quint16 otherPort = freePort();
    QVERIFY2(m_server->startTcp(m_port, {"hr 10 1 2"}), qPrintable(m_server->errorString()));
    QVERIFY2(other.startTcp(otherPort, {"hr 10 3 4"}), qPrintable(other.errorString()));
    StatusLog status;
    ChangeLog line1(QStringLiteral("Line1.Holding")), line2(QStringLiteral("Line2.Holding"));
    // The same block text serves both files and only the ports differ. The values 1 2 and 3 4
    // therefore show whether each instance reads its own device.
    const QByteArray blocks = block("Holding", "HOLDREG", 10, 2, "R");
    PluginRun first(QStringLiteral("Line1."), plugin(), {"CONFIG=" + m_dir->write("line1.xml", tcpFile(m_port, blocks))});
    PluginRun second(QStringLiteral("Line2."), copy, {"CONFIG=" + m_dir->write("line2.xml", tcpFile(otherPort, blocks))});
    QVERIFY2(second.isStarted(), qPrintable(second.errorString()));
    // The condition the rest depends on: were the objects the same, the second instance would be
    // refused.
    QVERIFY(first.plugin() != second.plugin());
    QVERIFY(publishedWhole(line1, 2, 20000));
    QVERIFY(publishedWhole(line2, 2, 20000));
    QCOMPARE(line1.last().values, ints({1, 2}));
    QCOMPARE(line2.last().values, ints({3, 4}));
    QVERIFY2(status.errors().isEmpty(), qPrintable(status.errors().join('\n')));
}

// Provides main() with a QCoreApplication, enough for the event loop and without need of a
// display. The moc include below is required because the Q_OBJECT class is defined in this source
// file and not in a header.
QTEST_GUILESS_MAIN(tst_Dunvale)
#include "tst_dunvale.moc"
