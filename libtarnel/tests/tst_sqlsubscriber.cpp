#include "globalsubscription.h"
#include "publicationregistration.h"
#include "sqlinterfaces.h"
#include "sqlsubscriber.h"
#include "tempdir.h"
#include "trendtestsupport.h"

#include "signalwaiter.h"

#include <QSqlQuery>
#include <QTest>
#include <QThread>

#include <limits>

#include <atomic>

using trendtest::Settings;

namespace {
QVariant counter(SqlSubscriber &recorder)
{
    Subscription reader(recorder.GetTriggerText());
    return reader.getSnglValue(0);
}

// Writes n changes of a name from its own thread, each in its own
// millisecond or, with no pause, as fast as it can.
class Writer : public QThread
{
public:
    Writer(const QString &name, int n, int pauseUs = 1100) : m_name(name), m_n(n), m_pauseUs(pauseUs) {}
    std::atomic<bool> stop{false};

protected:
    void run() override
    {
        Subscription writer(m_name);
        for (int i = 0; (m_n < 0 || i < m_n) && !stop; ++i) {
            writer.Update(ZentVArray{i, QStringLiteral("w")}, 0, QStringLiteral("writer"));
            if (m_pauseUs > 0)
                QThread::usleep(m_pauseUs);
        }
    }

private:
    QString m_name;
    int m_n;
    int m_pauseUs;
};
} // namespace

class tst_SqlSubscriber : public QObject
{
    Q_OBJECT

    tarntest::TempDir m_dir;
    QPointer<SQLBase> m_store;
    Settings m_settings;
    int m_serial = 0;

    QString sqliteFile() { return m_dir.filePath(QStringLiteral("trend.db")); }
    // A name used by no other test of this process.
    QString freshName() { return QStringLiteral("rec.%1").arg(++m_serial); }

private slots:
    void cleanup()
    {
        delete m_store.data();
    }

    // n changes give n rows and the counter reads n.
    void counts_data() { trendtest::addBackendRows(); }
    void counts()
    {
        TREND_OPEN_STORE(m_store, m_settings, sqliteFile());
        const QString name = freshName();
        const QString table = m_store->TrendThis(name);
        SqlSubscriber recorder(name, m_store.data());
        QCOMPARE(recorder.GetTriggerText(), name + QStringLiteral(".TrendTriggerHND"));
        QCOMPARE(counter(recorder), QVariant(0));
        Subscription writer(name);
        for (int i = 1; i <= 5; ++i) {
            writer.Update(QVariant(i * 10), i, QStringLiteral("test"));
            QThread::msleep(2);
        }
        QCOMPARE(counter(recorder), QVariant(5));
        QCOMPARE(trendtest::rowCount(m_store, table), 5);
        // Each row holds the whole content, whatever part changed.
        QCOMPARE(m_store->GetLastDataRecordsFromTrendTable(table).data,
                 (QVariantList{QVariant(), 10, 20, 30, 40, 50}));
        // A name without a data table is neither stored nor counted: the
        // counter counts stored rows.
        const QString unrecorded = freshName();
        SqlSubscriber idle(unrecorded, m_store.data());
        Subscription(unrecorded).Update(QVariant(1), 0, QStringLiteral("test"));
        QCOMPARE(counter(idle), QVariant(0));
    }

    // Changes written in another thread are all recorded, in the store's thread.
    void writerThread_data() { trendtest::addBackendRows(); }
    void writerThread()
    {
        TREND_OPEN_STORE(m_store, m_settings, sqliteFile());
        const QString name = freshName();
        const QString table = m_store->TrendThis(name);
        SqlSubscriber recorder(name, m_store.data());
        Writer writer(name, 1000);
        writer.start();
        // The rows are written in this thread, which keeps running events.
        QTRY_VERIFY_WITH_TIMEOUT(writer.isFinished(), 60000);
        // Counted as stored, in this thread.
        QTRY_COMPARE_WITH_TIMEOUT(counter(recorder), QVariant(1000), 30000);
        QCOMPARE(trendtest::rowCount(m_store, table), 1000);
        QCOMPARE(m_store->GetLastDataRecordsFromTrendTable(table).data, (QVariantList{999, "w"}));
    }

