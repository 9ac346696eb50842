/*
 * Runs one PLC device per plugin object, set up from the parameter lines given to load. load first
 * claims the instance rule, then reads the lines, prepares the outage reporter and builds the
 * device, which does the reading and writing from there on. unload takes this down again for the
 * id that holds the claim. The device keeps a pointer to m_outage, so it must be gone before that
 * member is reset or destroyed.
 */
#include "pirrow.h"
#include "abdevice.h"
#include "parameterlines.h"
#include "pirrowlog.h"

#include <QRegularExpression>

Q_LOGGING_CATEGORY(lcPirrow, "tarn.pirrow")

namespace {

bool isDottedIpv4(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral(
        "^(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])(\\.(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])){3}$"));
    return pattern.match(text).hasMatch();
}

} // namespace

Pirrow::Pirrow() : PluginClass(nullptr), m_status(QStringLiteral("Pirrow"), lcPirrow()) {}

Pirrow::~Pirrow()
{
    // Deleted in the body because members are destroyed after it, and the device's tags report to
    // m_outage.
    delete device;
    device = nullptr;
}

const QString Pirrow::RequestLocalPluginDesc()
{
    return tr("AB Connects to Drom Scanning Equipment");
}

void Pirrow::ReleasePlugin(int UniqueID)
{
    Q_UNUSED(UniqueID)
}

void Pirrow::Alarm(const QString &text)
{
    m_status.alarm(text);
}

void Pirrow::Error(const QString &text)
{
    m_status.error(text);
}

void Pirrow::Message(const QString &text)
{
    m_status.message(text);
}

void Pirrow::load(int UniqueID, QString InstanceName, QString pluginName, ZentVArray Arguments)
{
    Q_UNUSED(pluginName)
    if (!m_rule.claim(UniqueID, InstanceName)) {
        // A refused start returns before any setting is touched, so the running instance keeps its
        // values and its device.
        m_status.failStart(this, UniqueID, m_rule.refusal(InstanceName));
        return;
    }
    id = UniqueID;
    Message(QStringLiteral("Pirrow Started"));

    Prefix = QStringLiteral("AB.");
    remoteIP = QStringLiteral("127.0.0.1");
    cfgFile.clear();
    if (!InstanceName.isEmpty())
        Prefix = InstanceName;

    // Four tests on each line that holds "=", in this order.
    const tarn::ParameterLines lines(Arguments);
    static const QStringList words{QStringLiteral("IP"), QStringLiteral("CPU"), QStringLiteral("CONFIG"),
                                   QStringLiteral("DEBUG")};
    m_status.unknownSettings(InstanceName, lines.unknownLines({}, words));
    for (const tarn::ParameterLine &line : lines) {
        if (!line.hasValue())
            continue;
        const QString value = line.valueWithoutSpaces();
        // The tests do not exclude each other, and a later line with the same word replaces the
        // value of an earlier one.
        if (line.mentions(QStringLiteral("IP"))) {
            if (isDottedIpv4(value))
                remoteIP = value;
            else
                Alarm(QStringLiteral("Invalid remote IP, Pirrow will point to localhost"));
        }
        if (line.mentions(QStringLiteral("CPU"))) {
            static const QStringList families{QStringLiteral("plc5"),     QStringLiteral("slc500"),
                                              QStringLiteral("lgxpccc"),  QStringLiteral("micro800"),
                                              QStringLiteral("mlgx"),     QStringLiteral("lgx")};
            // The comparison is case-sensitive: "LGX" is not in the list and leaves cpuType as it
            // was.
            if (families.contains(value))
                cpuType = value;
        }
        if (line.mentions(QStringLiteral("CONFIG")))
            cfgFile = value;
        if (line.mentions(QStringLiteral("DEBUG"))) {
            qlonglong level = 0;
            if (tarn::ParameterLines::wholeNumber(value, 1, 5, &level))
                debugLv = unsigned(level);
        }
    }
    // Polls every 1 s; a tag not yet made is tried every 5 s.
    m_outage = tarn::LinkOutage(m_status, InstanceName, QStringLiteral("the controller at %1").arg(remoteIP), 1);
    // m_outage is assigned first because the tags report their creation through this pointer while
    // they are being made. The device gets no parent, so this class has to delete it.
    device = new abdevice(Prefix, remoteIP, cpuType, cfgFile, debugLv, &m_outage);
    if (cfgFile.isEmpty())
        Error(m_status.aboutInstance(InstanceName, QStringLiteral("no CONFIG line, the PLC is served without tags")));
    else if (!device->mapError().isEmpty())
        Error(m_status.aboutInstance(InstanceName, QStringLiteral("CONFIG not read, the PLC is served without tags: ")
                                                       + device->mapError()));
}

void Pirrow::unload(int UniqueID)
{
    if (!m_rule.holds(UniqueID))
        return;
    // The device goes first, while its outage reporter is still set up; the claim is released
    // last, so a new load finds nothing left of the old one.
    delete device;
    device = nullptr;
    m_outage.reset();
    m_rule.release(UniqueID);
}
