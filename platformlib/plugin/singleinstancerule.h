#pragma once
// The rule of a plugin object that serves one instance at a time (its state
// is one set of fields, and every instance of one plugin file shares that
// object). The first instance that starts holds the plugin until it is
// unloaded; an instance whose start failed gives the plugin back at once, so
// the next instance of the same plugin can start. A refused instance is told
// in "Errors" by the plugin with refusal() and marked as not started.
//
//     if (!m_rule.claim(UniqueID, InstanceName)) {
//         Error(m_rule.refusal(InstanceName));
//         setStartFailed(UniqueID);
//         return;
//     }
//     ...
//     if (cannot work) { Error(why); m_rule.release(UniqueID); setStartFailed(UniqueID); return; }
//
// and in unload(): if (!m_rule.holds(UniqueID)) return; ... m_rule.release(UniqueID);
//
// Runs in the plugin object's thread.
#include "platform_global.h"

#include <QString>

class PLATFORM_EXPORT SingleInstanceRule
{
public:
    // pluginName starts the refusal text ("Dunvale").
    explicit SingleInstanceRule(const QString &pluginName);

    // True when instance uniqueId may run: nobody holds the plugin (it then
    // holds it) or it holds the plugin already.
    bool claim(int uniqueId, const QString &instanceName);
    // Gives the plugin back when uniqueId holds it; else does nothing.
    void release(int uniqueId);

    bool holds(int uniqueId) const { return m_held && m_holder == uniqueId; }
    bool isHeld() const { return m_held; }
    int holder() const { return m_holder; }
    QString holderName() const { return m_holderName; }

    // "<plugin>: instance "<instanceName>" is not started, the plugin already
    // runs instance "<holder>"".
    QString refusal(const QString &instanceName) const;

private:
    QString m_pluginName;
    bool m_held = false;
    int m_holder = 0;
    QString m_holderName;
};
