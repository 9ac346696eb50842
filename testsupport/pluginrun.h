#pragma once
// A plugin instance run as the runtime host runs it: one PluginLoader with the
// instance name, the plugin file and the parameter lines; the plugin then
// receives preload and load with the loader's unique id, and unload and
// ReleaseInstance when the run ends.
//
//   PluginRun run("Line1", PluginRun::pluginFile("Dunvale"), {"CONFIG=" + path});
//   QVERIFY2(run.isStarted(), qPrintable(run.errorString()));
//
// Several runs of one file share the one plugin object of the library, as in
// the host. The library stays loaded when the run ends.
#include "pluginloader.h"

#include <QString>
#include <QStringList>

namespace tarntest {

class PluginRun
{
public:
    // file: a path, or the output of pluginFile().
    PluginRun(const QString &instanceName, const QString &file, const QStringList &lines);
    // Ends the instance (unload, ReleaseInstance) when it still runs.
    ~PluginRun();
    PluginRun(const PluginRun &) = delete;
    PluginRun &operator=(const PluginRun &) = delete;

    // The plugin built by this project under that name: <bin>/plugins/lib<name>.so
    // (the bin folder is TARN_BIN_DIR, set by tarn_add_test).
    static QString pluginFile(const QString &name);

    // Whether load ran; false when the file did not load or is no plugin.
    bool isStarted() const { return m_loader.isStarted(); }
    QString errorString() const { return m_loader.errorString(); }
    int uniqueId() const { return m_loader.GetUniqueID(); }
    PluginClass *plugin() { return m_loader.pluginInterface(); }
    PluginLoader &loader() { return m_loader; }

    // Ends the instance now (unload, then ReleaseInstance); harmless twice.
    void stop();

private:
    PluginLoader m_loader;
};

} // namespace tarntest
