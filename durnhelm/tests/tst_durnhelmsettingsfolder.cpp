// The display browser's settings folder as "-c" gives it, run as the real
// program (offscreen) with a throw-away home: a relative folder is taken from
// the working folder, a refused one ends the program with status 1, and the
// default folder "<home>/config" is never made, read or written.
#include "childprocess.h"
#include "signalwaiter.h"
#include "tempdir.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <csignal>

using namespace tarntest;

// folders() runs once per data row, with a new home and a new browser process each time.
class tst_DurnhelmSettingsFolder : public QObject
{
    Q_OBJECT
private slots:
    void folders_data();
    void folders();
};

void tst_DurnhelmSettingsFolder::folders_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("defaultExists"); // "<home>/config/durnhelm.ini" there before
    QTest::addColumn<QString>("message");    // empty: runs on "<home>/dir"
    const QStringList page{"about:blank"};
    // The browser starts in "<home>/sub", so "../dir" comes out as "<home>/dir", the folder that
    // folders() waits for.
    QTest::newRow("relative with ..") << QStringList{"-c", "../dir"} + page << false << QString();
    QTest::newRow("relative, default there") << QStringList{"-c../dir"} + page << true << QString();
    QTest::newRow("root") << QStringList{"-c", "/"} + page << true
                          << "durnhelm: settings folder \"/\" refused: the root directory\n";
    // The message names the folder as given and, in brackets, what it resolves to: "/tmp/.."
    // becomes "/".
    QTest::newRow("climbs to the root") << QStringList{"-c", "/tmp/.."} + page << false
                                        << "durnhelm: settings folder \"/tmp/..\" (/) refused: the root directory\n";
    // The page comes first so that nothing follows "-c"; the other way round, "about:blank" would
    // stand where the folder is expected.
    QTest::newRow("-c last") << page + QStringList{"-c"} << true << "durnhelm: no settings folder given with \"-c\"\n";
}

void tst_DurnhelmSettingsFolder::folders()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, defaultExists);
    QFETCH(QString, message);
    TempDir t;
    const QString home = t.filePath("home");
    QVERIFY(QDir().mkpath(home + "/sub"));
    const QString defaultFile = home + "/config/durnhelm.ini";
    const QByteArray defaultContent = "[General]\npeerPort=1\n";
    if (defaultExists)
        QVERIFY(!t.write("home/config/durnhelm.ini", defaultContent).isEmpty());

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    // A value inherited from the tester's session would take the place of the config folder below
    // HOME.
    env.remove("XDG_CONFIG_HOME");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QT_QUICK_BACKEND", "software");
    env.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
    ChildProcess browser;
    browser.setEnvironment(env);
    browser.setWorkingDirectory(home + "/sub");
    QVERIFY(browser.start(ChildProcess::binary("durnhelm"), arguments));
    if (message.isEmpty()) {
        // The settings file turning up in "<home>/dir" shows how the folder was resolved. The
        // browser then keeps running, so it has to be told to end.
        QVERIFY2(waitUntil([&] { return QFileInfo::exists(home + "/dir/durnhelm.ini"); }, 30000),
                 qPrintable(browser.standardError()));
        browser.signal(SIGTERM);
        QVERIFY(browser.waitForFinished(30000));
    } else {
        QVERIFY(browser.waitForFinished(30000));
        // An exit code means something only after a normal exit, so a crash is ruled out first.
        QCOMPARE(browser.exitStatus(), QProcess::NormalExit);
        QCOMPARE(browser.exitCode(), 1);
        // The program's last word (Qt may say something of its own first).
        QVERIFY2(browser.standardError().endsWith(message), qPrintable(browser.standardError()));
        // endsWith() alone would let an earlier message of the program pass; exactly one is
        // allowed.
        QCOMPARE(browser.standardError().count(QStringLiteral("durnhelm: ")), 1);
        QVERIFY(!QFileInfo::exists(home + "/dir"));
    }
    // Checked after the process has ended, so that anything written on shutdown counts too. Hidden
    // entries are listed as well, which would show a lock or temporary file left beside the
    // untouched settings file.
    if (defaultExists) {
        QFile file(defaultFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), defaultContent);
        QCOMPARE(QDir(home + "/config").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"durnhelm.ini"});
    } else {
        QVERIFY(!QFileInfo::exists(home + "/config"));
    }
}

QTEST_GUILESS_MAIN(tst_DurnhelmSettingsFolder)
#include "tst_durnhelmsettingsfolder.moc"
