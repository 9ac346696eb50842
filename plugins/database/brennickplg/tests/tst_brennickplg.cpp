// The trend recorder plugin file run as a host in service mode runs it: the
// parameter lines and the start message, recording and the restore rule on
// each back end, two instances whose stores meet in the registry, and a
// store that throws. The recorder of an instance is reached through the
// plugin's recorder() and driven by its slots' names.
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

#include "brennicktest.h"
#include "changelog.h"
#include "definitions.h"
#include "pluginrun.h"
#include "signalwaiter.h"
#include "sqlsubscriber.h"
#include "subscription.h"
#include "tempdir.h"
#include "trendtestsupport.h"

using namespace brennicktest;
using tarn::StatusKind;
using tarntest::PluginRun;
using tarntest::StatusLog;

namespace {

// A text that is easy to search for: the tests look for it in the status texts, and
// cleanupTestCase in every captured log line.
const QString kPassword = QStringLiteral("Pw-Secret-4711");

// Qt may call the message handler from any thread, so g_log is reached only under this mutex.
QMutex g_logMutex;
QStringList g_log;
QtMessageHandler g_previousHandler = nullptr;

// The inner block releases the mutex before the previous handler is called, so that handler does
// not run under it.
void captureLog(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    {
        QMutexLocker locker(&g_logMutex);
        g_log.append(text);
    }
    if (g_previousHandler)
        g_previousHandler(type, context, text);
}

QStringList logLines()
{
    // Returns a copy, so callers can go through it while other threads go on logging.
    QMutexLocker locker(&g_logMutex);
    return g_log;
}

QString pluginFile()
{
    return PluginRun::pluginFile(QStringLiteral("brennickplg"));
}

QObject *recorderOf(PluginRun &run)
{
    // Stays null when the plugin has no such method or knows no instance to return, so a caller
    // should check it before use.
    QObject *recorder = nullptr;
    QMetaObject::invokeMethod(run.plugin(), "recorder", Qt::DirectConnection, Q_RETURN_ARG(QObject *, recorder),
                              Q_ARG(int, run.uniqueId()));
    return recorder;
}

// The slot has finished when this returns, so its effects can be checked on the next line. True
// only means that the slot was found and called, not that it achieved anything.
bool call(QObject *recorder, const char *slot, const QString &argument)
{
    return QMetaObject::invokeMethod(recorder, slot, Qt::DirectConnection, Q_ARG(QString, argument));
}

bool call(QObject *recorder, const char *slot)
{
    return QMetaObject::invokeMethod(recorder, slot, Qt::DirectConnection);
}

bool changeProperties(QObject *recorder, const QString &name, const ZentVArray &properties)
{
    // The slot is looked up by the written names of its argument types, so ZentVArray has to be
    // spelled here as in its declaration.
    return QMetaObject::invokeMethod(recorder, "SlotChangeProperties", Qt::DirectConnection, Q_ARG(QString, name),
                                     Q_ARG(ZentVArray, properties));
}

// Empties the trend tables of a back-end's database.
bool wipe(SQLBase::DBType type, const trendtest::Settings &s, QString *why)
{
    // A store of its own, destroyed on return and so gone before a test loads the plugin on the
    // same database.
    std::unique_ptr<SQLBase> store(trendtest::newStore(type));
    const QString status = store->OpenDatabase(s.host, s.port, s.name, s.user, s.password);
    // OpenDatabase tells its result as text, and only this text counts as open; any other is
    // handed on as the reason.
    if (status != QLatin1String("Database Open")) {
        *why = status;
        return false;
    }
    // The store throws a plain QString. Uncaught, it would end the test program instead of failing
    // one row.
    try {
        store->ScratchSql();
    } catch (const QString &text) {
        *why = text;
        return false;
    }
    return true;
}

} // namespace

