// The binding of one publication to a push button, a check box, a line edit,
// an LCD number or no widget: what each publishes, shows and does when a peer
// link comes up.
#include "interfaceexchange.h"
#include "recordingsubscription.h"

#include <QCheckBox>
#include <QLCDNumber>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <memory>

namespace {

// The widget a binding is made on; None uses the constructor that takes no widget. It is also the
// first column of the data tables.
enum class Kind { None, Button, Box, Line, Lcd };

// The widgets of one binding and a second writer ("another program").
struct Fixture
{
    // The second subscription on the name exists before the binding does, because members are made
    // in declaration order. All four widgets are made for every kind but only the chosen one is
    // bound, so a test can check that the others stay untouched.
    explicit Fixture(Kind kind, const QString &name) : other(name)
    {
        // This text is the binding's value until something is written.
        const QVariant text(QStringLiteral("Descriptive text"));
        switch (kind) {
        case Kind::None:
            binding.reset(new Attached<InterfaceExchange>(name, text, nullptr));
            break;
        case Kind::Button:
            binding.reset(new Attached<InterfaceExchange>(&button, name, text, nullptr));
            break;
        case Kind::Box:
            binding.reset(new Attached<InterfaceExchange>(&box, name, text, nullptr));
            break;
        case Kind::Line:
            binding.reset(new Attached<InterfaceExchange>(&line, name, text, nullptr));
            break;
        case Kind::Lcd:
            binding.reset(new Attached<InterfaceExchange>(&lcd, name, text, nullptr));
            break;
        }
    }

    QPushButton button;
    QCheckBox box;
    QLineEdit line;
    QLCDNumber lcd{10};
    Subscription other;
    // Declared last and so destroyed first, while the widget it is bound to and the other
    // subscription still exist.
    std::unique_ptr<InterfaceExchange> binding;
};

// Counts up and is not reset, so each data row gets a name of its own (ix.Name1, ix.Name2) and
// cannot meet values left by an earlier row.
int g_names = 0;
QString freshName()
{
    return QStringLiteral("ix.Name%1").arg(++g_names);
}

// The source a binding gives for its own writes. The second writer signs as "browser", so a
// notification tells who wrote.
const QVariant Local(QStringLiteral("local"));

} // namespace

// QFETCH and addColumn carry the kind in a QVariant, which needs the enum known to the meta-type
// system.
Q_DECLARE_METATYPE(Kind)

class tst_InterfaceExchange : public QObject
{
    Q_OBJECT
private slots:
    void widgetShowsIndexZero_data();
    void widgetShowsIndexZero();
    void operatorActions_data();
    void operatorActions();
    void peerConnect_data();
    void peerConnect();
    void localCipOnlyWithCheckBox_data();
    void localCipOnlyWithCheckBox();
    void emptyPublicationReadsAsZero();
    void deletedBindingLeavesWidget();
};

// The rows cover the conversion to what a widget can hold: 3.25 checks a box because it is not
// zero, and the int 24 reads back from an LCD as the double 24.0.
void tst_InterfaceExchange::widgetShowsIndexZero_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QVariant>("written");
    QTest::addColumn<QVariant>("shown");

    QTest::newRow("box true") << Kind::Box << QVariant(true) << QVariant(true);
    QTest::newRow("box int 0") << Kind::Box << QVariant(0) << QVariant(false);
    QTest::newRow("box number") << Kind::Box << QVariant(3.25) << QVariant(true);
    QTest::newRow("lcd double") << Kind::Lcd << QVariant(3.25) << QVariant(3.25);
    QTest::newRow("lcd int") << Kind::Lcd << QVariant(24) << QVariant(24.0);
    QTest::newRow("line number") << Kind::Line << QVariant(3.25) << QVariant(QStringLiteral("3.25"));
    QTest::newRow("line text") << Kind::Line << QVariant(QStringLiteral("abc")) << QVariant(QStringLiteral("abc"));
}

void tst_InterfaceExchange::widgetShowsIndexZero()
{
    QFETCH(Kind, kind);
    QFETCH(QVariant, written);
    QFETCH(QVariant, shown);
    Fixture f(kind, freshName());
    // Reads the bound widget in its own type; only box, LCD and line edit occur in the rows.
    auto current = [&]() -> QVariant {
        if (kind == Kind::Box)
            return f.box.isChecked();
        if (kind == Kind::Lcd)
            return f.lcd.value();
        return f.line.text();
    };

    // Another program writes index 0 and a value behind it.
    f.other.Update(ZentVArray{written, QVariant(QStringLiteral("behind"))}, 0, QVariant(QStringLiteral("browser")));
    QCOMPARE(current(), shown);

    // A change at another index shows index 0 again, not the changed value.
    if (kind == Kind::Box)
        f.box.setChecked(!f.box.isChecked());
    else if (kind == Kind::Lcd)
        f.lcd.display(-1);
    else
        f.line.setText(QStringLiteral("stale"));
    // Index 5 lies behind the two values written before. A binding that showed the changed value
    // would turn the 3.25 of the LCD into 0, and one that ignored the event would leave the widget
    // stale.
    f.other.Update(QVariant(0), 5, QVariant(QStringLiteral("browser")));
    QCOMPARE(current(), shown);
}

