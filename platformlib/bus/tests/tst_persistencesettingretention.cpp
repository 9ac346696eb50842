/*
 * Tests the file-backed store of retained values: what it writes, what it reads back, and what it
 * does when its file is damaged or the disk is full. Values go in through Store, stay in memory
 * until a delayed write, a flush or the end of the store, and are then read by a second instance
 * on the same folder, which plays the restarted program. Types are compared as well as values. The
 * heavier tests use helper processes that quit or are killed in the middle of writing, and a file
 * system that is filled on purpose.
 */
#include <QSignalSpy>
#include <QtTest>

#include <csignal>

#include "fullfilesystem.h"
#include "peerprocess.h"
#include "persistencesettingretention.h"
#include "publicationregistration.h"
#include "residentsubscription.h"
#include "tempdir.h"

namespace {
// Serves as the file name as it stands, with no suffix added; the damaged-file test writes its
// content under this very name.
const QString StoreName = QStringLiteral("Test.Retension");

// The blanks only group the digits for the reader and are dropped before the conversion.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// Gives an empty array when the file cannot be opened, so a caller comparing two results has to
// make sure that the first one is not empty.
QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The texts written into "Errors" while it lives.
class ErrorTexts
{
public:
    // The slot reads the text from the subscription's own content, not from the signal's
    // arguments. It captures this, so the object has to stay where it was made.
    ErrorTexts()
    {
        QObject::connect(&m_errors, &Subscription::SignalEventOccured,
                         [this](qint16, qint16, QVariant) { texts << m_errors.getSnglValue(0).toString(); });
    }
    // Declared before m_errors on purpose: members are destroyed in reverse order, so the
    // subscription that feeds this list is gone before the list is.
    QStringList texts;

private:
    Subscription m_errors{QStringLiteral("Errors")};
};
} // namespace

class tst_PersistenceSettingRetention : public QObject
{
    Q_OBJECT
private slots:
    void valuesKeepTheirTypes_data();
    void valuesKeepTheirTypes();
    void namesDifferingInSlashesKeepTheirOwnSlots();
    void fileForm();
    void damagedFileIsNotUsed_data();
    void damagedFileIsNotUsed();
    void fileStaysInItsDirectory();
    void writesAreGathered();
    void residentNamesTakeRetainedValuesOrDefaults();
    void restartKeepsTypes();
    void killDuringWritesLeavesReadableStore();
    void fullDiskKeepsStoreAndTellsOnce_data();
    void fullDiskKeepsStoreAndTellsOnce();
};

void tst_PersistenceSettingRetention::valuesKeepTheirTypes_data()
{
    QTest::addColumn<ZentVArray>("values");
    QTest::newRow("int") << ZentVArray{42};
    QTest::newRow("double") << ZentVArray{2.5};
    QTest::newRow("string") << ZentVArray{QStringLiteral("abc")};
    QTest::newRow("bool") << ZentVArray{true};
    // The invalid QVariant in the middle has to keep its place, or the values after it would move
    // up by one.
    QTest::newRow("mixed with a gap") << ZentVArray{1, QVariant(), 3.0, QStringLiteral("\u00e9")};
    QTest::newRow("empty") << ZentVArray();
    QTest::newRow("date") << ZentVArray{QDate(2024, 1, 2)};
    QTest::newRow("time") << ZentVArray{QTime(3, 4, 5, 6)};
    // One date-time for each way of stating the zone: UTC, local time, and a fixed offset of 3600
    // seconds, which is one hour east of UTC.
    QTest::newRow("date-time") << ZentVArray{QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5, 6), Qt::UTC),
                                             QDateTime(QDate(2024, 7, 1), QTime(12, 0), Qt::LocalTime),
                                             QDateTime(QDate(2024, 7, 1), QTime(12, 0), Qt::OffsetFromUTC, 3600)};
    QTest::newRow("string list") << ZentVArray{QStringList{"a", "", "c"}};
    // The size is given because the first byte is zero; without it the array would be taken as a C
    // string and end up empty.
    QTest::newRow("byte array") << ZentVArray{QByteArray("\x00\xff", 2)};
    // Narrow number types, which would come back as int and double if the file kept only the wider
    // ones.
    QTest::newRow("short and float") << ZentVArray{QVariant::fromValue<qint16>(-3), QVariant(1.5f)};
    QTest::newRow("list and map") << ZentVArray{QVariantList{1, QStringLiteral("x")},
                                                QVariantMap{{QStringLiteral("k"), 2.5}}};
}

