/*
 * Checks the database settings dialog from two sides: built directly, to see what its widgets show
 * for stored values, and through the static GetInformation, to see what reaches the caller after
 * OK or Cancel. The strings passed in are also the ones written back, so those tests work on a
 * copy and compare it with an expected record. GetInformation opens the dialog itself, so the
 * handler that edits fields and presses a button has to be registered with whenDialogOpens before
 * the call.
 */
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QtTest>

#include "dialogdriver.h"
#include "mysqlconfdialog.h"

using namespace tarntest;

namespace {
// Bundles the six strings the dialog edits, so that one data column can hold a whole record before
// or after the dialog ran.
struct Connection
{
    QString address, port, database, user, password, driver;
    // The struct has no operator==, so records are compared as string lists. A failed comparison
    // then names the index that differs: index 1 is the port, index 5 the driver.
    QStringList all() const { return {address, port, database, user, password, driver}; }
};
} // namespace
// Lets QTest::addColumn and QFETCH carry a Connection inside a QVariant. The macro has to stand
// outside the namespace and after the full definition of the type.
Q_DECLARE_METATYPE(Connection)

class tst_MySqlConfDialog : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs the private slots in the order declared here. A slot ending in _data is no test
    // itself: it fills the table for the slot with the same stem, which then runs once per row.
    void form();
    void fieldsShowStoredValues_data();
    void fieldsShowStoredValues();
    void okWritesBack_data();
    void okWritesBack();
    void cancelWritesNothing();
    void maskedAddressTakesOnlyDigits();
};

void tst_MySqlConfDialog::form()
{
    QString a = "192.168.1.50", p = "3306", d = "talvorin", u = "talvorin", w = "secret", t = "QMYSQL";
    MySqlConfDialog dialog(a, p, d, u, w, t);
    QCOMPARE(dialog.windowTitle(), QString("MySQL Configuration"));
    QCOMPARE(dialog.size(), QSize(400, 300));
    QCOMPARE(dialog.Ok(), false);

    const QList<QPair<QString, QString>> labels{{"label", "IP Address Of SQL"}, {"label_2", "Service Port"},
                                                {"label_3", "Database"},          {"label_4", "User"},
                                                {"label_5", "Password"}};
    // Labels are found by object name. The QVERIFY2 ends the test with the missing name before a
    // null pointer would be used.
    for (const auto &l : labels) {
        auto *label = child<QLabel>(&dialog, l.first);
        QVERIFY2(label, qPrintable(l.first));
        QCOMPARE(label->text(), l.second);
    }
    // A 0 in a Qt input mask permits a digit but does not require one, so parts shorter than three
    // digits still fit.
    QCOMPARE(child<QLineEdit>(&dialog, "lineEditIP")->inputMask(), QString("000.000.000.000"));
    QCOMPARE(child<QLineEdit>(&dialog, "lineEditPort")->inputMask(), QString("0000"));
    // Password mode hides only what is drawn; the text read from the field is still the plain
    // string, as the next check shows.
    QCOMPARE(child<QLineEdit>(&dialog, "lineEditPasswd")->echoMode(), QLineEdit::Password);
    QCOMPARE(field(&dialog, "lineEditPasswd").toString(), QString("secret"));
    QCOMPARE(child<QCheckBox>(&dialog, "checkBoxPostgresql")->text(), QString("Postgresql"));

    dialog.show();
    grab(&dialog, "mysqlconfdialog");
}

void tst_MySqlConfDialog::fieldsShowStoredValues_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("shownAddress");
    QTest::addColumn<QString>("shownPort");
    QTest::addColumn<bool>("postgres");

    QTest::newRow("mysql") << "192.168.1.50" << "3306" << "QMYSQL" << "192.168.1.50" << "3306" << false;
    QTest::newRow("postgres") << "192.168.1.50" << "5432" << "QPSQL" << "192.168.1.50" << "5432" << true;
    // The driver text is compared with case: "qpsql" is not "QPSQL", so the box stays unchecked.
    QTest::newRow("driver name is matched as given") << "10.0.0.1" << "5432" << "qpsql" << "10.0.0.1" << "5432"
                                                     << false;
    QTest::newRow("stored port is not adjusted") << "10.0.0.1" << "3307" << "QPSQL" << "10.0.0.1" << "3307" << true;
    // The letters of "localhost" do not fit the digit mask that form() finds for a numeric
    // address, yet the stored name has to appear unaltered. The next row asks the same of a
    // five-digit port, one digit more than the mask "0000" holds.
    QTest::newRow("host name") << "localhost" << "3306" << "QMYSQL" << "localhost" << "3306" << false;
    QTest::newRow("five-digit port") << "10.0.0.1" << "65535" << "QMYSQL" << "10.0.0.1" << "65535" << false;
    // An empty port is replaced by the default of the driver, 3306 or 5432, whereas an empty
    // address stays empty.
    QTest::newRow("no port: mysql default") << "" << "" << "QMYSQL" << "" << "3306" << false;
    QTest::newRow("no port: postgres default") << "" << "" << "QPSQL" << "" << "5432" << true;
}

void tst_MySqlConfDialog::fieldsShowStoredValues()
{
    QFETCH(QString, address);
    QFETCH(QString, port);
    QFETCH(QString, driver);
    QFETCH(QString, shownAddress);
    QFETCH(QString, shownPort);
    QFETCH(bool, postgres);

    // These three are the same for all rows, since only address, port and driver vary here.
    QString d = "db", u = "user", w = "pw";
    MySqlConfDialog dialog(address, port, d, u, w, driver);
    QCOMPARE(field(&dialog, "lineEditIP").toString(), shownAddress);
    QCOMPARE(field(&dialog, "lineEditPort").toString(), shownPort);
    QCOMPARE(field(&dialog, "checkBoxPostgresql").toBool(), postgres);
}

