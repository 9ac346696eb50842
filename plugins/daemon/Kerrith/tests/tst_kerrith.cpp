// The S7 plugin run as the host runs it, against the S7 server of
// node-snap7 on its own 127.0.0.N:102 (and a scripted S7 device where the
// test must see the connection request): what each kind of block publishes
// and writes, the bit filter, the parameter lines, the poll period, an
// outage of the PLC, maps with bad entries, and unloading at awkward moments.
#include <QtTest>

#include "changelog.h"
#include "loopback.h"
#include "pluginrun.h"
#include "s7map.h"
#include "s7serverpeer.h"
#include "scripteds7.h"
#include "signalwaiter.h"
#include "tempdir.h"

#include <algorithm>
#include <climits>

using namespace tarntest;
using tarn::StatusKind;

namespace {

QString plugin()
{
    return PluginRun::pluginFile(QStringLiteral("Kerrith"));
}

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// Builds one map entry. The tag and area fill %1 and %2 in one call and the later arg() calls take
// the lowest place left, so their order must follow the numbers. Text is not escaped: a tag must
// hold no markup. extra goes in before the closing tag, as the filter element does.
QByteArray block(const QString &tag, const QString &area, int db, int start, int amount, const QString &wordLen,
                 const QString &rw, const QString &extra = QString())
{
    return QStringLiteral("<Subscription><Tagname>%1</Tagname><Area>%2</Area><DBNumber>%3</DBNumber>"
                          "<Start>%4</Start><Amount>%5</Amount><WordLen>%6</WordLen><RW>%7</RW>%8</Subscription>\n")
        .arg(tag, area)
        .arg(db)
        .arg(start)
        .arg(amount)
        .arg(wordLen, rw, extra)
        .toUtf8();
}

QByteArray ioMap(const QByteArray &blocks)
{
    return "<?xml version=\"1.0\"?>\n<IOMaps>\n" + blocks + "</IOMaps>\n";
}

QVariantList ints(std::initializer_list<int> values)
{
    QVariantList out;
    for (int v : values)
        out << v;
    return out;
}

// Values as numbers, whatever their type, for comparing bits.
QList<int> numbers(const QVariantList &values)
{
    QList<int> out;
    for (const QVariant &v : values)
        out << v.toInt();
    return out;
}

// Lets one Update() carry values for several elements at once, as the output blocks below need.
ZentVArray array(const QVariantList &values)
{
    ZentVArray out(values.size());
    for (int i = 0; i < values.size(); ++i)
        out[i] = values.at(i);
    return out;
}

// Sorts its own copy. An even count gives the upper of the two middle values, and no values give
// -1, which fails the period check.
qint64 median(QVector<qint64> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? -1 : values.at(values.size() / 2);
}

} // namespace

// Each test function gets a directory, a loopback address and an idle PLC peer from init(), then
// calls startPlc() and startPlugin() as it needs them. Watchers such as ChangeLog and StatusLog
// are made before the plugin starts, so its first publications and texts are not missed. cleanup()
// takes everything down again.
class tst_Kerrith : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void mapEntriesAreCheckedWhenRead_data();
    void mapEntriesAreCheckedWhenRead();
    void decodesAndWritesEveryKindOfBlock();
    void filterKeepsABitThatFlipsBetweenReads();
    void publicationNames();
    void parameterLines_data();
    void parameterLines();
    void pollPeriodAndWriteOnlyBlocks();
    void outageIsReportedOnceAndRidden();
    void badMapEntriesLeaveTheOthersPolled();
    void secondLoadAndForeignUnloadLeaveTheDeviceAlone();
    void unloadDuringReconnectPauseAndFilterWait();

private:
    bool startPlc(const QStringList &extra = {});
    // Starts the plugin on a map of blocks, with the address of this test's PLC.
    void startPlugin(const QByteArray &blocks, const QStringList &extraLines = {});
    // The instance name goes in front of the tag without a separator, so Value is published as
    // outageIsReportedOnceAndRidden.Value in that test.
    QString name(const QString &tag) const { return m_prefix + tag; }
    QString writeMap(const QByteArray &blocks);

    QString m_prefix;
    // Members are destroyed from the last to the first, the same order cleanup() uses: the plugin,
    // the PLC, the address, the directory.
    std::unique_ptr<TempDir> m_dir;
    std::unique_ptr<LoopbackAddress> m_own;
    std::unique_ptr<S7ServerPeer> m_plc;
    std::unique_ptr<PluginRun> m_run;
};