// The connection settings of the current row's back-end, or skip (fail under CI).
#define BACKEND_SETTINGS(settings, sqliteFile)                                                                    \
    QFETCH(int, backend);                                                                                          \
    trendtest::Settings settings;                                                                                  \
    do {                                                                                                           \
        QString why_;                                                                                              \
        if (!trendtest::settingsFor(SQLBase::DBType(backend), sqliteFile, &settings, &why_)) {                     \
            if (trendtest::onCi())                                                                                 \
                QFAIL(qPrintable(why_));                                                                           \
            QSKIP(qPrintable(why_));                                                                               \
        }                                                                                                          \
        QVERIFY2(wipe(SQLBase::DBType(backend), settings, &why_), qPrintable(why_));                              \
    } while (false)

// Qt Test runs the private slots in the order declared here, with initTestCase first and
// cleanupTestCase last. A slot ending in _data only supplies the rows for the test it is named
// after. linesFor stands in the plain private part so that it is not taken for a test.
class tst_BrennickPlg : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void typeSelectsBackEndAndPort_data();
    void typeSelectsBackEndAndPort();
    void startedOnceForTheFirstInstance();
    void noWindowInServiceMode();
    void recordsOnEachBackEnd_data();
    void recordsOnEachBackEnd();
    void restoreRule_data();
    void restoreRule();
    void laterStoreRetiresTheFirst();
    void throwingScratchIsReported();

private:
    QStringList linesFor(SQLBase::DBType type, const trendtest::Settings &s) const;

    // Holds the settings and every SQLite file of the tests, and removes them when the test object
    // goes.
    std::unique_ptr<tarntest::TempDir> m_dir;
    QString m_oldCurrent;
};

void tst_BrennickPlg::initTestCase()
{
    // Installed before anything else, so that the password check at the end covers every line
    // logged from here on.
    g_previousHandler = qInstallMessageHandler(captureLog);
    m_dir = std::make_unique<tarntest::TempDir>();
    QVERIFY(Definitions::SetSettingPathName(m_dir->filePath(QStringLiteral("settings"))));
    // An SQLite store named by default ("talvorin") lands in the current folder.
    m_oldCurrent = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir->path()));
}

void tst_BrennickPlg::cleanupTestCase()
{
    // The temporary folder is left before m_dir, destroyed with the test object, removes it.
    QDir::setCurrent(m_oldCurrent);
    // No message and no log line ever showed the password.
    for (const QString &line : logLines())
        QVERIFY2(!line.contains(kPassword), qPrintable(line));
    // Put back only after the lines were checked, so that failures reported above still pass
    // through both handlers.
    qInstallMessageHandler(g_previousHandler);
}

// Holds no PASSWORD line on purpose: recordsOnEachBackEnd relies on the default from the settings,
// while restoreRule adds the line itself. An empty host becomes the loopback address.
QStringList tst_BrennickPlg::linesFor(SQLBase::DBType type, const trendtest::Settings &s) const
{
    const QString typeText = type == SQLBase::mysql    ? QStringLiteral("QMYSQL")
                             : type == SQLBase::sqlite ? QStringLiteral("sqlite")
                                                       : QStringLiteral("postgres");
    return {"TYPE=" + typeText, "IP=" + (s.host.isEmpty() ? QStringLiteral("127.0.0.1") : s.host), "PORT=" + s.port,
            "NAME=" + s.name, "USER=" + s.user};
}

void tst_BrennickPlg::typeSelectsBackEndAndPort_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("backend");
    QTest::addColumn<QString>("port");
    QTest::newRow("QMYSQL") << "QMYSQL" << int(SQLBase::mysql) << "3306";
    QTest::newRow("mysql") << "mysql" << int(SQLBase::mysql) << "3306";
    // SQLite has no port, yet 5432 is expected: the default port only tells MySQL from everything
    // else.
    QTest::newRow("sqlite3") << "sqlite3" << int(SQLBase::sqlite) << "5432";
    // Contains neither "mysql" nor "sqlite", so it falls to PostgreSQL.
    QTest::newRow("oracle") << "oracle" << int(SQLBase::postgres) << "5432";
    // The null text makes the test leave out the TYPE line altogether, which is not the same as an
    // empty one.
    QTest::newRow("none") << QString() << int(SQLBase::postgres) << "5432";
}

