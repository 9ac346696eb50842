/*
 * Checks the write, read, notify and conversion behaviour of subscriptions that share a
 * publication by name. A table-driven test sends one write through one subscription and compares
 * the records and signals of two subscriptions, then the stored values. The other tests cover
 * single rules: clipped reads, writes from inside a handler, names with an owner suffix, values
 * that outlast their writer, initial values and retained values. Publications are found by name in
 * one registry, so each test uses names of its own to keep its values apart.
 */
#include <QSignalSpy>
#include <QtTest>

#include "globalsubscription.h"
#include "publicationregistration.h"
#include "recordingsubscription.h"
#include "residentsubscription.h"
#include "retain.h"
#include "subscription.h"

namespace {
// Passed as the source of most writes here; the expected notifications hold the same value, which
// proves that it arrives unchanged.
const QVariant tag(QStringLiteral("local"));

// Each element holds an int, which matters because the table test compares types as well as
// values.
ZentVArray ints(std::initializer_list<int> values)
{
    // Appending one by one keeps the order of the list; an empty list gives an empty array.
    ZentVArray out;
    for (int v : values)
        out.append(v);
    return out;
}

// Selects the call under test. UpdateValue and InsertVariant use only payload.at(0), so their rows
// need a payload of at least one value.
enum class Op { UpdateValue, UpdateArray, UpdateList, UpdateStrings, InsertVariant, InsertArray, Reset };
} // namespace
// QTest keeps column values in QVariant, so the enum must be a known metatype. The macro has to
// stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Op)

class tst_Subscription : public QObject
{
    Q_OBJECT
private slots:
    void writesNotifyEverySubscription_data();
    void writesNotifyEverySubscription();
    void signalsCarryNameAndUserData();
    void readsOutOfRange();
    void handlerMayWriteSamePublication();
    void ownerClaimSharesPublication();
    void valuesOutliveSubscription();
    void globalSubscriptionKeepsExistingValues();
    void residentSubscription();
    void conversions();
};