void tst_Kerrith::init()
{
    // Publications outlive instances: each test function has names of its own.
    m_prefix = QString::fromLatin1(QTest::currentTestFunction()) + QLatin1Char('.');
    // The parameter tests look for "IP" and "SLOT" in the upper-case line:
    // the map's path must not hold them by chance.
    do {
        // The new directory is made before reset() drops the old one, so a rejected path cannot
        // come back on the next turn.
        m_dir.reset(new TempDir);
    } while (m_dir->path().toUpper().contains(QLatin1String("IP")) || m_dir->path().toUpper().contains(QLatin1String("SLOT")));
    m_own.reset(new LoopbackAddress);
    QVERIFY(m_own->isValid());
    // Only created here: the map test needs no server, and the parameter test puts its own
    // scripted device on the same port.
    m_plc.reset(new S7ServerPeer);
}

// The plugin goes first, so it unloads while the peer and the map file still exist.
void tst_Kerrith::cleanup()
{
    m_run.reset();
    m_plc.reset();
    m_own.reset();
    m_dir.reset();
}

// The peer may draw another address into m_own when port 102 is taken, so m_own->text() may only
// go into parameter lines after this call. The reason of a failure is printed here, since the
// tests check just the result.
bool tst_Kerrith::startPlc(const QStringList &extra)
{
    if (m_plc->start(*m_own, extra))
        return true;
    qWarning("%s", qPrintable(m_plc->startError()));
    return false;
}

QString tst_Kerrith::writeMap(const QByteArray &blocks)
{
    return m_dir->write(QStringLiteral("map.xml"), ioMap(blocks));
}

void tst_Kerrith::startPlugin(const QByteArray &blocks, const QStringList &extraLines)
{
    // SLOT=2 is what the outage test expects to find in the lost-link text.
    const QStringList lines = QStringList{"CONFIG=" + writeMap(blocks), "IP=" + m_own->text(), "SLOT=2"} + extraLines;
    m_run.reset(new PluginRun(m_prefix, plugin(), lines));
    // A failed check here leaves only this helper: the failure is recorded, but the test that
    // called it runs on.
    QVERIFY2(m_run->isStarted(), qPrintable(m_run->errorString()));
}

void tst_Kerrith::mapEntriesAreCheckedWhenRead_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("blocks");   // tag names kept, in order
    QTest::addColumn<QStringList>("refusals"); // a part of each refusal text
    QTest::addColumn<bool>("error");

    const QByteArray good = block("Good", "DB", 1, 0, 2, "Int", "R");
    // Upper limits that must still pass: DBNumber 65535, and 256 Reals, which are 1024 bytes.
    // DBNumber 0 passes as well, also for a DB area.
    QTest::newRow("every table entry") << ioMap(block("B", "DB", 1, 0, 1, "Byte", "R") + block("L", "MK", 0, 0, 1, "Bool", "R")
                                                + block("W", "PE", 0, 0, 1, "Word", "R") + block("I", "PA", 0, 0, 1, "Int", "W")
                                                + block("D", "DB", 65535, 0, 1, "DWord", "R") + block("E", "DB", 0, 0, 1, "DInt", "R")
                                                + block("F", "DB", 1, 0, 256, "Real", "R"))
                                       << QStringList{"B", "L", "W", "I", "D", "E", "F"} << QStringList() << false;
    // Every entry but the last breaks one rule, some by a single step: 1025 bytes, 257 Reals for
    // 1028 bytes, DBNumber 65536. The lower-case db shows that area names are matched by case.
    QTest::newRow("refused entries")
        << ioMap(block("Area", "XX", 1, 0, 1, "Int", "R") + block("Lower", "db", 1, 0, 1, "Int", "R")
                 + block("Len", "DB", 1, 0, 1, "Float", "R") + block("Zero", "DB", 1, 0, 0, "Int", "R")
                 + block("Neg", "DB", 1, -1, 1, "Int", "R") + block("Dbn", "DB", 65536, 0, 1, "Int", "R")
                 + block("DbNeg", "DB", -1, 0, 1, "Int", "R") + block("Big", "DB", 1, 0, 1025, "Byte", "R")
                 + block("BigReal", "DB", 1, 0, 257, "Real", "R") + good)
        << QStringList{"Good"}
        << QStringList{"\"Area\" refused: Area \"XX\"", "\"Lower\" refused: Area \"db\"", "\"Len\" refused: WordLen \"Float\"",
                       "\"Zero\" refused: Amount 0", "\"Neg\" refused: Start -1", "\"Dbn\" refused: DBNumber 65536",
                       "\"DbNeg\" refused: DBNumber -1", "\"Big\" refused: 1025 bytes", "\"BigReal\" refused: 1028 bytes"}
        << false;
    // A missing Amount and one that is not a number both read as 0, so both entries fall to the
    // Amount rule.
    QTest::newRow("missing elements and bad numbers")
        << ioMap("<Subscription><Tagname>Bare</Tagname><Area>DB</Area><WordLen>Int</WordLen></Subscription>\n"
                 "<Subscription><Tagname>Text</Tagname><Area>DB</Area><Amount>two</Amount><WordLen>Int</WordLen></Subscription>\n"
                 + good)
        << QStringList{"Good"} << QStringList{"\"Bare\" refused: Amount 0", "\"Text\" refused: Amount 0"} << false;
    // The subscription inside a comment must not become a block, and a comment with nested markup
    // inside a subscription must not end it early.
    QTest::newRow("other elements are skipped whole")
        << ioMap("<Comment><Subscription><Tagname>Hidden</Tagname></Subscription></Comment>\n"
                 "<Subscription><Tagname>First</Tagname><Comment>a <b>note</b></Comment><Area>DB</Area>"
                 "<DBNumber>1</DBNumber><Amount>1</Amount><WordLen>Int</WordLen><RW>R</RW></Subscription>\n"
                 + good)
        << QStringList{"First", "Good"} << QStringList() << false;
    QTest::newRow("wrong root") << QByteArray("<Maps>" + good + "</Maps>") << QStringList() << QStringList() << true;
    // The file ends inside the second entry: the first is kept and the error is set, so blocks and
    // an error can come together.
    QTest::newRow("not well-formed keeps what came before")
        << QByteArray("<IOMaps>" + good + "<Subscription><Tagname>Cut") << QStringList{"Good"} << QStringList() << true;
    QTest::newRow("empty file") << QByteArray() << QStringList() << QStringList() << true;
}

