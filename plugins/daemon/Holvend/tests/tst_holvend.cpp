// The Modbus server plugin run as the host runs it, with mbpoll and a
// pymodbus client as its clients: what they read of the publications, what
// their writes publish, the register map, who may connect, and the texts for
// bad files.
#include <QRegularExpression>
#include <QTcpServer>
#include <QtTest>

#include "changelog.h"
#include "loglines.h"
#include "modbuspeer.h"
#include "pluginrun.h"
#include "ptypair.h"
#include "signalwaiter.h"
#include "stallprobe.h"
#include "tempdir.h"

using namespace tarntest;
using tarn::StatusKind;

namespace {

QString plugin()
{
    return PluginRun::pluginFile(QStringLiteral("Holvend"));
}

// The extra text goes in as ready-made XML after LENGTH, and nothing is escaped, so names must not
// hold markup characters.
QByteArray block(const QString &name, int address, int length, const QString &extra = QString())
{
    return QStringLiteral("<SUBSCRIPTION><TAGNAME>%1</TAGNAME><ADDRESS>%2</ADDRESS><LENGTH>%3</LENGTH>%4"
                          "</SUBSCRIPTION>\n")
        .arg(name)
        .arg(address)
        .arg(length)
        .arg(extra)
        .toUtf8();
}

// CONNTYPE is written ahead of SUBLIST on purpose: a block that stands before it gets no server
// and would do nothing. The extra elements, such as CLIENTS, land between PORT and the list.
QByteArray tcpFile(const QString &port, const QByteArray &blocks, const QByteArray &more = QByteArray())
{
    return "<ModbusLink>\n<CONNTYPE>TCP</CONNTYPE><PORT>" + port.toUtf8() + "</PORT>" + more + "\n<SUBLIST>\n"
           + blocks + "</SUBLIST>\n</ModbusLink>\n";
}

// mbpoll, once; the values it printed ("[address]: value"), empty when it failed.
QList<int> mbpoll(const QStringList &connection, int address, int count, const QStringList &writeValues = {})
{
    // mbpoll wants its options before the device or host and the values to write after it, so the
    // last connection argument is held back and added once the options are complete. With "-0"
    // addresses count from 0, as in the link file.
    QStringList args = connection.mid(0, connection.size() - 1);
    args << "-0" << "-r" << QString::number(address);
    // Reading asks for a count and a single poll. When values are written, their number is the
    // count, so the count argument of this function is ignored.
    if (writeValues.isEmpty())
        args << "-c" << QString::number(count) << "-1";
    args << connection.last() << writeValues;
    QString out;
    QString err;
    // Events have to keep running while mbpoll waits, since the server it talks to lives in this
    // same process and could not answer a blocked test.
    const int status = runProgramWithEvents(QStringLiteral("mbpoll"), args, &out, &err, 20000);
    QList<int> values;
    if (status != 0) {
        qWarning().noquote() << "mbpoll" << args.join(' ') << "ended with" << status << err;
        return values;
    }
    // The first group is the address and the second the value; only the value is kept. Registers
    // are unsigned, so a published -2 is expected as 65534.
    const QRegularExpression line(QStringLiteral("^\\[(\\d+)\\]:\\s+(\\d+)"), QRegularExpression::MultilineOption);
    auto it = line.globalMatch(out);
    while (it.hasNext())
        values << it.next().captured(2).toInt();
    return values;
}

// mbpoll's connection arguments, the device or host last.
QStringList mbpollTcp(quint16 port, const QString &host = QStringLiteral("127.0.0.1"))
{
    return {"-m", "tcp", "-p", QString::number(port), host};
}

QVariantList ints(std::initializer_list<int> values)
{
    QVariantList out;
    for (int v : values)
        out << v;
    return out;
}

} // namespace

