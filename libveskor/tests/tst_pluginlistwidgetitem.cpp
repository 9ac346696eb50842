/*
 * Tests the list item that stands for one running plugin instance: its text, its place in a
 * QListWidget, and above all that deleting the item stops the instance and deletes the loader it
 * was given. A logging loader records the stop and its own end, while the recording plugin keeps
 * the calls it received, so both sides of a shutdown can be compared in order. Loaders of the same
 * plugin file share one plugin object, hence the calls are sorted out by unique id. Settings are
 * directed to a temporary directory before any test runs.
 */
#include <QListWidget>
#include <QPointer>
#include <QtTest>

#include "definitions.h"
#include "dialogdriver.h"
#include "pluginclass.h"
#include "pluginlistwidgetitem.h"
#include "pluginloader.h"
#include "setupconfiguration.h"
#include "tempdir.h"

using namespace tarntest;

namespace {

// A loader that writes its StopInstance calls and its end into a shared log.
class LoggingLoader : public PluginLoader
{
public:
    // The log belongs to the test and has to outlive the loader, because the destructor still
    // writes to it.
    LoggingLoader(const QString &instanceName, const QString &file, QStringList *log)
        : PluginLoader(instanceName, file, ZentVArray()), m_log(log)
    {
    }
    // The base part still exists while this body runs, so GetInstanceID() can be called here.
    ~LoggingLoader() override { m_log->append("deleted " + GetInstanceID()); }
    void StopInstance() override
    {
        // Logged before the real stop is passed on to the base class. A call made by the base
        // destructor would not reach this override, so the log shows only stops requested while
        // the loader was whole.
        m_log->append("StopInstance " + GetInstanceID());
        PluginLoader::StopInstance();
    }

private:
    QStringList *m_log;
};

// A loader of the recording plugin with its instance started.
LoggingLoader *startedLoader(const QString &instanceName, QStringList *log)
{
    // Created on the heap and handed over: the item that receives the loader deletes it.
    auto *loader = new LoggingLoader(instanceName, QStringLiteral(TARN_RECORDING_PLUGIN), log);
    // Loads only if construction has not already done so; the instance is started after that.
    if (!loader->isLoaded())
        loader->load();
    loader->StartInstance();
    return loader;
}

// The calls the recording plugin received for one unique id, by call name.
QStringList callsOf(PluginClass *plugin, int uniqueId)
{
    QStringList names;
    const QStringList calls = plugin->property("calls").toStringList();
    for (const QString &call : calls) {
        // A call is text with parts split by a bar, the name first and the id second: "load|7"
        // counts for id 7 and gives "load". value(1) yields an empty string for a text without a
        // second part, so such a call is skipped.
        const QStringList parts = call.split(QLatin1Char('|'));
        if (parts.value(1) == QString::number(uniqueId))
            names << parts.first();
    }
    return names;
}

} // namespace

class tst_PluginListWidgetItem : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void showsFileNameAlone_data();
    void showsFileNameAlone();
    void joinsGivenListWithType();
    void deletingStopsInstanceOnce_data();
    void deletingStopsInstanceOnce();
    void removeRetenativeDropsOnlyTheRecord();
    void itemWithoutLoader();

private:
    // Keeps the settings directory in place for as long as the test object lives.
    TempDir m_dir;
};

void tst_PluginListWidgetItem::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Runs before the first test touches SystemSettings(), so adding and clearing plugins there
    // works on the temporary directory.
    QVERIFY(Definitions::SetSettingPathName(m_dir.path()));
    QVERIFY(Definitions::SetConfigProjectName("pluginlistwidgetitem"));
    QVERIFY(QFileInfo(TARN_RECORDING_PLUGIN).isReadable());
    // Adds the parent of the plugin directory, so that the relative name
    // "plugins/libtarn_recordingplugin.so" can be resolved.
    QCoreApplication::addLibraryPath(QFileInfo(TARN_TEST_PLUGIN_DIR).absolutePath());
}

