/*
 * Creates, keeps by id and deletes the CorvaneSpur instances, and passes status texts on to
 * m_status. load reads the settings, reports unknown keys, builds the spur and enters it in
 * scannerSpurs; unload deletes it and drops the entry. The map owns the spurs: they are made
 * without a parent, so the destructor deletes those not unloaded before.
 */
#include "corvane.h"
#include "corvanespur.h"
#include "parameterlines.h"

Q_LOGGING_CATEGORY(lcCorvane, "tarn.corvane")

Corvane::Corvane(QObject *parent) : PluginClass(parent), m_status(QStringLiteral("Corvane"), lcCorvane()) {}

Corvane::~Corvane()
{
    qDeleteAll(scannerSpurs);
    scannerSpurs.clear();
}

const QString Corvane::RequestLocalPluginDesc()
{
    return tr("General Corvane Connects to QNX Drom Scanning Equiptment");
}

void Corvane::ReleasePlugin(int UniqueID)
{
    Q_UNUSED(UniqueID)
}

void Corvane::Alarm(QString txt)
{
    m_status.alarm(txt);
}

void Corvane::Error(QString txt)
{
    m_status.error(txt);
}

void Corvane::Message(QString txt)
{
    m_status.message(txt);
}

void Corvane::load(int UniqueID, QString InstanceName, QString pluginName, ZentVArray Arguments)
{
    Q_UNUSED(pluginName)
    // An id that runs already keeps its instance.
    if (scannerSpurs.contains(UniqueID))
        return;
    id = UniqueID;
    Message(QStringLiteral("Corvane Started"));
    const tarn::ParameterLines lines(Arguments);
    m_status.unknownSettings(InstanceName,
                             lines.unknownLines(QStringList{QStringLiteral("PREFIX")} + CorvaneSpur::settingKeys()));
    // PREFIX comes first, then the instance name; with neither, the prefix is "opps".
    const QString prefix =
        lines.text(QStringLiteral("PREFIX"), InstanceName.isEmpty() ? QStringLiteral("opps") : InstanceName);
    auto *spur = new CorvaneSpur(prefix, Arguments, nullptr);
    scannerSpurs.insert(UniqueID, spur);
    // A spur without a board is reported but stays in the map, so its id remains taken until
    // unload.
    if (!spur->namesBoard()) {
        const QString device = lines.text(QStringLiteral("device"), QStringLiteral("DMM32"));
        m_status.failStart(this, UniqueID,
                           m_status.aboutInstance(InstanceName, QStringLiteral("device \"%1\" names no board (ATHENA "
                                                                               "or DMM32); nothing is read or written")
                                                                    .arg(device)));
    }
}

void Corvane::unload(int UniqueID)
{
    auto it = scannerSpurs.find(UniqueID);
    if (it == scannerSpurs.end())
        return;
    delete it.value();
    scannerSpurs.erase(it);
}