class tst_Holvend : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void clientsReadThePublicationsAndTheirChanges();
    void clientWritesPublishTheWholeBlockOnce();
    void float32InEveryOrderReadsRightThroughPymodbus_data();
    void float32InEveryOrderReadsRightThroughPymodbus();
    void mapEndsAtTheLastBlock_data();
    void mapEndsAtTheLastBlock();
    void listensOnItsAddressOnlyAndTakesOnlyItsClients();
    void badFilesAndAddresses_data();
    void badFilesAndAddresses();
    void oneInstancePerPluginObject();
    void failedInstanceLeavesThePluginToTheNext();
    void rtuOverASerialLine();
    void serialPortRemovedWhileOpenIsOpenedAgain();

private:
    // Gives the publication name that belongs to the current test, to be used both in the link
    // file and in the test's own subscriptions.
    QString name(const QString &block) const { return m_prefix + block; }
    // Writes the content as server.xml and runs the plugin on it as instance "Server", replacing
    // an earlier run.
    void start(const QByteArray &content);

    QString m_prefix;
    std::unique_ptr<TempDir> m_dir;
    // Holds the instance most tests talk to; tests that need several instances, or one that fails,
    // create their own PluginRun instead.
    std::unique_ptr<PluginRun> m_plugin;
    // A free port chosen anew for each test function and data row.
    quint16 m_port = 0;
};

void tst_Holvend::init()
{
    // Publications outlive instances: each test function has names of its own.
    m_prefix = QString::fromLatin1(QTest::currentTestFunction()) + QLatin1Char('.');
    // Data rows get separate names as well. The row "port taken" of badFilesAndAddresses gives the
    // prefix "badFilesAndAddresses.porttaken.", so values published by one row cannot satisfy
    // another.
    if (QTest::currentDataTag())
        m_prefix += QString::fromLatin1(QTest::currentDataTag()).remove(' ') + QLatin1Char('.');
    m_dir.reset(new TempDir);
    m_port = freePort();
}

void tst_Holvend::cleanup()
{
    // The instance is stopped before the directory with its link file is removed.
    m_plugin.reset();
    m_dir.reset();
}

void tst_Holvend::start(const QByteArray &content)
{
    const QString path = m_dir->write(QStringLiteral("server.xml"), content);
    m_plugin.reset(new PluginRun(QStringLiteral("Server"), plugin(), {"CONFIG=" + path}));
    // A failed check here leaves only this helper, not the calling test. It also does not prove
    // that the server serves: isStarted() is true for instances marked start-failed too, as
    // badFilesAndAddresses shows.
    QVERIFY2(m_plugin->isStarted(), qPrintable(m_plugin->errorString()));
}

void tst_Holvend::clientsReadThePublicationsAndTheirChanges()
{
    StatusLog status;
    Subscription speed(name("Speed"));
    Subscription counts(name("Counts"));
    // Published before the server exists, so these values can reach the registers only through the
    // copy made at its start. Speed has no DATATYPE and holds -2, which is register value 65534;
    // Counts is unsigned and keeps 65535 as it is.
    speed.Update(ZentVArray{5, -2, 300}, 0, QVariant("test"));
    counts.Update(ZentVArray{65535, 7}, 0, QVariant("test"));
    // Created before start(), because the line it has to catch is logged while the plugin loads.
    LogLines log(QStringLiteral("tarn.holvend"));
    start(tcpFile(QStringLiteral("127.0.0.1:%1").arg(m_port),
                  block(name("Speed"), 0, 3) + block(name("Counts"), 10, 2, "<DATATYPE>UINT</DATATYPE>")));
    QCOMPARE(log.lines(), QStringList{QStringLiteral("Holvend Server: listening on 127.0.0.1 port %1, clients from "
                                                     "loopback addresses")
                                          .arg(m_port)});

    // Values there at the start ("init").
    QCOMPARE(mbpoll(mbpollTcp(m_port), 0, 3), (QList<int>{5, 65534, 300}));
    QCOMPARE(mbpoll(mbpollTcp(m_port), 10, 2), (QList<int>{65535, 7}));
    // A page's change in the next read.
    speed.Update(QVariant(42), 1, QVariant("browser"));
    QCOMPARE(mbpoll(mbpollTcp(m_port), 0, 3), (QList<int>{5, 42, 300}));
    QVERIFY2(status.errors().isEmpty(), qPrintable(status.errors().join('\n')));
    QVERIFY(status.messages().isEmpty());
}

