// The plugin file loaded as the host loads it, an instance unloaded and
// loaded again under one prefix, several times. In the sanitizer build this
// test runs with LeakSanitizer: the instances leave nothing behind but the
// tables and settings the registry keeps.
#include <QtTest>

#include "corvanerig.h"
#include "pluginrun.h"
#include "residentsubscription.h"

using namespace corvanetest;
using namespace tarntest;

namespace {
int subscribers(const QString &name)
{
    Publication *p = GetCloudInstance()->findPublication(name);
    return p ? p->subscriberCount() : -1;
}

int retainedObjects(const QString &name)
{
    int n = 0;
    for (ResidentSubscription *s : GetCloudInstance()->findChildren<ResidentSubscription *>())
        n += s->text() == name ? 1 : 0;
    return n;
}
} // namespace

class tst_CorvaneReload : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { useRetentionStore(); }
    void unloadAndReloadUnderOnePrefix();
};

void tst_CorvaneReload::unloadAndReloadUnderOnePrefix()
{
    SimulatedBoard board(DSC_DMM32, 0x300, 7);
    board.install();
    StatusLog status;
    const QString file = PluginRun::pluginFile(QStringLiteral("Corvane"));
    int servingHandles = -1;
    for (int round = 1; round <= 3; ++round) {
        PluginRun run(QStringLiteral("Reel"), file, {QStringLiteral("PREFIX=rl.")});
        QVERIFY2(run.isStarted(), qPrintable(run.errorString()));
        if (round == 1)
            QCOMPARE(run.loader().metaData().value(QStringLiteral("IID")).toString(),
                     QStringLiteral("Corvane.PluginClass.Corvane/1.0"));
        QCOMPARE(status.messages().size(), round);
        QVERIFY(board.isOpen());
        QVERIFY(board.hooked());
        // The instance works: pulses move its head.
        QVERIFY(board.pulses({{0, false}, {0, false}}));
        QVERIFY(waitUntil([&] { return value(QStringLiteral("rl.CurrentHeadDataBoxPosition")).toDouble() == 2.0; }));
        // Each instance holds its own handles on the same names.
        const int handles = subscribers(QStringLiteral("rl.CurrentHeadDataBoxPosition"));
        if (round == 1)
            servingHandles = handles;
        QCOMPARE(handles, servingHandles);
        // The name tables and settings of every instance stay with the registry.
        QCOMPARE(retainedObjects(QStringLiteral("rl.NAMES_APORT")), round);
        QCOMPARE(retainedObjects(QStringLiteral("rl.PresetOffset.mm")), round);
        QCOMPARE(retainedObjects(QStringLiteral("rl.ADCCycleTime")), 1);

        run.stop();
        QVERIFY(!board.isOpen());
        QVERIFY(!board.hooked());
        QCOMPARE(subscribers(QStringLiteral("rl.CurrentHeadDataBoxPosition")), 0);
        QCOMPARE(subscribers(QStringLiteral("rl.Mapped.ADC.1")), 0);
        QCOMPARE(retainedObjects(QStringLiteral("rl.ADCCycleTime")), 0);
        QCOMPARE(retainedObjects(QStringLiteral("rl.APortInvert.0")), 0);
    }
    QCOMPARE(status.messages(), (QStringList{"Corvane Started", "Corvane Started", "Corvane Started"}));
    QCOMPARE(status.errors(), QStringList());
}

QTEST_GUILESS_MAIN(tst_CorvaneReload)
#include "tst_corvanereload.moc"
