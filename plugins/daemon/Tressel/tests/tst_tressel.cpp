// The persistent-publication list as the host runs it (the plugin file): the
// road map's entries, the reconciliation, and the retention it leaves.
#include "changelog.h"
#include "persistencesettingretention.h"
#include "pluginrun.h"
#include "publication.h"
#include "publicationregistration.h"
#include "signalwaiter.h"
#include "subscription.h"
#include "tempdir.h"

#include <QtTest>

#include <memory>

using tarntest::PluginRun;

namespace {

QString pluginFile()
{
    return PluginRun::pluginFile(QStringLiteral("Tressel"));
}

// A name without a publication counts as 0, just like a publication nobody subscribes to, so 0
// does not tell the two apart.
int subscribers(const QString &name)
{
    Publication *publication = GetCloudInstance()->findPublication(name);
    return publication ? publication->subscriberCount() : 0;
}

// The reading subscription ends with the call, so it is not part of what a later subscribers()
// call counts.
QVariantList values(const QString &name)
{
    Subscription s(name);
    QVariantList out;
    for (const QVariant &v : s.RequestAllValues(0))
        out << v;
    return out;
}

// The zeros are floats because reconcile() fills an empty publication with float values.
QVariantList floatZeros(int n)
{
    QVariantList out;
    for (int i = 0; i < n; ++i)
        out << QVariant(0.0f);
    return out;
}

// Only the slots from index on are replaced. With NULL, Speed:4, Temp in the road map, writing
// Speed:8 at index 1 leaves NULL and Temp as they were.
void writeRoadMap(const QString &name, const QStringList &entries, int index = 0)
{
    Subscription roadMap(name);
    roadMap.Update(entries, index, QVariant("browser"));
}

} // namespace

class tst_Tressel : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void entriesMakeResidentNames();
    void counts_data();
    void counts();
    void removalEndsRetentionOnly();
    void secondInstanceIsInert();
    void unloadKeepsRetainedValues();
    void roadMapListingItself();

private:
    tarntest::TempDir m_dir;
    // Declared after m_dir, so it is destroyed first, while its folder still exists.
    std::unique_ptr<PersistenceSettingRetention> m_store;
};

void tst_Tressel::initTestCase()
{
    m_store.reset(new PersistenceSettingRetention(QStringLiteral("Tressel.Test.Retension"), m_dir.path()));
    GetCloudInstance()->AddStorage(m_store.get());
}

void tst_Tressel::entriesMakeResidentNames()
{
    // Written before the plugin is loaded, so these entries are taken up by the pass load() runs
    // itself, not by a change signal.
    writeRoadMap("Line1Tressel.Resident", {"NULL", "Speed:4", "Temp"});
    PluginRun run("Line1", pluginFile(), {});
    QVERIFY2(run.isStarted(), qPrintable(run.errorString()));
    QCOMPARE(values("Speed"), floatZeros(4));
    QCOMPARE(values("Temp"), floatZeros(1));
    QVERIFY(m_store->HasRetained("Line1Tressel.Resident"));
    QVERIFY(m_store->HasRetained("Speed"));
    QVERIFY(m_store->HasRetained("Temp"));
    QVERIFY(!GetCloudInstance()->findPublication("NULL"));
    QCOMPARE(GetCloudInstance()->GetAllDescriptors().value("Line1Tressel.Resident").toString(),
             QStringLiteral("Road Map To Persistent Storage"));
    QCOMPARE(GetCloudInstance()->GetAllDescriptors().value("Speed").toString(),
             QStringLiteral("Resident Subscription From Tressel"));

    // Speed:4 changed to Speed:8 for a name already held changes nothing.
    tarntest::ChangeLog speed("Speed");
    // Speed stays listed, so reconcile() strikes it from the new table before any count is looked
    // at: the 8 is never applied. Temp in slot 2 is not touched.
    writeRoadMap("Line1Tressel.Resident", {"Speed:8"}, 1);
    tarntest::settle(50);
    QCOMPARE(speed.count(), 0);
    QCOMPARE(values("Speed"), floatZeros(4));
    // One is the plugin's resident subscription, the other belongs to the change log above.
    QCOMPARE(subscribers("Speed"), 2);

    // A name added later, with the TRESSEL value of another instance name.
    writeRoadMap("Line1Tressel.Resident", {"Later:2"}, 3);
    QVERIFY(tarntest::waitUntil([] { return values("Later") == floatZeros(2); }));
}

void tst_Tressel::counts_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("zeros");
    // A count below 1 is not taken over, so the default of 1 stays. The row with -3 ends the same
    // way.
    QTest::newRow("0") << "CountZero:0" << "CountZero" << 1;
    QTest::newRow("not a number") << "CountX:x" << "CountX" << 1;
    QTest::newRow("negative") << "CountNeg:-3" << "CountNeg" << 1;
    // The number is read whole and then cut to MaxCount, 32768.
    QTest::newRow("above a publication") << "CountBig:2000000000" << "CountBig" << 32768;
    // The count is all the text after the first colon. "3:9" is not a number as a whole, so the
    // count stays 1, not 3.
    QTest::newRow("text after the first colon") << "CountTwo:3:9" << "CountTwo" << 1;
    QTest::newRow("blanks kept in the name") << "Count Blank:2" << "Count Blank" << 2;
    // counts() splits this at the line break into two road map entries; the second insert for the
    // same name replaces 2 by 5.
    QTest::newRow("later entry wins") << "CountLater:2\nCountLater:5" << "CountLater" << 5;
}

