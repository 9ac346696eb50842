/*
 * Checks the object that gives web pages access to named values, statistics, stored keys and
 * ranges, trend reads and the opening of documents. A Subscription to the same name plays the
 * other side: it either watches what the bridge writes or makes changes that the bridge must
 * report. Persistence is tested by building a further bridge on the same settings folder, which
 * stands for a restart. init() gives every test its own folder and has to run before a bridge or a
 * BrowserSettings is created; freshName() keeps values of one test out of the next.
 */
#include "browsersettings.h"
#include "browsertestenv.h"
#include "platformconnection.h"
#include "signalwaiter.h"
#include "subscription.h"

#include <QDesktopServices>
#include <QFile>
#include <QThread>
#include <QtTest>

using namespace tarntest;

// Stands in for the desktop's programs: records each file it is asked to open.
class OpenRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // QDesktopServices finds this by the name "open" given to setUrlHandler(), so it must stay a
    // slot that takes one QUrl.
    void open(const QUrl &url) { opened << url; }
};

class tst_PlatformConnection : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void valuesRoundTripWithBrowserTag();
    void changesReachThePageAsNumbers();
    void changesFromAnotherThreadArrive();
    void flushDropsEveryCachedSubscription();
    void stats_data();
    void stats();
    void keyStorePersistsAcrossRestarts();
    void rangeStorePersistsAcrossRestarts();
    void deleteConfigMapsRemovesOnlyThatKey();
    void settingsFileIsOwnerOnly();
    void untrustedPageWritesNothing();
    void loadServiceOpensOnlyDocuments_data();
    void loadServiceOpensOnlyDocuments();
    void trendReadsWithoutStoreAreEmpty();

private:
    std::unique_ptr<TempDir> m_dir;
    // Counts on through all tests of the process, so that no name comes up twice; the first is
    // "Bridge.Test1".
    static int s_name;
    QString freshName() { return QStringLiteral("Bridge.Test%1").arg(++s_name); }
};

int tst_PlatformConnection::s_name = 0;

void tst_PlatformConnection::init()
{
    m_dir = std::make_unique<TempDir>();
    browsertest::useSettingsFolder(*m_dir);
}

void tst_PlatformConnection::cleanup()
{
    // The handler holds for the whole process. cleanup() also runs when a failed check has left
    // the test early, so no later test finds it still set.
    QDesktopServices::unsetUrlHandler("file");
}

void tst_PlatformConnection::valuesRoundTripWithBrowserTag()
{
    // No trend store is given; values, keys and ranges work without one.
    platformconnection bridge(nullptr);
    const QString name = freshName();
    // Written before it was ever read: the write creates and caches it.
    Subscription watcher(name);
    QSignalSpy seen(&watcher, &Subscription::SignalNamedEventOccured);
    // The last argument is the position of the first value. The signal carries it on as 2,
    // followed by the number of values, 3, and the writer's tag.
    bridge.setValues(name, {1.5, "text", 7}, 2);
    QCOMPARE(seen.count(), 1);
    QCOMPARE(seen.at(0).at(1).toInt(), 2);
    QCOMPARE(seen.at(0).at(2).toInt(), 3);
    QCOMPARE(seen.at(0).at(3).toString(), QString("browser"));
    QCOMPARE(bridge.cachedCount(), 1);

    const QVariantList values = bridge.getValues(name);
    // Three values from position 2 on fill positions 2 to 4, so the list has five entries, the
    // first two never written.
    QCOMPARE(values.size(), 5);
    QCOMPARE(values.at(2).toDouble(), 1.5);
    QCOMPARE(values.at(3).toString(), QString("text"));
    QCOMPARE(values.at(4).toInt(), 7);

    // An empty list writes nothing.
    bridge.setValues(name, {}, 0);
    QCOMPARE(seen.count(), 1);
    // A name nobody publishes reads as an empty list.
    QCOMPARE(bridge.getValues(freshName()), QVariantList());
    // Reading caches a name even if it has no values: one from the write above and one from this
    // read.
    QCOMPARE(bridge.cachedCount(), 2);
}

