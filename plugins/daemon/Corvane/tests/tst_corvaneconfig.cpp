// The configuration of an instance from its parameter lines, and the
// publication set it builds.
#include <QtTest>

#include "balancedsubscription.h"
#include "corvanerig.h"
#include "corvanesubscription.h"
#include "residentsubscription.h"

#include <QTimer>

using namespace corvanetest;
using namespace tarntest;

namespace {
QStringList generated(const QString &prefix, const QString &port, const QString &direction, int n)
{
    QStringList names;
    for (int i = 0; i < n; ++i)
        names << QStringLiteral("%1%2.%3.%4").arg(prefix, port, direction).arg(i);
    return names;
}

QStringList numbered(const QString &pattern, int from, int to)
{
    QStringList names;
    for (int i = from; i <= to; ++i)
        names << pattern.arg(i);
    return names;
}

QStringList createdBy(const std::function<void()> &step)
{
    const QStringList before = GetAllPublicationNames();
    step();
    QStringList created = GetAllPublicationNames();
    for (const QString &name : before)
        created.removeAll(name);
    created.removeAll(QStringLiteral("Errors"));
    return created;
}
} // namespace

class tst_CorvaneConfig : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { useRetentionStore(); }
    void noParameterLines();
    void ioCabinet();
    void prefixWithoutDotAndDefaultPrefix();
    void cycleTime_data();
    void cycleTime();
    void athenaAddress_data();
    void athenaAddress();
    void neitherBoard();
    void tableEdits();
};

