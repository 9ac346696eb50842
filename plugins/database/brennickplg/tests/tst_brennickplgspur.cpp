// The recorder of one instance on an SQLite store in a temporary file: the
// delete-old pass on a clock the test sets, the CSV export, the skeleton
// backup and restore, damaged skeleton files, and the set operations' edges.
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

#include "brennickplgspur.h"
#include "brennicktest.h"
#include "changelog.h"
#include "definitions.h"
#include "fullfilesystem.h"
#include "signalwaiter.h"
#include "sqlsubscriber.h"
#include "subscription.h"
#include "tempdir.h"

using namespace brennicktest;
using tarn::StatusKind;
using tarntest::StatusLog;

namespace {

// Gives an empty array when the reference file can't be opened, so a missing file surfaces only in
// the check that uses the bytes.
QByteArray corpus(const QString &name)
{
    QFile file(QStringLiteral(TARN_BRENNICK_CORPUS "/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A missing file and an empty one both read as an empty array, which is why absence is tested with
// QFile::exists instead.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Little-endian QVariant items, written by hand for damaged files.
QByteArray intItem(qint32 value)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    // Type id 2 is an int and the next byte is the null flag, followed by the value. So intItem(2)
    // is the nine bytes 02 00 00 00, 00, 02 00 00 00, a length the damaged cases use to cut off a
    // leading count.
    out << quint32(2) << quint8(0) << value;
    return bytes;
}

QByteArray textItem(const QString &text)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    // Type id 10 is a QString, whose length counts bytes, not characters: "A" gives length 2 and
    // eleven bytes in all. An empty text is written with length 0, not with the 0xffffffff that
    // QDataStream uses for a null string.
    out << quint32(10) << quint8(0) << quint32(text.size() * 2);
    for (const QChar c : text)
        out << quint16(c.unicode());
    return bytes;
}

} // namespace

// Holds one temporary directory and at most one open recorder per test. Qt Test runs init() and
// cleanup() around each test function and each data row, so nothing a test stores reaches the next
// one.
class tst_BrennickPlgSpur : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void deleteOldPass();
    void deleteOldTimerOnlyWithTheFlag();
    void csvExport();
    void skeletonSaveScratchAndLoad();
    void skeletonNotWrittenFromAClosedStore();
    void storeNotOpenedSaysWhy_data();
    void storeNotOpenedSaysWhy();
    void fullDiskKeepsOlderFile_data();
    void fullDiskKeepsOlderFile();
    void damagedSkeletonsEnterNothing();
    void setOperationEdges();

private:
    // The returned pointer is borrowed from m_spur and dies with the next openSpur() or cleanup().
    BrennickPlgSpur *openSpur(const QString &file, bool deleteOld = false);

    // Declared before m_spur so that implicit destruction also takes the recorder first and its
    // directory last.
    std::unique_ptr<tarntest::TempDir> m_dir;
    // The plugin's status, as the plugin hands it to its recorders.
    const tarn::PluginStatus m_status{QStringLiteral("BrennickPlg"), lcBrennickPlg()};
    std::unique_ptr<BrennickPlgSpur> m_spur;
};

void tst_BrennickPlgSpur::init()
{
    m_dir = std::make_unique<tarntest::TempDir>();
    // CSV exports go to the application path, so it has to point into this test's directory before
    // a recorder is used.
    QVERIFY(Definitions::SetSettingPathName(m_dir->filePath(QStringLiteral("app"))));
}

void tst_BrennickPlgSpur::cleanup()
{
    // The recorder goes before its directory, because its database file lives there. Objects
    // handed to deleteLater() wait for an event loop, and none is running here, so their deletion
    // is forced before the directory is removed.
    m_spur.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_dir.reset();
}