// Qt Test pairs this with the test of the same name without "_data" and runs that test once per
// row. Values in a row are streamed in the order of the columns, and their types must match
// exactly.
void tst_Subscription::writesNotifyEverySubscription_data()
{
    QTest::addColumn<Op>("op");
    QTest::addColumn<ZentVArray>("before");
    QTest::addColumn<ZentVArray>("payload");
    QTest::addColumn<int>("index");
    QTest::addColumn<ZentVArray>("after");
    // empty: no notification at all
    QTest::addColumn<QVector<Notification>>("expected");

    const ZentVArray three = ints({1, 2, 3});
    const ZentVArray none;
    // A notification is written as reset flag, index, count and tag. For example, upd(2, 2)
    // expects one update that starts at index 2 and covers two values.
    auto upd = [](int i, int c) { return QVector<Notification>{{false, i, c, tag}}; };
    // A reset is reported from index 0 with the new size as its count, so shrinking three values
    // to one expects count 1.
    auto rst = [](int size) { return QVector<Notification>{{true, 0, size, tag}}; };

    QTest::newRow("Update value") << Op::UpdateValue << three << ints({9}) << 1 << ints({1, 9, 3}) << upd(1, 1);
    // Writing at index 4 of a three-element array gives size 5. Index 3 was never written and
    // reads back as an invalid QVariant, and the notification covers only index 4.
    QTest::newRow("Update value past end grows")
        << Op::UpdateValue << three << ints({9}) << 4 << ZentVArray{1, 2, 3, QVariant(), 9} << upd(4, 1);
    // The write overlaps the end: 7 replaces the 3 at index 2, and 8 is appended at index 3.
    QTest::newRow("Update array") << Op::UpdateArray << three << ints({7, 8}) << 2 << ints({1, 2, 7, 8})
                                   << upd(2, 2);
    // Numbers are stored as plain bytes, anything else through QVariant:
    // every mix keeps each value with its type.
    QTest::newRow("Update array, numbers over texts and texts over numbers")
        << Op::UpdateArray << ZentVArray{1, QStringLiteral("a"), 2.5, QVariantList{1}, QChar('q')}
        << ZentVArray{QStringLiteral("x"), 7, QVariantList{2}, 3.5, true} << 0
        << ZentVArray{QStringLiteral("x"), 7, QVariantList{2}, 3.5, true} << upd(0, 5);
    QTest::newRow("Update array, every number type over another")
        << Op::UpdateArray << ZentVArray{true, 1, 2u, qlonglong(3), qulonglong(4), 5.5, QChar('z'), QVariant()}
        << ZentVArray{QChar('y'), 6.5, qulonglong(7), qlonglong(8), 9u, 10, false, 11} << 0
        << ZentVArray{QChar('y'), 6.5, qulonglong(7), qlonglong(8), 9u, 10, false, 11} << upd(0, 8);
    // An empty array still notifies, with count 0, while an empty list or string list below stays
    // silent. Code that listens must therefore accept a count of 0.
    QTest::newRow("Update empty array notifies count 0")
        << Op::UpdateArray << three << none << 1 << three << upd(1, 0);
    QTest::newRow("Update list") << Op::UpdateList << three << ints({5, 6}) << 0 << ints({5, 6, 3}) << upd(0, 2);
    QTest::newRow("Update empty list does nothing")
        << Op::UpdateList << three << none << 0 << three << QVector<Notification>();
    QTest::newRow("Update strings") << Op::UpdateStrings << three << ZentVArray{QStringLiteral("a")} << 3
                                    << ZentVArray{1, 2, 3, QStringLiteral("a")} << upd(3, 1);
    QTest::newRow("Update empty strings does nothing")
        << Op::UpdateStrings << three << none << 0 << three << QVector<Notification>();
    QTest::newRow("insertVariant") << Op::InsertVariant << three << ints({4}) << 0 << ints({4, 2, 3}) << upd(0, 1);
    QTest::newRow("insertArray") << Op::InsertArray << three << ints({4, 5, 6, 7}) << 0 << ints({4, 5, 6, 7})
                                 << upd(0, 4);
    QTest::newRow("ResetArray shrinks") << Op::Reset << three << ints({8}) << 0 << ints({8}) << rst(1);
    QTest::newRow("ResetArray empty") << Op::Reset << three << none << 0 << none << rst(0);
    // Index 32767 is the largest a qint16 can carry in the signals. The after column stays empty
    // here because the test checks the resulting size for this row instead.
    QTest::newRow("last index 32767") << Op::UpdateValue << none << ints({1}) << 32767 << ZentVArray() << upd(32767, 1);
    QTest::newRow("index past 32767 refused")
        << Op::UpdateValue << three << ints({1}) << 32768 << three << QVector<Notification>();
    QTest::newRow("negative index refused")
        << Op::InsertArray << three << ints({1}) << -1 << three << QVector<Notification>();
    // The start index is allowed, but two values from 32767 would end at 32768. The write is
    // refused as a whole, with no notification for a part of it.
    QTest::newRow("array running past 32767 refused")
        << Op::UpdateArray << three << ints({1, 2}) << 32767 << three << QVector<Notification>();
}

