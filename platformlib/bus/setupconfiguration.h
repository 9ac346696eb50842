#pragma once
#include "plugina.h"
#include "platform_global.h"

#include <QMap>
#include <QString>
#include <QStringList>

// The plugin configuration of a host: its PluginA records by instance name,
// kept in the group "Plugins" of the program's INI settings file. The records
// are read once, when the configuration is made; adding and removing change
// only the records in memory, SavePlugin and ClearSave write them. Used from
// the host's main thread.
class PLATFORM_EXPORT SetupConfiguration : public QMap<QString, PluginA>
{
public:
    // Reads the records from the INI file at settingsPath.
    explicit SetupConfiguration(const QString &settingsPath);

    // Adds a record; false, changing nothing, when the instance name is
    // already configured (the empty name counts once).
    bool AddPlugin(QString instanceName, QString file, QStringList arguments);
    // Removes the record of that instance. The instance name is the key; the
    // file is not compared, as a loader may give the file's path in another
    // spelling than the record.
    void RemovePlugin(QString instanceName, QString file);
    // Writes the records to the settings file in place of those stored there.
    // False when the file could not be written.
    bool SavePlugin();
    // Empties the configuration, in memory and in the settings file.
    bool ClearSave();

    QString settingsPath() const { return m_settingsPath; }

private:
    QString m_settingsPath;
};

// The process-wide plugin configuration, read on the first call from the
// settings file of the current project (Definitions).
PLATFORM_EXPORT SetupConfiguration *SystemSettings();
