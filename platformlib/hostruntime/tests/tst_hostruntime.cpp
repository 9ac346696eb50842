// The host runtime in this process: the service start-up, the order of the
// shut-down, and what the instances leave queued being delivered.
#include <QFileInfo>
#include <QSettings>
#include <QTimer>
#include <QtTest>

#include <csignal>

#include "definitions.h"
#include "hostruntime.h"
#include "persistencesettingretention.h"
#include "pluginclass.h"
#include "pluginloader.h"
#include "publicationregistration.h"
#include "setupconfiguration.h"
#include "subscription.h"
#include "talkthread.h"
#include "tempdir.h"
#include "unixsignals.h"

namespace {
QStringList callsOf(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QStringList calls;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (!line.isEmpty())
            calls << QString::fromUtf8(line).section(QLatin1Char('|'), 0, 0);
    }
    return calls;
}
} // namespace

class tst_HostRuntime : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void serviceStartUp();
    void shutDownOrderAndPendingWork();
    void quitSignalEndsFromInsideTheLoop();
    void peerLinkSettingsFromAnotherStore();

private:
    tarntest::TempDir m_dir;
    QString m_calls;
};

void tst_HostRuntime::initTestCase()
{
    Definitions::SetSettingPathName(m_dir.path());
    // A port of its own for the links of this test.
    QSettings settings(m_dir.filePath(QStringLiteral("RuntimeHost.ini")), QSettings::IniFormat);
    settings.setValue(QStringLiteral("peerPort"), 0);
    m_calls = m_dir.filePath(QStringLiteral("calls.txt"));
}

void tst_HostRuntime::serviceStartUp()
{
    // The configuration holds one good instance and one whose file is gone.
    {
        Definitions::SetConfigProjectName(QStringLiteral("RuntimeHost"));
        SetupConfiguration *configuration = SystemSettings();
        configuration->AddPlugin(QStringLiteral("a"), QStringLiteral(TARN_RECORDING_PLUGIN), {"RECORD=" + m_calls});
        configuration->AddPlugin(QStringLiteral("b"), m_dir.filePath(QStringLiteral("gone.so")), {});
        configuration->SavePlugin();
    }
    auto *runtime = new HostRuntime;
    runtime->startService(QStringLiteral("RuntimeHost"));
    const QString ini = m_dir.filePath(QStringLiteral("RuntimeHost.ini"));
    QCOMPARE(HostRuntime::settingsPath(), ini);

    QVERIFY(runtime->talkThread() && runtime->talkThread()->isRunning());
    QVERIFY(runtime->talkThread()->listenPort() != 0);
    QVERIFY(runtime->retention());
    // Retained values stay with this host's settings folder.
    QCOMPARE(QFileInfo(runtime->retention()->fileName()).absolutePath(), QFileInfo(m_dir.path()).absoluteFilePath());
    for (tarn::StatusKind kind : {tarn::StatusKind::Alarm, tarn::StatusKind::Error, tarn::StatusKind::Message}) {
        Subscription *status = runtime->statusSubscription(kind);
        QVERIFY(status);
        QCOMPARE(status->text(), tarn::statusPublicationName(kind));
        QVERIFY(GetCloudInstance()->isGlobal(status->text()));
    }
    QCOMPARE(runtime->heldInstances(), 1);
    QCOMPARE(callsOf(m_calls), (QStringList{"preload", "load"}));
    // The record of the missing file is gone from the saved configuration.
    QCOMPARE(SetupConfiguration(ini).keys(), QStringList{"a"});

    runtime->shutDown();
    QVERIFY(!runtime->talkThread());
    QVERIFY(!runtime->statusSubscription(tarn::StatusKind::Error));
    QCOMPARE(runtime->heldInstances(), 0);
    QCOMPARE(callsOf(m_calls), (QStringList{"preload", "load", "unload", "ReleaseInstance"}));
    runtime->shutDown(); // once only
    QCOMPARE(callsOf(m_calls).size(), 4);
    delete runtime;
}

void tst_HostRuntime::shutDownOrderAndPendingWork()
{
    HostRuntime runtime;
    // A new project's settings file is made owner-only: it names the code
    // the host loads.
    runtime.setProject(QStringLiteral("FreshHost"));
    const QString fresh = m_dir.filePath(QStringLiteral("FreshHost.ini"));
    QVERIFY(QFile::exists(fresh));
    QCOMPARE(QFile::permissions(fresh) & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteOther),
             QFileDevice::Permissions());
    runtime.setProject(QStringLiteral("RuntimeHost"));
    runtime.startPeerLinks({}, {});
    runtime.watchStatus();
    bool statusGoneFirst = false, linksGoneFirst = false, deleted = false, queued = false, queuedAgain = false;
    runtime.setReleaseInstances([&] {
        statusGoneFirst = !runtime.statusSubscription(tarn::StatusKind::Message);
        linksGoneFirst = !runtime.talkThread();
        // What an instance leaves behind when it ends.
        auto *leftover = new QObject;
        connect(leftover, &QObject::destroyed, [&deleted] { deleted = true; });
        leftover->deleteLater();
        QMetaObject::invokeMethod(
            qApp,
            [&] {
                queued = true;
                QMetaObject::invokeMethod(qApp, [&queuedAgain] { queuedAgain = true; }, Qt::QueuedConnection);
            },
            Qt::QueuedConnection);
    });
    runtime.shutDown();
    QVERIFY(statusGoneFirst);
    QVERIFY(linksGoneFirst);
    QVERIFY(deleted);
    QVERIFY(queued);
    QVERIFY(queuedAgain);
}

void tst_HostRuntime::quitSignalEndsFromInsideTheLoop()
{
    catchUnixSignals({SIGUSR1}, {});
    HostRuntime runtime;
    bool inLoop = false;
    runtime.quitOnSignals([&] {
        inLoop = QThread::currentThread()->loopLevel() > 0;
        runtime.shutDown();
    });
    QTimer::singleShot(0, [] { ::raise(SIGUSR1); });
    QTimer guard;
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, qApp, &QCoreApplication::quit);
    guard.start(10000);
    QCoreApplication::exec();
    QVERIFY(guard.isActive()); // ended by the signal, not by the guard
    QVERIFY(inLoop);
    QVERIFY(runtime.isShutDown());
}

void tst_HostRuntime::peerLinkSettingsFromAnotherStore()
{
    // The project's file gives no port (the default 4892); the program's own
    // store says any free port.
    HostRuntime runtime;
    runtime.setProject(QStringLiteral("OtherStoreHost"));
    QSettings own(m_dir.filePath(QStringLiteral("own.conf")), QSettings::IniFormat);
    own.setValue(QStringLiteral("peerPort"), 0);
    TalkThread *talk = runtime.startPeerLinks({}, {}, own);
    QVERIFY(talk && talk->isRunning());
    QVERIFY(talk->listenPort() != 0);
    QVERIFY(talk->listenPort() != TalkThread::DefaultPort);
    runtime.shutDown();
    QVERIFY(!runtime.talkThread());
}

QTEST_GUILESS_MAIN(tst_HostRuntime)
#include "tst_hostruntime.moc"
