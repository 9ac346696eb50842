// Faults: no device, a counter that cannot be set up, reads that fail for a
// while; and the device's own waits between the plugin and its thread.
#include <QtTest>

#include "publicationregistration.h"
#include "tamrickrig.h"

#include <QElapsedTimer>

using namespace tamricktest;
using namespace tarntest;

class tst_TamrickFaults : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { useShortPauses(); }
    void noDevice();
    void counterNotStarted();
    void failingReads_data();
    void failingReads();
    void deviceWaitsBoundLoadAndUnload();
};

void tst_TamrickFaults::noDevice()
{
    StatusLog log;
    const QStringList before = GetAllPublicationNames();
    Tamrick plugin;
    plugin.load(1, QStringLiteral("N"), QStringLiteral("Tamrick"), ZentVArray());
    QCOMPARE(log.errors(), QStringList{QStringLiteral("Labjac U6 Could Not Be Started")});
    QCOMPARE(log.alarms(), QStringList());
    QCOMPARE(log.messages(), QStringList());
    QVERIFY(!plugin.thread());
    QStringList created = GetAllPublicationNames();
    for (const QString &name : before)
        created.removeAll(name);
    created.removeAll(QStringLiteral("Errors"));
    QCOMPARE(created, QStringList());
    QVERIFY(plugin.startFailed(1));
    plugin.unload(1);
    QCOMPARE(log.errors().size(), 1);

    // The failed instance held nothing: once a device is there, the next
    // instance of the same object starts.
    SimulatedU6 u6;
    u6.install();
    plugin.load(2, QStringLiteral("N2"), QStringLiteral("Tamrick"), ZentVArray());
    QVERIFY(!plugin.startFailed(2));
    QVERIFY(plugin.thread());
    QCOMPARE(log.messages(), QStringList{QStringLiteral("LabJack U6 Started")});
    plugin.unload(2);
}

void tst_TamrickFaults::counterNotStarted()
{
    StatusLog log;
    PluginRig rig;
    rig.u6.setFailure(SimulatedU6::ConfigQuadratureCall, 9);
    QElapsedTimer took;
    took.start();
    rig.load(QStringLiteral("T"));
    QVERIFY2(took.elapsed() < Tamrick::ThreadWaitBoundMs + 1000, qPrintable(QString::number(took.elapsed())));
    QCOMPARE(log.alarms(), QStringList{QStringLiteral("Tac Not Started")});
    QCOMPARE(log.errors(),
             QStringList{QStringLiteral("Tamrick: the acquisition thread has ended; the digital lines are not served")});
    // The instance still publishes what does not need the thread.
    Subscription head(QStringLiteral("T.HeadPosition.mm"));
    QVERIFY(waitUntil([&] { return head.getSnglValue(0).toDouble() == 0.0; }));
    QCOMPARE(rig.u6.calls(SimulatedU6::ReadCountCall), 0);
    took.restart();
    rig.unload();
    QVERIFY2(took.elapsed() < 1000, qPrintable(QString::number(took.elapsed())));
    QCOMPARE(rig.u6.calls(SimulatedU6::CloseCall), 1);
}

void tst_TamrickFaults::failingReads_data()
{
    QTest::addColumn<int>("call");
    QTest::addColumn<QString>("alarm");
    QTest::newRow("count") << int(SimulatedU6::ReadCountCall) << "Tac Reading Error";
    QTest::newRow("analog") << int(SimulatedU6::AnalogCall) << "Error Reading ADCs";
    QTest::newRow("digital") << int(SimulatedU6::DigitalReadCall) << "Error Reading DIOs";
}

void tst_TamrickFaults::failingReads()
{
    QFETCH(int, call);
    QFETCH(QString, alarm);
    PluginRig rig;
    rig.load(QStringLiteral("F"));
    Subscription head(QStringLiteral("F.HeadPosition.mm"));
    QVERIFY(waitUntil([&] { return head.getSnglValue(0).toDouble() == 0.0; }));

    StatusLog log;
    const SimulatedU6::Call failing = SimulatedU6::Call(call);
    const int callsBefore = rig.u6.calls(failing);
    QElapsedTimer failed;
    failed.start();
    rig.u6.setFailure(failing, 5);
    rig.u6.setCount(400);
    QTest::qWait(500);
    rig.u6.setFailure(failing, 0);
    const qint64 span = failed.elapsed();
    const int attempts = rig.u6.calls(failing) - callsBefore;
    // The position stayed where it was while the reads failed.
    QCOMPARE(head.getSnglValue(0).toDouble(), 0.0);
    // Throttled alarms, and one attempt per 3 ms pause at most.
    QVERIFY2(attempts >= 5 && attempts <= span / 3 + 2, qPrintable(QString::number(attempts)));
    const QStringList alarms = log.alarms();
    QVERIFY2(alarms.size() >= 1 && alarms.size() <= 1 + span / 1000, qPrintable(alarms.join(',')));
    QCOMPARE(alarms.first(), alarm);
    // The values come back with the device.
    QVERIFY(waitUntil([&] { return head.getSnglValue(0).toDouble() == 100.0; }));
}

void tst_TamrickFaults::deviceWaitsBoundLoadAndUnload()
{
    // The device's own waits: the thread looks at its command 2 s after the
    // counter is set up and every 2 s while suspended.
    ProcessThread::setPauses(ProcessThread::Pauses());
    StatusLog log;
    PluginRig rig;
    rig.u6.setCount(8);
    QElapsedTimer took;
    took.start();
    rig.load(QStringLiteral("W"));
    const qint64 loadMs = took.elapsed();
    QVERIFY2(loadMs >= 1900 && loadMs < 4500, qPrintable(QString::number(loadMs)));
    Subscription head(QStringLiteral("W.HeadPosition.mm"));
    QVERIFY(waitUntil([&] { return head.getSnglValue(0).toDouble() == 2.0; }, 5000));
    // A rename suspends the thread and waits for it, then resumes it.
    Subscription names(QStringLiteral("Tamrick.IO.NameFor"));
    took.restart();
    names.Update(QVariant(QStringLiteral("W.lamp")), 9, QVariant(QStringLiteral("browser")));
    QVERIFY2(took.elapsed() < 2500, qPrintable(QString::number(took.elapsed())));
    rig.u6.setCount(16);
    QVERIFY(waitUntil([&] { return head.getSnglValue(0).toDouble() == 4.0; }, 5000));
    took.restart();
    rig.unload();
    QVERIFY2(took.elapsed() < 2500, qPrintable(QString::number(took.elapsed())));
    QCOMPARE(log.errors(), QStringList());
    useShortPauses();
}

QTEST_GUILESS_MAIN(tst_TamrickFaults)
#include "tst_tamrickfaults.moc"
