// The pulse-output plugin run as the host runs it: pulse timelines of its
// channels, requests written from threads without an event loop, names and
// counts of its publications, and instances side by side.
#include <QtTest>

#include "changelog.h"
#include "pluginclass.h"
#include "pluginrun.h"
#include "publication.h"
#include "publicationregistration.h"
#include "signalwaiter.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

using namespace tarntest;
using tarn::StatusKind;

namespace {

QString plugin()
{
    return PluginRun::pluginFile(QStringLiteral("Wendle"));
}

const QVariant kTest(QStringLiteral("test"));

// A point of a timeline: the value that took effect, in ms after the write
// numbered `write` of the scenario.
struct Point
{
    int write;
    int offsetMs;
    QVariant value;
};
using Timeline = QVector<Point>;
using Writes = QVector<QPair<int, int>>; // (ms after the first write, value)

// The states an output went through: the writes that changed it, starting
// from false.
QVector<QPair<qint64, QVariant>> stateChanges(const ChangeLog &log)
{
    QVector<QPair<qint64, QVariant>> out;
    QVariant state(false);
    for (const Change &c : log.changes()) {
        const QVariant v = c.values.value(0);
        if (v.toBool() != state.toBool())
            out.append({c.ms, v});
        state = v;
    }
    return out;
}

QVector<QPair<qint64, QVariant>> allWrites(const ChangeLog &log)
{
    QVector<QPair<qint64, QVariant>> out;
    for (const Change &c : log.changes())
        out.append({c.ms, c.values.value(0)});
    return out;
}

QString show(const QVector<QPair<qint64, QVariant>> &line)
{
    QStringList parts;
    for (const auto &p : line)
        parts << QStringLiteral("%1ms:%2").arg(p.first).arg(p.second.toString());
    return parts.join(QLatin1Char(' '));
}

// How early a point may be logged: the logs' clock and the timers' are read
// at different moments (a timer never fires before its time).
constexpr int kEarlyMs = 5;
// How late a point may be logged on a busy machine, where a timer's slot
// waits for the event loop's turn.
constexpr int kLateMs = 1000;

// Whether the logged line matches the expected points: the same values in
// the same order, each at its write's time plus its offset, never earlier
// and at most kLateMs later.
bool matches(const QVector<QPair<qint64, QVariant>> &line, const Timeline &expected, const QVector<qint64> &writeMs,
             QString *why)
{
    if (line.size() != expected.size()) {
        *why = QStringLiteral("%1 points, expected %2: %3").arg(line.size()).arg(expected.size()).arg(show(line));
        return false;
    }
    for (int i = 0; i < line.size(); ++i) {
        const Point &p = expected.at(i);
        const qint64 at = writeMs.at(p.write) + p.offsetMs;
        const qint64 late = line.at(i).first - at;
        if (line.at(i).second != p.value || late < -kEarlyMs || late > kLateMs) {
            *why = QStringLiteral("point %1 should be %2 at %3ms (at most %4ms later): %5")
                       .arg(i)
                       .arg(p.value.toString())
                       .arg(at)
                       .arg(kLateMs)
                       .arg(show(line));
            return false;
        }
    }
    return true;
}

bool exists(const QString &name)
{
    return GetAllPublicationNames().contains(name);
}

int subscribers(const QString &name)
{
    return GetCloudInstance()->attachPublication(name)->subscriberCount();
}

} // namespace

Q_DECLARE_METATYPE(Timeline)
Q_DECLARE_METATYPE(Writes)

class tst_Wendle : public QObject
{
    Q_OBJECT
private slots:
    void pulseTimelines_data();
    void pulseTimelines();
    void extremeRequestsSwitchTheirDirection_data();
    void extremeRequestsSwitchTheirDirection();
    void requestFromThreadWithoutEventLoopEndsItsPulse();
    void unloadWhileAnotherThreadWrites();
    void namesAndCounts_data();
    void namesAndCounts();
    void instancesStayApart();
};

