#include "pandrelprocess.h"
#include "pandrelprocesslog.h"
#include "pandrelprocessspur.h"
#include "parameterlines.h"

#include <QFileInfo>
#include <QStandardPaths>

Q_LOGGING_CATEGORY(lcPandrelProcess, "tarn.pandrelprocess")

PandrelProcess::PandrelProcess()
    : PluginClass(nullptr), m_status(QStringLiteral("PandrelProcess"), lcPandrelProcess())
{
}

PandrelProcess::~PandrelProcess()
{
    const QList<PandrelProcessSpur *> runners = spurs.values();
    spurs.clear();
    qDeleteAll(runners);
}

void PandrelProcess::load(int UniqueID, QString InstanceName, QString pluginName, ZentVArray Arguments)
{
    Q_UNUSED(pluginName)
    // PREFIX is known and not used.
    const tarn::ParameterLines lines(Arguments);
    static const QStringList keys{QStringLiteral("PROCESS"), QStringLiteral("ARGS"), QStringLiteral("PREFIX")};
    m_status.unknownSettings(InstanceName, lines.unknownLines(keys));
    const QString program = lines.text(QStringLiteral("PROCESS"), QStringLiteral("python3"));
    const QString arguments = lines.text(QStringLiteral("ARGS"));

    // A program that cannot be found stops the instance here, told in
    // "Errors"; one that is found but still fails to start is told when it
    // fails (PandrelProcessSpur).
    const QString label = m_status.label(InstanceName);
    const QString missing = whyNotRunnable(program);

    // A second load of one id replaces its runner.
    if (PandrelProcessSpur *old = spurs.take(UniqueID)) {
        old->stop();
        old->deleteLater();
    }
    if (!missing.isEmpty()) {
        m_status.failStart(this, UniqueID,
                           m_status.labelNotStarted(InstanceName, QStringLiteral("PROCESS \"%1\" cannot be started: %2")
                                                                      .arg(program, missing)));
        return;
    }
    auto *spur = new PandrelProcessSpur(UniqueID, program, arguments, this, m_status, label);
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