void tst_Holvend::clientWritesPublishTheWholeBlockOnce()
{
    Subscription(name("Speed")).Update(ZentVArray{1, 2, 3}, 0, QVariant("test"));
    // Both blocks are watched, so a write that reaches the wrong one is noticed.
    ChangeLog speed(name("Speed")), other(name("Other"));
    start(tcpFile(QStringLiteral("127.0.0.1:%1").arg(m_port), block(name("Speed"), 0, 3) + block(name("Other"), 10, 2)));
    QCOMPARE(mbpoll(mbpollTcp(m_port), 0, 3), (QList<int>{1, 2, 3}));
    // Drops the changes recorded during the start, when filling the registers can itself publish
    // the block as "SELF"; from here on the counts belong to the client's writes.
    speed.clear();
    other.clear();

    // One register is written, yet the change must carry all three values from index 0: the server
    // republishes the block, with 1 and 3 read back from the registers.
    QCOMPARE(modbusClient(m_port, {"write", "1", "77"}), QStringLiteral("written"));
    QVERIFY(speed.waitForCount(1));
    const Change c = speed.last();
    QCOMPARE(c.tag, QStringLiteral("SELF"));
    QCOMPARE(c.index, 0);
    QCOMPARE(c.count, 3);
    QCOMPARE(c.values, ints({1, 77, 3}));
    // Nothing is copied back into the registers, nothing published again.
    QCOMPARE(mbpoll(mbpollTcp(m_port), 0, 3), (QList<int>{1, 77, 3}));
    QCOMPARE(speed.count(), 1);

    // A write between the blocks publishes nothing.
    QCOMPARE(modbusClient(m_port, {"write", "5", "9"}), QStringLiteral("written"));
    // Register 5 belongs to no block, but the map runs from 0 to 11 (the second block is 10 and
    // 11), so the write is accepted and can be read back.
    QCOMPARE(mbpoll(mbpollTcp(m_port), 5, 1), QList<int>{9});
    // That nothing was published can be seen only after giving a wrong change time to arrive.
    settle(200);
    QCOMPARE(speed.count(), 1);
    QCOMPARE(other.count(), 0);
}

void tst_Holvend::float32InEveryOrderReadsRightThroughPymodbus_data()
{
    QTest::addColumn<int>("littleEndian");
    QTest::addColumn<int>("byteSwap");
    QTest::addColumn<QString>("byteOrder"); // pymodbus: order of the bytes in a register
    QTest::addColumn<QString>("wordOrder"); // pymodbus: order of the registers
    // The row names give the order in which the four bytes are sent, A being the most significant.
    // For -12.375, which is C1 46 00 00, the rows give the registers C146 0000, then 46C1 0000,
    // then 0000 46C1, then 0000 C146. LITTLEENDIAN alone therefore reverses all four bytes, and
    // BYTESWAP exchanges the two inside each register.
    QTest::newRow("A B C D") << 0 << 0 << "big" << "big";
    QTest::newRow("B A D C") << 0 << 1 << "little" << "big";
    QTest::newRow("D C B A") << 1 << 0 << "little" << "little";
    QTest::newRow("C D A B") << 1 << 1 << "big" << "little";
}