// The store is not flushed here: leaving the block has to be enough to get the value onto the
// disk. The second instance then starts from the file alone.
void tst_PersistenceSettingRetention::valuesKeepTheirTypes()
{
    QFETCH(ZentVArray, values);
    tarntest::TempDir dir;
    {
        PersistenceSettingRetention store(StoreName, dir.path());
        store.Store(QStringLiteral("Name"), values);
    }
    PersistenceSettingRetention again(StoreName, dir.path());
    // This holds for the "empty" row too: an empty array is a retained value, not the same as
    // none.
    QVERIFY(again.HasRetained(QStringLiteral("Name")));
    const ZentVArray back = again.Retrieve(QStringLiteral("Name"));
    QCOMPARE(back, values);
    // Equality of QVariants converts between number types, so 1.5f equals 1.5 and the comparison
    // above would miss a changed type. The types are therefore compared one by one.
    for (int i = 0; i < values.size(); ++i)
        QCOMPARE(back.at(i).userType(), values.at(i).userType());
}

void tst_PersistenceSettingRetention::namesDifferingInSlashesKeepTheirOwnSlots()
{
    tarntest::TempDir dir;
    // Six spellings that key handling with path rules would merge; QSettings, for one, reads
    // "a//b" and "/a/b" as "a/b". Each is stored with its index, so two names sharing a slot would
    // show up as a wrong number.
    const QStringList names{"a/b", "a//b", "/a/b", "//a/b", "a\\b", "a.b"};
    {
        PersistenceSettingRetention store(StoreName, dir.path());
        for (int i = 0; i < names.size(); ++i)
            store.Store(names.at(i), ZentVArray{i});
    }
    PersistenceSettingRetention again(StoreName, dir.path());
    for (int i = 0; i < names.size(); ++i)
        QCOMPARE(again.Retrieve(names.at(i)), ZentVArray{i});
    // Storing "a/b" does not create a parent entry "a".
    QVERIFY(!again.HasRetained(QStringLiteral("a")));
}

// Pins the bytes of the file, not just the round trip, so a change that encode and decode both
// follow still fails here. Files already on disk depend on this form.
void tst_PersistenceSettingRetention::fileForm()
{
    QHash<QString, ZentVArray> values;
    values.insert(QStringLiteral("b"), ZentVArray{2.5, QStringLiteral("x")});
    values.insert(QStringLiteral("a"), ZentVArray{1});
    // Version 2: values in the typed value encoding (docs/valuestream.md).
    const QByteArray golden = hex("54524e52 0002 00000002"
                                  " 00000001 61 0001 02 00000001"
                                  " 00000001 62 0002 06 4004000000000000 14 00000002 0078");
    // QHash has no fixed order of iteration, so this comparison can hold run after run only
    // because encode puts the entries in an order of its own.
    QCOMPARE(PersistenceSettingRetention::encode(values).toHex(' '), golden.toHex(' '));
    QHash<QString, ZentVArray> back;
    QVERIFY(PersistenceSettingRetention::decode(golden, back));
    QCOMPARE(back, values);

    // A file of version 1 (the values as the peer links of that time carried
    // them) is still read, with the types it could hold.
    const QByteArray version1 = hex("54524e52 0001 00000003"
                                    " 00000001 61 0001 02 00000001"
                                    " 00000001 62 0002 06 4004000000000000 08 00000001 78"
                                    " 00000001 63 0005 00 01 01 03 00000007 07 3fc00000 09 00000002 00ff");
    // The older content has a third entry, so the expectation grows by it: a gap, a bool, an
    // unsigned number, a float and raw bytes.
    values.insert(QStringLiteral("c"), ZentVArray{QVariant(), true, 7u, 1.5f, QByteArray("\x00\xff", 2)});
    // Emptied so that nothing left from the first decode can help the next comparison to hold.
    back.clear();
    QString why;
    QVERIFY2(PersistenceSettingRetention::decode(version1, back, &why), qPrintable(why));
    QCOMPARE(back, values);
    // As above, equality alone would let 7u come back as a signed 7, so the types are checked too.
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        for (int i = 0; i < it.value().size(); ++i)
            QCOMPARE(back.value(it.key()).at(i).userType(), it.value().at(i).userType());
}

