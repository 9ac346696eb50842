#pragma once
// A plugin to see a host run. Each instance publishes, visible to the peer
// computers and with the tag "local" (names with the instance name and a dot
// in front; without an instance name, bare):
//   "Value"       an int that counts up by one every PERIOD milliseconds
//                 (1000 unless the parameter line "PERIOD=<ms>" says otherwise),
//   "SetPoint"    the level's set point, 50 at start,
//   "Level"       a level that moves towards the set point by at most one
//                 unit a period, with a small ripple on top,
//   "AtSetPoint"  1 when the level has reached the set point, else 0,
//   "Profile"     200 values of a profile that changes slowly.
// A write of a number into "SetPoint" by anyone else (a display page writes
// with the tag "browser") becomes the set point; a write that is no number is
// replaced by the set point the plugin keeps. With the parameter lines of a
// trend store (see demorecorder.h) the level, the set point and the profile
// are recorded. The instance reports its start, and whether it records, in
// "Messages".
#include "pluginclass.h"
#include "pluginstatus.h"

#include <QHash>

#include <memory>

class DemoRecorder;
class GlobalSubscription;
class QTimer;

class DemoPlugin : public PluginClass
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "DemoPlugin.PluginClass.DemoPlugin/1.0")
public:
    DemoPlugin();
    ~DemoPlugin() override;

    void load(int UniqueID, QString InstanceName, QString pluginName, ZentVArray Arguments) override;
    void unload(int UniqueID) override;
    Q_INVOKABLE const QString RequestLocalPluginDesc();

    static constexpr int profileSize = 200;

private:
    struct Instance
    {
        GlobalSubscription *value = nullptr;
        GlobalSubscription *level = nullptr;
        GlobalSubscription *setPoint = nullptr;
        GlobalSubscription *atSetPoint = nullptr;
        GlobalSubscription *profile = nullptr;
        QTimer *timer = nullptr;
        std::shared_ptr<DemoRecorder> recorder;
        int count = 0;
        double target = 50.0; // the set point the plugin keeps
        double base = 20.0;   // the level without its ripple
        int reached = -1;     // last published "AtSetPoint"
        bool writing = false; // the instance writes its own set point
    };
    void step(int UniqueID);
    void setPointWritten(int UniqueID, const QVariant &tag);
    void publish(Instance &instance);
    static void release(Instance &instance);

    QHash<int, Instance> m_instances;
    tarn::PluginStatus m_status;
};
