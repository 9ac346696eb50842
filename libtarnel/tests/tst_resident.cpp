/*
 * Checks how a Resident keeps a table of headers and keyed value rows in a file: the exact bytes,
 * the value types, the moment of a store, and what remains after a damaged file or a failed write.
 * Many tests write through one Resident on a path in a temporary directory and read the file back,
 * as raw bytes or through a second Resident on the same path. Changes made in the object's own
 * thread are stored at once, those from another thread wait for its event loop, so the calling
 * thread matters. The golden byte arrays are the shared reference for format, truncation and file
 * switching.
 */
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QThread>
#include <QTimeZone>
#include <QUrl>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

#include "fullfilesystem.h"
#include "loglines.h"
#include "resident.h"
#include "signalwaiter.h"
#include "tempdir.h"

// The alias is needed because Q_DECLARE_METATYPE is a macro: the comma inside the QMap type would
// split it into two macro arguments.
typedef QMap<QString, QList<QVariant>> Rows;
Q_DECLARE_METATYPE(Rows)

namespace {

// Headers ["K","V"], rows a: [1.5], b: ["x", 2], c: [true, invalid].
const QByteArray GoldenHeaders = QByteArray::fromHex("02000000"
                                                     "02000000 4b00"
                                                     "02000000 5600");
// fromHex() skips the blanks, which just group the fields. The headers take 16 bytes and the rows
// 78, so the full table has 94. The rows stand from c down to a, the reverse of the map's key
// order.
const QByteArray GoldenRows = QByteArray::fromHex("03000000"
                                                  "02000000 6300 02000000"
                                                  "  01000000 00 01"
                                                  "  00000000 01"
                                                  "02000000 6200 02000000"
                                                  "  0a000000 00 02000000 7800"
                                                  "  02000000 00 02000000"
                                                  "02000000 6100 01000000"
                                                  "  06000000 00 000000000000f83f");

// Gives an empty array for a file that cannot be opened as well as for an empty one, so a test
// that compares with earlier content has to check first that there was some.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

// The headers go first because a header change alone does not create the file, as missingFile()
// shows; they reach it with the row writes that follow. Writing b before a shows that the order in
// the file does not come from the order of the calls.
void fillGolden(Resident &r)
{
    r.WriteHeaders({QStringLiteral("K"), QStringLiteral("V")});
    r.WriteValues(QStringLiteral("b"), ZentList{QStringLiteral("x"), 2});
    r.WriteValues(QStringLiteral("a"), ZentList{1.5});
    r.WriteValues(QStringLiteral("c"), ZentList{true, QVariant()});
}

// Makes file writes in this process fail beyond a few bytes, as on a full disk.
class FileSizeLimit
{
public:
    // The limit holds for the whole process, so writes from other threads are bounded too while
    // the object lives. Keep its scope down to the store that is meant to fail.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        // Past the limit the system sends SIGXFSZ, whose default action ends the process. When it
        // is ignored, the write returns an error that the Resident can handle. This has to be in
        // place before the limit drops.
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        // The hard limit stays as it was, so the destructor may raise the soft limit again without
        // special rights.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        // The limit is lifted before the old handler returns; in the other order a write in
        // between could end the process.
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

} // namespace

class tst_Resident : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void goldenBytes();
    void roundTripValueTypes_data();
    void roundTripValueTypes();
    void missingFile();
    void emptiedTableIsWrittenEmpty();
    void ownerThreadStoresEachChange();
    void otherThreadChangesStoreOnce();
    void truncatedFiles();
    void damagedFiles_data();
    void damagedFiles();
    void failedStoreKeepsOldFileAndDirty_data();
    void failedStoreKeepsOldFileAndDirty();
    void readValuesWithDefaults_data();
    void readValuesWithDefaults();
    void getValue();
    void setFileName();
    void copyHasNoFileUntilSetFileName();
};

void tst_Resident::initTestCase()
{
    // Lets signal arguments of this type be recorded by QSignalSpy and carried through queued
    // connections.
    qRegisterMetaType<Rows>("Rows");
}

