/*
 * Loads plugin libraries through PluginLoader and checks what the plugin sees when instances
 * start, stop or fail. Loaders of the recording plugin share one plugin object, which notes its
 * calls in a "calls" property and outlives them. That shared list is why init empties it before
 * each test, and why the entries are told apart by the unique ID of the instance. Libraries
 * without a usable interface must leave a loader harmless to start and stop. The rule that lets
 * one instance hold a plugin is tested alone, without a library.
 */
#include <QFile>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include "memoryheap.h"
#include "pluginclass.h"
#include "pluginitem.h"
#include "pluginloader.h"
#include "signalwaiter.h"
#include "singleinstancerule.h"
#include "tempdir.h"

namespace {
// Reads the list by property name, so the test needs no header of the recording plugin. An object
// without that property gives an empty list.
QStringList callsOf(QObject *plugin)
{
    return plugin->property("calls").toStringList();
}

// Builds an expected entry: {"load", "5", "Line2", "RecordingPlugin", "null"} becomes
// "load|5|Line2|RecordingPlugin|null".
QString line(const QStringList &parts)
{
    return parts.join(QLatin1Char('|'));
}
} // namespace

class tst_PluginLoader : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void twoInstancesOfOnePlugin();
    void startAndStopOnlyOnce();
    void plainRootGivesNoInterface();
    void unloadableFiles_data();
    void unloadableFiles();
    void unloadRequestFromAnotherThread();
    void callsRecordedIntoFile();
    void failedStartSeenByTheLoader();
    void singleInstanceRule();

private:
    PluginClass *recordingPlugin();
};

// The returned pointer stays valid after probe is gone, because the library stays loaded. It is
// null when loading fails, so init checks it before use.
PluginClass *tst_PluginLoader::recordingPlugin()
{
    PluginLoader probe(QStringLiteral("probe"), QStringLiteral(TARN_RECORDING_PLUGIN), ZentVArray());
    probe.load();
    return probe.pluginInterface();
}

void tst_PluginLoader::init()
{
    PluginClass *plugin = recordingPlugin();
    QVERIFY2(plugin, "the recording plugin does not load");
    // The plugin lives in this thread, so the call runs directly and the list is empty before the
    // test body starts.
    QMetaObject::invokeMethod(plugin, "clearCalls");
}

void tst_PluginLoader::twoInstancesOfOnePlugin()
{
    // The second value holds a further '=', and "null" below is plain text; both must reach the
    // plugin unchanged.
    const QStringList linesA{QStringLiteral("RECORDX=1"), QStringLiteral("PREFIX=a=b")};
    const QStringList linesB{QStringLiteral("null")};
    // The loaders are on the heap because the test deletes them at different moments. The parent
    // frees them if a failed check returns early.
    auto *first = new PluginLoader(QStringLiteral("Line1"), QStringLiteral(TARN_RECORDING_PLUGIN),
                                   MemoryHeap::toZentVArray(linesA), this);
    auto *second = new PluginLoader(QStringLiteral("Line2"), QStringLiteral(TARN_RECORDING_PLUGIN),
                                    MemoryHeap::toZentVArray(linesB), this);
    for (PluginLoader *loader : {first, second}) {
        if (!loader->isLoaded())
            loader->load();
        QVERIFY2(loader->isLoaded(), qPrintable(loader->errorString()));
    }
    QVERIFY(first->GetUniqueID() != second->GetUniqueID());
    QCOMPARE(first->GetInstanceID(), QStringLiteral("Line1"));
    QCOMPARE(MemoryHeap::toQStringList(first->GetArguments()), linesA);
    PluginClass *plugin = first->pluginInterface();
    QVERIFY(plugin);
    // Two loaders of one file give the same object, so only the ID passed with a call separates
    // the instances.
    QCOMPARE(second->pluginInterface(), plugin);
    QVERIFY(qobject_cast<PluginClass *>(first->instance()));
    QCOMPARE(first->metaData().value(QStringLiteral("IID")).toString(),
             QStringLiteral("RecordingPlugin.PluginClass.RecordingPlugin/1.0"));

    first->StartInstance();
    second->StartInstance();
    // The IDs are taken now because the last comparison runs after the loaders are deleted.
    const QString one = QString::number(first->GetUniqueID());
    const QString two = QString::number(second->GetUniqueID());
    const QString name = QStringLiteral("RecordingPlugin");
    // A start makes two calls, preload then load, each with ID, instance name, plugin name and
    // then the setting lines. The first instance finishes both before the second begins.
    QCOMPARE(callsOf(plugin),
             (QStringList{line(QStringList{"preload", one, "Line1", name} + linesA),
                          line(QStringList{"load", one, "Line1", name} + linesA),
                          line(QStringList{"preload", two, "Line2", name} + linesB),
                          line(QStringList{"load", two, "Line2", name} + linesB)}));

    // The window's way: StopInstance, then the loader deleted; the service
    // host's way: deleting its PluginItem.
    first->StopInstance();
    // The stop has already made its two calls; deleting a stopped loader must not add them again.
    delete first;
    delete new PluginItem(second, plugin);
    // Skips the four start entries, which leaves two stop entries for each instance.
    QCOMPARE(callsOf(plugin).mid(4), (QStringList{"unload|" + one, "ReleaseInstance|" + one, "unload|" + two,
                                                  "ReleaseInstance|" + two}));
    // The library stays: the plugin object outlives its loaders.
    QVERIFY(recordingPlugin() == plugin);
}

