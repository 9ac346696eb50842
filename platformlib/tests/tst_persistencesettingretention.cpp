/*
 * Checks a store that keeps value arrays by name in one file: types and names survive, damaged
 * files are ignored, and quick writes are gathered into one. Values are usually written through
 * one store object and read through a second one on the same directory, so they have passed
 * through the file. Two tests use a helper process, because a real restart and a kill cannot be
 * shown inside the test program. The registry and the default directory are shared by the whole
 * process, so tests that change them put them back.
 */
#include <QSignalSpy>
#include <QtTest>

#include <csignal>

#include "peerprocess.h"
#include "persistencesettingretention.h"
#include "publicationregistration.h"
#include "residentsubscription.h"
#include "tempdir.h"

namespace {
const QString StoreName = QStringLiteral("Test.Retension");

// Spaces separate the fields for the reader and are taken out before decoding.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}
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
};

void tst_PersistenceSettingRetention::valuesKeepTheirTypes_data()
{
    QTest::addColumn<ZentVArray>("values");
    QTest::newRow("int") << ZentVArray{42};
    QTest::newRow("double") << ZentVArray{2.5};
    QTest::newRow("string") << ZentVArray{QStringLiteral("abc")};
    QTest::newRow("bool") << ZentVArray{true};
    // The invalid QVariant in the middle must keep its place, or the later values would move down
    // by one index.
    QTest::newRow("mixed with a gap") << ZentVArray{1, QVariant(), 3.0, QStringLiteral("\u00e9")};
    QTest::newRow("empty") << ZentVArray();
}

void tst_PersistenceSettingRetention::valuesKeepTheirTypes()
{
    QFETCH(ZentVArray, values);
    tarntest::TempDir dir;
    {
        // No flush is called, so the store has to write its pending values when it is destroyed at
        // the end of this block.
        PersistenceSettingRetention store(StoreName, dir.path());
        store.Store(QStringLiteral("Name"), values);
    }
    PersistenceSettingRetention again(StoreName, dir.path());
    // An empty array reads the same as a missing name, so only this check shows that the "empty"
    // row was really kept.
    QVERIFY(again.HasRetained(QStringLiteral("Name")));
    const ZentVArray back = again.Retrieve(QStringLiteral("Name"));
    QCOMPARE(back, values);
    for (int i = 0; i < values.size(); ++i)
        QCOMPARE(back.at(i).userType(), values.at(i).userType());
}

void tst_PersistenceSettingRetention::namesDifferingInSlashesKeepTheirOwnSlots()
{
    tarntest::TempDir dir;
    // Six spellings that path cleaning would merge. QSettings, for one, normalises slashes in its
    // keys, and later values would then overwrite earlier ones; each name's own index as value
    // reveals that.
    const QStringList names{"a/b", "a//b", "/a/b", "//a/b", "a\\b", "a.b"};
    {
        PersistenceSettingRetention store(StoreName, dir.path());
        for (int i = 0; i < names.size(); ++i)
            store.Store(names.at(i), ZentVArray{i});
    }
    PersistenceSettingRetention again(StoreName, dir.path());
    for (int i = 0; i < names.size(); ++i)
        QCOMPARE(again.Retrieve(names.at(i)), ZentVArray{i});
    // A part of a stored name is not a name itself.
    QVERIFY(!again.HasRetained(QStringLiteral("a")));
}

void tst_PersistenceSettingRetention::fileForm()
{
    QHash<QString, ZentVArray> values;
    values.insert(QStringLiteral("b"), ZentVArray{2.5, QStringLiteral("x")});
    values.insert(QStringLiteral("a"), ZentVArray{1});
    // Numbers are big-endian. After four leading bytes come version 1 and the name count 2. The
    // first name has length 1, byte 61 ("a"), one value, type 02 and the int 1. The second is "b"
    // with two values: type 06 with 2.5 as an eight-byte double, and type 08 with a text of length
    // 1, "x". Although "b" was inserted first, "a" is written first: the output must not depend on
    // the order of the QHash.
    const QByteArray golden = hex("54524e52 0001 00000002"
                                  " 00000001 61 0001 02 00000001"
                                  " 00000001 62 0002 06 4004000000000000 08 00000001 78");
    QCOMPARE(PersistenceSettingRetention::encode(values).toHex(' '), golden.toHex(' '));
    QHash<QString, ZentVArray> back;
    QVERIFY(PersistenceSettingRetention::decode(golden, back));
    QCOMPARE(back, values);
}

