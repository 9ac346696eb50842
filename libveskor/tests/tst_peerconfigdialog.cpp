/*
 * Tests the dialog that edits peer address, port and netmask along with a list of connection
 * entries. Entries are colon-separated texts, address:port:netmask, or address:port when the
 * netmask field is dimmed. Add turns the fields into a new row after checking them, while the
 * first entry or a clicked row flows the other way into address and port. GetInformation hands
 * fields and rows back to the caller on OK and leaves the arguments untouched on Cancel; its
 * handler must be registered before the call, as the dialog has to be closed from inside.
 */
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QtTest>

#include "dialogdriver.h"
#include "peerconfigdialog.h"

using namespace tarntest;

namespace {

// Reads the list widget itself, top to bottom, so the tests compare what is displayed and not the
// list they passed in.
QStringList rows(QWidget *dialog)
{
    QStringList texts;
    auto *list = child<QListWidget>(dialog, "listWidgetConnections");
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

// Clicks "&Add" and answers a warning box, if one opens, with OK; returns the
// warning's title and text ("" when none opened).
QString addAndCatchWarning(QWidget *dialog)
{
    QString warning;
    // The handler writes to a local variable by reference, so it must not run after this function
    // has returned. The wait at the end, 350 against the 300 given here, sees to that, and also
    // keeps a leftover watcher away from the dialog of a later call.
    whenDialogOpens([&warning](QDialog *box) {
        // Title and text are joined as "Warning|The peer needs an IP address.", the form the
        // expected values use. The box gets OK even if it is not a message box, so that the test
        // does not hang.
        if (auto *message = qobject_cast<QMessageBox *>(box))
            warning = message->windowTitle() + QLatin1Char('|') + message->text();
        pressStandardButton(box, QDialogButtonBox::Ok);
    }, 300);
    // If a warning opens, this click returns only after the handler has closed it, so the text is
    // already set by then.
    clickButton(dialog, "pushButtonAdd");
    // Let the watcher run out when no box opened.
    QTest::qWait(350);
    return warning;
}

} // namespace

class tst_PeerConfigDialog : public QObject
{
    Q_OBJECT
private slots:
    void form();
    void addEntry_data();
    void addEntry();
    void invalidEntryIsRefused_data();
    void invalidEntryIsRefused();
    void firstEntryFillsFields_data();
    void firstEntryFillsFields();
    void clickedRowFillsFields_data();
    void clickedRowFillsFields();
    void deleteRemovesSelectedRow();
    void getInformationOkWritesBack();
    void getInformationOkAfterDeletingEveryRow();
    void getInformationCancelWritesNothing();
};

void tst_PeerConfigDialog::form()
{
    QString address = "192.168.1.10", port = "4892", netmask = "255.255.255.205";
    // Two entries with different addresses, so that the comparison of the rows further down also
    // checks their order.
    QStringList entries{"192.168.1.11:4892:255.255.255.205", "192.168.1.12:4892:255.255.255.205"};
    PeerConfigDialog dialog(address, port, netmask, entries, nullptr, false);
    QCOMPARE(dialog.windowTitle(), QString("Peer Parameters"));
    QCOMPARE(dialog.size(), QSize(571, 407));
    QCOMPARE(dialog.Ok(), false);

    const QList<QPair<QString, QString>> labels{{"label", "IP Address"}, {"label_3", "Netmask"}, {"label_2", "Port"}};
    for (const auto &l : labels) {
        auto *label = child<QLabel>(&dialog, l.first);
        QVERIFY2(label, qPrintable(l.first));
        QCOMPARE(label->text(), l.second);
        QCOMPARE(label->alignment(), Qt::AlignRight | Qt::AlignVCenter);
    }
    // No mask on the address, unlike the other two fields: host names are accepted as well, see
    // the "host name" row of addEntry.
    QCOMPARE(child<QLineEdit>(&dialog, "lineEditIpAddress")->inputMask(), QString());
    QCOMPARE(child<QLineEdit>(&dialog, "lineEditIpNetMask")->inputMask(), QString("000.000.000.000"));
    // Five digits let 99999 be typed, so the upper limit of 65535 has to be enforced when Add is
    // clicked.
    QCOMPARE(child<QLineEdit>(&dialog, "lineEditPort")->inputMask(), QString("00000"));
    QCOMPARE(field(&dialog, "pushButtonAdd").toString(), QString("&Add"));
    QCOMPARE(field(&dialog, "pushButtonDelete").toString(), QString("&Delete"));
    QCOMPARE(child<QListWidget>(&dialog, "listWidgetConnections")->selectionMode(),
             QAbstractItemView::SingleSelection);
    QVERIFY(child<QDialogButtonBox>(&dialog, "buttonBox")->button(QDialogButtonBox::Ok));
    QVERIFY(child<QDialogButtonBox>(&dialog, "buttonBox")->button(QDialogButtonBox::Cancel));
    QCOMPARE(rows(&dialog), entries);

    dialog.show();
    grab(&dialog, "peerconfigdialog");

    // The QNX form: no netmask.
    QStringList qpeers{"192.168.1.20:5050"};
    QString qport = "5050", qmask = "255.255.255.0";
    // The last argument dims the netmask field. The entry given here has two parts to match.
    PeerConfigDialog qnx(address, qport, qmask, qpeers, nullptr, true);
    QVERIFY(!child<QLineEdit>(&qnx, "lineEditIpNetMask")->isEnabled());
    qnx.show();
    grab(&qnx, "peerconfigdialog-qnx");
}

void tst_PeerConfigDialog::addEntry_data()
{
    QTest::addColumn<bool>("dimNetmask");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("netmask");
    QTest::addColumn<QString>("entry");

    QTest::newRow("platform peer") << false << "192.168.1.10" << "4892" << "255.255.255.0"
                                   << "192.168.1.10:4892:255.255.255.0";
    QTest::newRow("default netmask kept") << false << "192.168.1.10" << "4892" << "255.255.255.205"
                                          << "192.168.1.10:4892:255.255.255.205";
    QTest::newRow("netmask as typed") << false << "10.1.2.3" << "4892" << "10.0.0.1" << "10.1.2.3:4892:10.0.0.1";
    QTest::newRow("host name") << false << "plc-hall" << "65535" << "255.255.0.0" << "plc-hall:65535:255.255.0.0";
    // With the netmask dimmed the entry ends after the port, though the field holds 255.255.255.0.
    QTest::newRow("qnx peer") << true << "192.168.1.10" << "5050" << "255.255.255.0" << "192.168.1.10:5050";
    // Port 1 is the lower end of the accepted range, and the host name row covers 65535, the upper
    // end.
    QTest::newRow("lowest port") << true << "10.0.0.1" << "1" << "255.255.255.0" << "10.0.0.1:1";
}

void tst_PeerConfigDialog::addEntry()
{
    QFETCH(bool, dimNetmask);
    QFETCH(QString, address);
    QFETCH(QString, port);
    QFETCH(QString, netmask);
    QFETCH(QString, entry);

    QString a, p, n;
    // One entry is there from the start, so the test can tell appending from replacing or
    // inserting at the top.
    QStringList entries{"172.16.0.1:4892:255.255.255.0"};
    PeerConfigDialog dialog(a, p, n, entries, nullptr, dimNetmask);
    // The fields are set after construction because the first entry has already filled address and
    // port by then.
    QVERIFY(setField(&dialog, "lineEditIpAddress", address));
    QVERIFY(setField(&dialog, "lineEditPort", port));
    // Setting the text works even while the field is disabled. The qnx rows rely on this: they
    // show that a filled netmask is left out of the entry.
    QVERIFY(setField(&dialog, "lineEditIpNetMask", netmask));
    QCOMPARE(child<QLineEdit>(&dialog, "lineEditIpNetMask")->isEnabled(), !dimNetmask);

    // An empty result means that no warning opened, so Add accepted the fields.
    QCOMPARE(addAndCatchWarning(&dialog), QString());
    QCOMPARE(rows(&dialog), (QStringList{"172.16.0.1:4892:255.255.255.0", entry}));

    // Duplicates are allowed: the same entry again lands at the bottom.
    QCOMPARE(addAndCatchWarning(&dialog), QString());
    QCOMPARE(rows(&dialog), (QStringList{"172.16.0.1:4892:255.255.255.0", entry, entry}));
}

void tst_PeerConfigDialog::invalidEntryIsRefused_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("warning");

