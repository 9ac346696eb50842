// The sample display pages end to end: the runtime host in service mode with
// the demonstration plugin on one side of a loopback peer link, the display
// browser's main window on the other, the trend store on PostgreSQL. The web
// engine draws only on a display, so the test starts a private X server
// before anything of Qt's. Every value the pages show, and every trend row
// they plot, comes from the demonstration plugin in the host.
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QImage>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QtTest>

#include <csignal>

#include <cmath>

#include "childprocess.h"
#include "definitions.h"
#include "dialogdriver.h"
#include "mainwindow.h"
#include "sqlinterfaces.h"
#include "trendtestsupport.h"
#include "valuestream.h"
#include "signalwaiter.h"
#include "subscription.h"
#include "tempdir.h"
#include "xvfbserver.h"

using namespace tarntest;

namespace {

// Publications of the demonstration as the sample pages name them.
const QString kSetPoint = QStringLiteral("Demo.SetPoint");

// Login of the test database server (scripts/services.sh, started by
// scripts/test.sh); empty when there is none.
struct Login
{
    QString host, port, name, user, password;
};

Login databaseLogin()
{
    return {qEnvironmentVariable("TARN_PG_HOST"), qEnvironmentVariable("TARN_PG_PORT"),
            qEnvironmentVariable("TARN_PG_DB"), qEnvironmentVariable("TARN_PG_USER"),
            qEnvironmentVariable("TARN_PG_PASSWORD")};
}

quint16 freePort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

bool onCi()
{
    return qEnvironmentVariable("CI") == QLatin1String("true");
}

// How much of a picture is not its most common colour, and how many colours it has.
bool looksDrawn(const QImage &image)
{
    if (image.isNull())
        return false;
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2)
            ++counts[image.pixel(x, y)];
    }
    int most = 0;
    int total = 0;
    for (int n : qAsConst(counts)) {
        most = qMax(most, n);
        total += n;
    }
    return counts.size() >= 16 && most < total * 0.95;
}

} // namespace

class tst_DisplayPages : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void overviewShowsLiveValues();
    void hostValuesArrive();
    void setPointReachesTheBus();
    void profileDrawsAllDataboxes();
    void trendPlotsRecordedRows();
    void setPointEntrySaysWhyItRefuses_data();
    void setPointEntrySaysWhyItRefuses();
    void profileWithoutValuesSaysNoData();
    void trendBreaksWhereNothingWasRecorded();
    void trendSaysWhenTheStoreCannotBeReached();

private:
    // Adds a graph element to the page shown and builds its object.
    void addGraph(const QString &id, const QString &props);
    QVariant js(const QString &script, int timeoutMs = 5000);
    bool waitForJs(const QString &script, const std::function<bool(const QVariant &)> &test,
                   int timeoutMs = 20000);
    bool open(const QString &page);
    void expectDrawn(const QString &name);

    TempDir m_dir;
    ChildProcess m_host;
    bool m_hostLinked = false;
    MainWindow *m_window = nullptr;
};

QVariant tst_DisplayPages::js(const QString &script, int timeoutMs)
{
    QVariant result;
    QEventLoop loop;
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    m_window->view()->page()->runJavaScript(script, [&](const QVariant &value) {
        result = value;
        loop.quit();
    });
    loop.exec();
    return result;
}

bool tst_DisplayPages::waitForJs(const QString &script, const std::function<bool(const QVariant &)> &test,
                                 int timeoutMs)
{
    return waitUntil([&] { return test(js(script)); }, timeoutMs);
}

bool tst_DisplayPages::open(const QString &page)
{
    QSignalSpy loaded(m_window->view(), &QWebEngineView::loadFinished);
    m_window->LoadURL(QUrl::fromLocalFile(QStringLiteral(TARN_PAGES_DIR "/") + page));
    return waitForCount(loaded, 1, 20000) && loaded.at(0).at(0).toBool();
}

void tst_DisplayPages::expectDrawn(const QString &name)
{
    settle(300);
    const QString path = grab(m_window, name);
    QVERIFY2(looksDrawn(QImage(path)), qPrintable(path + " looks blank"));
}

