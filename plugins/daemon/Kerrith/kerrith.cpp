#include "kerrith.h"
#include "kerrithlog.h"
#include "s7device.h"
#include "statusreport.h"

#include <QRegularExpression>

Kerrith::Kerrith() = default;

Kerrith::~Kerrith()
{
    delete device;
    device = nullptr;
}

const QString Kerrith::RequestLocalPluginDesc()
{
    return tr("SIMENSE Connects to Drom Scanning Equipment");
}

void Kerrith::ReleasePlugin(int UniqueID)
{
    Q_UNUSED(UniqueID)
}

void Kerrith::Alarm(const QString &text)
{
    tarn::reportAlarm(text, lcKerrith());
}

void Kerrith::Error(const QString &text)
{
    tarn::reportError(text, lcKerrith());
}

void Kerrith::Message(const QString &text)
{
    tarn::reportMessage(text, lcKerrith());
}

bool Kerrith::isDottedIPv4(const QString &text)
{
    static const QRegularExpression dotted(QStringLiteral(
        "^(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])(\\.(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])){3}$"));
    return dotted.match(text).hasMatch();
}

void Kerrith::load(int UniqueID, QString InstanceName, QString pluginName, ZentVArray Arguments)
{
    Q_UNUSED(pluginName)
    if (!m_rule.claim(UniqueID, InstanceName)) {
        Error(m_rule.refusal(InstanceName));
        setStartFailed(UniqueID);
        return;
    }
    id = UniqueID;
    Message(QStringLiteral("Kerrith Started"));

    Prefix = QStringLiteral("SNAP7.");
    remoteIP = QStringLiteral("127.0.0.1");
    cfgFile.clear();
    deviceRack = 0;
    deviceSlot = 0;
    if (!InstanceName.isEmpty())
        Prefix = InstanceName;

    for (const QVariant &argument : Arguments) {
        const QString line = argument.toString();
        const QString upper = line.toUpper();
        const int equals = line.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        const QString value = line.mid(equals + 1).remove(QLatin1Char(' '));
        if (upper.contains(QLatin1String("IP"))) {
            if (isDottedIPv4(value))
                remoteIP = value;
            else
                Alarm(QStringLiteral("Invalid remote IP, Kerrith will point to localhost"));
        }
        if (upper.contains(QLatin1String("SLOT"))) {
            bool ok = false;
            const int slot = value.toInt(&ok);
            if (ok && slot >= 0 && slot <= 2)
                deviceSlot = slot;
        }
        if (upper.contains(QLatin1String("CONFIG")))
            cfgFile = value;
    }

    device = new s7device(Prefix, remoteIP, deviceRack, deviceSlot, cfgFile);
    connect(device, &s7device::SignalResError, this, &Kerrith::slotTalkError);
    if (cfgFile.isEmpty())
        Error(QStringLiteral("Kerrith: instance \"%1\": no CONFIG line, the PLC is served without blocks")
                  .arg(InstanceName));
    else if (!device->mapError().isEmpty())
        Error(QStringLiteral("Kerrith: instance \"%1\": CONFIG not read, the PLC is served without blocks: %2")
                  .arg(InstanceName, device->mapError()));
}

void Kerrith::unload(int UniqueID)
{
    if (!m_rule.holds(UniqueID))
        return;
    delete device;
    device = nullptr;
    m_rule.release(UniqueID);
}

void Kerrith::slotTalkError()
{
    Error(QStringLiteral("S7 talk error, will reconnect"));
}