void tst_Kerrith::mapEntriesAreCheckedWhenRead()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, blocks);
    QFETCH(QStringList, refusals);
    QFETCH(bool, error);
    const S7Map map = S7MapReader::read(m_dir->write(QStringLiteral("map.xml"), file));
    QStringList tags;
    for (const S7MapEntry &e : map.blocks)
        tags << e.tagname;
    QCOMPARE(tags, blocks);
    QCOMPARE(map.refusals.size(), refusals.size());
    for (int i = 0; i < refusals.size(); ++i)
        QVERIFY2(map.refusals.at(i).contains(refusals.at(i)), qPrintable(map.refusals.at(i)));
    QCOMPARE(!map.error.isEmpty(), error);
    if (blocks.contains(QStringLiteral("First"))) {
        // The element after the comment is still read.
        QCOMPARE(map.blocks.at(0).area, QStringLiteral("DB"));
        QCOMPARE(map.blocks.at(0).wordLen, QStringLiteral("Int"));
    }
    QVERIFY(!S7MapReader::read(m_dir->filePath(QStringLiteral("none.xml"))).error.isEmpty());
}

void tst_Kerrith::decodesAndWritesEveryKindOfBlock()
{
    QVERIFY(startPlc());
    // bytes is what the PLC holds from start on, values is what the plugin must publish for it.
    struct Row
    {
        QString tag, area;
        int db, start, amount;
        QString wordLen;
        QByteArray bytes;
        QVariantList values;
    };
    // Numbers are big-endian and signed, even for Word: FF38 is 65336 - 65536 = -200. Byte and
    // Bool blocks publish bits, lowest first, eight per byte: 05 gives 1,0,1,0,0,0,0,0, and the 80
    // after it sets only index 15. The places do not overlap, so no row changes another's bytes.
    const QVector<Row> rows{
        {"Int", "DB", 1, 0, 1, "Int", hex("FF38"), ints({-200})},
        {"Word", "DB", 1, 2, 1, "Word", hex("8000"), ints({-32768})},
        {"DInt", "DB", 1, 4, 1, "DInt", hex("FFFFFFFE"), ints({-2})},
        {"Real", "DB", 1, 8, 1, "Real", hex("41200000"), QVariantList{QVariant(10.0f)}},
        {"Bytes", "DB", 1, 12, 2, "Byte", hex("0580"), ints({1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1})},
        {"MkDWord", "MK", 0, 4, 2, "DWord", hex("00010000 80000000"), ints({65536, INT_MIN})},
        {"MkBool", "MK", 0, 0, 1, "Bool", hex("A5"), ints({1, 0, 1, 0, 0, 1, 0, 1})},
        {"Inputs", "PE", 0, 3, 1, "Byte", hex("81"), ints({1, 0, 0, 0, 0, 0, 0, 1})},
    };
    QByteArray blocks;
    std::vector<std::unique_ptr<ChangeLog>> logs;
    for (const Row &r : rows) {
        QVERIFY(m_plc->set(r.area, r.db, r.start, r.bytes));
        blocks += block(r.tag, r.area, r.db, r.start, r.amount, r.wordLen, "RW");
        // Kept in the order of rows, since logs[0], logs[3] and logs[4] are used below as Int,
        // Real and Bytes.
        logs.emplace_back(new ChangeLog(name(r.tag)));
    }
    // Outputs written only: one of bytes, one of words whose neighbour must stay.
    blocks += block("Outputs", "PA", 0, 1, 1, "Bool", "W") + block("WideOut", "PA", 0, 4, 1, "Word", "W");
    // The FF in byte 5 is the mark that a write two bytes wide at byte 4 would overwrite.
    QVERIFY(m_plc->set("PA", 0, 0, hex("00 00 00 00 00 FF")));
    ChangeLog outputs(name("Outputs")), wideOut(name("WideOut"));
    StatusLog status;
    startPlugin(blocks);

    for (size_t i = 0; i < logs.size(); ++i) {
        const Row &r = rows.at(int(i));
        QVERIFY2(logs[i]->waitForCount(1, 4000), qPrintable(r.tag));
        const Change c = logs[i]->last();
        QCOMPARE(c.tag, QStringLiteral("read"));
        QCOMPARE(c.index, 0);
        QCOMPARE(c.count, r.values.size());
        QCOMPARE(c.values, r.values);
        // Comparing the values does not settle the type, because QVariant converts between numeric
        // types when it compares.
        if (r.wordLen == QLatin1String("Real"))
            QCOMPARE(int(c.values.at(0).userType()), int(QMetaType::Float));
        else
            QCOMPARE(int(c.values.at(0).userType()), r.wordLen == QLatin1String("Byte") || r.wordLen == QLatin1String("Bool")
                                                         ? int(QMetaType::UInt)
                                                         : int(QMetaType::Int));
    }
    // Polls that find the same bytes notify nothing.
    settle(2500);
    for (size_t i = 0; i < logs.size(); ++i)
        QCOMPARE(logs[i]->count(), 1);

    // Values written by a page reach the PLC as big-endian bytes.
    ChangeLog &realLog = *logs[3];
    ChangeLog &intLog = *logs[0];
    // Both values go to zero first, in the PLC and then in the publications. Only then can the
    // bytes found afterwards come from the plugin's write and not from the set() calls at the
    // start.
    QVERIFY(m_plc->set("DB", 1, 8, hex("00000000")));
    QVERIFY(m_plc->set("DB", 1, 0, hex("0000")));
    QVERIFY(realLog.waitFor([](const Change &c) { return c.values == QVariantList{QVariant(0.0f)}; }, 4000));
    QVERIFY(intLog.waitFor([](const Change &c) { return c.values == ints({0}); }, 4000));
    realLog.subscription().Update(QVariant(10.0), 0, QVariant("browser"));
    intLog.subscription().Update(QVariant(-200), 0, QVariant("browser"));
    QVERIFY(waitUntil([&] { return m_plc->get("DB", 1, 8, 4) == hex("41200000"); }, 3000));
    QVERIFY(waitUntil([&] { return m_plc->get("DB", 1, 0, 2) == hex("FF38"); }, 3000));

    // A change tagged "read" is never written.
    const int intWrites = m_plc->writes("DB", 1, 0);
    intLog.subscription().Update(QVariant(5), 0, QVariant("read"));
    settle(1500);
    QCOMPARE(m_plc->writes("DB", 1, 0), intWrites);
    QCOMPARE(m_plc->get("DB", 1, 0, 2), hex("FF38"));

    // One bit changed by "local" or "browser": the whole block is written.
    ChangeLog &bytesLog = *logs[4];
    bytesLog.subscription().Update(QVariant(1u), 3, QVariant("local"));
    // Setting bit 3 turns 05 into 05 + 08 = 0D; the second byte goes along unchanged.
    QVERIFY(waitUntil([&] { return m_plc->get("DB", 1, 12, 2) == hex("0D80"); }, 3000));
    // The log shows one write of 2 bytes, although only one element changed.
    QVERIFY(waitUntil([&] {
        const QStringList writes = m_plc->served("write", "DB", 1, 12);
        return !writes.isEmpty() && writes.last().startsWith("write DB 1 12 2 ok");
    }));
    bytesLog.subscription().Update(QVariant(0u), 15, QVariant("browser"));
    QVERIFY(waitUntil([&] { return m_plc->get("DB", 1, 12, 2) == hex("0D00"); }, 3000));

    // An output block whose publication holds fewer than its bits is not written.
    outputs.subscription().Update(QVariant(1), 0, QVariant("browser"));
    settle(500);
    QCOMPARE(m_plc->writes("PA", 0, 1), 0);
    // Bits 1,1,0,0,0,0,0,1 are the byte 0x83.
    outputs.subscription().Update(array(ints({1, 1, 0, 0, 0, 0, 0, 1})), 0, QVariant("browser"));
    QVERIFY(waitUntil([&] { return m_plc->get("PA", 0, 1, 1) == hex("83"); }, 3000));
    // An output block of words moves its own byte only.
    wideOut.subscription().Update(array(ints({0, 1, 0, 1, 0, 1, 0, 1})), 0, QVariant("browser"));
    // Eight bits are enough for a Word block with Amount 1: indices 1, 3, 5 and 7 give 02 + 08 +
    // 20 + 80 = AA.
    QVERIFY(waitUntil([&] { return m_plc->get("PA", 0, 4, 1) == hex("AA"); }, 3000));
    QCOMPARE(m_plc->get("PA", 0, 0, 6), hex("00 83 00 00 AA FF"));
    QVERIFY2(status.errors().isEmpty(), qPrintable(status.errors().join('\n')));
    QVERIFY(status.messages().contains(QStringLiteral("Kerrith Started")));
}

