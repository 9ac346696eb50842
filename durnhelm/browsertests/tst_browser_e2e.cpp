// The real program on a private X server: its window shows a live display
// page, and what is seen on the screen is kept as a picture.
#include "childprocess.h"
#include "signalwaiter.h"
#include "tempdir.h"
#include "xvfbserver.h"

#include <QDir>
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
    void showsTheLivePage();

private:
    browsertest::XvfbServer m_x;
    TempDir m_dir;
    ChildProcess m_browser;
};

void tst_BrowserE2E::initTestCase()
{
    QString why;
    QVERIFY2(m_x.start(1, 1024, 700, &why), qPrintable(why));
    {
        QSettings settings(m_dir.filePath("durnhelm.ini"), QSettings::IniFormat);
        settings.setValue("databaseIP", "127.0.0.1");
        settings.setValue("databasePort", "1");
    }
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

QTEST_GUILESS_MAIN(tst_BrowserE2E)
#include "tst_browser_e2e.moc"
