/*
 * Runs a second program for a test and gathers its output in two buffers that grow until the next
 * start. QProcess hands out each piece of output once, so the readers and waits first move what is
 * pending into the buffers. The two helper functions run a program to its end and differ in
 * whether the test's event loop keeps running meanwhile.
 */
#include "childprocess.h"
#include "signalwaiter.h"

#include <QCoreApplication>
#include <QDir>
#include <csignal>
#include <sys/types.h>

namespace tarntest {

ChildProcess::ChildProcess() = default;

// Asks the program to end, and forces it after 3 seconds. The second wait lets the killed process
// finish before QProcess is destroyed.
ChildProcess::~ChildProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
}

QString ChildProcess::binary(const QString &name)
{
    // The environment variable wins; otherwise the bin directory next to the test's own directory
    // is used, so a test in build/tests looks in build/tests/../bin.
    QString dir = qEnvironmentVariable("TARN_BIN_DIR");
    if (dir.isEmpty())
        dir = QCoreApplication::applicationDirPath() + QStringLiteral("/../bin");
    return QDir(dir).absoluteFilePath(name);
}

void ChildProcess::setWorkingDirectory(const QString &dir) { m_process.setWorkingDirectory(dir); }

void ChildProcess::setEnvironment(const QProcessEnvironment &env) { m_process.setProcessEnvironment(env); }

bool ChildProcess::start(const QString &program, const QStringList &arguments, int startTimeoutMs)
{
    m_out.clear();
    m_err.clear();
    m_process.start(program, arguments);
    return m_process.waitForStarted(startTimeoutMs);
}

void ChildProcess::collect()
{
    m_out += m_process.readAllStandardOutput();
    m_err += m_process.readAllStandardError();
}

bool ChildProcess::waitForFinished(int timeoutMs)
{
    // The state is checked first because QProcess::waitForFinished returns false for a process
    // that has already ended. Output is collected after a time-out too.
    bool done = m_process.state() == QProcess::NotRunning || m_process.waitForFinished(timeoutMs);
    collect();
    return done;
}

bool ChildProcess::waitForOutput(const QString &text, int timeoutMs)
{
    return waitUntil(
        [&] {
            // A short wait, so that waitUntil regains control to check its time limit. The search
            // covers both streams and everything since start, so text that came earlier matches as
            // well.
            m_process.waitForReadyRead(5);
            collect();
            return m_out.contains(text.toUtf8()) || m_err.contains(text.toUtf8());
        },
        timeoutMs);
}

void ChildProcess::signal(int sig)
{
    const qint64 pid = m_process.processId();
    // processId is 0 when nothing runs, and kill with pid 0 would signal the test's own process
    // group.
    if (pid > 0)
        ::kill(static_cast<pid_t>(pid), sig);
}

void ChildProcess::kill() { m_process.kill(); }

int ChildProcess::exitCode() const { return m_process.exitCode(); }

QProcess::ExitStatus ChildProcess::exitStatus() const { return m_process.exitStatus(); }

QString ChildProcess::standardOutput()
{
    collect();
    return QString::fromLocal8Bit(m_out);
}

QString ChildProcess::standardError()
{
    collect();
    return QString::fromLocal8Bit(m_err);
}

// Negative results are the helper's own: -1 not started, -2 timed out, -3 crashed. With -1 and -2,
// out and err stay untouched, and the destructor ends a program that is still running.
int runProgram(const QString &program, const QStringList &arguments, QString *out, QString *err,
               int timeoutMs, const QString &workingDir)
{
    ChildProcess p;
    if (!workingDir.isEmpty())
        p.setWorkingDirectory(workingDir);
    if (!p.start(program, arguments))
        return -1;
    if (!p.waitForFinished(timeoutMs))
        return -2;
    if (out)
        *out = p.standardOutput();
    if (err)
        *err = p.standardError();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -3;
}

int runProgramWithEvents(const QString &program, const QStringList &arguments, QString *out, QString *err,
                         int timeoutMs)
{
    ChildProcess p;
    if (!p.start(program, arguments))
        return -1;
    // Polls the state instead of blocking in QProcess, so that a server in this thread can answer
    // the program.
    if (!waitUntil([&] { return p.process().state() == QProcess::NotRunning; }, timeoutMs))
        return -2;
    p.waitForFinished(0);
    if (out)
        *out = p.standardOutput();
    if (err)
        *err = p.standardError();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -3;
}

} // namespace tarntest