void tst_Holvend::float32InEveryOrderReadsRightThroughPymodbus()
{
    QFETCH(int, littleEndian);
    QFETCH(int, byteSwap);
    QFETCH(QString, byteOrder);
    QFETCH(QString, wordOrder);
    Subscription values(name("Floats"));
    // These numbers, and 0.25 below, are exact in 32-bit floats, so the client's printed text can
    // be compared without a tolerance.
    values.Update(ZentVArray{-12.375, 1.5e6}, 0, QVariant("test"));
    // Two floats at 20 take the registers 20 to 23, which is why the client asks for 2 floats and
    // not for 2 registers.
    start(tcpFile(QStringLiteral("127.0.0.1:%1").arg(m_port),
                  block(name("Floats"), 20, 2,
                        QStringLiteral("<DATATYPE>float32</DATATYPE><LITTLEENDIAN>%1</LITTLEENDIAN><BYTESWAP>%2"
                                       "</BYTESWAP>")
                            .arg(littleEndian)
                            .arg(byteSwap))));
    QCOMPARE(modbusClient(m_port, {"floats", "20", "2", byteOrder, wordOrder}), QStringLiteral("floats -12.375 1500000.0"));
    // Changes only the second float, registers 22 and 23. The first must still read -12.375, which
    // would fail if the value index were taken for a register offset.
    values.Update(QVariant(0.25), 1, QVariant("browser"));
    QCOMPARE(modbusClient(m_port, {"floats", "20", "2", byteOrder, wordOrder}), QStringLiteral("floats -12.375 0.25"));
}

void tst_Holvend::mapEndsAtTheLastBlock_data()
{
    QTest::addColumn<QByteArray>("blocks");
    QTest::addColumn<int>("last");
    // A covers 0 to 9. B starts at 100 and needs two registers for each of its 4 floats, so it
    // ends at 107; the registers 10 to 99 are a gap inside the map.
    QTest::newRow("108 registers") << block("A", 0, 10) + block("B", 100, 4, "<DATATYPE>float32</DATATYPE>") << 107;
    // One past the last register is 65536, which does not fit 16 bits.
    QTest::newRow("to the last address") << block("C", 65530, 3, "<DATATYPE>int32</DATATYPE>") << 65535;
}

void tst_Holvend::mapEndsAtTheLastBlock()
{
    QFETCH(QByteArray, blocks);
    QFETCH(int, last);
    // The prefix is put in here and not in the data function, because Qt Test builds the data rows
    // before init() has set it for them.
    start(tcpFile(QStringLiteral("127.0.0.1:%1").arg(m_port), blocks.replace("<TAGNAME>", "<TAGNAME>" + m_prefix.toUtf8())));
    QCOMPARE(modbusClient(m_port, {"read", QString::number(last), "1"}), QStringLiteral("registers 0"));
    // Address 65536 cannot be expressed in a Modbus request, so the step past the end is tried
    // only for the shorter map. Exception 2 is the protocol's "illegal data address".
    if (last < 65535)
        QCOMPARE(modbusClient(m_port, {"read", QString::number(last + 1), "1"}), QStringLiteral("exception 2"));
    // In the second row no block is anywhere near register 0; it is readable because the map
    // always begins there.
    QCOMPARE(modbusClient(m_port, {"read", "0", "1"}), QStringLiteral("registers 0"));
}

void tst_Holvend::listensOnItsAddressOnlyAndTakesOnlyItsClients()
{
    StatusLog status;
    LoopbackAddress own;
    QVERIFY(own.isValid());
    // The port has to be free on this test's own loopback address, so m_port, which was chosen
    // without naming that address, is not used.
    const quint16 port = freePort(own.address());
    Subscription(name("Speed")).Update(ZentVArray{4}, 0, QVariant("test"));
    LogLines log(QStringLiteral("tarn.holvend"));
    start(tcpFile(QStringLiteral("%1:%2").arg(own.text()).arg(port), block(name("Speed"), 0, 1),
                  "<CLIENTS>127.0.0.1, 127.0.0.3</CLIENTS>"));
    // The log says where it listens, as the gateway's does.
    QCOMPARE(log.lines(), QStringList{QStringLiteral("Holvend Server: listening on %1 port %2, clients from "
                                                     "127.0.0.1, 127.0.0.3")
                                          .arg(own.text())
                                          .arg(port)});
    QCOMPARE(modbusClient(port, {"read", "0", "1"}, own.text()), QStringLiteral("registers 4"));
    // Another loopback address: nothing listens there.
    QCOMPARE(modbusClient(port, {"read", "0", "1"}), QStringLiteral("failed no connection"));

    // A client from an address not in CLIENTS is closed, and said once.
    const QString refused = QStringLiteral("Modbus server refused a client from 127.0.0.2: not in CLIENTS");
    // The second round shows that the refusal is told once per address: the client is turned away
    // again, but the error list must not grow.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The last argument is the address the client connects from, which is what the server
        // compares with CLIENTS.
        const QString answer = modbusClient(port, {"read", "0", "1"}, own.text(), "127.0.0.2");
        QVERIFY2(answer.startsWith("failed"), qPrintable(answer));
        QCOMPARE(status.errors(), QStringList{refused});
    }
    // This entry follows a comma and a space in the file, so the connection also shows that
    // entries are trimmed. The refusal before it must not affect other addresses.
    QCOMPARE(modbusClient(port, {"read", "0", "1"}, own.text(), "127.0.0.3"), QStringLiteral("registers 4"));
    QCOMPARE(status.errors(), QStringList{refused});
}