void tst_Wendle::pulseTimelines_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<Writes>("writes");
    QTest::addColumn<Timeline>("value");
    QTest::addColumn<Timeline>("increment");
    QTest::addColumn<Timeline>("decrement");

    // value: every write into the channel (the test's and the plugin's);
    // increment, decrement: the changes of state. A second write comes
    // 100 ms after the first, well inside the first pulse even when the
    // event loop is late.
    QTest::newRow("500 up") << 3 << Writes{{0, 500}} << Timeline{{0, 0, 500}, {0, 500, 0}}
                            << Timeline{{0, 0, true}, {0, 500, false}} << Timeline{};
    QTest::newRow("-250 down") << 4 << Writes{{0, -250}} << Timeline{{0, 0, -250}, {0, 250, 0}} << Timeline{}
                               << Timeline{{0, 0, true}, {0, 250, false}};
    // The second timer expires at 400 ms and switches nothing: the first
    // still runs until 2000 ms.
    QTest::newRow("2000 then -300") << 5 << Writes{{0, 2000}, {100, -300}}
                                    << Timeline{{0, 0, 2000}, {1, 0, -300}, {0, 2000, 0}}
                                    << Timeline{{0, 0, true}, {1, 0, false}}
                                    << Timeline{{1, 0, true}, {0, 2000, false}};
    QTest::newRow("0 during a pulse") << 6 << Writes{{0, 1500}, {100, 0}}
                                      << Timeline{{0, 0, 1500}, {1, 0, 0}, {0, 1500, 0}}
                                      << Timeline{{0, 0, true}, {1, 0, false}} << Timeline{};
}

void tst_Wendle::pulseTimelines()
{
    QFETCH(int, channel);
    QFETCH(Writes, writes);
    QFETCH(Timeline, value);
    QFETCH(Timeline, increment);
    QFETCH(Timeline, decrement);

    // An empty instance name and no parameter lines: oppsWENDLE.
    PluginRun run(QString(), plugin(), {});
    QVERIFY2(run.isStarted(), qPrintable(run.errorString()));
    const QString name = QStringLiteral("oppsWENDLE.%1").arg(channel);
    // One clock for the three: the times of their changes compare.
    ChangeLog valueLog(name), incLog(name + ".increment", valueLog), decLog(name + ".decrement", valueLog);
    QCOMPARE(valueLog.values(), QVariantList{0});
    QCOMPARE(incLog.values(), QVariantList{false});
    QCOMPARE(decLog.values(), QVariantList{false});

    // The writes go out from the event loop at their times; the timelines
    // count from the moment each write was made.
    QVector<qint64> writeMs(writes.size(), -1);
    for (int i = 0; i < writes.size(); ++i) {
        QTimer::singleShot(int(writes.at(i).first), Qt::PreciseTimer, this, [&, i] {
            writeMs[i] = valueLog.elapsedMs();
            valueLog.subscription().Update(QVariant(writes.at(i).second), 0, kTest);
        });
    }
    QVERIFY2(valueLog.waitForCount(value.size(), 20000), qPrintable(show(allWrites(valueLog))));
    // Nothing further: no late writes, no output left on.
    settle(150);

    // The scenario needs the writes inside the first pulse.
    for (int i = 1; i < writes.size(); ++i)
        QVERIFY2(writeMs.at(i) - writeMs.at(0) < writes.at(0).second / 2,
                 qPrintable(QStringLiteral("write %1 made at %2ms").arg(i).arg(writeMs.at(i))));
    QString why;
    QVERIFY2(matches(allWrites(valueLog), value, writeMs, &why), qPrintable("value: " + why));
    QVERIFY2(matches(stateChanges(incLog), increment, writeMs, &why), qPrintable("increment: " + why));
    QVERIFY2(matches(stateChanges(decLog), decrement, writeMs, &why), qPrintable("decrement: " + why));
    // The plugin's own writes carry "local".
    QCOMPARE(valueLog.count(QStringLiteral("local")), valueLog.count() - writes.size());
    QCOMPARE(incLog.count(QStringLiteral("local")), incLog.count());
}