void tst_DisplayPages::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const Login login = databaseLogin();
    if (login.port.isEmpty()) {
        const char *why = "no PostgreSQL server for the trend store (TARN_PG_PORT, see scripts/services.sh)";
        if (onCi())
            QFAIL(why);
        QSKIP(why);
    }

    const quint16 hostPort = freePort();
    const quint16 browserPort = freePort();
    const QString key = QStringLiteral("display-pages-test");

    // The host with the demonstration plugin, linked with this process.
    const QString hostDir = m_dir.filePath("host");
    QVERIFY(QDir().mkpath(hostDir));
    {
        QSettings host(hostDir + "/Ostrel.ini", QSettings::IniFormat);
        host.setValue("peerPort", hostPort);
        host.setValue("peerKey", key);
        host.setValue("peers", QStringList{QStringLiteral("127.0.0.1:%1:255.255.255.255").arg(browserPort)});
    }
    // The plugin records into a trend store wiped first, so that the trend
    // page can plot only the rows it recorded.
    {
        PostgresInterface store(login.host, login.port, login.name, login.user, login.password);
        QCOMPARE(store.OpenDatabase(), QStringLiteral("Database Open"));
        try {
            store.ScratchSql();
        } catch (const QString &e) {
            QFAIL(qPrintable(e));
        }
    }
    QCOMPARE(runProgram(ChildProcess::binary("ostrelconf"),
                        {"-c", hostDir, "add", "Demo", QStringLiteral(TARN_DEMO_PLUGIN), "PERIOD=300",
                         "DBHOST=" + login.host, "DBPORT=" + login.port, "DBNAME=" + login.name,
                         "DBUSER=" + login.user, "DBPASSWORD=" + login.password}),
             0);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", m_dir.path());
    m_host.setEnvironment(env);
    m_host.setWorkingDirectory(m_dir.path());
    QVERIFY(m_host.start(ChildProcess::binary("Ostrel"), {"-d", "-c", hostDir}));

    // The browser's settings: the trend store and the link to the host.
    const QString browserDir = m_dir.filePath("browser");
    QVERIFY(QDir().mkpath(browserDir));
    QVERIFY(Definitions::SetSettingPathName(browserDir));
    QVERIFY(Definitions::SetConfigProjectName("durnhelm"));
    {
        QSettings browser(Definitions::GetApplicationPath("durnhelm"), QSettings::IniFormat);
        browser.setValue("databaseIP", login.host);
        browser.setValue("databasePort", login.port);
        browser.setValue("databaseName", login.name);
        browser.setValue("databaseUser", login.user);
        browser.setValue("databasePasswd", login.password);
        browser.setValue("databaseType", "QPSQL");
        browser.setValue("peerPort", browserPort);
        browser.setValue("peerKey", key);
        browser.setValue("peers", QStringList{QStringLiteral("127.0.0.1:%1:255.255.255.255").arg(hostPort)});
    }

    m_window = new MainWindow(QUrl::fromLocalFile(QStringLiteral(TARN_PAGES_DIR "/index.html")), false);
    m_window->resize(1200, 900);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
}

void tst_DisplayPages::cleanupTestCase()
{
    delete m_window;
    m_window = nullptr;
    if (m_host.process().state() != QProcess::NotRunning) {
        m_host.signal(SIGTERM);
        m_host.waitForFinished(20000);
    }
}

