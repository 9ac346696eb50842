#pragma once
// The colour spectrophotometer plugin: one instrument per plugin object. The
// first parameter line "<address>;<instrument port>;<local port>" (";", ","
// or ":" between the parts, blanks allowed around them) makes the device
// (colordevice.h); the line "brisquel=<prefix>" sets the prefix of its
// publications (default the instance name, or "brisquel" for an empty
// instance name or "null" in any case). One instrument per plugin object
// (SingleInstanceRule): a second instance while a device runs, and an instance
// whose first line makes no device, is told in "Errors" and marked as not
// started; only the unload of the instance that made the device deletes it.
// A later line that is no "brisquel=" line is told in "Errors".
// See docs/brisquel.md.
//
// Runs: load, unload and the device in the host's main thread.
#include "pluginclass.h"
#include "pluginstatus.h"
#include "singleinstancerule.h"

#include <QString>

class ColorDevice;

class Brisquel : public PluginClass
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "Brisquel.PluginClass.Brisquel/1.0")
public:
    Brisquel();
    ~Brisquel() override;

    void load(int UniqueID, QString InstanceName, QString pluginName, ZentVArray Arguments) override;
    // Deletes the device when UniqueID made it.
    void unload(int UniqueID) override;
    Q_INVOKABLE void ReleasePlugin();
    Q_INVOKABLE const QString RequestLocalPluginDesc();
    // Holds nothing to release.
    Q_INVOKABLE void ReleasePlugin(int UniqueID);

    // Status texts into "Alarms", "Errors", "Messages".
    void Alarm(QString txt);
    void Error(QString txt);
    void Message(QString txt);

private:
    int id = 0;
    ColorDevice *colorDevice = nullptr;
    SingleInstanceRule m_rule{QStringLiteral("Brisquel")};
    tarn::PluginStatus m_status;
};
