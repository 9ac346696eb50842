// The board layer on simulated DMM-32 and Athena boards: port reads and
// writes in every direction, analog scans, the wrappers' failure lines, the
// port configuration byte, and the count interrupt fed by simulated pulses.
#include <QtTest>

#include "corvanerig.h"
#include "residentsubscription.h"

#include <QTimer>

using namespace corvanetest;
using namespace tarntest;

namespace {
using Out = QPair<int, int>;
using Pulse = SimulatedBoard::Pulse;

// An instance on a simulated board whose timer is stopped, so that only the
// test touches the board.
struct BoardRig
{
    BoardRig(bool dmm32, const QStringList &lines)
        : board(dmm32 ? DSC_DMM32 : DSC_ATHENA, dmm32 ? 0x300 : 0x280, dmm32 ? 7 : 5)
    {
        board.install();
        QStringList all = lines;
        if (!dmm32)
            all << QStringLiteral("device=ATHENA");
        // A prefix of its own: the settings of other rigs are retained.
        static int made = 0;
        prefix = QStringLiteral("brd%1.").arg(++made);
        spur = rig.load(prefix, all);
        spur->timer->stop();
    }
    QString name(const QString &key) const { return prefix + key; }
    QString prefix;
    SimulatedBoard board;
    PluginRig rig;
    CorvaneSpur *spur = nullptr;
};

void write(const QString &name, const QVariant &v)
{
    Subscription s(name);
    s.Update(v, 0, QVariant(QStringLiteral("browser")));
}
} // namespace

class tst_CorvaneBoard : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { useRetentionStore(); }
    void readDIO_data();
    void readDIO();
    void writeDIO_data();
    void writeDIO();
    void readADCS();
    void wrapperFailures_data();
    void wrapperFailures();
    void portConfigurationAndBits();
    void countInterrupt();
    void presetAtTheSwitch_data();
    void presetAtTheSwitch();
    void athenaCountsNothing();
};

void tst_CorvaneBoard::readDIO_data()
{
    QTest::addColumn<bool>("dmm32");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("boardPort");
    QTest::addColumn<int>("input");
    QTest::addColumn<int>("read");
    QTest::addColumn<bool>("touchesBoard");
    const QStringList inputs{"APORT=INPUT", "BPORT=INPUT", "CPORTH=INPUT", "CPORTL=INPUT"};
    const QStringList outputs{"APORT=OUT", "BPORT=OUT", "CPORTH=OUT", "CPORTL=OUT"};
    QTest::newRow("A input") << true << inputs << int(CorvaneSpur::APORT) << 0 << 0x0F << 0xF0 << true;
    QTest::newRow("A output") << true << outputs << int(CorvaneSpur::APORT) << 0 << 0x0F << 0xFF << false;
    QTest::newRow("B input") << false << inputs << int(CorvaneSpur::BPORT) << 1 << 0xA5 << 0x5A << true;
    QTest::newRow("B output") << false << outputs << int(CorvaneSpur::BPORT) << 1 << 0xA5 << 0xFF << false;
    QTest::newRow("C low input") << true << inputs << int(CorvaneSpur::CLOWPORT) << 2 << 0x3C << 0x3 << true;
    QTest::newRow("C low output") << true << outputs << int(CorvaneSpur::CLOWPORT) << 2 << 0x3C << 0x0 << false;
    QTest::newRow("C high input") << true << inputs << int(CorvaneSpur::CHIGHPORT) << 2 << 0x3C << 0xC << true;
    QTest::newRow("C high output") << true << outputs << int(CorvaneSpur::CHIGHPORT) << 2 << 0x3C << 0x0 << false;
    QTest::newRow("D port") << true << inputs << int(CorvaneSpur::DPORT) << 3 << 0x5 << 0xA << true;
    QTest::newRow("D port on the Athena") << false << inputs << int(CorvaneSpur::DPORT) << 3 << 0x5 << 0x0 << false;
}

void tst_CorvaneBoard::readDIO()
{
    QFETCH(bool, dmm32);
    QFETCH(QStringList, lines);
    QFETCH(int, port);
    QFETCH(int, boardPort);
    QFETCH(int, input);
    QFETCH(int, read);
    QFETCH(bool, touchesBoard);
    BoardRig rig(dmm32, lines);
    rig.board.setInput(boardPort, static_cast<unsigned char>(input));
    const int reads = rig.board.calls(SimulatedBoard::InputCall) + rig.board.calls(SimulatedBoard::Dmm32InputCall);
    QCOMPARE(int(rig.spur->readDIO(CorvaneSpur::PortName(port))), read);
    const int after = rig.board.calls(SimulatedBoard::InputCall) + rig.board.calls(SimulatedBoard::Dmm32InputCall);
    QCOMPARE(after - reads, touchesBoard ? 1 : 0);
}