void tst_Kerrith::filterKeepsABitThatFlipsBetweenReads()
{
    QVERIFY(startPlc({"--resourceless", "--db", "1:64"}));
    ChangeLog bits(name("Filtered"));
    startPlugin(block("Filtered", "DB", 1, 0, 1, "Bool", "R", "<Filter>50</Filter>"));
    QVERIFY(bits.waitForCount(1, 4000));
    QCOMPARE(numbers(bits.last().values), QList<int>({0, 0, 0, 0, 0, 0, 0, 0}));

    // Bits 0 and 1 rise; bit 0 falls again right after the next read.
    QVERIFY(m_plc->afterRead("DB", 1, 0, hex("02"), hex("03")));
    // The first read of a poll sees 03 and the second 02: bit 0 differs and keeps its 0, bit 1
    // agrees and becomes 1. Should the change fall between the two reads, they see 00 and 03,
    // neither bit moves, and the next poll reads 02 twice with the same end.
    QVERIFY(bits.waitForCount(2, 4000));
    QVERIFY(m_plc->waitForLog(QStringLiteral("afterread applied")));
    // The bit that differed between the two reads kept its value; the one
    // that agreed was published.
    QCOMPARE(numbers(bits.last().values), QList<int>({0, 1, 0, 0, 0, 0, 0, 0}));
    settle(2500);
    QCOMPARE(bits.count(), 2);
    for (const Change &c : bits.changes())
        QCOMPARE(c.values.at(0).toInt(), 0);

    // Each poll reads twice, the filter time apart.
    QVector<qint64> reads;
    for (const QString &line : m_plc->served("read", "DB", 1, 0))
        reads << S7ServerPeer::msOf(line);
    QVERIFY2(reads.size() >= 4, qPrintable(m_plc->log().join('\n')));
    // Steps by two to pair the reads of one poll; a single read left at the end is passed over.
    for (int i = 0; i + 1 < reads.size(); i += 2) {
        const qint64 gap = reads.at(i + 1) - reads.at(i);
        // The lower bound gives the 50 ms filter 5 ms of slack. The upper one lies under the poll
        // period, so reads of two different polls cannot pass for a pair.
        QVERIFY2(gap >= 45 && gap < 600, qPrintable(QString::number(gap)));
    }
}

