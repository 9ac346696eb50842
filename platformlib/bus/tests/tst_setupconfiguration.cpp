#include <QFile>
#include <QSettings>
#include <QtTest>

#include "childprocess.h"
#include "definitions.h"
#include "setupconfiguration.h"
#include "tempdir.h"

class tst_SetupConfiguration : public QObject
{
    Q_OBJECT
private slots:
    void recordsInMemory();
    void storedForm();
    void secondProcessReadsSavedRecords();

private:
    QStringList listedByProbe(const QString &dir, const QString &project);
};

QStringList tst_SetupConfiguration::listedByProbe(const QString &dir, const QString &project)
{
    QString out;
    QString err;
    const int code = tarntest::runProgram(tarntest::ChildProcess::binary(QStringLiteral("tarn_settingsprobe")),
                                          {QStringLiteral("list"), dir, project}, &out, &err);
    if (code != 0)
        return QStringList{QStringLiteral("exit %1: %2").arg(code).arg(err)};
    return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void tst_SetupConfiguration::recordsInMemory()
{
    tarntest::TempDir dir;
    SetupConfiguration configuration(dir.filePath(QStringLiteral("Host.ini")));
    QVERIFY(configuration.isEmpty());
    QVERIFY(configuration.AddPlugin(QStringLiteral("Line2"), QStringLiteral("/p/libb.so"), {QStringLiteral("A=1")}));
    QVERIFY(configuration.AddPlugin(QStringLiteral("Line1"), QStringLiteral("/p/liba.so"), {}));
    QVERIFY(configuration.AddPlugin(QString(), QStringLiteral("/p/libc.so"), {}));
    // Duplicates are refused and change nothing, the empty name included.
    QVERIFY(!configuration.AddPlugin(QStringLiteral("Line1"), QStringLiteral("/p/other.so"), {}));
    QVERIFY(!configuration.AddPlugin(QString(), QStringLiteral("/p/other.so"), {}));
    QCOMPARE(configuration.value(QStringLiteral("Line1")).plugin, QStringLiteral("/p/liba.so"));

    QStringList order;
    for (const PluginA &record : configuration.values())
        order << record.nameInstance;
    QCOMPARE(order, (QStringList{QString(), QStringLiteral("Line1"), QStringLiteral("Line2")}));

    // The record goes by its instance name, whatever spelling of the file.
    configuration.RemovePlugin(QStringLiteral("Line2"), QStringLiteral("/p/../p/libb.so"));
    QVERIFY(!configuration.contains(QStringLiteral("Line2")));
    QVERIFY(configuration.AddPlugin(QStringLiteral("Line2"), QStringLiteral("/p/libb.so"), {}));
    // Nothing is written before SavePlugin.
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("Host.ini"))));
}

void tst_SetupConfiguration::storedForm()
{
    tarntest::TempDir dir;
    const QString path = dir.filePath(QStringLiteral("Host.ini"));
    {
        QSettings other(path, QSettings::IniFormat);
        other.setValue(QStringLiteral("peers"), QStringLiteral("127.0.0.1:4000:255.255.255.0"));
    }
    SetupConfiguration configuration(path);
    QVERIFY(configuration.AddPlugin(QStringLiteral("Line1"), QStringLiteral("/p/liba.so"),
                                    {QStringLiteral("CONFIG=/etc/a.xml"), QStringLiteral("x, y")}));
    QVERIFY(configuration.AddPlugin(QStringLiteral("Line2"), QStringLiteral("/p/libb.so"), {}));
    QVERIFY(configuration.SavePlugin());

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(file.readAll()),
             QStringLiteral("[General]\n"
                            "peers=127.0.0.1:4000:255.255.255.0\n"
                            "\n"
                            "[Plugins]\n"
                            "1\\arguments\\1\\line=\"CONFIG=/etc/a.xml\"\n"
                            "1\\arguments\\2\\line=\"x, y\"\n"
                            "1\\arguments\\size=2\n"
                            "1\\instance=Line1\n"
                            "1\\plugin=/p/liba.so\n"
                            "2\\arguments\\size=0\n"
                            "2\\instance=Line2\n"
                            "2\\plugin=/p/libb.so\n"
                            "size=2\n"));
}

void tst_SetupConfiguration::secondProcessReadsSavedRecords()
{
    tarntest::TempDir dir;
    QVERIFY(Definitions::SetSettingPathName(dir.path()));
    QVERIFY(Definitions::SetConfigProjectName(QStringLiteral("ProbeHost")));
    SetupConfiguration *configuration = SystemSettings();
    QCOMPARE(SystemSettings(), configuration);
    QCOMPARE(configuration->settingsPath(), dir.filePath(QStringLiteral("ProbeHost.ini")));

    const QStringList lines{QStringLiteral("PREFIX=a=b"), QString(), QStringLiteral("@Invalid()"),
                            QStringLiteral("x, \"y\"")};
    QVERIFY(configuration->AddPlugin(QStringLiteral("Line1"), QStringLiteral("/p/liba.so"), lines));
    QVERIFY(configuration->AddPlugin(QStringLiteral("Äbc"), QStringLiteral("/p/libb.so"), {}));
    QVERIFY(!configuration->AddPlugin(QStringLiteral("Line1"), QStringLiteral("/p/libc.so"), {}));
    QCOMPARE(listedByProbe(dir.path(), QStringLiteral("ProbeHost")), QStringList{QStringLiteral("end")});

    QVERIFY(configuration->SavePlugin());
    QCOMPARE(listedByProbe(dir.path(), QStringLiteral("ProbeHost")),
             (QStringList{QStringLiteral("Line1|/p/liba.so|PREFIX=a=b||@Invalid()|x, \"y\""),
                          QStringLiteral("Äbc|/p/libb.so"), QStringLiteral("end")}));

    // A record whose file went missing disappears after the next save.
    configuration->RemovePlugin(QStringLiteral("Äbc"), QStringLiteral("/p/libb.so"));
    QVERIFY(configuration->SavePlugin());
    QCOMPARE(listedByProbe(dir.path(), QStringLiteral("ProbeHost")).size(), 2);

    QVERIFY(configuration->ClearSave());
    QVERIFY(configuration->isEmpty());
    QCOMPARE(listedByProbe(dir.path(), QStringLiteral("ProbeHost")), QStringList{QStringLiteral("end")});
}

QTEST_GUILESS_MAIN(tst_SetupConfiguration)
#include "tst_setupconfiguration.moc"