void tst_CorvaneBoard::writeDIO_data()
{
    QTest::addColumn<bool>("dmm32");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QVector<int>>("writes"); // port, value, port, value, ...
    QTest::addColumn<QVector<Out>>("written");
    const QStringList outputs{"APORT=OUT", "BPORT=OUT", "CPORTH=OUT", "CPORTL=OUT"};
    const QStringList inputs{"APORT=INPUT", "BPORT=INPUT", "CPORTH=INPUT", "CPORTL=INPUT"};
    QTest::newRow("A output") << true << outputs << QVector<int>{CorvaneSpur::APORT, 0x0F} << QVector<Out>{{0, 0xF0}};
    QTest::newRow("A input") << true << inputs << QVector<int>{CorvaneSpur::APORT, 0x0F} << QVector<Out>{};
    QTest::newRow("B output") << false << outputs << QVector<int>{CorvaneSpur::BPORT, 0x81} << QVector<Out>{{1, 0x7E}};
    QTest::newRow("B input") << false << inputs << QVector<int>{CorvaneSpur::BPORT, 0x81} << QVector<Out>{};
    // The input half of C comes from its read (C reads 0x3C).
    QTest::newRow("C low, high an input")
        << true << QStringList{"CPORTL=OUT", "CPORTH=INPUT"} << QVector<int>{CorvaneSpur::CLOWPORT, 0x5}
        << QVector<Out>{{2, 0xCA}};
    QTest::newRow("C high, low an input")
        << true << QStringList{"CPORTL=INPUT", "CPORTH=OUT"} << QVector<int>{CorvaneSpur::CHIGHPORT, 0x2}
        << QVector<Out>{{2, 0xD3}};
    // Both halves outputs: each write keeps the other half's last written bits.
    QTest::newRow("C halves both outputs")
        << true << QStringList{"CPORTL=OUT", "CPORTH=OUT"}
        << QVector<int>{CorvaneSpur::CLOWPORT, 0x0, CorvaneSpur::CHIGHPORT, 0x3, CorvaneSpur::CLOWPORT, 0x1}
        << QVector<Out>{{2, 0xFF}, {2, 0xCF}, {2, 0xCE}};
    QTest::newRow("C low an input") << true << QStringList{"CPORTL=INPUT"} << QVector<int>{CorvaneSpur::CLOWPORT, 0x5}
                                    << QVector<Out>{};
    QTest::newRow("D port") << true << inputs << QVector<int>{CorvaneSpur::DPORT, 0x5} << QVector<Out>{{3, 0xA}};
    QTest::newRow("D port on the Athena") << false << inputs << QVector<int>{CorvaneSpur::DPORT, 0x5}
                                          << QVector<Out>{};
}

void tst_CorvaneBoard::writeDIO()
{
    QFETCH(bool, dmm32);
    QFETCH(QStringList, lines);
    QFETCH(QVector<int>, writes);
    QFETCH(QVector<Out>, written);
    BoardRig rig(dmm32, lines);
    rig.board.setInput(SimulatedBoard::PortC, 0x3C);
    for (int i = 0; i + 1 < writes.size(); i += 2)
        rig.spur->writeDIO(CorvaneSpur::PortName(writes.at(i)), static_cast<unsigned char>(writes.at(i + 1)));
    QCOMPARE(rig.board.outputs(), written);
}