void tst_Subscription::writesNotifyEverySubscription()
{
    QFETCH(Op, op);
    QFETCH(ZentVArray, before);
    QFETCH(ZentVArray, payload);
    QFETCH(int, index);
    QFETCH(ZentVArray, after);
    QFETCH(QVector<Notification>, expected);

    // The row's name becomes part of the publication name, so no row starts with values or
    // subscribers of another.
    const QString name = QStringLiteral("Write.%1").arg(QTest::currentDataTag());
    RecordingSubscription writer(name);
    RecordingSubscription other(name);
    // Sets the starting contents. This reset notifies both subscriptions as well, so their records
    // are emptied before the call under test.
    writer.ResetArray(before, QVariant(QStringLiteral("init")));
    writer.take();
    other.take();
    // The spies are made after the initial reset and so count only what the tested write emits.
    QSignalSpy writerSpy(&writer, SIGNAL(SignalEventOccured(qint16, qint16, QVariant)));
    QSignalSpy otherSpy(&other, SIGNAL(SignalEventOccured(qint16,qint16,QVariant)));

    // Only the two insert calls return a result to check; the Update and ResetArray cases leave
    // this untouched.
    int result = -1;
    switch (op) {
    case Op::UpdateValue:
        writer.Update(payload.at(0), index, tag);
        break;
    case Op::UpdateArray:
        writer.Update(payload, index, tag);
        break;
    case Op::UpdateList:
        writer.Update(MemoryHeap::toZentList(payload), index, tag);
        break;
    case Op::UpdateStrings:
        writer.Update(MemoryHeap::toQStringList(payload), index, tag);
        break;
    case Op::InsertVariant:
        // Goes to the publication directly, not through the subscription. The result is the number
        // of values written: 1 when accepted, 0 when refused.
        result = writer.getPublication()->insertVariant(index, payload.at(0), tag);
        QCOMPARE(result, expected.isEmpty() ? 0 : 1);
        break;
    case Op::InsertArray:
        result = writer.getPublication()->insertArray(index, payload, tag);
        QCOMPARE(result, expected.isEmpty() ? 0 : payload.size());
        break;
    case Op::Reset:
        writer.ResetArray(payload, tag);
        break;
    }

    // The writer is notified of its own write just as the other subscription is. Comparing the
    // whole list also catches an extra or missing notification.
    QCOMPARE(writer.take(), expected);
    QCOMPARE(other.take(), expected);
    // SignalEventOccured is expected for updates only. A reset reaches the recorded notifications
    // but must leave both spies at 0.
    const bool isUpdate = !expected.isEmpty() && !expected.first().reset;
    QCOMPARE(writerSpy.count(), isUpdate ? 1 : 0);
    QCOMPARE(otherSpy.count(), isUpdate ? 1 : 0);
    if (isUpdate) {
        QCOMPARE(otherSpy.first().at(0).value<qint16>(), qint16(expected.first().index));
        QCOMPARE(otherSpy.first().at(1).value<qint16>(), qint16(expected.first().count));
        QCOMPARE(otherSpy.first().at(2), tag);
    }
    // Reads through the other subscription, so the values must have reached the shared publication
    // and not just the writer.
    if (index < 32767) {
        const ZentVArray stored = other.RequestAllValues(0);
        QCOMPARE(stored, after);
        // QVariant can treat numbers of different types as equal, such as 1 and 1.0, so the type
        // of each value is compared separately.
        for (int i = 0; i < after.size(); ++i)
            QCOMPARE(stored.at(i).userType(), after.at(i).userType());
    } else if (isUpdate)
        QCOMPARE(other.getSize(), 32768);
}

void tst_Subscription::signalsCarryNameAndUserData()
{
    Subscription a(QStringLiteral("Named.A"));
    Subscription b(QStringLiteral("Named.A"));
    // User data belongs to one subscription: b gets 42, while a on the same publication must stay
    // without any.
    b.setUserData(42);
    QSignalSpy named(&b, SIGNAL(SignalNamedEventOccured(QString, qint16, qint16, QVariant)));
    QSignalSpy user(&b, &Subscription::SignalUserDataEventOccured);
    a.Update(ints({1, 2}), 3, QVariant(QStringLiteral("browser")));
    QCOMPARE(named.count(), 1);
    QCOMPARE(named.first().at(0).toString(), QStringLiteral("Named.A"));
    QCOMPARE(named.first().at(1).value<qint16>(), qint16(3));
    QCOMPARE(named.first().at(2).value<qint16>(), qint16(2));
    QCOMPARE(named.first().at(3).toString(), QStringLiteral("browser"));
    QCOMPARE(user.count(), 1);
    QCOMPARE(user.first().at(0).toInt(), 42);
    QCOMPARE(b.userData().toInt(), 42);
    QVERIFY(!a.userData().isValid());
}

void tst_Subscription::readsOutOfRange()
{
    Subscription s(QStringLiteral("Reads"));
    s.Update(ints({10, 20, 30}), 0, tag);
    QCOMPARE(s.getSnglValue(2).toInt(), 30);
    QVERIFY(!s.getSnglValue(3).isValid());
    QVERIFY(!s.getSnglValue(-1).isValid());
    // Ten values are asked for from index 1 but only two exist, so the read is clipped to 20 and
    // 30. A start past the end gives an empty array.
    QCOMPARE(s.RequestValues(1, 10), ints({20, 30}));
    QCOMPARE(s.RequestValues(5, 2).size(), 0);
    QCOMPARE(s.RequestAllValues(1), ints({20, 30}));
    // On the heap itself a count of 0 means everything from the index on, not nothing.
    QCOMPARE(s.getMemoryHeap()->read(0, 0), ints({10, 20, 30}));
    QCOMPARE(s.getSize(), 3);
}