void tst_BrennickPlg::typeSelectsBackEndAndPort()
{
    QFETCH(QString, type);
    QFETCH(int, backend);
    QFETCH(QString, port);
    // Made before the plugin is loaded, so that the texts of the start are caught too.
    StatusLog status;
    // Servers on loopback only: nothing listens on the default ports here.
    QStringList lines{QStringLiteral("IP=127.0.0.1"), "PASSWORD=" + kPassword};
    if (!type.isNull())
        lines.append("TYPE=" + type);
    // Lines logged before this run are skipped later by this number; earlier rows of the test
    // logged similar failures.
    const int logged = logLines().size();
    PluginRun run(QStringLiteral("T1"), pluginFile(), lines);
    QVERIFY2(run.isStarted(), qPrintable(run.errorString()));
    QObject *recorder = recorderOf(run);
    QVERIFY(recorder);
    // The store is a child of the recorder, so it can be found by its type without any access to
    // private members.
    SQLBase *store = recorder->findChild<SQLBase *>();
    QVERIFY(store);
    QCOMPARE(int(store->getDBType()), backend);

    // The start message repeats TYPE as it was given, "oracle" included, and says "postgres" when
    // there was none.
    const QString shown = type.isNull() ? QStringLiteral("postgres") : type;
    // The whole list is compared, so one message too many fails as well. The password must appear
    // as asterisks.
    QCOMPARE(status.messages(),
             (QStringList{QStringLiteral("BrennickPlg Started"),
                          QStringLiteral("Brennickplg  Prefix=T1  TYPE=%1  IP=127.0.0.1  PORT=%2  NAME=talvorin "
                                         "PASSWORD=********  USER=talvorin DELETEOLD=false")
                              .arg(shown, port)}));
    // A server that does not answer: one text in "Errors" naming the
    // instance, the connection and the reason (and the log says it too).
    if (backend != SQLBase::sqlite) {
        const QString opened = QStringLiteral("BrennickPlg T1: trend store not opened (host 127.0.0.1, port %1, "
                                              "database talvorin, user talvorin): ")
                                   .arg(port);
        // The reason at the end depends on the driver and the server, so only the fixed front part
        // is compared, and the length shows that some reason follows.
        QCOMPARE(status.errors().size(), 1);
        QVERIFY2(status.errors().at(0).startsWith(opened), qPrintable(status.errors().at(0)));
        QVERIFY(status.errors().at(0).size() > opened.size());
        const QStringList fresh = logLines().mid(logged);
        QVERIFY2(fresh.filter(opened).size() == 1, qPrintable(fresh.join('\n')));
    } else {
        // SQLite needs no server: it makes its file "talvorin" in the current folder, which
        // initTestCase moved to the temporary one.
        QCOMPARE(status.errors(), QStringList());
    }
    for (const QString &text : status.messages() + status.errors())
        QVERIFY(!text.contains(kPassword));
}

void tst_BrennickPlg::startedOnceForTheFirstInstance()
{
    StatusLog status;
    {
        // Both instances live until the end of this block, which unloads them together. That is
        // needed for the second start message expected further down.
        PluginRun first(QStringLiteral("A"), pluginFile(),
                        {QStringLiteral("TYPE=sqlite"), "NAME=" + m_dir->filePath(QStringLiteral("a.db"))});
        // Its store need not open: only the messages are counted here, not the errors.
        PluginRun second(QString(), pluginFile(),
                         {QStringLiteral("TYPE=postgres"), QStringLiteral("IP=127.0.0.1"), QStringLiteral("PORT=1")});
        // Two instances give one start message but two parameter lines.
        QCOMPARE(status.count(StatusKind::Message, QStringLiteral("BrennickPlg Started")), 1);
        QCOMPARE(status.count(StatusKind::Message, QStringLiteral("Brennickplg  Prefix=")), 2);
        // Without an instance name the prefix is "opps".
        QCOMPARE(status.count(StatusKind::Message, QStringLiteral("Brennickplg  Prefix=opps  TYPE=postgres")), 1);
    }
    // After the last instance went, the next one starts the plugin again.
    PluginRun third(QStringLiteral("C"), pluginFile(),
                    {QStringLiteral("TYPE=sqlite"), "NAME=" + m_dir->filePath(QStringLiteral("c.db"))});
    // One message from the block above and one from this instance.
    QCOMPARE(status.count(StatusKind::Message, QStringLiteral("BrennickPlg Started")), 2);
}