void tst_Holvend::badFilesAndAddresses_data()
{
    QTest::addColumn<QStringList>("lines");  // "%1": the file's path
    QTest::addColumn<QByteArray>("content"); // null: no file; "PORT": a free port on 127.0.0.1
    QTest::addColumn<QStringList>("errors"); // "%1": the file's path, "PORT" the port, "%P" the names' prefix
    QTest::addColumn<bool>("serves");
    QTest::addColumn<bool>("portTaken"); // another program listens on the port
    // Carries the bare name "Speed"; the test function adds the prefix, which is not yet known
    // while the rows are built.
    const QByteArray speed = block("Speed", 0, 2);
    // Starts the first error in most failing rows. Where load() finds the fault, a general second
    // line follows; where configure() finds it, as for a bad listen address, the reason is the
    // only line.
    const QString notStarted = QStringLiteral("Holvend instance \"Server\" is not started: ");
    // A line without "=" names no file; it is told as no setting.
    QTest::newRow("no CONFIG line") << QStringList{"CONFIGURE"} << QByteArray()
                                    << QStringList{"Server: setting line \"CONFIGURE\" is not one of this plugin's "
                                                   "settings",
                                                   "Cannot Found Modbus Config File"}
                                    << false << false;
    // The null content makes the test leave the file unwritten, while its path is still passed in
    // CONFIG.
    QTest::newRow("missing file") << QStringList{"CONFIG=%1"} << QByteArray()
                                  << QStringList{notStarted + "Modbus config file \"%1\" cannot be read: No such file or "
                                                              "directory",
                                                 "Could not create Modbus server."}
                                  << false << false;
    QTest::newRow("not XML") << QStringList{"CONFIG=%1"} << QByteArray("PORT=1502")
                             << QStringList{notStarted + "Modbus config file \"%1\" is not valid XML: Start tag expected. "
                                                         "(line 1, column 1)",
                                            "Could not create Modbus server."}
                             << false << false;
    QTest::newRow("no CONNTYPE") << QStringList{"CONFIG=%1"} << QByteArray("<ModbusLink><PORT>x</PORT></ModbusLink>")
                                 << QStringList{notStarted + "Modbus config file \"%1\" names no CONNTYPE",
                                                "Could not create Modbus server."}
                                 << false << false;
    QTest::newRow("host name") << QStringList{"CONFIG=%1"} << tcpFile("localhost:PORT", speed)
                               << QStringList{notStarted + "Modbus server PORT \"localhost:PORT\" refused: it names no "
                                                           "numeric address to listen on (the server never listens on "
                                                           "all addresses)"}
                               << false << false;
    QTest::newRow("no address") << QStringList{"CONFIG=%1"} << tcpFile("", speed)
                                << QStringList{notStarted + "Modbus server PORT \"\" refused: it names no numeric address "
                                                            "to listen on (the server never listens on all addresses)"}
                                << false << false;
    // The address is valid and passes configure(), so the failure comes from connectDevice(), and
    // the text ends with the reason given by the socket.
    QTest::newRow("port taken") << QStringList{"CONFIG=%1"} << tcpFile("127.0.0.1:PORT", speed)
                                << QStringList{notStarted + "cannot listen on PORT \"127.0.0.1:PORT\": The bound address "
                                                            "is already in use",
                                               "Modbus server connect failed."}
                                << false << true;
    QTest::newRow("no serial port")
        << QStringList{"CONFIG=%1"}
        << QByteArray("<ModbusLink><CONNTYPE>RTU</CONNTYPE><PORT>/dev/ttyTarnNone</PORT><SUBLIST>" + speed
                      + "</SUBLIST></ModbusLink>")
        << QStringList{notStarted + "cannot open the serial PORT \"/dev/ttyTarnNone\": No such file or directory",
                       "Modbus server connect failed."}
        << false << false;
    // Neither fault stops the server: the block with LENGTH 0 and the client "plc" are left out,
    // and the rest is served. The block's error comes first because the file is read before the
    // client list is applied.
    QTest::newRow("bad block and bad client") << QStringList{"CONFIG=%1"}
                                              << tcpFile("127.0.0.1:PORT", block("Zero", 0, 0) + speed,
                                                         "<CLIENTS>127.0.0.1, plc</CLIENTS>")
                                              << QStringList{"Modbus config file \"%1\": block \"%PZero\" refused: LENGTH "
                                                             "0 is below 1",
                                                             "Modbus server CLIENTS entry \"plc\" is no address and is "
                                                             "left out"}
                                              << true << false;
    // A file written for the client plugin serves too.
    QTest::newRow("client's file") << QStringList{"CONFIG=%1"}
                                   << tcpFile("127.0.0.1:PORT", "<SUBSCRIPTION><TAGNAME>Speed</TAGNAME><REGISTERTYPE>COILS"
                                                                "</REGISTERTYPE><ADDRESS>0</ADDRESS><LENGTH>2</LENGTH>"
                                                                "<RW>R</RW></SUBSCRIPTION>")
                                   << QStringList{} << true << false;
}

