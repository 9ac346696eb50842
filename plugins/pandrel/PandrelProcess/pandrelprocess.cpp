#include "pandrelprocess.h"
#include "pandrelprocesslog.h"
#include "pandrelprocessspur.h"
#include "smath.h"
#include "subscription.h"

Q_LOGGING_CATEGORY(lcPandrelProcess, "tarn.pandrelprocess")

PandrelProcess::PandrelProcess() : PluginClass(nullptr) {}

PandrelProcess::~PandrelProcess()
{
    const QList<PandrelProcessSpur *> runners = spurs.values();
    spurs.clear();
    qDeleteAll(runners);
    delete subscriptionAlarms;
    delete subscriptionErrors;
    delete subscriptionMessages;
}

void PandrelProcess::load(int UniqueID, QString InstanceName, QString pluginName, ZentVArray Arguments)
{
    Q_UNUSED(pluginName)
    if (!subscriptionAlarms)
        subscriptionAlarms = new Subscription(QStringLiteral("Alarms"), nullptr);
    if (!subscriptionErrors)
        subscriptionErrors = new Subscription(QStringLiteral("Errors"), nullptr);
    if (!subscriptionMessages)
        subscriptionMessages = new Subscription(QStringLiteral("Messages"), nullptr);

    // PREFIX is read and not used.
    algo::smath::DefaultValue(QStringLiteral("PREFIX"), Arguments,
                              InstanceName.isEmpty() ? QStringLiteral("opps") : InstanceName, true);
    const QString program =
        algo::smath::DefaultValue(QStringLiteral("PROCESS"), Arguments, QStringLiteral("python3"), true).toString();
    const QString arguments = algo::smath::DefaultValue(QStringLiteral("ARGS"), Arguments, QString(), true).toString();

    // A second load of one id replaces its runner.
    if (PandrelProcessSpur *old = spurs.take(UniqueID)) {
        old->stop();
        old->deleteLater();
    }
    auto *spur = new PandrelProcessSpur(UniqueID, program, arguments, this);
    connect(spur, &PandrelProcessSpur::ending, this, &PluginClass::slot_UnLoadUsFromThread);
    spurs.insert(UniqueID, spur);
}

void PandrelProcess::unload(int UniqueID)
{
    PandrelProcessSpur *spur = spurs.take(UniqueID);
    if (!spur)
        return;
    // The program ends now: a host that shuts down runs no deferred deletions.
    spur->stop();
    // Later: unload may run from inside the runner's own finished handler.
    spur->deleteLater();
}

const QString PandrelProcess::RequestLocalPluginDesc()
{
    return QStringLiteral("Pandrel Plugin");
}
