/*
 * Drives InputLength through its value field, length box and buttons, and checks what arrives in
 * the publication. Each test opens a Subscription to hold the values and a RecordingSubscription
 * to collect the notifications. One OK must give one notification with the start index, the length
 * and the tag "local"; Cancel must give none. Publications are found by name, so each test uses
 * names of its own.
 */
#include <QLineEdit>
#include <QSpinBox>
#include <QtTest>

#include "dialogdriver.h"
#include "inputlength.h"
#include "recordingsubscription.h"
#include "signalwaiter.h"
#include "subscription.h"
#include "widgettesthelpers.h"

using namespace veskortest;

namespace {
const QVariant localTag(QStringLiteral("local"));
}

class tst_InputLength : public QObject
{
    Q_OBJECT
private slots:
    void writesTypedValue_data();
    void writesTypedValue();
    void setDialogRetargets();
    void cancelWritesNothing();
    void lengthIsBounded();
};

// The value at index 0 decides how the typed text is stored. Beside an int, "12" becomes an int
// and "12.5" a double; beside a double, "4" becomes 4.0; beside a text, "12" stays text. An empty
// publication takes "12" as 12.0. The columns index and writtenAt differ for -1, which writes from
// 0.
void tst_InputLength::writesTypedValue_data()
{
    QTest::addColumn<QVariant>("current"); // value 0 before the edit; invalid: no values
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("writtenAt");
    QTest::addColumn<QVariant>("expected");

    QTest::newRow("int takes digits as int") << QVariant(7) << "12" << 5 << 3 << 5 << QVariant(12);
    QTest::newRow("negative int") << QVariant(7) << "-4" << 1 << 1 << 1 << QVariant(-4);
    QTest::newRow("point makes a double") << QVariant(7) << "12.5" << 5 << 1 << 5 << QVariant(12.5);
    QTest::newRow("letter keeps text") << QVariant(7) << "12a" << 2 << 2 << 2 << QVariant(QStringLiteral("12a"));
    QTest::newRow("empty publication") << QVariant() << "12" << 0 << 1 << 0 << QVariant(12.0);
    QTest::newRow("double takes digits as double") << QVariant(2.5) << "4" << 0 << 2 << 0 << QVariant(4.0);
    QTest::newRow("text takes digits as text") << QVariant(QStringLiteral("on")) << "12" << 1 << 1 << 1
                                               << QVariant(QStringLiteral("12"));
    QTest::newRow("index -1 writes from 0") << QVariant(7) << "3" << -1 << 2 << 0 << QVariant(3);
    // Text that is no number stays text: never a null value.
    QTest::newRow("lone minus") << QVariant(7) << "-" << 1 << 1 << 1 << QVariant(QStringLiteral("-"));
    QTest::newRow("empty field") << QVariant(7) << "" << 1 << 1 << 1 << QVariant(QStringLiteral(""));
    QTest::newRow("two points") << QVariant(7) << "1.2.3" << 1 << 1 << 1 << QVariant(QStringLiteral("1.2.3"));
}

void tst_InputLength::writesTypedValue()
{
    QFETCH(QVariant, current);
    QFETCH(QString, text);
    QFETCH(int, index);
    QFETCH(int, length);
    QFETCH(int, writtenAt);
    QFETCH(QVariant, expected);

    // The row's tag goes into the name, so each row starts with a fresh publication instead of the
    // values of the row before.
    const QString name = QStringLiteral("Input.") + QString::fromLatin1(QTest::currentDataTag());
    Subscription owner(name);
    if (current.isValid())
        owner.Update(current, 0, QVariant(QStringLiteral("init")));
    // The snapshot is the base for the expected values. The watcher is created after the first
    // write, so the one notification expected below is the dialog's.
    const ZentVArray before = owner.RequestAllValues(0);
    RecordingSubscription watcher(name);

    // The dialog is handed the text "old" whatever the publication holds. The field must show it,
    // but an int result proves that the stored value, not this one, picks the type.
    InputLength dialog(name, index, QVariant(QStringLiteral("old")), QStringLiteral("input at %1").arg(index));
    dialog.show();
    QCOMPARE(tarntest::field(&dialog, "lineEditValue").toString(), QStringLiteral("old"));
    QVERIFY(tarntest::setField(&dialog, "lineEditValue", text));
    QVERIFY(tarntest::setField(&dialog, "spinBoxLength", length));
    QVERIFY(tarntest::pressStandardButton(&dialog, QDialogButtonBox::Ok));
    QVERIFY(!dialog.isVisible());

    QCOMPARE(watcher.take(), (QVector<Notification>{{false, writtenAt, length, localTag}}));
    ZentVArray expectedValues = before;
    // A write beyond the end fills the gap with invalid values. With 7 at index 0, writing 12 at
    // index 5 with length 3 gives 8 values: 7, four invalid ones, then 12 three times.
    while (expectedValues.size() < writtenAt + length)
        expectedValues.append(QVariant());
    for (int i = writtenAt; i < writtenAt + length; ++i)
        expectedValues[i] = expected;
    const ZentVArray stored = valuesOf(name);
    QCOMPARE(describe(stored), describe(expectedValues));
    for (int i = writtenAt; i < writtenAt + length; ++i)
        QVERIFY(!stored.at(i).isNull());
}

