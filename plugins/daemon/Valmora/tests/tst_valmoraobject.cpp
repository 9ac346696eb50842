// One valve group on its own, against the valve-controller simulator: the
// poll interval rule, what each poll slot sends and reports, the requests of
// a synchronous group, the reply reader and acknowledgement window of an
// asynchronous group, and the poll schedule across a dropped link.
#include <QElapsedTimer>
#include <QtTest>

#include "signalwaiter.h"
#include "valmoraobject.h"
#include "valvesimulator.h"

using namespace tarntest;

namespace {
ValveEntry valve(int number, const QString &address, const QString &version = QString())
{
    Actuator actuator;
    actuator.address = address;
    actuator.version = version;
    return ValveEntry(number, actuator);
}

const ValveList threeValves = {valve(1, "D05"), valve(2, "D06"), valve(3, "D07")};
// No poll cycle comes while a test drives the slots itself.
const int noPolls = 600000;

// What a group reports, in order, as texts. Positions and misses are taken
// from the group's reports as each hand-over is signalled (in this thread,
// so at once).
class Reports : public QObject
{
public:
    explicit Reports(ValmoraObject &group)
    {
        const std::shared_ptr<ValveReports> reports = group.reports();
        connect(&group, &ValmoraObject::signalReportsWaiting, this, [this, reports] {
            for (const ValveReports::Report &r : reports->take()) {
                const QString miss = QStringLiteral("miss %1%2").arg(r.index).arg(reports->isAsync() ? " async" : "");
                for (int k = 0; k < r.missesBefore; ++k)
                    texts << miss;
                if (r.hasPosition)
                    texts << QStringLiteral("position %1 %2 %3").arg(r.index).arg(r.address).arg(double(r.position));
                for (int k = 0; k < r.missesAfter; ++k)
                    texts << miss;
            }
        });
        connect(&group, &ValmoraStream::signalAnswerError, this,
                [this](QString address) { texts << QStringLiteral("no answer ") + address; });
        connect(&group, &ValmoraObject::signalEdgeCalibrated, this,
                [this](int index) { texts << QStringLiteral("calibrated %1").arg(index); });
        connect(&group, &ValmoraObject::signalSetupModeFailed, this,
                [this](int index) { texts << QStringLiteral("setup failed %1").arg(index); });
    }
    // The reports so far, forgotten.
    QStringList take()
    {
        const QStringList taken = texts;
        texts.clear();
        return taken;
    }
    QStringList texts;
};

bool waitPolling(ValmoraObject &group)
{
    return waitUntil([&] { return group.isPolling(); });
}
} // namespace

class tst_ValmoraObject : public QObject
{
    Q_OBJECT
private slots:
    void pollIntervals_data();
    void pollIntervals();
    void synchronousSlotsAndRequests();
    void asynchronousReaderAndAckWindow();
    void reportsKeepWhatTheCountNeeds_data();
    void reportsKeepWhatTheCountNeeds();
    void recordFloodIsOneHandOver();
    void scheduleResumesOneIntervalAfterReconnection();
};

void tst_ValmoraObject::pollIntervals_data()
{
    QTest::addColumn<int>("valves");
    QTest::addColumn<bool>("async");
    QTest::addColumn<int>("timeout");
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("interval");
    QTest::addColumn<int>("offset");

    QTest::newRow("synchronous 8") << 8 << false << 3000 << 4000 << 5000 << 0;
    QTest::newRow("synchronous 20") << 20 << false << 3000 << 4001 << 5000 << 100;
    QTest::newRow("synchronous 21") << 21 << false << 3000 << 4002 << 5500 << 200;
    QTest::newRow("asynchronous 10") << 10 << true << 3000 << 4003 << 5000 << 300;
    QTest::newRow("asynchronous 11") << 11 << true << 3000 << 4004 << 6000 << 0;
    QTest::newRow("asynchronous 16") << 16 << true << 3000 << 4005 << 8500 << 100;
    QTest::newRow("asynchronous 12, TIMEOUT 7000") << 12 << true << 7000 << 4006 << 7000 << 200;
    QTest::newRow("asynchronous 12, TIMEOUT 3000") << 12 << true << 3000 << 4007 << 6500 << 300;
    QTest::newRow("synchronous 3, TIMEOUT 9000") << 3 << false << 9000 << 4001 << 9000 << 100;
}