void tst_InterfaceExchange::operatorActions_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QVariant>("published");  // written by another program first
    QTest::addColumn<bool>("boxSilently");    // the box set without the binding knowing
    QTest::addColumn<QVariant>("expected");   // the one write, or invalid for none

    QTest::newRow("button writes int 1") << Kind::Button << QVariant(0) << false << QVariant(1);
    QTest::newRow("box checks, published false") << Kind::Box << QVariant(false) << false << QVariant(true);
    QTest::newRow("box unchecks, published true") << Kind::Box << QVariant(true) << false << QVariant(false);
    // The box shows unchecked while true is published: a click makes them
    // equal and writes nothing.
    QTest::newRow("box click equal to published") << Kind::Box << QVariant(true) << true << QVariant();
    // The published int 7 is replaced by the text as typed, a QString and not a number.
    QTest::newRow("line Enter writes text") << Kind::Line << QVariant(7) << false << QVariant(QStringLiteral("12.5"));
}

void tst_InterfaceExchange::operatorActions()
{
    QFETCH(Kind, kind);
    QFETCH(QVariant, published);
    QFETCH(bool, boxSilently);
    QFETCH(QVariant, expected);
    const QString name = freshName();
    Fixture f(kind, name);
    f.other.Update(published, 0, QVariant(QStringLiteral("browser")));
    // Turns the box against the published value: with true published it becomes unchecked, and the
    // later click brings it back to true.
    if (boxSilently)
        f.box.setChecked(!published.toBool());
    // Made after the preparation, so that it records the operator's action alone.
    RecordingSubscription recorder(name);

    switch (kind) {
    case Kind::Button:
        f.button.click();
        break;
    case Kind::Box:
        f.box.click();
        break;
    case Kind::Line:
        f.line.setText(QStringLiteral("12.5"));
        // Setting the text and pressing Enter together must give a single notification, which is
        // checked below.
        QTest::keyClick(&f.line, Qt::Key_Return);
        break;
    default:
        QFAIL("no action for this kind");
    }

    const QVector<Notification> seen = recorder.take();
    // No write may be seen, and the value of the other program must still stand.
    if (!expected.isValid()) {
        QVERIFY(seen.isEmpty());
        QCOMPARE(f.binding->getValue(), published);
        return;
    }
    QCOMPARE(seen, (QVector<Notification>{{false, 0, 1, Local}}));
    const QVariant value = f.binding->getValue();
    // QVariant can compare equal across numeric types, so an int 1 could pass for true; the type
    // is therefore compared separately.
    QCOMPARE(value.userType(), expected.userType());
    QCOMPARE(value, expected);
}

void tst_InterfaceExchange::peerConnect_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<ZentVArray>("content");
    QTest::addColumn<QVariant>("expected");  // written at index 0, invalid: nothing
    QTest::addColumn<ZentVArray>("after");

    // Holds 6.5 to 37.5. Only index 0 is written again on connecting, and the other 31 values must
    // come through unchanged.
    ZentVArray adcs(32);
    for (int i = 0; i < adcs.size(); ++i)
        adcs[i] = 6.5 + i;
    // A press left at 1 is taken back to 0 on connecting instead of being repeated to the new
    // peer.
    QTest::newRow("button with a pending press") << Kind::Button << ZentVArray{1} << QVariant(0) << ZentVArray{0};
    QTest::newRow("unchecked box") << Kind::Box << ZentVArray{QVariant(false)} << QVariant(false)
                                   << ZentVArray{QVariant(false)};
    QTest::newRow("checked box") << Kind::Box << ZentVArray{QVariant(true)} << QVariant(true)
                                 << ZentVArray{QVariant(true)};
    QTest::newRow("array without widget") << Kind::None << adcs << QVariant(6.5) << adcs;
    QTest::newRow("line edit") << Kind::Line << ZentVArray{QStringLiteral("abc"), 2} << QVariant(QStringLiteral("abc"))
                               << ZentVArray{QStringLiteral("abc"), 2};
    // With no value at index 0 there is nothing to send, so no notification is expected.
    QTest::newRow("empty publication") << Kind::Lcd << ZentVArray{} << QVariant() << ZentVArray{};
}