void tst_Holvend::badFilesAndAddresses()
{
    QFETCH(QStringList, lines);
    QFETCH(QByteArray, content);
    QFETCH(QStringList, errors);
    QFETCH(bool, serves);
    QFETCH(bool, portTaken);
    StatusLog status;
    QTcpServer other;
    // Occupies the port before the plugin starts, so that its own attempt to listen must fail.
    if (portTaken)
        QVERIFY(other.listen(QHostAddress(QHostAddress::LocalHost), m_port));
    const QByteArray port = QByteArray::number(m_port);
    QString path = m_dir->filePath(QStringLiteral("none.xml"));
    // Null means "write no file", which is not the same as an empty file.
    if (!content.isNull()) {
        // The colon is part of the pattern so that only the port of an address is replaced; the
        // PORT tags stay as they are.
        content.replace("<TAGNAME>", "<TAGNAME>" + m_prefix.toUtf8()).replace(":PORT", ":" + port);
        path = m_dir->write(QStringLiteral("server.xml"), content);
    }
    for (QString &line : lines)
        line.replace(QLatin1String("%1"), path);
    // The same replacements as in the file, so that the expected texts name the real path and
    // port. The colon again spares the word PORT where a message names the setting.
    for (QString &text : errors)
        text.replace(QLatin1String("%1"), path)
            .replace(QLatin1String(":PORT"), QLatin1String(":") + port)
            .replace(QLatin1String("%P"), m_prefix);
    Subscription(name("Speed")).Update(ZentVArray{3, 4}, 0, QVariant("test"));
    PluginRun run(QStringLiteral("Server"), plugin(), lines);
    QVERIFY(run.isStarted());
    // Compares the complete list in order, so an extra, missing or repeated message fails the row.
    QCOMPARE(status.errors(), errors);
    // An instance that cannot serve did not start and holds nothing.
    QCOMPARE(run.loader().startFailed(), !serves);
    // A serving row must deliver the published values, and a failed one must leave the port
    // closed. With the port taken the second check would reach the other listener and prove
    // nothing, so it is skipped.
    if (serves)
        QCOMPARE(mbpoll(mbpollTcp(m_port), 0, 2), (QList<int>{3, 4}));
    else if (!portTaken)
        QCOMPARE(modbusClient(m_port, {"read", "0", "1"}), QStringLiteral("failed no connection"));
}