void tst_PersistenceSettingRetention::damagedFileIsNotUsed_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("text") << QByteArray("[General]\nx=1\n");
    // The header promises two names and the file ends after the first, which by itself is
    // complete.
    QTest::newRow("cut short") << hex("54524e52 0001 00000002 00000001 61 0001 02 00000001");
    // A count or length from the file must not decide how much memory is reserved; here it claims
    // over four billion names.
    QTest::newRow("huge count") << hex("54524e52 0001 ffffffff 00000001 61 0001 02");
    QTest::newRow("huge name") << hex("54524e52 0001 00000001 7fffffff 61");
    // Well formed apart from the version, so that field alone must cause the refusal.
    QTest::newRow("other version") << hex("54524e52 0002 00000000");
}

void tst_PersistenceSettingRetention::damagedFileIsNotUsed()
{
    QFETCH(QByteArray, content);
    tarntest::TempDir dir;
    dir.write(StoreName, content);
    PersistenceSettingRetention store(StoreName, dir.path());
    // "a" is the name inside the damaged rows, so values taken over before the damage was noticed
    // would show here.
    QVERIFY(!store.HasRetained(QStringLiteral("a")));
    // It is replaced by a sound file at the next write.
    store.Store(QStringLiteral("a"), ZentVArray{7});
    // Writes at once instead of after the delay, so the second store can read the file while the
    // first still exists.
    QVERIFY(store.flush());
    PersistenceSettingRetention again(StoreName, dir.path());
    QCOMPARE(again.Retrieve(QStringLiteral("a")), ZentVArray{7});
}

void tst_PersistenceSettingRetention::fileStaysInItsDirectory()
{
    tarntest::TempDir dir;
    PersistenceSettingRetention store(QStringLiteral("../../x/evil"), dir.path());
    // The store name is not followed as a path: the file has to lie directly in the given
    // directory.
    QCOMPARE(QFileInfo(store.fileName()).absolutePath(), QFileInfo(dir.path()).absoluteFilePath());
    // The default directory is used when a store is given an empty one. It is static and is reset
    // below so that it does not affect later tests.
    PersistenceSettingRetention::setDefaultDirectory(dir.path());
    PersistenceSettingRetention named(QStringLiteral("Ostrel.Retension"), QString());
    QCOMPARE(named.fileName(), QDir(dir.path()).filePath(QStringLiteral("Ostrel.Retension")));
    PersistenceSettingRetention::setDefaultDirectory(QString());
}

void tst_PersistenceSettingRetention::writesAreGathered()
{
    tarntest::TempDir dir;
    PersistenceSettingRetention store(StoreName, dir.path());
    for (int i = 0; i < 1000; ++i)
        store.Store(QStringLiteral("Fast"), ZentVArray{i});
    // Nothing written yet: one write follows after the delay.
    QVERIFY(!QFile::exists(store.fileName()));
    // The write comes after the delay, so the test has to wait for the file to appear.
    QVERIFY(tarntest::waitUntil([&] { return QFile::exists(store.fileName()); }, 2000));
    const QDateTime written = QFileInfo(store.fileName()).lastModified();
    // Twice the delay would be enough for a second write; an unchanged file time shows there was
    // none.
    tarntest::settle(2 * PersistenceSettingRetention::WriteDelayMs);
    QCOMPARE(QFileInfo(store.fileName()).lastModified(), written);
    PersistenceSettingRetention reader(StoreName, dir.path());
    // The gathered write has to carry the last of the thousand values.
    QCOMPARE(reader.Retrieve(QStringLiteral("Fast")), ZentVArray{999});
}

void tst_PersistenceSettingRetention::residentNamesTakeRetainedValuesOrDefaults()
{
    tarntest::TempDir dir;
    PublicationRegistration *registry = InitCloudInstance(nullptr);
    PersistenceSettingRetention store(StoreName, dir.path());
    // The registry is handed the address of a local object, so it must be detached with a null
    // pointer before the store is destroyed.
    registry->AddStorage(&store);
    {
        ResidentSubscription r(QStringLiteral("Res.A"), QVariant(), nullptr);
        // Nothing is retained for this name yet, so the default 5 becomes the value.
        registry->UseRetainedData(&r, QVariant(5));
        QCOMPARE(r.getSnglValue(0), QVariant(5));
        // An update reaches the store's memory at once, without waiting for the file.
        r.Update(QVariant(6), 0, QVariant(QStringLiteral("local")));
        QCOMPARE(store.Retrieve(QStringLiteral("Res.A")), ZentVArray{6});
        registry->UserRemoveRetention(&r);
        QVERIFY(!store.HasRetained(QStringLiteral("Res.A")));
        // Removing retention also ends it for later updates; otherwise this write would bring the
        // name back.
        r.Update(QVariant(7), 0, QVariant(QStringLiteral("local")));
        QVERIFY(!store.HasRetained(QStringLiteral("Res.A")));
    }
    {
        ResidentSubscription r(QStringLiteral("Res.B"), QVariant(), nullptr);
        ZentVArray defaults{0, 0};
        registry->UseRetainedData(&r, defaults);
        // The int defaults must not force their type on the doubles written after them.
        r.Update(ZentVArray{1.5, 2.5}, 0, QVariant(QStringLiteral("local")));
    }
    QVERIFY(store.flush());
    PersistenceSettingRetention reread(StoreName, dir.path());
    QCOMPARE(reread.Retrieve(QStringLiteral("Res.B")), (ZentVArray{1.5, 2.5}));
    QVERIFY(!reread.HasRetained(QStringLiteral("Res.A")));
    registry->AddStorage(nullptr);
}

