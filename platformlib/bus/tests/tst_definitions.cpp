/*
 * Checks how the static settings state of Definitions takes project names and settings folders,
 * and how leftover settings locks are cleared. That state belongs to the whole process, so the
 * name and folder tests first set a fresh temporary folder and then make the call under test; a
 * refusal shows as the earlier value still standing. The data functions pair an input with the
 * expected outcome, and the test of the same name runs once per row. The lock test starts helper
 * processes, because it needs one lock whose holder has died and one whose holder still runs.
 */
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QSettings>
#include <QtTest>

#include <csignal>

#include "childprocess.h"
#include "definitions.h"
#include "tempdir.h"

class tst_Definitions : public QObject
{
    Q_OBJECT
private slots:
    void projectNames_data();
    void projectNames();
    void settingsDirectories_data();
    void settingsDirectories();
    void settingFolderOption_data();
    void settingFolderOption();
    void cleanLockedInisRemovesOnlyStaleLocks();
};

// Accepted names may hold inner dots and blanks. Refused are the empty name, "." and "..",
// separators of either kind and a line break, so that the name plus ".ini" stays one file directly
// in the settings folder.
void tst_Definitions::projectNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("plain") << QStringLiteral("Ostrel") << true;
    QTest::newRow("dotted") << QStringLiteral("durnhelm.test") << true;
    QTest::newRow("blank inside") << QStringLiteral("My Host") << true;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("dot") << QStringLiteral(".") << false;
    QTest::newRow("dot dot") << QStringLiteral("..") << false;
    QTest::newRow("climbs") << QStringLiteral("../etc/passwd") << false;
    QTest::newRow("absolute") << QStringLiteral("/etc/passwd") << false;
    QTest::newRow("sub folder") << QStringLiteral("a/b") << false;
    QTest::newRow("backslash") << QStringLiteral("..\\x") << false;
    QTest::newRow("newline") << QStringLiteral("a\nb") << false;
}

void tst_Definitions::projectNames()
{
    QFETCH(QString, name);
    QFETCH(bool, accepted);
    tarntest::TempDir dir;
    QVERIFY(Definitions::SetSettingPathName(dir.path()));
    // A good name goes in first, so that after a refused one GetApplicationName has something to
    // fall back on: it must still give "Before".
    QVERIFY(Definitions::SetConfigProjectName(QStringLiteral("Before")));

    QCOMPARE(Definitions::SetConfigProjectName(name), accepted);
    QCOMPARE(Definitions::GetApplicationName(), accepted ? name : QStringLiteral("Before"));
    // The path call judges the name passed to it on its own: for "../etc/passwd" it gives an empty
    // path, although the project name in force is the valid "Before".
    const QString path = Definitions::GetApplicationPath(name);
    if (accepted) {
        QCOMPARE(path, QDir(dir.path()).absoluteFilePath(name + QStringLiteral(".ini")));
        // The comparison above would also hold for a name with a folder part, such as "a/b"; this
        // one pins the ini directly in the settings folder.
        QCOMPARE(QFileInfo(path).absolutePath(), QDir(dir.path()).absolutePath());
    } else {
        QVERIFY(path.isEmpty());
    }
}

void tst_Definitions::settingsDirectories_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("absolute") << QStringLiteral("/tmp/tarn-config") << true;
    QTest::newRow("trailing slash") << QStringLiteral("/tmp/tarn-config/") << true;
    QTest::newRow("relative") << QStringLiteral("config") << true;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("blank") << QStringLiteral("  ") << false;
    QTest::newRow("root") << QStringLiteral("/") << false;
    QTest::newRow("root twice") << QStringLiteral("//") << false;
    // Here ".." is refused wherever it stands: "/tmp/a/../../etc" comes down to "/etc", which is
    // not the root, and is still refused. UseSettingFolder, tested below, does take climbing
    // paths.
    QTest::newRow("climbs") << QStringLiteral("../config") << false;
    QTest::newRow("climbs inside") << QStringLiteral("/tmp/a/../../etc") << false;
}

