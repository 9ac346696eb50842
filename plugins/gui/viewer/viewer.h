#pragma once
// The publication viewer plugin: a window on the value bus (ViewerDialog),
// two test publications ticked once a second and, on the window's button, a
// small scanner and actuator profile simulation under "Generic.".
// docs/viewer.md.
//
// The plugin serves one instance: the first load builds everything, later
// loads only count. Only a process with a widget application gets a window;
// in the host's service mode the instance runs without it (and so without
// the simulation, which only the window's button starts).
//
// Runs: in the host's main (GUI) thread, all of it.
#include "pluginclass.h"
#include "pluginstatus.h"

#include <QPointer>
#include <QVariant>

class QTimer;
class Subscription;
class ViewerDialog;

class Viewer : public PluginClass
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "Viewer.PluginClass.Viewer/1.0")
public:
    Viewer();
    ~Viewer() override;

    void preload(int UniqueID, QString InstanceName, QString pluginName, ZentVArray Arguments) override;
    void load(int UniqueID, QString InstanceName, QString pluginName, ZentVArray Arguments) override;
    void unload(int UniqueID) override;
    void ReleaseInstance(int UniqueID) override;
    Q_INVOKABLE const QString RequestLocalPluginDesc();

    // The window of the latest preload (null without one).
    ViewerDialog *window() const { return viewerWindow; }
    int simulatorIncrements() const { return SimulatorIncrements; }

signals:
    void signal_SetUniqueId(int id);

public slots:
    // The one-second tick.
    void slot_timer();
    // The window's button.
    void slotStartSimulation();
    void SlotNamedEventOccured(QString name, qint16 index, qint16 count, QVariant src);
    void SlotUserDataEventOccured(QVariant udata, qint16 index, qint16 count, QVariant src);
    void NOSlotNamedEventOccured(QString name, qint16 index, qint16 count, QVariant src);
    void NOSlotUserDataEventOccured(QVariant udata, qint16 index, qint16 count, QVariant src);

private:
    void simulationStep();
    void releaseAll();

    QPointer<ViewerDialog> viewerWindow;
    int id = 0;
    int SimulatorIncrements = 0;
    int hits = 0;
    int hitsNoOwner = 0;
    QTimer *timer = nullptr;
    Subscription *personalSubscription = nullptr;
    Subscription *personalSubscriptionNonOwner = nullptr;
    int instances = 0;
    Subscription *modelProfile = nullptr;
    Subscription *modelActProfile = nullptr;
    Subscription *modelActAlarm = nullptr;
    Subscription *modelActAM = nullptr;
    tarn::PluginStatus m_status;
};