void tst_DisplayPages::overviewShowsLiveValues()
{
    QVERIFY(open("index.html"));
    // The level follows its publication, with two decimals.
    const QRegularExpression twoDecimals("^\\d+\\.\\d\\d$");
    QString first;
    QVERIFY(waitForJs("SWidget1002.view.box.textContent", [&](const QVariant &v) {
        first = v.toString();
        return twoDecimals.match(first).hasMatch();
    }));
    QVERIFY(waitForJs("SWidget1002.view.box.textContent", [&](const QVariant &v) {
        return twoDecimals.match(v.toString()).hasMatch() && v.toString() != first;
    }));
    // The level rises to its first set point; the state widget then shows
    // the text and colours of the state's row.
    QVERIFY(waitForJs("SWidget1005.view.box.textContent",
                      [](const QVariant &v) { return v.toString() == "At set point"; }, 40000));
    QCOMPARE(js("getComputedStyle(SWidget1005.view.box).color").toString(), QString("rgb(255, 255, 255)"));
    QCOMPARE(js("SWidget1003.view.box.textContent").toString(), QString("50.0"));
    // The small profile and trend of the overview draw too.
    QVERIFY(waitForJs("SGraph2001.view.drawn", [](const QVariant &v) { return v.toInt() == 200; }));
    QVERIFY(waitForJs("SGraph2002.view.drawn", [](const QVariant &v) { return v.toInt() >= 2; }, 30000));
    expectDrawn("pages-overview");
}

void tst_DisplayPages::hostValuesArrive()
{
#if !__has_include("talkthread.h")
    QSKIP("this build has no peer links");
#endif
    QVERIFY(open("index.html"));
    // The demonstration plugin's counter comes over the peer link and moves on.
    QString first;
    QVERIFY2(waitForJs("SWidget1001.view.box.textContent",
                       [&](const QVariant &v) {
                           first = v.toString();
                           return !first.isEmpty() && first != "---";
                       }),
             qPrintable("no value of the demonstration plugin arrived; host output: " + m_host.standardOutput()));
    QVERIFY(waitForJs("SWidget1001.view.box.textContent",
                      [&](const QVariant &v) { return v.toString() != first; }));
    expectDrawn("pages-overview-host");
}

void tst_DisplayPages::setPointReachesTheBus()
{
    QVERIFY(open("index.html"));
    Subscription setPoint(kSetPoint);
    QSignalSpy written(&setPoint, &Subscription::SignalNamedEventOccured);

    // As an operator does: click the field, type, Return.
    QVERIFY(waitForJs("typeof SWidget1003 === 'object' && SWidget1003.view.bridge !== null",
                      [](const QVariant &v) { return v.toBool(); }));
    js("SWidget1003.view.box.click();"
       "var entry = document.querySelector('#SWidget1003 input');"
       "entry.value = '42.5';"
       "entry.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter'}));");
    QVERIFY(waitForCount(written, 1, 10000));
    QCOMPARE(written.last().at(3).toString(), QString("browser"));
    const ZentVArray values = setPoint.RequestValues(0, 1);
    QCOMPARE(values.size(), 1);
    QCOMPARE(values.at(0).toDouble(), 42.5);
    QVERIFY(waitForJs("SWidget1003.view.box.textContent", [](const QVariant &v) { return v.toString() == "42.5"; }));
    // The plugin in the host takes it: the level moves there and stays near it.
    QVERIFY(waitForJs("SWidget1005.view.box.textContent", [](const QVariant &v) { return v.toString() == "Moving"; }));
    QCOMPARE(js("getComputedStyle(SWidget1005.view.box).backgroundColor").toString(), QString("rgb(245, 197, 66)"));
    QVERIFY(waitForJs("SWidget1005.view.box.textContent",
                      [](const QVariant &v) { return v.toString() == "At set point"; }));
    QVERIFY(std::abs(js("SWidget1002.view.value").toDouble() - 42.5) <= 0.21);

    // A text that is no number is not written.
    js("SWidget1003.view.box.click();"
       "var entry = document.querySelector('#SWidget1003 input');"
       "entry.value = 'abc';"
       "entry.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter'}));");
    settle(500);
    QCOMPARE(written.count(), 1);
    QCOMPARE(js("document.querySelector('#SWidget1003 input.invalid') !== null").toBool(), true);
    expectDrawn("pages-setpoint");
}

void tst_DisplayPages::profileDrawsAllDataboxes()
{
    QVERIFY(open("profile.html"));
    QVERIFY(waitForJs("SGraph3001.view.drawn", [](const QVariant &v) { return v.toInt() == 200; }));
    QVERIFY(waitForJs("SGraph3001.view.frame.legend.textContent",
                      [](const QVariant &v) { return v.toString().startsWith("dev "); }));
    expectDrawn("pages-profile");
}