void tst_Wendle::extremeRequestsSwitchTheirDirection_data()
{
    QTest::addColumn<QVariant>("request");
    QTest::addColumn<bool>("increment");
    QTest::addColumn<bool>("decrement");

    QTest::newRow("smallest int") << QVariant(std::numeric_limits<int>::min()) << false << true;
    QTest::newRow("largest int") << QVariant(std::numeric_limits<int>::max()) << true << false;
    QTest::newRow("huge double") << QVariant(1e300) << true << false;
    QTest::newRow("huge negative double") << QVariant(-1e300) << false << true;
    QTest::newRow("long long beyond int") << QVariant(qlonglong(1) << 40) << true << false;
    QTest::newRow("text") << QVariant(QStringLiteral("-20000")) << false << true;
    QTest::newRow("nan") << QVariant(std::nan("")) << false << false;
    QTest::newRow("no number") << QVariant(QStringLiteral("abc")) << false << false;
}

void tst_Wendle::extremeRequestsSwitchTheirDirection()
{
    QFETCH(QVariant, request);
    QFETCH(bool, increment);
    QFETCH(bool, decrement);

    PluginRun run(QStringLiteral("Extreme"), plugin(), {QStringLiteral("COUNT=1")});
    QVERIFY2(run.isStarted(), qPrintable(run.errorString()));
    ChangeLog valueLog(QStringLiteral("ExtremeWENDLE.0")), incLog(QStringLiteral("ExtremeWENDLE.0.increment")),
        decLog(QStringLiteral("ExtremeWENDLE.0.decrement"));
    valueLog.subscription().Update(request, 0, kTest);
    QCOMPARE(incLog.last().values, QVariantList{increment});
    QCOMPARE(decLog.last().values, QVariantList{decrement});
    // Long pulses stay on; their timers end with the instance.
    settle(50);
    QCOMPARE(incLog.last().values, QVariantList{increment});
    QCOMPARE(decLog.last().values, QVariantList{decrement});
}

void tst_Wendle::requestFromThreadWithoutEventLoopEndsItsPulse()
{
    PluginRun run(QStringLiteral("Thread"), plugin(), {QStringLiteral("COUNT=2")});
    QVERIFY2(run.isStarted(), qPrintable(run.errorString()));
    ChangeLog valueLog(QStringLiteral("ThreadWENDLE.1")), incLog(QStringLiteral("ThreadWENDLE.1.increment")),
        decLog(QStringLiteral("ThreadWENDLE.1.decrement"));

    std::thread writer([] {
        Subscription sub(QStringLiteral("ThreadWENDLE.1"));
        sub.Update(QVariant(150), 0, kTest);
    });
    writer.join();
    // The outputs switch in the channel's thread, once its event loop runs.
    QVERIFY(incLog.waitFor([](const Change &c) { return c.values.value(0).toBool(); }, 2000));
    QVERIFY(valueLog.waitFor([](const Change &c) { return c.tag == "local" && c.values.value(0) == 0; }, 3000));
    settle(50);
    QCOMPARE(incLog.last().values, QVariantList{false});
    QCOMPARE(decLog.last().values, QVariantList{false});
    QCOMPARE(stateChanges(decLog).size(), 0);
    const auto line = stateChanges(incLog);
    QCOMPARE(line.size(), 2);
    QVERIFY2(line.at(1).first - line.at(0).first >= 150 - 5, qPrintable(show(line)));
}

