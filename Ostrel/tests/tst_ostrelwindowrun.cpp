// The real host program in window mode: shown on a virtual X display, and
// hidden; both end through the same orderly shut-down on SIGTERM.
#include "childprocess.h"
#include "signalwaiter.h"
#include "tempdir.h"
#include "xvfbserver.h"

#include "setupconfiguration.h"

#include <QImage>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QtTest>

#include <csignal>

namespace {
// The host is expected to print this line on standard output as it quits. 15 is the number of
// SIGTERM, so an end through SIGINT, which is 2, would not match.
const QString quitLine = QStringLiteral("quit the application (user request signal = 15).");

// Cuts each line at its first '|', so "load|x" gives "load" and parameters stay out of the
// comparisons. A file that cannot be opened gives an empty list, which lets hiddenWindow poll
// before the record exists.
QStringList lines(const QString &path)
{
    QFile file(path);
    QStringList result;
    if (file.open(QIODevice::ReadOnly | QIODevice::Text))
        for (const QString &line : QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts))
            result << line.section('|', 0, 0);
    return result;
}

// A settings folder with one instance of the recording plugin; its calls go
// to <folder>/calls.
QString prepareSettings(const tarntest::TempDir &home)
{
    const QString config = home.filePath(QStringLiteral("config"));
    QDir().mkpath(config);
    const QString ini = config + QStringLiteral("/Ostrel.ini");
    {
        // The inner scope matters: QSettings writes its changes at the latest when it is
        // destroyed, so the file holds peerPort before SetupConfiguration is given the same path.
        QSettings settings(ini, QSettings::IniFormat);
        settings.setValue(QStringLiteral("peerPort"), 0);
    }
    SetupConfiguration configuration(ini);
    configuration.AddPlugin(QStringLiteral("Rec"), QStringLiteral(TARN_RECORDING_PLUGIN),
                            {"RECORD=" + home.filePath(QStringLiteral("calls"))});
    configuration.SavePlugin();
    return config;
}

QProcessEnvironment hostEnvironment(const tarntest::TempDir &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    // Offscreen needs no X display; shownOnVirtualDisplay replaces this value with xcb.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

// Ends the host with SIGTERM and checks that it went through its shut-down.
void quitWithSigterm(tarntest::ChildProcess &host, const tarntest::TempDir &home)
{
    // A failed check returns from this helper only, not from the calling test, so both tests call
    // it as their last step.
    host.signal(SIGTERM);
    QVERIFY(host.waitForFinished(30000));
    QVERIFY2(host.standardOutput().contains(quitLine), qPrintable(host.standardOutput() + host.standardError()));
    QCOMPARE(host.exitStatus(), QProcess::NormalExit);
    QCOMPARE(host.exitCode(), 0);
    // The exact list demands each call once and in this order; a host that ended without releasing
    // its plugin would lack the last entries.
    QCOMPARE(lines(home.filePath(QStringLiteral("calls"))),
             (QStringList{"preload", "load", "unload", "ReleaseInstance"}));
}
} // namespace

class tst_OstrelWindowRun : public QObject
{
    Q_OBJECT
private slots:
    void shownOnVirtualDisplay();
    void hiddenWindow();
};

void tst_OstrelWindowRun::shownOnVirtualDisplay()
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
        QSKIP("Xvfb is not installed");
    tarntest::TempDir home;
    const QString config = prepareSettings(home);

    tarntest::XvfbServer display;
    QString why;
    QVERIFY2(display.start(1, 1280, 800, &why), qPrintable(why));

    QProcessEnvironment env = hostEnvironment(home);
    env.insert(QStringLiteral("DISPLAY"), display.display());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    tarntest::ChildProcess host;
    host.setEnvironment(env);
    QVERIFY(host.start(tarntest::ChildProcess::binary(QStringLiteral("Ostrel")), {"-c", config}));

    const QString shots = qEnvironmentVariable("TARN_SCREENSHOTS",
                                               QString::fromLocal8Bit(TARN_BUILD_DIR) + QStringLiteral("/screenshots"));
    QDir().mkpath(shots);
    const QString picture = shots + QStringLiteral("/ostrel-window-xvfb.png");
    // A picture left by an earlier run would otherwise pass the checks below even if the grabber
    // wrote nothing.
    QFile::remove(picture);
    // The grabber runs on the same display.
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    // The guard runs on every return from here on, including the early one of a failed QVERIFY, so
    // the next test does not inherit xcb.
    auto restorePlatform = qScopeGuard([platform] { qputenv("QT_QPA_PLATFORM", platform); });
    qputenv("DISPLAY", env.value(QStringLiteral("DISPLAY")).toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    QString out;
    QString err;
    const int grabbed = tarntest::runProgram(QStringLiteral(TARN_SCREENGRAB), {picture, "20000"}, &out, &err, 40000);
    QVERIFY2(grabbed == 0, qPrintable(out + err + host.standardError()));
    QImage image(picture);
    QVERIFY(!image.isNull());
    // This is the size given to display.start, so the picture must cover the whole screen and not
    // just a window.
    QCOMPARE(image.size(), QSize(1280, 800));

    quitWithSigterm(host, home);
}

void tst_OstrelWindowRun::hiddenWindow()
{
    tarntest::TempDir home;
    const QString config = prepareSettings(home);
    tarntest::ChildProcess host;
    host.setEnvironment(hostEnvironment(home));
    QVERIFY(host.start(tarntest::ChildProcess::binary(QStringLiteral("Ostrel")), {"--noshow", "-c", config}));
    // With no window to grab, the record tells when the host is up. A SIGTERM sent before "load"
    // could end it too early for the four calls that quitWithSigterm expects.
    QVERIFY(tarntest::waitUntil([&] { return lines(home.filePath(QStringLiteral("calls"))).contains("load"); }, 20000));
    quitWithSigterm(host, home);
}

// The test process needs no GUI application of its own: host and grabber are separate programs,
// and QImage works without one.
QTEST_GUILESS_MAIN(tst_OstrelWindowRun)
#include "tst_ostrelwindowrun.moc"