void tst_Holvend::oneInstancePerPluginObject()
{
    StatusLog status;
    Subscription(name("Speed")).Update(ZentVArray{8}, 0, QVariant("test"));
    start(tcpFile(QStringLiteral("127.0.0.1:%1").arg(m_port), block(name("Speed"), 0, 1)));
    {
        // Uses the very file of the running instance, so only the one-instance rule can be what
        // refuses it, before the file is read or the port is tried.
        PluginRun second(QStringLiteral("Second"), plugin(), {"CONFIG=" + m_dir->filePath("server.xml")});
        QCOMPARE(status.errors(),
                 QStringList{"Holvend: instance \"Second\" is not started, the plugin already runs instance \"Server\""});
        QVERIFY(second.loader().startFailed());
        QVERIFY(!m_plugin->loader().startFailed());
    } // its unload leaves the first alone
    // Read after the second run has ended: unloading the refused instance must not have stopped
    // the first one's server.
    QCOMPARE(mbpoll(mbpollTcp(m_port), 0, 1), QList<int>{8});
}

void tst_Holvend::failedInstanceLeavesThePluginToTheNext()
{
    StatusLog status;
    Subscription(name("Speed")).Update(ZentVArray{8, 9}, 0, QVariant("test"));
    const QString missing = m_dir->filePath(QStringLiteral("missing.xml"));
    const QString good =
        m_dir->write(QStringLiteral("server.xml"), tcpFile(QStringLiteral("127.0.0.1:%1").arg(m_port), block(name("Speed"), 0, 2)));
    // Stays loaded while the next one starts, so the plugin is free for "Good" only if the failed
    // start itself gave up its claim.
    PluginRun first(QStringLiteral("Missing"), plugin(), {"CONFIG=" + missing});
    PluginRun second(QStringLiteral("Good"), plugin(), {"CONFIG=" + good});
    QVERIFY(first.loader().startFailed());
    QVERIFY(!second.loader().startFailed());
    QCOMPARE(mbpoll(mbpollTcp(m_port), 0, 2), (QList<int>{8, 9}));
    QCOMPARE(status.errors(),
             (QStringList{QStringLiteral("Holvend instance \"Missing\" is not started: Modbus config file \"%1\" cannot "
                                         "be read: No such file or directory")
                              .arg(missing),
                          "Could not create Modbus server."}));
    // The failed instance is unloaded while the other serves; its id no longer holds the plugin,
    // so the server must carry on.
    first.stop();
    QCOMPARE(mbpoll(mbpollTcp(m_port), 0, 2), (QList<int>{8, 9}));
}

void tst_Holvend::rtuOverASerialLine()
{
    StatusLog status;
    // Two connected ends stand in for a serial cable: the plugin opens the first, mbpoll the
    // second.
    PtyPair line;
    QVERIFY2(line.open(), qPrintable(line.errorString()));
    Subscription(name("Speed")).Update(ZentVArray{21, 22}, 0, QVariant("test"));
    ChangeLog speed(name("Speed"));
    LogLines log(QStringLiteral("tarn.holvend"));
    start("<ModbusLink><CONNTYPE>RTU</CONNTYPE><PORT>" + line.first().toUtf8()
          + "</PORT><BAUDRATE>9600</BAUDRATE><PARITY>None</PARITY><DATABITS>8</DATABITS><STOPBITS>1</STOPBITS>"
            "<SVRADDRESS>3</SVRADDRESS><SUBLIST>"
          + block(name("Speed"), 0, 2) + "</SUBLIST></ModbusLink>");
    QCOMPARE(log.lines(), QStringList{"Holvend Server: serving on the serial port " + line.first()});
    // The unit number after "-a" must equal SVRADDRESS, because an RTU server answers only
    // requests sent to its own address.
    const QStringList rtu{"-m", "rtu", "-a", "3", "-b", "9600", "-P", "none", "-d", "8", "-s", "1", line.second()};
    QCOMPARE(mbpoll(rtu, 0, 2), (QList<int>{21, 22}));
    speed.clear();
    // Writes 55 to register 1. The result is not looked at; the published change and the next read
    // show whether the write arrived.
    mbpoll(rtu, 1, 1, {"55"});
    // Waits for a matching change and not for a count, and expects the untouched 21 beside the new
    // value because the whole block is published.
    QVERIFY(speed.waitFor([](const Change &c) { return c.tag == "SELF" && c.values == ints({21, 55}); }));
    QCOMPARE(mbpoll(rtu, 0, 2), (QList<int>{21, 55}));
    QVERIFY2(status.errors().isEmpty(), qPrintable(status.errors().join('\n')));
}