// The write at index 0 calls the handler, which writes 0 + 100 at index 1 before the outer Update
// returns. No event loop runs here, so calls can reach 2 only if delivery is direct. A
// non-recursive lock held during notification would hang this test.
void tst_Subscription::handlerMayWriteSamePublication()
{
    Subscription s(QStringLiteral("Reentrant"));
    int calls = 0;
    connect(&s, &Subscription::SignalEventOccured, this, [&](qint16 index, qint16, QVariant src) {
        ++calls;
        // Only the outer write carries "first". The nested write carries "second", which ends the
        // recursion after one level.
        if (src.toString() == QLatin1String("first"))
            s.Update(QVariant(index + 100), index + 1, QVariant(QStringLiteral("second")));
    });
    s.Update(QVariant(1), 0, QVariant(QStringLiteral("first")));
    QCOMPARE(calls, 2);
    QCOMPARE(s.RequestAllValues(0), ints({1, 100}));
}

void tst_Subscription::ownerClaimSharesPublication()
{
    RecordingSubscription owner(QStringLiteral("Shared.X[Owner]"));
    RecordingSubscription plain(QStringLiteral("Shared.X"));
    // The "[Owner]" suffix is not part of the publication's name, so both subscriptions meet on
    // "Shared.X". The suffix stays in text() and in the name that the owner's named signal
    // carries.
    QCOMPARE(owner.getPublication(), plain.getPublication());
    QCOMPARE(owner.text(), QStringLiteral("Shared.X[Owner]"));
    QCOMPARE(owner.publicationName(), QStringLiteral("Shared.X"));
    QSignalSpy named(&owner, &Subscription::SignalNamedEventOccured);
    plain.Update(QVariant(5), 0, tag);
    QCOMPARE(owner.getSnglValue(0).toInt(), 5);
    QCOMPARE(named.first().at(0).toString(), QStringLiteral("Shared.X[Owner]"));
    QVERIFY(GetAllPublicationNames().contains(QStringLiteral("Shared.X")));
    QVERIFY(!GetAllPublicationNames().contains(QStringLiteral("Shared.X[Owner]")));
}

void tst_Subscription::valuesOutliveSubscription()
{
    RecordingSubscription keeper(QStringLiteral("Outlive"));
    {
        Subscription once(QStringLiteral("Outlive"));
        once.Update(ints({3, 4}), 0, tag);
    }
    QCOMPARE(keeper.RequestAllValues(0), ints({3, 4}));
    // One Update of two values counts as one notification, not two.
    QCOMPARE(keeper.take().size(), 1);
    keeper.Update(QVariant(1), 0, tag); // the gone subscription is not called
    QCOMPARE(keeper.take().size(), 1);
}

void tst_Subscription::globalSubscriptionKeepsExistingValues()
{
    GlobalSubscription first(QStringLiteral("Alarms.Test"), QVariant(QStringLiteral("NULL")), nullptr, false);
    QCOMPARE(first.getSnglValue(0).toString(), QStringLiteral("NULL"));
    QVERIFY(GetCloudInstance()->isGlobal(QStringLiteral("Alarms.Test")));
    first.Update(QVariant(QStringLiteral("pump 3 tripped")), 0, tag);
    // The initial value applies only while the publication has none, so a second global
    // subscription must not overwrite the alarm text.
    GlobalSubscription second(QStringLiteral("Alarms.Test"), QVariant(QStringLiteral("NULL")), nullptr, false);
    QCOMPARE(second.getSnglValue(0).toString(), QStringLiteral("pump 3 tripped"));
}

namespace {
// Keeps retained values in a hash. The hash is public so that a test can put values in beforehand
// and look at what was stored.
class MemoryRetain : public Retain
{
public:
    bool HasRetained(const QString &name) override { return kept.contains(name); }
    ZentVArray Retrieve(const QString &name) override { return kept.value(name); }
    void Store(const QString &name, const ZentVArray &values) override { kept.insert(name, values); }
    void Remove(const QString &name) override { kept.remove(name); }
    QHash<QString, ZentVArray> kept;
};
} // namespace