void tst_PlatformConnection::changesReachThePageAsNumbers()
{
    platformconnection bridge(nullptr);
    const QString name = freshName();
    QSignalSpy page(&bridge, &platformconnection::SignalEventOccured);
    // This read makes the bridge subscribe to the name. Without it the update below would go
    // unreported, as the last part of the test shows.
    bridge.getValues(name);
    Subscription writer(name);
    writer.Update(ZentList{1, 2, 3}, 4, QVariant("SELF"));
    QCOMPARE(page.count(), 1);
    QCOMPARE(page.at(0).at(0).toString(), name);
    // The types are checked apart from the values, because toInt() would also accept a number sent
    // as text.
    QCOMPARE(page.at(0).at(1).userType(), int(QMetaType::Int));
    QCOMPARE(page.at(0).at(2).userType(), int(QMetaType::Int));
    QCOMPARE(page.at(0).at(1).toInt(), 4);
    QCOMPARE(page.at(0).at(2).toInt(), 3);
    // The page's own writes come back to it too.
    bridge.setValues(name, {9}, 0);
    QCOMPARE(page.count(), 2);
    // A name the bridge never touched is not reported.
    Subscription other(freshName());
    other.Update(QVariant(1), 0, QVariant("SELF"));
    QCOMPARE(page.count(), 2);
}

void tst_PlatformConnection::changesFromAnotherThreadArrive()
{
    platformconnection bridge(nullptr);
    const QString name = freshName();
    QSignalSpy page(&bridge, &platformconnection::SignalEventOccured);
    bridge.getValues(name);
    // The subscription is created, used and destroyed in the other thread; only a copy of the name
    // crosses over.
    QThread *writer = QThread::create([name] {
        Subscription sub(name);
        sub.Update(QVariant(42), 0, QVariant("SELF"));
    });
    writer->start();
    // The thread must have finished before it is deleted, since destroying a running QThread
    // aborts the program.
    QVERIFY(writer->wait(5000));
    delete writer;
    // wait() has blocked this thread and its event loop, so the signal may still be on its way; it
    // is awaited, not checked at once.
    QVERIFY(waitForCount(page, 1));
    QCOMPARE(bridge.getValues(name).value(0).toInt(), 42);
}

void tst_PlatformConnection::flushDropsEveryCachedSubscription()
{
    platformconnection bridge(nullptr);
    const QString a = freshName();
    const QString b = freshName();
    QSignalSpy page(&bridge, &platformconnection::SignalEventOccured);
    bridge.getValues(a);
    // Statistics cache their name just as reads do, so a and b make two.
    bridge.getStats(b, 0, 1);
    QCOMPARE(bridge.cachedCount(), 2);
    bridge.Flush();
    QCOMPARE(bridge.cachedCount(), 0);
    Subscription writer(a);
    // Written while the bridge holds no subscription: the change is not reported, yet the read
    // below finds the value.
    writer.Update(QVariant(1), 0, QVariant("SELF"));
    QCOMPARE(page.count(), 0);
    // The next read caches the name again and hears its changes.
    QCOMPARE(bridge.getValues(a).value(0).toInt(), 1);
    writer.Update(QVariant(2), 0, QVariant("SELF"));
    QCOMPARE(page.count(), 1);
}