BrennickPlgSpur *tst_BrennickPlgSpur::openSpur(const QString &file, bool deleteOld)
{
    // The new recorder is constructed before the assignment destroys the previous one, so two
    // exist for a moment. Pointers from an earlier call dangle afterwards.
    m_spur = std::make_unique<BrennickPlgSpur>(SQLBase::sqlite, m_status, deleteOld, nullptr, QStringLiteral("Test"));
    // SQLite needs just the file. The blank host, port and user reappear in the error text when
    // opening fails. Failure is not checked here, since some tests want a recorder whose store
    // stays closed.
    m_spur->SlotOpenDatabase(QString(), QString(), file, QString(), QString());
    return m_spur.get();
}

void tst_BrennickPlgSpur::deleteOldPass()
{
    BrennickPlgSpur *spur = openSpur(m_dir->filePath(QStringLiteral("trend.db")), true);
    SQLBase *store = spur->store();
    spur->SlotAddSqlSub(QStringLiteral("Trimmed"));
    spur->SlotAddSqlSub(QStringLiteral("Stopped"));
    const QString trimmed = store->getTableFromSub(QStringLiteral("Trimmed"));
    const QString stopped = store->getTableFromSub(QStringLiteral("Stopped"));
    // Three calendar months before 2024-05-31 13:31 is 2024-02-29 13:31.
    QVERIFY(insertRow(store, trimmed, local(2024, 2, 29, 13, 30, 59, 999), {1}));
    // Exactly on the cut-off of the 13:31 pass; the row before it is one millisecond older. The
    // pair pins down that the comparison is strict.
    QVERIFY(insertRow(store, trimmed, local(2024, 2, 29, 13, 31), {2}));
    QVERIFY(insertRow(store, trimmed, local(2024, 5, 30, 8, 0), {3}));
    // A name that stopped changing before the cut-off keeps all its rows.
    QVERIFY(insertRow(store, stopped, local(2024, 1, 1, 0, 0), {4}));
    // The newest row of this name is still older than the cut-off of 2024-02-29 13:31, so age
    // alone would remove both.
    QVERIFY(insertRow(store, stopped, local(2024, 2, 28, 23, 59), {5}));

    StatusLog status;
    QDateTime clock = local(2024, 5, 31, 13, 30, 59);
    // The clock is captured by reference, so each later assignment to the variable moves the
    // recorder's time without another setClock().
    spur->setClock([&] { return clock; });
    // One second before the window opens: no message and no row lost. The test calls the timeout
    // slot itself and never waits for the timer.
    spur->SlotTimeout();
    QCOMPARE(status.messages(), QStringList());
    QCOMPARE(rowsOf(store, QStringLiteral("Trimmed")).size(), 3);

    clock = local(2024, 5, 31, 13, 31);
    // The window's first second. Only the row at 13:30:59.999 goes; the one at 13:31 becomes the
    // oldest left.
    spur->SlotTimeout();
    QCOMPARE(status.messages(), QStringList{QStringLiteral("Clean Database At 2024.05.31 13:31:00")});
    const SQLBase::QDataLoggerRecord left = rowsOf(store, QStringLiteral("Trimmed"));
    QCOMPARE(left.size(), 2);
    QCOMPARE(left.first().timeOf, local(2024, 2, 29, 13, 31));
    QCOMPARE(rowsOf(store, QStringLiteral("Stopped")).size(), 2);

    // The last minute of the window still cleans; 14:00 does not.
    clock = local(2024, 8, 29, 13, 59);
    // The cut-off is now 2024-05-29 13:59, so the February row goes and the one of 2024-05-30
    // stays.
    spur->SlotTimeout();
    QCOMPARE(rowsOf(store, QStringLiteral("Trimmed")).size(), 1);
    clock = local(2024, 9, 30, 14, 0);
    spur->SlotTimeout();
    // The message count is what shows that no pass ran at 14:00. The remaining row would prove
    // nothing, because a name whose newest row is older than the cut-off keeps it anyway.
    QCOMPARE(status.messages().size(), 2);
    QCOMPARE(status.errors(), QStringList());
}

