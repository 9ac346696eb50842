// The status texts of a plugin: the shared forms that name an instance, the
// three status publications with the tag "local" and the plugin's own log
// category, and a failed start told in "Errors" before the instance is marked
// (the host reads the mark once load has returned, a watcher of "Errors"
// while it runs).
#include <QLoggingCategory>
#include <QtTest>

#include "linkoutage.h"
#include "loglines.h"
#include "pluginclass.h"
#include "pluginstatus.h"
#include "subscription.h"

// The name must match the one given to LogLines below, or no lines would be counted.
Q_LOGGING_CATEGORY(lcKitTest, "tarn.kittest")

namespace {

// The smallest PluginClass that can be created: load and unload do nothing. It gives the failed
// start test an object to carry the mark without loading a library.
class NoPlugin : public PluginClass
{
public:
    void load(int, QString, QString, ZentVArray) override {}
    void unload(int) override {}
};

} // namespace

class tst_PluginStatus : public QObject
{
    Q_OBJECT
private slots:
    void textsThatNameAnInstance_data();
    void textsThatNameAnInstance();
    void statusPublicationsAndLog();
    void failedStartIsToldBeforeItIsMarked();
    void linkOutageIsToldOnceEachWay();
    void unknownSettingsAreToldInErrors();
};

void tst_PluginStatus::textsThatNameAnInstance_data()
{
    // The form column selects the PluginStatus method under test; the reason is the same fixed
    // text in each row.
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("instance");
    QTest::addColumn<QString>("text");

    QTest::newRow("about") << "about" << "Line1" << "Beacon: instance \"Line1\": no PORT line";
    // An empty name keeps its quotes in this form, while the label forms drop the name and leave
    // only "Beacon".
    QTest::newRow("about, empty name") << "about" << "" << "Beacon: instance \"\": no PORT line";
    QTest::newRow("not started") << "notStarted" << "Line1" << "Beacon instance \"Line1\" is not started: no PORT line";
    QTest::newRow("label") << "label" << "Line1" << "Beacon Line1";
    QTest::newRow("label, empty name") << "label" << "" << "Beacon";
    QTest::newRow("label not started") << "labelNotStarted" << "Line1"
                                       << "Beacon Line1: no PORT line; the instance is not started";
    QTest::newRow("label not started, empty name") << "labelNotStarted" << ""
                                                   << "Beacon: no PORT line; the instance is not started";
    // Placeholders in the parts are text, not placeholders.
    QTest::newRow("percent in the name") << "about" << "%1%2" << "Beacon: instance \"%1%2\": no PORT line";
}

void tst_PluginStatus::textsThatNameAnInstance()
{
    QFETCH(QString, form);
    QFETCH(QString, instance);
    QFETCH(QString, text);
    const tarn::PluginStatus status(QStringLiteral("Beacon"), lcKitTest());
    const QString reason = QStringLiteral("no PORT line");
    QString made;
    if (form == "about")
        made = status.aboutInstance(instance, reason);
    else if (form == "notStarted")
        made = status.notStarted(instance, reason);
    else if (form == "label")
        made = status.label(instance);
    else
        made = status.labelNotStarted(instance, reason);
    QCOMPARE(made, text);
}

void tst_PluginStatus::statusPublicationsAndLog()
{
    // The subscriptions, spies and log catcher exist before the first text is sent, so each of
    // them sees the whole sequence.
    Subscription alarms(QStringLiteral("Alarms"));
    Subscription errors(QStringLiteral("Errors"));
    Subscription messages(QStringLiteral("Messages"));
    QSignalSpy alarmSpy(&alarms, &Subscription::SignalEventOccured);
    QSignalSpy errorSpy(&errors, &Subscription::SignalEventOccured);
    QSignalSpy messageSpy(&messages, &Subscription::SignalEventOccured);
    tarntest::LogLines log(QStringLiteral("tarn.kittest"));
    const tarn::PluginStatus status(QStringLiteral("Beacon"), lcKitTest());

    status.alarm(QStringLiteral("a1"));
    status.error(QStringLiteral("e1"));
    status.message(QStringLiteral("m1"));

    QCOMPARE(alarms.getSnglValue(0).toString(), QString("a1"));
    QCOMPARE(errors.getSnglValue(0).toString(), QString("e1"));
    QCOMPARE(messages.getSnglValue(0).toString(), QString("m1"));
    // One event for each publication also shows that a text does not spill over into another one.
    QCOMPARE(alarmSpy.size(), 1);
    QCOMPARE(errorSpy.size(), 1);
    QCOMPARE(messageSpy.size(), 1);
    // The third argument of the signal carries the tag.
    QCOMPARE(errorSpy.first().at(2).toString(), QString("local"));
    // Alarms and errors are logged with the name of their publication in front; for a message only
    // the text itself is looked for.
    QCOMPARE(log.count(QStringLiteral("Alarms: a1")), 1);
    QCOMPARE(log.count(QStringLiteral("Errors: e1")), 1);
    QCOMPARE(log.count(QStringLiteral("m1")), 1);
}