void tst_CorvaneConfig::noParameterLines()
{
    StatusLog status;
    SimulatedBoard board(DSC_DMM32, 0x300, 7);
    board.install();
    PluginRig rig;
    CorvaneSpur *spur = rig.load(QStringLiteral("scan."));
    QVERIFY(spur);
    QCOMPARE(rig.plugin.RequestLocalPluginDesc(), QStringLiteral("General Corvane Connects to QNX Drom Scanning Equiptment"));
    QCOMPARE(status.messages(), QStringList{QStringLiteral("Corvane Started")});
    QCOMPARE(status.errors(), QStringList());

    QVERIFY(spur->isScanner);
    QCOMPARE(int(spur->BOARD_TYPE), 34);
    QCOMPARE(spur->IOADDRESS, 0x300);
    QCOMPARE(spur->IOIRQ, 7);
    QCOMPARE(int(spur->dsccb_Struct.base_address), 0x300);
    QCOMPARE(int(spur->dsccb_Struct.int_level), 7);
    QCOMPARE(int(spur->dsccb_Struct.dma_level), 3);
    QCOMPARE(spur->APort, CorvaneSpur::OUTPUT);
    QCOMPARE(spur->BPort, CorvaneSpur::INPUT);
    QCOMPARE(spur->CPortH, CorvaneSpur::OUTPUT);
    QCOMPARE(spur->CPortL, CorvaneSpur::INPUT);
    QVERIFY(spur->timer && spur->timer->isActive());
    QCOMPARE(spur->timer->interval(), 10);
    QVERIFY(board.isOpen());
    QCOMPARE(int(board.dioConfig()), 0x80 | 0x02 | 0x01);

    // 32 profiles and 32 single-ended channels named by their tables.
    QCOMPARE(textsOf(spur->allAdcs), numbered(QStringLiteral("scan.Mapped.ADC.%1"), 1, 32));
    QCOMPARE(textsOf(spur->allDiffAdcs), numbered(QStringLiteral("scan.SingleEnded.ADC.%1"), 1, 32));
    QCOMPARE(value(QStringLiteral("scan.Mapped.ADC.1")).toString(), QStringLiteral("Adc From DMM32 Mapped to Databoxes"));
    // 27 lines with invert flags, and 3 more DO lines without.
    QCOMPARE(textsOf(spur->APortSubs), generated("scan.", "APort", "Output", 8));
    QCOMPARE(textsOf(spur->BPortSubs), generated("scan.", "BPort", "Input", 8));
    QCOMPARE(textsOf(spur->CLPortSubs), generated("scan.", "CLPort", "Input", 4));
    QCOMPARE(textsOf(spur->CHPortSubs), generated("scan.", "CHPort", "Output", 4));
    QCOMPARE(textsOf(spur->DOPortSubs), generated("scan.", "DOPort", "Output", 3) + generated("scan.", "DOPort", "Output", 3));
    QCOMPARE(textsOf(spur->APortInvert), numbered(QStringLiteral("scan.APortInvert.%1"), 0, 7));
    QCOMPARE(textsOf(spur->CHPortInvert), numbered(QStringLiteral("scan.CHPortInvert.%1"), 0, 3));
    QCOMPARE(textsOf(spur->DOPortInvert), numbered(QStringLiteral("scan.DOPortInvert.%1"), 0, 2));
    QCOMPARE(spur->APortInvert.size() + spur->BPortInvert.size() + spur->CLPortInvert.size() +
                 spur->CHPortInvert.size() + spur->DOPortInvert.size(),
             27);
    QCOMPARE(value(QStringLiteral("scan.BPort.Input.5")), QVariant(false));
    QCOMPARE(value(QStringLiteral("scan.APortInvert.0")), QVariant(false));
    QCOMPARE(descriptionOf(QStringLiteral("scan.APortInvert.0")), QStringLiteral("Invert = true"));

    // Tables, settings and two-value publications.
    QCOMPARE(values(QStringLiteral("scan.NAMES_APORT")).size(), 8);
    QCOMPARE(values(QStringLiteral("scan.NAMES_DOPORT")).last().toString(), QStringLiteral("scan.DOPort.Output.3"));
    QCOMPARE(values(QStringLiteral("scan.NAMES_ADC")).size(), 32);
    QCOMPARE(descriptionOf(QStringLiteral("scan.NAMES_CHPORT")), QStringLiteral("Actual Names of the CHPORT"));
    QCOMPARE(descriptionOf(QStringLiteral("scan.NAMES_MAPPEDADC")), QStringLiteral("Actual Names"));
    QCOMPARE(value(QStringLiteral("scan.PresetOffset.mm")), QVariant(200));
    QCOMPARE(value(QStringLiteral("scan.DataboxSlope")), QVariant(1.0));
    QCOMPARE(value(QStringLiteral("scan.DataboxIntercept")), QVariant(0));
    QCOMPARE(value(QStringLiteral("scan.TacPulseUnitIncrement")), QVariant(1.0));
    QCOMPARE(value(QStringLiteral("scan.InvertDirectionToCalibrate")), QVariant(false));
    QCOMPARE(descriptionOf(QStringLiteral("scan.DataboxIntercept")), QStringLiteral("Intercept Conversion, mm to dbx"));
    QCOMPARE(value(QStringLiteral("scan.ADCCycleTime")), QVariant(1000));
    QCOMPARE(descriptionOf(QStringLiteral("scan.ADCCycleTime")), QStringLiteral("CycleTime In ms Seconds"));
    QCOMPARE(values(QStringLiteral("scan.TacCalibratedState")), (QVariantList{false, false}));
    QCOMPARE(values(QStringLiteral("scan.CurrentDataBox")), (QVariantList{0.0, 0.0}));
    QCOMPARE(values(QStringLiteral("scan.CurrentHeadDataBoxPosition")), (QVariantList{0.0, 0.0}));
    QCOMPARE(spur->getDirectionBit(), -1);
    QCOMPARE(spur->DirHistory.value(), -1);
    QCOMPARE(spur->allOwnerSubs.size(), 12);
}