void tst_Kerrith::publicationNames()
{
    QVERIFY(startPlc());
    QVERIFY(m_plc->set("DB", 1, 0, hex("FF38")));
    const QString map = writeMap(block("Temp", "DB", 1, 0, 1, "Int", "R"));
    // The instance name is the prefix as it stands; without one, "SNAP7.".
    for (const QString &instance : {QStringLiteral("PLC1"), QString()}) {
        const QString expected = instance.isEmpty() ? QStringLiteral("SNAP7.Temp") : instance + QStringLiteral("Temp");
        ChangeLog temp(expected);
        // Started by hand, since startPlugin() fixes the instance name to m_prefix. run ends with
        // each turn, before the next instance starts: the plugin object serves one device at a
        // time.
        PluginRun run(instance, plugin(), {"IP=" + m_own->text(), "CONFIG=" + map});
        QVERIFY2(run.isStarted(), qPrintable(run.errorString()));
        QVERIFY2(temp.waitForCount(1, 4000), qPrintable(expected));
        QCOMPARE(temp.last().values, ints({-200}));
    }
}

void tst_Kerrith::parameterLines_data()
{
    QTest::addColumn<QStringList>("lines"); // %1: this test's PLC address, %2: the map
    QTest::addColumn<int>("slot");          // the slot in the connection request; -1: no connection
    QTest::addColumn<int>("alarms");        // "Invalid remote IP" alarms

    QTest::newRow("spaces removed, slot in lower case") << QStringList{"IP = %1 ", "slot=2"} << 2 << 0;
    QTest::newRow("SLOT=1") << QStringList{"IP=%1", "SLOT=1"} << 1 << 0;
    QTest::newRow("SLOT=3 ignored") << QStringList{"IP=%1", "SLOT=3"} << 0 << 0;
    QTest::newRow("SLOT=x ignored") << QStringList{"IP=%1", "SLOT=x"} << 0 << 0;
    // The device listens on this test's own address, so a refused one shows as no connection
    // there, plus the alarm.
    QTest::newRow("leading zero refused") << QStringList{"IP=127.0.0.016"} << -1 << 1;
    QTest::newRow("not an address") << QStringList{"IP=plc.example"} << -1 << 1;
    // Without a "=" the address is not set: no connection to the device and no alarm.
    QTest::newRow("line without = changes nothing") << QStringList{"IP %1"} << -1 << 0;
    // "CONFIG=/data/ipmap.xml" holds "IP": the alarm, and the address stays.
    QTest::newRow("CONFIG path with ip in it") << QStringList{"IP=%1", "CONFIG=/data/ipmap.xml", "SLOT=2"} << 2 << 1;
}