void tst_PluginStatus::failedStartIsToldBeforeItIsMarked()
{
    NoPlugin plugin;
    const tarn::PluginStatus status(QStringLiteral("Beacon"), lcKitTest());
    Subscription errors(QStringLiteral("Errors"));
    QStringList seen;
    // Runs inside failStart, at the moment the text is published, and notes whether instance 7 is
    // already marked. A check after the return could not tell which came first.
    connect(&errors, &Subscription::SignalEventOccured, this, [&](qint16, qint16, QVariant) {
        seen << QStringLiteral("%1 marked=%2").arg(errors.getSnglValue(0).toString()).arg(plugin.startFailed(7));
    });

    status.failStart(&plugin, 7, status.aboutInstance(QStringLiteral("Line1"), QStringLiteral("no PORT line")));

    // Exactly one text, and marked=0 because the bool is formatted as a number. The mark is set by
    // the time failStart returns, and only for ID 7, not for 8.
    QCOMPARE(seen, QStringList{"Beacon: instance \"Line1\": no PORT line marked=0"});
    QVERIFY(plugin.startFailed(7));
    QVERIFY(!plugin.startFailed(8));
}

// A link lost, retried many times and back: one text each way, naming the
// instance and the device; a link that works without an outage tells nothing.
void tst_PluginStatus::linkOutageIsToldOnceEachWay()
{
    Subscription errors(QStringLiteral("Errors"));
    Subscription messages(QStringLiteral("Messages"));
    QSignalSpy errorSpy(&errors, &Subscription::SignalEventOccured);
    QSignalSpy messageSpy(&messages, &Subscription::SignalEventOccured);
    const tarn::PluginStatus status(QStringLiteral("Beacon"), lcKitTest());
    // The last argument is the retry interval in seconds, used in the error text: 5 gives "it is
    // tried again every 5 s", 0 leaves that part out.
    tarn::LinkOutage link(status, QStringLiteral("Line1"), QStringLiteral("the gauge at 127.0.0.1:5000"), 5);

    // lost and back return true only when they change the state, which is also when a text is
    // published. No outage has begun here, so back has nothing to tell.
    QVERIFY(!link.back());
    QVERIFY(link.lost(QStringLiteral("no reply within 1000 ms")));
    // The retries give another reason, but the outage is already known. The published text keeps
    // the first reason, "no reply within 1000 ms".
    for (int retry = 0; retry < 5; ++retry)
        QVERIFY(!link.lost(QStringLiteral("cannot connect")));
    QVERIFY(link.isLost());
    QVERIFY(link.back());
    QVERIFY(!link.back());
    // Seven calls of lost and back after the first loss or return are not needed to see this: the
    // outage gives one error, its end one message, and the repeats add none.
    QCOMPARE(errorSpy.size(), 1);
    QCOMPARE(messageSpy.size(), 1);
    QCOMPARE(errors.getSnglValue(0).toString(),
             QString("Beacon instance \"Line1\": the gauge at 127.0.0.1:5000 does not answer (no reply within "
                     "1000 ms); it is tried again every 5 s"));
    QCOMPARE(messages.getSnglValue(0).toString(),
             QString("Beacon instance \"Line1\": the gauge at 127.0.0.1:5000 answers again"));

    // A second outage is told again; one without a fixed retry names none.
    tarn::LinkOutage once(status, QStringLiteral("Line2"), QStringLiteral("the port /dev/ttyUSB0"), 0);
    QVERIFY(once.lost(QStringLiteral("the port is gone")));
    QCOMPARE(errors.getSnglValue(0).toString(),
             QString("Beacon instance \"Line2\": the port /dev/ttyUSB0 does not answer (the port is gone)"));
    // The first link came back above, so losing it again starts a new outage.
    QVERIFY(link.lost(QStringLiteral("cannot connect")));
    // Three errors: the first link's outage, the one of Line2, and the first link's second outage.
    QCOMPARE(errorSpy.size(), 3);
}

// Each line in "Errors", in order, naming the instance (the plugin for an
// empty name); a secret's value is not shown.
void tst_PluginStatus::unknownSettingsAreToldInErrors()
{
    Subscription errors(QStringLiteral("Errors"));
    QStringList seen;
    // The text is read back while the signal is delivered, since the next line replaces the value;
    // the list keeps them all in order.
    connect(&errors, &Subscription::SignalEventOccured, this,
            [&](qint16, qint16, QVariant) { seen << errors.getSnglValue(0).toString(); });
    const tarn::PluginStatus status(QStringLiteral("Beacon"), lcKitTest());

    // Each setting line becomes a text of its own. The name PASSWD stays readable so the line can
    // be found, and only its value turns into ***.
    status.unknownSettings(QStringLiteral("Gate1"), {"PROT=23898", "PASSWD=hunter2"});
    // With an empty instance name the text starts with the plugin's name, and the percent signs
    // must come through as they are.
    status.unknownSettings(QString(), {"%1=%2"});
    // An empty list publishes nothing, so three texts remain from the three calls.
    status.unknownSettings(QStringLiteral("Gate1"), {});

    QCOMPARE(seen, (QStringList{"Gate1: setting line \"PROT=23898\" is not one of this plugin's settings",
                                "Gate1: setting line \"PASSWD=***\" is not one of this plugin's settings",
                                "Beacon: setting line \"%1=%2\" is not one of this plugin's settings"}));
}

QTEST_GUILESS_MAIN(tst_PluginStatus)
#include "tst_pluginstatus.moc"