void tst_Wendle::unloadWhileAnotherThreadWrites()
{
    const int count = 4;
    auto run = std::make_unique<PluginRun>(QStringLiteral("Race"), plugin(), QStringList{"COUNT=4"});
    QVERIFY2(run->isStarted(), qPrintable(run->errorString()));
    std::vector<std::unique_ptr<ChangeLog>> outputs;
    for (int i = 0; i < count; ++i) {
        outputs.emplace_back(new ChangeLog(QStringLiteral("RaceWENDLE.%1.increment").arg(i)));
        outputs.emplace_back(new ChangeLog(QStringLiteral("RaceWENDLE.%1.decrement").arg(i)));
    }

    std::atomic<bool> stop{false};
    std::atomic<int> written{0};
    std::thread writer([&] {
        QVector<Subscription *> subs;
        for (int i = 0; i < count; ++i)
            subs.append(new Subscription(QStringLiteral("RaceWENDLE.%1").arg(i)));
        for (int n = 0; !stop.load(); ++n) {
            const int ms = 1 + n % 40;
            subs.at(n % count)->Update(QVariant(n % 3 == 0 ? -ms : ms), 0, kTest);
            written.fetch_add(1);
        }
        qDeleteAll(subs);
    });
    // Pulses start and end while the writer runs.
    QVERIFY(outputs.at(0)->waitFor([](const Change &c) { return c.values.value(0).toBool(); }, 3000));
    QVERIFY(waitUntil([&] { return written.load() > 2000; }, 5000));
    run->stop();
    const int atUnload = written.load();
    QVERIFY(waitUntil([&] { return written.load() > atUnload + 2000; }, 5000));
    stop = true;
    writer.join();

    // Requests queued before the unload and timers of the gone channels
    // switch nothing afterwards.
    QVector<int> counts;
    for (const auto &log : outputs)
        counts.append(log->count());
    settle(150);
    for (int i = 0; i < int(outputs.size()); ++i)
        QCOMPARE(outputs.at(i)->count(), counts.at(i));
}

void tst_Wendle::namesAndCounts_data()
{
    QTest::addColumn<QString>("instance");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("base");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("error");

    QTest::newRow("prefix and name") << "Names" << QStringList{"PREFIX=Line1.", "NAME=Valve"} << "Line1.Valve" << 32
                                     << QString();
    QTest::newRow("defaults") << "Defaults" << QStringList{} << "DefaultsWENDLE" << 32 << QString();
    QTest::newRow("keys in any case") << "Cased" << QStringList{"prefix=Kiln", "Name=Pulse", "count=3"}
                                      << "KilnPulse" << 3 << QString();
    QTest::newRow("count 0") << "Zero" << QStringList{"COUNT=0"} << "ZeroWENDLE" << 0 << QString();
    QTest::newRow("count no number") << "Bad" << QStringList{"COUNT=many"} << "BadWENDLE" << 0
                                     << "Wendle: COUNT \"many\" of instance \"Bad\" is no number of channels";
}

void tst_Wendle::namesAndCounts()
{
    QFETCH(QString, instance);
    QFETCH(QStringList, lines);
    QFETCH(QString, base);
    QFETCH(int, count);
    QFETCH(QString, error);

    StatusLog status;
    PluginRun run(instance, plugin(), lines);
    QVERIFY2(run.isStarted(), qPrintable(run.errorString()));
    QCOMPARE(status.messages(), QStringList{"Wendle plugin started"});
    if (error.isEmpty())
        QVERIFY2(status.errors().isEmpty(), qPrintable(status.errors().join('\n')));
    else
        QCOMPARE(status.count(StatusKind::Error, error), 1);

    const QString channel = base + QStringLiteral(".%1");
    for (int i = 0; i < count; ++i) {
        QVERIFY2(exists(channel.arg(i)), qPrintable(channel.arg(i)));
        Subscription value(channel.arg(i)), inc(channel.arg(i) + ".increment"), dec(channel.arg(i) + ".decrement");
        QCOMPARE(value.getSnglValue(0), QVariant(0));
        QCOMPARE(inc.getSnglValue(0), QVariant(false));
        QCOMPARE(dec.getSnglValue(0), QVariant(false));
    }
    QVERIFY(!exists(channel.arg(count)));
    QVERIFY(!exists(channel.arg(count) + ".increment"));
}

