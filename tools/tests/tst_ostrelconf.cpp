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
    void linesFromInputOrPrivateFile_data();
    void linesFromInputOrPrivateFile();

private:
    int run(const QStringList &arguments, QString *out = nullptr, QString *err = nullptr)
    {
        return tarntest::runProgram(tarntest::ChildProcess::binary(QStringLiteral("ostrelconf")), arguments, out, err);
    }
};

void tst_OstrelConf::writesAndLists()
{
    tarntest::TempDir t;
    const QString dir = t.filePath("settings");
    const QString plugin = t.write("libp.so", "not looked at");
    QString out;
    QString err;
    QCOMPARE(run({"-c", dir, "add", "b", plugin, "K=1", "x, \"y\""}), 0);
    QCOMPARE(run({"-c", dir, "add", "", plugin}), 0);
    QCOMPARE(run({"-c", dir, "add", "a", t.filePath("gone.so")}, nullptr, &err), 0);
    QVERIFY(err.contains("warning: cannot read file " + t.filePath("gone.so")));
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
    const QString plugin = t.write("libp.so", "not looked at");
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
