// Recording through outages of the database server: a writer makes 100
// changes a second while its server, one of the test's own, is stopped and
// started again and its connection is killed; then the server stays down
// longer than the store may hold rows.
#include "changelog.h"
#include "signalwaiter.h"
#include "sqlsubscriber.h"
#include "trendstoregate.h"
#include "trendtestsupport.h"

#include <QPointer>
#include <QRegularExpression>
#include <QTest>

using trendtest::Settings;
using tarn::StatusKind;

using trendtest::counted;
using trendtest::PacedWriter;
using trendtest::storedValues;

class tst_TrendOutage : public QObject
{
    Q_OBJECT

private slots:
    void outage_data()
    {
        trendtest::addBackendColumn();
        trendtest::addBackendRow(SQLBase::mysql);
        trendtest::addBackendRow(SQLBase::postgres);
    }
    void outage()
    {
        QFETCH(int, backend);
        const auto type = SQLBase::DBType(backend);
        trendtest::PrivateServer server(type);
        QString why;
        if (!server.start(&why)) {
            if (trendtest::onCi())
                QFAIL(qPrintable(why));
            QSKIP(qPrintable(why));
        }
        const Settings &settings = server.settings();
        std::unique_ptr<SQLBase> owned(trendtest::newStore(type));
        QPointer<SQLBase> store = owned.get();
        QCOMPARE(store->OpenDatabase(settings.host, settings.port, settings.name, settings.user, settings.password),
                 QStringLiteral("Database Open"));
        store->ScratchSql();
        const QString name = QStringLiteral("outage.") + trendtest::backendName(type);
        const QString table = store->TrendThis(name);
        QVERIFY(!table.isEmpty());
        SqlSubscriber recorder(name, store.data());
        tarntest::StatusLog status;
        const auto stored = [&]() { return counted(recorder); };
        const auto storedAtLeast = [&](int n) { return tarntest::waitUntil([&]() { return stored() >= n; }, 30000); };

        // 1. The server stops for five seconds and starts again.
        auto writer = std::make_unique<PacedWriter>(name, 100);
        writer->start();
        QVERIFY(storedAtLeast(100));
        QVERIFY2(server.halt(&why), qPrintable(why));
        QVERIFY(status.waitFor(StatusKind::Error, QStringLiteral("stopped"), 10000));
        tarntest::settle(5000); // the outage
        QVERIFY2(server.resume(&why), qPrintable(why));
        QVERIFY(status.waitFor(StatusKind::Error, QStringLiteral("resumed"), 30000));

        // 2. Its connection is killed three times.
        for (int kill = 0; kill < 3; ++kill) {
            QVERIFY(storedAtLeast(stored() + 50));
            QVERIFY2(trendtest::killConnection(store, settings, &why), qPrintable(why));
        }
        QVERIFY(storedAtLeast(stored() + 50));

        // Every change is stored, once, in the order written, and counted.
        writer->stop = true;
        writer->wait();
        const int written = writer->written;
        QVERIFY(tarntest::waitUntil([&]() { return stored() == written; }, 30000));
        QList<int> expected;
        for (int i = 0; i < written; ++i)
            expected.append(i);
        QCOMPARE(storedValues(store, table), expected);
        QCOMPARE(trendtest::rowCount(store, table), written);
        QCOMPARE(stored(), written);
        QCOMPARE(status.count(StatusKind::Error, QStringLiteral("dropped")), 0);
        QVERIFY(status.count(StatusKind::Error, QStringLiteral("Trend recording into ")) >= 2);

        // 3. Down longer than the store may hold rows: the oldest go, the
        // number is told, the rest are stored.
        auto gate = TrendStoreGate::of(store.data());
        QVERIFY(gate);
        gate->setHoldLimits(200, TrendStoreGate::HoldBytes);
        status.clear();
        writer = std::make_unique<PacedWriter>(name, 100, written);
        writer->start();
        QVERIFY(storedAtLeast(written + 50));
        QVERIFY2(server.halt(&why), qPrintable(why));
        QVERIFY(status.waitFor(StatusKind::Error, QStringLiteral("stopped"), 10000));
        const int atHalt = writer->written;
        QVERIFY(tarntest::waitUntil([&]() { return writer->written >= atHalt + 400; }, 30000));
        QVERIFY2(server.resume(&why), qPrintable(why));
        QVERIFY(status.waitFor(StatusKind::Error, QStringLiteral("resumed"), 30000));
        writer->stop = true;
        writer->wait();
        const int total = written + writer->written;
        const QStringList resumed = status.errors().filter(QStringLiteral("resumed"));
        QCOMPARE(resumed.size(), 1);
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("(\\d+) changes dropped")).match(resumed.first());
        QVERIFY2(match.hasMatch(), qPrintable(resumed.first()));
        const int dropped = match.captured(1).toInt();
        QVERIFY2(dropped >= 200, qPrintable(resumed.first()));
        QVERIFY(tarntest::waitUntil([&]() { return stored() == total - dropped; }, 30000));
        QCOMPARE(trendtest::rowCount(store, table), total - dropped);
        // What was kept is in order: everything before the outage, then the
        // newest changes (the oldest held ones went).
        const QList<int> values = storedValues(store, table);
        for (int i = 1; i < values.size(); ++i)
            QVERIFY(values.at(i) > values.at(i - 1));
        for (int i = 0; i < written + 50; ++i)
            QCOMPARE(values.at(i), i);
        QCOMPARE(values.last(), total - 1);
        tarntest::settle(200);
        QCOMPARE(stored(), total - dropped);
    }
};

QTEST_GUILESS_MAIN(tst_TrendOutage)
#include "tst_trendoutage.moc"