void tst_ValmoraObject::pollIntervals()
{
    QFETCH(int, valves);
    QFETCH(bool, async);
    QFETCH(int, timeout);
    QFETCH(int, port);
    QFETCH(int, interval);
    QFETCH(int, offset);

    ValveList list;
    for (int n = 1; n <= valves; ++n)
        list << valve(n, QStringLiteral("D%1").arg(n, 2, 10, QLatin1Char('0')));
    // Not connected: the first attempt waits for an event loop that does not run here.
    ValmoraObject group(QStringLiteral("127.0.0.1"), QString::number(port), 0, list, timeout, async);
    QCOMPARE(group.pollInterval(), interval);
    QCOMPARE(group.pollingOffsetMs(), offset);
    QCOMPARE(group.host(), QStringLiteral("127.0.0.1:%1").arg(port));
}

void tst_ValmoraObject::synchronousSlotsAndRequests()
{
    ValveSimulator controller;
    QVERIFY(controller.start());
    controller.addValve("D05", 12.3);
    controller.addValve("D06", 45.6);
    controller.addValve("D07", 78.9);
    ValmoraObject group(QStringLiteral("127.0.0.1"), QString::number(controller.port()), 0, threeValves, noPolls, false);
    const QString host = group.host();
    Reports reports(group);
    QVERIFY(waitPolling(group));
    QVERIFY(controller.peer().waitForConnections(1));

    // A status request per slot; its answer is the position.
    group.readValve(0);
    QCOMPARE(reports.take(), QStringList{"position 1 D05 12.3"});
    // A pending set point goes out in place of the status request, once.
    group.slotSetPosition(host, "D05", 40.0f);
    group.readValve(0);
    QCOMPARE(reports.take(), QStringList());
    group.readValve(0);
    QCOMPARE(reports.take(), QStringList{"position 1 D05 40"});
    // A negative set point is none.
    group.setPositionReq("D05", -3.0f);
    group.readValve(0);
    QCOMPARE(reports.take(), QStringList{"position 1 D05 40"});
    // A request for another group is not this group's.
    group.slotSetPosition(QStringLiteral("127.0.0.1:1"), "D05", 20.0f);
    QVERIFY(group.pendingSetPoint("D05") < 0.0f);
    QCOMPARE(controller.texts(), (QVector<QByteArray>{"[D05:STATUS]", "[D05:SET POINT:400]", "[D05:STATUS]",
                                                       "[D05:STATUS]"}));

    // A mute valve: -1.0 and a miss in every slot.
    controller.setMuted("D06", true);
    group.readValve(1);
    group.readValve(1);
    QCOMPARE(reports.take(), (QStringList{"position 2 D06 -1", "miss 2", "position 2 D06 -1", "miss 2"}));
    // An unacknowledged set point: the no-answer report only.
    group.setPositionReq("D06", 10.0f);
    group.readValve(1);
    QCOMPARE(reports.take(), QStringList{"no answer D06"});

    // Setup mode: a failure is reported for "on" only; both get no answer.
    controller.setAcking("D07", false);
    group.slotSetSetupMode(host, "D07", true);
    QCOMPARE(reports.take(), (QStringList{"no answer D07", "setup failed 3"}));
    group.slotSetSetupMode(host, "D07", false);
    QCOMPARE(reports.take(), QStringList{"no answer D07"});
    // Acknowledged calibrations are reported done, by version: "EDGE" up to 2022.
    group.slotSetEdgeCalibration(host, "D05", "2022");
    group.slotSetEdgeCalibration(host, "D05", "");
    group.slotSetEdgeCalibration(host, "D05", "2023");
    QCOMPARE(reports.take(), (QStringList{"calibrated 1", "calibrated 1", "calibrated 1"}));
    // An unacknowledged one is not.
    group.slotSetEdgeCalibration(host, "D07", "2023");
    QCOMPARE(reports.take(), QStringList{"no answer D07"});
    group.slotSetAddress(host, "D05", 7);
    group.slotSetSetupMode(QStringLiteral("127.0.0.1:1"), "D05", true);
    QVERIFY(controller.peer().waitForRequests("[D05:ADDRESS:7]"));
    QCOMPARE(controller.texts("[D07:"), (QVector<QByteArray>{"[D07:SETUP:ON]", "[D07:SETUP:OFF]", "[D07:SetADC500]"}));
    QCOMPARE(controller.texts("[D05:").mid(4),
             (QVector<QByteArray>{"[D05:EDGE]", "[D05:EDGE]", "[D05:SetADC500]", "[D05:ADDRESS:7]"}));
    QCOMPARE(reports.take(), QStringList());
}

