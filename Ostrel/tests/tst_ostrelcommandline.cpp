/*
 * Checks how a host command line is read, first in-process and then through the real program. Each
 * row of read_data gives arguments together with the expected fields of OstrelCommandLine and the
 * expected side effects: the QT_PLUGIN_PATH variable and the ShowDisplays switch. Both are shared
 * by the whole process, so read puts them into a known state before each row. helpTouchesNothing
 * runs the built binary in an empty home folder and checks its output and that nothing was left
 * there.
 */
#include <QDir>
#include <QtTest>

#include "childprocess.h"
#include "definitions.h"
#include "ostrelcommandline.h"
#include "tempdir.h"

class tst_OstrelCommandLine : public QObject
{
    Q_OBJECT
private slots:
    void read_data();
    void read();
    void helpTouchesNothing_data();
    void helpTouchesNothing();
};

void tst_OstrelCommandLine::read_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("daemon");
    QTest::addColumn<bool>("initialize");
    QTest::addColumn<bool>("help");
    QTest::addColumn<QString>("path");           // "<none>": no "-c" given
    QTest::addColumn<QString>("pluginPathBefore"); // "<unset>": not in the environment
    QTest::addColumn<QString>("pluginPathAfter");
    QTest::addColumn<bool>("show");
    QTest::addColumn<QStringList>("unknown");

    const QString unset = QStringLiteral("<unset>");
    const QString none = QStringLiteral("<none>");
    auto row = [&](const char *name, QStringList args, bool daemon, bool init, bool help, QString path,
                   QString before, QString after, bool show) {
        QTest::newRow(name) << args << daemon << init << help << (path.isNull() ? none : path) << before << after
                            << show << QStringList();
    };
    row("none: window mode", {}, false, false, false, {}, unset, unset, true);
    row("-d", {"-d"}, true, false, false, {}, unset, unset, true);
    row("any -d prefix", {"-daemon"}, true, false, false, {}, unset, unset, true);
    // -c takes what follows as its value, even text that looks like an option, so daemon stays
    // false here.
    row("-c then -d is a path", {"-c", "-d"}, false, false, false, "-d", unset, unset, true);
    row("-cX", {"-c/tmp/ostrel-x", "-d"}, true, false, false, "/tmp/ostrel-x", unset, unset, true);
    row("-c X", {"-c", "/tmp/ostrel-x", "-d"}, true, false, false, "/tmp/ostrel-x", unset, unset, true);
    // A "-c" with nothing after it gives an empty folder, which the host
    // refuses: it never falls back on the default folder.
    row("-c last gives an empty folder", {"-d", "-c"}, true, false, false, QStringLiteral(""), unset, unset, true);
    row("later -g over -d", {"-d", "-g"}, false, false, false, {}, unset, unset, true);
    row("later -d over -g", {"-gui", "-d"}, true, false, false, {}, unset, unset, true);
    row("later -c over -c", {"-c/tmp/ostrel-a", "-c", "/tmp/ostrel-b"}, false, false, false, "/tmp/ostrel-b", unset,
        unset, true);
    row("-i", {"-i"}, false, true, false, {}, unset, unset, true);
    row("-qX", {"-q/opt/qtp"}, false, false, false, {}, unset, "/opt/qtp", true);
    // The next argument is no option's: told, and ignored.
    QTest::newRow("-q takes no next argument") << QStringList{"-q", "/opt/qtp"} << false << false << false << none
                                               << unset << "" << true << QStringList{"/opt/qtp"};
    row("-q never over a set path", {"-q/opt/qtp"}, false, false, false, {}, "/opt/old", "/opt/old", true);
    row("--noshow", {"--noshow"}, false, false, false, {}, unset, unset, false);
    row("later --show over --noshow", {"--noshow", "--show"}, false, false, false, {}, unset, unset, true);
    QTest::newRow("unknown recorded") << QStringList{"x", "--other", "-d", "-z", "--daemon"} << true << false << false
                                      << none << unset << unset << true
                                      << QStringList{"x", "--other", "-z", "--daemon"};
    row("-h stops the reading", {"-d", "-h", "-c/tmp/ostrel-x"}, true, false, true, {}, unset, unset, true);
    row("--help", {"--help"}, false, false, true, {}, unset, unset, true);
}

