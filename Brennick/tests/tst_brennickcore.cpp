// Brennick's command line, its settings keys and the single-instance
// segment, without a window.
#include "brennickcommandline.h"
#include "brennicksettings.h"
#include "definitions.h"
#include "singleinstance.h"
#include "tempdir.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QtTest>

class tst_BrennickCore : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test pairs this slot with commandLine() by the "_data" suffix and runs that test once per
    // row.
    void commandLine_data();
    void commandLine();
    void emptySettingsReadAsDefaultsAndAreWrittenBack();
    void storedKeysWin();
    void singleInstance();
};

void tst_BrennickCore::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("end");
    QTest::addColumn<QString>("settingsDir"); // empty: unchanged
    QTest::newRow("-c and a path") << QStringList{"-c", "/srv/a"} << false << "/srv/a";
    QTest::newRow("-c joined") << QStringList{"-c/srv/b"} << false << "/srv/b";
    // A pending "-c" takes the next argument before its prefix is looked at, so "-d" becomes the
    // folder and end stays false.
    QTest::newRow("path taken whole") << QStringList{"-c", "-d"} << false << "-d";
    QTest::newRow("-d first") << QStringList{"-d", "-c", "/srv/c"} << true << "/srv/c";
    // Examination goes on past the ignored "x", and the folder recorded earlier is kept when "-d"
    // sets end.
    QTest::newRow("-d last") << QStringList{"-c/srv/d", "x", "-d"} << true << "/srv/d";
    QTest::newRow("-d with more") << QStringList{"-dfoo"} << true << QString();
    QTest::newRow("others ignored") << QStringList{"x", "--help", "-p"} << false << QString();
    // Each folder overwrites the one before: "/srv/e" is recorded first, then "/srv/f" replaces
    // it.
    QTest::newRow("last path wins") << QStringList{"-c", "/srv/e", "-c/srv/f"} << false << "/srv/f";
}

void tst_BrennickCore::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, end);
    QFETCH(QString, settingsDir);
    // The settings folder is process-wide state; it is set to a known value so that the comparison
    // after the parsing can show that read() left it alone.
    QVERIFY(Definitions::SetSettingPathName(QStringLiteral("/srv/start")));
    const BrennickCommandLine line = BrennickCommandLine::read(arguments);
    QCOMPARE(line.end, end);
    // The folder is recorded as typed; main hands it to
    // Definitions::UseSettingFolder.
    QCOMPARE(line.settingsGiven, !settingsDir.isEmpty());
    QCOMPARE(line.settingsPath, settingsDir);
    QCOMPARE(Definitions::GetJustApplicationPath(), QStringLiteral("/srv/start"));

    // A "-c" with nothing after it is a folder given empty, never none.
    const BrennickCommandLine bare = BrennickCommandLine::read({"-c/srv/x", "-c"});
    // The joined folder is recorded first; the bare "-c" then leaves an empty rest, which replaces
    // "/srv/x" and keeps settingsGiven true.
    QVERIFY(bare.settingsGiven);
    QCOMPARE(bare.settingsPath, QString());
}

