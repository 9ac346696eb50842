// The real program on a private X server, with a second process on the
// value bus: its window shows a live display page, values written by the
// other process appear in the page, and values the page writes reach the
// other process; what is seen on the screen is kept as a picture.
#include "childprocess.h"
#include "signalwaiter.h"
#include "tempdir.h"
#include "xvfbserver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QSettings>
#include <QtTest>

using namespace tarntest;

namespace {
QString fixture(const QString &name)
{
    return QStringLiteral(BROWSER_FIXTURES "/") + name;
}

int countNear(const QImage &image, QRgb colour)
{
    int n = 0;
    for (int y = 0; y < image.height(); y += 4) {
        for (int x = 0; x < image.width(); x += 4) {
            const QRgb p = image.pixel(x, y);
            if (qAbs(qRed(p) - qRed(colour)) < 8 && qAbs(qGreen(p) - qGreen(colour)) < 8
                && qAbs(qBlue(p) - qBlue(colour)) < 8)
                ++n;
        }
    }
    return n;
}
} // namespace

class tst_BrowserE2E : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void valuesTravelBetweenProcesses();
    void showsTheLivePage();
    void windowFillsTheScreen();

private:
    void say(const QString &line) { m_peer.process().write((line + "\n").toUtf8()); }
    tarntest::XvfbServer m_x;
    TempDir m_dir;
    ChildProcess m_browser;
    ChildProcess m_peer;
};

void tst_BrowserE2E::initTestCase()
{
    QString why;
    QVERIFY2(m_x.start(1, 1024, 700, &why), qPrintable(why));
    QSettings settings(m_dir.filePath("durnhelm.ini"), QSettings::IniFormat);
    settings.setValue("databaseIP", "127.0.0.1");
    settings.setValue("databasePort", "1");
    // The other computer: listens on a port of its own choice and links to
    // the browser's port; the browser links back.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 browserPort = probe.serverPort();
    probe.close();
    QVERIFY(m_peer.start(ChildProcess::binary("peerlinkpeer"), {}));
    QVERIFY(m_peer.waitForOutput("READY"));
    say("port 0");
    say("mount");
    QVERIFY(m_peer.waitForOutput("MOUNTED "));
    const QString mounted = m_peer.standardOutput().section("MOUNTED ", 1).section('\n', 0, 0).trimmed();
    QVERIFY(mounted.toInt() > 0);
    say(QString("mount 127.0.0.1:%1:255.255.255.255").arg(browserPort));
    say("global E2E.In");
    say("global E2E.Out");
    say("write E2E.In 0 SELF i:1");
    settings.setValue("peerPort", browserPort);
    settings.setValue("peers", QStringList{QString("127.0.0.1:%1:255.255.255.255").arg(mounted)});
    settings.sync();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", m_x.display());
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
    m_browser.setEnvironment(env);
    QVERIFY(m_browser.start(ChildProcess::binary("durnhelm"), {"-c", m_dir.path(), fixture("livepage.html")}));
}

void tst_BrowserE2E::showsTheLivePage()
{
    QVERIFY2(m_browser.waitForOutput("STATE ready", 30000), qPrintable(m_browser.standardError()));
    // Let the last value reach the screen before its picture is taken.
    settle(1500);
    // The window drew its page: the page's green panel fills a good part of
    // the screen.
    const QString shots = QDir(ChildProcess::binary("")).filePath("../screenshots");
    QDir().mkpath(shots);
    for (int screen = 0; screen < 1; ++screen) {
        QImage image;
        int green = 0;
        waitUntil(
            [&] {
                image = m_x.screen(screen);
                green = countNear(image, qRgb(0x1f, 0x7a, 0x3a));
                return green > 1024 * 700 / 16 / 5;
            },
            10000);
        image.save(QDir(shots).filePath(QStringLiteral("durnhelm-screen%1.png").arg(screen)));
        QVERIFY2(green > 1024 * 700 / 16 / 5, qPrintable(QString("screen %1: %2 green samples").arg(screen).arg(green)));
    }
    // The settings file the program wrote is its owner's only.
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup
                                            | QFileDevice::ReadOther | QFileDevice::WriteOther;
    QCOMPARE(QFile::permissions(m_dir.filePath("durnhelm.ini")) & others, QFileDevice::Permissions());
}

void tst_BrowserE2E::valuesTravelBetweenProcesses()
{
    // The page took the value from the other process once the link stood
    // (the web engine's start alone may take half a minute on a busy
    // machine).
    QVERIFY2(m_browser.waitForOutput("= 1\n", 90000), qPrintable(m_browser.standardError()));
    for (int value : {42, 43}) {
        QElapsedTimer clock;
        clock.start();
        say(QString("write E2E.In 0 SELF i:%1").arg(value));
        const QString shown = QString("STATE in number:0 number:1 = %1\n").arg(value);
        // Pushed to the page, not fetched on some later round: a wide bound
        // that a busy machine keeps.
        QVERIFY2(m_browser.waitForOutput(shown, 20000), qPrintable(m_browser.standardError().right(600)));
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString("%1 ms").arg(clock.elapsed())));
        // What the page wrote back, with the tag of display pages.
        const QString back = QString("EVENT E2E.Out 0 1 browser s:page saw %1").arg(value);
        QVERIFY2(m_peer.waitForOutput(back, 20000), qPrintable(m_peer.standardOutput().right(600)));
    }
}

// With no window manager to maximise it, the window takes its screen all the
// same: no corner of the screen is left bare (black).
void tst_BrowserE2E::windowFillsTheScreen()
{
    QVERIFY2(m_browser.waitForOutput("STATE ready", 30000), qPrintable(m_browser.standardError()));
    const QList<QPoint> corners{{2, 2}, {1021, 2}, {2, 697}, {1021, 697}};
    QImage image;
    const bool filled = waitUntil(
        [&] {
            image = m_x.screen(0);
            for (const QPoint &p : corners) {
                if (image.isNull() || (image.pixel(p) & 0xffffff) == 0)
                    return false;
            }
            return true;
        },
        10000);
    QStringList seen;
    for (const QPoint &p : corners)
        seen << QString::number(image.isNull() ? 0 : image.pixel(p) & 0xffffff, 16);
    QVERIFY2(filled, qPrintable("corner colours " + seen.join(' ')));
}

QTEST_GUILESS_MAIN(tst_BrowserE2E)
#include "tst_browser_e2e.moc"