void tst_DisplayPages::trendPlotsRecordedRows()
{
    QVERIFY(open("trend.html"));
    QVERIFY(waitForJs("SGraph4001.view.drawn", [](const QVariant &v) { return v.toInt() >= 3; }, 30000));
    QVERIFY(waitForJs("SGraph4001.view.frame.legend.textContent",
                      [](const QVariant &v) { return v.toString().contains("rows"); }));
    expectDrawn("pages-trend");
}

void tst_DisplayPages::addGraph(const QString &id, const QString &props)
{
    js(QStringLiteral("document.querySelector('main').insertAdjacentHTML('beforeend',"
                      " \"<div class='SGraph' id='%1'></div>\");"
                      "window.%1 = new STagObject('%1', {%2}); true")
           .arg(id, props));
}

// The set-point entry takes plain decimal numbers only and says beside the
// field why it refuses anything else; nothing is written then.
void tst_DisplayPages::setPointEntrySaysWhyItRefuses_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("said");
    QTest::newRow("letters") << "abc" << "Not a number";
    QTest::newRow("comma") << "55,5" << "Use a point for decimals: 55.5";
    QTest::newRow("exponent") << "1e3" << "No exponent: write the number in full";
    QTest::newRow("hexadecimal") << "0x20" << "Decimal numbers only, no hexadecimal";
    QTest::newRow("leading zeros") << "007" << "No leading zeros: 7";
    QTest::newRow("empty") << "" << "Enter a number";
}

void tst_DisplayPages::setPointEntrySaysWhyItRefuses()
{
    QFETCH(QString, typed);
    QFETCH(QString, said);
    if (js("document.getElementById('SWidget1003') !== null").toBool() == false)
        QVERIFY(open("index.html"));
    QVERIFY(waitForJs("typeof SWidget1003 === 'object' && SWidget1003.view.bridge !== null",
                      [](const QVariant &v) { return v.toBool(); }));
    Subscription setPoint(kSetPoint);
    QSignalSpy written(&setPoint, &Subscription::SignalNamedEventOccured);
    js(QStringLiteral("SWidget1003.view.box.click();"
                      "var entry = document.querySelector('#SWidget1003 input');"
                      "entry.value = '%1';"
                      "entry.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter'})); true")
           .arg(typed));
    QVERIFY(waitForJs("var m = document.querySelector('#SWidget1003 .entry-message'); m ? m.textContent : ''",
                      [&](const QVariant &v) { return v.toString() == said; }, 5000));
    QCOMPARE(js("document.querySelector('#SWidget1003 input.invalid') !== null").toBool(), true);
    expectDrawn(QStringLiteral("pages-setpoint-refused-%1").arg(QTest::currentDataTag()).replace(' ', '-'));
    js("document.querySelector('#SWidget1003 input').dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape'}));"
       "true");
    QVERIFY(waitForJs("document.querySelector('#SWidget1003 .entry-message') === null",
                      [](const QVariant &v) { return v.toBool(); }, 5000));
    QCOMPARE(written.count(), 0);
}

// Statistics of a profile without values are no zeros.
void tst_DisplayPages::profileWithoutValuesSaysNoData()
{
    QVERIFY(open("index.html"));
    addGraph("EmptyProfile", "'profileTagname':'PageTest.EmptyProfile','NbrDBXs':10,'Height':'150px'");
    QVERIFY(waitForJs("EmptyProfile.view.frame.legend.textContent",
                      [](const QVariant &v) { return v.toString() == "dev ---   no data"; }, 10000));
}