void tst_BrennickPlgSpur::deleteOldTimerOnlyWithTheFlag()
{
    BrennickPlgSpur *with = openSpur(m_dir->filePath(QStringLiteral("a.db")), true);
    QVERIFY(with->deleteTimer());
    // 27 minutes in milliseconds. The cleaning window from 13:31 up to 14:00 lasts 29 minutes, so
    // a running timer can't step over it; an interval longer than the window could miss a day.
    QCOMPARE(with->deleteTimer()->interval(), 1620000);
    QVERIFY(with->deleteTimer()->isActive());
    // This call destroys the first recorder, so "with" must not be used from here on.
    BrennickPlgSpur *without = openSpur(m_dir->filePath(QStringLiteral("b.db")), false);
    QVERIFY(!without->deleteTimer());
}

void tst_BrennickPlgSpur::csvExport()
{
    BrennickPlgSpur *spur = openSpur(m_dir->filePath(QStringLiteral("trend.db")));
    SQLBase *store = spur->store();
    const QString speed = QStringLiteral("//Scanner/Speed");
    for (const QString &name : {speed, QStringLiteral("One"), QStringLiteral(".."), QStringLiteral("a/../../b")})
        spur->SlotAddSqlSub(name);
    const QString table = store->getTableFromSub(speed);
    // The day before the newest row, both ends included.
    QVERIFY(insertRow(store, table, local(2024, 6, 11, 9, 59, 59, 999), {0.5, 1}));
    // Exactly one day before the newest row at 2024-06-12 10:00, hence the first row of the
    // export; the row one millisecond earlier falls out.
    QVERIFY(insertRow(store, table, local(2024, 6, 11, 10, 0), {1.5, 2}));
    QVERIFY(insertRow(store, table, local(2024, 6, 11, 10, 0, 0, 500), {1.75, 3}));
    QVERIFY(insertRow(store, table, local(2024, 6, 12, 9, 0), {2.5, 4}));
    // Rows of one name may differ in width: this one has three values, the others two.
    QVERIFY(insertRow(store, table, local(2024, 6, 12, 10, 0), {3.5, 5, QStringLiteral("abc")}));
    QVERIFY(insertRow(store, store->getTableFromSub(QStringLiteral("One")), local(2024, 6, 1, 8, 0), {42}));
    for (const QString &name : {QStringLiteral(".."), QStringLiteral("a/../../b")})
        QVERIFY(insertRow(store, store->getTableFromSub(name), local(2024, 6, 1, 8, 0), {7}));

    for (const QString &name : {speed, QStringLiteral("One"), QStringLiteral(".."), QStringLiteral("a/../../b")})
        spur->SlotRequestDataToCSV(name);
    const QString app = Definitions::GetJustApplicationPath();
    // Leading slashes are dropped and the inner one becomes an underscore. Comparing bytes also
    // fixes line ends and number formatting.
    QCOMPARE(fileBytes(app + QStringLiteral("/Scanner_Speed.csv")), corpus(QStringLiteral("Scanner_Speed.csv")));
    QCOMPARE(fileBytes(app + QStringLiteral("/One.csv")),
             QByteArray("Target,QDateTime,Seconds,Zn0\nOne,2024-06-01 08:00:00,0,42\n"));
    // Names that climb stay inside the application directory.
    QCOMPARE(QDir(app).entryList(QDir::Files | QDir::Hidden, QDir::Name),
             (QStringList{QStringLiteral("...csv"), QStringLiteral("One.csv"), QStringLiteral("Scanner_Speed.csv"),
                          QStringLiteral("a_.._.._b.csv")}));
    // Slashes turn into underscores, so "a/../../b" becomes one plain file name and ".." becomes
    // "...csv". Listing the parent directory as well would reveal a file written one level up. The
    // Hidden filter matters because names starting with a dot are otherwise left out.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
             (QStringList{QStringLiteral("app"), QStringLiteral("trend.db")}));

    // A name without rows writes no file.
    spur->SlotAddSqlSub(QStringLiteral("Empty"));
    spur->SlotRequestDataToCSV(QStringLiteral("Empty"));
    QVERIFY(!QFile::exists(app + QStringLiteral("/Empty.csv")));
}