void tst_InterfaceExchange::peerConnect()
{
    QFETCH(Kind, kind);
    QFETCH(ZentVArray, content);
    QFETCH(QVariant, expected);
    QFETCH(ZentVArray, after);
    const QString name = freshName();
    Fixture f(kind, name);
    // Replaces the whole content, including the descriptive text, so that the array is exactly
    // that of the row.
    f.other.ResetArray(content, QVariant(QStringLiteral("browser")));
    if (kind == Kind::Box) {
        f.box.setChecked(content.value(0).toBool());
        // An unchecked box that is not checkable becomes checkable.
        if (!f.box.isChecked())
            f.box.setCheckable(false);
    }
    RecordingSubscription recorder(name);

    // The peer links run this on every subscription of a global name.
    f.binding->getPublication()->peerConnected();

    const QVector<Notification> seen = recorder.take();
    if (!expected.isValid()) {
        QVERIFY(seen.isEmpty());
    } else {
        // One write is expected even where the value stays the same, as with the unchecked box:
        // false over false still raises a notification.
        QCOMPARE(seen, (QVector<Notification>{{false, 0, 1, Local}}));
        QCOMPARE(f.binding->getValue().userType(), expected.userType());
        QCOMPARE(f.binding->getValue(), expected);
    }
    // Compares the whole array, which shows that nothing behind index 0 was changed, added or
    // dropped.
    QCOMPARE(f.binding->RequestAllValues(0), after);
    if (kind == Kind::Box)
        QVERIFY(f.box.isCheckable());
}

void tst_InterfaceExchange::localCipOnlyWithCheckBox_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::newRow("box") << Kind::Box;
    QTest::newRow("button") << Kind::Button;
    QTest::newRow("line") << Kind::Line;
    QTest::newRow("lcd") << Kind::Lcd;
    QTest::newRow("none") << Kind::None;
}

void tst_InterfaceExchange::localCipOnlyWithCheckBox()
{
    QFETCH(Kind, kind);
    const QString name = freshName();
    Fixture f(kind, name);
    // Qt ignores setChecked() on a button that is not checkable, so the slot has to make the box
    // checkable before it checks it. For the other kinds this box is not bound and has to stay as
    // it is.
    f.box.setCheckable(false);
    RecordingSubscription recorder(name);

    f.binding->SlotLocalCIP(true);

    if (kind != Kind::Box) {
        QVERIFY(recorder.take().isEmpty());
        QVERIFY(!f.box.isChecked());
        return;
    }
    QVERIFY(f.box.isCheckable());
    QVERIFY(f.box.isChecked());
    QCOMPARE(recorder.take(), (QVector<Notification>{{false, 0, 1, Local}}));
    // The box state is published as a bool, not as the int a button writes.
    QCOMPARE(f.binding->getValue(), QVariant(true));
    QCOMPARE(f.binding->getValue().userType(), int(QMetaType::Bool));

    f.binding->SlotLocalCIP(false);
    QVERIFY(!f.box.isChecked());
    QCOMPARE(f.binding->getValue(), QVariant(false));
}

void tst_InterfaceExchange::emptyPublicationReadsAsZero()
{
    Fixture f(Kind::Lcd, freshName());
    QCOMPARE(f.binding->getValue(), QVariant(QStringLiteral("Descriptive text")));
    f.other.ResetArray(ZentVArray{}, QVariant(QStringLiteral("browser")));
    // An empty array reads as the int 0 and not as an invalid QVariant, so callers can convert the
    // result without a check.
    QCOMPARE(f.binding->getValue().userType(), int(QMetaType::Int));
    QCOMPARE(f.binding->getValue(), QVariant(0));
}

void tst_InterfaceExchange::deletedBindingLeavesWidget()
{
    const QString name = freshName();
    Fixture f(Kind::Box, name);
    // The binding goes while the box lives on; its connections to the box and to the publication
    // must end with it.
    f.binding.reset();
    RecordingSubscription recorder(name);
    f.box.setCheckable(true);
    f.box.click();
    QVERIFY(f.box.isChecked());
    // The click changed the box but reached no publication.
    QVERIFY(recorder.take().isEmpty());
    // Nor does the box follow the publication any more.
    recorder.Update(QVariant(false), 0, QVariant(QStringLiteral("browser")));
    QVERIFY(f.box.isChecked());
}

QTEST_MAIN(tst_InterfaceExchange)
#include "tst_interfaceexchange.moc"
