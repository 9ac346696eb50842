#include <QDir>
#include <QFile>
#include <QtTest>

#include "childprocess.h"
#include "setupconfiguration.h"
#include "tempdir.h"

class tst_OstrelConf : public QObject
{
    Q_OBJECT
private slots:
    void writesAndLists();
    void addsOnlyPlugins_data();
    void addsOnlyPlugins();
    void settingsFolders_data();
    void settingsFolders();
    void linesFromInputOrPrivateFile_data();
    void linesFromInputOrPrivateFile();

private:
    int run(const QStringList &arguments, QString *out = nullptr, QString *err = nullptr,
            const QString &workingDir = QString())
    {
        return tarntest::runProgram(tarntest::ChildProcess::binary(QStringLiteral("ostrelconf")), arguments, out, err,
                                    30000, workingDir);
    }
    const QString plugin = QStringLiteral(TARN_RECORDING_PLUGIN);
};

void tst_OstrelConf::writesAndLists()
{
    tarntest::TempDir t;
    const QString dir = t.filePath("settings");
    QString out;
    QString err;
    QCOMPARE(run({"-c", dir, "add", "b", plugin, "K=1", "x, \"y\""}), 0);
    QCOMPARE(run({"-c", dir, "add", "", plugin}), 0);
    QCOMPARE(run({"-c", dir, "add", "a", plugin}, nullptr, &err), 0);
    QCOMPARE(run({"-c", dir, "add", "b", plugin}, nullptr, &err), 1);
    QCOMPARE(err, QStringLiteral("Duplicate Prefix, or 2 plugins with no prefix \n"));

    // Only the owner may read the file that names the code the host loads.
    const QString file = dir + "/Ostrel.ini";
    QCOMPARE(QFile::permissions(file) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    SetupConfiguration stored(file);
    QCOMPARE(stored.keys(), (QStringList{"", "a", "b"}));
    QCOMPARE(stored.value("b").arguments, (QStringList{"K=1", "x, \"y\""}));

    QCOMPARE(run({"-c", dir, "remove", "a"}), 0);
    QCOMPARE(run({"-c", dir, "remove", "a"}, nullptr, &err), 1);
    QCOMPARE(run({"-c", dir, "list"}, &out), 0);
    QCOMPARE(out, "[] " + plugin + "\n[b] " + plugin + "\n    K=1\n    x, \"y\"\n");
    QCOMPARE(run({"-c", dir, "bogus"}, nullptr, &err), 1);
    QVERIFY(err.startsWith("usage: ostrelconf"));
}

// A record of a file that is no plugin of this platform is refused with a
// message and status 1, and nothing is written.
void tst_OstrelConf::addsOnlyPlugins_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("message"); // "<file>" for the file's path
    QTest::newRow("missing") << "<dir>/gone.so" << "ostrelconf: cannot read file <file>; nothing added\n";
    QTest::newRow("text") << QStringLiteral(TARN_GARBAGE_PLUGIN)
                          << "ostrelconf: <file> is no plugin of this platform (";
    QTest::newRow("other root object") << QStringLiteral(TARN_PLAINROOT_PLUGIN)
                                       << "ostrelconf: <file> is no plugin of this platform (The root object of ";
    QTest::newRow("a source file") << "<dir>/counter.tlv" << "ostrelconf: <file> is no plugin of this platform (";
}

void tst_OstrelConf::addsOnlyPlugins()
{
    QFETCH(QString, file);
    QFETCH(QString, message);
    tarntest::TempDir t;
    t.write("counter.tlv", "PROC main\nEND\n");
    file.replace("<dir>", t.path());
    message.replace("<file>", file);
    const QString dir = t.filePath("settings");
    QCOMPARE(run({"-c", dir, "add", "good", plugin}), 0);
    QString err;
    QCOMPARE(run({"-c", dir, "add", "bad", file}, nullptr, &err), 1);
    QVERIFY2(err.startsWith(message), qPrintable(err));
    QVERIFY(err.endsWith("; nothing added\n"));
    QCOMPARE(SetupConfiguration(dir + "/Ostrel.ini").keys(), QStringList{"good"});
}