void tst_PluginLoader::startAndStopOnlyOnce()
{
    PluginLoader loader(QStringLiteral("Once"), QStringLiteral(TARN_RECORDING_PLUGIN), ZentVArray());
    loader.StopInstance(); // not started: nothing
    if (!loader.isLoaded())
        QVERIFY(loader.load());
    loader.StartInstance();
    loader.StartInstance();
    loader.StopInstance();
    loader.StopInstance();
    const QString id = QString::number(loader.GetUniqueID());
    // Four entries in all: the early stop, the second start and the second stop leave no trace.
    // Without settings an entry ends at the plugin name, with no trailing bar.
    QCOMPARE(callsOf(loader.pluginInterface()),
             (QStringList{"preload|" + id + "|Once|RecordingPlugin", "load|" + id + "|Once|RecordingPlugin",
                          "unload|" + id, "ReleaseInstance|" + id}));
}

void tst_PluginLoader::plainRootGivesNoInterface()
{
    PluginLoader loader(QStringLiteral("Plain"), QStringLiteral(TARN_PLAINROOT_PLUGIN), ZentVArray());
    QVERIFY2(loader.load(), qPrintable(loader.errorString()));
    QVERIFY(loader.instance());
    // The library loads and has a root object, but that object is no PluginClass. A successful
    // load therefore does not promise an interface.
    QVERIFY(!loader.pluginInterface());
    loader.StartInstance();
    QVERIFY(!loader.isStarted());
    loader.StopInstance();
}

void tst_PluginLoader::unloadableFiles_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("errorNamesFile");
    QTest::newRow("garbage") << QStringLiteral(TARN_GARBAGE_PLUGIN) << true;
    // For a file that does not exist only a non-empty error text is required, not the file name in
    // it.
    QTest::newRow("missing") << QStringLiteral(TARN_GARBAGE_PLUGIN ".missing") << false;
}

void tst_PluginLoader::unloadableFiles()
{
    QFETCH(QString, file);
    QFETCH(bool, errorNamesFile);
    PluginLoader loader(QStringLiteral("Bad"), file, ZentVArray{QStringLiteral("A=1")});
    QVERIFY(!loader.load());
    QVERIFY(!loader.isLoaded());
    QVERIFY(!loader.errorString().isEmpty());
    if (errorNamesFile)
        QVERIFY2(loader.errorString().contains(QFileInfo(file).fileName()), qPrintable(loader.errorString()));
    QVERIFY(!loader.pluginInterface());
    // Both calls must return quietly without an interface, and the loader must not count as
    // started.
    loader.StartInstance();
    loader.StopInstance();
    QVERIFY(!loader.isStarted());
}