void tst_PluginListWidgetItem::showsFileNameAlone_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("text");

    const QString dir = QStringLiteral(TARN_TEST_PLUGIN_DIR);
    QTest::newRow("absolute path") << QString(TARN_RECORDING_PLUGIN) << "libtarn_recordingplugin.so";
    QTest::newRow("path that climbs") << dir + "/../plugins/libtarn_recordingplugin.so"
                                      << "libtarn_recordingplugin.so";
    // A relative name is looked up in the library paths (see initTestCase).
    QTest::newRow("relative to a library path") << "plugins/libtarn_recordingplugin.so"
                                                << "libtarn_recordingplugin.so";
    // The loader gives no file name for a file it cannot find.
    QTest::newRow("missing file") << "/nowhere/plugins/libgone.so" << "";
}

void tst_PluginListWidgetItem::showsFileNameAlone()
{
    QFETCH(QString, file);
    QFETCH(QString, text);

    // On the heap because the item deletes it, while the item itself may live on the stack.
    auto *loader = new PluginLoader("shown", file, ZentVArray());
    PluginListWidgetItem item(loader, nullptr, nullptr, 0);
    QCOMPARE(item.text(), text);
    QCOMPARE(item.GetPluginLoader(), loader);
    // The item reports the plugin pointer it was given, here null. The cast gives both sides of
    // the comparison the same type.
    QCOMPARE(item.GetPlugin(), static_cast<PluginClass *>(nullptr));
}

void tst_PluginListWidgetItem::joinsGivenListWithType()
{
    QListWidget list;
    auto *loader = new PluginLoader("typed", TARN_RECORDING_PLUGIN, ZentVArray());
    // Passing the list as parent inserts the item at once, without addItem().
    auto *item = new PluginListWidgetItem(loader, nullptr, &list, QListWidgetItem::UserType + 1);
    QCOMPARE(list.count(), 1);
    QCOMPARE(list.item(0), item);
    QCOMPARE(item->type(), int(QListWidgetItem::UserType + 1));

    // The hosts' form: no list, type 0, added afterwards.
    auto *hostItem = new PluginListWidgetItem(new PluginLoader("host", TARN_RECORDING_PLUGIN, ZentVArray()), nullptr,
                                              nullptr, 0);
    QCOMPARE(hostItem->listWidget(), static_cast<QListWidget *>(nullptr));
    QCOMPARE(hostItem->type(), 0);
    // From here the list owns the item. Both items are deleted with the list at the end of the
    // test, and their loaders with them.
    list.addItem(hostItem);
    QCOMPARE(list.item(1)->text(), QString("libtarn_recordingplugin.so"));

    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    grab(&list, "pluginlistwidgetitem");
}

void tst_PluginListWidgetItem::deletingStopsInstanceOnce_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("host deletes the item") << "delete";
    QTest::newRow("item taken from the list, then deleted") << "take";
    QTest::newRow("list cleared") << "clear";
    QTest::newRow("list widget deleted") << "deleteList";
}