void tst_Subscription::residentSubscription()
{
    MemoryRetain store;
    store.kept.insert(QStringLiteral("Resident.Kept"), ints({7, 8}));
    PublicationRegistration *registry = GetCloudInstance();
    registry->AddStorage(&store);

    // Nothing is retained under this name, so UseRetainedData falls back to the defaults given
    // below.
    ResidentSubscription fresh(QStringLiteral("Resident.Fresh"), QVariant(QStringLiteral("a setpoint")));
    QVERIFY(fresh.isResident());
    // Being resident is a property of the subscription: a plain one on the same publication
    // reports false.
    QVERIFY(!Subscription(QStringLiteral("Resident.Fresh")).isResident());
    ZentVArray defaults = ints({0, 0, 0});
    registry->UseRetainedData(&fresh, defaults);
    QCOMPARE(fresh.RequestAllValues(0), defaults);
    fresh.Update(QVariant(5), 1, tag);
    // Only index 1 was written, yet the store receives the whole array.
    QCOMPARE(store.kept.value(QStringLiteral("Resident.Fresh")), ints({0, 5, 0}));
    QCOMPARE(registry->GetAllDescriptors().value(QStringLiteral("Resident.Fresh")).toString(),
             QStringLiteral("a setpoint"));

    ResidentSubscription kept(QStringLiteral("Resident.Kept"), QVariant());
    // The retained 7 and 8 win over the default of a single 0.
    registry->UseRetainedData(&kept, QVariant(0));
    QCOMPARE(kept.RequestAllValues(0), ints({7, 8}));

    registry->UserRemoveRetention(&fresh);
    QVERIFY(!store.kept.contains(QStringLiteral("Resident.Fresh")));
    // Once retention is removed, a later write must not bring the entry back.
    fresh.Update(QVariant(9), 0, tag);
    QVERIFY(!store.kept.contains(QStringLiteral("Resident.Fresh")));
    // The store is local to this function and the registry is not, so it is detached before it
    // goes out of scope.
    registry->AddStorage(nullptr);
}

void tst_Subscription::conversions()
{
    const ZentVArray values{1, QStringLiteral("two"), 3.5};
    QCOMPARE(MemoryHeap::toQStringList(values), (QStringList{"1", "two", "3.5"}));
    QCOMPARE(MemoryHeap::toZentVArray(MemoryHeap::toZentList(values)), values);
    QCOMPARE(MemoryHeap::toZentVArray(QStringList{"a", "b"}).at(1).toString(), QStringLiteral("b"));
    ZentVArray source = ints({0, 1, 2, 3, 4});
    QCOMPARE(MemoryHeap::toOffest(source, 1, 3), ints({1, 2, 3}));
    // From index 4 only one value is left, so three requested give one; a start past the end gives
    // none.
    QCOMPARE(MemoryHeap::toOffest(source, 4, 3), ints({4}));
    QCOMPARE(MemoryHeap::toOffest(source, 9, 3).size(), 0);
    // A copy holds the same values with their types and owns them: numbers
    // are copied as plain bytes, texts and lists are shared as QVariant
    // shares them, whatever the copy held before.
    const ZentVArray mixed{1, QStringLiteral("two"), 3.5, QVariantList{4}, QChar('z'), QVariant(), qulonglong(5)};
    ZentVArray copy = mixed;
    // The targets start with nine values and with one, of other types at the same positions.
    // Assignment must therefore both shrink and grow, and replace texts by numbers and the
    // reverse.
    ZentVArray shorter{QStringLiteral("a"), 1, QStringLiteral("b"), 2, 3, 4, 5, QStringLiteral("c"), 6};
    shorter = mixed;
    ZentVArray longer{QStringLiteral("a")};
    longer = mixed;
    for (const ZentVArray *c : {&copy, &shorter, &longer}) {
        QCOMPARE(c->size(), mixed.size());
        for (int i = 0; i < mixed.size(); ++i) {
            QCOMPARE(c->at(i).userType(), mixed.at(i).userType());
            QCOMPARE(c->at(i), mixed.at(i));
        }
    }
    // Writing to the copy must leave its source alone, for a text as well as for a number.
    copy[1] = QStringLiteral("changed");
    copy[2] = 9.5;
    QCOMPARE(mixed.at(1).toString(), QStringLiteral("two"));
    QCOMPARE(mixed.at(2).toDouble(), 3.5);
    // 256 values stay in place, more move to the heap
    ZentVArray big(300);
    QCOMPARE(big.size(), 300);
    QCOMPARE(ZentVArray().capacity(), 256);
}

// Runs the tests with a QCoreApplication and no GUI. The moc file is included below because the
// Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(tst_Subscription)
#include "tst_subscription.moc"
