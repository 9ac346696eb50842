// The Allen-Bradley plugin run as the host runs it, against the controller
// simulator: what the polls publish, what changes write, a controller that
// comes late, goes and comes back, or stays mute, and map entries refused.
// Each test has a controller on a 127.0.0.N of its own (held for the whole
// run, the tag layer remembers gateways) and publications of its own.
#include <QtTest>

#include <memory>
#include <vector>

#include "changelog.h"
#include "loglines.h"
#include "loopback.h"
#include "mapfolder.h"
#include "plcsimulator.h"
#include "pluginrun.h"
#include "signalwaiter.h"
#include "stallprobe.h"

using namespace tarntest;
using tarn::StatusKind;
using Fault = PlcSimulator::Fault;

namespace {

// Spaces are dropped before decoding, so a row can group its bytes by element: "3930 ffff" gives
// the four bytes 39 30 ff ff.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// The name goes into the XML as it stands, without escaping. A test that wants an "&" in a Tagname
// has to pass "&amp;" itself, as refusedEntriesAndTheRest does; a bare "&" would make the whole
// map unreadable instead of one entry refused.
QByteArray entry(const QString &name, int count, const QString &type, const QString &rw)
{
    return QStringLiteral("<Subscription><Tagname>%1</Tagname><Count>%2</Count><WordLen>%3</WordLen><RW>%4</RW>"
                          "</Subscription>\n")
        .arg(name)
        .arg(count)
        .arg(type, rw)
        .toUtf8();
}

QByteArray map(const QByteArray &entries)
{
    return "<?xml version=\"1.0\"?>\n<IOMaps>\n" + entries + "</IOMaps>\n";
}

QVariantList valuesOf(const ZentVArray &values)
{
    QVariantList out;
    for (const QVariant &v : values)
        out << v;
    return out;
}

// The newest Write Tag the controller took in.
PlcSimulator::Request lastWrite(const PlcSimulator &plc)
{
    // The search runs over a copy of the request log from its end, so reads that came after the
    // write are passed over. With no write in the log the result is a default Request, which is
    // why the tests wait for a WriteTag count before they look at it.
    const QVector<PlcSimulator::Request> log = plc.requests();
    for (int i = log.size() - 1; i >= 0; --i) {
        if (log.at(i).service == PlcSimulator::WriteTag)
            return log.at(i);
    }
    return PlcSimulator::Request();
}

// Wraps the values as one array, so that a single Update replaces the whole publication from index
// 0 and counts as one change, not one change per element.
ZentVArray arrayOf(const QVariantList &values)
{
    ZentVArray out;
    for (const QVariant &v : values)
        out.append(v);
    return out;
}

} // namespace

// Each test builds its simulator first, then its logs, then the plugin run. Locals are destroyed
// in reverse order, so the plugin is gone before the controller it polls and before the logs that
// listen to it. The logs must exist before the run where the first publication is counted.
class tst_Pirrow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void typesPublishAndWrite_data();
    void typesPublishAndWrite();
    void boolCarriesTheFirstValue();
    void onlyOtherTagsAreWritten();
    void failedWriteReportedOnce();
    void lateControllerAndRestart();
    void stoppedControllerIsToldOnceEachWay();
    void refusedEntriesAndTheRest();
    void muteGatewayHoldsNothing();
    void oneDeviceAtATime();
    void unreadableMapTold_data();
    void unreadableMapTold();

private:
    // Takes a further loopback address and keeps it until the test object dies, so a later test
    // cannot be handed one that an earlier test used. The vector holds pointers, so the returned
    // reference stays valid when the vector grows.
    LoopbackAddress &ownAddress()
    {
        m_addresses.emplace_back(new LoopbackAddress);
        return *m_addresses.back();
    }
    // Writes the map to a file named after the instance and loads the plugin with CONFIG, IP and
    // CPU lines pointing at this simulator. The file name keeps two instances in one test from
    // overwriting each other's map. The caller owns the run: resetting the pointer unloads the
    // plugin.
    std::unique_ptr<PluginRun> start(const QString &instance, const PlcSimulator &plc, const QByteArray &mapText)
    {
        const QString path = m_maps.write(instance + QStringLiteral(".xml"), mapText);
        return std::make_unique<PluginRun>(instance, PluginRun::pluginFile(QStringLiteral("Pirrow")),
                                           QStringList{QStringLiteral("CONFIG=") + path,
                                                       QStringLiteral("IP=") + plc.gateway(),
                                                       QStringLiteral("CPU=lgx")});
    }

    // Grows by one address per simulator, data rows included, and is not emptied between tests.
    std::vector<std::unique_ptr<LoopbackAddress>> m_addresses;
    MapFolder m_maps;
};