void tst_Kerrith::parameterLines()
{
    QFETCH(QStringList, lines);
    QFETCH(int, slot);
    QFETCH(int, alarms);
    // A scripted device takes the server's place here because the bytes of the connection request
    // must be seen. It ends with this function, before cleanup() unloads the plugin.
    ScriptedS7 device(*m_own);
    QVERIFY(device.start());
    StatusLog status;
    QStringList filled;
    for (const QString &line : lines)
        filled << line.arg(m_own->text());
    m_run.reset(new PluginRun(m_prefix, plugin(), filled));
    QVERIFY(m_run->isStarted());
    if (slot >= 0) {
        QVERIFY(device.peer().waitForRequests(QByteArray(), 1, 3000));
        // The first request on a link is the connection request, and its last parameter is the
        // called TSAP: C2 02 01 02 for slot 2.
        const QByteArray request = device.peer().requests().at(0).bytes;
        // Called TSAP 0x0100 + rack 0 x 0x20 + slot.
        QCOMPARE(request.right(4).toHex(), (hex("C202 01") + char(slot)).toHex());
    } else {
        // The wait is well over the 200 ms pause that comes before the first attempt.
        QVERIFY(!device.peer().waitForConnections(1, 1200));
    }
    QCOMPARE(status.count(StatusKind::Alarm, QStringLiteral("Invalid remote IP, Kerrith will point to localhost")),
             alarms);
    QCOMPARE(status.alarms().size(), alarms);
}

void tst_Kerrith::pollPeriodAndWriteOnlyBlocks()
{
    QVERIFY(startPlc());
    // 11 blocks read, one written and read ("Write" holds an R), three written only.
    QByteArray blocks;
    for (int i = 0; i < 11; ++i)
        blocks += block(QStringLiteral("R%1").arg(i), "DB", 1, 2 * i, 1, "Int", i % 2 ? "R" : "RW");
    blocks += block("Both", "DB", 1, 100, 1, "Int", "Write");
    // Written-only blocks must not count towards the period: all 15 blocks would give 1500 ms, the
    // 12 read ones give 1200.
    for (int i = 0; i < 3; ++i)
        blocks += block(QStringLiteral("W%1").arg(i), "DB", 2, 2 * i, 1, "Int", "W");
    ChangeLog w1(name("W1"));
    startPlugin(blocks);

    // Six reads give five gaps, about 6 s of the 12 s allowed.
    QVERIFY(waitUntil([&] { return m_plc->reads("DB", 1, 0) >= 6; }, 12000));
    QVector<qint64> times;
    for (const QString &line : m_plc->served("read", "DB", 1, 0))
        times << S7ServerPeer::msOf(line);
    QVector<qint64> gaps;
    for (int i = 1; i < times.size(); ++i)
        gaps << times.at(i) - times.at(i - 1);
    const QString shown = QStringLiteral("gaps %1").arg([&] {
        QStringList t;
        for (qint64 g : gaps)
            t << QString::number(g);
        return t.join(' ');
    }());
    // 1000 ms and 100 ms for each of the two blocks beyond ten.
    QVERIFY2(qAbs(median(gaps) - 1200) <= 150, qPrintable(shown));
    // Single gaps get twice the tolerance of the median, so one late poll does not fail the test,
    // while a period of 1000 or 1500 ms does.
    for (qint64 g : gaps)
        QVERIFY2(qAbs(g - 1200) <= 300, qPrintable(shown));
    QVERIFY(m_plc->reads("DB", 1, 100) >= 4);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(m_plc->reads("DB", 2, 2 * i), 0);

    // A written-only block still writes.
    w1.subscription().Update(QVariant(-2), 0, QVariant("browser"));
    QVERIFY(waitUntil([&] { return m_plc->get("DB", 2, 2, 2) == hex("FFFE"); }, 3000));
    // get() asks the peer itself and leaves no read line, so the count still belongs to the
    // plugin.
    QCOMPARE(m_plc->reads("DB", 2, 2), 0);
}