void tst_PluginLoader::unloadRequestFromAnotherThread()
{
    PluginClass *plugin = recordingPlugin();
    QSignalSpy spy(plugin, &PluginClass::signal_UnloadUs);
    QThread *emittedIn = nullptr;
    // The plugin object outlives this function and later tests make it emit
    // again: the connection must end with emittedIn, not with the test object.
    QObject scope;
    // A direct connection runs the lambda in the emitting thread, so it notes where the signal was
    // really emitted. A queued one would run in the thread of scope and hide that.
    connect(plugin, &PluginClass::signal_UnloadUs, &scope, [&emittedIn] { emittedIn = QThread::currentThread(); },
            Qt::DirectConnection);
    QMetaObject::invokeMethod(plugin, "requestUnloadFromThread", Q_ARG(int, 42));
    // The signal may come after the invoke has returned, hence the wait.
    QVERIFY(tarntest::waitForCount(spy, 1));
    QCOMPARE(spy.at(0).at(0).toInt(), 42);
    QCOMPARE(emittedIn, plugin->thread());

    plugin->slot_UnLoadUsFromThread(43); // same thread: at once
    // Checked without waiting: a call from the plugin's own thread has emitted by the time it
    // returns.
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(1).at(0).toInt(), 43);
}

void tst_PluginLoader::callsRecordedIntoFile()
{
    tarntest::TempDir dir;
    const QString path = dir.filePath(QStringLiteral("calls.txt"));
    PluginLoader loader(QStringLiteral("Filed"), QStringLiteral(TARN_RECORDING_PLUGIN),
                        ZentVArray{QString(QStringLiteral("RECORD=") + path), QStringLiteral("UNLOADAFTER=0")});
    QVERIFY(loader.load());
    // The spy is attached before the start, so a signal sent during or right after it is not
    // missed.
    QSignalSpy spy(loader.pluginInterface(), &PluginClass::signal_UnloadUs);
    loader.StartInstance();
    QVERIFY(tarntest::waitForCount(spy, 1));
    QCOMPARE(spy.at(0).at(0).toInt(), loader.GetUniqueID());
    loader.StopInstance();
    // Read after the stop but while the loader still exists, so the entries must be in the file by
    // then: two from the start, two from the stop.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The newline after the last entry would otherwise give an empty fifth part.
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 4);
    QVERIFY(lines.at(0).startsWith(QStringLiteral("preload|")));
    QCOMPARE(lines.at(3), "ReleaseInstance|" + QString::number(loader.GetUniqueID()));
}


void tst_PluginLoader::failedStartSeenByTheLoader()
{
    PluginLoader failing(QStringLiteral("Bad"), QStringLiteral(TARN_RECORDING_PLUGIN),
                         MemoryHeap::toZentVArray(QStringList{QStringLiteral("FAILSTART=1")}));
    PluginLoader good(QStringLiteral("Good"), QStringLiteral(TARN_RECORDING_PLUGIN), ZentVArray());
    QVERIFY(failing.loadPlugin() && good.loadPlugin());
    QVERIFY(!failing.startFailed()); // not started yet
    failing.StartInstance();
    good.StartInstance();
    QVERIFY(failing.startFailed());
    QVERIFY(!good.startFailed());
    // Both instances share one plugin object; the mark is per instance and
    // goes with the instance.
    QCOMPARE(failing.pluginInterface(), good.pluginInterface());
    failing.StopInstance();
    QVERIFY(!failing.startFailed());
    // Asks the plugin object itself by ID, so a loader that merely answers false once stopped
    // would not pass.
    QVERIFY(!failing.pluginInterface()->startFailed(failing.GetUniqueID()));
    good.StopInstance();
}

void tst_PluginLoader::singleInstanceRule()
{
    SingleInstanceRule rule(QStringLiteral("Probe"));
    QVERIFY(rule.claim(7, QStringLiteral("A")));
    QVERIFY(rule.claim(7, QStringLiteral("A"))); // the holder again
    QVERIFY(!rule.claim(8, QStringLiteral("B")));
    // The refused claim must leave the holder's name alone: the text names "B" as refused and "A"
    // as running.
    QCOMPARE(rule.refusal(QStringLiteral("B")),
             QStringLiteral("Probe: instance \"B\" is not started, the plugin already runs instance \"A\""));
    rule.release(8); // not the holder: nothing changes
    QVERIFY(rule.holds(7));
    // A holder whose start failed (or that was unloaded) gives the plugin back.
    rule.release(7);
    QVERIFY(!rule.isHeld());
    // The instance refused above can claim once the holder has released, and its name replaces the
    // old one.
    QVERIFY(rule.claim(8, QStringLiteral("B")));
    QCOMPARE(rule.holderName(), QStringLiteral("B"));
}

QTEST_GUILESS_MAIN(tst_PluginLoader)
#include "tst_pluginloader.moc"