// One dialog object can serve several publications: after setDialog() everything shown and written
// must belong to the new one.
void tst_InputLength::setDialogRetargets()
{
    Subscription first(QStringLiteral("Input.First")), second(QStringLiteral("Input.Second"));
    RecordingSubscription watchFirst(QStringLiteral("Input.First"));
    RecordingSubscription watchSecond(QStringLiteral("Input.Second"));
    InputLength dialog(QStringLiteral("Input.First"), 0, QVariant(1.5), QStringLiteral("input at 0"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("input at 0"));
    QCOMPARE(tarntest::field(&dialog, "lineEditValue").toString(), QStringLiteral("1.5"));
    QCOMPARE(tarntest::field(&dialog, "spinBoxLength").toInt(), 1);
    // Moved away from 1 so that the check after setDialog() shows the length being put back.
    tarntest::setField(&dialog, "spinBoxLength", 4);

    dialog.setDialog(QStringLiteral("Input.Second"), 3, QVariant(QStringLiteral("abc")), QStringLiteral("input at 3"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("input at 3"));
    QCOMPARE(tarntest::field(&dialog, "lineEditValue").toString(), QStringLiteral("abc"));
    QCOMPARE(tarntest::field(&dialog, "spinBoxLength").toInt(), 1);
    dialog.show();
    QVERIFY(tarntest::pressStandardButton(&dialog, QDialogButtonBox::Ok));

    // The first publication must stay untouched although the dialog was created for it.
    QVERIFY(watchFirst.take().isEmpty());
    QCOMPARE(watchSecond.take(), (QVector<Notification>{{false, 3, 1, localTag}}));
    QCOMPARE(second.getSnglValue(3), QVariant(QStringLiteral("abc")));
}

void tst_InputLength::cancelWritesNothing()
{
    Subscription owner(QStringLiteral("Input.Cancel"));
    RecordingSubscription watcher(QStringLiteral("Input.Cancel"));
    InputLength dialog(QStringLiteral("Input.Cancel"), 0, QVariant(1), QStringLiteral("input at 0"));
    dialog.show();
    tarntest::setField(&dialog, "lineEditValue", QStringLiteral("5"));
    QVERIFY(tarntest::pressStandardButton(&dialog, QDialogButtonBox::Cancel));
    QVERIFY(!dialog.isVisible());
    tarntest::settle();
    QVERIFY(watcher.take().isEmpty());
    // The publication must still be empty, not even filled up with invalid values.
    QCOMPARE(owner.getSize(), 0);
}

// The length box holds values to 1 through 32767: 0 becomes 1 and 100000 becomes 32767. The
// longest write must still arrive as a single notification.
void tst_InputLength::lengthIsBounded()
{
    Subscription owner(QStringLiteral("Input.Long"));
    RecordingSubscription watcher(QStringLiteral("Input.Long"));
    InputLength dialog(QStringLiteral("Input.Long"), 0, QVariant(1), QStringLiteral("input at 0"));
    auto *length = dialog.findChild<QSpinBox *>("spinBoxLength");
    length->setValue(0);
    QCOMPARE(length->value(), 1);
    length->setValue(100000);
    QCOMPARE(length->value(), 32767);
    dialog.show();
    tarntest::setField(&dialog, "lineEditValue", QStringLiteral("2"));
    QVERIFY(tarntest::pressStandardButton(&dialog, QDialogButtonBox::Ok));
    QCOMPARE(watcher.take(), (QVector<Notification>{{false, 0, 32767, localTag}}));
    QCOMPARE(owner.getSize(), 32767);
    // Index 32766 is the last of the 32767 values. The publication was empty, so "2" is stored as
    // a double.
    QCOMPARE(owner.getSnglValue(32766), QVariant(2.0));
}

QTEST_MAIN(tst_InputLength)
#include "tst_inputlength.moc"
