/*
 * Reduces repeated reports about a link to one text per change of state: lost() and back() flip
 * m_lost and speak only when it changes.
 */
#include "linkoutage.h"

namespace tarn {

// Only the address of status is kept, so it must outlive this object.
LinkOutage::LinkOutage(const PluginStatus &status, const QString &instanceName, const QString &device,
                       int retrySeconds)
    : m_status(&status), m_instanceName(instanceName), m_device(device), m_retrySeconds(retrySeconds)
{
}

void LinkOutage::setDevice(const QString &device)
{
    // After a change during an outage, the back text names the new device.
    m_device = device;
}

bool LinkOutage::lost(const QString &why)
{
    if (m_lost)
        return false;
    m_lost = true;
    m_status->error(lostText(why));
    return true;
}

bool LinkOutage::back()
{
    if (!m_lost)
        return false;
    m_lost = false;
    m_status->message(backText());
    return true;
}

QString LinkOutage::lostText(const QString &why) const
{
    QString text = QStringLiteral("%1 instance \"%2\": %3 does not answer (%4)")
                       .arg(m_status->pluginName(), m_instanceName, m_device, why);
    if (m_retrySeconds > 0)
        text += QStringLiteral("; it is tried again every %1 s").arg(m_retrySeconds);
    return text;
}

QString LinkOutage::backText() const
{
    return QStringLiteral("%1 instance \"%2\": %3 answers again").arg(m_status->pluginName(), m_instanceName, m_device);
}

} // namespace tarn
