// The digital lines of the plugin on the simulated U6, seen through the
// device's eDO log and its input levels, and their rebuilding when the line
// name table changes.
#include <QtTest>

#include "tamrickrig.h"

using namespace tamricktest;
using namespace tarntest;

namespace {
using Out = QPair<long, long>;

const QVariant browser()
{
    return QVariant(QStringLiteral("browser"));
}

QString lineName(int k, const QString &kind)
{
    return QStringLiteral("D.Tamrick-FIO%1.%2.%3").arg(k, 2, 10, QLatin1Char('0')).arg(k).arg(kind);
}

// The states written to one line, in order.
QVector<long> writesTo(const SimulatedU6 &u6, long pin)
{
    QVector<long> states;
    for (const Out &out : u6.outputs())
        if (out.first == pin)
            states << out.second;
    return states;
}

struct LinesRig : PluginRig
{
    LinesRig()
    {
        load(QStringLiteral("D"));
        // The twelve new outputs are driven in the first cycle.
        waitUntil([this] { return u6.outputs().size() >= 12; });
    }
    // Renames entries from index on, as one write.
    void rename(int index, const QStringList &texts)
    {
        Subscription names(QStringLiteral("Tamrick.IO.NameFor"));
        names.Update(texts, index, browser());
    }
};
} // namespace

class tst_TamrickLines : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { useShortPauses(); }
    void defaultLines();
    void inputLevels_data();
    void inputLevels();
    void outputWrites();
    void renameMakesAnOutputAndInvertsThePreset();
    void renamesLeaveInvertedOutputsAlone();
};

void tst_TamrickLines::defaultLines()
{
    LinesRig rig;
    // Lines 3-7 are inputs (nothing written), 8-19 outputs: a new output writes 0 and drives 1.
    QVector<Out> expected;
    for (long k = 8; k <= 19; ++k)
        expected << Out(k, 1);
    QCOMPARE(rig.u6.outputs(), expected);
    for (int k = 8; k <= 19; ++k) {
        Subscription line(lineName(k, QStringLiteral("output")));
        QCOMPARE(line.getSnglValue(0), QVariant(0));
    }
}

void tst_TamrickLines::inputLevels_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("level");
    QTest::addColumn<int>("published");
    // Active low unless inverted.
    QTest::newRow("low") << "D.in4.INPUT" << false << 1;
    QTest::newRow("high") << "D.in4.INPUT" << true << 0;
    QTest::newRow("inverted low") << "D.in4.input.invert" << false << 0;
    QTest::newRow("inverted high") << "D.in4.INVERT.INPUT" << true << 1;
}

void tst_TamrickLines::inputLevels()
{
    QFETCH(QString, entry);
    QFETCH(bool, level);
    QFETCH(int, published);
    LinesRig rig;
    rig.rename(4, {entry});
    rig.u6.setLine(4, level);
    Subscription line(entry);
    QVERIFY(waitUntil([&] { return line.getSnglValue(0) == QVariant(published); }));
    rig.u6.setLine(4, !level);
    QVERIFY(waitUntil([&] { return line.getSnglValue(0) == QVariant(1 - published); }));
    QCOMPARE(writesTo(rig.u6, 4), QVector<long>());
}

void tst_TamrickLines::outputWrites()
{
    LinesRig rig;
    Subscription line(lineName(9, QStringLiteral("output")));
    line.Update(QVariant(1), 0, browser());
    QVERIFY(waitUntil([&] { return writesTo(rig.u6, 9).size() == 2; }));
    QCOMPARE(writesTo(rig.u6, 9), (QVector<long>{1, 0}));
    QVERIFY(!rig.u6.line(9));
    // The same value twice drives the line twice; any tag drives it.
    line.Update(QVariant(1), 0, QVariant(QStringLiteral("local")));
    line.Update(QVariant(0), 0, browser());
    QVERIFY(waitUntil([&] { return writesTo(rig.u6, 9).size() == 4; }));
    QCOMPARE(writesTo(rig.u6, 9), (QVector<long>{1, 0, 0, 1}));
    QVERIFY(rig.u6.line(9));
}

