#pragma once
// The external-program runner: one program per instance (PROCESS, default
// "python3", with the comma-separated ARGS), started 500 ms after load; an
// instance whose program exits normally with code 0 asks the host to unload
// it. unload ends a program that still runs before it returns
// (docs/pandrel-process.md). A PROCESS that names no program that can run
// is told in "Errors": at load, when it cannot be found (the instance is then
// not started), or when it fails to start; so is a line no setting takes.
// Nothing else is written into the status publications.
//
// Runs: in the host's main thread.
#include "pluginclass.h"
#include "pluginstatus.h"

#include <QHash>

class PandrelProcessSpur;

class PandrelProcess : public PluginClass
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "PluginClass.PandrelProcess/1.0")
public:
    PandrelProcess();
    ~PandrelProcess() override;

    void load(int UniqueID, QString InstanceName, QString pluginName, ZentVArray Arguments) override;
    void unload(int UniqueID) override;
    Q_INVOKABLE const QString RequestLocalPluginDesc();
    Q_INVOKABLE void ReleasePlugin(int UniqueID) { Q_UNUSED(UniqueID) }

    PandrelProcessSpur *runner(int UniqueID) const { return spurs.value(UniqueID); }

    // Why program cannot be run as the runner starts it (empty when it can):
    // a name without a folder must be found on the search path, a path must
    // be an executable file.
    static QString whyNotRunnable(const QString &program);

private:
    QHash<int, PandrelProcessSpur *> spurs;
    // The runners write through it; a runner stops writing when it is stopped.
    tarn::PluginStatus m_status;
};