void tst_Pirrow::initTestCase()
{
    // Without a folder for the maps the tests that follow would fail on a missing CONFIG file, so
    // the run ends here.
    QVERIFY(m_maps.isValid());
    QLoggingCategory::setFilterRules(QStringLiteral("tarn.plctag.debug=false"));
}

// The rows give controller bytes in little-endian order, lowest byte first. They cover the sign
// bit of the integer types and, in the written values, numbers too large for the element and
// values of another type than the tag's.
void tst_Pirrow::typesPublishAndWrite_data()
{
    QTest::addColumn<QString>("wordLen");
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("bytes");       // three elements in the controller
    QTest::addColumn<QVariantList>("published"); // what the first read publishes
    QTest::addColumn<QVariantList>("written");   // a page's values
    QTest::addColumn<QByteArray>("sent");        // what they make of the tag

    // d2040000 is 0x000004d2, so 1234; 00000080 is 0x80000000, the lowest 32-bit integer, and must
    // come out negative. On the way back -7 becomes f9ffffff.
    QTest::newRow("DINT") << "DINT" << int(PlcSimulator::Dint) << hex("d2040000 ffffffff 00000080")
                          << QVariantList{1234, -1, int(0x80000000)} << QVariantList{7, -7, 2}
                          << hex("07000000 f9ffffff 02000000");
    // 0000c03f is 0x3fc00000, which is 1.5 as a 32-bit float. The written values mix a double, an
    // integer and a text: "3.5" is converted to a number and leaves as 00006040.
    QTest::newRow("REAL") << "REAL" << int(PlcSimulator::Real) << hex("0000c03f 000080bf 00000000")
                          << QVariantList{1.5f, -1.0f, 0.0f} << QVariantList{0.25, -2, QStringLiteral("3.5")}
                          << hex("0000803e 000000c0 00006040");
    // The lower-case "int" shows that WordLen is matched without regard to case. 70000 is 0x11170
    // and does not fit 16 bits: the low half 0x1170 is sent, bytes 70 11, which the controller
    // holds as 4464. It is cut, not clamped or refused.
    QTest::newRow("INT") << "int" << int(PlcSimulator::Int) << hex("3930 ffff 0080") << QVariantList{12345, -1, -32768}
                         << QVariantList{70000, -2, 1} << hex("7011 feff 0100");
    // The byte 80 is read as signed, so it gives -128 and not 128. 257 is 0x101 and keeps its low
    // byte 01.
    QTest::newRow("SINT") << "SINT" << int(PlcSimulator::Sint) << hex("7f 80 01") << QVariantList{127, -128, 1}
                          << QVariantList{257, -1, 0} << hex("01 ff 00");
    // The values need more than 32 bits, so a conversion through int or double on the way would
    // show: the lowest bit of 0x8000000000000001 would be lost in a double. 1 shifted left by 40
    // sets bit 0 of the sixth byte.
    QTest::newRow("LINT") << "LINT" << int(PlcSimulator::Lint)
                          << hex("0100000000000080 ffffffffffffffff 2a00000000000000")
                          << QVariantList{qlonglong(0x8000000000000001LL), qlonglong(-1), qlonglong(42)}
                          << QVariantList{qlonglong(1) << 40, -5, 0}
                          << hex("0000000000010000 fbffffffffffffff 0000000000000000");
}

