/*
 * Drives one QProcess by signals: the timer set in the constructor calls Start(), the ready-read
 * signals feed readOutput(), and the end of the program reaches ProcessFinished(), which emits
 * ending() only after a normal exit with code 0. stop() cuts these connections and then waits for
 * the program. The stopped flag covers the path that disconnecting leaves open, the pending start
 * timer.
 */
#include "pandrelprocessspur.h"
#include "pandrelprocesslog.h"

#include <QTimer>

PandrelProcessSpur::PandrelProcessSpur(int id, const QString &program, const QString &arguments, QObject *parent,
                                       const tarn::PluginStatus &status, const QString &label)
    : QObject(parent), processName(program), argsList(arguments.split(QLatin1Char(','), Qt::SkipEmptyParts)),
      UniqueID(id), m_status(&status), label(label)
{
    connect(&process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            &PandrelProcessSpur::ProcessFinished);
    connect(&process, &QProcess::errorOccurred, this, &PandrelProcessSpur::failed);
    connect(&process, &QProcess::readyReadStandardOutput, this,
            [this] { readOutput(QProcess::StandardOutput); });
    connect(&process, &QProcess::readyReadStandardError, this, [this] { readOutput(QProcess::StandardError); });
    QTimer::singleShot(StartDelayMs, this, &PandrelProcessSpur::Start);
}

PandrelProcessSpur::~PandrelProcessSpur()
{
    stop();
}

void PandrelProcessSpur::Start()
{
    if (stopped || process.state() != QProcess::NotRunning)
        return;
    qCDebug(lcPandrelProcess).noquote() << "starting" << processName << argsList;
    process.start(processName, argsList, QIODevice::ReadWrite);
}

void PandrelProcessSpur::stop()
{
    stopped = true;
    // Before the waits below, because waitForFinished() delivers finished from inside itself: a
    // program that answers SIGTERM with exit code 0 would otherwise still emit ending().
    process.disconnect(this);
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(TerminateGraceMs)) {
        process.kill();
        process.waitForFinished(-1);
    }
}

void PandrelProcessSpur::ProcessFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    // Output may still be buffered when the program ends, so both channels are emptied before the
    // end is logged.
    readOutput(QProcess::StandardOutput);
    readOutput(QProcess::StandardError);
    qCDebug(lcPandrelProcess).noquote() << processName << "ended:"
                                        << (exitStatus == QProcess::NormalExit ? "exit code" : "crashed, code")
                                        << exitCode;
    if (exitStatus == QProcess::NormalExit && exitCode == 0)
        emit ending(UniqueID);
}

void PandrelProcessSpur::failed(QProcess::ProcessError error)
{
    // A crash arrives here too but is followed by finished; a failed start is not, so this is the
    // one place to tell it.
    if (error != QProcess::FailedToStart)
        return;
    m_status->error(
        QStringLiteral("%1: PROCESS \"%2\" cannot be started: %3").arg(label, processName, process.errorString()));
}

void PandrelProcessSpur::readOutput(QProcess::ProcessChannel channel)
{
    process.setReadChannel(channel);
    const bool isOutput = channel == QProcess::StandardOutput;
    const char *name = isOutput ? "stdout" : "stderr";
    qint64 &logged = isOutput ? loggedOutput : loggedError;
    char piece[PieceSize];
    for (;;) {
        const qint64 n = process.read(piece, sizeof piece);
        if (n <= 0)
            break;
        // Reading goes on past the limit so that QProcess's buffer drains instead of growing. The
        // check comes before a piece is counted, so the last one may overshoot: at 65000 logged
        // bytes a piece of 4096 is still logged whole.
        if (logged >= LogLimit)
            continue;
        logged += n;
        qCDebug(lcPandrelProcess).noquote() << processName << name << QString::fromLocal8Bit(piece, int(n));
        if (logged >= LogLimit)
            qCDebug(lcPandrelProcess).noquote() << processName << name << "further output is dropped";
    }
}
