#include "pirrow.h"
#include "abdevice.h"
#include "pirrowlog.h"
#include "statusreport.h"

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

Pirrow::Pirrow() : PluginClass(nullptr) {}

Pirrow::~Pirrow()
{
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
    tarn::reportAlarm(text, lcPirrow());
}

void Pirrow::Error(const QString &text)
{
    tarn::reportError(text, lcPirrow());
}

void Pirrow::Message(const QString &text)
{
    tarn::reportMessage(text, lcPirrow());
}

void Pirrow::load(int UniqueID, QString InstanceName, QString pluginName, ZentVArray Arguments)
{
    Q_UNUSED(pluginName)
    if (!m_rule.claim(UniqueID, InstanceName)) {
        Error(m_rule.refusal(InstanceName));
        setStartFailed(UniqueID);
        return;
    }
    id = UniqueID;
    Message(QStringLiteral("Pirrow Started"));

    Prefix = QStringLiteral("AB.");
    remoteIP = QStringLiteral("127.0.0.1");
    cfgFile.clear();
    if (!InstanceName.isEmpty())
        Prefix = InstanceName;

    for (const QVariant &argument : Arguments) {
        const QString line = argument.toString();
        const QString upper = line.toUpper();
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString value = line.mid(eq + 1).remove(QLatin1Char(' '));
        if (upper.contains(QLatin1String("IP"))) {
            if (isDottedIpv4(value))
                remoteIP = value;
            else
                Alarm(QStringLiteral("Invalid remote IP, Pirrow will point to localhost"));
        }
        if (upper.contains(QLatin1String("CPU"))) {
            static const QStringList families{QStringLiteral("plc5"),     QStringLiteral("slc500"),
                                              QStringLiteral("lgxpccc"),  QStringLiteral("micro800"),
                                              QStringLiteral("mlgx"),     QStringLiteral("lgx")};
            if (families.contains(value))
                cpuType = value;
        }
        if (upper.contains(QLatin1String("CONFIG")))
            cfgFile = value;
        if (upper.contains(QLatin1String("DEBUG"))) {
            bool ok = false;
            const unsigned int level = value.toUInt(&ok, 10);
            if (ok && level >= 1 && level <= 5)
                debugLv = level;
        }
    }
    device = new abdevice(Prefix, remoteIP, cpuType, cfgFile, debugLv);
    if (cfgFile.isEmpty())
        Error(QStringLiteral("Pirrow: instance \"%1\": no CONFIG line, the PLC is served without tags").arg(InstanceName));
    else if (!device->mapError().isEmpty())
        Error(QStringLiteral("Pirrow: instance \"%1\": CONFIG not read, the PLC is served without tags: %2")
                  .arg(InstanceName, device->mapError()));
}

void Pirrow::unload(int UniqueID)
{
    if (!m_rule.holds(UniqueID))
        return;
    delete device;
    device = nullptr;
    m_rule.release(UniqueID);
}