void tst_Pirrow::typesPublishAndWrite()
{
    QFETCH(QString, wordLen);
    QFETCH(int, type);
    QFETCH(QByteArray, bytes);
    QFETCH(QVariantList, published);
    QFETCH(QVariantList, written);
    QFETCH(QByteArray, sent);

    PlcSimulator plc(ownAddress());
    plc.addTag(QStringLiteral("V"), PlcSimulator::Type(type), 3);
    plc.setBytes(QStringLiteral("V"), bytes);
    QVERIFY(plc.start());
    // The row's name is part of the instance, and the publication is the instance followed by the
    // Tagname, "TypesDINTV" for the first row. So no row sees values left by the row before it.
    const QString instance = QStringLiteral("Types%1").arg(QTest::currentDataTag());
    // Listening starts before the plugin is loaded; the first publication would otherwise be
    // missed and the wait for it would run out.
    ChangeLog log(instance + QStringLiteral("V"));
    auto run = start(instance, plc, map(entry(QStringLiteral("V"), 3, wordLen, QStringLiteral("RW"))));
    QVERIFY2(run->isStarted(), qPrintable(run->errorString()));

    QVERIFY(log.waitForCount(1));
    // Changes made by the plugin's polls carry the tag "read". The plugin tells its own updates
    // from those of others by this tag, so the tests look at it as well as at the values.
    QCOMPARE(log.last().tag, QStringLiteral("read"));
    QCOMPARE(log.last().values, published);

    // Polls of unchanged values publish nothing.
    const int reads = plc.count(PlcSimulator::ReadTag);
    QVERIFY(waitUntil([&] { return plc.count(PlcSimulator::ReadTag) >= reads + 2; }));
    QCOMPARE(log.count(), 1);

    // A page's change goes to the controller whole.
    log.subscription().Update(arrayOf(written), 0, QVariant(QStringLiteral("browser")));
    QVERIFY(waitUntil([&] { return plc.count(PlcSimulator::WriteTag) == 1; }));
    QCOMPARE(plc.bytes(QStringLiteral("V")), sent);
    // The write must name the element type of the tag as well as carry the right bytes; the type
    // code is the one the tag was added with.
    QCOMPARE(lastWrite(plc).type, quint16(type));

    // A change in the controller is published at the next poll.
    plc.setBytes(QStringLiteral("V"), bytes);
    QVERIFY(log.waitFor([&](const Change &c) { return c.tag == QLatin1String("read") && c.values == published; }, 3000));
}

void tst_Pirrow::boolCarriesTheFirstValue()
{
    PlcSimulator plc(ownAddress());
    plc.addTag(QStringLiteral("Flags"), PlcSimulator::Bool, 4);
    // The simulator starts with both 01 and ff as true values; the first element, 01, has to be
    // published as 1.
    plc.setBytes(QStringLiteral("Flags"), hex("01 ff 00 ff"));
    QVERIFY(plc.start());
    ChangeLog log(QStringLiteral("BoolFlags"));
    auto run = start(QStringLiteral("Bool"), plc, map(entry(QStringLiteral("Flags"), 4, QStringLiteral("BOOL"),
                                                            QStringLiteral("RW"))));
    QVERIFY(log.waitForCount(1));
    // The publication has four elements like the tag, but the last three are invalid QVariants: a
    // BOOL array publishes its first value alone, though elements 1 and 3 are set in the
    // controller.
    QCOMPARE(log.last().values, (QVariantList{1, QVariant(), QVariant(), QVariant()}));

    // Any value other than 0 sends 0xFF; only the first element changes.
    const QVariantList writes{5, 0, QStringLiteral("on"), -1};
    const char *expected[] = {"ff ff 00 ff", "00 ff 00 ff", "00 ff 00 ff", "ff ff 00 ff"};
    for (int i = 0; i < writes.size(); ++i) {
        log.subscription().Update(writes.at(i), 0, QVariant(QStringLiteral("browser")));
        // Waiting for the write of this step before the next update keeps the steps apart; two
        // updates in quick succession could otherwise not be told from one another in the bytes.
        QVERIFY(waitUntil([&] { return plc.count(PlcSimulator::WriteTag) == i + 1; }));
        QCOMPARE(plc.bytes(QStringLiteral("Flags")), hex(expected[i]));
    }
    // Elements 1 to 3 of the tag are sent as they were read.
    QCOMPARE(lastWrite(plc).data, hex("ff ff 00 ff"));

    // Clearing the tag in the controller shows that the polls still publish after the writes, and
    // that 00 is published as 0.
    plc.setBytes(QStringLiteral("Flags"), hex("00 00 00 00"));
    QVERIFY(log.waitFor([](const Change &c) { return c.tag == QLatin1String("read") && c.values.value(0) == 0; }, 3000));
}

