#pragma once
// Runs one command at a time in a chosen working directory, lets the caller
// write to its standard input, and reports its output lines and its exit.
// The thread idles; the slots and the process live in the creating thread.
#include <QProcess>
#include <QStringList>
#include <QThread>
#include <QVariant>

class WorkerThreadFB : public QThread
{
    Q_OBJECT
public:
    // Starts the idle thread at once.
    explicit WorkerThreadFB(QVariant UserData, QObject *parent = nullptr);
    // Deletes the process (ending a command that still runs) and ends the
    // idle thread.
    ~WorkerThreadFB() override;

    // Runs cmd with arguments in WorkingDir (empty: the directory of the
    // previous run). Refused, with a debug line, while a command still runs.
    void RunProcess(QString cmd, QStringList arguments, QString WorkingDir);
    // Writes line, as Latin-1 and without adding a line end, to the running
    // command's standard input.
    void WriteLine(QString line);

signals:
    void SignalLineInput(QVariant UserData, QStringList stdouts);
    void SignalFinishedError(QVariant UserData, QStringList stdouts);
    void SignalExit(int pgmExitValue);

    void PRSigRunCmd(QString cmd, QStringList Parameters, QString workingDir);
    void PRSigWrite(QString line);

private slots:
    void PRSlotRunCmd(QString cmd, QStringList Parameters, QString workingDir);
    void PRSlotWrite(QString output);
    void slot_endCompile(int exitCode);
    void slot_endln();
    void slot_endlnError();

private:
    // The lines waiting on one channel: only complete ones while the command
    // runs (a line that arrives in pieces is reported once), all at the end.
    QStringList takeLines(QProcess::ProcessChannel channel, bool all);

    QProcess *compilerProcess = nullptr;
    QVariant userData;
};