void tst_BrennickPlgSpur::skeletonSaveScratchAndLoad()
{
    BrennickPlgSpur *spur = openSpur(m_dir->filePath(QStringLiteral("trend.db")));
    SQLBase *store = spur->store();
    spur->SlotAddSqlSub(QStringLiteral("Line.Speed"));
    spur->SlotAddSqlSub(QStringLiteral("Line.Empty"));
    spur->SlotChangeProperties(QStringLiteral("Line.Speed"), {QStringLiteral("no property")});
    spur->SlotChangeProperties(QStringLiteral("Line.Empty"), {QStringLiteral("tressel")});
    Subscription speed(QStringLiteral("Line.Speed"));
    // A one-value update followed by a three-value one gives two rows of different width, of which
    // the backup should keep the newer.
    speed.Update(ZentVArray{0.5}, 0, QStringLiteral("browser"));
    speed.Update(ZentVArray{1.5, 7, QStringLiteral("ab")}, 0, QStringLiteral("browser"));
    // Updates reach the store through the event loop, so the test polls for both rows; saving
    // earlier could miss the second.
    QTRY_COMPARE(rowsOf(store, QStringLiteral("Line.Speed")).size(), 2);

    const QString file = m_dir->filePath(QStringLiteral("backup.skl"));
    spur->SlotSaveSkelton(file);
    QCOMPARE(fileBytes(file), corpus(QStringLiteral("twonames.skl")));

    // Each removal is announced while the name is still in the store.
    QStringList removed;
    // A failing QVERIFY inside the lambda leaves only the lambda. The name is then missing from
    // the list as well, and the comparison after the scratch is not reached with a false success.
    connect(spur, &BrennickPlgSpur::SigSqlRemoved, this, [&](const QString &name) {
        QVERIFY(!store->getTableFromSub(name).isEmpty());
        removed.append(name);
    });
    spur->SlotScratchDB();
    // Names come in sorted order, not in the order they were added.
    QCOMPARE(removed, (QStringList{QStringLiteral("Line.Empty"), QStringLiteral("Line.Speed")}));
    QVERIFY(store->getAllTracking().isEmpty());
    QVERIFY(spur->recordedNames().isEmpty());

    QSignalSpy added(spur, &BrennickPlgSpur::SigSqlAdded);
    spur->SlotLoadSkelton(file);
    QCOMPARE(added.count(), 2);
    QCOMPARE(spur->recordedNames(), (QStringList{QStringLiteral("Line.Empty"), QStringLiteral("Line.Speed")}));
    QCOMPARE(store->GetProperties(QStringLiteral("Line.Speed")), ZentVArray{QStringLiteral("no property")});
    QCOMPARE(store->GetProperties(QStringLiteral("Line.Empty")), ZentVArray{QStringLiteral("tressel")});
    const SQLBase::QDataLoggerRecord rows = rowsOf(store, QStringLiteral("Line.Speed"));
    // Two rows were recorded but one comes back: a skeleton carries names, properties and the
    // newest values, not the history.
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().data, (QVariantList{1.5, 7, QStringLiteral("ab")}));
    QCOMPARE(rowsOf(store, QStringLiteral("Line.Empty")).size(), 0);
    // Recording goes on for the loaded names.
    speed.Update(QVariant(2.5), 0, QStringLiteral("browser"));
    // The Subscription object outlived the scratch; its update reaches the recorder again because
    // loading subscribed to the name anew. The loaded row and this one make two.
    QTRY_COMPARE(rowsOf(store, QStringLiteral("Line.Speed")).size(), 2);

    // A name marked "tressel" gets its loaded values back into its publication.
    spur->SlotChangeProperties(QStringLiteral("Line.Speed"), {QStringLiteral("Tressel")});
    spur->SlotSaveSkelton(file);
    spur->SlotScratchDB();
    // Attached after the scratch and before the load, so that it sees the publication the load
    // makes.
    tarntest::ChangeLog log(QStringLiteral("Line.Speed"));
    spur->SlotLoadSkelton(file);
    QCOMPARE(log.count(QStringLiteral("local")), 1);
    // The last update set only the first value, so 2.5 replaced 1.5 while 7 and "ab" stayed from
    // before.
    QCOMPARE(log.last().values, (QVariantList{2.5, 7, QStringLiteral("ab")}));
    // One row more than the load without the mark left behind. There is no polling, so both rows
    // must be present when the load returns.
    QCOMPARE(rowsOf(store, QStringLiteral("Line.Speed")).size(), 2);
}

