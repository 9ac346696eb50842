/*
 * Tests a selector of three radio buttons that edits the ownership mode of one numbered row and
 * reports changes through Changed(int, QString). The tests read the checked button back as mode
 * text and watch the signal with a QSignalSpy. Construction and NewSelecton set number and mode, a
 * click changes the mode and emits, and ReSetDisplays emits what the selector currently holds,
 * which lets a test see the held state without a click.
 */
#include <QRadioButton>
#include <QtTest>

#include "dialogdriver.h"
#include "ownership.h"

using namespace tarntest;

namespace {
// Which of the three buttons is checked, by mode text.
QString shownMode(QWidget *w)
{
    // Gathers every checked button instead of stopping at the first. Two checked buttons would
    // give "Owner+Local" and none would give "", and neither equals an expected mode.
    QStringList checked;
    if (field(w, "radioButtonOwner").toBool())
        checked << "Owner";
    if (field(w, "radioButtonLocal").toBool())
        checked << "Local";
    if (field(w, "radioButtonDefault").toBool())
        checked << "NotEntered";
    return checked.join('+');
}
} // namespace

class tst_OwnerShip : public QObject
{
    Q_OBJECT
private slots:
    void form();
    void constructionShowsMode_data();
    void constructionShowsMode();
    void clickEmitsChanged_data();
    void clickEmitsChanged();
    void newSelectonIsSilent_data();
    void newSelectonIsSilent();
};

void tst_OwnerShip::form()
{
    OwnerShip selector(0, "Owner");
    QCOMPARE(selector.windowTitle(), QString("Owner Ship"));
    QCOMPARE(selector.size(), QSize(188, 136));
    QCOMPARE(field(&selector, "radioButtonOwner").toBool(), true);
    // The ampersand marks the shortcut letter and is part of the text that text() returns.
    QCOMPARE(child<QRadioButton>(&selector, "radioButtonOwner")->text(), QString("O&wner"));
    QCOMPARE(child<QRadioButton>(&selector, "radioButtonLocal")->text(), QString("&Local"));
    QCOMPARE(child<QRadioButton>(&selector, "radioButtonDefault")->text(), QString("Leave &Default"));
    selector.show();
    grab(&selector, "ownership");
}

void tst_OwnerShip::constructionShowsMode_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("shown");
    QTest::newRow("owner") << "Owner" << "Owner";
    QTest::newRow("local") << "Local" << "Local";
    QTest::newRow("not entered") << "NotEntered" << "NotEntered";
    // Mode text is matched with case, so "owner" is not "Owner" and falls back to NotEntered, as
    // the empty text does.
    QTest::newRow("unknown text") << "owner" << "NotEntered";
    QTest::newRow("empty") << "" << "NotEntered";
}

void tst_OwnerShip::constructionShowsMode()
{
    QFETCH(QString, mode);
    QFETCH(QString, shown);
    // The number 2 has no effect on the display; it comes back as the first argument of Changed.
    OwnerShip selector(2, mode);
    QCOMPARE(shownMode(&selector), shown);

    // The mode the selector holds is the one shown: re-showing it reports it.
    QSignalSpy changed(&selector, SIGNAL(Changed(int,QString)));
    selector.ReSetDisplays();
    QCOMPARE(changed.count(), 1);
    // For the row "owner" the signal carries {2, "NotEntered"}: the unknown text is not kept. The
    // extra parentheses stop the macro from splitting the braced list at its comma.
    QCOMPARE(changed.at(0), (QVariantList{2, shown}));
}

void tst_OwnerShip::clickEmitsChanged_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("mode");
    QTest::newRow("owner to local") << "Owner" << "radioButtonLocal" << "Local";
    QTest::newRow("local to owner") << "Local" << "radioButtonOwner" << "Owner";
    QTest::newRow("owner to default") << "Owner" << "radioButtonDefault" << "NotEntered";
    // The button is already checked, so its toggled() signal would stay silent; the click must be
    // reported all the same.
    QTest::newRow("local again") << "Local" << "radioButtonLocal" << "Local";
}

void tst_OwnerShip::clickEmitsChanged()
{
    QFETCH(QString, start);
    QFETCH(QString, button);
    QFETCH(QString, mode);

    OwnerShip selector(7, start);
    // The spy starts after construction, so only the click is counted.
    QSignalSpy changed(&selector, SIGNAL(Changed(int,QString)));
    QVERIFY(clickButton(&selector, button));
    // Moving from one button to another changes the checked state of both, but must give one
    // signal and not two.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0), (QVariantList{7, mode}));
    QCOMPARE(shownMode(&selector), mode);
}

void tst_OwnerShip::newSelectonIsSilent_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("shown");
    QTest::newRow("owner") << "Owner" << "Owner";
    QTest::newRow("local") << "Local" << "Local";
    QTest::newRow("other text") << "Remote" << "NotEntered";
}

void tst_OwnerShip::newSelectonIsSilent()
{
    QFETCH(QString, mode);
    QFETCH(QString, shown);

    OwnerShip selector(1, "Local");
    QSignalSpy changed(&selector, SIGNAL(Changed(int,QString)));
    // The click leaves the selector on Owner, away from its start mode, so the row "local" has to
    // move the selection back.
    QVERIFY(clickButton(&selector, "radioButtonOwner")); // an operator's click first
    // Drops the signal of that click, so the count of 0 below speaks of NewSelecton alone.
    changed.clear();

    selector.NewSelecton(4, mode);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(shownMode(&selector), shown);

    // The selector now edits row 4 with the shown mode.
    selector.ReSetDisplays();
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0), (QVariantList{4, shown}));

    // A click must still emit after the silent change, now with row number 4 and no longer 1. In
    // the row "local" this button is already checked.
    QVERIFY(clickButton(&selector, "radioButtonLocal"));
    QCOMPARE(changed.count(), 2);
    QCOMPARE(changed.at(1), (QVariantList{4, QString("Local")}));
}

QTEST_MAIN(tst_OwnerShip)
#include "tst_ownership.moc"
