// The QNX relay plugin as the host runs it (the plugin file): which names it
// makes global, and how its instances share the relays.
#include "pluginrun.h"
#include "publicationregistration.h"
#include "signalwaiter.h"

#include <QtTest>

#include <memory>

using tarntest::PluginRun;

namespace {

QString pluginFile()
{
    return PluginRun::pluginFile(QStringLiteral("qnxlumbra"));
}

bool isGlobal(const QString &name)
{
    return GetCloudInstance()->isGlobal(name);
}

// Offers the names as a QNX link does and withdraws them at the end.
struct Offered
{
    explicit Offered(const QStringList &names) : names(names)
    {
        for (const QString &name : names)
            GetCloudInstance()->addPossibleName(name);
    }
    ~Offered()
    {
        for (const QString &name : names)
            GetCloudInstance()->removePossibleName(name);
    }
    QStringList names;
};

} // namespace

class tst_QnxLumbra : public QObject
{
    Q_OBJECT
private slots:
    void relayedNames_data();
    void relayedNames();
    void lastExcludeLineStays();
    void instancesShareTheRelays();
};

void tst_QnxLumbra::relayedNames_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("relayed");
    QTest::addColumn<QStringList>("kept");

    // The kept names fail one by one: "//scanner/x" on its case, "/Scanner" and "Scanner" on the
    // missing slashes, and the last "//Scanner" name on its ending although its prefix fits.
    QTest::newRow("prefixes") << QStringList{}
                              << QStringList{"//Scanner/Profile", "//IOCabinet3"}
                              << QStringList{"//scanner/x", "/Scanner", "//Scanner/Speed.TrendTriggerHND", "Scanner"};
    // Blanks go before the split, so the entries are "Test" and "Sim". They match anywhere in a
    // name, which rules out TestPoint and Sim1.
    QTest::newRow("EXCLUDE") << QStringList{"EXCLUDE = Test, Sim"}
                             << QStringList{"//Scanner/Point", "//IOCabinet/A"}
                             << QStringList{"//Scanner/TestPoint", "//IOCabinet/Sim1"};
}

void tst_QnxLumbra::relayedNames()
{
    QFETCH(QStringList, lines);
    QFETCH(QStringList, relayed);
    QFETCH(QStringList, kept);
    // Half the names are possible before the load, half only after it.
    const QStringList all = relayed + kept;
    QStringList before, after;
    // Even positions go to before, odd ones to after. Each row has two relayed names at positions
    // 0 and 1, so one is found by the walk in load() and the other arrives by signal.
    for (int i = 0; i < all.size(); ++i)
        (i % 2 ? after : before) << all.at(i);
    Offered early(before);
    QCoreApplication::processEvents();
    {
        PluginRun run("Relay", pluginFile(), lines);
        QVERIFY2(run.isStarted(), qPrintable(run.errorString()));
        Offered late(after);
        QVERIFY(tarntest::waitUntil([&] {
            for (const QString &name : relayed) {
                if (!isGlobal(name))
                    return false;
            }
            return true;
        }));
        // A relay that must not appear cannot be waited for, so a wrong one gets 100 ms to show
        // up.
        tarntest::settle(100);
        for (const QString &name : kept)
            QVERIFY2(!isGlobal(name), qPrintable(name));
        // The names are still on offer here, so they stop being global because of the unload and
        // not because they were withdrawn.
        run.stop();
        for (const QString &name : relayed)
            QVERIFY2(!isGlobal(name), qPrintable(name));
    }
    // Unloaded, the plugin relays nothing more.
    Offered later({"//Scanner/AfterUnload"});
    // The plugin's connection to the registry remains after the unload; the attempts check in the
    // slot is what must turn this name away.
    tarntest::settle(100);
    QVERIFY(!isGlobal("//Scanner/AfterUnload"));
}

void tst_QnxLumbra::lastExcludeLineStays()
{
    {
        // Both lines count as EXCLUDE because case is ignored, and the last one wins as a whole:
        // the list becomes Beta and Gamma, without Alpha or the empty part.
        PluginRun first("Relay", pluginFile(), {"EXCLUDE=Alpha", "exclude = Beta,,Gamma "});
        QVERIFY(first.isStarted());
    }
    // A later instance without EXCLUDE keeps the last list.
    PluginRun second("Relay", pluginFile(), {});
    Offered names({"//Scanner/Alpha1", "//Scanner/Beta1", "//Scanner/Gamma1", "//Scanner/Delta1"});
    QVERIFY(tarntest::waitUntil([] { return isGlobal("//Scanner/Alpha1") && isGlobal("//Scanner/Delta1"); }));
    QVERIFY(!isGlobal("//Scanner/Beta1"));
    QVERIFY(!isGlobal("//Scanner/Gamma1"));
    // The counter has to fall to 0 first, since only a load that starts from 0 looks at the known
    // names again. With second still running, Beta1 and Gamma1 would stay unrelayed.
    second.stop();
    // An empty value empties the list.
    PluginRun third("Relay", pluginFile(), {"EXCLUDE="});
    // Both names have been on offer since the second run, so the third load picks them up in its
    // walk.
    QVERIFY(tarntest::waitUntil([] { return isGlobal("//Scanner/Beta1") && isGlobal("//Scanner/Gamma1"); }));
}

void tst_QnxLumbra::instancesShareTheRelays()
{
    Offered names({"//Scanner/Shared"});
    auto a = std::make_unique<PluginRun>("RelayA", pluginFile(), QStringList{});
    auto b = std::make_unique<PluginRun>("RelayB", pluginFile(), QStringList{});
    QVERIFY(isGlobal("//Scanner/Shared"));
    // The first instance goes first, although its load made the relay: the counter drops from 2 to
    // 1 and the relay must survive until b is gone.
    a.reset();
    QVERIFY(isGlobal("//Scanner/Shared"));
    b.reset();
    QVERIFY(!isGlobal("//Scanner/Shared"));

    // Load, unload, load, unload: relays again after the second load.
    for (int round = 0; round < 2; ++round) {
        PluginRun run("RelayC", pluginFile(), {});
        QVERIFY(isGlobal("//Scanner/Shared"));
        Offered more({QStringLiteral("//IOCabinet/Round%1").arg(round)});
        // This name is offered after the load, so it shows that new names are still heard in the
        // second round, not just the known ones.
        QVERIFY(tarntest::waitUntil([&] { return isGlobal(QStringLiteral("//IOCabinet/Round%1").arg(round)); }));
        run.stop();
        QVERIFY(!isGlobal("//Scanner/Shared"));
    }
}

QTEST_GUILESS_MAIN(tst_QnxLumbra)
#include "tst_qnxlumbra.moc"