void tst_BrennickPlgSpur::skeletonNotWrittenFromAClosedStore()
{
    const QString file = m_dir->filePath(QStringLiteral("backup.skl"));
    {
        // The inner scope closes the file, which flushes the text before the recorder is asked to
        // replace it.
        QFile older(file);
        QVERIFY(older.open(QIODevice::WriteOnly));
        older.write("older backup");
    }
    // The log starts before the open and so may catch its failure too; the check below therefore
    // counts one exact message instead of comparing the whole list.
    StatusLog status;
    // A database file in a folder that does not exist never opens.
    BrennickPlgSpur *spur = openSpur(m_dir->filePath(QStringLiteral("missing/trend.db")));
    spur->SlotSaveSkelton(file);
    QCOMPARE(fileBytes(file), QByteArray("older backup"));
    QCOMPARE(status.count(StatusKind::Error, QStringLiteral("BrennickPlg: skeleton ") + file +
                                                 QStringLiteral(" not written: the trend store is not open")),
             1);
}

void tst_BrennickPlgSpur::storeNotOpenedSaysWhy_data()
{
    QTest::addColumn<bool>("fullDisk");
    QTest::addColumn<QString>("reason"); // the driver's text, after "Error "
    QTest::newRow("a folder that does not exist") << false << "unable to open database file";
    // The connection opens; making the tables fails.
    QTest::newRow("a full disk") << true << "database or disk is full";
}

void tst_BrennickPlgSpur::storeNotOpenedSaysWhy()
{
    QFETCH(bool, fullDisk);
    QFETCH(QString, reason);
    // Declared outside the branch so that the small filesystem stays alive until the end of the
    // test.
    std::unique_ptr<tarntest::FullFilesystem> disk;
    QString file = m_dir->filePath(QStringLiteral("missing/trend.db"));
    if (fullDisk) {
        disk = std::make_unique<tarntest::FullFilesystem>(256 * 1024);
        if (!disk->isValid())
            QSKIP(qPrintable(disk->reason()));
        // Filled before the database exists, leaving no room for its tables.
        QVERIFY(disk->fill());
        file = disk->filePath(QStringLiteral("trend.db"));
    }
    StatusLog status;
    openSpur(file);
    const QString lead =
        QStringLiteral("BrennickPlg Test: trend store not opened (host , port , database %1, user ): Error ").arg(file);
    // A single error is expected even though several steps may depend on the failed one. Only its
    // start is compared, so text after the driver's reason is free to vary.
    QCOMPARE(status.errors().size(), 1);
    QVERIFY2(status.errors().at(0).startsWith(lead + reason), qPrintable(status.errors().at(0)));
    // The local filesystem is destroyed when this function returns, which is before cleanup()
    // would release the recorder.
    m_spur.reset(); // before its filesystem goes
}

void tst_BrennickPlgSpur::fullDiskKeepsOlderFile_data()
{
    QTest::addColumn<bool>("csv"); // else a skeleton backup
    QTest::newRow("CSV export") << true;
    QTest::newRow("skeleton backup") << false;
}