void tst_PersistenceSettingRetention::damagedFileIsNotUsed_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("text") << QByteArray("[General]\nx=1\n");
    QTest::newRow("cut short") << hex("54524e52 0001 00000002 00000001 61 0001 02 00000001");
    // This row and the next claim far more entries, or a far longer name, than the few bytes
    // behind them can hold.
    QTest::newRow("huge count") << hex("54524e52 0001 ffffffff 00000001 61 0001 02");
    QTest::newRow("huge name") << hex("54524e52 0001 00000001 7fffffff 61");
    QTest::newRow("version 2 cut short") << hex("54524e52 0002 00000001 00000001 61 0001 14 00000004 0041");
    QTest::newRow("version 2 unknown type") << hex("54524e52 0002 00000001 00000001 61 0001 63");
    // A sound store without entries, followed by one byte too many: content counts as valid only
    // when it is used up to its end.
    QTest::newRow("trailing bytes") << hex("54524e52 0002 00000000 00");
    // Versions 1 and 2 are read; a higher number is refused even though nothing else is wrong with
    // the content.
    QTest::newRow("other version") << hex("54524e52 0003 00000000");
}

void tst_PersistenceSettingRetention::damagedFileIsNotUsed()
{
    QFETCH(QByteArray, content);
    tarntest::TempDir dir;
    dir.write(StoreName, content);
    PersistenceSettingRetention store(StoreName, dir.path());
    // Some rows hold readable data for "a" before the damage starts. That is not taken either: a
    // file counts as a whole or not at all.
    QVERIFY(!store.HasRetained(QStringLiteral("a")));
    // It is replaced by a sound file at the next write.
    store.Store(QStringLiteral("a"), ZentVArray{7});
    QVERIFY(store.flush());
    PersistenceSettingRetention again(StoreName, dir.path());
    QCOMPARE(again.Retrieve(QStringLiteral("a")), ZentVArray{7});
}

void tst_PersistenceSettingRetention::fileStaysInItsDirectory()
{
    tarntest::TempDir dir;
    PersistenceSettingRetention store(QStringLiteral("../../x/evil"), dir.path());
    // The folder parts of the store name are dropped, so "../../x/evil" still ends up directly in
    // the given folder.
    QCOMPARE(QFileInfo(store.fileName()).absolutePath(), QFileInfo(dir.path()).absoluteFilePath());
    PersistenceSettingRetention::setDefaultDirectory(dir.path());
    // An empty folder argument means the default directory set one line earlier.
    PersistenceSettingRetention named(QStringLiteral("Ostrel.Retension"), QString());
    QCOMPARE(named.fileName(), QDir(dir.path()).filePath(QStringLiteral("Ostrel.Retension")));
    // The default is static and would otherwise stay in force for the tests after this one,
    // pointing at a folder of this test.
    PersistenceSettingRetention::setDefaultDirectory(QString());
    // The file is its owner's alone.
    named.Store(QStringLiteral("A"), ZentVArray{1});
    QVERIFY(named.flush());
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther
                                            | QFileDevice::WriteOther;
    QVERIFY(QFile::permissions(named.fileName()) & QFileDevice::ReadOwner);
    // Only the group and other bits are masked out and must be zero; the owner's right to read is
    // checked apart, so a file with no rights at all does not pass.
    QCOMPARE(QFile::permissions(named.fileName()) & others, QFileDevice::Permissions());
}