void tst_Kerrith::outageIsReportedOnceAndRidden()
{
    QVERIFY(startPlc());
    QVERIFY(m_plc->set("DB", 1, 0, hex("0007")));
    ChangeLog value(name("Value"));
    StatusLog status;
    startPlugin(block("Value", "DB", 1, 0, 1, "Int", "RW"));
    QVERIFY(value.waitFor([](const Change &c) { return c.values == ints({7}); }, 4000));
    QCOMPARE(m_plc->linesStarting("client added"), 1);

    const OutageWatch told(status, QStringLiteral("Kerrith"), m_prefix,
                           QStringLiteral("the S7 PLC at %1 (rack 0, slot 2)").arg(m_own->text()));
    QVERIFY(m_plc->stopServing());
    QElapsedTimer outage;
    outage.start();
    QVERIFY2(told.waitForLost(3000), qPrintable(told.describe()));
    QVERIFY(status.errors().at(0).startsWith(told.lostStart() + "S7 talk error, will reconnect)"));
    // A page's writes meanwhile: told once, never sent.
    value.subscription().Update(QVariant(77), 0, QVariant("browser"));
    QVERIFY(status.waitFor(StatusKind::Error, QStringLiteral("not sent"), 3000));
    // The second refused write must add no text; the count below stays at 1.
    value.subscription().Update(QVariant(78), 0, QVariant("browser"));
    // Set while the server is away; -200 then appears only through a fresh read after the link is
    // back.
    QVERIFY(m_plc->set("DB", 1, 0, hex("FF38")));
    QVERIFY(waitUntil([&] { return outage.elapsed() >= 10000; }, 12000));
    QCOMPARE(status.count(StatusKind::Error, QStringLiteral("S7 talk error, will reconnect")), 1);
    QCOMPARE(status.count(StatusKind::Error, QStringLiteral("not sent")), 1);
    QVERIFY(status.errors().last().contains(name("Value")));

    QVERIFY(m_plc->startServing());
    QElapsedTimer back;
    back.start();
    // The value read back replaces the 78 that the page left in the publication.
    QVERIFY(value.waitFor([](const Change &c) { return c.tag == "read" && c.values == ints({-200}); }, 5000));
    QVERIFY2(back.elapsed() <= 5000, qPrintable(QString::number(back.elapsed())));
    settle(1500);
    // A write kept from the outage would have gone out by now.
    QCOMPARE(m_plc->writes("DB", 1, 0), 0);
    QCOMPARE(m_plc->get("DB", 1, 0, 2), hex("FF38"));
    QCOMPARE(status.count(StatusKind::Error, QStringLiteral("S7 talk error, will reconnect")), 1);
    // Five attempts at least fell into the outage: one text each way.
    QVERIFY2(told.toldOnceEachWay(), qPrintable(told.describe()));
}

void tst_Kerrith::badMapEntriesLeaveTheOthersPolled()
{
    QVERIFY(startPlc());
    QVERIFY(m_plc->set("DB", 1, 0, hex("0001 0002 0003 0004")));
    // Two kinds of bad entry: Missing is well-formed and goes to the PLC, which has no DB 9, while
    // Zero, Nowhere and Huge are refused when the map is read. Good2 and Good3 come last, so they
    // show that a bad entry does not end the reading or the poll.
    const QByteArray blocks = block("Good1", "DB", 1, 0, 1, "Int", "R") + block("Missing", "DB", 9, 0, 1, "Int", "R")
                              + block("Zero", "DB", 1, 0, 0, "Int", "R") + block("Nowhere", "XX", 1, 0, 1, "Int", "R")
                              + block("Huge", "DB", 1, 0, 1025, "Byte", "R")
                              + "<Subscription><Tagname>Noted</Tagname><Comment>read by the line</Comment><Area>DB</Area>"
                                "<DBNumber>1</DBNumber><Start>2</Start><Amount>1</Amount><WordLen>Int</WordLen>"
                                "<RW>R</RW></Subscription>\n"
                              + block("Good2", "DB", 1, 4, 1, "Int", "R") + block("Good3", "DB", 1, 6, 1, "Int", "R");
    StatusLog status;
    ChangeLog good1(name("Good1")), noted(name("Noted")), good2(name("Good2")), good3(name("Good3"));
    startPlugin(blocks);

    QCOMPARE(status.alarms().size(), 3);
    QVERIFY(status.count(StatusKind::Alarm, QStringLiteral("\"Zero\" refused")) == 1);
    QVERIFY(status.count(StatusKind::Alarm, QStringLiteral("\"Nowhere\" refused")) == 1);
    QVERIFY(status.count(StatusKind::Alarm, QStringLiteral("\"Huge\" refused")) == 1);
    const QVector<QPair<ChangeLog *, int>> expected{{&good1, 1}, {&noted, 2}, {&good2, 3}, {&good3, 4}};
    for (const auto &e : expected) {
        QVERIFY(e.first->waitForCount(1, 4000));
        QCOMPARE(e.first->last().values, ints({e.second}));
    }
    // Several polls: the missing block is told once, the link is never renewed.
    const int polls = m_plc->reads("DB", 1, 6);
    // Three more reads of the last block mean three more polls that got past the missing one.
    QVERIFY(waitUntil([&] { return m_plc->reads("DB", 1, 6) >= polls + 3; }, 6000));
    QVERIFY(m_plc->reads("DB", 9, 0) >= 3);
    QCOMPARE(status.count(StatusKind::Error, name("Missing")), 1);
    QCOMPARE(status.errors().size(), 1);
    // A refused item must not cost the link: one client for the whole test and none gone.
    QCOMPARE(m_plc->linesStarting("client added"), 1);
    QCOMPARE(m_plc->linesStarting("client gone"), 0);
    // The other blocks still follow the PLC.
    QVERIFY(m_plc->set("DB", 1, 6, hex("0009")));
    QVERIFY(good3.waitFor([](const Change &c) { return c.values == ints({9}); }, 3000));
}