void tst_CorvaneBoard::readADCS()
{
    for (bool dmm32 : {true, false}) {
        BoardRig rig(dmm32, {});
        const int n = rig.board.channels();
        for (int i = 0; i < n; ++i)
            rig.board.setVolts(i, SimulatedBoard::volts(DSCSAMPLE(1024 * i - 16384)));
        ZentVArray values;
        QVERIFY(rig.spur->readADCS(values));
        QCOMPARE(values.size(), n);
        for (int i = 0; i < n; ++i)
            QCOMPARE(values.at(i).toDouble(), (i - 16) * 0.3125);
        const DSCADSETTINGS s = rig.board.lastSettings();
        QCOMPARE(int(s.current_channel), 0);
        QCOMPARE(int(s.gain), 0);
        QCOMPARE(int(s.range), 1);
        QCOMPARE(int(s.polarity), 0);
        QCOMPARE(int(s.load_cal), 1);

        // A failed conversion keeps its entry.
        rig.board.failConversionOf(DSCSAMPLE(1024 * 5 - 16384));
        rig.board.setVolts(6, 1.25);
        for (QVariant &v : values)
            v = QVariant(99.0);
        QVERIFY(rig.spur->readADCS(values));
        QCOMPARE(values.at(5).toDouble(), 99.0);
        QCOMPARE(values.at(6).toDouble(), 1.25);
        QCOMPARE(values.at(4).toDouble(), -3.75);
    }
}

void tst_CorvaneBoard::wrapperFailures_data()
{
    QTest::addColumn<int>("call");
    QTest::addColumn<QString>("line");
    QTest::newRow("input") << int(SimulatedBoard::InputCall) << "__dscDIOInputByte error: ";
    QTest::newRow("D input") << int(SimulatedBoard::Dmm32InputCall) << "__dscDIOInputByte error: ";
    QTest::newRow("output") << int(SimulatedBoard::OutputCall) << "__dscDIOOutputByte error: ";
    QTest::newRow("D output") << int(SimulatedBoard::Dmm32OutputCall) << "__dscDIOOutputByte error: ";
    QTest::newRow("settings") << int(SimulatedBoard::SettingsCall) << " error :";
    QTest::newRow("scan") << int(SimulatedBoard::ScanCall) << " error :";
    QTest::newRow("conversion") << int(SimulatedBoard::ConvertCall) << "dscADCodeToVoltage error Athena:";
}

void tst_CorvaneBoard::wrapperFailures()
{
    QFETCH(int, call);
    QFETCH(QString, line);
    BoardRig rig(true, {"APORT=OUT", "BPORT=INPUT"});
    DebugLines debug;
    rig.board.setFailure(SimulatedBoard::Call(call), 9, QStringLiteral("the board is busy"));
    ZentVArray values;
    switch (call) {
    case SimulatedBoard::InputCall: rig.spur->readDIO(CorvaneSpur::BPORT); break;
    case SimulatedBoard::Dmm32InputCall: rig.spur->readDIO(CorvaneSpur::DPORT); break;
    case SimulatedBoard::OutputCall: rig.spur->writeDIO(CorvaneSpur::APORT, 1); break;
    case SimulatedBoard::Dmm32OutputCall: rig.spur->writeDIO(CorvaneSpur::DPORT, 1); break;
    default: QCOMPARE(rig.spur->readADCS(values), call == SimulatedBoard::ConvertCall); break;
    }
    const QString expected = line + QStringLiteral("board error 9 the board is busy");
    const QStringList lines = debug.startingWith(line);
    QVERIFY2(!lines.isEmpty(), qPrintable(debug.lines().join('\n')));
    for (const QString &l : lines)
        QCOMPARE(l, expected);
    QCOMPARE(lines.size(), call == SimulatedBoard::ConvertCall ? 32 : 1);
}

void tst_CorvaneBoard::portConfigurationAndBits()
{
    struct Row
    {
        CorvaneSpur::PortDirection a, b, ch, cl;
        int mask;
    };
    const auto in = CorvaneSpur::INPUT;
    const auto out = CorvaneSpur::OUTPUT;
    const Row rows[] = {{out, out, out, out, 0x80}, {in, in, in, in, 0x9B}, {in, out, out, out, 0x90},
                        {out, in, out, out, 0x82}, {out, out, in, out, 0x88}, {out, out, out, in, 0x81}};
    PluginRig rig;
    CorvaneSpur *spur = rig.load(QStringLiteral("cfg."), {"device=none"});
    for (const Row &r : rows) {
        spur->APort = r.a;
        spur->BPort = r.b;
        spur->CPortH = r.ch;
        spur->CPortL = r.cl;
        QCOMPARE(int(spur->DIOMaskABC()), r.mask);
    }
    const QList<QPair<QString, int>> bits{{"0", 1}, {"3", 8}, {"7", 128}, {"8", 255}, {"-1", 255},
                                          {"x", 1}, {"", 1}, {"12", 255}};
    for (const auto &b : bits)
        QCOMPARE(int(CorvaneSpur::correntBit(b.first)), b.second);
}