// The serial port vanishes while open (the far end of the pseudo-terminal
// pair goes, as an unplugged USB adapter does): told once, tried every 5 s
// without keeping a core busy, and served again once it is back.
void tst_Holvend::serialPortRemovedWhileOpenIsOpenedAgain()
{
    StatusLog status;
    PtyPair line;
    QVERIFY2(line.open(), qPrintable(line.errorString()));
    Subscription speed(name("Speed"));
    speed.Update(ZentVArray{21, 22}, 0, QVariant("test"));
    start("<ModbusLink><CONNTYPE>RTU</CONNTYPE><PORT>" + line.first().toUtf8()
          + "</PORT><SVRADDRESS>3</SVRADDRESS><SUBLIST>" + block(name("Speed"), 0, 2) + "</SUBLIST></ModbusLink>");
    const QStringList rtu{"-m", "rtu", "-a", "3", "-b", "9600", "-P", "none", "-d", "8", "-s", "1", line.second()};
    QCOMPARE(mbpoll(rtu, 0, 2), (QList<int>{21, 22}));

    // Takes the far end away while the server holds the port open, which must lead to portGone()
    // and the first wait.
    line.close();
    const QString device = QStringLiteral("Holvend instance \"Server\": the serial port %1 ").arg(line.first());
    // Only the beginning of the text is given, since the reason after it comes from the serial
    // port.
    QVERIFY(status.waitFor(StatusKind::Error, device + "does not answer (the serial port failed: "));
    // Published during the outage, so the read after the return must show these values and not 21
    // and 22.
    speed.Update(ZentVArray{31, 32}, 0, QVariant("test"));
    // The plugin runs in this process: below a tenth of a core over 5 s.
    const CpuUse use = cpuWhileSettling(5000);
    // Over about 5000 ms of waiting, less than 500 ms of processor time is allowed; a port polled
    // in a tight loop after its failure would use far more.
    QVERIFY2(use.cpuMs * 10 < use.wallMs, qPrintable(use.text() + " while the port was gone"));

    QVERIFY2(line.open(), qPrintable(line.errorString()));
    // Attempts come every 5 s, so this limit leaves room for two of them after the port is back.
    QVERIFY(status.waitFor(StatusKind::Message, device + "answers again", 12000));
    QCOMPARE(mbpoll(rtu, 0, 2), (QList<int>{31, 32}));
    // Still a single error, although attempts to open the port may have failed in the meantime.
    QCOMPARE(status.errors().size(), 1);
    QCOMPARE(status.count(StatusKind::Message, device + "answers again"), 1);
    // The closing in portGone() tells this once; attempts that end unconnected are kept quiet by
    // m_reopening.
    QCOMPARE(status.count(StatusKind::Message, QStringLiteral("Modbus svr Unconnected")), 1);
}

// Supplies a core application without a GUI; the server, its sockets and the timers all depend on
// its event handling.
QTEST_GUILESS_MAIN(tst_Holvend)
#include "tst_holvend.moc"