void tst_PersistenceSettingRetention::writesAreGathered()
{
    tarntest::TempDir dir;
    PersistenceSettingRetention store(StoreName, dir.path());
    // The loop does not return to the event loop, so a write that waits for a delay cannot start
    // before all 1000 values are in.
    for (int i = 0; i < 1000; ++i)
        store.Store(QStringLiteral("Fast"), ZentVArray{i});
    // Nothing written yet: one write follows after the delay.
    QVERIFY(!QFile::exists(store.fileName()));
    QVERIFY(tarntest::waitUntil([&] { return QFile::exists(store.fileName()); }, 2000));
    // The one write took every change (the file is replaced whole, so it is
    // complete the moment it exists).
    PersistenceSettingRetention reader(StoreName, dir.path());
    // 999 is the last value of the loop; a smaller one would mean that the write had missed later
    // changes.
    QCOMPARE(reader.Retrieve(QStringLiteral("Fast")), ZentVArray{999});
}

void tst_PersistenceSettingRetention::residentNamesTakeRetainedValuesOrDefaults()
{
    tarntest::TempDir dir;
    PublicationRegistration *registry = InitCloudInstance(nullptr);
    PersistenceSettingRetention store(StoreName, dir.path());
    // The registry is the one of the process and keeps using this store until another call
    // replaces it, which is why the test ends with AddStorage(nullptr) while the store still
    // exists.
    registry->AddStorage(&store);
    {
        ResidentSubscription r(QStringLiteral("Res.A"), QVariant(), nullptr);
        // Nothing is retained under this name yet, so the default 5 becomes the content.
        registry->UseRetainedData(&r, QVariant(5));
        QCOMPARE(r.getSnglValue(0), QVariant(5));
        r.Update(QVariant(6), 0, QVariant(QStringLiteral("local")));
        // An update reaches the store's memory at once; no flush is needed for Retrieve to see it.
        QCOMPARE(store.Retrieve(QStringLiteral("Res.A")), ZentVArray{6});
        // Removes the kept value and also ends the retention: the update to 7 below is no longer
        // stored.
        registry->UserRemoveRetention(&r);
        QVERIFY(!store.HasRetained(QStringLiteral("Res.A")));
        r.Update(QVariant(7), 0, QVariant(QStringLiteral("local")));
        QVERIFY(!store.HasRetained(QStringLiteral("Res.A")));
    }
    {
        ResidentSubscription r(QStringLiteral("Res.B"), QVariant(), nullptr);
        // The defaults are ints while the update brings doubles; what is kept is the updated
        // content, 1.5 and 2.5, not something cut to the type of the default.
        ZentVArray defaults{0, 0};
        registry->UseRetainedData(&r, defaults);
        r.Update(ZentVArray{1.5, 2.5}, 0, QVariant(QStringLiteral("local")));
    }
    // The subscription to Res.B has already ended here. Its retained value outlives it and is
    // still written.
    QVERIFY(store.flush());
    PersistenceSettingRetention reread(StoreName, dir.path());
    QCOMPARE(reread.Retrieve(QStringLiteral("Res.B")), (ZentVArray{1.5, 2.5}));
    QVERIFY(!reread.HasRetained(QStringLiteral("Res.A")));
    registry->AddStorage(nullptr);
}