    const QString noAddress = "Warning|The peer needs an IP address.";
    const QString badPort = "Warning|The port must be a number from 1 to 65535.";
    // Both fields are wrong here, and the expected text shows that the address is checked before
    // the port.
    QTest::newRow("all empty") << "" << "" << noAddress;
    // Three spaces count as no address, so blanks do not get past the check.
    QTest::newRow("blank address") << "   " << "4892" << noAddress;
    QTest::newRow("no port") << "192.168.1.10" << "" << badPort;
    // 0 and 65536 are the nearest values outside the range 1 to 65535; 99999 is the largest number
    // the mask lets in.
    QTest::newRow("port 0") << "192.168.1.10" << "0" << badPort;
    QTest::newRow("port 65536") << "192.168.1.10" << "65536" << badPort;
    QTest::newRow("port 99999") << "192.168.1.10" << "99999" << badPort;
}

void tst_PeerConfigDialog::invalidEntryIsRefused()
{
    QFETCH(QString, address);
    QFETCH(QString, port);
    QFETCH(QString, warning);

    QString a, p, n = "255.255.255.0";
    // Starting from an empty list, any row found afterwards must have come from the refused entry.
    QStringList entries;
    PeerConfigDialog dialog(a, p, n, entries, nullptr, false);
    dialog.show();
    QVERIFY(setField(&dialog, "lineEditIpAddress", address));
    QVERIFY(setField(&dialog, "lineEditPort", port));

    QCOMPARE(addAndCatchWarning(&dialog), warning);
    QCOMPARE(rows(&dialog), QStringList());
}

