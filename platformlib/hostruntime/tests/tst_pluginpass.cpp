// The plugin start-up pass and the load dialog make one test of "is this a
// plugin": PluginLoader::loadPlugin(). A file the test refuses loses its
// record at start-up, with its text in "Errors". A configuration that cannot
// be saved (a full disk) keeps its file and is told in "Errors".
#include <QtTest>

#include "definitions.h"
#include "fullfilesystem.h"
#include "pluginloader.h"
#include "pluginstartpass.h"
#include "recordingsubscription.h"
#include "setupconfiguration.h"
#include "tempdir.h"

class tst_PluginPass : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void passAndDialogAgree_data();
    void passAndDialogAgree();
    void unsavedConfigurationIsTold();

private:
    tarntest::TempDir m_dir;
    tarntest::FullFilesystem m_fs;
};

void tst_PluginPass::initTestCase()
{
    // The settings on a filesystem the test can fill, where there is one.
    Definitions::SetSettingPathName(m_fs.isValid() ? m_fs.path() : m_dir.path());
    Definitions::SetConfigProjectName(QStringLiteral("PassHost"));
}

void tst_PluginPass::passAndDialogAgree_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("plugin");
    QTest::addColumn<QString>("reason");
    QTest::newRow("plugin") << TARN_RECORDING_PLUGIN << true << "";
    QTest::newRow("root object is no plugin") << TARN_PLAINROOT_PLUGIN << false << "is not a plugin of this platform";
    QTest::newRow("no library") << TARN_GARBAGE_PLUGIN << false << "";
}

void tst_PluginPass::passAndDialogAgree()
{
    QFETCH(QString, file);
    QFETCH(bool, plugin);
    QFETCH(QString, reason);

    // The dialog's view of the file.
    PluginLoader probe(QStringLiteral("probe"), file, ZentVArray());
    QCOMPARE(probe.loadPlugin(), plugin);
    QCOMPARE(probe.notPluginReason().isEmpty(), plugin);
    if (!reason.isEmpty())
        QVERIFY2(probe.notPluginReason().contains(reason), qPrintable(probe.notPluginReason()));

    // The start-up pass's view of it.
    SetupConfiguration *configuration = SystemSettings();
    configuration->ClearSave();
    QVERIFY(configuration->AddPlugin(QStringLiteral("One"), file, {QStringLiteral("A=1")}));
    configuration->SavePlugin();
    RecordingSubscription errors(QStringLiteral("Errors"));
    QObject parent;
    PluginStartPass pass(&parent);
    const QList<PluginStartPass::Instance> started = pass.run();
    QCOMPARE(started.size(), plugin ? 1 : 0);
    QCOMPARE(configuration->contains(QStringLiteral("One")), plugin);
    QCOMPARE(errors.take().size(), plugin ? 0 : 1);
    if (!plugin) {
        QVERIFY(errors.getSnglValue(0).toString().startsWith(
            QStringLiteral("Cannot be loaded file %1, could be wrong version: plugin instance \"One\" removed").arg(file)));
    } else {
        QVERIFY(started.at(0).plugin);
        started.at(0).loader->StopInstance();
    }
}

void tst_PluginPass::unsavedConfigurationIsTold()
{
    if (!m_fs.isValid())
        QSKIP(qPrintable(m_fs.reason()));
    SetupConfiguration *configuration = SystemSettings();
    configuration->ClearSave();
    QVERIFY(configuration->AddPlugin(QStringLiteral("Two"), TARN_RECORDING_PLUGIN, {}));
    QVERIFY(configuration->SavePlugin());
    QFile file(configuration->settingsPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray saved = file.readAll();
    file.close();

    QVERIFY(configuration->AddPlugin(QStringLiteral("Three"), TARN_RECORDING_PLUGIN, {}));
    QVERIFY(m_fs.fill());
    RecordingSubscription errors(QStringLiteral("Errors"));
    QVERIFY(!PluginStartPass::saveConfiguration());
    m_fs.release();
    QCOMPARE(errors.take().size(), 1);
    QCOMPARE(errors.getSnglValue(0).toString(), PluginStartPass::notSavedText(configuration->settingsPath()));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), saved);
    configuration->ClearSave();
}

QTEST_GUILESS_MAIN(tst_PluginPass)
#include "tst_pluginpass.moc"
