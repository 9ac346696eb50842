#pragma once
// The trend recorder plugin: each instance records chosen publications into
// a trend store (see brennickplgspur.h, docs/brennickplg.md) and, with the
// parameter line "GUI=1" in a process with windows, has a window
// (brennickplugin.h) from which names are added and the set is managed.
//
// Parameter lines: GUI, PREFIX, TYPE, PORT, IP, NAME, USER, PASSWORD,
// DELETEOLD; another line is told in "Errors". The password is never shown:
// the start message masks it.
//
// Runs: in the host's main thread.
#include "pluginclass.h"
#include "pluginstatus.h"

#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>

class BrennickPlgSpur;
class BrennickPlugin;

class BrennickPlg : public PluginClass
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "BrennickPlg.PluginClass.BrennickPlg/1.0")
public:
    BrennickPlg();
    ~BrennickPlg() override;

    void preload(int UniqueID, QString InstanceName, QString pluginName, ZentVArray Arguments) override;
    void load(int UniqueID, QString InstanceName, QString pluginName, ZentVArray Arguments) override;
    void unload(int UniqueID) override;
    void ReleaseInstance(int UniqueID) override;
    Q_INVOKABLE const QString RequestLocalPluginDesc();

    // The recorder and the window of an instance, null when it has none
    // (for the trending host and tests, which reach them by their signals
    // and slots).
    Q_INVOKABLE QObject *recorder(int UniqueID) const;
    Q_INVOKABLE QWidget *window(int UniqueID);

    // The fourteen queued connections between a window and its recorder;
    // the recorder announces its names to the window in between.
    static void connectWindow(BrennickPlugin *window, BrennickPlgSpur *recorder);

    // A flag parameter: true for any text but empty, "0" and "false".
    static bool flag(const QString &text);
    // The server a store dials when no IP line is given.
    static QString defaultIp();
    // The password used when no PASSWORD line is given: the setting
    // "BrennickPlg/DefaultPassword" of the host's settings file, empty when unset.
    static QString defaultPassword();
    // The keys of the parameter lines (preload reads GUI, load the others).
    static QStringList settingKeys();

private:
    QMutex classLock; // guards swindow
    QHash<int, BrennickPlugin *> swindow;
    QHash<int, BrennickPlgSpur *> dbases;
    // The parent of the recorders, from the first load to the unload of the
    // last instance: one that was unloaded and not yet deleted goes with it.
    QObject *m_recorders = nullptr;
    tarn::PluginStatus m_status;
};