void tst_Pirrow::onlyOtherTagsAreWritten()
{
    PlcSimulator plc(ownAddress());
    plc.addTag(QStringLiteral("Arr"), PlcSimulator::Dint, 5);
    plc.setBytes(QStringLiteral("Arr"), hex("01000000 02000000 03000000 04000000 05000000"));
    plc.addTag(QStringLiteral("RO"), PlcSimulator::Dint, 1);
    QVERIFY(plc.start());
    ChangeLog log(QStringLiteral("OwnArr"));
    ChangeLog readOnly(QStringLiteral("OwnRO"));
    // The RW text is searched for its letters: "Write" holds a "W" and, regardless of case, an
    // "R", so Arr is both written and polled. RO has "R" alone and is polled but not written.
    auto run = start(QStringLiteral("Own"), plc,
                     map(entry(QStringLiteral("Arr"), 5, QStringLiteral("DINT"), QStringLiteral("Write"))
                         + entry(QStringLiteral("RO"), 1, QStringLiteral("DINT"), QStringLiteral("R"))));
    QVERIFY(log.waitForCount(1));
    QVERIFY(readOnly.waitForCount(1));

    // "read" is the plugin's own tag: never written, whatever writes it (the
    // next poll puts the controller's value back).
    log.subscription().Update(QVariant(99), 1, QVariant(QStringLiteral("read")));
    // A publication without "W" is not written either.
    readOnly.subscription().Update(QVariant(5), 0, QVariant(QStringLiteral("browser")));
    // Two tags are polled, so four more reads stand for about two rounds. That gives a wrong write
    // time to show up, and lets a poll replace the 99 in Arr before the next step depends on it.
    const int reads = plc.count(PlcSimulator::ReadTag);
    QVERIFY(waitUntil([&] { return plc.count(PlcSimulator::ReadTag) >= reads + 4; }));
    QCOMPARE(plc.count(PlcSimulator::WriteTag), 0);

    // One element changed by a page: the whole array goes ("Write" polls as
    // well: it holds an "R").
    log.subscription().Update(QVariant(42), 2, QVariant(QStringLiteral("browser")));
    QVERIFY(waitUntil([&] { return plc.count(PlcSimulator::WriteTag) == 1; }));
    const PlcSimulator::Request write = lastWrite(plc);
    // The element count is that of the tag, although the page changed one element.
    QCOMPARE(write.elements, 5);
    // Index 2 holds 42, which is 2a. Index 1 is back at 2: had the 99 from the "read" update
    // stayed in the publication, it would be sent here as 63000000.
    QCOMPARE(write.data, hex("01000000 02000000 2a000000 04000000 05000000"));
}