void tst_BrennickPlg::noWindowInServiceMode()
{
    StatusLog status;
    // GUI=1 asks for a window although this program has no widget application, so the request has
    // to be refused with one error while the instance still starts.
    PluginRun run(QStringLiteral("G"), pluginFile(),
                  {QStringLiteral("GUI=1"), QStringLiteral("TYPE=sqlite"),
                   "NAME=" + m_dir->filePath(QStringLiteral("g.db"))});
    QVERIFY(run.isStarted());
    QCOMPARE(status.errors(), QStringList{QStringLiteral("BrennickPlg: no window in service mode, running without it")});
    QWidget *window = nullptr;
    QMetaObject::invokeMethod(run.plugin(), "window", Qt::DirectConnection, Q_RETURN_ARG(QWidget *, window),
                              Q_ARG(int, run.uniqueId()));
    // Null both when the plugin answers null and when the call fails, as window was preset.
    QVERIFY(!window);
    // The recorder runs alone.
    QObject *recorder = recorderOf(run);
    QVERIFY(recorder);
    QSignalSpy added(recorder, SIGNAL(SigSqlAdded(QString, QString)));
    QVERIFY(call(recorder, "SlotAddSqlSub", QStringLiteral("G.Value")));
    // Can be checked without waiting, because the slot was called directly and emits before it
    // returns.
    QCOMPARE(added.count(), 1);
}

void tst_BrennickPlg::recordsOnEachBackEnd_data()
{
    trendtest::addBackendRows();
}

void tst_BrennickPlg::recordsOnEachBackEnd()
{
    // Fetches the row's backend, declares s and empties the database. Without a server for the
    // back end the row is skipped, or fails under CI.
    BACKEND_SETTINGS(s, m_dir->filePath(QStringLiteral("record.db")));
    const SQLBase::DBType type = SQLBase::DBType(backend);
    // The servers' password is the deployment's default here, not a parameter line.
    {
        // Written before the plugin is loaded, so that the instance finds the default when it
        // opens its store.
        QSettings settings(Definitions::GetApplicationPath(Definitions::GetApplicationName()), QSettings::IniFormat);
        settings.setValue(QStringLiteral("BrennickPlg/DefaultPassword"), s.password);
    }
    auto run = std::make_unique<PluginRun>(QStringLiteral("Rec"), pluginFile(), linesFor(type, s));
    QObject *recorder = recorderOf(*run);
    QVERIFY(recorder);
    SQLBase *store = recorder->findChild<SQLBase *>();
    QVERIFY(store->isOpen());

    QSignalSpy added(recorder, SIGNAL(SigSqlAdded(QString, QString)));
    QVERIFY(call(recorder, "SlotAddSqlSub", QStringLiteral("Line.Speed")));
    QCOMPARE(added.count(), 1);
    // The first subscription writes the values; the second watches the counter that goes up with
    // each stored row.
    Subscription speed(QStringLiteral("Line.Speed"));
    Subscription counter(QStringLiteral("Line.Speed.TrendTriggerHND"));
    for (double v : {1.5, 2.5, 3.5})
        speed.Update(QVariant(v), 0, QStringLiteral("browser"));
    // Waiting for the counter to reach 3 ensures that all three rows are stored before they are
    // read back.
    QTRY_COMPARE(counter.getSnglValue(0).toInt(), 3);
    SQLBase::QDataLoggerRecord rows = rowsOf(store, QStringLiteral("Line.Speed"));
    QCOMPARE(rows.size(), 3);
    // Rows come oldest first, so row i must hold 1.5 + i: 1.5, 2.5 and 3.5.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(rows.at(i).data, QVariantList{1.5 + i});
    // Adding it again announces nothing.
    QVERIFY(call(recorder, "SlotAddSqlSub", QStringLiteral("Line.Speed")));
    QCOMPARE(added.count(), 1);

    // Unloaded and loaded again, the instance records the name from the store's directory.
    run.reset();
    // The reset above matters: a plain assignment would construct the new instance while the old
    // one still had its store, and the later store could retire the earlier one.
    run = std::make_unique<PluginRun>(QStringLiteral("Rec"), pluginFile(), linesFor(type, s));
    recorder = recorderOf(*run);
    const QList<SqlSubscriber *> subscribers = recorder->findChildren<SqlSubscriber *>();
    // Nobody called SlotAddSqlSub on this instance, so the one subscriber can only come from the
    // names kept in the store.
    QCOMPARE(subscribers.size(), 1);
    QCOMPARE(subscribers.first()->text(), QStringLiteral("Line.Speed"));
    speed.Update(QVariant(4.5), 0, QStringLiteral("browser"));
    // The counter belongs to the running instance and starts over, hence 1, while the table keeps
    // its 3 old rows and now has 4.
    QTRY_COMPARE(counter.getSnglValue(0).toInt(), 1);
    QCOMPARE(rowsOf(recorder->findChild<SQLBase *>(), QStringLiteral("Line.Speed")).size(), 4);
}

