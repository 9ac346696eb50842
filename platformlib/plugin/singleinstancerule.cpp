/*
 * Records the one holder by id, which decides every claim and release, and keeps its name for
 * texts.
 */
#include "singleinstancerule.h"

SingleInstanceRule::SingleInstanceRule(const QString &pluginName) : m_pluginName(pluginName) {}

bool SingleInstanceRule::claim(int uniqueId, const QString &instanceName)
{
    // The holder may claim again; its stored name then stays unchanged.
    if (m_held)
        return m_holder == uniqueId;
    m_held = true;
    m_holder = uniqueId;
    m_holderName = instanceName;
    return true;
}

void SingleInstanceRule::release(int uniqueId)
{
    // Unloading a refused instance therefore leaves the holder's claim alone.
    if (!holds(uniqueId))
        return;
    m_held = false;
    m_holder = 0;
    m_holderName.clear();
}

QString SingleInstanceRule::refusal(const QString &instanceName) const
{
    return QStringLiteral("%1: instance \"%2\" is not started, the plugin already runs instance \"%3\"")
        .arg(m_pluginName, instanceName, m_holderName);
}
