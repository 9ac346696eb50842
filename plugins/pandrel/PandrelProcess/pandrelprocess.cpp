#include "pandrelprocess.h"
#include "pandrelprocesslog.h"
#include "pandrelprocessspur.h"
#include "smath.h"
#include "statusreport.h"
#include "subscription.h"

#include <QFileInfo>
#include <QStandardPaths>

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

    // A program that cannot be found stops the instance here, told in
    // "Errors"; one that is found but still fails to start is told when it
    // fails (PandrelProcessSpur).
    const QString label = InstanceName.isEmpty() ? QStringLiteral("PandrelProcess")
                                                 : QStringLiteral("PandrelProcess %1").arg(InstanceName);
    const QString missing = whyNotRunnable(program);

    // A second load of one id replaces its runner.
    if (PandrelProcessSpur *old = spurs.take(UniqueID)) {
        old->stop();
        old->deleteLater();
    }
    if (!missing.isEmpty()) {
        tarn::reportError(QStringLiteral("%1: PROCESS \"%2\" cannot be started: %3; the instance is not started")
                              .arg(label, program, missing),
                          lcPandrelProcess());
        setStartFailed(UniqueID);
        return;
    }
    auto *spur = new PandrelProcessSpur(UniqueID, program, arguments, this, label);
    connect(spur, &PandrelProcessSpur::ending, this, &PluginClass::slot_UnLoadUsFromThread);
    spurs.insert(UniqueID, spur);
}

QString PandrelProcess::whyNotRunnable(const QString &program)
{
    if (program.trimmed().isEmpty())
        return QStringLiteral("it names no program");
    // As the runner finds it: a name without a folder on the search path.
    if (!program.contains(QLatin1Char('/'))) {
        return QStandardPaths::findExecutable(program).isEmpty() ? QStringLiteral("no such program on the search path")
                                                                 : QString();
    }
    const QFileInfo file(program);
    if (!file.exists())
        return QStringLiteral("no such file");
    if (file.isDir())
        return QStringLiteral("it is a folder");
    if (!file.isExecutable())
        return QStringLiteral("the file is not executable");
    return QString();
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