void tst_Resident::goldenBytes()
{
    tarntest::TempDir dir;
    const QString path = dir.filePath(QStringLiteral("table.res"));
    {
        Resident r(path);
        fillGolden(r);
        // Compared while r still exists, so the bytes must come from the stores made during
        // fillGolden() and not from one at destruction.
        QCOMPARE(readFile(path).toHex(' '), (GoldenHeaders + GoldenRows).toHex(' '));
    }
    Resident back(path);
    QCOMPARE(back.ReadHeaders(), (QList<QString>{QStringLiteral("K"), QStringLiteral("V")}));
    const Rows rows = back.ReadDatabase();
    QCOMPARE(rows.keys(), (QStringList{"a", "b", "c"}));
    QCOMPARE(rows["a"].at(0).userType(), int(QMetaType::Double));
    QCOMPARE(rows["a"].at(0).toDouble(), 1.5);
    QCOMPARE(rows["b"].at(0).userType(), int(QMetaType::QString));
    QCOMPARE(rows["b"].at(0).toString(), QStringLiteral("x"));
    QCOMPARE(rows["b"].at(1).userType(), int(QMetaType::Int));
    QCOMPARE(rows["b"].at(1).toInt(), 2);
    QCOMPARE(rows["c"].at(0).userType(), int(QMetaType::Bool));
    QCOMPARE(rows["c"].at(0).toBool(), true);
    QVERIFY(!rows["c"].at(1).isValid());
}

void tst_Resident::roundTripValueTypes_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::newRow("null string") << QVariant(QString());
    QTest::newRow("empty string") << QVariant(QLatin1String(""));
    QTest::newRow("unicode") << QVariant(QStringLiteral("Grüße \u20ac"));
    // 4000000000 is above the largest int, 2147483647, and the value in the next row needs more
    // than 32 bits, so a reader that narrowed either one would return another number.
    QTest::newRow("uint") << QVariant(4000000000u);
    QTest::newRow("qlonglong") << QVariant(qlonglong(-1099511627776));
    QTest::newRow("float") << QVariant(2.5f);
    // The explicit length is needed because the array begins with a zero byte, where a plain C
    // string would end.
    QTest::newRow("bytes") << QVariant(QByteArray("\x00\x01\xff", 3));
    QTest::newRow("date time") << QVariant(QDateTime(QDate(2024, 2, 29), QTime(13, 14, 15, 16), Qt::UTC));
    QTest::newRow("byte array list") << QVariant::fromValue(QByteArrayList{"a", QByteArray(), ""});
    QTest::newRow("url") << QVariant(QUrl(QStringLiteral("http://host/a b?x=1")));
    QTest::newRow("zoned date time")
        << QVariant(QDateTime(QDate(2024, 7, 1), QTime(8, 0), QTimeZone(QByteArrayLiteral("Europe/Berlin"))));
    QTest::newRow("string list") << QVariant(QStringList{"p", "", "q"});
    QTest::newRow("nested list") << QVariant(QVariantList{1, QVariantList{QStringLiteral("in"), 2.0}});
    QTest::newRow("map") << QVariant(QVariantMap{{"k", 1}, {"l", QStringList{"m"}}});
    QTest::newRow("hash") << QVariant(QVariantHash{{"k", true}});
}

void tst_Resident::roundTripValueTypes()
{
    QFETCH(QVariant, value);
    tarntest::TempDir dir;
    const QString path = dir.filePath(QStringLiteral("t.res"));
    {
        Resident r(path);
        // The 7 is a marker behind the tested value: a reader that took too few or too many bytes
        // for the value would not find the 7 again.
        r.WriteValues(QStringLiteral("row"), ZentList{value, 7});
    }
    Resident back(path);
    const ZentList row = back.ReadValueList(QStringLiteral("row"));
    QCOMPARE(row.size(), 2);
    // Checked before the value, since QVariant may convert when it compares: a float 2.5 that came
    // back as a double would still count as equal.
    QCOMPARE(row.at(0).userType(), value.userType());
    QCOMPARE(row.at(0), value);
    QCOMPARE(row.at(1), QVariant(7));
}

