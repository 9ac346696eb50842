/*
 * Drives one QProcess, reused for each command. RunProcess and WriteLine only emit signals
 * connected to the object's own slots, so a call from another thread is queued to the thread the
 * object lives in, while a call from that thread runs the slot directly. Output lines are passed
 * on while the command runs; its end brings the remaining text and then the exit code.
 */
#include "workerthreadfb.h"

#include <QDebug>
#include <QTextStream>

WorkerThreadFB::WorkerThreadFB(QVariant UserData, QObject *parent)
    : QThread(parent), userData(UserData)
{
    start(QThread::InheritPriority);
    while (!isRunning())
        QThread::yieldCurrentThread();
    connect(this, &WorkerThreadFB::PRSigRunCmd, this, &WorkerThreadFB::PRSlotRunCmd);
    connect(this, &WorkerThreadFB::PRSigWrite, this, &WorkerThreadFB::PRSlotWrite);
}

WorkerThreadFB::~WorkerThreadFB()
{
    if (compilerProcess) {
        // Disconnected before the kill, so that the end of the process, waited for below, does not
        // run slot_endCompile on an object being destroyed.
        compilerProcess->disconnect(this);
        if (compilerProcess->state() != QProcess::NotRunning) {
            compilerProcess->kill();
            compilerProcess->waitForFinished();
        }
        delete compilerProcess;
    }
    quit();
    wait();
}

void WorkerThreadFB::RunProcess(QString cmd, QStringList arguments, QString WorkingDir)
{
    emit PRSigRunCmd(cmd, arguments, WorkingDir);
}

void WorkerThreadFB::WriteLine(QString line)
{
    emit PRSigWrite(line);
}

void WorkerThreadFB::PRSlotRunCmd(QString cmd, QStringList Parameters, QString workingDir)
{
    if (!compilerProcess) {
        compilerProcess = new QProcess(this);
        connect(compilerProcess, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
                [this](int exitCode, QProcess::ExitStatus) { slot_endCompile(exitCode); });
        connect(compilerProcess, &QProcess::readyReadStandardOutput, this, &WorkerThreadFB::slot_endln);
    } else if (compilerProcess->state() != QProcess::NotRunning) {
        qDebug().noquote() << "Process Still Running, Not Started" << cmd;
        return;
    }
    if (!workingDir.isEmpty())
        compilerProcess->setWorkingDirectory(workingDir);
    compilerProcess->start(cmd, Parameters, QIODevice::ReadWrite);
    // Blocks the thread running this slot until the program has started, for 30 seconds at most.
    if (!compilerProcess->waitForStarted(30000))
        qDebug().noquote() << "Process Not Started" << cmd;
}

void WorkerThreadFB::PRSlotWrite(QString output)
{
    if (compilerProcess)
        compilerProcess->write(output.toLatin1());
}

QStringList WorkerThreadFB::takeLines(QProcess::ProcessChannel channel, bool all)
{
    compilerProcess->setReadChannel(channel);
    QByteArray text;
    if (all) {
        text = compilerProcess->readAll();
    } else {
        // Peeked first, so that an unfinished line stays buffered for a later call: with ab, a
        // newline and cd waiting, end is 2, three bytes are read and cd stays.
        const QByteArray waiting = compilerProcess->peek(compilerProcess->bytesAvailable());
        const int end = waiting.lastIndexOf('\n');
        if (end >= 0)
            text = compilerProcess->read(end + 1);
    }
    compilerProcess->setReadChannel(QProcess::StandardOutput);

    QStringList lines;
    QTextStream stream(&text, QIODevice::ReadOnly);
    while (!stream.atEnd())
        lines.append(stream.readLine());
    return lines;
}

void WorkerThreadFB::slot_endln()
{
    const QStringList lines = takeLines(QProcess::StandardOutput, false);
    if (!lines.isEmpty())
        emit SignalLineInput(userData, lines);
}

void WorkerThreadFB::slot_endlnError()
{
    const QStringList lines = takeLines(QProcess::StandardError, true);
    if (!lines.isEmpty())
        emit SignalFinishedError(userData, lines);
}

void WorkerThreadFB::slot_endCompile(int exitCode)
{
    // Takes a last line without a line end too. Error text is collected only here, and the exit
    // code goes out last, when listeners have all the text.
    const QStringList lines = takeLines(QProcess::StandardOutput, true);
    if (!lines.isEmpty())
        emit SignalLineInput(userData, lines);
    slot_endlnError();
    emit SignalExit(exitCode);
}