void tst_PersistenceSettingRetention::restartKeepsTypes()
{
    tarntest::TempDir dir;
    // The letter before the colon gives the type of the value: i for int, d for double, s for
    // string. Here the values are the defaults.
    const QStringList residents{"resident R.int i:1", "resident R.dbl d:0.5", "resident R.str s:none"};
    {
        PeerProcess p;
        QVERIFY(p.start({QStringLiteral("retain ") + dir.path()}));
        for (const QString &r : residents)
            p.send(r);
        // Nothing kept yet: the defaults apply.
        QVERIFY(p.expect(QStringLiteral("VALUE R.int i:1")));
        QVERIFY(p.expect(QStringLiteral("VALUE R.dbl d:0.5")));
        QVERIFY(p.expect(QStringLiteral("VALUE R.str s:none")));
        p.send(QStringLiteral("write R.int 0 local i:42"));
        p.send(QStringLiteral("write R.dbl 0 local d:2.5"));
        p.send(QStringLiteral("write R.str 0 local s:abc"));
        p.send(QStringLiteral("quit"));
        QVERIFY(p.expect(QStringLiteral("BYE")));
        // The first process must be gone before the second starts, so that its last write is in
        // the file.
        QVERIFY(p.child().waitForFinished(5000));
    }
    PeerProcess again;
    QVERIFY(again.start({QStringLiteral("retain ") + dir.path()}));
    // The same defaults are sent again, so the values expected below can only come from the
    // retained file.
    for (const QString &r : residents)
        again.send(r);
    QVERIFY(again.expect(QStringLiteral("VALUE R.int i:42")));
    QVERIFY(again.expect(QStringLiteral("VALUE R.dbl d:2.5")));
    QVERIFY(again.expect(QStringLiteral("VALUE R.str s:abc")));
}

void tst_PersistenceSettingRetention::killDuringWritesLeavesReadableStore()
{
    tarntest::TempDir dir;
    // The directory outlives the rounds, so later ones start with the file left by the one before,
    // and only round 0 has to wait for it to appear.
    for (int round = 0; round < 4; ++round) {
        PeerProcess p;
        QVERIFY(p.start({QStringLiteral("retain ") + dir.path(), QStringLiteral("resident Burst.N i:0"),
                         QStringLiteral("burst Burst.N")}));
        QVERIFY(p.expect(QStringLiteral("BURSTING")));
        QFile file(QDir(dir.path()).filePath(QStringLiteral("Helper.Retension")));
        if (round == 0)
            QVERIFY(tarntest::waitUntil([&] { return file.exists(); }, 10000));
        // Killed at different moments of the write cycle.
        QThread::msleep(100 + 130 * round);
        // SIGKILL cannot be caught, so no destructor or flush runs. Coming 100, 230, 360 or 490 ms
        // after the wait, it must find a complete file on disk each time.
        p.child().signal(SIGKILL);
        QVERIFY(p.child().waitForFinished(5000));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QHash<QString, ZentVArray> values;
        // Decoded directly, because a store would treat a damaged file as empty and hide the
        // damage.
        QVERIFY(PersistenceSettingRetention::decode(file.readAll(), values));
        // value() gives an invalid QVariant for a missing name or index, so a lost entry fails the
        // type check instead of crashing.
        QCOMPARE(values.value(QStringLiteral("Burst.N")).value(0).userType(), int(QMetaType::Int));
        // The default is 0, so a positive number proves that burst values reached the file.
        QVERIFY(values.value(QStringLiteral("Burst.N")).value(0).toInt() > 0);
    }
}

QTEST_GUILESS_MAIN(tst_PersistenceSettingRetention)
#include "tst_persistencesettingretention.moc"
