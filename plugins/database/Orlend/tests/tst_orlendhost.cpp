// The plugin inside the runtime host in service mode: SIGTERM in the middle
// of a reel leaves the reel's row, marked as continuable. The password is
// the deployment's setting in the host's settings file, not a parameter line.
#include "hostrun.h"
#include "orlendtest.h"
#include "signalwaiter.h"
#include "tempdir.h"

#include <QSettings>
#include <QtTest>

#include <csignal>

using namespace orlendtest;

class tst_OrlendHost : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { ORLEND_SET_UP(); }
    void cleanupTestCase() { tearDown(); }
    void sigtermWritesTheInterruptedReel();
};

void tst_OrlendHost::sigtermWritesTheInterruptedReel()
{
    dropTable();
    tarntest::TempDir t;
    const QString dir = t.filePath(QStringLiteral("settings"));
    const QString config = t.write(QStringLiteral("dataset.xml"), dataSet(standardRows(Names{QStringLiteral("Host.")})));
    QStringList lines = parameterLines(config);
    lines.removeAll(QStringLiteral("PASSWORD=") + env("TARN_PG_PASSWORD"));
    QVERIFY(hostrun::configure(dir, QStringLiteral("MIS"), TARN_ORLEND_PLUGIN, lines));
    hostrun::setPeerSettings(dir, hostrun::freePort(), {});
    {
        QSettings settings(dir + QStringLiteral("/Ostrel.ini"), QSettings::IniFormat);
        settings.setValue(QStringLiteral("Orlend/DefaultPassword"), env("TARN_PG_PASSWORD"));
    }

    tarntest::ChildProcess host;
    QVERIFY(hostrun::start(host, t.path(), {"-d", "-c", dir}));
    // The table stands once the service records.
    QVERIFY2(tarntest::waitUntil([] { return rowCount() == 0; }, 20000), qPrintable(host.standardError()));
    QVERIFY2(!host.standardError().contains(QLatin1String("[Orlend]")), qPrintable(host.standardError()));

    host.signal(SIGTERM);
    QVERIFY(host.waitForFinished(15000));
    QCOMPARE(host.exitCode(), 0);
    QCOMPARE(psql(QStringLiteral("SELECT count(*), bool_and(reelcontinue) FROM _mis_reelreports")),
             QStringLiteral("1|t"));
    QVERIFY(!host.standardError().contains(env("TARN_PG_PASSWORD")));
}

QTEST_GUILESS_MAIN(tst_OrlendHost)
#include "tst_orlendhost.moc"