void tst_Resident::missingFile()
{
    tarntest::TempDir dir;
    const QString path = dir.filePath(QStringLiteral("none.res"));
    Resident r(path);
    QVERIFY(r.ReadHeaders().isEmpty());
    QVERIFY(r.ReadDatabase().isEmpty());
    r.WriteHeaders({QStringLiteral("H")});
    QVERIFY(!QFile::exists(path));
    r.WriteValues(QStringLiteral("k"), ZentList{1});
    QVERIFY(QFile::exists(path));
}

void tst_Resident::emptiedTableIsWrittenEmpty()
{
    tarntest::TempDir dir;
    const QString path = dir.filePath(QStringLiteral("t.res"));
    {
        Resident r(path);
        fillGolden(r);
        r.WriteDataBase(Rows());
    }
    // The four zero bytes are a row count of 0. If the emptied table were not stored, the three
    // golden rows would come back at the next load.
    QCOMPARE(readFile(path), GoldenHeaders + QByteArray(4, '\0'));
    Resident back(path);
    QVERIFY(back.ReadDatabase().isEmpty());
    QCOMPARE(back.ReadHeaders().size(), 2);
}

void tst_Resident::ownerThreadStoresEachChange()
{
    tarntest::TempDir dir;
    const QString path = dir.filePath(QStringLiteral("t.res"));
    Resident r(path);
    QSignalSpy stores(&r, &Resident::signal_storeValue);
    QSignalSpy changes(&r, &Resident::signal_databaseChanged);
    r.WriteValues(QStringLiteral("one"), ZentList{1});
    // A temporary Resident reads the file while r is still in use, so the row must be on disk when
    // WriteValues() returns, without a turn of the event loop.
    QCOMPARE(Resident(path).ReadDatabase().keys(), QList<QString>{"one"});
    r.WriteValues(QStringLiteral("two"), ZentList{2});
    QCOMPARE(Resident(path).ReadDatabase().keys(), (QList<QString>{"one", "two"}));
    QCOMPARE(stores.count(), 2);
    QCOMPARE(changes.count(), 2);
}

void tst_Resident::otherThreadChangesStoreOnce()
{
    tarntest::TempDir dir;
    const QString path = dir.filePath(QStringLiteral("t.res"));
    Resident r(path);
    QSignalSpy stores(&r, &Resident::signal_storeValue);
    QScopedPointer<QThread> writer(QThread::create([&r] {
        r.WriteValues(QStringLiteral("one"), ZentList{1});
        r.WriteValues(QStringLiteral("two"), ZentList{2});
    }));
    writer->start();
    // wait() blocks the owner's thread without processing events, so the queued store cannot run
    // before the checks below.
    QVERIFY(writer->wait(5000));
    QVERIFY(!QFile::exists(path)); // the store waits for the owner's event loop
    // The spy records in the emitting thread, so the writer's request is counted already. The
    // second change finds a request pending and does not ask again: two changes, one signal.
    QCOMPARE(stores.count(), 1);
    QVERIFY(tarntest::waitUntil([&] { return QFile::exists(path); }));
    QCOMPARE(Resident(path).ReadDatabase().keys(), (QList<QString>{"one", "two"}));
    tarntest::settle();
    QCOMPARE(stores.count(), 1);
}

void tst_Resident::truncatedFiles()
{
    tarntest::TempDir dir;
    const QByteArray full = GoldenHeaders + GoldenRows;
    // Cuts the table at the lengths 0 to 93. Up to 15 bytes the header list is incomplete and no
    // header is given; from 16 on both are there. The rows stay empty even at 93 bytes, where a
    // single byte is missing: a partly read table does not yield part of its rows.
    for (int len = 0; len < full.size(); ++len) {
        const QString path = dir.write(QStringLiteral("cut%1.res").arg(len), full.left(len));
        Resident r(path);
        const int headers = len >= GoldenHeaders.size() ? 2 : 0;
        QVERIFY2(r.ReadHeaders().size() == headers, qPrintable(QString::number(len)));
        QVERIFY2(r.ReadDatabase().isEmpty(), qPrintable(QString::number(len)));
    }
}

