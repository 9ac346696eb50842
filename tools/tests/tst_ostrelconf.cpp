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

QTEST_GUILESS_MAIN(tst_OstrelConf)
#include "tst_ostrelconf.moc"