void tst_Pirrow::failedWriteReportedOnce()
{
    PlcSimulator plc(ownAddress());
    plc.addTag(QStringLiteral("W"), PlcSimulator::Int, 1);
    QVERIFY(plc.start());
    StatusLog status;
    ChangeLog log(QStringLiteral("FailW"));
    auto run = start(QStringLiteral("Fail"), plc, map(entry(QStringLiteral("W"), 1, QStringLiteral("INT"),
                                                            QStringLiteral("W"))));
    // An entry with "W" and no "R" still gets a first publication. The updates wait for it, so
    // they meet a tag that is ready.
    QVERIFY(log.waitForCount(1));
    // The start message is the one expected here, so the errors counted below come from the
    // writes.
    QCOMPARE(status.messages(), QStringList{QStringLiteral("Pirrow Started")});

    // The fault is limited to Write Tag requests and stays on through the three writes, until
    // clearFault. Reads go on working, so the error text comes from the write path alone.
    plc.setFault(Fault::ErrorStatus, -1, PlcSimulator::WriteTag);
    for (int i = 1; i <= 3; ++i) {
        // Each round writes another value and waits for its request, so three separate failures
        // stand behind the single error expected after the loop.
        log.subscription().Update(QVariant(i), 0, QVariant(QStringLiteral("browser")));
        QVERIFY(waitUntil([&] { return plc.count(PlcSimulator::WriteTag) == i; }));
    }
    QVERIFY(status.waitFor(StatusKind::Error, QStringLiteral("write of \"FailW\" failed")));
    QCOMPARE(status.errors().size(), 1);

    // A write that succeeds ends the report; the next failure is reported again.
    plc.clearFault();
    log.subscription().Update(QVariant(4), 0, QVariant(QStringLiteral("browser")));
    QVERIFY(waitUntil([&] { return plc.count(PlcSimulator::WriteTag) == 4; }));
    // The 4 is in the controller, so this write went through, and it is what arms the report for
    // the next failure.
    QCOMPARE(plc.bytes(QStringLiteral("W")), hex("0400"));
    plc.setFault(Fault::ErrorStatus, -1, PlcSimulator::WriteTag);
    log.subscription().Update(QVariant(5), 0, QVariant(QStringLiteral("browser")));
    QVERIFY(waitUntil([&] { return status.errors().size() == 2; }));
    // Failed writes were never sent again.
    settle(300);
    // Three failed writes, one good one and one more failure make five requests. A repeat of a
    // failed write within the 300 ms would raise the count.
    QCOMPARE(plc.count(PlcSimulator::WriteTag), 5);
}

void tst_Pirrow::lateControllerAndRestart()
{
    PlcSimulator plc(ownAddress());
    plc.addTag(QStringLiteral("Speed"), PlcSimulator::Dint, 1);
    // Set before the controller can be reached, so the first value published is 11 if the late
    // creation works.
    plc.setDint(QStringLiteral("Speed"), 0, 11);
    // Its address taken, it listens only later.
    plc.peer().setRefusing(true);
    QVERIFY(plc.start());
    ChangeLog log(QStringLiteral("LateSpeed"));
    auto run = start(QStringLiteral("Late"), plc, map(entry(QStringLiteral("Speed"), 1, QStringLiteral("DINT"),
                                                            QStringLiteral("R"))));
    // A controller that does not answer is no reason for the load to fail; the instance runs and
    // goes on trying.
    QVERIFY(run->isStarted());

    // The controller comes 6 s after the load: a creation retry finds it.
    settle(6000);
    QCOMPARE(log.count(), 0);
    plc.peer().setRefusing(false);
    // The long limit leaves room for the pause between two creation attempts, which need not match
    // the moment the controller appears.
    QVERIFY(log.waitForCount(1, 20000));
    QCOMPARE(log.last().values, QVariantList{11});

    // Stopped, changed and back: the polls resume.
    plc.peer().setRefusing(true);
    plc.restart();
    plc.setDint(QStringLiteral("Speed"), 0, 12);
    settle(1500);
    plc.peer().setRefusing(false);
    QVERIFY(log.waitFor([](const Change &c) { return c.values == QVariantList{12}; }, 15000));
    // The restart ended the first session, so the 12 can have come through a newly registered one.
    // The count may be higher than two, since a reconnect can take several attempts.
    QVERIFY(plc.registrations() >= 2);
}