void tst_BrennickPlg::restoreRule_data()
{
    trendtest::addBackendColumn();
    QTest::addColumn<QString>("property");
    QTest::addColumn<bool>("emptyNewestRow");
    QTest::addColumn<bool>("restored");
    // Three cases on each of three back ends give nine rows.
    for (SQLBase::DBType type : {SQLBase::mysql, SQLBase::postgres, SQLBase::sqlite}) {
        const QString b = trendtest::backendName(type);
        // The capital letter checks that the mark is found whatever its case.
        QTest::addRow("%s/Tressel", qPrintable(b)) << int(type) << "Tressel" << false << true;
        QTest::addRow("%s/no property", qPrintable(b)) << int(type) << "no property" << false << false;
        // Marked, but the newest row has no values, so there is nothing to write back.
        QTest::addRow("%s/empty newest row", qPrintable(b)) << int(type) << "tressel" << true << false;
    }
}

void tst_BrennickPlg::restoreRule()
{
    QFETCH(QString, property);
    QFETCH(bool, emptyNewestRow);
    QFETCH(bool, restored);
    BACKEND_SETTINGS(s, m_dir->filePath(QStringLiteral("restore.db")));
    const SQLBase::DBType type = SQLBase::DBType(backend);
    QStringList lines = linesFor(type, s);
    lines.append("PASSWORD=" + s.password);
    const QString name = QStringLiteral("Line.Level");

    auto run = std::make_unique<PluginRun>(QStringLiteral("Res"), pluginFile(), lines);
    QObject *recorder = recorderOf(*run);
    QVERIFY(call(recorder, "SlotAddSqlSub", name));
    // This subscription and the counter's outlive the first instance, so the publication exists
    // throughout the restart.
    Subscription level(name);
    Subscription counter(name + QStringLiteral(".TrendTriggerHND"));
    level.Update(ZentVArray{7, 8.5}, 0, QStringLiteral("browser"));
    // The row {7, 8.5} must be stored before the instance is unloaded, since it is the one a
    // restart should bring back.
    QTRY_COMPARE(counter.getSnglValue(0).toInt(), 1);
    QVERIFY(changeProperties(recorder, name, ZentVArray{property}));
    SQLBase *store = recorder->findChild<SQLBase *>();
    // Written straight to the store, past the recorder, so that an empty row becomes newer than
    // {7, 8.5}.
    if (emptyNewestRow)
        QVERIFY(store->AddData(store->getTableFromSub(name), ZentVArray()));
    // 1 normally, 2 with the added empty row; taken before the unload as the number to compare
    // with afterwards.
    const int rowsBefore = rowsOf(store, name).size();
    run.reset();

    // Made between unload and reload, so it sees only changes caused by the restart and not the
    // "browser" write above.
    tarntest::ChangeLog log(name);
    run = std::make_unique<PluginRun>(QStringLiteral("Res"), pluginFile(), lines);
    recorder = recorderOf(*run);
    store = recorder->findChild<SQLBase *>();
    if (restored) {
        QCOMPARE(log.count(), 1);
        // The tag tells the recorder's own write from the test's, which was tagged "browser".
        QCOMPARE(log.last().tag, QStringLiteral("local"));
        QCOMPARE(log.last().values, (QVariantList{7, 8.5}));
        // Stored once more, and counted.
        QTRY_COMPARE(rowsOf(store, name).size(), rowsBefore + 1);
        // 1 and not 2: the count of the earlier instance is not carried on.
        QTRY_COMPARE(counter.getSnglValue(0).toInt(), 1);
    } else {
        // No change, no additional row, and the counter back at 0 although it stood at 1 before
        // the restart.
        QCOMPARE(log.count(), 0);
        QCOMPARE(rowsOf(store, name).size(), rowsBefore);
        QCOMPARE(counter.getSnglValue(0).toInt(), 0);
    }
}

