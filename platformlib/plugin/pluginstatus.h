#pragma once
// The status texts of one plugin: its writes into "Alarms", "Errors" and
// "Messages" (tarn::reportStatus under the plugin's logging category), the end
// of a start that cannot work, and the texts that name one of its instances,
// in the forms the plugins share.
//
//     Q_LOGGING_CATEGORY(lcBeacon, "tarn.beacon")
//     Beacon::Beacon() : m_status(QStringLiteral("Beacon"), lcBeacon()) {}
//     void Beacon::Error(const QString &text) { m_status.error(text); }
//     ...
//     m_status.failStart(this, UniqueID, m_status.aboutInstance(InstanceName, port.fault));
//     // Errors: Beacon: instance "Line1": PORT "x" is not a port number from 1 to 65535
//     m_status.unknownSettings(InstanceName, lines.unknownLines({"PORT", "PREFIX"}));
//     // Errors: Line1: setting line "PROT=4000" is not one of this plugin's settings
//
// Safe from any thread.
#include "platform_global.h"

#include <QLoggingCategory>
#include <QString>
#include <QStringList>

class PluginClass;

namespace tarn {

class PLATFORM_EXPORT PluginStatus
{
public:
    // pluginName starts the texts that name an instance; category must live
    // as long as the helper (the one of Q_LOGGING_CATEGORY lives as long as
    // the plugin's library).
    PluginStatus(const QString &pluginName, const QLoggingCategory &category);

    const QString &pluginName() const { return m_pluginName; }
    const QLoggingCategory &category() const { return *m_category; }

    void alarm(const QString &text) const;
    void error(const QString &text) const;
    void message(const QString &text) const;

    // A start that cannot work: text into "Errors" first, then the instance
    // marked as not started (PluginClass::setStartFailed), the order in which
    // hosts read them.
    void failStart(PluginClass *plugin, int uniqueId, const QString &text) const;

    // <Plugin>: instance "<name>": <text>
    QString aboutInstance(const QString &instanceName, const QString &text) const;
    // <Plugin> instance "<name>" is not started: <reason>
    QString notStarted(const QString &instanceName, const QString &reason) const;
    // "<Plugin> <name>", or "<Plugin>" for an empty name: how plugins whose
    // listeners log under their instance name them.
    QString label(const QString &instanceName) const;
    // <label>: <reason>; the instance is not started
    QString labelNotStarted(const QString &instanceName, const QString &reason) const;

    // Tells each of the lines in "Errors" (ParameterLines::unknownLines):
    // <instance>: setting line "<line>" is not one of this plugin's settings
    // The plugin's name stands for an empty instance name, and the value of
    // a line whose key names a secret is shown as "***"
    // (ParameterLine::withoutSecret). The start goes on as before.
    void unknownSettings(const QString &instanceName, const QStringList &lines) const;
    QString unknownSettingText(const QString &instanceName, const QString &line) const;

private:
    QString m_pluginName;
    const QLoggingCategory *m_category;
};

} // namespace tarn
