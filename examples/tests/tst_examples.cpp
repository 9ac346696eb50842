// The sample configuration files of examples/, each read by its plugin's own
// reader: every block, tag, valve and column of a sample is taken, none is
// refused, nothing is reported. A sample file that no case reads fails too.
#include "changelog.h"
#include "loglines.h"
#include "loopback.h"
#include "misservice.h"
#include "modbuslinkreader.h"
#include "publicationregistration.h"
#include "pluginrun.h"
#include "s7map.h"
#include "subscription.h"

#include <QDir>
#include <QSet>
#include <QtTest>

using tarntest::LogLines;
using tarntest::PluginRun;
using tarntest::StatusLog;

namespace {

QString sample(const QString &name)
{
    return QStringLiteral(TARN_EXAMPLES_DIR "/") + name;
}

// The files the cases below read.
QSet<QString> &read()
{
    static QSet<QString> files;
    return files;
}

QString use(const QString &name)
{
    read().insert(name);
    return sample(name);
}

} // namespace

class TestExamples : public QObject
{
    Q_OBJECT

private slots:
    // Dunvale and Holvend: the "ModbusLink" reader in the client's and the
    // server's role.
    void modbusLinks_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("role");
        QTest::addColumn<QStringList>("tags");
        QTest::addColumn<QString>("port");
        QTest::newRow("Dunvale") << QStringLiteral("dunvale-link.xml") << int(modbuslink::LinkRole::Client)
                                 << QStringList{"Line1.Speed", "Line1.Temperatures", "Line1.Motors", "Line1.Switches"}
                                 << QStringLiteral("127.0.0.1:502");
        QTest::newRow("Holvend") << QStringLiteral("holvend-link.xml") << int(modbuslink::LinkRole::Server)
                                 << QStringList{"Line1.Setpoints", "Line1.Flows"} << QStringLiteral("127.0.0.1:1502");
    }
    void modbusLinks()
    {
        QFETCH(QString, file);
        QFETCH(int, role);
        QFETCH(QStringList, tags);
        QFETCH(QString, port);
        const modbuslink::LinkFile link =
            modbuslink::readLinkFile(use(file), modbuslink::LinkRole(role), QStringLiteral("Line1."));
        QVERIFY2(link.fileError.isEmpty(), qPrintable(link.fileError));
        QVERIFY2(link.errors.isEmpty(), qPrintable(link.errors.join(QLatin1Char('\n'))));
        QVERIFY(link.hasConnType);
        QCOMPARE(link.connectionType, 1);
        QCOMPARE(link.port, port);
        QStringList names;
        for (const modbuslink::LinkEntry &entry : link.entries) {
            QVERIFY2(entry.refusal.isEmpty(), qPrintable(entry.refusal));
            QVERIFY(entry.hasDevice);
            names << entry.info.tagName;
        }
        QCOMPARE(names, tags);
    }

    // Kerrith: the S7 point map.
    void s7Map()
    {
        const S7Map map = S7MapReader::read(use(QStringLiteral("kerrith-map.xml")));
        QVERIFY2(map.error.isEmpty(), qPrintable(map.error));
        QVERIFY2(map.refusals.isEmpty(), qPrintable(map.refusals.join(QLatin1Char('\n'))));
        QStringList names;
        for (const S7MapEntry &block : map.blocks)
            names << block.tagname;
        QCOMPARE(names, (QStringList{"Temperatures", "Counters", "Flags", "Inputs"}));
    }

    // Pirrow: the tag map, read by the plugin loaded as the host loads it
    // (the controller's address is a loopback address of this test, where
    // nothing answers).
    void abTagMap()
    {
        tarntest::LoopbackAddress controller;
        QVERIFY(tarntest::listenOnOwnAddress(controller, 44818)); // nothing listens there
        StatusLog status;
        const QStringList tags{"Line2.LineSpeed", "Line2.Program:Main.SetPoint", "Line2.Alarms[3]"};
        for (const QString &tag : tags)
            QVERIFY(!GetCloudInstance()->findPublication(tag));
        {
            PluginRun run(QStringLiteral("Line2."), PluginRun::pluginFile(QStringLiteral("Pirrow")),
                          {"IP=" + controller.text(), QStringLiteral("CPU=lgx"),
                           "CONFIG=" + use(QStringLiteral("pirrow-tags.xml"))});
            QVERIFY2(run.isStarted(), qPrintable(run.errorString()));
            for (const QString &tag : tags)
                QVERIFY2(GetCloudInstance()->findPublication(tag), qPrintable(tag + " was not made"));
        }
        QVERIFY2(status.alarms().isEmpty(), qPrintable(status.alarms().join(QLatin1Char('\n'))));
    }

    // Valmora: the valve file, read by the plugin loaded as the host loads it
    // (its groups dial loopback ports where nothing listens).
    void valves()
    {
        LogLines log(QStringLiteral("tarn.valmora"));
        {
            PluginRun run(QStringLiteral("V."), PluginRun::pluginFile(QStringLiteral("Valmora")),
                          {"CONFIG=" + use(QStringLiteral("valmora-valves.xml"))});
            QVERIFY2(run.isStarted(), qPrintable(run.errorString()));
            Subscription measured(QStringLiteral("V.DEValvesPositionArray.MV"));
            QCOMPARE(measured.RequestAllValues(0).size(), 5);
        }
        QCOMPARE(log.count(QStringLiteral(" async? ")), 2);
        QCOMPARE(log.count(QStringLiteral("Cannot open the valve configuration")), 0);
        QCOMPARE(log.count(QStringLiteral("No valve configuration")), 0);
        QCOMPARE(log.count(QStringLiteral("Valve configuration ")), 0);
    }

    // Orlend: the dataset, read by the reel-report service (no database is
    // opened for reading it).
    void reelDataset()
    {
        mis_service::MisService service(QStringLiteral("127.0.0.1"), QStringLiteral("1"), QStringLiteral("mis"),
                                        QStringLiteral("Drom"), QString(), use(QStringLiteral("orlend-dataset.xml")));
        QVERIFY(service.readCfgXml());
        QCOMPARE(service.statistics().keys(),
                 (QStringList{"break_times", "bw_lastscan_average", "grade", "moisture_sigma", "reelnumber",
                              "reelspeed", "sheetwidth", "steam_on"}));
    }

    void everySampleIsRead()
    {
        const QStringList files = QDir(QStringLiteral(TARN_EXAMPLES_DIR)).entryList({"*.xml"}, QDir::Files);
        QVERIFY(!files.isEmpty());
        for (const QString &file : files)
            QVERIFY2(read().contains(file), qPrintable(file + " is read by no case of this test"));
    }
};

QTEST_GUILESS_MAIN(TestExamples)
#include "tst_examples.moc"