void tst_BrennickPlg::laterStoreRetiresTheFirst()
{
    StatusLog status;
    // Both instances use SQLite, where making the second store deletes the first. Different files
    // do not prevent that, as the registry holds one store for the process.
    PluginRun first(QStringLiteral("First"), pluginFile(),
                    {QStringLiteral("TYPE=sqlite"), "NAME=" + m_dir->filePath(QStringLiteral("first.db"))});
    QObject *a = recorderOf(first);
    QVERIFY(call(a, "SlotAddSqlSub", QStringLiteral("First.Value")));
    PluginRun second(QStringLiteral("Second"), pluginFile(),
                     {QStringLiteral("TYPE=sqlite"), "NAME=" + m_dir->filePath(QStringLiteral("second.db"))});
    QObject *b = recorderOf(second);
    const QString lost = QStringLiteral("BrennickPlg: instance First lost its trend store");
    // Told while the second instance starts, before any slot of the first is called.
    QCOMPARE(status.count(StatusKind::Error, lost), 1);
    // The retired store goes at the next turn of the event loop.
    QTRY_VERIFY(!a->findChild<SQLBase *>());

    // Every slot of the first instance gives an empty answer and touches no store.
    QSignalSpy added(a, SIGNAL(SigSqlAdded(QString, QString)));
    // The spies are made after the loss, so they count only the answers to the calls below.
    QSignalSpy last(a, SIGNAL(SigRequestLastData(QString, QString, QDateTime, QVariantList)));
    QSignalSpy properties(a, SIGNAL(SigProperties(QString, ZentVArray)));
    const QString backup = m_dir->filePath(QStringLiteral("first.skl"));
    QVERIFY(call(a, "SlotAddSqlSub", QStringLiteral("First.Other")));
    QVERIFY(call(a, "SlotRequestLastData", QStringLiteral("First.Value")));
    QVERIFY(call(a, "SlotRequestProperties", QStringLiteral("First.Value")));
    QVERIFY(changeProperties(a, QStringLiteral("First.Value"), ZentVArray{QStringLiteral("tressel")}));
    QVERIFY(call(a, "SlotRequestDataToCSV", QStringLiteral("First.Value")));
    QVERIFY(call(a, "SlotSaveSkelton", backup));
    // A readable file, so the empty result comes from the lost store and not from a bad backup.
    QVERIFY(call(a, "SlotLoadSkelton", QStringLiteral(TARN_BRENNICK_CORPUS "/twonames.skl")));
    QVERIFY(call(a, "SlotlRequestAllTarcking"));
    QVERIFY(call(a, "SlotTimeout"));
    QVERIFY(call(a, "SlotScratchSqlSub", QStringLiteral("First.Value")));
    QVERIFY(call(a, "SlotScratchDB"));
    QCOMPARE(added.count(), 0);
    // Exactly one answer to the one request. Argument 1 is the table and argument 3 the values;
    // both must be empty, so that a window clears its display instead of waiting.
    QCOMPARE(last.count(), 1);
    QCOMPARE(last.at(0).at(1).toString(), QString());
    QVERIFY(last.at(0).at(3).toList().isEmpty());
    // Properties were requested once and changed once above, and two answers are expected, the
    // first of them empty.
    QCOMPARE(properties.count(), 2);
    QVERIFY(properties.at(0).at(1).value<ZentVArray>().isEmpty());
    // With no store to back up, not even an empty file may appear.
    QVERIFY(!QFile::exists(backup));
    // Still one after eleven slot calls: the loss is not repeated, and the next check shows that
    // no other error was added.
    QCOMPARE(status.count(StatusKind::Error, lost), 1);
    QCOMPARE(status.errors().size(), 1);

    // The second instance records.
    QVERIFY(call(b, "SlotAddSqlSub", QStringLiteral("Second.Value")));
    Subscription value(QStringLiteral("Second.Value"));
    Subscription counter(QStringLiteral("Second.Value.TrendTriggerHND"));
    value.Update(QVariant(5), 0, QStringLiteral("browser"));
    // Losing the first store must not disturb the second instance, whose rows are stored and
    // counted as usual.
    QTRY_COMPARE(counter.getSnglValue(0).toInt(), 1);
}