// "-c" as every program takes it: a relative folder from the working folder;
// the root directory or no folder ends with status 1 and a message.
void tst_OstrelConf::settingsFolders_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("message"); // empty: accepted, the record in "<t>/cfg"
    QTest::newRow("relative with ..") << QStringList{"-c", "../cfg"} << QString();
    QTest::newRow("root") << QStringList{"-c", "/"} << "ostrelconf: settings folder \"/\" refused: the root directory\n";
    QTest::newRow("climbs to the root") << QStringList{"-c", "../../../../../../../../../../../.."}
                                        << "ostrelconf: settings folder \"../../../../../../../../../../../..\" (/) "
                                           "refused: the root directory\n";
    QTest::newRow("empty") << QStringList{"-c", ""} << "ostrelconf: no settings folder given with \"-c\"\n";
}

void tst_OstrelConf::settingsFolders()
{
    QFETCH(QStringList, options);
    QFETCH(QString, message);
    tarntest::TempDir t;
    QVERIFY(QDir().mkpath(t.filePath("sub")));
    QString err;
    const int status = run(options + QStringList{"add", "a", plugin}, nullptr, &err, t.filePath("sub"));
    if (message.isEmpty()) {
        QCOMPARE(status, 0);
        QCOMPARE(SetupConfiguration(t.filePath("cfg/Ostrel.ini")).keys(), QStringList{"a"});
    } else {
        QCOMPARE(status, 1);
        QCOMPARE(err, message);
    }
    QCOMPARE(QDir(t.filePath("sub")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

// Secret parameter lines reach the record without standing on the command
// line: from standard input or from a file only its owner may read.
void tst_OstrelConf::linesFromInputOrPrivateFile_data()
{
    QTest::addColumn<QString>("from");      // "-", or a file's permissions in octal
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("stored"); // after "PERIOD=1"
    QTest::addColumn<QString>("error");

    const QStringList secret{"DBUSER=tarn", "DBPASSWORD=s3cret, \"quoted\""};
    const QByteArray text = "DBUSER=tarn\nDBPASSWORD=s3cret, \"quoted\"\n";
    QTest::newRow("standard input") << "-" << text << 0 << secret << QString();
    QTest::newRow("no last line end, CR LF") << "-" << QByteArray("A=1\r\nB=2") << 0 << QStringList{"A=1", "B=2"}
                                             << QString();
    QTest::newRow("owner-only file") << "600" << text << 0 << secret << QString();
    QTest::newRow("owner read-only file") << "400" << text << 0 << secret << QString();
    QTest::newRow("group may read") << "640" << text << 1 << QStringList() << "may be read by others";
    QTest::newRow("others may read") << "604" << text << 1 << QStringList() << "may be read by others";
    QTest::newRow("missing file") << "none" << text << 1 << QStringList() << "no file ";
}

void tst_OstrelConf::linesFromInputOrPrivateFile()
{
    QFETCH(QString, from);
    QFETCH(QByteArray, input);
    QFETCH(int, status);
    QFETCH(QStringList, stored);
    QFETCH(QString, error);
    tarntest::TempDir t;
    const QString dir = t.filePath("settings");
    QString source = from;
    if (from != "-") {
        source = t.filePath("lines");
        if (from != "none") {
            t.write("lines", input);
            // Octal digits of owner, group and others, as chmod takes them.
            const int mode = from.toInt(nullptr, 8);
            const int owner = (mode >> 6) & 7;
            const int bits = (owner << 12) | (owner << 8) | (((mode >> 3) & 7) << 4) | (mode & 7);
            QVERIFY(QFile::setPermissions(source, QFileDevice::Permissions(bits)));
        }
    }

    QProcess conf;
    conf.start(tarntest::ChildProcess::binary(QStringLiteral("ostrelconf")),
               {"-c", dir, "add", "Demo", plugin, "PERIOD=1", "--lines", source});
    QVERIFY(conf.waitForStarted());
    conf.write(input);
    conf.closeWriteChannel();
    QVERIFY(conf.waitForFinished(30000));
    QCOMPARE(conf.exitCode(), status);
    QVERIFY2(QString::fromLocal8Bit(conf.readAllStandardError()).contains(error), qPrintable(error));
    SetupConfiguration records(dir + "/Ostrel.ini");
    if (status != 0) {
        QVERIFY(!records.contains("Demo"));
        return;
    }
    QCOMPARE(records.value("Demo").arguments, QStringList{"PERIOD=1"} + stored);
}

QTEST_GUILESS_MAIN(tst_OstrelConf)
#include "tst_ostrelconf.moc"