void tst_PersistenceSettingRetention::restartKeepsTypes()
{
    tarntest::TempDir dir;
    // A program with a retention store (as the hosts make it) restarts.
    const QStringList residents{"resident R.int i:1",
                                "resident R.dbl d:0.5",
                                "resident R.str s:none",
                                "resident R.bool b:0",
                                "resident R.date D:2000-01-01",
                                "resident R.time T:00:00:00.000",
                                "resident R.stamp Z:2000-01-01T00:00:00.000Z",
                                "resident R.list L:none",
                                "resident R.bytes B:00"};
    {
        PeerProcess p;
        QVERIFY(p.start({QStringLiteral("retain ") + dir.path()}));
        // The residents are sent only after start, so the retention store named in the start
        // arguments is in place before the first of them asks for a value.
        for (const QString &r : residents)
            p.send(r);
        // Nothing kept yet: the defaults apply.
        QVERIFY(p.expect(QStringLiteral("VALUE R.int i:1")));
        QVERIFY(p.expect(QStringLiteral("VALUE R.dbl d:0.5")));
        QVERIFY(p.expect(QStringLiteral("VALUE R.str s:none")));
        p.send(QStringLiteral("write R.int 0 local i:42"));
        p.send(QStringLiteral("write R.dbl 0 local d:2.5"));
        p.send(QStringLiteral("write R.str 0 local s:abc"));
        p.send(QStringLiteral("write R.bool 0 local b:1"));
        p.send(QStringLiteral("write R.date 0 local D:2024-01-02"));
        p.send(QStringLiteral("write R.time 0 local T:03:04:05.006"));
        p.send(QStringLiteral("write R.stamp 0 local Z:2024-01-02T03:04:05.006Z"));
        p.send(QStringLiteral("write R.list 0 local L:a|b"));
        p.send(QStringLiteral("write R.bytes 0 local B:00ff"));
        p.send(QStringLiteral("quit"));
        QVERIFY(p.expect(QStringLiteral("BYE")));
        // The first process has to be gone before the second one opens the same folder, or the two
        // would work on one file.
        QVERIFY(p.child().waitForFinished(5000));
    }
    PeerProcess again;
    QVERIFY(again.start({QStringLiteral("retain ") + dir.path()}));
    // The same lines with the same defaults are sent again, so reading i:42 instead of i:1 shows
    // that a retained value wins over the default.
    for (const QString &r : residents)
        again.send(r);
    // Each with its type: the helper prints a value of another type
    // differently (a date-time as text would read "s:...").
    QVERIFY(again.expect(QStringLiteral("VALUE R.int i:42")));
    QVERIFY(again.expect(QStringLiteral("VALUE R.dbl d:2.5")));
    QVERIFY(again.expect(QStringLiteral("VALUE R.str s:abc")));
    QVERIFY(again.expect(QStringLiteral("VALUE R.bool b:1")));
    QVERIFY(again.expect(QStringLiteral("VALUE R.date D:2024-01-02")));
    QVERIFY(again.expect(QStringLiteral("VALUE R.time T:03:04:05.006")));
    QVERIFY(again.expect(QStringLiteral("VALUE R.stamp Z:2024-01-02T03:04:05.006Z")));
    QVERIFY(again.expect(QStringLiteral("VALUE R.list L:a|b")));
    QVERIFY(again.expect(QStringLiteral("VALUE R.bytes B:00ff")));
}

void tst_PersistenceSettingRetention::killDuringWritesLeavesReadableStore()
{
    tarntest::TempDir dir;
    // All rounds share one folder, so a later round starts from the file that a killed process
    // left. The kill comes 100, 230, 360 and 490 ms into the writing.
    for (int round = 0; round < 4; ++round) {
        PeerProcess p;
        QVERIFY(p.start({QStringLiteral("retain ") + dir.path(), QStringLiteral("resident Burst.N i:0"),
                         QStringLiteral("burst Burst.N")}));
        QVERIFY(p.expect(QStringLiteral("BURSTING")));
        QFile file(QDir(dir.path()).filePath(QStringLiteral("Helper.Retension")));
        // Only the first round has to wait for the file to appear; afterwards it is there from the
        // round before.
        if (round == 0)
            QVERIFY(tarntest::waitUntil([&] { return file.exists(); }, 10000));
        // Killed at different moments of the write cycle.
        QThread::msleep(100 + 130 * round);
        p.child().signal(SIGKILL);
        QVERIFY(p.child().waitForFinished(5000));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QHash<QString, ZentVArray> values;
        // decode refuses cut or damaged content, so success means that the kill did not leave a
        // half-written file under the store's name.
        QVERIFY(PersistenceSettingRetention::decode(file.readAll(), values));
        // A missing entry would give an invalid QVariant here and fail on its type, so this also
        // checks that the name is present.
        QCOMPARE(values.value(QStringLiteral("Burst.N")).value(0).userType(), int(QMetaType::Int));
        // The resident's default is 0, so a larger number must come from the burst.
        QVERIFY(values.value(QStringLiteral("Burst.N")).value(0).toInt() > 0);
    }
}