void tst_PlatformConnection::stats_data()
{
    QTest::addColumn<QVariantList>("values");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("count");
    QTest::addColumn<QVariantList>("withoutZeros"); // variance, mean, highest, lowest
    QTest::addColumn<QVariantList>("withZeros");

    // Without zeros 2, 4 and 6 remain: mean 4, variance (4 + 0 + 4) / 3. With them the mean is 12
    // / 5 = 2.4 and the squared distances add up to 27.2, which over 5 gives 5.44. The variance
    // thus divides by the number of values, not by one less.
    QTest::newRow("zeros in the range")
        << QVariantList{0, 2, 4, 0, 6} << 0 << 5 << QVariantList{8.0 / 3, 4.0, 6.0, 2.0}
        << QVariantList{5.44, 2.4, 6.0, 0.0};
    QTest::newRow("no zeros: both alike")
        << QVariantList{1.0, 3.0} << 0 << 2 << QVariantList{1.0, 2.0, 3.0, 1.0} << QVariantList{1.0, 2.0, 3.0, 1.0};
    // Index 1 and count 3 pick 0, 5 and 7, so neither 100 may show up as the highest. The mean is
    // 6 without the zero and 4 with it.
    QTest::newRow("part of the values")
        << QVariantList{100, 0, 5, 7, 100} << 1 << 3 << QVariantList{1.0, 6.0, 7.0, 5.0}
        << QVariantList{8.666666666666666, 4.0, 7.0, 0.0};
    // The range is cut at the end of the list, which leaves the single value 4 and a variance of
    // 0.
    QTest::newRow("range past the end")
        << QVariantList{2, 4} << 1 << 10 << QVariantList{0.0, 4.0, 4.0, 4.0} << QVariantList{0.0, 4.0, 4.0, 4.0};
    // Leaving out the zeros leaves nothing to divide by; the result must still be four zeros.
    QTest::newRow("only zeros") << QVariantList{0, 0} << 0 << 2 << QVariantList{0.0, 0.0, 0.0, 0.0}
                                << QVariantList{0.0, 0.0, 0.0, 0.0};
}

void tst_PlatformConnection::stats()
{
    QFETCH(QVariantList, values);
    QFETCH(int, index);
    QFETCH(int, count);
    QFETCH(QVariantList, withoutZeros);
    QFETCH(QVariantList, withZeros);

    platformconnection bridge(nullptr);
    const QString name = freshName();
    bridge.setValues(name, values, 0);
    const QVariantList nz = bridge.getStats(name, index, count);
    const QVariantList all = bridge.getStatsWithZero(name, index, count);
    QCOMPARE(nz.size(), 4);
    QCOMPARE(all.size(), 4);
    for (int i = 0; i < 4; ++i) {
        // qFuzzyCompare() compares relative to the size of the numbers and is of no use when one
        // of them is 0. Adding 1 to both sides avoids that.
        QVERIFY2(qFuzzyCompare(1.0 + nz.at(i).toDouble(), 1.0 + withoutZeros.at(i).toDouble()),
                 qPrintable(QString("without zeros #%1: %2").arg(i).arg(nz.at(i).toDouble())));
        QVERIFY2(qFuzzyCompare(1.0 + all.at(i).toDouble(), 1.0 + withZeros.at(i).toDouble()),
                 qPrintable(QString("with zeros #%1: %2").arg(i).arg(all.at(i).toDouble())));
    }
}

void tst_PlatformConnection::keyStorePersistsAcrossRestarts()
{
    {
        platformconnection bridge(nullptr);
        // Asking for an unknown key stores the given default and returns it.
        QCOMPARE(bridge.getKey("colour", "red").toString(), QString("red"));
        // The first default stays.
        QCOMPARE(bridge.getKey("colour", "blue").toString(), QString("red"));
        bridge.setKey("limit", 12.5);
        // The later write wins, so 13.5 is what the restarted bridge must read.
        bridge.setKey("limit", 13.5);
    }
    platformconnection restarted(nullptr);
    QCOMPARE(restarted.getKey("colour", "green").toString(), QString("red"));
    QCOMPARE(restarted.getKey("limit", 0).toDouble(), 13.5);
    // The map sorts its keys, so this order does not depend on which was stored first.
    QCOMPARE(restarted.getMapOfKeys().keys(), (QStringList{"colour", "limit"}));

    // Removed from memory only: a restart without a later write brings it back.
    restarted.getMapOfKeys().remove("colour");
    platformconnection again(nullptr);
    QCOMPARE(again.getMapOfKeys().value("colour").toString(), QString("red"));
}

