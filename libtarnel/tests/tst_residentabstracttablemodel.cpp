/*
 * Checks the table model that shows a Resident as rows with the key in column 0 and the values
 * after it. Edits stay in the model until save(), which folds the rows into a map by key, hands
 * them to the Resident if there is one and sends them with signal_save. In the other direction, a
 * change in the Resident rebuilds the model and drops unsaved edits, at once or, when made in
 * another thread, through the event loop of the model's thread.
 */
#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include "resident.h"
#include "residentabstracttablemodel.h"
#include "signalwaiter.h"

typedef QMap<QString, QList<QVariant>> Rows;

namespace {

// Rows "long" with 4 values and "short" with 2.
void fill(Resident &r)
{
    r.WriteHeaders({QStringLiteral("Key"), QStringLiteral("V1")});
    // "short" is written first, yet the map sorts by key, so "long" becomes model row 0 and
    // "short" row 1. The row numbers in the tests rest on this.
    r.WriteValues(QStringLiteral("short"), ZentList{1, 2});
    r.WriteValues(QStringLiteral("long"), ZentList{QStringLiteral("a"), QStringLiteral("b"), 3, 4});
}

QStringList keys(const QAbstractItemModel &m)
{
    QStringList out;
    for (int row = 0; row < m.rowCount(); ++row)
        out << m.index(row, 0).data().toString();
    return out;
}

} // namespace

class tst_ResidentAbstractTableModel : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void passesModelTester();
    void columnsFollowLongestRow();
    void setData_data();
    void setData();
    void headerData();
    void insertedRowsCollapseOnSave();
    void editedKeyLaterRowWins();
    void saveWithoutResident();
    void residentChangesDiscardEdits();
    void rowRangesOutsideTableAreRefused();
};

void tst_ResidentAbstractTableModel::initTestCase()
{
    // Registered under the spelled-out names, so that signal arguments declared with these types
    // can be recorded by a spy or queued between threads.
    qRegisterMetaType<QList<QString>>("QList<QString>");
    qRegisterMetaType<Rows>("QMap<QString,QList<QVariant>>");
}

void tst_ResidentAbstractTableModel::passesModelTester()
{
    Resident r;
    fill(r);
    ResidentAbstractTableModel model(&r, nullptr);
    // Follows the model's signals from here on and reports a test failure when they do not fit its
    // row and column counts, so the steps below are checked beyond their own comparisons.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy columnsInserted(&model, &QAbstractItemModel::columnsInserted);

    QVERIFY(model.insertRows(1, 2));
    QVERIFY(model.setData(model.index(0, 0), QStringLiteral("first")));
    QVERIFY(model.removeRows(0, 1));
    model.save();
    r.WriteValues(QStringLiteral("more"), ZentList{1, 2, 3, 4, 5, 6});
    // Six values and the key make seven columns. The rebuild happened during WriteValues(), since
    // both objects live in this thread.
    QCOMPARE(model.columnCount(), 7);
    model.slot_newDbx({QStringLiteral("H")}, Rows{{QStringLiteral("x"), {1}}});
    QCOMPARE(model.columnCount(), 2);
    Resident other;
    model.setDataBase(&other);
    QCOMPARE(model.rowCount(), 0);

    // A table whose rows hold no values still shows its key column.
    columnsInserted.clear();
    other.WriteValues(QStringLiteral("only key"), ZentList());
    QCOMPARE(model.columnCount(), 1);
    QCOMPARE(columnsInserted.count(), 1);
    // Arguments 1 and 2 are the first and last inserted column. Both are 0, so the empty table had
    // no column before and the key column was announced properly.
    QCOMPARE(columnsInserted.at(0).at(1).toInt(), 0);
    QCOMPARE(columnsInserted.at(0).at(2).toInt(), 0);

    // The earlier table no longer rebuilds the model.
    r.WriteValues(QStringLiteral("late"), ZentList{1});
    QCOMPARE(keys(model), QStringList{"only key"});
}