void tst_Definitions::settingsDirectories()
{
    QFETCH(QString, path);
    QFETCH(bool, accepted);
    tarntest::TempDir before;
    QVERIFY(Definitions::SetSettingPathName(before.path()));
    QCOMPARE(Definitions::SetSettingPathName(path), accepted);
    // An accepted path is expected cleaned and absolute: "/tmp/tarn-config/" loses its last slash,
    // and "config" is taken from the working directory. After a refusal the folder set just before
    // stays in force.
    const QString expected = accepted ? QDir(QDir::cleanPath(path)).absolutePath() : QDir(before.path()).absolutePath();
    QCOMPARE(Definitions::GetJustApplicationPath(), expected);
    QVERIFY(Definitions::SetConfigProjectName(QStringLiteral("Probe")));
    QCOMPARE(Definitions::GetApplicationPath(QStringLiteral("Probe")), expected + QStringLiteral("/Probe.ini"));
}

void tst_Definitions::settingFolderOption_data()
{
    // "<t>" is a throw-away folder; the working folder is "<t>/work/sub".
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("make");
    QTest::addColumn<QString>("folder");  // the settings directory after the call
    QTest::addColumn<QString>("message"); // empty: taken
    // Marks the refused rows; the test replaces it with the folder that was in force before the
    // call.
    const QString before = QStringLiteral("<before>");
    QTest::newRow("relative") << "cfg" << true << "<t>/work/sub/cfg" << QString();
    QTest::newRow("relative climbing") << "../cfg" << true << "<t>/work/cfg" << QString();
    QTest::newRow("absolute climbing") << "<t>/work/sub/../../cfg" << true << "<t>/cfg" << QString();
    QTest::newRow("existing, not made") << "../../existing" << false << "<t>/existing" << QString();
    // Taken as the settings folder although it is missing; the test checks that it is still
    // missing afterwards.
    QTest::newRow("missing, not made") << "../new" << false << "<t>/work/new" << QString();
    QTest::newRow("empty") << "" << true << before << "no settings folder given with \"-c\"";
    QTest::newRow("blank") << "  " << true << before << "no settings folder given with \"-c\"";
    QTest::newRow("root") << "/" << true << before << "settings folder \"/\" refused: the root directory";
    // The message adds the resolved path in brackets when it differs from the typed one: "/" has
    // none, while "/tmp/.." shows "(/)".
    QTest::newRow("climbs to the root") << "/tmp/.." << true << before
                                        << "settings folder \"/tmp/..\" (/) refused: the root directory";
    QTest::newRow("above the root") << "/tmp/../.." << true << before
                                    << "settings folder \"/tmp/../..\" (/) refused: the root directory";
    QTest::newRow("a file") << "../../plain" << true << before
                            << "settings folder \"../../plain\" (<t>/plain) refused: not a folder";
    // "plain" is a regular file, so no folder can be made below it, whatever rights the test runs
    // with.
    QTest::newRow("cannot be made") << "<t>/plain/cfg" << true << before
                                    << "settings folder \"<t>/plain/cfg\" cannot be made";
}