void tst_ValmoraObject::asynchronousReaderAndAckWindow()
{
    ValveSimulator controller;
    QVERIFY(controller.start());
    controller.addValve("D05", 12.3);
    controller.addValve("D06", 45.6);
    controller.addValve("D07", 78.9);
    ValmoraObject group(QStringLiteral("127.0.0.1"), QString::number(controller.port()), 0, threeValves, noPolls, true);
    const QString host = group.host();
    Reports reports(group);
    QVERIFY(waitPolling(group));
    QVERIFY(controller.peer().waitForConnections(1));

    // A slot reports a miss first and only sends; the reply comes to the reader.
    // A waiting slot would take the whole reply budget (210 ms) for the mute
    // valve: one of three slots must return well before that.
    controller.setMuted("D06", true);
    QElapsedTimer clock;
    qint64 took = 0;
    QStringList misses;
    do {
        clock.restart();
        group.readValve(1);
        took = clock.elapsed();
        misses << QStringLiteral("miss 2 async");
    } while (took >= 150 && misses.size() < 3);
    QVERIFY2(took < 150, qPrintable(QString::number(took)));
    QCOMPARE(reports.take(), misses);
    group.readValve(0);
    QVERIFY(waitUntil([&] { return reports.texts.size() >= 2; }));
    QCOMPARE(reports.take(), (QStringList{"miss 1 async", "position 1 D05 12.3"}));
    group.setPositionReq("D05", 20.0f);
    group.readValve(0);
    QVERIFY(controller.peer().waitForRequests("[D05:SET POINT:200]"));

    // Two setup-mode requests that get no acknowledgement of their own; then
    // one read brings an acknowledgement and two positions.
    controller.setAcking("D07", false);
    reports.take();
    clock.restart();
    group.slotSetSetupMode(host, "D07", true);
    group.slotSetSetupMode(host, "D06", false);
    QVERIFY(controller.peer().waitForRequests("[D06:SETUP:OFF]"));
    controller.peer().send("[D07:ACK]\r\n[D05:POSITION:0123]\r\n[D06:POSITION:0456]\r\n");
    QVERIFY(waitUntil([&] { return reports.texts.size() >= 2; }));
    QCOMPARE(reports.take(), (QStringList{"position 1 D05 12.3", "position 2 D06 45.6"}));
    // The window's end: D07 was acknowledged, D06 was not; a clear
    // calibration flag counts as calibrated.
    QVERIFY(waitUntil([&] { return reports.texts.size() >= 3; }, 6000));
    const qint64 windowEnd = clock.elapsed();
    // Not before the window's end; late only by what a loaded machine adds.
    QVERIFY2(windowEnd >= 1450 && windowEnd < 3000, qPrintable(QString::number(windowEnd)));
    QCOMPARE(reports.take(), (QStringList{"calibrated 3", "calibrated 2", "setup failed 2"}));

    // A record split over two reads, cut inside its digits: one right position.
    controller.peer().send("[D05:POSITION:06");
    QVERIFY(waitUntil([&] { return group.bytesAvailable() == 0; }));
    settle(60); // the first piece is read on its own
    controller.peer().send("78]\r\n");
    QVERIFY(waitUntil([&] { return !reports.texts.isEmpty(); }));
    settle(60);
    QCOMPARE(reports.take(), QStringList{"position 1 D05 67.8"});

    // An address the group does not hold is number -1; a value that is no number is passed over.
    controller.peer().send("[D09:POSITION:0100][D05:POSITION:0A12][D06:POSITION:0001]");
    QVERIFY(waitUntil([&] { return reports.texts.size() >= 2; }));
    settle(60);
    QCOMPARE(reports.take(), (QStringList{"position -1 D09 10", "position 2 D06 0.1"}));

    // An acknowledged calibration is reported done at the end of its window.
    controller.setAcking("D07", true);
    group.slotSetEdgeCalibration(host, "D07", "2023");
    group.slotSetEdgeCalibration(host, "D06", "2022");
    QVERIFY(waitUntil([&] { return reports.texts.size() >= 2; }, 3000));
    QCOMPARE(reports.take(), (QStringList{"calibrated 3", "setup failed 2"}));
    QCOMPARE(controller.texts("[D07:SetADC500]").size(), 1);
    QCOMPARE(controller.texts("[D06:EDGE]").size(), 1);
}

