// Tried as a new user would, on a private X server: the runtime host's
// "&Tolv Manager" starts the IDE beside it; a project made with "&New
// Project" from two corpus sources is built with the real compiler and
// linker; a click on a diagnostic opens its file. Keys and clicks go through
// the X server (xdotool), as a user's would; pictures of the screen are kept.
#include "childprocess.h"
#include "signalwaiter.h"
#include "tempdir.h"
#include "xvfbserver.h"

#include <QImage>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QtTest>

#include <csignal>

using namespace tarntest;

namespace {
// Runs xdotool on the display and returns its standard output.
QString xdo(const QString &display, const QStringList &arguments)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("xdotool"), arguments);
    if (!p.waitForFinished(15000))
        p.kill();
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

// The visible window whose whole name is name, or empty.
QString window(const QString &display, const QString &name)
{
    return xdo(display, {"search", "--onlyvisible", "--name", "^" + QRegularExpression::escape(name) + "$"})
        .section(QLatin1Char('\n'), 0, 0);
}

// Sends keys to a window until condition holds (a key can be lost while a
// window is still coming up), at most a few times.
bool keysUntil(const QString &display, const QString &target, const QList<QStringList> &keys,
               const std::function<bool()> &condition, int waitMs = 15000, int attempts = 2)
{
    for (int attempt = 0; attempt < attempts; ++attempt) {
        xdo(display, {"windowraise", target});
        xdo(display, {"windowfocus", "--sync", target});
        for (const QStringList &k : keys)
            xdo(display, k);
        if (waitUntil(condition, waitMs))
            return true;
        xdo(display, {"key", "Escape"});
    }
    return false;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

class tst_NewUser : public QObject
{
    Q_OBJECT
private slots:
    void hostStartsIdeThatBuildsAProject();

private:
    void screenshot(const QString &display, const QString &name);
};

void tst_NewUser::screenshot(const QString &display, const QString &name)
{
    const QString shots = qEnvironmentVariable("TARN_SCREENSHOTS", QStringLiteral(TARN_BUILD_DIR "/screenshots"));
    QDir().mkpath(shots);
    const QString picture = shots + QLatin1Char('/') + name;
    QFile::remove(picture);
    QProcess grab;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    grab.setProcessEnvironment(env);
    grab.start(QStringLiteral(TARN_SCREENGRAB), {picture, "10000"});
    QVERIFY(grab.waitForFinished(30000));
    QVERIFY2(!QImage(picture).isNull(), qPrintable(grab.readAllStandardError()));
}

void tst_NewUser::hostStartsIdeThatBuildsAProject()
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        QSKIP("Xvfb or xdotool is not installed");

    TempDir home;
    const QString config = home.filePath(QStringLiteral("config"));
    home.write(QStringLiteral("config/Ostrel.ini"), "[General]\npeerPort=0\n");
    const QString work = QDir(home.path()).canonicalPath() + QStringLiteral("/work");
    QDir().mkpath(work);
    const QString corpus = QStringLiteral(QTLCO_CORPUS_DIR);
    QVERIFY(QFile::copy(corpus + QStringLiteral("/example/prog.tlv"), work + QStringLiteral("/prog.tlv")));
    QVERIFY(QFile::copy(corpus + QStringLiteral("/errors/bad.tlv"), work + QStringLiteral("/bad.tlv")));

    // A private display.
    XvfbServer server;
    QString why;
    QVERIFY2(server.start(1, 1280, 1024, &why), qPrintable(why));
    const QString display = server.display();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    ChildProcess host;
    host.setEnvironment(env);
    QVERIFY(host.start(ChildProcess::binary(QStringLiteral("Ostrel")), {"-c", config}));
    // The host leaves the IDE running when it ends; the test ends it.
    auto stopIde = qScopeGuard([&display] {
        const QStringList windows = xdo(display, {"search", "--name", "^TolvMainWindow$"}).split(QLatin1Char('\n'));
        for (const QString &w : windows) {
            const int pid = xdo(display, {"getwindowpid", w}).toInt();
            if (pid > 0)
                ::kill(pid, SIGTERM);
        }
    });

    // "&Tools", "&Tolv Manager" in the host's window.
    QString hostWindow;
    QVERIFY2(waitUntil([&] { return !(hostWindow = window(display, "Ostrel " + QStringLiteral("Ostrel"))).isEmpty(); },
                       30000),
             qPrintable(host.standardError()));
    QString ide;
    QVERIFY(keysUntil(display, hostWindow, {{"key", "--clearmodifiers", "alt+t"}, {"key", "t"}},
                      [&] { return !(ide = window(display, QStringLiteral("TolvMainWindow"))).isEmpty(); }, 60000,
                      1));
    const QString ideProcess = xdo(display, {"getwindowpid", ide});
    QFile ideExe(QStringLiteral("/proc/%1/exe").arg(ideProcess));
    QCOMPARE(QFileInfo(ideExe.symLinkTarget()).canonicalFilePath(),
             QFileInfo(ChildProcess::binary(QStringLiteral("qtolvproject"))).canonicalFilePath());

    // "&File", "&New Project": two sources, each through "&Add", then the target
    // and the project file on "&Target Executable", then OK.
    QString dialog;
    QVERIFY(keysUntil(display, ide, {{"key", "--clearmodifiers", "alt+f"}, {"key", "n"}},
                      [&] { return !(dialog = window(display, QStringLiteral("New Tolv Project"))).isEmpty(); }));
    for (const QString &source : {work + QStringLiteral("/prog.tlv"), work + QStringLiteral("/bad.tlv")}) {
        QString chooser;
        QVERIFY(keysUntil(display, dialog, {{"key", "--clearmodifiers", "alt+a"}},
                          [&] { return !(chooser = window(display, QStringLiteral("Open File"))).isEmpty(); }));
        // On a busy machine a key can be lost, or the Return taken by the
        // name completer's list that came up late: the name is typed again
        // over the whole field until the chooser closes. What it chose is
        // checked in the project file below.
        const auto closed = [&] { return window(display, QStringLiteral("Open File")).isEmpty(); };
        bool chosen = false;
        for (int attempt = 0; attempt < 3 && !chosen; ++attempt) {
            xdo(display, {"windowfocus", "--sync", chooser});
            if (attempt > 0)
                xdo(display, {"key", "--clearmodifiers", "ctrl+a"});
            xdo(display, {"type", "--delay", "20", source});
            xdo(display, {"key", "Return"});
            chosen = waitUntil(closed, 10000);
        }
        QVERIFY(chosen);
    }
    const QString project = work + QStringLiteral("/demo.tolv");
    const QString target = work + QStringLiteral("/prog.co");
    xdo(display, {"windowfocus", "--sync", dialog});
    xdo(display, {"key", "--clearmodifiers", "alt+t"});
    xdo(display, {"key", "Tab", "Tab", "Tab", "ctrl+a"});
    xdo(display, {"type", "--delay", "5", target});
    xdo(display, {"key", "Tab", "Tab", "ctrl+a"});
    xdo(display, {"type", "--delay", "5", project});
    xdo(display, {"key", "Return"});
    QVERIFY(waitUntil([&] { return !window(display, QStringLiteral("demo.tolv")).isEmpty(); }, 15000));
    QCOMPARE(readAll(project), ("target = " + target + "\nsources += " + work + "/bad.tlv\nsources += " + work
                                + "/prog.tlv\n")
                                   .toUtf8());

    // "&Project", "&Build" with the real tools beside the IDE.
    QVERIFY(keysUntil(display, ide, {{"key", "--clearmodifiers", "alt+p"}, {"key", "b"}},
                      [&] { return QFile::exists(target); }, 30000));
    settle(1000);
    screenshot(display, QStringLiteral("qtolvproject-build-xvfb.png"));
    QVERIFY(readAll(target).size() > 0);

    // A click on the first diagnostic (top of the list on the left) opens
    // its file; the list's first row is found by trying a few heights.
    bool opened = false;
    for (int y : {78, 72, 84, 90, 66, 96}) {
        xdo(display, {"windowraise", ide});
        xdo(display, {"mousemove", "--window", ide, "60", QString::number(y), "click", "1"});
        if (waitUntil([&] { return !window(display, QStringLiteral("bad.tlv")).isEmpty(); }, 3000)) {
            opened = true;
            break;
        }
    }
    QVERIFY(opened);
    settle(500);
    screenshot(display, QStringLiteral("qtolvproject-diagnostic-xvfb.png"));

    host.signal(SIGTERM);
    QVERIFY(host.waitForFinished(30000));
}

QTEST_GUILESS_MAIN(tst_NewUser)
#include "tst_newuser.moc"