void tst_PersistenceSettingRetention::fullDiskKeepsStoreAndTellsOnce_data()
{
    QTest::addColumn<int>("count");
    // About 1 KB fits Qt's write buffer: written only at the end of a save.
    QTest::newRow("small store") << 100;
    // 4000 doubles take more than 32000 bytes, so data goes to the disk while the save is still
    // running and the error can come earlier than in the small row.
    QTest::newRow("store beyond the write buffer") << 4000;
}

void tst_PersistenceSettingRetention::fullDiskKeepsStoreAndTellsOnce()
{
    QFETCH(int, count);
    tarntest::FullFilesystem fs;
    // Where such a file system cannot be set up, the test is skipped with the reason instead of
    // failing.
    if (!fs.isValid())
        QSKIP(qPrintable(fs.reason()));
    // Gives count consecutive doubles from v on: with 100 and 1.5 they run from 1.5 to 100.5.
    // Halves are exact in binary, so the values can be compared for equality.
    const auto speeds = [count](double v) {
        ZentVArray values;
        for (int i = 0; i < count; ++i)
            values.append(v + i);
        return values;
    };
    const QString roadMapName = QStringLiteral("Line1Tressel.Resident");
    const ZentVArray roadMap{QStringLiteral("NULL"), QStringLiteral("Speed:4"), QStringLiteral("Temp")};
    // Made before the store, so that it is already listening when the first write fails.
    ErrorTexts errors;

    PersistenceSettingRetention store(StoreName, fs.path());
    store.Store(roadMapName, roadMap);
    store.Store(QStringLiteral("Speed"), speeds(1.5));
    QVERIFY(store.flush());
    const QByteArray saved = bytesOf(store.fileName());
    // A double takes 8 bytes, so the file must be larger than 8 * count. This also rules out an
    // empty result from bytesOf, against which the later comparison would prove nothing.
    QVERIFY(saved.size() > 8 * count);

    QVERIFY(fs.fill());
    for (int round = 0; round < 3; ++round) {
        // Each round stores other values, starting at 10.5, 11.5 and 12.5, so there is a real
        // change to write every time.
        store.Store(QStringLiteral("Speed"), speeds(10.5 + round));
        QVERIFY(!store.flush());
    }
    // Three failed saves have left the last good file unchanged, byte for byte.
    QCOMPARE(bytesOf(store.fileName()), saved);
    // One text, however many writes fail.
    QCOMPARE(errors.texts,
             QStringList{PersistenceSettingRetention::failingText(store.fileName(), "No space left on device")});
    // Nothing from the failed saves is listed beside the store file.
    QCOMPARE(QDir(fs.path()).entryList(QDir::Files), QStringList{StoreName});
    {
        // A restart while the disk is full finds the values and the road map
        // of the last write that worked.
        PersistenceSettingRetention restarted(StoreName, fs.path());
        QCOMPARE(restarted.Retrieve(roadMapName), roadMap);
        // The restarted store knows only the file, so it gives the values from 1.5 on, not the
        // newer ones that exist only in the first store's memory.
        QCOMPARE(restarted.Retrieve(QStringLiteral("Speed")), speeds(1.5));
    }

    // Space again: the values kept in memory are written, and that is told once.
    fs.release();
    // Nothing is stored between the release and this call: the failed rounds have left their
    // changes pending, and flush still has them to write.
    QVERIFY(store.flush());
    QCOMPARE(errors.texts, (QStringList{PersistenceSettingRetention::failingText(store.fileName(), "No space left on device"),
                                        PersistenceSettingRetention::writtenAgainText(store.fileName())}));
    store.Store(QStringLiteral("Speed"), speeds(20.5));
    QVERIFY(store.flush());
    // A further save that works adds no text; the count stays at one failure and one recovery.
    QCOMPARE(errors.texts.size(), 2);
    PersistenceSettingRetention restarted(StoreName, fs.path());
    QCOMPARE(restarted.Retrieve(roadMapName), roadMap);
    QCOMPARE(restarted.Retrieve(QStringLiteral("Speed")), speeds(20.5));
}

QTEST_GUILESS_MAIN(tst_PersistenceSettingRetention)
#include "tst_persistencesettingretention.moc"