// The controller stops for several polls and comes back: one text when it is
// lost and one when it answers again, naming the instance and the
// controller, and the values are fresh after it.
void tst_Pirrow::stoppedControllerIsToldOnceEachWay()
{
    PlcSimulator plc(ownAddress());
    plc.addTag(QStringLiteral("Speed"), PlcSimulator::Dint, 1);
    plc.setDint(QStringLiteral("Speed"), 0, 11);
    QVERIFY(plc.start());
    StatusLog status;
    // The watch is given the plugin, the instance and the controller's address, the three names
    // both texts have to carry, and it listens from before the load.
    const OutageWatch told(status, QStringLiteral("Pirrow"), QStringLiteral("Stopped"),
                           QStringLiteral("the controller at %1").arg(plc.gateway()));
    ChangeLog log(QStringLiteral("StoppedSpeed"));
    auto run = start(QStringLiteral("Stopped"), plc,
                     map(entry(QStringLiteral("Speed"), 1, QStringLiteral("DINT"), QStringLiteral("R"))));
    QVERIFY(log.waitFor([](const Change &c) { return c.values == QVariantList{11}; }, 10000));

    // Created after the first value has arrived, so the failed reads counted below belong to the
    // outage and not to the start.
    LogLines lines(QStringLiteral("tarn.pirrow"));
    plc.peer().setRefusing(true);
    plc.restart();
    plc.setDint(QStringLiteral("Speed"), 0, 12);
    QVERIFY2(told.waitForLost(8000), qPrintable(told.describe()));
    // Several polls fail meanwhile.
    QVERIFY(waitUntil([&] { return lines.count(QStringLiteral("Unable to read the data")) >= 3; }, 10000));
    // At least three reads have failed by now, and still there is one text for the loss and none
    // for the return: the text follows the change of state, not the single poll.
    QVERIFY2(told.lostCount() == 1 && told.backCount() == 0, qPrintable(told.describe()));
    // Failed polls publish nothing; the publication keeps 11 as its last value and gets no empty
    // or zero one.
    QCOMPARE(log.count(), 1);
    plc.peer().setRefusing(false);
    QVERIFY(log.waitFor([](const Change &c) { return c.values == QVariantList{12}; }, 15000));
    QVERIFY2(told.waitForBack(5000), qPrintable(told.describe()));
    // The polls go on for more than one further second, so a repeated "lost" or "back" text would
    // be caught by the check that follows.
    settle(1500);
    QVERIFY2(told.toldOnceEachWay(), qPrintable(told.describe()));
    QVERIFY2(status.errors().at(0).endsWith(QLatin1String("; it is tried again every 1 s")), qPrintable(told.describe()));
}

void tst_Pirrow::refusedEntriesAndTheRest()
{
    PlcSimulator plc(ownAddress());
    // B and C exist in the controller too. If the plugin asked for them they would be read without
    // an error, so their absence from the requests comes from the plugin's own refusal.
    for (const char *name : {"A", "B", "C", "D", "E"})
        plc.addTag(QString::fromLatin1(name), PlcSimulator::Dint, 1);
    plc.setDint(QStringLiteral("D"), 0, 4);
    plc.setDint(QStringLiteral("E"), 0, 5);
    QVERIFY(plc.start());
    StatusLog status;
    ChangeLog a(QStringLiteral("MapA"));
    ChangeLog d(QStringLiteral("MapD"));
    ChangeLog e(QStringLiteral("MapE"));
    // Accepted and refused entries are mixed so that a refusal has to leave the entries after it
    // alone. In the XML "C&amp;elem_count=9" decodes to a name with "&" and "=", the separators of
    // the attribute string, where it would read as a second elem_count.
    const QByteArray entries = entry(QStringLiteral("A"), 1, QStringLiteral("DINT"), QStringLiteral("R"))
                               + entry(QStringLiteral("B"), 1, QStringLiteral("WORD"), QStringLiteral("R"))
                               + entry(QStringLiteral("C"), 0, QStringLiteral("DINT"), QStringLiteral("R"))
                               + entry(QStringLiteral("C&amp;elem_count=9"), 1, QStringLiteral("DINT"),
                                       QStringLiteral("R"))
                               + "<Subscription><Tagname>D</Tagname><Comment>spare</Comment><Count>1</Count>"
                                 "<WordLen>DINT</WordLen><RW>R</RW></Subscription>\n"
                               + entry(QStringLiteral("E"), 1, QStringLiteral("DINT"), QStringLiteral("R"));
    auto run = start(QStringLiteral("Map"), plc, map(entries));
    QVERIFY(a.waitForCount(1));
    QVERIFY(d.waitForCount(1));
    QCOMPARE(d.last().values, QVariantList{4});
    // The entry after the one with a Comment is served too.
    QVERIFY(e.waitForCount(1));
    QCOMPARE(e.last().values, QVariantList{5});
    // One alarm for each of the three refused entries, B, C and the name with the separators. D,
    // with its extra Comment element, raises none.
    QCOMPARE(status.alarms().size(), 3);
    QCOMPARE(status.count(StatusKind::Alarm, QStringLiteral("\"B\" refused: WordLen \"WORD\"")), 1);
    QCOMPARE(status.count(StatusKind::Alarm, QStringLiteral("\"C\" refused: Count \"0\"")), 1);
    QCOMPARE(status.count(StatusKind::Alarm, QStringLiteral("\"C&elem_count=9\" refused: the Tagname holds")), 1);
    // The refused names never reached the controller.
    for (const PlcSimulator::Request &r : plc.requests())
        QVERIFY2(r.tag.isEmpty() || r.tag == QLatin1String("A") || r.tag == QLatin1String("D")
                     || r.tag == QLatin1String("E"),
                 qPrintable(r.tag));
}