void tst_ValmoraObject::reportsKeepWhatTheCountNeeds_data()
{
    // Reports put while the plugin takes none: m miss, a position 1.0, b 2.0,
    // x of another valve (number 2, position 9.0).
    QTest::addColumn<QString>("put");
    // What one take gives, per valve: "number: misses before / position / misses after".
    QTest::addColumn<QStringList>("taken");

    QTest::newRow("asynchronous slot, then its answer") << "ma" << QStringList{"1: 1/1/0"};
    QTest::newRow("synchronous no answer") << "am" << QStringList{"1: 0/1/1"};
    QTest::newRow("newest position wins") << "mambmb" << QStringList{"1: 3/2/0"};
    QTest::newRow("misses after the newest") << "ambmm" << QStringList{"1: 1/2/2"};
    QTest::newRow("a mute valve's misses") << "mmmmmmmmmmmm" << QStringList{"1: 8/-/0"};
    QTest::newRow("two valves, in order") << "xmaxb" << QStringList{"2: 0/9/0", "1: 1/2/0"};
}

void tst_ValmoraObject::reportsKeepWhatTheCountNeeds()
{
    QFETCH(QString, put);
    QFETCH(QStringList, taken);

    ValveReports reports(QStringLiteral("127.0.0.1:4001"), true);
    int handOvers = 0;
    for (const QChar c : put) {
        bool starts = false;
        switch (c.toLatin1()) {
        case 'm': starts = reports.putMiss(1, "D05"); break;
        case 'a': starts = reports.putPosition(1, "D05", 1.0f); break;
        case 'b': starts = reports.putPosition(1, "D05", 2.0f); break;
        case 'x': starts = reports.putPosition(2, "D06", 9.0f); break;
        }
        handOvers += starts ? 1 : 0;
    }
    // Only the first report starts a hand-over.
    QCOMPARE(handOvers, 1);
    QStringList got;
    for (const ValveReports::Report &r : reports.take()) {
        got << QStringLiteral("%1: %2/%3/%4")
                   .arg(r.index)
                   .arg(r.missesBefore)
                   .arg(r.hasPosition ? QString::number(double(r.position)) : QStringLiteral("-"))
                   .arg(r.missesAfter);
    }
    QCOMPARE(got, taken);
    QCOMPARE(reports.waiting(), 0);
    // Taken: the next report starts the next hand-over.
    QVERIFY(reports.putMiss(1, "D05"));
}