// Rows recorded with a pause of minutes between them: the trend line stops
// at the pause and goes on after it.
void tst_DisplayPages::trendBreaksWhereNothingWasRecorded()
{
    const Login login = databaseLogin();
    PostgresInterface store(login.host, login.port, login.name, login.user, login.password);
    QCOMPARE(store.OpenDatabase(), QStringLiteral("Database Open"));
    QString table = store.getTableFromSub("PageTest.Gap");
    if (table.isEmpty())
        table = store.TrendThis("PageTest.Gap");
    QVERIFY(!table.isEmpty());
    QVERIFY(store.ClearAllData(table));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", "gap-rows");
        db.setHostName(login.host);
        db.setPort(login.port.toInt());
        db.setDatabaseName(login.name);
        db.setUserName(login.user);
        db.setPassword(login.password);
        QVERIFY2(db.open(), qPrintable(db.lastError().text()));
        QSqlQuery insert(db);
        QVERIFY(insert.prepare(QStringLiteral("INSERT INTO \"%1\" (id_datetime, id_data) VALUES (?, ?)").arg(table)));
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // Five rows a second apart, four minutes without a row, five more.
        for (const qint64 ago : {300, 299, 298, 297, 296, 60, 59, 58, 57, 56}) {
            insert.addBindValue(now - ago * 1000);
            insert.addBindValue(algo::vmath::ConvertToStream(ZentVArray{QVariant(double(ago))}));
            QVERIFY2(insert.exec(), qPrintable(insert.lastError().text()));
        }
    }
    QSqlDatabase::removeDatabase("gap-rows");

    QVERIFY(open("index.html"));
    addGraph("GapTrend", "'tndTagname':'PageTest.Gap','tndDateLength':'10minutes','Height':'200px','YAutoScale':1");
    QVERIFY(waitForJs("GapTrend.view.drawn", [](const QVariant &v) { return v.toInt() == 10; }, 15000));
    QCOMPARE(js("GapTrend.view.frame.segments").toInt(), 2);
    QVERIFY(js("GapTrend.view.frame.legend.textContent").toString().contains("rows 10"));
    js("GapTrend.element.scrollIntoView(); true");
    expectDrawn("pages-trend-gap");
}

// With the trend store's server stopped, a trend says that the store cannot
// be reached, not that there are no rows. The window's store is pointed at a
// server of the test's own for this.
void tst_DisplayPages::trendSaysWhenTheStoreCannotBeReached()
{
    trendtest::PrivateServer server(SQLBase::postgres);
    QString why;
    if (!server.start(&why)) {
        if (onCi())
            QFAIL(qPrintable(why));
        QSKIP(qPrintable(why));
    }
    const trendtest::Settings &own = server.settings();
    SQLBase *store = m_window->store();
    QCOMPARE(store->OpenDatabase(own.host, own.port, own.name, own.user, own.password), QStringLiteral("Database Open"));
    QVERIFY(!store->TrendThis("PageTest.Unreached").isEmpty());

    QVERIFY(open("index.html"));
    addGraph("AnsweredTrend", "'tndTagname':'PageTest.Unreached','tndDateLength':'10minutes','Height':'150px'");
    QVERIFY(waitForJs("AnsweredTrend.view.frame.legend.textContent", [](const QVariant &v) {
        return v.toString().endsWith("no recorded rows in this time span");
    }, 10000));

    QVERIFY2(server.halt(&why), qPrintable(why));
    QVERIFY(open("index.html"));
    addGraph("UnreachedTrend", "'tndTagname':'PageTest.Unreached','tndDateLength':'10minutes','Height':'150px'");
    QVERIFY(waitForJs("UnreachedTrend.view.frame.legend.textContent", [](const QVariant &v) {
        return v.toString() == "value ---   the trend store cannot be reached";
    }, 15000));
    js("UnreachedTrend.element.scrollIntoView(); true");
    expectDrawn("pages-trend-unreachable");

    // Back to the test database for whatever follows.
    const Login login = databaseLogin();
    store->OpenDatabase(login.host, login.port, login.name, login.user, login.password);
}

int main(int argc, char *argv[])
{
    tarntest::XvfbServer x;
    QString why;
    if (!x.start(1, 1280, 1024, &why)) {
        std::fprintf(stderr, "tst_displaypages: %s\n", qPrintable(why));
        return 1;
    }
    tarntest::XvfbServer::prepareEnvironment(x.display());
    QCoreApplication::setAttribute(Qt::AA_UseOpenGLES);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    Q_INIT_RESOURCE(browser);
    tst_DisplayPages test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_displaypages.moc"