void tst_Definitions::settingFolderOption()
{
    QFETCH(QString, typed);
    QFETCH(bool, make);
    QFETCH(QString, folder);
    QFETCH(QString, message);
    tarntest::TempDir t;
    // The system reports the working directory with symbolic links resolved. If the temporary
    // folder is reached through a link, the relative rows match only when the expected paths start
    // from the canonical root.
    const QString root = QDir(t.path()).canonicalPath();
    QVERIFY(QDir().mkpath(root + "/work/sub") && QDir().mkpath(root + "/existing"));
    QVERIFY(!t.write(QStringLiteral("plain"), "a file").isEmpty());
    tarntest::TempDir earlier;
    QVERIFY(Definitions::SetSettingPathName(earlier.path()));
    const QString previous = Definitions::GetJustApplicationPath();
    // The rows are written before the temporary folders exist, so their marks can be filled in
    // only here.
    for (QString *text : {&typed, &folder, &message})
        text->replace(QStringLiteral("<t>"), root).replace(QStringLiteral("<before>"), previous);

    const QString working = QDir::currentPath();
    QVERIFY(QDir::setCurrent(root + "/work/sub"));
    const QString said = Definitions::UseSettingFolder(typed, make);
    // Restored before the comparisons: a failing QCOMPARE leaves the function at once, and later
    // rows would then start in this row's folder.
    QDir::setCurrent(working);
    QCOMPARE(said, message);
    QCOMPARE(Definitions::GetJustApplicationPath(), folder);
    // A folder is made only when asked, and only when taken.
    if (message.isEmpty())
        QCOMPARE(QFileInfo(folder).isDir(), make || folder.endsWith(QLatin1String("existing")));
    QVERIFY(!QFileInfo::exists(root + "/plain/cfg"));
}

// Four lock files lie in the folder, and only the dead process's may go: Alive.ini.lock and
// Own.ini.lock have living holders, and notes.lock is not named as the lock of an ini file. Hence
// the expected count of 1.
void tst_Definitions::cleanLockedInisRemovesOnlyStaleLocks()
{
    tarntest::TempDir dir;
    const QString stale = dir.filePath(QStringLiteral("Dead.ini.lock"));
    const QString live = dir.filePath(QStringLiteral("Alive.ini.lock"));
    const QString other = dir.filePath(QStringLiteral("notes.lock"));
    QVERIFY(!dir.write(QStringLiteral("notes.lock"), "x").isEmpty());

    // A process that held a settings lock and was killed leaves it behind.
    {
        tarntest::ChildProcess holder;
        QVERIFY(holder.start(tarntest::ChildProcess::binary(QStringLiteral("tarn_settingsprobe")),
                             {QStringLiteral("hold-lock"), stale}));
        QVERIFY2(holder.waitForOutput(QStringLiteral("locked")), qPrintable(holder.standardError()));
        holder.signal(SIGKILL);
        // Waiting also reaps the child. A killed process that is not yet reaped keeps its process
        // id and could still look alive to a check by id.
        QVERIFY(holder.waitForFinished());
    }
    QVERIFY(QFile::exists(stale));

    // One held by a running process, and one held by this process.
    tarntest::ChildProcess running;
    QVERIFY(running.start(tarntest::ChildProcess::binary(QStringLiteral("tarn_settingsprobe")),
                          {QStringLiteral("hold-lock"), live}));
    QVERIFY(running.waitForOutput(QStringLiteral("locked")));
    QLockFile own(dir.filePath(QStringLiteral("Own.ini.lock")));
    // With a timeout of 0 tryLock gives its answer at once instead of waiting.
    QVERIFY(own.tryLock(0));

    QCOMPARE(Definitions::CleanLockedInis(dir.path()), 1);
    QVERIFY(!QFile::exists(stale));
    QVERIFY(QFile::exists(live));
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("Own.ini.lock"))));
    QVERIFY(QFile::exists(other));
    // An empty path and a missing folder are no error, just nothing removed.
    QCOMPARE(Definitions::CleanLockedInis(QString()), 0);
    QCOMPARE(Definitions::CleanLockedInis(dir.filePath(QStringLiteral("missing"))), 0);

    // The settings file behind the removed lock is writable again.
    QSettings settings(dir.filePath(QStringLiteral("Dead.ini")), QSettings::IniFormat);
    settings.setValue(QStringLiteral("peers"), QStringList{QStringLiteral("127.0.0.1:4000:255.255.255.0")});
    // setValue changes only memory. The file is written at sync, so status() tells about the write
    // only after it.
    settings.sync();
    QCOMPARE(settings.status(), QSettings::NoError);
}

QTEST_GUILESS_MAIN(tst_Definitions)
#include "tst_definitions.moc"
