#include "corvane.h"
#include "corvanespur.h"
#include "smath.h"
#include "statusreport.h"

Q_LOGGING_CATEGORY(lcCorvane, "tarn.corvane")

Corvane::Corvane(QObject *parent) : PluginClass(parent) {}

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
    tarn::reportAlarm(txt, lcCorvane());
}

void Corvane::Error(QString txt)
{
    tarn::reportError(txt, lcCorvane());
}

void Corvane::Message(QString txt)
{
    tarn::reportMessage(txt, lcCorvane());
}

void Corvane::load(int UniqueID, QString InstanceName, QString pluginName, ZentVArray Arguments)
{
    Q_UNUSED(pluginName)
    // An id that runs already keeps its instance.
    if (scannerSpurs.contains(UniqueID))
        return;
    id = UniqueID;
    Message(QStringLiteral("Corvane Started"));
    QString prefix = InstanceName.isEmpty() ? QStringLiteral("opps") : InstanceName;
    prefix = algo::smath::DefaultValue(QStringLiteral("PREFIX"), Arguments, prefix, true).toString();
    auto *spur = new CorvaneSpur(prefix, Arguments, nullptr);
    scannerSpurs.insert(UniqueID, spur);
    if (!spur->namesBoard()) {
        const QString device =
            algo::smath::DefaultValue(QStringLiteral("device"), Arguments, QStringLiteral("DMM32"), true).toString();
        Error(QStringLiteral("Corvane: instance \"%1\": device \"%2\" names no board (ATHENA or DMM32); nothing "
                             "is read or written")
                  .arg(InstanceName, device));
        setStartFailed(UniqueID);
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
