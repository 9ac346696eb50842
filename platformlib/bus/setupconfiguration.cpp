#include "setupconfiguration.h"
#include "checkedsettings.h"
#include "definitions.h"

#include <QLoggingCategory>
#include <QSettings>
#include <QtDebug>

Q_LOGGING_CATEGORY(lcPluginSettings, "tarn.settings.plugins")

namespace {
const QString groupKey = QStringLiteral("Plugins");
const QString instanceKey = QStringLiteral("instance");
const QString pluginKey = QStringLiteral("plugin");
const QString argumentsKey = QStringLiteral("arguments");
const QString lineKey = QStringLiteral("line");
} // namespace

SetupConfiguration::SetupConfiguration(const QString &settingsPath) : m_settingsPath(settingsPath)
{
    if (m_settingsPath.isEmpty())
        return;
    QSettings settings(m_settingsPath, QSettings::IniFormat);
    const int count = settings.beginReadArray(groupKey);
    for (int i = 0; i < count; ++i) {
        settings.setArrayIndex(i);
        PluginA record;
        record.nameInstance = settings.value(instanceKey).toString();
        record.plugin = settings.value(pluginKey).toString();
        const int lines = settings.beginReadArray(argumentsKey);
        for (int j = 0; j < lines; ++j) {
            settings.setArrayIndex(j);
            record.arguments.append(settings.value(lineKey).toString());
        }
        settings.endArray();
        if (contains(record.nameInstance))
            qCWarning(lcPluginSettings) << "SetupConfiguration: second record of instance" << record.nameInstance << "ignored";
        else
            insert(record.nameInstance, record);
    }
    settings.endArray();
}

bool SetupConfiguration::AddPlugin(QString instanceName, QString file, QStringList arguments)
{
    if (contains(instanceName))
        return false;
    insert(instanceName, PluginA{instanceName, file, arguments});
    return true;
}

void SetupConfiguration::RemovePlugin(QString instanceName, QString file)
{
    Q_UNUSED(file)
    remove(instanceName);
}

bool SetupConfiguration::SavePlugin()
{
    if (m_settingsPath.isEmpty())
        return false;
    // Checked: a save that fails (a full disk) keeps the file as it was.
    tarn::CheckedSettings settings(m_settingsPath);
    settings.remove(groupKey);
    settings.beginWriteArray(groupKey, size());
    int i = 0;
    for (const PluginA &record : *this) {
        settings.setArrayIndex(i++);
        settings.setValue(instanceKey, record.nameInstance);
        settings.setValue(pluginKey, record.plugin);
        settings.beginWriteArray(argumentsKey, record.arguments.size());
        for (int j = 0; j < record.arguments.size(); ++j) {
            settings.setArrayIndex(j);
            settings.setValue(lineKey, record.arguments.at(j));
        }
        settings.endArray();
    }
    settings.endArray();
    if (!settings.save()) {
        qCWarning(lcPluginSettings).noquote() << "SetupConfiguration: cannot write" << m_settingsPath << settings.errorString();
        return false;
    }
    return true;
}

bool SetupConfiguration::ClearSave()
{
    clear();
    return SavePlugin();
}

SetupConfiguration *SystemSettings()
{
    static SetupConfiguration *configuration =
        new SetupConfiguration(Definitions::GetApplicationPath(Definitions::GetApplicationName()));
    return configuration;
}