void tst_Resident::damagedFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("headers");

    const QByteArray oneHeader = QByteArray::fromHex("01000000 02000000 4800");
    // Builds a table with one header and one row with the key k. The text passed in starts at the
    // row's value count. Since the header list before it is whole, the one header is expected to
    // survive damage in the row.
    auto oneRow = [&](const char *values) {
        return oneHeader + QByteArray::fromHex("01000000 02000000 6b00") + QByteArray::fromHex(values);
    };
    QTest::newRow("huge header count") << QByteArray::fromHex("ffffffff 02000000 4800") << 0;
    QTest::newRow("header count 2^28") << QByteArray::fromHex("00000010 00000000") << 0;
    // This length is even, so it passes as a whole number of two-byte characters; what rules it
    // out is that the file ends long before. The next row is the reverse case: its three bytes are
    // present, but 3 cannot be the length of such a string.
    QTest::newRow("huge string length") << QByteArray::fromHex("01000000 feffff7f 4800") << 0;
    QTest::newRow("odd string length") << QByteArray::fromHex("01000000 03000000 480049") << 0;
    QTest::newRow("huge row count") << oneHeader + QByteArray::fromHex("ffffff7f 02000000 6b00") << 1;
    QTest::newRow("huge value count") << oneRow("ffffffff 02000000 00 02000000") << 1;
    QTest::newRow("huge nested list") << oneRow("01000000 09000000 00 ffffff0f") << 1;
    QTest::newRow("huge string list") << oneRow("01000000 0b000000 00 ffffff0f") << 1;
    QTest::newRow("huge nested map") << oneRow("01000000 08000000 00 ffffff0f") << 1;
    QTest::newRow("huge byte array") << oneRow("01000000 0c000000 00 ffffff0f") << 1;
    QTest::newRow("huge url") << oneRow("01000000 11000000 00 ffffff0f") << 1;
    QTest::newRow("huge time zone name")
        << oneRow("01000000 10000000 00 0000000000000000 00000000 03 ffffff0f") << 1;
    QTest::newRow("program type") << oneRow("01000000 00040000 00 05000000 466f6f00") << 1;
    QTest::newRow("unknown type") << oneRow("01000000 e8030000 00") << 1;
    QTest::newRow("short int") << oneRow("01000000 02000000 00 0200") << 1;
    QByteArray deep;
    // 200 lists, one inside the other, closed by an invalid value as in golden row c. The bytes
    // are complete, so the table is refused for its depth and not for a missing end.
    for (int i = 0; i < 200; ++i)
        deep += QByteArray::fromHex("09000000 00 01000000");
    QTest::newRow("deep nesting") << oneRow("01000000") + deep + QByteArray::fromHex("00000000 01") << 1;
}

void tst_Resident::damagedFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(int, headers);
    tarntest::TempDir dir;
    const QString path = dir.write(QStringLiteral("bad.res"), content);
    Resident r(path);
    QCOMPARE(r.ReadHeaders().size(), headers);
    QVERIFY(r.ReadDatabase().isEmpty());
    // Loading it again does not overwrite the damaged file with the empty result.
    r.SetFileName(path);
    // An intact file is written back at once by SetFileName(), as setFileName() shows. A damaged
    // one is left out of that, since its bytes may be the last copy of the data.
    QCOMPARE(readFile(path), content);
}

void tst_Resident::failedStoreKeepsOldFileAndDirty_data()
{
    QTest::addColumn<QString>("cause");
    QTest::newRow("read-only directory") << "read-only";
    QTest::newRow("disk full") << "size limit";
    // A small table fits Qt's write buffer: its write fails only at the end.
    QTest::newRow("small change on a full filesystem") << "full";
}