void tst_Pirrow::muteGatewayHoldsNothing()
{
    PlcSimulator plc(ownAddress());
    QByteArray entries;
    // Ten tags of 100 elements each: if the load waited in turn for every tag, the waits would add
    // up and break the time limit below.
    for (int i = 0; i < 10; ++i) {
        plc.addTag(QStringLiteral("T%1").arg(i), PlcSimulator::Dint, 100);
        entries += entry(QStringLiteral("T%1").arg(i), 100, QStringLiteral("DINT"), QStringLiteral("RW"));
    }
    // The controller is mute from the start. Unlike a refused connection, which fails at once,
    // silence is noticed by a timeout, so this is the case in which waiting could block the host.
    plc.setFault(Fault::Mute);
    QVERIFY(plc.start());
    ChangeLog first(QStringLiteral("MuteT0"));

    QElapsedTimer clock;
    clock.start();
    auto run = start(QStringLiteral("Mute"), plc, map(entries));
    // Measured around the whole load, before any event loop wait, so it is the time the host would
    // be held up.
    const qint64 loadMs = clock.elapsed();
    QVERIFY(run->isStarted());
    QVERIFY2(loadMs < 7000, qPrintable(QString::number(loadMs)));

    // Creation retries and polls never wait on the known-down gateway.
    StallProbe probe;
    // Seven seconds are long enough for retries and polls to fall inside the probe's watch. A gap
    // of a second or more would mean that one of them held the event loop.
    settle(7000);
    QVERIFY2(probe.largestGapMs() < 1000, qPrintable(QString::number(probe.largestGapMs())));
    QCOMPARE(first.count(), 0);

    // Once the controller answers, every tag comes.
    plc.clearFault();
    QVERIFY(first.waitForCount(1, 20000));
    // This log is created late and the tag may have been published already, so the test looks at
    // the size of the current values instead of counting changes.
    ChangeLog last(QStringLiteral("MuteT9"));
    QVERIFY(waitUntil([&] { return last.values().size() == 100; }, 20000));
}

