#pragma once
// The host's plugin start-up pass: every configured instance, in ascending
// order of instance name, is loaded and started; a record whose plugin file
// is unreadable or does not load is removed from the configuration, and the
// configuration is saved after the pass (a save that fails is told in
// "Errors").
//
// A removed record is never lost silently: before the first removal the
// settings file is copied to a backup (PrivateFile::backup), and the
// instance name, file and parameter lines of each removed record are written
// to "Errors" and to the debug log. A damaged settings file
// (SetupConfiguration::isDamaged) is told the same way, with its copy, before
// the first instance loads; the pass runs its complete records.
//
// An instance whose plugin says its start failed stays configured and is
// returned like the others (its host ends it like the others), marked as not
// running; the plugin has told why in "Errors".
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QObject;
class PluginClass;
class PluginLoader;
struct PluginA;

class PluginStartPass
{
public:
    struct Instance
    {
        PluginLoader *loader;
        PluginClass *plugin;
        // False when the plugin said the start failed
        // (PluginClass::setStartFailed): the instance holds nothing and is
        // neither shown nor counted as running; its reason is in "Errors".
        bool running() const;
    };

    // The loaders are made children of loaderParent.
    explicit PluginStartPass(QObject *loaderParent);

    // How a file that does not load is told ("Cannot be loaded file %1, could
    // be wrong version"); the debug log unless set.
    std::function<void(const QString &text)> reportUnloadable;

    // Runs the pass over SystemSettings() and saves the configuration.
    // Returns the started instances in the order they were started.
    QList<Instance> run();

    QStringList removedInstances() const { return m_removed; }
    // The copy of the settings file made before the first removal, if any.
    QString backupPath() const { return m_backup; }

    // A parameter line whose key names a secret (PASSWORD, PASSWD, SECRET,
    // KEY, TOKEN, any case) with "***" in place of its value; any other line
    // as it is. For reports and views that other people read.
    static QString withoutSecret(const QString &line);

    // The tool tip of a host window's row whose instance did not start.
    static QString notStartedText(const QString &instanceName);

    // The text reported for a removed record.
    static QString removalText(const QString &reason, const PluginA &record, const QString &backup);

    // Saves SystemSettings(); a save that fails (the file keeps its previous
    // content) is told in "Errors" with notSavedText. False then.
    static bool saveConfiguration();
    // "The plugin configuration could not be saved to <file>; the file keeps its previous content"
    static QString notSavedText(const QString &file);

private:
    void remove(const PluginA &record, const QString &reason);

    QObject *m_parent;
    QStringList m_removed;
    QString m_backup;
};