void tst_Resident::failedStoreKeepsOldFileAndDirty()
{
    QFETCH(QString, cause);
    tarntest::TempDir dir;
    tarntest::FullFilesystem fs;
    if (cause == QLatin1String("full") && !fs.isValid())
        QSKIP(qPrintable(fs.reason()));
    // In the "full" case the table lies on that filesystem from the start, so its first store
    // succeeds and a later one meets the full device.
    const QString sub = cause == QLatin1String("full") ? fs.filePath(QStringLiteral("sub")) : dir.filePath(QStringLiteral("sub"));
    QVERIFY(QDir().mkpath(sub));
    const QString path = sub + QStringLiteral("/t.res");
    Resident r(path);
    r.WriteValues(QStringLiteral("a"), ZentList{1});
    const QByteArray old = readFile(path);
    // Without an old version on disk, the comparison after the failure would pass with two empty
    // arrays.
    QVERIFY(!old.isEmpty());

    // 2000 characters take 4000 bytes in the file, far above the limit of 256, while the table
    // with row a alone stays below it.
    const QString big(2000, QLatin1Char('z'));
    tarntest::LogLines log(QStringLiteral("tarn.resident"));
    if (cause == QLatin1String("read-only")) {
        QFile::setPermissions(sub, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        // Permission bits do not hold back a user such as root. The probe finds that out; the
        // permissions are put back before the skip so that the directory can be removed.
        QFile probe(sub + QStringLiteral("/probe"));
        if (probe.open(QIODevice::WriteOnly)) {
            probe.remove();
            QFile::setPermissions(sub, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            QSKIP("permissions do not stop this user from writing");
        }
        r.WriteValues(QStringLiteral("b"), ZentList{big});
        QFile::setPermissions(sub, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    } else if (cause == QLatin1String("size limit")) {
        FileSizeLimit limit(256);
        r.WriteValues(QStringLiteral("b"), ZentList{big});
    } else {
        QVERIFY(fs.fill());
        r.WriteValues(QStringLiteral("b"), ZentList{QStringLiteral("z")});
        QCOMPARE(log.count(QStringLiteral("Resident table %1 cannot be written: No space left on device").arg(path)), 1);
        fs.release();
    }
    QCOMPARE(readFile(path), old);
    // A failed store leaves no partly written file listed beside the table.
    QCOMPARE(QDir(sub).entryList(QDir::Files), QStringList{"t.res"});
    QCOMPARE(log.count(QStringLiteral("Resident table %1 cannot be written").arg(path)), 1);

    // Still dirty: a store request alone writes the change now.
    emit r.signal_storeValue();
    // The request runs in r's own thread, so the store is done when emit returns. Had the failed
    // store cleared the dirty state, nothing would be written and b would be missing here.
    QCOMPARE(Resident(path).ReadDatabase().keys(), (QList<QString>{"a", "b"}));

    // And after a failure the next change asks for a store again.
    QSignalSpy stores(&r, &Resident::signal_storeValue);
    {
        FileSizeLimit limit(256);
        r.WriteValues(QStringLiteral("c"), ZentList{1});
    }
    r.WriteValues(QStringLiteral("d"), ZentList{1});
    // One request for c and one for d. If a failed store left its request marked as pending, d
    // would emit nothing and the count would stay at 1.
    QCOMPARE(stores.count(), 2);
    QCOMPARE(Resident(path).ReadDatabase().keys(), (QList<QString>{"a", "b", "c", "d"}));
}

void tst_Resident::readValuesWithDefaults_data()
{
    QTest::addColumn<QVariant>("stored"); // invalid: no such row
    QTest::addColumn<bool>("forcenew");
    QTest::addColumn<bool>("defaultsWin");

    // A valid QVariant around an empty list: the row exists but holds no values, and the defaults
    // win as for a missing row.
    const QVariant empty = QVariant::fromValue(ZentList());
    const QVariant row = QVariant::fromValue(ZentList{QStringLiteral("s"), 1, 2});
    QTest::newRow("missing") << QVariant() << false << true;
    QTest::newRow("empty row") << empty << false << true;
    QTest::newRow("row kept") << row << false << false;
    QTest::newRow("forcenew") << row << true << true;
}

void tst_Resident::readValuesWithDefaults()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, forcenew);
    QFETCH(bool, defaultsWin);
    Resident r;
    const QString key = QStringLiteral("k");
    if (stored.isValid())
        r.WriteValues(key, stored.value<ZentList>());
    const ZentVArray defaults{9};
    // Worked out before the call with defaults, because that call may store them and change what a
    // plain read returns.
    const ZentVArray expected = defaultsWin ? defaults : r.ReadValues(key);
    QCOMPARE(r.ReadValues(key, defaults, forcenew), expected);
    QCOMPARE(r.ReadValues(key), expected);
    // The other default, 8, shows that the first call stored its result: where 9 was stored it
    // stays 9, and a kept row stays as it was.
    QCOMPARE(r.ReadValues(key, ZentList{8}, false), expected);
}

void tst_Resident::getValue()
{
    Resident r;
    r.WriteValues(QStringLiteral("k"), ZentVArray{QStringLiteral("a"), 2});
    QCOMPARE(r.GetValue(QStringLiteral("k"), 1), QVariant(2));
    // The row has the indexes 0 and 1, so 2 is the first one past its end.
    QVERIFY(!r.GetValue(QStringLiteral("k"), 2).isValid());
    QVERIFY(!r.GetValue(QStringLiteral("k"), -1).isValid());
    QVERIFY(!r.GetValue(QStringLiteral("other"), 0).isValid());
    QVERIFY(r.ReadValues(QStringLiteral("other")).isEmpty());
}

void tst_Resident::setFileName()
{
    tarntest::TempDir dir;
    Resident r;
    r.WriteValues(QStringLiteral("mine"), ZentList{1});
    QSignalSpy changes(&r, &Resident::signal_databaseChanged);

    // A directory that does not exist: content kept, nothing written.
    const QString nowhere = dir.filePath(QStringLiteral("no/such.res"));
    r.SetFileName(nowhere);
    QCOMPARE(r.ReadDatabase().keys(), QList<QString>{"mine"});
    QVERIFY(!QFile::exists(nowhere));

    // An existing file: loaded, and written back at once (without the bytes
    // after the table that the reader ignores).
    const QString existing = dir.write(QStringLiteral("old.res"), GoldenHeaders + GoldenRows + "\x01\x02");
    r.SetFileName(existing);
    // Loading replaces the content: "mine" is gone, not merged with the rows of the file.
    QCOMPARE(r.ReadDatabase().keys(), (QList<QString>{"a", "b", "c"}));
    QCOMPARE(readFile(existing), GoldenHeaders + GoldenRows);
    // Switching files does not emit signal_databaseChanged, even when it replaces the rows, so a
    // view of the table gets no notice of it.
    QCOMPARE(changes.count(), 0);

    // A new path keeps the content and writes it there.
    const QString fresh = dir.filePath(QStringLiteral("fresh.res"));
    r.SetFileName(fresh);
    QCOMPARE(readFile(fresh), GoldenHeaders + GoldenRows);
}

void tst_Resident::copyHasNoFileUntilSetFileName()
{
    tarntest::TempDir dir;
    Resident source;
    fillGolden(source);
    // Created on the heap so that the test can destroy it while the spy on the stack still lives
    // and counts the signal_quit sent during destruction.
    auto *copy = new Resident(&source, nullptr);
    QSignalSpy quit(copy, &Resident::signal_quit);
    QCOMPARE(copy->ReadHeaders(), source.ReadHeaders());
    QCOMPARE(copy->ReadDatabase(), source.ReadDatabase());
    // Without a file this change stays in memory; SetFileName() then writes it together with the
    // copied rows.
    copy->WriteValues(QStringLiteral("d"), ZentList{4});
    const QString path = dir.filePath(QStringLiteral("copy.res"));
    copy->SetFileName(path);
    Resident back(path);
    QCOMPARE(back.ReadDatabase().keys(), (QList<QString>{"a", "b", "c", "d"}));
    delete copy;
    QCOMPARE(quit.count(), 1);
}

QTEST_GUILESS_MAIN(tst_Resident)
#include "tst_resident.moc"
