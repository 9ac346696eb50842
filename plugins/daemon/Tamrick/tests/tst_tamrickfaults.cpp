// Faults: no device, a counter that cannot be set up, reads that fail for a
// while, the U6 unplugged and plugged in again; and the device's own waits
// between the plugin and its thread.
#include <QtTest>

#include "loglines.h"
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
    void unpluggedU6IsToldOnceEachWay();
    void renameAndUnloadWhileU6IsGone();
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

// The U6 unplugged for several attempts to open it, then plugged in again:
// one text when it is lost and one when it is back, naming the instance and
// the device; the values stay meanwhile and are fresh after it; the dead
// handle is closed, the device opened at the pause and no faster, its
// counter set up again (the position counts from the head's place,
// uncalibrated) and its output lines driven again.
void tst_TamrickFaults::unpluggedU6IsToldOnceEachWay()
{
    ProcessThread::Pauses pauses = ProcessThread::pauses();
    pauses.reopenMs = 1000;
    ProcessThread::setPauses(pauses);
    StatusLog status;
    const OutageWatch told(status, QStringLiteral("Tamrick"), QStringLiteral("U"), QStringLiteral("the LabJack U6"));
    PluginRig rig;
    rig.u6.setCount(400);
    rig.load(QStringLiteral("U"));
    Subscription head(QStringLiteral("U.HeadPosition.mm"));
    Subscription adc(QStringLiteral("U.LabjackAdc.3"));
    Subscription calibrated(QStringLiteral("U.CalibratedToPreset"));
    Subscription lamp(QStringLiteral("U.Tamrick-FIO08.8.output"));
    QVERIFY(waitUntil([&] { return number(head) == 100.0 && qAbs(number(adc) - 0.3) < 1e-9; }));
    lamp.Update(QVariant(1), 0, QVariant(QStringLiteral("browser"))); // drives line 8 low
    QVERIFY(waitUntil([&] { return !rig.u6.line(8); }));
    rig.thread()->Calibrated = true;
    QVERIFY(waitUntil([&] { return calibrated.getSnglValue(0).toBool(); }));
    const int alarmsBefore = status.alarms().size();

    LogLines lines(QStringLiteral("tarn.tamrick"));
    const int opensBefore = rig.u6.calls(SimulatedU6::OpenCall);
    QElapsedTimer gone;
    gone.start();
    rig.u6.unplug();
    rig.u6.setChannels([](int channel, double) { return 5.0 + 0.1 * channel; });
    rig.u6.setCount(560);
    QVERIFY2(told.waitForLost(5000), qPrintable(told.describe()));
    QVERIFY2(status.errors().at(0).endsWith(QLatin1String("; it is tried again every 1 s")), qPrintable(told.describe()));
    // Two attempts to open it fail meanwhile, quietly.
    QVERIFY(waitUntil([&] { return lines.count(QStringLiteral("LabJack U6 not opened")) >= 2; }, 8000));
    QVERIFY2(told.lostCount() == 1 && told.backCount() == 0, qPrintable(told.describe()));
    // The read that failed has its alarm, once.
    const QStringList alarms = status.alarms().mid(alarmsBefore);
    QVERIFY2(alarms.size() == 1
                 && QStringList({QStringLiteral("Tac Reading Error"), QStringLiteral("Error Reading ADCs"),
                                 QStringLiteral("Error Reading DIOs")})
                        .contains(alarms.first()),
             qPrintable(alarms.join(',')));
    QCOMPARE(number(head), 100.0);
    QCOMPARE(number(adc), 0.3);
    QCOMPARE(rig.u6.openHandles(), 0);

    rig.u6.plugIn();
    QVERIFY2(told.waitForBack(5000), qPrintable(told.describe()));
    const qint64 goneMs = gone.elapsed();
    // Counted from where the head stood when the counter was set up again:
    // 160 counts on, 40 mm.
    rig.u6.setCount(rig.u6.zeroOffset() + 160);
    QVERIFY(waitUntil([&] { return number(head) == 40.0 && qAbs(number(adc) - 5.3) < 1e-9; }));
    const int opens = rig.u6.calls(SimulatedU6::OpenCall) - opensBefore;
    QVERIFY2(opens >= 3 && opens <= goneMs / pauses.reopenMs + 1,
             qPrintable(QStringLiteral("%1 opens in %2 ms").arg(opens).arg(goneMs)));
    QVERIFY(!calibrated.getSnglValue(0).toBool());
    QVERIFY(!rig.u6.line(8));
    QCOMPARE(rig.u6.openHandles(), 1);
    settle(300);
    QVERIFY2(told.toldOnceEachWay(), qPrintable(told.describe()));
    QCOMPARE(status.alarms().size(), alarmsBefore + 1);
    useShortPauses();
}

// While the thread waits to open the U6 again (5 s), a rename of a line and
// unload do not wait for that pause.
void tst_TamrickFaults::renameAndUnloadWhileU6IsGone()
{
    StatusLog status;
    const OutageWatch told(status, QStringLiteral("Tamrick"), QStringLiteral("G"), QStringLiteral("the LabJack U6"));
    PluginRig rig;
    rig.load(QStringLiteral("G"));
    QCOMPARE(ProcessThread::pauses().reopenMs, 5000);
    rig.u6.unplug();
    QVERIFY2(told.waitForLost(5000), qPrintable(told.describe()));
    QElapsedTimer took;
    took.start();
    Subscription names(QStringLiteral("Tamrick.IO.NameFor"));
    names.Update(QVariant(QStringLiteral("G.lamp")), 9, QVariant(QStringLiteral("browser")));
    QVERIFY2(took.elapsed() < 1500, qPrintable(QString::number(took.elapsed())));
    took.restart();
    rig.unload();
    QVERIFY2(took.elapsed() < 1500, qPrintable(QString::number(took.elapsed())));
    QCOMPARE(status.errors().size(), 1);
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