    // 1,000 changes written as fast as one thread can, in the store's thread
    // and in another: 1,000 rows in the order written at strictly rising
    // times, and the counter equals the rows.
    void burst_data()
    {
        trendtest::addBackendColumn();
        QTest::addColumn<bool>("elsewhere");
        for (SQLBase::DBType type : {SQLBase::mysql, SQLBase::postgres, SQLBase::sqlite}) {
            QTest::newRow(qPrintable(trendtest::backendName(type) + "/here")) << int(type) << false;
            QTest::newRow(qPrintable(trendtest::backendName(type) + "/elsewhere")) << int(type) << true;
        }
    }
    void burst()
    {
        QFETCH(bool, elsewhere);
        TREND_OPEN_STORE(m_store, m_settings, sqliteFile());
        const QString name = freshName();
        const QString table = m_store->TrendThis(name);
        SqlSubscriber recorder(name, m_store.data());
        const int n = 1000;
        if (elsewhere) {
            Writer writer(name, n, 0);
            writer.start();
            QVERIFY(tarntest::waitUntil([&]() { return writer.isFinished(); }, 60000));
        } else {
            Subscription writer(name);
            for (int i = 0; i < n; ++i)
                writer.Update(ZentVArray{i, QStringLiteral("w")}, 0, QStringLiteral("writer"));
        }
        QVERIFY(tarntest::waitUntil([&]() { return counter(recorder) == QVariant(n); }, 60000));
        QSqlQuery raw(m_store->getDB());
        QVERIFY(raw.exec(QStringLiteral("SELECT id_datetime FROM %1 ORDER BY id_datetime").arg(table)));
        qint64 previous = std::numeric_limits<qint64>::min();
        int rows = 0;
        while (raw.next()) {
            QVERIFY(raw.value(0).toLongLong() > previous);
            previous = raw.value(0).toLongLong();
            ++rows;
        }
        QCOMPARE(rows, n);
        const SQLBase::QDataLoggerRecord read = m_store->GetDataRecordsFromTrendTable(
            table, SQLBase::EarliestPossibleDate(), QDateTime::currentDateTime().addSecs(60));
        QCOMPARE(read.size(), n);
        for (int i = 0; i < n; ++i)
            QCOMPARE(read.at(i).data.at(0), QVariant(i));
        QCOMPARE(counter(recorder), QVariant(n));
    }

    // The recorder follows the store registered as "SQLBase".
    void followsRegistration()
    {
        QVERIFY(!GetCloudInstance()->FindRegisteredClass("SQLBase"));
        const QString name = freshName();
        SqlSubscriber recorder(name);
        Subscription writer(name);
        writer.Update(QVariant(1), 0, QStringLiteral("test"));
        QCOMPARE(counter(recorder), QVariant(0)); // no store: not counted

        m_store = new SqliteInterface(QString(), QString(), sqliteFile(), QString(), QString());
        QCOMPARE(m_store->OpenDatabase(), QStringLiteral("Database Open"));
        const QString table = m_store->TrendThis(name);
        writer.Update(QVariant(2), 0, QStringLiteral("test"));
        QCOMPARE(counter(recorder), QVariant(1));
        QCOMPARE(trendtest::rowCount(m_store, table), 1);

        // Any class name holding "SQLBase" counts; others do not.
        emit GetCloudInstance()->SignalNewClass(QStringLiteral("OtherClass"), false);
        QThread::msleep(2);
        writer.Update(QVariant(3), 0, QStringLiteral("test"));
        QCOMPARE(counter(recorder), QVariant(2));
        emit GetCloudInstance()->SignalNewClass(QStringLiteral("MySQLBaseX"), false);
        writer.Update(QVariant(4), 0, QStringLiteral("test"));
        QCOMPARE(counter(recorder), QVariant(2));
        emit GetCloudInstance()->SignalNewClass(QStringLiteral("MySQLBaseX"), true);
        QThread::msleep(2);
        writer.Update(QVariant(5), 0, QStringLiteral("test"));
        QCOMPARE(counter(recorder), QVariant(3));
        QCOMPARE(trendtest::rowCount(m_store, table), 3);

        // A PostgreSQL store unregisters the SQLite one: the recorder idles.
        PostgresInterface pg;
        writer.Update(QVariant(6), 0, QStringLiteral("test"));
        QCOMPARE(counter(recorder), QVariant(3));
        QTRY_VERIFY(!m_store);
    }

    // Stores replaced while a writer thread records: nothing reaches a store
    // that is gone, and the newest store records.
    void replaceWhileWriting()
    {
        const QString name = freshName();
        SqlSubscriber recorder(name);
        Writer writer(name, -1);
        writer.start();
        QPointer<SQLBase> store;
        for (int round = 0; round < 20; ++round) {
            store = new SqliteInterface(QString(), QString(), sqliteFile(), QString(), QString());
            QCOMPARE(store->OpenDatabase(), QStringLiteral("Database Open"));
            store->TrendThis(name);
            QTest::qWait(15);
        }
        const QString table = store->getTableFromSub(name);
        const int rows = trendtest::rowCount(store, table);
        QTRY_VERIFY(trendtest::rowCount(store, table) > rows);
        writer.stop = true;
        QTRY_VERIFY_WITH_TIMEOUT(writer.isFinished(), 10000);
        m_store = store;
    }

    // After the server ends the connection, recording goes on.
    void connectionKilled_data()
    {
        trendtest::addBackendColumn();
        trendtest::addBackendRow(SQLBase::mysql);
        trendtest::addBackendRow(SQLBase::postgres);
    }
    void connectionKilled()
    {
        TREND_OPEN_STORE(m_store, m_settings, sqliteFile());
        const QString name = freshName();
        const QString table = m_store->TrendThis(name);
        SqlSubscriber recorder(name, m_store.data());
        Subscription writer(name);
        writer.Update(QVariant(1), 0, QStringLiteral("test"));
        QString why;
        QVERIFY2(trendtest::killConnection(m_store, m_settings, &why), qPrintable(why));
        QThread::msleep(50);
        for (int i = 2; i <= 4; ++i) {
            writer.Update(QVariant(i), 0, QStringLiteral("test"));
            QThread::msleep(2);
        }
        QCOMPARE(counter(recorder), QVariant(4));
        QCOMPARE(trendtest::rowCount(m_store, table), 4);
    }
};

QTEST_GUILESS_MAIN(tst_SqlSubscriber)
#include "tst_sqlsubscriber.moc"