void tst_Wendle::instancesStayApart()
{
    const QStringList statusNames{"Alarms", "Errors", "Messages"};
    auto statusSubscribers = [&] {
        QVector<int> n;
        for (const QString &name : statusNames)
            n.append(subscribers(name));
        return n;
    };
    // The plugin holds no subscriptions on them: its texts go through its status.
    const QVector<int> before = statusSubscribers();
    const QVector<int> held = before;

    auto first = std::make_unique<PluginRun>(QStringLiteral("One"), plugin(), QStringList{"COUNT=2"});
    QVERIFY2(first->isStarted(), qPrintable(first->errorString()));
    QCOMPARE(statusSubscribers(), held);
    auto second = std::make_unique<PluginRun>(QStringLiteral("Two"), plugin(), QStringList{"COUNT=2"});
    QVERIFY2(second->isStarted(), qPrintable(second->errorString()));
    QCOMPARE(statusSubscribers(), held);

    // The plugin file as the host loads it.
    QCOMPARE(first->loader().metaData().value(QStringLiteral("IID")).toString(),
             QStringLiteral(" Wendle.PluginClass. Wendle/1.0"));
    QCOMPARE(first->loader().pluginName(), QStringLiteral("Wendle"));
    QVERIFY(first->loader().instance()->qt_metacast(PluginClass_iid));
    QVERIFY(qobject_cast<PluginClass *>(first->loader().instance()));
    QCOMPARE(second->plugin(), first->plugin());
    QString description;
    QVERIFY(QMetaObject::invokeMethod(first->plugin(), "RequestLocalPluginDesc", Q_RETURN_ARG(QString, description)));
    QCOMPARE(description, QStringLiteral("General Tamrick Equipment"));

    // A pulse of one leaves the other alone.
    std::vector<std::unique_ptr<ChangeLog>> others;
    for (const QString &suffix : {QString(), QStringLiteral(".increment"), QStringLiteral(".decrement")}) {
        for (int i = 0; i < 2; ++i)
            others.emplace_back(new ChangeLog(QStringLiteral("TwoWENDLE.%1").arg(i) + suffix));
    }
    ChangeLog oneValue(QStringLiteral("OneWENDLE.0")), oneInc(QStringLiteral("OneWENDLE.0.increment"));
    oneValue.subscription().Update(QVariant(60), 0, kTest);
    QCOMPARE(oneInc.last().values, QVariantList{true});
    QVERIFY(oneValue.waitFor([](const Change &c) { return c.tag == "local"; }, 3000));
    QCOMPARE(oneInc.last().values, QVariantList{false});
    for (const auto &log : others)
        QCOMPARE(log->count(), 0);

    // Unloading one keeps the other's channels.
    first.reset();
    QCOMPARE(statusSubscribers(), held);
    ChangeLog twoValue(QStringLiteral("TwoWENDLE.1")), twoDec(QStringLiteral("TwoWENDLE.1.decrement"));
    twoValue.subscription().Update(QVariant(-40), 0, kTest);
    QCOMPARE(twoDec.last().values, QVariantList{true});
    QVERIFY(twoValue.waitFor([](const Change &c) { return c.tag == "local"; }, 3000));
    // The gone instance's channels no longer answer.
    ChangeLog oneDec(QStringLiteral("OneWENDLE.1.decrement"));
    Subscription(QStringLiteral("OneWENDLE.1")).Update(QVariant(-40), 0, kTest);
    settle(80);
    QCOMPARE(oneDec.count(), 0);

    second.reset();
    QCOMPARE(statusSubscribers(), before);
}

QTEST_GUILESS_MAIN(tst_Wendle)
#include "tst_wendle.moc"
