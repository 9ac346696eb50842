/*
 * Feeds PluginStartPass::removalText one plugin record at a time and checks how its parameter line
 * is quoted. Each data row pairs a raw line with the form expected in the text, and the test
 * function builds a record around that line. Rows whose expected form is masked are also searched
 * for the value itself, so a leak elsewhere in the text fails too.
 */
#include <QtTest>

#include "plugina.h"
#include "pluginstartpass.h"

// The report of a removed plugin record reaches "Errors", which peers read:
// values of secret keys never appear in it.
class tst_PluginStartPass : public QObject
{
    Q_OBJECT
private slots:
    void removalTextHidesSecrets_data();
    void removalTextHidesSecrets();
};

void tst_PluginStartPass::removalTextHidesSecrets_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain") << "PERIOD=500" << "\"PERIOD=500\"";
    // Each masked word, in capitals and in mixed case; each key holds one
    // word only.
    QTest::newRow("password") << "DBPASSWORD=s3cr=et" << "\"DBPASSWORD=***\"";
    QTest::newRow("password, mixed case") << "dbPassword=h1dden" << "\"dbPassword=***\"";
    QTest::newRow("lower case key") << "dbPasswd=x" << "\"dbPasswd=***\"";
    QTest::newRow("passwd, capitals") << "DB_PASSWD=h1dden" << "\"DB_PASSWD=***\"";
    QTest::newRow("secret, capitals") << "CLIENT_SECRET=h1dden" << "\"CLIENT_SECRET=***\"";
    QTest::newRow("secret, mixed case") << "clientSecret=h1dden" << "\"clientSecret=***\"";
    // The blanks around the key stay, while everything after the equals sign, its blank included,
    // gives way to the mask.
    QTest::newRow("peer key") << " peerKey = abc" << "\" peerKey =***\"";
    QTest::newRow("key, capitals") << "APIKEY=h1dden" << "\"APIKEY=***\"";
    QTest::newRow("token, capitals") << "TOKEN=h1dden" << "\"TOKEN=***\"";
    QTest::newRow("token, lower case") << "access_token=h1dden" << "\"access_token=***\"";
    QTest::newRow("no key") << "CONFIG" << "\"CONFIG\"";
    QTest::newRow("quote in value") << "NAME=a\"b" << "\"NAME=a\\\"b\"";
}

void tst_PluginStartPass::removalTextHidesSecrets()
{
    QFETCH(QString, line);
    QFETCH(QString, shown);
    PluginA record;
    record.nameInstance = QStringLiteral("Demo");
    record.plugin = QStringLiteral("/nowhere/libdemo.so");
    record.arguments = QStringList{line};
    const QString text = PluginStartPass::removalText(QStringLiteral("Cannot read file"), record, QString());
    // The closing parenthesis is part of the pattern, so nothing may follow the one line in the
    // list.
    QVERIFY2(text.contains(QStringLiteral("parameter lines %1)").arg(shown)), qPrintable(text));
    // Cutting at the first equals sign keeps the whole value: "DBPASSWORD=s3cr=et" is searched for
    // "s3cr=et". For "dbPasswd=x" no "x" may stand anywhere in the text, so the instance name,
    // path and reason used here must not contain one.
    if (shown.contains(QLatin1String("***")))
        QVERIFY(!text.contains(line.mid(line.indexOf(QLatin1Char('=')) + 1)));
}

QTEST_GUILESS_MAIN(tst_PluginStartPass)
#include "tst_pluginstartpass.moc"