void tst_BrennickPlg::throwingScratchIsReported()
{
    // A data table of the store owned by another database user: the wipe
    // cannot drop it, and the store throws.
    trendtest::PrivateServer server(SQLBase::postgres);
    QString why;
    if (!server.start(&why)) {
        if (trendtest::onCi())
            QFAIL(qPrintable(why));
        QSKIP(qPrintable(why));
    }
    const trendtest::Settings &s = server.settings();
    PluginRun run(QStringLiteral("Pg"), pluginFile(),
                  {QStringLiteral("TYPE=postgres"), "IP=" + s.host, "PORT=" + s.port, "NAME=" + s.name,
                   "USER=" + s.user, "PASSWORD=" + s.password});
    QObject *recorder = recorderOf(run);
    SQLBase *store = recorder->findChild<SQLBase *>();
    QVERIFY(store->isOpen());
    QVERIFY(call(recorder, "SlotAddSqlSub", QStringLiteral("Line.Speed")));
    // The name the store gives its data table number 99, so the wipe takes the table for one of
    // its own and tries to drop it.
    const QString foreign = store->dataTableName(99);
    // In PostgreSQL the owner of a schema may drop any table in it, so the schema is first given
    // to postgres. The recorder's user keeps the right to create tables, and SET ROLE makes the
    // new table belong to the other role.
    QVERIFY2(server.adminSql(QStringLiteral("ALTER SCHEMA public OWNER TO postgres; "
                                            "GRANT USAGE, CREATE ON SCHEMA public TO %1; "
                                            "CREATE ROLE intruder; GRANT USAGE, CREATE ON SCHEMA public TO intruder; "
                                            "SET ROLE intruder; "
                                            "CREATE TABLE %2 (id_datetime BIGINT PRIMARY KEY, id_data BYTEA);")
                                 .arg(s.user, foreign),
                             &why),
             qPrintable(why));

    // Started after the preparations, so the single error counted below comes from the wipe.
    StatusLog status;
    QSignalSpy removed(recorder, SIGNAL(SigSqlRemoved(QString)));
    QVERIFY(call(recorder, "SlotScratchDB"));
    // The recorded name is announced as removed even though the store threw during the wipe.
    QCOMPARE(removed.count(), 1);
    QCOMPARE(status.count(StatusKind::Error, QStringLiteral("BrennickPlg: Database Error droping")), 1);
    // The error has to name the table that could not be dropped.
    QVERIFY2(status.errors().first().contains(foreign), qPrintable(status.errors().first()));
    // The instance goes on and still answers.
    QSignalSpy properties(recorder, SIGNAL(SigProperties(QString, ZentVArray)));
    QVERIFY(call(recorder, "SlotRequestProperties", QStringLiteral("Line.Speed")));
    // One answer shows that the thrown text did not leave the recorder unusable; what it holds is
    // not checked.
    QCOMPARE(properties.count(), 1);
}

// Makes a QCoreApplication without widgets, the condition noWindowInServiceMode depends on.
QTEST_GUILESS_MAIN(tst_BrennickPlg)
#include "tst_brennickplg.moc"
