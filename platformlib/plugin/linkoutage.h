#pragma once
// The state of one link of a plugin instance to its device or peer, and the
// rule every link kind keeps: when the link is lost one text goes to
// "Errors", when it works again one text goes to "Messages", never one per
// retry. The plugin keeps its own debug lines beside it.
//
//     tarn::LinkOutage m_link{m_status, InstanceName, QStringLiteral("the S7 PLC at 127.0.0.5"), 5};
//     m_link.lost(QStringLiteral("no reply within 1000 ms"));
//     // Errors:   Kerrith instance "PLC1": the S7 PLC at 127.0.0.5 does not answer (no reply within 1000 ms); it is tried again every 5 s
//     m_link.lost(QStringLiteral("cannot connect"));  // the same outage: nothing told
//     m_link.back();
//     // Messages: Kerrith instance "PLC1": the S7 PLC at 127.0.0.5 answers again
//
// Used by the thread that runs the link; the texts go through PluginStatus.
#include "platform_global.h"
#include "pluginstatus.h"

#include <QString>

namespace tarn {

class PLATFORM_EXPORT LinkOutage
{
public:
    // device names what the link reaches ("the Modbus device at host:502");
    // retrySeconds is the pause between attempts that the lost text gives,
    // none when 0 or less.
    LinkOutage(const PluginStatus &status, const QString &instanceName, const QString &device, int retrySeconds);

    // The device may move (another address read from a file).
    void setDevice(const QString &device);
    const QString &device() const { return m_device; }

    // The link stopped working: the lost text into "Errors" once until back().
    // True when this call told it.
    bool lost(const QString &why);
    // The link works (a reply, a connection made): the back text into
    // "Messages" when an outage was told. True when this call told it.
    bool back();
    // An outage was told and the link has not worked since.
    bool isLost() const { return m_lost; }
    // Forgets an outage without a text: the instance ends or starts anew.
    void reset() { m_lost = false; }

    // <Plugin> instance "<name>": <device> does not answer (<why>); it is tried again every <n> s
    QString lostText(const QString &why) const;
    // <Plugin> instance "<name>": <device> answers again
    QString backText() const;

private:
    const PluginStatus *m_status;
    QString m_instanceName;
    QString m_device;
    int m_retrySeconds;
    bool m_lost = false;
};

} // namespace tarn