void tst_TamrickLines::renameMakesAnOutputAndInvertsThePreset()
{
    LinesRig rig;
    QVERIFY(!rig.thread()->InvPreset.value());
    rig.rename(5, {QStringLiteral("D.valve")});
    QVERIFY(waitUntil([&] { return writesTo(rig.u6, 5) == QVector<long>{1}; }));
    Subscription valve(QStringLiteral("D.valve"));
    QCOMPARE(valve.getSnglValue(0), QVariant(0));
    valve.Update(QVariant(1), 0, browser());
    QVERIFY(waitUntil([&] { return writesTo(rig.u6, 5) == (QVector<long>{1, 0}); }));

    rig.rename(2, {QStringLiteral("D.Tamrick.IO.FramePreset.INVERT.")});
    QVERIFY(rig.thread()->InvPreset.value());
    rig.rename(2, {QStringLiteral("D.Tamrick.IO.FramePreset")});
    QVERIFY(!rig.thread()->InvPreset.value());
    // Entries past line 23 make no line.
    QStringList longer;
    for (int k = 20; k <= 25; ++k)
        longer << QStringLiteral("D.extra%1").arg(k);
    rig.rename(20, longer);
    QVERIFY(waitUntil([&] { return writesTo(rig.u6, 23) == QVector<long>{1}; }));
    settle(50);
    QCOMPARE(writesTo(rig.u6, 24), QVector<long>());
    QCOMPARE(writesTo(rig.u6, 25), QVector<long>());
    // Renaming line 12 leaves the new lines in place.
    rig.rename(12, {QStringLiteral("D.twelve")});
    Subscription extra(QStringLiteral("D.extra21"));
    extra.Update(QVariant(1), 0, browser());
    QVERIFY(waitUntil([&] { return writesTo(rig.u6, 21) == (QVector<long>{1, 0}); }));
}

void tst_TamrickLines::renamesLeaveInvertedOutputsAlone()
{
    LinesRig rig;
    // An inverted output keeps the state it had: its value is complemented once.
    rig.rename(10, {QStringLiteral("D.horn.INVERT")});
    QVERIFY(waitUntil([&] { return writesTo(rig.u6, 10) == (QVector<long>{1, 1}); }));
    Subscription horn(QStringLiteral("D.horn.INVERT"));
    QCOMPARE(horn.getSnglValue(0), QVariant(1));
    horn.Update(QVariant(0), 0, browser());
    QVERIFY(waitUntil([&] { return writesTo(rig.u6, 10) == (QVector<long>{1, 1, 0}); }));

    // An unrelated rename does not touch it.
    rig.rename(11, {QStringLiteral("D.lamp")});
    QVERIFY(waitUntil([&] { return writesTo(rig.u6, 11) == (QVector<long>{1, 1}); }));
    settle(50);
    QCOMPARE(writesTo(rig.u6, 10), (QVector<long>{1, 1, 0}));
    QCOMPARE(horn.getSnglValue(0), QVariant(0));

    // A whole-table write rebuilds what it covers: line 7 becomes an output,
    // the inverted line is driven with the state it has.
    Subscription names(QStringLiteral("Tamrick.IO.NameFor"));
    ZentVArray table = names.RequestAllValues(0);
    table[7] = QStringLiteral("D.pump");
    rig.u6.clearOutputs();
    names.Update(table, 0, browser());
    QVERIFY(waitUntil([&] { return writesTo(rig.u6, 7) == QVector<long>{1}; }));
    QVERIFY(waitUntil([&] { return rig.u6.outputs().size() >= 13; }));
    QCOMPARE(writesTo(rig.u6, 10), QVector<long>{0});
    QCOMPARE(horn.getSnglValue(0), QVariant(0));
    QVERIFY(!rig.u6.line(10));
    QCOMPARE(writesTo(rig.u6, 11), QVector<long>{1});
}

QTEST_GUILESS_MAIN(tst_TamrickLines)
#include "tst_tamricklines.moc"