void tst_BrennickCore::emptySettingsReadAsDefaultsAndAreWrittenBack()
{
    tarntest::TempDir dir;
    const QString path = dir.filePath(QStringLiteral("Brennick.ini"));
    // Leaves an empty file behind, as the temporary QFile closes at the end of the statement;
    // every value checked below therefore comes from the struct's initialisers.
    QFile(path).open(QIODevice::WriteOnly);
    BrennickSettings settings;
    settings.read(path);
    // One QNX peer on 5050 (an installation address), no platform peer.
    QCOMPARE(settings.qpeers.size(), 1);
    // Only the port is compared, so the installation's address can change without touching this
    // test.
    QVERIFY(settings.qpeers.at(0).endsWith(QLatin1String(":5050")));
    QVERIFY(settings.peers.isEmpty());
    QCOMPARE(settings.databasePort, QStringLiteral("3306"));
    QCOMPARE(settings.databaseType, QStringLiteral("QMYSQL"));
    QCOMPARE(settings.databaseName, QStringLiteral("talvorin"));
    QCOMPARE(settings.databaseUser, QStringLiteral("talvorin"));
    QVERIFY(settings.databasePasswd.isEmpty());
    QVERIFY(settings.deleteOldData);

    // A new file is made owner-only; every key is written back.
    const QString made = dir.filePath(QStringLiteral("new/Brennick.ini"));
    // The test does not make the "new" folder itself, so write() has to bring about the folder as
    // well as the file.
    QVERIFY(settings.write(made));
    const QFileDevice::Permissions groupOrOthers = QFileDevice::ReadGroup | QFileDevice::WriteGroup
                                                   | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                                   | QFileDevice::WriteOther | QFileDevice::ExeOther;
    // The mask drops the owner's bits; what remains must be empty, whatever the owner may do.
    QCOMPARE(QFile::permissions(made) & groupOrOthers, QFileDevice::Permissions());
    QVERIFY(QFile::permissions(made) & QFileDevice::WriteOwner);
    QSettings back(made, QSettings::IniFormat);
    QCOMPARE(back.value("qpeers").toStringList(), settings.qpeers);
    QCOMPARE(back.value("databasePort").toString(), QStringLiteral("3306"));
    QCOMPARE(back.value("databaseType").toString(), QStringLiteral("QMYSQL"));
    QCOMPARE(back.value("deleteOldData").toBool(), true);
    // Some of these values are empty, such as the password and "peers", so the test asks for the
    // key's presence: an empty value must still be written as a key.
    for (const char *key : {"databaseIP", "databaseName", "databaseUser", "databasePasswd", "peers"})
        QVERIFY2(back.contains(QLatin1String(key)), key);
}

void tst_BrennickCore::storedKeysWin()
{
    tarntest::TempDir dir;
    const QString path = dir.filePath(QStringLiteral("Brennick.ini"));
    {
        // The inner scope ends this object, and its destructor puts pending changes into the file
        // before read() opens it.
        QSettings s(path, QSettings::IniFormat);
        s.setValue("peers", QStringList{"127.0.0.1:4892:255.255.255.255"});
        // A stored empty list must win over the default of one QNX peer; only a missing key may
        // bring that default back.
        s.setValue("qpeers", QStringList());
        s.setValue("databasePasswd", "from-deployment");
        s.setValue("deleteOldData", false);
        s.setValue("other", "kept");
    }
    BrennickSettings settings;
    settings.read(path);
    QCOMPARE(settings.peers, QStringList{"127.0.0.1:4892:255.255.255.255"});
    QVERIFY(settings.qpeers.isEmpty());
    QCOMPARE(settings.databasePasswd, QStringLiteral("from-deployment"));
    QVERIFY(!settings.deleteOldData);
    // Writes over a file that already exists, then reads it into a fresh object, so the values
    // checked next come from the file and not from the first object.
    QVERIFY(settings.write(path));
    BrennickSettings again;
    again.read(path);
    QVERIFY(again.qpeers.isEmpty());
    QCOMPARE(again.databasePasswd, QStringLiteral("from-deployment"));
    QCOMPARE(QSettings(path, QSettings::IniFormat).value("other").toString(), QStringLiteral("kept"));
}

void tst_BrennickCore::singleInstance()
{
    // A key of its own, so that a running Brennick on the same computer does not disturb the test.
    const QString key = QStringLiteral("BrennickSingleInstanceTest");
    {
        SingleInstance first(key);
        QVERIFY2(first.claim(), qPrintable(first.errorString()));
        SingleInstance second(key);
        // The second object's attach and detach rounds must not free a segment that the first one
        // still holds, and its create must then fail, even inside one process.
        QVERIFY(!second.claim());
    }
    // Released with its holder: the next one gets it.
    SingleInstance third(key);
    // The first holder went out of scope with the block, and the second never held the segment.
    QVERIFY(third.claim());
}

// Creates only a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(tst_BrennickCore)
#include "tst_brennickcore.moc"