void tst_MySqlConfDialog::okWritesBack_data()
{
    QTest::addColumn<Connection>("stored");
    QTest::addColumn<bool>("toggleDriver");
    QTest::addColumn<Connection>("result");

    // Toggling the box changes two values together: the driver goes from QPSQL to QMYSQL and the
    // port from 5432 to 3306.
    QTest::newRow("postgres to mysql")
        << Connection{"192.168.1.50", "5432", "trend", "operator", "pw", "QPSQL"} << true
        << Connection{"192.168.1.50", "3306", "trend", "operator", "pw", "QMYSQL"};
    QTest::newRow("mysql to postgres")
        << Connection{"192.168.1.50", "3306", "trend", "operator", "pw", "QMYSQL"} << true
        << Connection{"192.168.1.50", "5432", "trend", "operator", "pw", "QPSQL"};
    // Port 5433 is not the default, so this row would fail if OK reset the port without a toggle.
    QTest::newRow("unchanged postgres")
        << Connection{"192.168.1.50", "5433", "trend", "operator", "pw", "QPSQL"} << false
        << Connection{"192.168.1.50", "5433", "trend", "operator", "pw", "QPSQL"};
    QTest::newRow("host name and five-digit port stay")
        << Connection{"localhost", "65535", "talvorin", "talvorin", "", "QMYSQL"} << false
        << Connection{"localhost", "65535", "talvorin", "talvorin", "", "QMYSQL"};
    QTest::newRow("empty address stays empty")
        << Connection{"", "3306", "talvorin", "talvorin", "", "QMYSQL"} << false
        << Connection{"", "3306", "talvorin", "talvorin", "", "QMYSQL"};
    // An empty driver leaves the box unchecked, and OK writes the driver from the box: "" comes
    // back as "QMYSQL".
    QTest::newRow("other driver text becomes mysql")
        << Connection{"10.0.0.1", "3306", "d", "u", "p", ""} << false
        << Connection{"10.0.0.1", "3306", "d", "u", "p", "QMYSQL"};
}

void tst_MySqlConfDialog::okWritesBack()
{
    QFETCH(Connection, stored);
    QFETCH(bool, toggleDriver);
    QFETCH(Connection, result);

    QString title;
    // Registered first because GetInformation returns only once the dialog is closed, and this
    // handler is what closes it. The title is captured by reference and read after the call.
    whenDialogOpens([&title, toggleDriver](QDialog *dialog) {
        title = dialog->windowTitle();
        if (toggleDriver)
            clickButton(dialog, "checkBoxPostgresql");
        pressStandardButton(dialog, QDialogButtonBox::Ok);
    });
    // GetInformation writes into its arguments, so it gets a copy of the fetched record.
    Connection c = stored;
    QVERIFY(MySqlConfDialog::GetInformation(c.address, c.port, c.database, c.user, c.password, c.driver));
    QVERIFY(!dialogMissed());
    QCOMPARE(title, QString("SQL Properties"));
    QCOMPARE(c.all(), result.all());
}

void tst_MySqlConfDialog::cancelWritesNothing()
{
    const Connection stored{"192.168.1.50", "5432", "trend", "operator", "pw", "QPSQL"};
    whenDialogOpens([](QDialog *dialog) {
        setField(dialog, "lineEditIP", "10.1.1.1");
        setField(dialog, "lineEditDatabase", "other");
        setField(dialog, "lineEditUser", "other");
        setField(dialog, "lineEditPasswd", "other");
        // The click alters the driver and, as the okWritesBack rows show, the port too. Together
        // with the four edits above, all six values differ on screen before Cancel is pressed.
        clickButton(dialog, "checkBoxPostgresql");
        pressStandardButton(dialog, QDialogButtonBox::Cancel);
    });
    Connection c = stored;
    QVERIFY(!MySqlConfDialog::GetInformation(c.address, c.port, c.database, c.user, c.password, c.driver));
    QVERIFY(!dialogMissed());
    QCOMPARE(c.all(), stored.all());
}

void tst_MySqlConfDialog::maskedAddressTakesOnlyDigits()
{
    // Both start values fit the masks, so the typing below meets the masks that form() checks.
    QString a = "10.0.0.1", p = "3306", d, u, w, t = "QMYSQL";
    MySqlConfDialog dialog(a, p, d, u, w, t);
    auto *ip = child<QLineEdit>(&dialog, "lineEditIP");
    auto *port = child<QLineEdit>(&dialog, "lineEditPort");
    // Clearing a masked field removes the digits but leaves the separators, so the address reads
    // "..." before any key is pressed.
    ip->clear();
    port->clear();
    // The mask drops the six letters one by one, so the text stays "...". In the port field
    // "12345" fills four positions and the 5 is dropped, which gives "1234".
    QTest::keyClicks(ip, "dbhost");
    QTest::keyClicks(port, "12345");
    QCOMPARE(ip->text(), QString("..."));
    QCOMPARE(port->text(), QString("1234"));
}

// Supplies main() with a QApplication, which widgets need. The moc output is included below
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(tst_MySqlConfDialog)
#include "tst_mysqlconfdialog.moc"