void tst_OstrelCommandLine::read()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, daemon);
    QFETCH(bool, initialize);
    QFETCH(bool, help);
    QFETCH(QString, path);
    QFETCH(QString, pluginPathBefore);
    QFETCH(QString, pluginPathAfter);
    QFETCH(bool, show);
    QFETCH(QStringList, unknown);

    tarntest::TempDir baseline;
    // The baseline folder, set before the read, shows below that -c did not change the application
    // path.
    QVERIFY(Definitions::SetSettingPathName(baseline.path()));
    // An earlier row with --noshow would otherwise leave its value behind for this one.
    ShowDisplays(true);
    if (pluginPathBefore == QLatin1String("<unset>"))
        qunsetenv("QT_PLUGIN_PATH");
    else
        qputenv("QT_PLUGIN_PATH", pluginPathBefore.toLatin1());

    const OstrelCommandLine line = OstrelCommandLine::read(arguments);
    QCOMPARE(line.daemon, daemon);
    QCOMPARE(line.initialize, initialize);
    QCOMPARE(line.help, help);
    // The folder is only recorded here; the host hands it on.
    const bool given = path != QLatin1String("<none>");
    QCOMPARE(line.settingsGiven, given);
    QCOMPARE(line.settingsPath, given ? path : QString());
    QCOMPARE(Definitions::GetJustApplicationPath(), baseline.path());
    // Unset and empty are told apart: the -q row without a value expects a variable that is set to
    // "", which the default text "<unset>" would not equal.
    if (pluginPathAfter == QLatin1String("<unset>"))
        QVERIFY(!qEnvironmentVariableIsSet("QT_PLUGIN_PATH"));
    else
        QCOMPARE(qEnvironmentVariable("QT_PLUGIN_PATH", QStringLiteral("<unset>")), pluginPathAfter);
    QCOMPARE(ShowDisplays(), show);
    QCOMPARE(line.unknown, unknown);
    qunsetenv("QT_PLUGIN_PATH");
}

void tst_OstrelCommandLine::helpTouchesNothing_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("-h") << QStringList{"-h"};
    QTest::newRow("--help") << QStringList{"--help"};
    QTest::newRow("after -d") << QStringList{"-d", "-h"};
}

void tst_OstrelCommandLine::helpTouchesNothing()
{
    QFETCH(QStringList, arguments);
    tarntest::TempDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // HOME leads to the empty folder, and XDG_CONFIG_HOME, which would take precedence over it for
    // settings, is removed, so files written to default places under the home land where the last
    // check looks.
    env.insert(QStringLiteral("HOME"), home.path());
    env.remove(QStringLiteral("XDG_CONFIG_HOME"));
    tarntest::ChildProcess host;
    host.setEnvironment(env);
    host.setWorkingDirectory(home.path());
    QVERIFY(host.start(tarntest::ChildProcess::binary(QStringLiteral("Ostrel")), arguments));
    QVERIFY(host.waitForFinished(10000));
    QCOMPARE(host.exitStatus(), QProcess::NormalExit);
    QCOMPARE(host.exitCode(), 0);
    // The whole output is compared, so a change of the help text has to be made here as well.
    QCOMPARE(host.standardOutput(),
             QStringLiteral("zent [options]\n"
                            "   -d daemon run as root daemon or service\n"
                            "   -g run with qui, note: this can be run as root too to configure\n"
                            "   -c configPath  default is home/config   -i initialize with no plugins used with gui only\n"
                            "   --noshow   does not show as gui frontend\n"
                            "   -h this help menu\n"));
    // Hidden and system entries are listed too, so a dot folder would also fail the test; the
    // working folder is the same one, which covers files written there.
    QCOMPARE(QDir(home.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList());
}

QTEST_GUILESS_MAIN(tst_OstrelCommandLine)
#include "tst_ostrelcommandline.moc"
