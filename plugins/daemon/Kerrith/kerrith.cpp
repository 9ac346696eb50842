/*
 * Turns an instance's parameter lines into one running s7device and turns that device's signals
 * into status texts. load claims the object for an instance, reads the settings, prepares the
 * outage text from them and only then creates the device; unload takes this down for the instance
 * that holds the claim. Link signals pass through m_outage, while setting and map problems are
 * reported directly.
 */
#include "kerrith.h"
#include "kerrithlog.h"
#include "parameterlines.h"
#include "s7device.h"

#include <QRegularExpression>

Kerrith::Kerrith() : m_status(QStringLiteral("Kerrith"), lcKerrith()) {}

Kerrith::~Kerrith()
{
    // Does nothing when no load succeeded or unload has run, since device is null then.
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
    m_status.alarm(text);
}

void Kerrith::Error(const QString &text)
{
    m_status.error(text);
}

void Kerrith::Message(const QString &text)
{
    m_status.message(text);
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
        // Returns before any setting or the device is touched, so a refused load leaves the
        // running instance as it was.
        m_status.failStart(this, UniqueID, m_rule.refusal(InstanceName));
        return;
    }
    id = UniqueID;
    Message(QStringLiteral("Kerrith Started"));

    // Set on each load, because the object may be loaded again after unload and would otherwise
    // keep the previous instance's values.
    Prefix = QStringLiteral("SNAP7.");
    remoteIP = QStringLiteral("127.0.0.1");
    cfgFile.clear();
    deviceRack = 0;
    deviceSlot = 0;
    if (!InstanceName.isEmpty())
        Prefix = InstanceName;

    // Three tests on each line that holds "=", in this order.
    const tarn::ParameterLines lines(Arguments);
    static const QStringList words{QStringLiteral("IP"), QStringLiteral("SLOT"), QStringLiteral("CONFIG")};
    m_status.unknownSettings(InstanceName, lines.unknownLines({}, words));
    for (const tarn::ParameterLine &line : lines) {
        if (!line.hasValue())
            continue;
        const QString value = line.valueWithoutSpaces();
        if (line.mentions(QStringLiteral("IP"))) {
            if (isDottedIPv4(value))
                remoteIP = value;
            else
                Alarm(QStringLiteral("Invalid remote IP, Kerrith will point to localhost"));
        }
        if (line.mentions(QStringLiteral("SLOT"))) {
            qlonglong slot = 0;
            // A value that is no whole number from 0 to 2 leaves deviceSlot unchanged.
            if (tarn::ParameterLines::wholeNumber(value, 0, 2, &slot))
                deviceSlot = int(slot);
        }
        if (line.mentions(QStringLiteral("CONFIG")))
            cfgFile = value;
    }

    // Has to follow the parsing, as the text takes in the final address and slot.
    m_outage = tarn::LinkOutage(
        m_status, InstanceName,
        QStringLiteral("the S7 PLC at %1 (rack %2, slot %3)").arg(remoteIP).arg(deviceRack).arg(deviceSlot),
        s7device::ConnectPeriodMs / 1000);
    device = new s7device(Prefix, remoteIP, deviceRack, deviceSlot, cfgFile);
    connect(device, &s7device::SignalResError, this, &Kerrith::slotTalkError);
    connect(device, &s7device::linkLost, this, [this](const QString &why) { m_outage.lost(why); });
    connect(device, &s7device::linkMade, this, [this] { m_outage.back(); });
    if (cfgFile.isEmpty())
        Error(m_status.aboutInstance(InstanceName, QStringLiteral("no CONFIG line, the PLC is served without blocks")));
    else if (!device->mapError().isEmpty())
        Error(m_status.aboutInstance(InstanceName, QStringLiteral("CONFIG not read, the PLC is served without blocks: ")
                                                       + device->mapError()));
}

void Kerrith::unload(int UniqueID)
{
    // An id without the claim must not delete the device of the instance that runs.
    if (!m_rule.holds(UniqueID))
        return;
    // Deleting the device first ends its connections, so no late linkLost can open an outage after
    // the reset.
    delete device;
    device = nullptr;
    m_outage.reset();
    m_rule.release(UniqueID);
}

void Kerrith::slotTalkError()
{
    // The outage's one text, naming the instance and the PLC.
    m_outage.lost(QStringLiteral("S7 talk error, will reconnect"));
}
