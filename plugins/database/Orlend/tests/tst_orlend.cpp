// The plugin class as the host drives it: the start report, a database that
// cannot be reached, the refused second load, and the deployment's default
// password, which no status text or log line shows.
#include "changelog.h"
#include "definitions.h"
#include "loglines.h"
#include "loopback.h"
#include "orlend.h"
#include "orlendtest.h"

#include <QElapsedTimer>
#include <QSettings>
#include <QtTest>

using mis_service::Orlend;
using tarn::StatusKind;
using tarntest::StatusLog;
using namespace orlendtest;

// Loads the plugin with parameter lines of the form KEY=value, as an array, and watches what it
// reports through StatusLog and LogLines. load() creates the service even when the database
// refuses, so the tests tell the cases apart by isRecording() and the error texts. An instance
// number ties load(), startFailed() and unload() together, and unload() with the running number
// stops the service, which writes the open reel. Tests that need the server set it up and tear it
// down themselves, since unreachableDatabase() does without it.
class tst_Orlend : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    Names m_names{QStringLiteral("Line2.")};
    QString m_config;

    static ZentVArray array(const QStringList &lines)
    {
        ZentVArray out(lines.size());
        for (int i = 0; i < lines.size(); ++i)
            out[i] = lines.at(i);
        return out;
    }

    static QStringList withPassword(QStringList lines, const QString &password)
    {
        for (QString &line : lines)
            if (line.startsWith(QLatin1String("PASSWORD=")))
                line = QStringLiteral("PASSWORD=") + password;
        return lines;
    }

    // The QSettings object writes the file when it is destroyed on return, so the value is on disk
    // before the next load() looks for it.
    static void setDefaultPassword(const QString &password)
    {
        QSettings settings(Definitions::GetApplicationPath(Definitions::GetApplicationName()), QSettings::IniFormat);
        settings.setValue(QStringLiteral("Orlend/DefaultPassword"), password);
    }

    static void publish(const QString &name, const QVariant &value)
    {
        Subscription(name).Update(value, 0, QVariant(QStringLiteral("test")));
        QCoreApplication::processEvents();
    }

    // On a hit, which receives the first text that holds the secret, for the failure message;
    // otherwise it is left as it was.
    static bool noneContains(const QStringList &texts, const QString &secret, QString *which)
    {
        for (const QString &t : texts)
            if (t.contains(secret)) {
                *which = t;
                return false;
            }
        return true;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Comes before the tests, so that setDefaultPassword() works with settings kept in the
        // temporary directory.
        QVERIFY(Definitions::SetSettingPathName(m_dir.path()));
        QFile f(m_dir.filePath(QStringLiteral("dataset.xml")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(dataSet(standardRows(m_names)));
        m_config = f.fileName();
    }
    void cleanupTestCase() { tearDown(); }

    void unreachableDatabase();
    void secondLoadIsRefused();
    void defaultPasswordIsASetting();
};

// The port is a free one, so nothing answers there. The plugin still reports its start, gives one
// error and keeps a service that doesn't record. The time limit shows that load() comes back to
// the host instead of hanging on the connection.
void tst_Orlend::unreachableDatabase()
{
    StatusLog status;
    tarntest::LogLines log(QStringLiteral("tarn.orlend"));
    const QString secret = QStringLiteral("Wzq7-unreachable");
    const QStringList lines{QStringLiteral("IP=127.0.0.1"),
                            QStringLiteral("PORT=%1").arg(tarntest::freePort()),
                            QStringLiteral("PASSWORD=") + secret, QStringLiteral("CONFIG=") + m_config};
    Orlend plugin;
    QElapsedTimer elapsed;
    elapsed.start();
    plugin.load(7, QStringLiteral("MIS"), QStringLiteral("Orlend"), array(lines));
    QVERIFY2(elapsed.elapsed() < 6500, qPrintable(QString::number(elapsed.elapsed())));
    QCOMPARE(status.messages(), QStringList{QStringLiteral("Orlend Started")});
    QCOMPARE(status.errors(), QStringList{QStringLiteral("[Orlend] Open Database Failed!")});
    QVERIFY(plugin.service());
    QVERIFY(!plugin.service()->isRecording());
    // Unloading comes before the search for the secret, so that whatever the failed stop write
    // logs is searched as well.
    plugin.unload(7); // its stop write fails quietly
    QVERIFY(!plugin.service());
    QCOMPARE(status.errors().size(), 1);
    QString which;
    QVERIFY2(noneContains(log.lines(), secret, &which), qPrintable(which));
    QVERIFY2(noneContains(status.errors() + status.messages() + status.alarms(), secret, &which), qPrintable(which));
}

void tst_Orlend::secondLoadIsRefused()
{
    ORLEND_SET_UP();
    dropTable();
    StatusLog status;
    Orlend plugin;
    QDateTime now(QDate(2026, 5, 4), QTime(10, 0));
    // Set before load(), so that the first reel already starts at the test's time. The lambda
    // holds a reference, and later changes of now reach the running service.
    plugin.setClock([&now] { return now; });
    plugin.load(1, QStringLiteral("MIS"), QStringLiteral("Orlend"), array(parameterLines(m_config)));
    QVERIFY2(status.errors().isEmpty(), qPrintable(status.errors().join('\n')));
    mis_service::MisService *first = plugin.service();
    QVERIFY(first && first->isRecording());

    plugin.load(2, QStringLiteral("MIS2"), QStringLiteral("Orlend"), array(parameterLines(m_config)));
    QCOMPARE(status.errors(), QStringList{QStringLiteral("Orlend: instance \"MIS2\" is not started, the plugin "
                                                         "already runs instance \"MIS\"")});
    QVERIFY(plugin.startFailed(2));
    QVERIFY(!plugin.startFailed(1));
    QCOMPARE(status.messages(), QStringList{QStringLiteral("Orlend Started")});
    QCOMPARE(plugin.service(), first);
    // The refused instance has nothing to stop, so its unload must leave the service of instance 1
    // alone.
    plugin.unload(2);
    QCOMPARE(plugin.service(), first);
    QVERIFY(first->isRecording());

    // The first still records.
    publish(m_names.speed(), 600);
    // The zero arms the turn-up; the 1 after a single tick is then a rising edge and closes a reel
    // of one second.
    publish(m_names.turnUp(), 0);
    now = now.addSecs(1);
    first->slotTimeOut();
    publish(m_names.turnUp(), 1);
    QCOMPARE(rowCount(), 1);
    QCOMPARE(psql(QStringLiteral("SELECT totaltime, reelcontinue FROM _mis_reelreports")), QStringLiteral("1|f"));

    // Its own unload writes the interrupted reel at once.
    now = now.addSecs(5);
    plugin.unload(1);
    QVERIFY(!plugin.service());
    QCOMPARE(rowCount(), 2);
    QCOMPARE(psql(QStringLiteral("SELECT reelcontinue FROM _mis_reelreports ORDER BY endtime DESC LIMIT 1")),
             QStringLiteral("t"));
    tearDown();
}

void tst_Orlend::defaultPasswordIsASetting()
{
    ORLEND_SET_UP();
    dropTable();
    QStringList lines = parameterLines(m_config);
    // With no PASSWORD line left, the plugin has to fall back on the setting. The entry is removed
    // by its exact text.
    lines.removeAll(QStringLiteral("PASSWORD=") + env("TARN_PG_PASSWORD"));
    {
        StatusLog status;
        setDefaultPassword(env("TARN_PG_PASSWORD"));
        Orlend plugin;
        plugin.load(1, QStringLiteral("MIS"), QStringLiteral("Orlend"), array(lines));
        QVERIFY2(status.errors().isEmpty(), qPrintable(status.errors().join('\n')));
        // A recording service means that the server accepted the password taken from the setting.
        QVERIFY(plugin.service()->isRecording());
        plugin.unload(1);
    }
    {
        // A wrong password: refused by the server, shown nowhere.
        StatusLog status;
        tarntest::LogLines log(QStringLiteral("tarn.orlend"));
        const QString wrong = QStringLiteral("Kx81-wrongpass");
        setDefaultPassword(wrong);
        Orlend plugin;
        plugin.load(1, QStringLiteral("MIS"), QStringLiteral("Orlend"), array(lines));
        // The same text as for an unreachable server, so the status doesn't tell a refused
        // password from a missing database.
        QCOMPARE(status.errors(), QStringList{QStringLiteral("[Orlend] Open Database Failed!")});
        plugin.unload(1);
        QString which;
        QVERIFY2(noneContains(log.lines(), wrong, &which), qPrintable(which));
        QVERIFY2(noneContains(status.errors() + status.messages() + status.alarms(), wrong, &which), qPrintable(which));
    }
    // Empties the setting again, so the password is not left in it for whatever runs next.
    setDefaultPassword(QString());
    tearDown();
}

QTEST_GUILESS_MAIN(tst_Orlend)
#include "tst_orlend.moc"