void tst_ResidentAbstractTableModel::columnsFollowLongestRow()
{
    Resident r;
    fill(r);
    ResidentAbstractTableModel model(&r, nullptr);
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.columnCount(), 5);
    QCOMPARE(keys(model), (QStringList{"long", "short"}));
    const QModelIndex shortRow = model.index(1, 0);
    QCOMPARE(model.index(1, 2).data(), QVariant(2));
    QVERIFY(model.flags(model.index(1, 2)) & Qt::ItemIsEditable);
    // "short" fills columns 0 to 2, while the four values of "long" widen the model to five. The
    // cells 3 and 4 exist without data and cannot be edited, so a row cannot get a gap.
    for (int col = 3; col < 5; ++col) {
        const QModelIndex cell = model.index(shortRow.row(), col);
        QVERIFY(!cell.data().isValid());
        QCOMPARE(model.flags(cell), Qt::ItemFlags(Qt::ItemIsEnabled));
    }
    QCOMPARE(model.index(0, 4).data(), QVariant(4));
    QVERIFY(!model.index(0, 1).data(Qt::EditRole).isValid());
    QCOMPARE(model.flags(QModelIndex()), Qt::ItemFlags());
}

void tst_ResidentAbstractTableModel::setData_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("role");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("key") << 1 << 0 << int(Qt::EditRole) << true;
    QTest::newRow("last value of short row") << 1 << 2 << int(Qt::EditRole) << true;
    QTest::newRow("past short row") << 1 << 3 << int(Qt::EditRole) << false;
    QTest::newRow("display role") << 0 << 1 << int(Qt::DisplayRole) << false;
    // The model has the rows 0 and 1, so index() gives an invalid index here, which setData() has
    // to refuse.
    QTest::newRow("no such row") << 2 << 0 << int(Qt::EditRole) << false;
}

void tst_ResidentAbstractTableModel::setData()
{
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(int, role);
    QFETCH(bool, accepted);
    Resident r;
    fill(r);
    ResidentAbstractTableModel model(&r, nullptr);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    const QModelIndex index = model.index(row, column);
    const QVariant before = index.data();
    QCOMPARE(model.setData(index, 42, role), accepted);
    QCOMPARE(changed.count(), accepted ? 1 : 0);
    if (accepted) {
        // Compared as text, so the check holds whether the cell keeps the number or a string.
        QCOMPARE(index.data().toString(), QStringLiteral("42"));
        QCOMPARE(changed.at(0).at(0).toModelIndex(), index);
    } else {
        QCOMPARE(index.data(), before);
    }
    QCOMPARE(r.ReadValueList(QStringLiteral("short")), (ZentList{1, 2})); // the table is untouched
}

void tst_ResidentAbstractTableModel::headerData()
{
    ResidentAbstractTableModel model(QList<QString>{QStringLiteral("Key"), QStringLiteral("Value")}, nullptr);
    // With no rows the model has the key column alone, though it was given two headers. The header
    // text comes from the list, not from the column count, so section 1 still has one.
    QCOMPARE(model.columnCount(), 1);
    QCOMPARE(model.headerData(1, Qt::Horizontal), QVariant(QStringLiteral("Value")));
    QVERIFY(!model.headerData(2, Qt::Horizontal).isValid());
    QVERIFY(!model.headerData(-1, Qt::Horizontal).isValid());
    QVERIFY(!model.headerData(0, Qt::Vertical).isValid());
    QVERIFY(!model.headerData(0, Qt::Horizontal, Qt::EditRole).isValid());
}

void tst_ResidentAbstractTableModel::insertedRowsCollapseOnSave()
{
    Resident r;
    fill(r);
    ResidentAbstractTableModel model(&r, nullptr);
    QVERIFY(model.insertRows(2, 2));
    // A new row starts with "." as key and as its one value. Row 2 equals the row count, which
    // means appending.
    QCOMPARE(keys(model), (QStringList{"long", "short", ".", "."}));
    QCOMPARE(model.index(3, 1).data(), QVariant(QStringLiteral(".")));
    model.save();
    // Both new rows have the key "." and fall together in the map, so four rows become three. The
    // model then shows the saved table in key order, with "." before the letters.
    QCOMPARE(keys(model), (QStringList{".", "long", "short"}));
    QCOMPARE(r.ReadDatabase().keys(), (QList<QString>{".", "long", "short"}));
    QCOMPARE(r.ReadValueList(QStringLiteral(".")), ZentList{QStringLiteral(".")});
}

