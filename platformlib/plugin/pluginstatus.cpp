/*
 * Sends a plugin's texts to the status report under its logging category and builds the sentences
 * that name an instance. failStart and unknownSettings report through error, so their texts take
 * the same path as the plugin's own.
 */
#include "pluginstatus.h"
#include "parameterlines.h"
#include "pluginclass.h"
#include "statusreport.h"

namespace tarn {

PluginStatus::PluginStatus(const QString &pluginName, const QLoggingCategory &category)
    : m_pluginName(pluginName), m_category(&category)
{
}

void PluginStatus::alarm(const QString &text) const
{
    reportStatus(StatusKind::Alarm, text, *m_category);
}

void PluginStatus::error(const QString &text) const
{
    reportStatus(StatusKind::Error, text, *m_category);
}

void PluginStatus::message(const QString &text) const
{
    reportStatus(StatusKind::Message, text, *m_category);
}

void PluginStatus::failStart(PluginClass *plugin, int uniqueId, const QString &text) const
{
    error(text);
    plugin->setStartFailed(uniqueId);
}

QString PluginStatus::aboutInstance(const QString &instanceName, const QString &text) const
{
    // One arg call with all three texts fills the places in a single pass, so an instance named
    // "%3" appears as written instead of being replaced by the text.
    return QStringLiteral("%1: instance \"%2\": %3").arg(m_pluginName, instanceName, text);
}

QString PluginStatus::notStarted(const QString &instanceName, const QString &reason) const
{
    return QStringLiteral("%1 instance \"%2\" is not started: %3").arg(m_pluginName, instanceName, reason);
}

QString PluginStatus::label(const QString &instanceName) const
{
    return instanceName.isEmpty() ? m_pluginName : QStringLiteral("%1 %2").arg(m_pluginName, instanceName);
}

QString PluginStatus::labelNotStarted(const QString &instanceName, const QString &reason) const
{
    return QStringLiteral("%1: %2; the instance is not started").arg(label(instanceName), reason);
}

void PluginStatus::unknownSettings(const QString &instanceName, const QStringList &lines) const
{
    // Each line becomes an error of its own; an empty list reports nothing.
    for (const QString &line : lines)
        error(unknownSettingText(instanceName, line));
}

QString PluginStatus::unknownSettingText(const QString &instanceName, const QString &line) const
{
    // The secret is masked before the text is built: "PASSWORD=abc" is shown as "PASSWORD=***".
    return QStringLiteral("%1: setting line \"%2\" is not one of this plugin's settings")
        .arg(instanceName.isEmpty() ? m_pluginName : instanceName, ParameterLine(line).withoutSecret());
}

} // namespace tarn