void tst_Kerrith::secondLoadAndForeignUnloadLeaveTheDeviceAlone()
{
    QVERIFY(startPlc());
    QVERIFY(m_plc->set("DB", 1, 0, hex("0001")));
    ChangeLog value(name("Value"));
    StatusLog status;
    startPlugin(block("Value", "DB", 1, 0, 1, "Int", "R"));
    QVERIFY(value.waitForCount(1, 4000));
    {
        // The plugin object serves one device: a second instance is refused
        // in "Errors" and marked as not started, and its unload (another id)
        // leaves the first running.
        PluginRun second(m_prefix + "Second", plugin(), {"IP=" + m_own->text()});
        QVERIFY(second.isStarted());
        QVERIFY(second.loader().startFailed());
        QVERIFY(!m_run->loader().startFailed());
        QVERIFY(status.waitFor(StatusKind::Error,
                               QStringLiteral("Kerrith: instance \"%1Second\" is not started, the plugin already runs "
                                              "instance \"%1\"")
                                   .arg(m_prefix)));
    }
    // second is unloaded by now, so a new value shows that the first instance still polls.
    QVERIFY(m_plc->set("DB", 1, 0, hex("0002")));
    QVERIFY(value.waitFor([](const Change &c) { return c.values == ints({2}); }, 3000));
    QCOMPARE(m_plc->linesStarting("client added"), 1);
}

void tst_Kerrith::unloadDuringReconnectPauseAndFilterWait()
{
    QVERIFY(startPlc());
    // A wide filter wait of 600 ms leaves room to unload between the two reads.
    const QString map = writeMap(block("Slow", "DB", 1, 0, 1, "Byte", "R", "<Filter>600</Filter>"));
    const QStringList lines{"CONFIG=" + map, "IP=" + m_own->text()};
    // Unloaded inside the 200 ms pause before the first attempt, at once and later.
    for (int delay : {0, 20, 120}) {
        PluginRun run(m_prefix, plugin(), lines);
        QVERIFY(run.isStarted());
        settle(delay);
        run.stop();
    }
    // Unloaded while the server is away: inside a pause between attempts.
    QVERIFY(m_plc->stopServing());
    {
        PluginRun run(m_prefix, plugin(), lines);
        settle(2100); // the first attempt failed; the next pause runs now
        run.stop();
    }
    // No attempt outlives its instance.
    QVERIFY(m_plc->startServing());
    // Longer than the pause between attempts, so a leftover one would connect and be logged.
    settle(2500);
    // Counts from the start of the test, so it also covers the three short runs above.
    QCOMPARE(m_plc->linesStarting("client added"), 0);

    // Unloaded between the two reads of a filtered block.
    {
        PluginRun run(m_prefix, plugin(), lines);
        // Returns on the first read, which starts the 600 ms wait; stop() falls into it.
        QVERIFY(waitUntil([&] { return m_plc->reads("DB", 1, 0) >= 1; }, 4000));
        run.stop();
    }
    // Past the 600 ms, when the second read would have come.
    settle(1000);
    QCOMPARE(m_plc->reads("DB", 1, 0), 1);
    // The unload also closes the link, seen from the server's side.
    QVERIFY(waitUntil([&] { return m_plc->linesStarting("client gone") == 1; }, 3000));
}

// Runs the tests on a QCoreApplication, so no display is needed. The moc file after it is required
// because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(tst_Kerrith)
#include "tst_kerrith.moc"