void tst_CorvaneConfig::ioCabinet()
{
    DebugLines debug;
    PluginRig rig;
    CorvaneSpur *spur = rig.load(QStringLiteral("io."), {QStringLiteral("SCANNER=false")});
    QVERIFY(!spur->isScanner);
    QCOMPARE(debug.startingWith(QStringLiteral("corvane setup for io cabinet!")).size(), 1);
    QCOMPARE(spur->APort, CorvaneSpur::OUTPUT);
    QCOMPARE(spur->BPort, CorvaneSpur::OUTPUT);
    QCOMPARE(spur->CPortH, CorvaneSpur::INPUT);
    QCOMPARE(spur->CPortL, CorvaneSpur::INPUT);
    QCOMPARE(values(QStringLiteral("io.NAMES_APORT")).at(2).toString(), QStringLiteral("io.APort.Output.2"));
    QCOMPARE(values(QStringLiteral("io.NAMES_BPORT")).at(7).toString(), QStringLiteral("io.BPort.Output.7"));
    QCOMPARE(values(QStringLiteral("io.NAMES_CLPORT")).at(0).toString(), QStringLiteral("io.CLPort.Input.0"));
    QCOMPARE(values(QStringLiteral("io.NAMES_CHPORT")).at(3).toString(), QStringLiteral("io.CHPort.Input.3"));
    QCOMPARE(int(spur->DIOMaskABC()), 0x80 | 0x08 | 0x01);

    // Directions of the lines themselves, any case.
    CorvaneSpur *mixed = rig.load(QStringLiteral("mix."), {QStringLiteral("aport=input"), QStringLiteral("BPORT=out"),
                                                           QStringLiteral("CPORTH=Input"), QStringLiteral("CPORTL=x")});
    QCOMPARE(mixed->APort, CorvaneSpur::INPUT);
    QCOMPARE(mixed->BPort, CorvaneSpur::OUTPUT);
    QCOMPARE(mixed->CPortH, CorvaneSpur::INPUT);
    QCOMPARE(mixed->CPortL, CorvaneSpur::OUTPUT);
    QCOMPARE(int(mixed->DIOMaskABC()), 0x80 | 0x10 | 0x08);
}

void tst_CorvaneConfig::prefixWithoutDotAndDefaultPrefix()
{
    PluginRig rig;
    CorvaneSpur *glued = rig.load(QStringLiteral("raw"));
    QCOMPARE(glued->APortSubs.at(0)->text(), QStringLiteral("rawAPort.Output.0"));
    QVERIFY(GetAllPublicationNames().contains(QStringLiteral("rawADCCycleTime")));
    CorvaneSpur *line = rig.load(QStringLiteral("raw"), {QStringLiteral("PREFIX=line1.")});
    QCOMPARE(line->allAdcs.at(2)->text(), QStringLiteral("line1.Mapped.ADC.3"));
    CorvaneSpur *nameless = rig.load(QString());
    QCOMPARE(nameless->prefix, QStringLiteral("opps"));
    QVERIFY(GetAllPublicationNames().contains(QStringLiteral("oppsPresetOffset.mm")));
}

void tst_CorvaneConfig::cycleTime_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("interval");
    QTest::newRow("5") << "CYCLETIME=5" << 10;
    QTest::newRow("25") << "CYCLETIME=25" << 25;
    QTest::newRow("not a number") << "CYCLETIME=fast" << 10;
}

void tst_CorvaneConfig::cycleTime()
{
    QFETCH(QString, line);
    QFETCH(int, interval);
    PluginRig rig;
    CorvaneSpur *spur = rig.load(QStringLiteral("cyc."), {line});
    QCOMPARE(spur->timer->interval(), interval);
}

void tst_CorvaneConfig::athenaAddress_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("irq");
    QTest::newRow("defaults") << QStringList{"device=Athena II"} << 0x280 << 5;
    QTest::newRow("2A0") << QStringList{"device=athena", "IOADDRESS=2A0"} << 0x2A0 << 5;
    QTest::newRow("not hexadecimal") << QStringList{"device=ATHENA", "IOADDRESS=2G0", "IOIRQ=x"} << 0x280 << 5;
    QTest::newRow("interrupt 10") << QStringList{"device=ATHENA", "IOIRQ=10"} << 0x280 << 10;
    QTest::newRow("athena named first") << QStringList{"device=DMM32 or ATHENA"} << 0x280 << 5;
}