void tst_PluginListWidgetItem::deletingStopsInstanceOnce()
{
    QFETCH(QString, how);

    QStringList log;
    auto *list = new QListWidget;
    LoggingLoader *first = startedLoader("first", &log);
    LoggingLoader *second = startedLoader("second", &log);
    QPointer<PluginClass> plugin = first->pluginInterface();
    QVERIFY(plugin);
    // Both loaders lead to the same plugin object, so stopping the first must not disturb the
    // second.
    QCOMPARE(second->pluginInterface(), plugin.data());
    // The ids are read now because the first loader no longer exists when its calls are checked.
    const int firstId = first->GetUniqueID();
    const int secondId = second->GetUniqueID();
    // A QPointer turns null when its object is deleted, so it can be asked about the loader after
    // the item is gone.
    QPointer<PluginLoader> firstAlive = first;

    auto *firstItem = new PluginListWidgetItem(first, plugin, nullptr, 0);
    list->addItem(firstItem);
    auto *secondItem = new PluginListWidgetItem(second, plugin, nullptr, 0);
    // For these two ways the second item stays outside the list; otherwise it would be deleted
    // along with the first and could not show that its instance keeps running.
    if (how != QLatin1String("deleteList") && how != QLatin1String("clear"))
        list->addItem(secondItem);
    QCOMPARE(callsOf(plugin, firstId), (QStringList{"preload", "load"}));

    if (how == QLatin1String("delete")) {
        delete firstItem;
        QCOMPARE(list->count(), 1);
    } else if (how == QLatin1String("take")) {
        QListWidgetItem *taken = list->takeItem(0);
        QCOMPARE(taken, firstItem);
        // Taking an item out only hands it back to the caller. The instance keeps running until
        // the item is deleted.
        QVERIFY(firstAlive);
        QVERIFY(log.isEmpty());
        delete taken;
    } else if (how == QLatin1String("clear")) {
        list->clear();
    } else {
        delete list;
        // Makes the final delete of the list do nothing in this case.
        list = nullptr;
    }

    // Comparing the whole log checks three things at once: one stop, one deletion, and the stop
    // first.
    QCOMPARE(log, (QStringList{"StopInstance first", "deleted first"}));
    QVERIFY(!firstAlive);
    QCOMPARE(callsOf(plugin, firstId), (QStringList{"preload", "load", "unload", "ReleaseInstance"}));
    // The plugin object stays, and so does the other instance in it.
    QVERIFY(plugin);
    QVERIFY(second->isStarted());
    QCOMPARE(callsOf(plugin, secondId), (QStringList{"preload", "load"}));

    log.clear();
    // An item that is still in the list removes itself when deleted, so deleting the list
    // afterwards does not meet it again.
    delete secondItem;
    QCOMPARE(log, (QStringList{"StopInstance second", "deleted second"}));
    QCOMPARE(callsOf(plugin, secondId), (QStringList{"preload", "load", "unload", "ReleaseInstance"}));
    delete list;
}

void tst_PluginListWidgetItem::removeRetenativeDropsOnlyTheRecord()
{
    SetupConfiguration *configuration = SystemSettings();
    // The configuration is shared by the tests, so it is emptied before use and again at the end.
    configuration->clear();
    QVERIFY(configuration->AddPlugin("Line1", TARN_RECORDING_PLUGIN, {"A=1"}));
    QVERIFY(configuration->AddPlugin("Line2", TARN_RECORDING_PLUGIN, {"B=2"}));
    // Saved so that file and memory agree at first; only then can the removal below show that it
    // touches memory alone.
    QVERIFY(configuration->SavePlugin());

    QStringList log;
    // The instance name equals the first configured name, and that name picks the record to
    // remove.
    LoggingLoader *loader = startedLoader("Line1", &log);
    PluginClass *plugin = loader->pluginInterface();
    auto *item = new PluginListWidgetItem(loader, plugin, nullptr, 0);

    item->RemoveRetenative();
    QCOMPARE(configuration->keys(), QStringList{"Line2"});
    QVERIFY(log.isEmpty());
    QVERIFY(loader->isStarted());
    QCOMPARE(callsOf(plugin, loader->GetUniqueID()), (QStringList{"preload", "load"}));
    // Only the configuration in memory changed; the next save writes it.
    QCOMPARE(SetupConfiguration(configuration->settingsPath()).keys(), (QStringList{"Line1", "Line2"}));

    // Removing again, for a name no longer configured, changes nothing.
    item->RemoveRetenative();
    QCOMPARE(configuration->keys(), QStringList{"Line2"});

    delete item;
    QCOMPARE(log, (QStringList{"StopInstance Line1", "deleted Line1"}));
    QCOMPARE(configuration->keys(), QStringList{"Line2"});
    configuration->clear();
}

void tst_PluginListWidgetItem::itemWithoutLoader()
{
    SystemSettings()->clear();
    // Stores a record under the empty name. An item that used "" as the name for its absent loader
    // would remove it.
    QVERIFY(SystemSettings()->AddPlugin("", TARN_RECORDING_PLUGIN, {}));
    QListWidget list;
    auto *item = new PluginListWidgetItem(nullptr, nullptr, &list, 0);
    QCOMPARE(item->text(), QString());
    item->RemoveRetenative();
    // The record of the unnamed instance is not the loaderless item's.
    QCOMPARE(SystemSettings()->size(), 1);
    // Deleting must also work without a loader to stop, and the item still leaves its list.
    delete item;
    QCOMPARE(list.count(), 0);
    SystemSettings()->clear();
}

QTEST_MAIN(tst_PluginListWidgetItem)
#include "tst_pluginlistwidgetitem.moc"