void tst_BrennickPlgSpur::fullDiskKeepsOlderFile()
{
    QFETCH(bool, csv);
    tarntest::FullFilesystem fs;
    if (!fs.isValid())
        QSKIP(qPrintable(fs.reason()));
    // Replaces the path set by init(). Only the output directory lies on the small filesystem; the
    // database stays in the ordinary one, so the lack of space hits the export or backup and not
    // the store.
    QVERIFY(Definitions::SetSettingPathName(fs.filePath(QStringLiteral("app"))));
    const QString app = Definitions::GetJustApplicationPath();
    QVERIFY(QDir().mkpath(app));
    BrennickPlgSpur *spur = openSpur(m_dir->filePath(QStringLiteral("trend.db")));
    SQLBase *store = spur->store();
    spur->SlotAddSqlSub(QStringLiteral("One"));
    QVERIFY(insertRow(store, store->getTableFromSub(QStringLiteral("One")), local(2024, 6, 1, 8, 0), {42}));
    const QString file = app + (csv ? QStringLiteral("/One.csv") : QStringLiteral("/backup.skl"));
    // The older file has to be in place before the disk is filled. The helper takes a path
    // relative to its root and returns the full one.
    QCOMPARE(fs.write(QDir(fs.path()).relativeFilePath(file), "older file"), file);
    QVERIFY(fs.fill());

    StatusLog status;
    if (csv)
        spur->SlotRequestDataToCSV(QStringLiteral("One"));
    else
        spur->SlotSaveSkelton(file);
    QCOMPARE(fileBytes(file), QByteArray("older file"));
    QCOMPARE(status.errors(), QStringList{QStringLiteral("BrennickPlg: %1 %2 not written: No space left on device")
                                              .arg(csv ? QStringLiteral("CSV export") : QStringLiteral("skeleton"), file)});
    // Exactly the older file is left, so a failed write must not leave a partial or temporary file
    // beside it.
    QCOMPARE(QDir(app).entryList(QDir::Files), QStringList{QFileInfo(file).fileName()});
}

void tst_BrennickPlgSpur::damagedSkeletonsEnterNothing()
{
    const QByteArray good = corpus(QStringLiteral("twonames.skl"));
    // With an empty reference file the loop below would make no cut cases and the spliced ones
    // would lose their tail.
    QVERIFY(!good.isEmpty());
    QList<QPair<QString, QByteArray>> cases;
    // Every proper prefix, from the empty file up to one byte short of the whole, so the cut falls
    // inside and between items.
    for (int length = 0; length < good.size(); ++length)
        cases.append({QStringLiteral("cut at %1").arg(length), good.left(length)});
    // A fixed seed gives the same noise on each run, so a reported case can be repeated. Sizes go
    // from 64 to 512 bytes.
    QRandomGenerator random(36);
    for (int i = 0; i < 8; ++i) {
        QByteArray noise(64 + 64 * i, Qt::Uninitialized);
        for (char &c : noise)
            c = char(random.bounded(256));
        cases.append({QStringLiteral("random %1").arg(i), noise});
    }
    // The good file without its leading name count, so another first item can be put in front of
    // otherwise intact data.
    const QByteArray rest = good.mid(intItem(2).size());
    cases.append({QStringLiteral("name count 2^31-1"), intItem(0x7fffffff) + rest});
    // After the name come the property count and the value count. Here just one value follows the
    // huge count, so the reader must run out of data without trusting the number for an
    // allocation.
    cases.append({QStringLiteral("value count 2^31-1"),
                  intItem(1) + textItem(QStringLiteral("A")) + intItem(0) + intItem(0x7fffffff) + intItem(1)});
    // Complete in structure, with two million bytes of text: the name's length alone has to
    // disqualify it.
    cases.append({QStringLiteral("a million-character name"),
                  intItem(1) + textItem(QString(1000000, QLatin1Char('x'))) + intItem(0) + intItem(0)});
    cases.append({QStringLiteral("a text where a count belongs"), textItem(QStringLiteral("2")) + rest});
    cases.append({QStringLiteral("a text as property count"),
                  intItem(1) + textItem(QStringLiteral("A")) + textItem(QStringLiteral("0")) + intItem(0)});
    cases.append({QStringLiteral("a negative count"), intItem(1) + textItem(QStringLiteral("A")) + intItem(-1) + intItem(0)});
    cases.append({QStringLiteral("an empty name"), intItem(1) + textItem(QString()) + intItem(0) + intItem(0)});
    // All items are intact here; one extra zero byte must still reject the whole file.
    cases.append({QStringLiteral("bytes after the last item"), good + QByteArray(1, '\0')});

    BrennickPlgSpur *spur = openSpur(m_dir->filePath(QStringLiteral("trend.db")));
    const QString file = m_dir->filePath(QStringLiteral("damaged.skl"));
    StatusLog status;
    QSignalSpy added(spur, &BrennickPlgSpur::SigSqlAdded);
    for (const auto &c : qAsConst(cases)) {
        {
            // The scope closes and flushes the file before loading, and truncation keeps the tail
            // of a longer earlier case out of a shorter one.
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            out.write(c.second);
        }
        // Cleared per case so that exactly one error can be demanded. The spy and the store are
        // shared by all cases and never cleared, since both must stay empty throughout.
        status.clear();
        spur->SlotLoadSkelton(file);
        QVERIFY2(added.isEmpty(), qPrintable(c.first));
        QVERIFY2(spur->store()->getAllTracking().isEmpty(), qPrintable(c.first));
        QVERIFY2(status.count(StatusKind::Error, file + QStringLiteral(" is no skeleton file, nothing loaded")) == 1,
                 qPrintable(c.first));
    }
}

