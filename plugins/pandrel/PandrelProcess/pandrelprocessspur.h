#pragma once
// Runs one external program for one instance of the external-program runner
// (docs/pandrel-process.md): exactly the program with its argument list,
// never through a shell, 500 ms after it is made. Its output is read as it
// arrives; its first 64 KiB go to the debug log in pieces, the rest is
// dropped, and none of it is kept.
// A normal exit with code 0 emits ending(UniqueID). A program that fails to
// start is told in "Errors" through the plugin's status.
//
// Runs: in the thread that makes it (the host's main thread).
#include "pluginstatus.h"

#include <QObject>
#include <QProcess>
#include <QStringList>

class PandrelProcessSpur : public QObject
{
    Q_OBJECT
public:
    // Log pieces of the program's output are at most this many bytes.
    static constexpr int PieceSize = 4096;
    // Of each channel, this much goes to the debug log; the rest is dropped.
    static constexpr qint64 LogLimit = 64 * 1024;
    static constexpr int StartDelayMs = 500;
    // How long a program has to end after SIGTERM before it is killed.
    static constexpr int TerminateGraceMs = 1000;

    // arguments: the ARGS text, split at commas, empty parts dropped. label
    // names the instance in the text of a program that fails to start, told
    // through status (the plugin's; it must outlive the runner).
    PandrelProcessSpur(int id, const QString &program, const QString &arguments, QObject *parent,
                       const tarn::PluginStatus &status, const QString &label);
    // Ends a program that still runs (see stop()).
    ~PandrelProcessSpur() override;

    // Ends the program before it returns: SIGTERM, then SIGKILL after
    // TerminateGraceMs; a program not yet started is not started. ending()
    // is not emitted after this.
    void stop();

    QString program() const { return processName; }
    QStringList arguments() const { return argsList; }
    qint64 processId() const { return process.processId(); }

signals:
    void ending(int UniqueID);

public slots:
    void Start();
    void ProcessFinished(int exitCode, QProcess::ExitStatus exitStatus);

private:
    void readOutput(QProcess::ProcessChannel channel);
    void failed(QProcess::ProcessError error);

    QString processName;
    QStringList argsList;
    QProcess process;
    int UniqueID;
    const tarn::PluginStatus *m_status;
    QString label;
    bool stopped = false;
    qint64 loggedOutput = 0;
    qint64 loggedError = 0;
};