void tst_CorvaneConfig::athenaAddress()
{
    QFETCH(QStringList, lines);
    QFETCH(int, address);
    QFETCH(int, irq);
    PluginRig rig;
    CorvaneSpur *spur = rig.load(QStringLiteral("ath."), lines);
    QCOMPARE(int(spur->BOARD_TYPE), 42);
    QCOMPARE(spur->IOADDRESS, address);
    QCOMPARE(spur->IOIRQ, irq);
    QCOMPARE(int(spur->dsccb_Struct.base_address), address);
    QCOMPARE(int(spur->dsccb_Struct.int_level), irq);
    QCOMPARE(int(spur->dsccb_Struct.dma_level), 0);
    QCOMPARE(spur->allAdcs.size(), 16);
    QCOMPARE(spur->allDiffAdcs.size(), 16);
    QCOMPARE(spur->DOPortSubs.size(), 0);
    QCOMPARE(spur->APortInvert.size() + spur->BPortInvert.size() + spur->CLPortInvert.size() +
                 spur->CHPortInvert.size(),
             24);
    QCOMPARE(value(QStringLiteral("ath.Mapped.ADC.16")).toString(),
             QStringLiteral("Adc From Athena Mapped to Databoxes"));
}

void tst_CorvaneConfig::neitherBoard()
{
    StatusLog status;
    PluginRig rig;
    CorvaneSpur *spur = nullptr;
    const QStringList created = createdBy([&] { spur = rig.load(QStringLiteral("none."), {"device=PC104"}); });
    QCOMPARE(created, QStringList{QStringLiteral("none.ADCCycleTime")});
    QVERIFY(!spur->timer);
    QCOMPARE(int(spur->BOARD_TYPE), 0);
    // Told in "Errors"; the instance does not count as running.
    QCOMPARE(status.errors(), QStringList{QStringLiteral("Corvane: instance \"none.\": device \"PC104\" names no board "
                                                         "(ATHENA or DMM32); nothing is read or written")});
    QVERIFY(rig.plugin.startFailed(rig.lastId));
}

void tst_CorvaneConfig::tableEdits()
{
    SimulatedBoard board(DSC_DMM32, 0x300, 7);
    board.install();
    PluginRig rig;
    // DMM-32: renamed lines and channels take effect at the next load.
    CorvaneSpur *dmm = rig.load(QStringLiteral("tab."));
    Subscription lines(QStringLiteral("tab.NAMES_APORT"));
    lines.Update(QVariant(QStringLiteral("tab.Valve")), 1, QVariant(QStringLiteral("browser")));
    Subscription mapped(QStringLiteral("tab.NAMES_MAPPEDADC"));
    mapped.Update(QVariant(QStringLiteral("Caliper")), 0, QVariant(QStringLiteral("browser")));
    QCOMPARE(dmm->APortSubs.at(1)->text(), QStringLiteral("tab.APort.Output.1"));
    rig.unload(dmm);
    dmm = rig.load(QStringLiteral("tab."));
    QCOMPARE(dmm->APortSubs.at(1)->text(), QStringLiteral("tab.Valve"));
    QCOMPARE(dmm->allAdcs.at(0)->text(), QStringLiteral("Caliper"));
    rig.unload(dmm);

    // Athena: the tables are published, the names stay generated.
    CorvaneSpur *athena = rig.load(QStringLiteral("tba."), {"device=ATHENA"});
    Subscription athenaLines(QStringLiteral("tba.NAMES_APORT"));
    athenaLines.Update(QVariant(QStringLiteral("tba.Valve")), 1, QVariant(QStringLiteral("browser")));
    rig.unload(athena);
    athena = rig.load(QStringLiteral("tba."), {"device=ATHENA"});
    QCOMPARE(athenaLines.getSnglValue(1).toString(), QStringLiteral("tba.Valve"));
    QCOMPARE(athena->APortSubs.at(1)->text(), QStringLiteral("tba.APort.Output.1"));
}

QTEST_GUILESS_MAIN(tst_CorvaneConfig)
#include "tst_corvaneconfig.moc"
