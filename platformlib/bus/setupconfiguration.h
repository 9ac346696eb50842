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
//
// A file that cannot be read as records (docs/setupconfiguration.md: no INI
// text, its last line cut short, a record or a count of "Plugins"
// incomplete) is damaged: only its complete records are taken, and it is
// copied (PrivateFile::backup) before anything rewrites it. An empty or
// missing file is a file without records.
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

    // Whether the file, as it was read, is damaged, and why (for instance
    // "record 3 of 4 has no \"plugin\" key"); empty when it is not.
    bool isDamaged() const { return !m_damage.isEmpty(); }
    QString damage() const { return m_damage; }
    // "The plugin records file <path> is damaged (<why>); <n> complete
    // records could be read from it".
    QString damageText() const;
    // The copy of the damaged file, made on the first call that can make it;
    // empty when the file is not damaged or no copy could be written.
    // SavePlugin calls it first and writes nothing without a copy.
    QString keepDamagedCopy();
    // "the damaged file is kept in <copy>", or that no copy could be kept
    // and the file is not rewritten.
    QString copyText() const;

private:
    void read();

    QString m_settingsPath;
    QString m_damage;
    QString m_copy;
};

// The process-wide plugin configuration, read on the first call from the
// settings file of the current project (Definitions).
PLATFORM_EXPORT SetupConfiguration *SystemSettings();
