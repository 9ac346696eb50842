// The request relay plugin as the host runs it (the plugin file): one global
// subscription per standing relay request, shared by its instances.
#include "pluginrun.h"
#include "publication.h"
#include "publicationregistration.h"
#include "signalwaiter.h"

#include <QtTest>

#include <memory>

using tarntest::PluginRun;

namespace {

QString pluginFile()
{
    return PluginRun::pluginFile(QStringLiteral("Lumbra"));
}

bool isGlobal(const QString &name)
{
    return GetCloudInstance()->isGlobal(name);
}

// Gives 0 both for a publication without subscribers and for one that does not exist, so a check
// for 0 also holds once the publication is gone.
int subscribers(const QString &name)
{
    Publication *publication = GetCloudInstance()->findPublication(name);
    return publication ? publication->subscriberCount() : 0;
}

// Changes the standing request in the registry, which load() reads. Emitting SignalRequestRelay
// directly, as some checks do, reaches only the slot.
void request(const QString &name, bool on)
{
    GetCloudInstance()->setRelayRequest(name, on);
}

} // namespace

class tst_Lumbra : public QObject
{
    Q_OBJECT
private slots:
    void requestsMakeOneRelayEach();
    void instancesShareTheRelays();
};

void tst_Lumbra::requestsMakeOneRelayEach()
{
    // Made before the plugin is loaded, so the relay must come from the list that load() walks,
    // not from the signal.
    request("Relay.Early", true);
    QCoreApplication::processEvents();
    PluginRun run("Relay", pluginFile(), {"PREFIX=x"});
    QVERIFY2(run.isStarted(), qPrintable(run.errorString()));
    QVERIFY(isGlobal("Relay.Early"));
    QCOMPARE(subscribers("Relay.Early"), 1);

    request("Relay.Later", true);
    QVERIFY(tarntest::waitUntil([] { return isGlobal("Relay.Later"); }));
    QCOMPARE(subscribers("Relay.Later"), 1);
    // A repeat changes nothing.
    emit GetCloudInstance()->SignalRequestRelay("Relay.Later", 1);
    // Still 1 because SlotRequestRelay returns early for a name it already holds.
    QCOMPARE(subscribers("Relay.Later"), 1);

    // The withdrawal deletes it; a withdrawal of a name not relayed does nothing.
    request("Relay.Later", false);
    QVERIFY(tarntest::waitUntil([] { return !isGlobal("Relay.Later"); }));
    QCOMPARE(subscribers("Relay.Later"), 0);
    emit GetCloudInstance()->SignalRequestRelay("Relay.Never", 0);
    QVERIFY(isGlobal("Relay.Early"));

    run.stop();
    QVERIFY(!isGlobal("Relay.Early"));
    // Unloaded, requests are not followed.
    request("Relay.AfterUnload", true);
    // An absence cannot be waited for, so a fixed time is given in which a wrongly made relay
    // would show up.
    tarntest::settle(100);
    QVERIFY(!isGlobal("Relay.AfterUnload"));
    // Requests outlive the plugin run and the registry is shared by the tests, so they are
    // withdrawn here.
    request("Relay.Early", false);
    request("Relay.AfterUnload", false);
}

void tst_Lumbra::instancesShareTheRelays()
{
    request("Relay.Shared", true);
    QCoreApplication::processEvents();
    auto a = std::make_unique<PluginRun>("RelayA", pluginFile(), QStringList{});
    // The second load only raises the instance count to 2 and adds no relays.
    auto b = std::make_unique<PluginRun>("RelayB", pluginFile(), QStringList{});
    QVERIFY(isGlobal("Relay.Shared"));
    QCOMPARE(subscribers("Relay.Shared"), 1);
    // The count falls from 2 to 1, so the relays stay; the reset of b takes it to 0 and deletes
    // them.
    a.reset();
    QVERIFY(isGlobal("Relay.Shared"));
    b.reset();
    QVERIFY(!isGlobal("Relay.Shared"));

    // Load, unload, load, unload: relays again after the second load.
    for (int round = 0; round < 2; ++round) {
        PluginRun run("RelayC", pluginFile(), {});
        QVERIFY(isGlobal("Relay.Shared"));
        QCOMPARE(subscribers("Relay.Shared"), 1);
        // A name of its own for each round, so that a relay from round 0 cannot satisfy the wait
        // in round 1.
        const QString name = QStringLiteral("Relay.Round%1").arg(round);
        request(name, true);
        QVERIFY(tarntest::waitUntil([&] { return isGlobal(name); }));
        QCOMPARE(subscribers(name), 1);
        run.stop();
        QVERIFY(!isGlobal("Relay.Shared"));
        QVERIFY(!isGlobal(name));
    }
    request("Relay.Shared", false);
}

QTEST_GUILESS_MAIN(tst_Lumbra)
#include "tst_lumbra.moc"