void tst_PlatformConnection::rangeStorePersistsAcrossRestarts()
{
    {
        platformconnection bridge(nullptr);
        // The three arguments are defaults: they are stored and come back as a list in the same
        // order. After the restart other defaults are passed, which must not replace them.
        QCOMPARE(bridge.getRanges("trend1", 100, -5, true), (QVariantList{100, -5, true}));
        bridge.setRanges("trend2", 8.5, 1.5, false);
        QCOMPARE(bridge.getKeyRanges("plain", "x").toString(), QString("x"));
    }
    platformconnection restarted(nullptr);
    const QVariantList one = restarted.getRanges("trend1", 0, 0, false);
    QCOMPARE(one.size(), 3);
    QCOMPARE(one.at(0).toInt(), 100);
    QCOMPARE(one.at(1).toInt(), -5);
    QCOMPARE(one.at(2).toBool(), true);
    // toBool() would also accept the text "true", so the type itself is checked: the page must get
    // a real bool.
    QCOMPARE(one.at(2).userType(), int(QMetaType::Bool));
    const QVariantList two = restarted.getRanges("trend2", 0, 0, true);
    QCOMPARE(two.at(0).toDouble(), 8.5);
    QCOMPARE(two.at(1).toDouble(), 1.5);
    QCOMPARE(two.at(2).toBool(), false);
    // Ranges and keys are separate stores.
    QVERIFY(!restarted.getMapOfKeys().contains("trend1"));
}

void tst_PlatformConnection::deleteConfigMapsRemovesOnlyThatKey()
{
    {
        // Puts the entry in place before the bridge exists. The key set below fills "browserKeys",
        // which has to outlast the deletion.
        BrowserSettings settings;
        settings->setValue("htmlConfigs", QVariantMap{{"a", 1}});
    }
    platformconnection bridge(nullptr);
    bridge.setKey("k", 1);
    bridge.DeleteConfigMaps();
    BrowserSettings settings;
    QVERIFY(!settings->contains("htmlConfigs"));
    QVERIFY(settings->contains("browserKeys"));
}

void tst_PlatformConnection::settingsFileIsOwnerOnly()
{
    platformconnection bridge(nullptr);
    bridge.setKey("k", 1);
    const QString path = BrowserSettings::path();
    // Opens the file to others by hand, so that the second setKey() has to narrow the rights
    // again; a file that was merely created with narrow rights would not pass.
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ReadOther | QFileDevice::ReadGroup);
    bridge.setKey("k", 2);
    // Only the five rights in the mask must be gone. The owner's read and write rights are left
    // out of the comparison.
    QCOMPARE(QFile::permissions(path) & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther
                                         | QFileDevice::WriteOther | QFileDevice::ExeOwner),
             QFileDevice::Permissions());
}

void tst_PlatformConnection::untrustedPageWritesNothing()
{
    const QString docs = m_dir->filePath("docs");
    QDir().mkpath(docs);
    const QString manual = m_dir->write("docs/manual.pdf", "%PDF-1.4\n");
    {
        BrowserSettings settings;
        // The manual lies in an allowed folder, so that only the trust check can keep it from
        // being opened. The same call succeeds once trusted is true.
        settings->setValue("documentFolders", QStringList{docs});
    }
    OpenRecorder recorder;
    QDesktopServices::setUrlHandler("file", &recorder, "open");

    bool trusted = false;
    platformconnection bridge(nullptr);
    // The variable is captured by reference: changing it later changes the answer for the same
    // bridge, which must therefore ask again and not keep the first answer.
    bridge.setTrustCheck([&trusted] { return trusted; });
    const QString name = freshName();
    Subscription watcher(name);
    QSignalSpy written(&watcher, &Subscription::SignalNamedEventOccured);

    bridge.setValues(name, {1}, 0);
    bridge.setKey("k", 1);
    bridge.setRanges("r", 1, 0, true);
    QCOMPARE(bridge.getKey("missing", 5).toInt(), 5); // answered, not stored
    bridge.loadService(manual);
    QCOMPARE(written.count(), 0);
    QVERIFY(bridge.getMapOfKeys().isEmpty());
    QVERIFY(recorder.opened.isEmpty());
    // Reading stays allowed.
    QCOMPARE(bridge.getValues(name), QVariantList());
    {
        BrowserSettings settings;
        // The empty map above only speaks for the memory; this looks at the stored settings.
        QVERIFY(!settings->contains("browserKeys"));
    }

    trusted = true;
    bridge.setValues(name, {1}, 0);
    bridge.loadService(manual);
    QCOMPARE(written.count(), 1);
    QCOMPARE(recorder.opened.size(), 1);
}