void tst_Tressel::counts()
{
    QFETCH(QString, entry);
    QFETCH(QString, name);
    QFETCH(int, zeros);
    // The row's tag is part of the name, so each row has a road map of its own and sees no entries
    // of an earlier row.
    const QString roadMap = QStringLiteral("Counts%1Tressel.Resident").arg(QTest::currentDataTag());
    // Two entries without a name join every row: ":7" has nothing before its colon and "" is
    // empty. The last check shows that neither made a publication with an empty name.
    writeRoadMap(roadMap, entry.split('\n') << ":7" << "");
    // Cutting the 16 characters of the default suffix gives the instance name, "Counts0" for the
    // first row; load() appends the suffix again and so finds this road map.
    PluginRun run(roadMap.chopped(int(strlen("Tressel.Resident"))), pluginFile(), {});
    QCOMPARE(values(name), floatZeros(zeros));
    QVERIFY(!GetCloudInstance()->findPublication(""));
}

void tst_Tressel::removalEndsRetentionOnly()
{
    writeRoadMap("Line3Tressel.Resident", {"Keep3", "Drop3:2"});
    PluginRun run("Line3", pluginFile(), {});
    Subscription other("Drop3");
    other.Update(ZentVArray{7.5, 8.5}, 0, QVariant("browser"));
    QCOMPARE(subscribers("Drop3"), 2);
    QVERIFY(m_store->HasRetained("Drop3"));

    // The write comes from the plugin's own thread, so the slot runs inside it and the checks
    // below need no wait.
    writeRoadMap("Line3Tressel.Resident", {"NULL"}, 1);
    QCOMPARE(subscribers("Drop3"), 1);
    QVERIFY(!m_store->HasRetained("Drop3"));
    // The second subscription, other, still holds the publication, so its values outlive the
    // plugin's subscription.
    QCOMPARE(values("Drop3"), (QVariantList{7.5, 8.5}));
    // Later changes are not kept.
    other.Update(QVariant(9.5), 0, QVariant("browser"));
    QVERIFY(!m_store->HasRetained("Drop3"));
    QVERIFY(m_store->HasRetained("Keep3"));
}

void tst_Tressel::secondInstanceIsInert()
{
    writeRoadMap("FirstTressel.Resident", {"First1"});
    PluginRun first("First", pluginFile(), {});
    {
        // Told in "Errors" and marked as not started.
        tarntest::StatusLog status;
        PluginRun second("Second", pluginFile(), {});
        // The plugin counts as started although load() refused the instance; only startFailed()
        // shows the refusal.
        QVERIFY(second.isStarted());
        QVERIFY(second.loader().startFailed());
        QVERIFY(!first.loader().startFailed());
        QVERIFY(!GetCloudInstance()->findPublication("SecondTressel.Resident"));
        QCOMPARE(status.errors(), QStringList{"Tressel: instance \"Second\" is not started, the plugin already runs "
                                              "instance \"First\""});
    }
    // The first is still in charge.
    writeRoadMap("FirstTressel.Resident", {"First2"}, 1);
    // The refused instance was unloaded at the end of the block. unload() ignores an ID that is
    // not the active one, so the first road map is still followed.
    QVERIFY(tarntest::waitUntil([] { return values("First2") == floatZeros(1); }));
    QCOMPARE(subscribers("First1"), 1);
    // Once it is unloaded, the next instance is active.
    first.stop();
    PluginRun third("Third", pluginFile(), {});
    QVERIFY(!third.loader().startFailed());
    QVERIFY(GetCloudInstance()->findPublication("ThirdTressel.Resident"));
}

void tst_Tressel::unloadKeepsRetainedValues()
{
    {
        // The parameter replaces the whole default suffix, so the road map is "Line4.List". It is
        // written after the load here and reaches the plugin by its change signal.
        PluginRun run("Line4", pluginFile(), {"TRESSEL=.List"});
        writeRoadMap("Line4.List", {"Kept4:3"});
        QCOMPARE(values("Kept4"), floatZeros(3));
    }
    QCOMPARE(subscribers("Kept4"), 0);
    QCOMPARE(subscribers("Line4.List"), 0);
    // unload() deletes the subscriptions without ending their retention; only a name taken off the
    // list loses it.
    QVERIFY(m_store->HasRetained("Kept4"));
    QVERIFY(m_store->HasRetained("Line4.List"));
    QCOMPARE(m_store->Retrieve("Line4.List").value(0).toString(), QStringLiteral("Kept4:3"));
}

void tst_Tressel::roadMapListingItself()
{
    writeRoadMap("SelfTressel.Resident", {"SelfTressel.Resident", "Self1"});
    PluginRun run("Self", pluginFile(), {});
    QCOMPARE(values("Self1"), floatZeros(1));
    // The road map already has values when it is treated as a listed name, so it is not filled
    // with zeros and keeps its two entries.
    QCOMPARE(values("SelfTressel.Resident").size(), 2);
    writeRoadMap("SelfTressel.Resident", {"Self2"}, 1);
    QCOMPARE(values("Self2"), floatZeros(1));
    QCOMPARE(subscribers("Self1"), 0);
}

QTEST_GUILESS_MAIN(tst_Tressel)
#include "tst_tressel.moc"