void tst_ResidentAbstractTableModel::editedKeyLaterRowWins()
{
    Resident r;
    fill(r);
    ResidentAbstractTableModel model(&r, nullptr);
    QSignalSpy saved(&model, &ResidentAbstractTableModel::signal_save);
    // "short" (later in the model) renamed to "long".
    QVERIFY(model.setData(model.index(1, 0), QStringLiteral("long")));
    model.save();
    QCOMPARE(r.ReadDatabase().keys(), QList<QString>{"long"});
    // Rows enter the map from top to bottom, so model row 1 overwrites row 0 under the shared key.
    // The four values of the old "long" row are gone.
    QCOMPARE(r.ReadValueList(QStringLiteral("long")), (ZentList{1, 2}));
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(saved.count(), 1);
    QCOMPARE(saved.at(0).at(1).value<Rows>(), r.ReadDatabase());
}

void tst_ResidentAbstractTableModel::saveWithoutResident()
{
    const QList<QString> headers{QStringLiteral("Name"), QStringLiteral("Value")};
    ResidentAbstractTableModel model(headers, nullptr);
    QSignalSpy saved(&model, &ResidentAbstractTableModel::signal_save);
    QVERIFY(model.insertRows(0, 1));
    QVERIFY(model.setData(model.index(0, 0), QStringLiteral("k")));
    model.save();
    QCOMPARE(saved.count(), 1);
    QCOMPARE(saved.at(0).at(0).value<QList<QString>>(), headers);
    // The value is still the "." that insertRows() put there, as just the key was edited. With no
    // Resident to write to, signal_save is the way out for the data.
    QCOMPARE(saved.at(0).at(1).value<Rows>(), (Rows{{QStringLiteral("k"), {QStringLiteral(".")}}}));
    QCOMPARE(model.rowCount(), 1);

    ResidentAbstractTableModel bare;
    QCOMPARE(bare.rowCount(), 0);
    QCOMPARE(bare.columnCount(), 1);
}

void tst_ResidentAbstractTableModel::residentChangesDiscardEdits()
{
    Resident r;
    fill(r);
    ResidentAbstractTableModel model(&r, nullptr);
    QVERIFY(model.setData(model.index(0, 1), QStringLiteral("edited")));

    // Choosing a file does not rebuild the model.
    r.SetFileName(QString());
    QCOMPARE(model.index(0, 1).data(), QVariant(QStringLiteral("edited")));

    // A write from another thread rebuilds it later, in the model's thread.
    QScopedPointer<QThread> writer(
        QThread::create([&r] { r.WriteValues(QStringLiteral("new"), ZentList{7}); }));
    writer->start();
    QVERIFY(writer->wait(5000));
    // wait() ran no events, so the queued rebuild is still open and the model shows the old rows.
    // QTRY_COMPARE then runs the event loop until the third row appears.
    QCOMPARE(model.rowCount(), 2);
    QTRY_COMPARE(model.rowCount(), 3);
    // The rebuild took the stored value again, so the unsaved "edited" is lost.
    QCOMPARE(model.index(0, 1).data(), QVariant(QStringLiteral("a")));
    QCOMPARE(keys(model), (QStringList{"long", "new", "short"}));
}

void tst_ResidentAbstractTableModel::rowRangesOutsideTableAreRefused()
{
    Resident r;
    fill(r);
    ResidentAbstractTableModel model(&r, nullptr);
    // With two rows, removing two from row 1 would reach past the end. A range that fits in part
    // is refused as a whole, and a count of 0 is refused too. For inserting, 2 is the last
    // position allowed, so 3 is out.
    QVERIFY(!model.removeRows(1, 2));
    QVERIFY(!model.removeRows(-1, 1));
    QVERIFY(!model.removeRows(0, 0));
    QVERIFY(!model.insertRows(3, 1));
    QVERIFY(!model.insertRows(0, 0));
    QCOMPARE(model.rowCount(), 2);
    QVERIFY(model.removeRows(0, 2));
    QCOMPARE(model.rowCount(), 0);
}

QTEST_GUILESS_MAIN(tst_ResidentAbstractTableModel)
#include "tst_residentabstracttablemodel.moc"
