/*
 * Checks which addresses PageTrust accepts against a list of origins, and that the list itself
 * comes from the browser settings. The table test hands isTrusted a fixed list, while the last
 * test points the settings at a temporary folder and reads the list back through trustedOrigins.
 */
#include "browsersettings.h"
#include "browsertestenv.h"
#include "pagetrust.h"

#include <QtTest>

class tst_PageTrust : public QObject
{
    Q_OBJECT
private slots:
    void isTrusted_data();
    void isTrusted();
    void listReadFromSettings();
};

void tst_PageTrust::isTrusted_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("trusted");
    QTest::newRow("local file") << "file:///srv/displays/main.html" << true;
    QTest::newRow("resource") << "qrc:/icons/durnhelm.html" << true;
    QTest::newRow("listed origin") << "http://10.1.2.3:8080/page.html?x=1" << true;
    QTest::newRow("listed origin, upper-case host") << "http://DISPLAYS.local/a.html" << true;
    // Port 443 is the default of https, so this equals the listed origin that names no port.
    QTest::newRow("listed with default port") << "https://hmi.local:443/x" << true;
    QTest::newRow("other port") << "http://10.1.2.3:8081/page.html" << false;
    QTest::newRow("other scheme") << "https://10.1.2.3:8080/page.html" << false;
    QTest::newRow("host as prefix") << "http://displays.local.evil.example/a.html" << false;
    QTest::newRow("unlisted") << "http://127.0.0.1/a.html" << false;
    QTest::newRow("data") << "data:text/html,<b>x</b>" << false;
    QTest::newRow("javascript") << "javascript:alert(1)" << false;
    QTest::newRow("ftp") << "ftp://10.1.2.3:8080/" << false;
    QTest::newRow("empty") << "" << false;
}

void tst_PageTrust::isTrusted()
{
    QFETCH(QString, url);
    QFETCH(bool, trusted);
    // The trailing slash and the surrounding blanks are deliberate: entries written this way must
    // still match.
    const QStringList origins{"http://10.1.2.3:8080", "http://displays.local/", " https://hmi.local "};
    QCOMPARE(PageTrust::isTrusted(QUrl(url), origins), trusted);
}

void tst_PageTrust::listReadFromSettings()
{
    tarntest::TempDir dir;
    browsertest::useSettingsFolder(dir);
    QCOMPARE(PageTrust::trustedOrigins(), QStringList());
    {
        // The inner scope destroys the settings object before the list is read again.
        BrowserSettings settings;
        settings->setValue("trustedOrigins", QStringList{"http://a.local", "http://b.local:81"});
    }
    // The extra parentheses keep the comma between the braces from splitting the macro's
    // arguments.
    QCOMPARE(PageTrust::trustedOrigins(), (QStringList{"http://a.local", "http://b.local:81"}));
}

QTEST_APPLESS_MAIN(tst_PageTrust)
#include "tst_pagetrust.moc"