void tst_PeerConfigDialog::firstEntryFillsFields_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("port");

    QTest::newRow("no entries") << QStringList() << "10.0.0.1" << "4892";
    QTest::newRow("platform entry") << QStringList{"192.168.1.7:4893:255.255.0.0", "192.168.1.8:4894:255.0.0.0"}
                                    << "192.168.1.7" << "4893";
    QTest::newRow("qnx entry") << QStringList{"192.168.1.9:5050"} << "192.168.1.9" << "5050";
    QTest::newRow("empty parts skipped") << QStringList{"::192.168.1.9::5051"} << "192.168.1.9" << "5051";
    // One part is not enough to fill the fields, so both keep the values passed in and the address
    // is not taken over alone.
    QTest::newRow("address only") << QStringList{"192.168.1.9"} << "10.0.0.1" << "4892";
    QTest::newRow("empty entry") << QStringList{""} << "10.0.0.1" << "4892";
}

void tst_PeerConfigDialog::firstEntryFillsFields()
{
    QFETCH(QStringList, entries);
    QFETCH(QString, address);
    QFETCH(QString, port);

    QString a = "10.0.0.1", p = "4892", n = "255.255.255.205";
    PeerConfigDialog dialog(a, p, n, entries, nullptr, false);
    QCOMPARE(field(&dialog, "lineEditIpAddress").toString(), address);
    QCOMPARE(field(&dialog, "lineEditPort").toString(), port);
    QCOMPARE(field(&dialog, "lineEditIpNetMask").toString(), QString("255.255.255.205"));
    // Entries that could not fill the fields, even the empty one, are still listed unchanged.
    QCOMPARE(rows(&dialog), entries);
}

void tst_PeerConfigDialog::clickedRowFillsFields_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("port");

    QTest::newRow("qnx row") << "192.168.5.5:5050" << "192.168.5.5" << "5050";
    QTest::newRow("platform row") << "192.168.5.6:4899:255.0.0.0" << "192.168.5.6" << "4899";
    // A row with a single part changes neither field, the same rule as for the first entry.
    QTest::newRow("one part") << "192.168.5.7" << "10.0.0.1" << "4892";
}

void tst_PeerConfigDialog::clickedRowFillsFields()
{
    QFETCH(QString, row);
    QFETCH(QString, address);
    QFETCH(QString, port);

    QString a = "10.0.0.1", p = "4892", n = "255.255.255.0";
    QStringList entries;
    PeerConfigDialog dialog(a, p, n, entries, nullptr, false);
    auto *list = child<QListWidget>(&dialog, "listWidgetConnections");
    list->addItem(row);
    dialog.show();
    // The row needs its final place on screen before its rectangle is used to aim the click.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    const QRect r = list->visualItemRect(list->item(0));
    // visualItemRect() gives viewport coordinates, and the viewport is the widget that receives
    // the mouse, so the click is sent there and not to the list.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
    QCOMPARE(field(&dialog, "lineEditIpAddress").toString(), address);
    QCOMPARE(field(&dialog, "lineEditPort").toString(), port);
    QCOMPARE(field(&dialog, "lineEditIpNetMask").toString(), QString("255.255.255.0"));
}