void tst_PlatformConnection::loadServiceOpensOnlyDocuments_data()
{
    QTest::addColumn<QString>("file"); // relative to the test folder, or absolute
    QTest::addColumn<bool>("opened");
    QTest::newRow("pdf in the folder") << "docs/manual.pdf" << true;
    // A bare file name is looked up in the document folders.
    QTest::newRow("relative to the folder") << "manual.pdf" << true;
    // The file type is recognised in capitals too.
    QTest::newRow("sub-folder") << "docs/sub/report.HTML" << true;
    // The type would be allowed, but the file has the owner's execute right, set in the test.
    QTest::newRow("executable document") << "docs/run.pdf" << false;
    QTest::newRow("script type") << "docs/setup.sh" << false;
    QTest::newRow("outside the folders") << "elsewhere/manual.pdf" << false;
    // The path starts inside the folder and ends outside it, so comparing the beginning of the
    // text would not be enough. The link in the next row does the same through the file system.
    QTest::newRow("climbing out") << "docs/../elsewhere/manual.pdf" << false;
    QTest::newRow("link leading out") << "docs/link.pdf" << false;
    QTest::newRow("folder itself") << "docs/sub" << false;
    QTest::newRow("missing") << "docs/none.pdf" << false;
    QTest::newRow("program") << "/bin/sh" << false;
    QTest::newRow("web address") << "http://127.0.0.1/manual.pdf" << false;
}

void tst_PlatformConnection::loadServiceOpensOnlyDocuments()
{
    QFETCH(QString, file);
    QFETCH(bool, opened);
    QDir().mkpath(m_dir->filePath("docs/sub"));
    QDir().mkpath(m_dir->filePath("elsewhere"));
    m_dir->write("docs/manual.pdf", "%PDF-1.4\n");
    m_dir->write("docs/sub/report.HTML", "<html></html>");
    m_dir->write("docs/setup.sh", "#!/bin/sh\n");
    const QString run = m_dir->write("docs/run.pdf", "#!/bin/sh\n");
    QFile::setPermissions(run, QFile::permissions(run) | QFileDevice::ExeOwner);
    const QString outside = m_dir->write("elsewhere/manual.pdf", "%PDF-1.4\n");
    QFile::link(outside, m_dir->filePath("docs/link.pdf"));
    {
        BrowserSettings settings;
        settings->setValue("documentFolders", QStringList{m_dir->filePath("docs")});
    }
    OpenRecorder recorder;
    QDesktopServices::setUrlHandler("file", &recorder, "open");
    platformconnection bridge(nullptr);
    // The rows are made before init() creates the folder, so they hold relative paths that are
    // completed here: "docs/manual.pdf" gets the test folder in front. Absolute paths, addresses
    // and bare names such as "manual.pdf" are passed on as they are.
    const QString path = QDir::isAbsolutePath(file) || file.contains("://") || !file.contains('/')
                             ? file
                             : m_dir->filePath(file);
    bridge.loadService(path);
    QCOMPARE(recorder.opened.size(), opened ? 1 : 0);
    // The folder is compared in its canonical form, because the temporary folder may itself be
    // reached through a link.
    if (opened)
        QVERIFY(recorder.opened.at(0).toLocalFile().startsWith(QFileInfo(m_dir->filePath("docs")).canonicalFilePath()));
}

void tst_PlatformConnection::trendReadsWithoutStoreAreEmpty()
{
    platformconnection bridge(nullptr);
    const QDateTime now = QDateTime::currentDateTime();
    QCOMPARE(bridge.getTrendValues("x", now.addDays(-1), now), QVariantMap());
    QCOMPARE(bridge.getRawTrendValues("x", now, now), QVariantMap());
    QCOMPARE(bridge.getColorMapValues("x", now.addDays(-1), now), QVariantMap());
    // With no store the value read is the number 0, not an invalid QVariant, while the date is an
    // empty text.
    QCOMPARE(bridge.getLastValueFromThisDateForward("x", now, true), QVariant(0));
    QCOMPARE(bridge.getLastDateFromThisDateForward("x", now), QString());
}

QTEST_MAIN(tst_PlatformConnection)
#include "tst_platformconnection.moc"