// The plugin object serves one device: a second instance is refused in
// "Errors" and marked as not started; once the first is unloaded, the next
// instance starts.
void tst_Pirrow::oneDeviceAtATime()
{
    PlcSimulator plc(ownAddress());
    plc.addTag(QStringLiteral("A"), PlcSimulator::Dint, 1);
    plc.setDint(QStringLiteral("A"), 0, 7);
    QVERIFY(plc.start());
    StatusLog status;
    const QByteArray entries = map(entry(QStringLiteral("A"), 1, QStringLiteral("DINT"), QStringLiteral("R")));
    auto first = start(QStringLiteral("OneFirst"), plc, entries);
    // A check on the first instance, so that the refusal below can be put down to the second one.
    QVERIFY(!first->loader().startFailed());
    auto second = start(QStringLiteral("OneSecond"), plc, entries);
    // Both hold at once: the run itself counts as started, while startFailed tells that no device
    // was set up for the instance.
    QVERIFY(second->isStarted());
    QVERIFY(second->loader().startFailed());
    QCOMPARE(status.count(StatusKind::Error, QStringLiteral("Pirrow: instance \"OneSecond\" is not started, the plugin "
                                                           "already runs instance \"OneFirst\"")),
             1);
    // The refused instance's unload leaves the device of the first alone.
    ChangeLog a(QStringLiteral("OneFirstA"));
    second.reset();
    // The value changes after the second instance is gone, so the 8 can arrive only if the first
    // device is still polling.
    plc.setDint(QStringLiteral("A"), 0, 8);
    QVERIFY(a.waitFor([](const Change &c) { return c.values == QVariantList{8}; }));
    // The first instance has to be unloaded before the next is started; with it still loaded,
    // "OneThird" would be refused like "OneSecond".
    first.reset();
    ChangeLog third(QStringLiteral("OneThirdA"));
    auto next = start(QStringLiteral("OneThird"), plc, entries);
    QVERIFY(!next->loader().startFailed());
    QVERIFY(third.waitForCount(1));
    QCOMPARE(third.last().values, QVariantList{8});
}

// A map that cannot be read is told in "Errors" with the instance and the
// reason; the instance still runs (without tags), as before.
void tst_Pirrow::unreadableMapTold_data()
{
    QTest::addColumn<QString>("config"); // "<none>": no CONFIG line; "<missing>": a file that is not there
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("error");
    QTest::newRow("no CONFIG line") << "<none>" << QByteArray()
                                    << "Pirrow: instance \"MapFault\": no CONFIG line, the PLC is served without tags";
    QTest::newRow("missing file") << "<missing>" << QByteArray()
                                  << "Pirrow: instance \"MapFault\": CONFIG not read, the PLC is served without tags: "
                                     "cannot open \"<path>\": No such file or directory";
    QTest::newRow("another root") << "file" << QByteArray("<Maps/>")
                                  << "Pirrow: instance \"MapFault\": CONFIG not read, the PLC is served without tags: "
                                     "\"<path>\" is no \"IOMaps\" point map (its root is \"Maps\")";
    // The expected text stops after the line number because the XML reader's own wording follows,
    // and the test does not depend on it.
    QTest::newRow("not well-formed") << "file" << QByteArray("<IOMaps><Subscription>")
                                     << "Pirrow: instance \"MapFault\": CONFIG not read, the PLC is served without "
                                        "tags: \"<path>\" line 1: ";
}

void tst_Pirrow::unreadableMapTold()
{
    QFETCH(QString, config);
    QFETCH(QByteArray, text);
    QFETCH(QString, error);
    StatusLog status;
    // A file is written for all rows, also those that do not use it. The missing file is the same
    // path with ".gone" added, so its folder exists and the file alone is absent.
    QString path = m_maps.write(QStringLiteral("fault.xml"), text);
    if (config == QLatin1String("<missing>"))
        path = path + QStringLiteral(".gone");
    QStringList lines{QStringLiteral("IP=127.0.0.1")};
    if (config != QLatin1String("<none>"))
        lines << QStringLiteral("CONFIG=") + path;
    // The path is known only at run time, so the rows carry "<path>" and it is filled in here,
    // with ".gone" where that was added.
    error.replace(QStringLiteral("<path>"), path);
    PluginRun run(QStringLiteral("MapFault"), PluginRun::pluginFile(QStringLiteral("Pirrow")), lines);
    QVERIFY(run.isStarted());
    // Unlike a second instance, an unreadable map does not mark the start as failed; the one error
    // is all that tells of it.
    QVERIFY(!run.loader().startFailed());
    QCOMPARE(status.errors().size(), 1);
    // Compared by its start, since one row leaves the end of the text open.
    QVERIFY2(status.errors().at(0).startsWith(error), qPrintable(status.errors().at(0)));
}

// The tests need an event loop for timers and sockets but no display, so the main function creates
// a QCoreApplication.
QTEST_GUILESS_MAIN(tst_Pirrow)
#include "tst_pirrow.moc"
