#pragma once
// The QNX client plugin: one QXX::QnxClient of the core library per server
// line "HOST:PORT" of an instance, held by the plugin's hub of QNX links
// (docs/qnx-client.md). "#PRELOAD GUI" opens the instance's window where a
// window can exist. Reports go to "Messages" through the hub; a server's
// outage is told once in "Errors" and its return once in "Messages"
// (tarn::LinkOutage), naming the instance.
//
// Runs: in the host's main thread.
#include "pluginclass.h"
#include "pluginstatus.h"
#include "qnxsprur.h"

#include <QMap>
#include <QMutex>

class Resident;
class UserPublicationDatabase;

class Fennick : public PluginClass
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "Fennick.PluginClass.Fennick/1.0")
public:
    Fennick();
    ~Fennick() override;

    void preload(int UniqueID, QString InstanceName, QString pluginName, ZentVArray Arguments) override;
    void load(int UniqueID, QString InstanceName, QString pluginName, ZentVArray Arguments) override;
    void unload(int UniqueID) override;
    void ReleaseInstance(int UniqueID) override;
    Q_INVOKABLE const QString RequestLocalPluginDesc();

    QXX::QnxSprur &hub() { return spur; }

private:
    int id = 0;
    QXX::QnxSprur spur;
    Resident *database = nullptr; // no table is attached to the windows
    QMutex MapClassLock;          // guards guies
    QMap<int, UserPublicationDatabase *> guies;
    tarn::PluginStatus m_status;
};