void tst_CorvaneBoard::countInterrupt()
{
    BoardRig rig(true, {});
    CorvaneSpur *spur = rig.spur;
    QVERIFY(rig.board.hooked());
    write(rig.name(QStringLiteral("TacPulseUnitIncrement")), 0.5);
    QCOMPARE(spur->UnitIncrement.value(), 0.5);

    QVERIFY(rig.board.pulses({{0, false}, {0, false}, {0, false}, {0, false}}));
    QCOMPARE(spur->Counter.value(), 2.0);
    QCOMPARE(spur->getDirectionBit(), 0);
    QCOMPARE(spur->DirHistory.value(), 0);
    QVERIFY(rig.board.pulses({{1, false}, {1, false}}));
    QCOMPARE(spur->Counter.value(), 1.0);
    QCOMPARE(spur->getDirectionBit(), 1);
    QCOMPARE(spur->DirHistory.value(), 0); // set once, away from the switch
    QVERIFY(!spur->Calibrated.value());

    // The invert setting turns the direction bit round.
    write(rig.name(QStringLiteral("InvertDirectionToCalibrate")), true);
    QVERIFY(spur->CalDirection.value());
    QVERIFY(rig.board.pulses({{1, false}, {1, false}, {1, false}, {0, false}}));
    QCOMPARE(spur->Counter.value(), 1.0 + 1.5 - 0.5);
    QCOMPARE(spur->getDirectionBit(), 1);
}

void tst_CorvaneBoard::presetAtTheSwitch_data()
{
    QTest::addColumn<double>("preset");
    QTest::addColumn<double>("counter");
    QTest::addColumn<bool>("calibrated");
    QTest::addColumn<double>("presetAfter");
    // Three pulses forward, the third on the switch.
    QTest::newRow("p > 0 sets the counter") << 200.0 << 200.0 << true << 200.0;
    QTest::newRow("p < 0 learns the position") << -1.0 << 3.0 << false << 3.0;
    QTest::newRow("p = 0 only calibrates") << 0.0 << 3.0 << true << 0.0;
}

void tst_CorvaneBoard::presetAtTheSwitch()
{
    QFETCH(double, preset);
    QFETCH(double, counter);
    QFETCH(bool, calibrated);
    QFETCH(double, presetAfter);
    BoardRig rig(true, {});
    CorvaneSpur *spur = rig.spur;
    write(rig.name(QStringLiteral("PresetOffset.mm")), preset);
    ChangeLog presetLog(rig.name(QStringLiteral("PresetOffset.mm")));
    QVERIFY(rig.board.pulses({{0, false}, {0, false}, {0, true}}));
    QCOMPARE(spur->Counter.value(), counter);
    QCOMPARE(spur->Calibrated.value(), calibrated);
    QCOMPARE(spur->DirHistory.value(), 0);
    QCOMPARE(value(rig.name(QStringLiteral("PresetOffset.mm"))).toDouble(), presetAfter);
    QCOMPARE(presetLog.count(QStringLiteral("local")), preset < 0 ? 1 : 0);

    if (!calibrated)
        return;
    // Calibrated: a settings change publishes the databox of the position.
    ChangeLog databox(rig.name(QStringLiteral("CurrentDataBox")));
    ChangeLog head(rig.name(QStringLiteral("CurrentHeadDataBoxPosition")));
    write(rig.name(QStringLiteral("DataboxSlope")), 0.5);
    QCOMPARE(databox.count(), 1);
    QCOMPARE(databox.last().values.at(0).toDouble(), 0.5 * counter);
    QCOMPARE(head.last().tag, QStringLiteral("real"));
    QCOMPARE(head.last().values.at(0).toDouble(), counter);
    // Passing the switch again in the same direction does not set the counter again.
    QVERIFY(rig.board.pulses({{0, true}}));
    QCOMPARE(spur->Counter.value(), counter + 1.0);
}

void tst_CorvaneBoard::athenaCountsNothing()
{
    BoardRig rig(false, {});
    QVERIFY(rig.board.hooked());
    QVERIFY(rig.board.pulses({{0, false}, {1, true}}));
    QCOMPARE(rig.spur->Counter.value(), 0.0);
    QCOMPARE(rig.spur->getDirectionBit(), -1);
    QCOMPARE(rig.board.calls(SimulatedBoard::Dmm32InputCall), 0);
}

QTEST_GUILESS_MAIN(tst_CorvaneBoard)
#include "tst_corvaneboard.moc"