void tst_ValmoraObject::recordFloodIsOneHandOver()
{
    ValveSimulator controller;
    QVERIFY(controller.start());
    ValmoraObject group(QStringLiteral("127.0.0.1"), QString::number(controller.port()), 0, threeValves, noPolls, true);
    QSignalSpy handOvers(&group, &ValmoraObject::signalReportsWaiting);
    QVERIFY(waitPolling(group));
    QVERIFY(controller.peer().waitForConnections(1));

    // 40,000 records of two valves while nobody takes the reports; then one
    // of a third valve, which the group can only have read after all others.
    QByteArray flood;
    for (int i = 0; i < 20000; ++i)
        flood += QStringLiteral("[D05:POSITION:%1][D06:POSITION:%2]\r\n")
                     .arg(i % 1000, 4, 10, QLatin1Char('0'))
                     .arg(9999 - i % 1000, 4, 10, QLatin1Char('0'))
                     .toLatin1();
    for (int at = 0; at < flood.size(); at += 64 * 1024)
        controller.peer().send(flood.mid(at, 64 * 1024));
    controller.peer().send("[D07:POSITION:0555]\r\n");
    QVERIFY(waitUntil([&] { return group.reports()->waiting() == 3; }, 20000));

    // One hand-over, and per valve only its newest position.
    QCOMPARE(handOvers.count(), 1);
    QStringList got;
    for (const ValveReports::Report &r : group.reports()->take())
        got << QStringLiteral("%1 %2 %3").arg(r.index).arg(r.address).arg(double(r.position));
    QCOMPARE(got, (QStringList{"1 D05 99.9", "2 D06 900", "3 D07 55.5"}));
}

void tst_ValmoraObject::scheduleResumesOneIntervalAfterReconnection()
{
    // A port with remainder 1: the slots come 100, 350 and 600 ms after each tick.
    ValveSimulator controller(1);
    QVERIFY(controller.start());
    QCOMPARE(controller.port() % 4, 1);
    controller.addValve("D05", 12.3);
    controller.addValve("D06", 45.6);
    controller.addValve("D07", 78.9);
    ValmoraObject group(QStringLiteral("127.0.0.1"), QString::number(controller.port()), 0, threeValves, 3000, false);
    QCOMPARE(group.pollInterval(), 5000);

    // Times from the simulator's log: each request against its due time on
    // the grid that starts one interval after the connection. Nothing may come
    // early, and each in its own cycle; a loaded machine may wake a slot late,
    // so one of the first three cycles on the link must have all three slots
    // within onTimeMs (a slot on another step or offset is 100 ms or more
    // early, or 250 ms late, in every cycle).
    const int onTimeMs = 200;
    auto checkSchedule = [&](int link, qint64 connectedAt) {
        const QByteArray expected[] = {"[D05:STATUS]", "[D06:STATUS]", "[D07:STATUS]"};
        QString misses;
        for (int cycle = 1; cycle <= 3; ++cycle) {
            QVERIFY(controller.peer().waitForRequests("", 3 * cycle, 8000));
            const QVector<ScriptedPeer::Request> requests = controller.peer().requests();
            bool onTime = true;
            for (int slot = 0; slot < 3; ++slot) {
                const ScriptedPeer::Request &r = requests.at(3 * (cycle - 1) + slot);
                QCOMPARE(r.text, expected[slot]);
                QCOMPARE(r.link, link);
                const qint64 due = connectedAt + 5000 * cycle + 100 + 250 * slot;
                QVERIFY2(r.ms >= due - 40 && r.ms < due + 2500,
                         qPrintable(QStringLiteral("cycle %1 slot %2: %3 ms, due %4").arg(cycle).arg(slot).arg(r.ms).arg(due)));
                if (r.ms > due + onTimeMs) {
                    onTime = false;
                    misses += QStringLiteral(" cycle %1 slot %2: %3 ms, due %4;").arg(cycle).arg(slot).arg(r.ms).arg(due);
                }
            }
            if (onTime)
                return;
        }
        QFAIL(qPrintable(QStringLiteral("no cycle on time:") + misses));
    };

    checkSchedule(1, controller.peer().connectionTimes().value(0));
    if (QTest::currentTestFailed())
        return;

    // The link drops after a cycle: a new connection at once, and the
    // first cycle on it one interval later.
    controller.peer().clearRequests();
    const qint64 droppedAt = controller.peer().elapsedMs();
    controller.peer().dropLinks();
    QVERIFY(controller.peer().waitForConnections(2, 3000));
    const qint64 reconnectedAt = controller.peer().connectionTimes().value(1);
    // At once, not after the 5 s retry wait; room left for a loaded machine.
    QVERIFY2(reconnectedAt - droppedAt < 2500, qPrintable(QString::number(reconnectedAt - droppedAt)));
    checkSchedule(2, reconnectedAt);
}

QTEST_GUILESS_MAIN(tst_ValmoraObject)
#include "tst_valmoraobject.moc"