void tst_PeerConfigDialog::deleteRemovesSelectedRow()
{
    QString a, p, n;
    // The trailing colon of the first entry has to survive, which shows that rows are kept as text
    // and not rebuilt from their parts.
    QStringList entries{"10.0.0.1:1:", "10.0.0.2:2", "10.0.0.3:3"};
    PeerConfigDialog dialog(a, p, n, entries, nullptr, true);
    auto *list = child<QListWidget>(&dialog, "listWidgetConnections");

    QVERIFY(clickButton(&dialog, "pushButtonDelete")); // nothing selected: nothing goes
    QCOMPARE(rows(&dialog), entries);

    // Selects the row without making it the current one, so Delete has to go by the selection.
    list->item(1)->setSelected(true);
    QVERIFY(clickButton(&dialog, "pushButtonDelete"));
    QCOMPARE(rows(&dialog), (QStringList{"10.0.0.1:1:", "10.0.0.3:3"}));
    QCOMPARE(dialog.getConnections(), (QStringList{"10.0.0.1:1:", "10.0.0.3:3"}));
}

void tst_PeerConfigDialog::getInformationOkWritesBack()
{
    QString address = "192.168.1.10", port = "4892", netmask = "255.255.255.205";
    QStringList lst{"192.168.1.11:4892:255.255.255.205"};

    QString title;
    whenDialogOpens([&title](QDialog *dialog) {
        title = dialog->windowTitle();
        setField(dialog, "lineEditIpAddress", "192.168.1.12");
        setField(dialog, "lineEditPort", "4893");
        setField(dialog, "lineEditIpNetMask", "255.255.0.0");
        clickButton(dialog, "pushButtonAdd");
        setField(dialog, "lineEditIpAddress", "192.168.1.13");
        pressStandardButton(dialog, QDialogButtonBox::Ok);
    });
    QVERIFY(PeerConfigDialog::GetInformation(address, port, netmask, lst, nullptr, false));
    QVERIFY(!dialogMissed());
    QCOMPARE(title, QString("Peer Properties"));
    QCOMPARE(address, QString("192.168.1.13"));
    QCOMPARE(port, QString("4893"));
    QCOMPARE(netmask, QString("255.255.0.0"));
    QCOMPARE(lst, (QStringList{"192.168.1.11:4892:255.255.255.205", "192.168.1.12:4893:255.255.0.0"}));
}

void tst_PeerConfigDialog::getInformationOkAfterDeletingEveryRow()
{
    QString address = "192.168.1.20", port = "5050", netmask = "255.255.255.0";
    QStringList lst{"192.168.1.21:5050", "192.168.1.22:5050"};

    whenDialogOpens([](QDialog *dialog) {
        auto *list = child<QListWidget>(dialog, "listWidgetConnections");
        // Each pass selects the top row and deletes it; the loop ends only because Delete removes
        // the selected row.
        while (list->count()) {
            list->item(0)->setSelected(true);
            clickButton(dialog, "pushButtonDelete");
        }
        pressStandardButton(dialog, QDialogButtonBox::Ok);
    });
    QVERIFY(PeerConfigDialog::GetInformation(address, port, netmask, lst, nullptr, true));
    QCOMPARE(lst, QStringList());
    // The fields showed the first entry, and that is what comes back.
    QCOMPARE(address, QString("192.168.1.21"));
    QCOMPARE(port, QString("5050"));
    // The entries have no netmask part and the field is dimmed, so the value passed in comes back
    // unchanged.
    QCOMPARE(netmask, QString("255.255.255.0"));
}

void tst_PeerConfigDialog::getInformationCancelWritesNothing()
{
    QString address = "192.168.1.10", port = "4892", netmask = "255.255.255.205";
    QStringList lst{"192.168.1.11:4892:255.255.255.205"};

    whenDialogOpens([](QDialog *dialog) {
        setField(dialog, "lineEditIpAddress", "10.9.9.9");
        setField(dialog, "lineEditPort", "1");
        setField(dialog, "lineEditIpNetMask", "255.0.0.0");
        // Adds a row before cancelling, so the list must be protected as well as the three fields.
        clickButton(dialog, "pushButtonAdd");
        pressStandardButton(dialog, QDialogButtonBox::Cancel);
    });
    QVERIFY(!PeerConfigDialog::GetInformation(address, port, netmask, lst, nullptr, false));
    QVERIFY(!dialogMissed());
    QCOMPARE(address, QString("192.168.1.10"));
    QCOMPARE(port, QString("4892"));
    QCOMPARE(netmask, QString("255.255.255.205"));
    QCOMPARE(lst, QStringList{"192.168.1.11:4892:255.255.255.205"});
}

QTEST_MAIN(tst_PeerConfigDialog)
#include "tst_peerconfigdialog.moc"