void tst_BrennickPlgSpur::setOperationEdges()
{
    BrennickPlgSpur *spur = openSpur(m_dir->filePath(QStringLiteral("trend.db")));
    SQLBase *store = spur->store();
    StatusLog status;
    QSignalSpy added(spur, &BrennickPlgSpur::SigSqlAdded);
    QSignalSpy removed(spur, &BrennickPlgSpur::SigSqlRemoved);
    QSignalSpy properties(spur, &BrennickPlgSpur::SigProperties);

    // Adding a recorded name again: no second subscriber, no second announcement.
    spur->SlotAddSqlSub(QStringLiteral("Line.Speed"));
    spur->SlotAddSqlSub(QStringLiteral("Line.Speed"));
    QCOMPARE(added.count(), 1);
    QCOMPARE(added.at(0).at(1).toString(), store->getTableFromSub(QStringLiteral("Line.Speed")));
    // Subscribers are children of the recorder, so counting them reveals a duplicate that the
    // signals would not show.
    QCOMPARE(spur->findChildren<SqlSubscriber *>().size(), 1);

    // A name the store refuses is reported, not silently dropped.
    const QString tooLong(46, QLatin1Char('n'));
    spur->SlotAddSqlSub(tooLong);
    QCOMPARE(added.count(), 1);
    QCOMPARE(status.count(StatusKind::Error, QStringLiteral("BrennickPlg: \"%1\" is not recorded").arg(tooLong)), 1);

    // Empty properties are stored as "No Properties" and sent back.
    spur->SlotChangeProperties(QStringLiteral("Line.Speed"), ZentVArray());
    QCOMPARE(properties.count(), 1);
    QCOMPARE(properties.at(0).at(1).value<ZentVArray>(), ZentVArray{QStringLiteral("No Properties")});

    // Scratching a name that is not recorded changes nothing.
    spur->SlotScratchSqlSub(QStringLiteral("Other"));
    // The store is checked along with the signal: the one recorded name must survive a request for
    // another.
    QCOMPARE(removed.count(), 0);
    QCOMPARE(store->getAllTracking().size(), 1);
    spur->SlotScratchSqlSub(QStringLiteral("Line.Speed"));
    QCOMPARE(removed.count(), 1);
    QVERIFY(store->getAllTracking().isEmpty());

    // The newest row of a name not recorded: an empty answer.
    QSignalSpy last(spur, &BrennickPlgSpur::SigRequestLastData);
    spur->SlotRequestLastData(QStringLiteral("Other"));
    // A caller waiting for the signal gets exactly one answer even for an unknown name, with an
    // empty string and an empty list in place of data.
    QCOMPARE(last.count(), 1);
    QCOMPARE(last.at(0).at(0).toString(), QStringLiteral("Other"));
    QCOMPARE(last.at(0).at(1).toString(), QString());
    QVERIFY(last.at(0).at(3).toList().isEmpty());
}

// Starts a QCoreApplication without a GUI, which the timers and posted events here need.
QTEST_GUILESS_MAIN(tst_BrennickPlgSpur)
#include "tst_brennickplgspur.moc"
