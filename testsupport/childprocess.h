#pragma once
// A second program started by a test: found in the build's bin directory
// (TARN_BIN_DIR), its output kept, ended when the object goes away.
#include <QProcess>
#include <QStringList>

namespace tarntest {

class ChildProcess
{
public:
    ChildProcess();
    ~ChildProcess();

    // Absolute path of a program built by this project.
    static QString binary(const QString &name);

    void setWorkingDirectory(const QString &dir);
    void setEnvironment(const QProcessEnvironment &env);
    bool start(const QString &program, const QStringList &arguments, int startTimeoutMs = 10000);
    // Waits for the end; returns false on time-out.
    bool waitForFinished(int timeoutMs = 30000);
    // Waits until the collected standard output contains text.
    bool waitForOutput(const QString &text, int timeoutMs = 10000);
    // Sends a POSIX signal (SIGTERM by default).
    void signal(int sig);
    void kill();

    int exitCode() const;
    QProcess::ExitStatus exitStatus() const;
    QString standardOutput();
    QString standardError();
    QProcess &process() { return m_process; }

private:
    void collect();
    QProcess m_process;
    QByteArray m_out;
    QByteArray m_err;
};

// Runs a program to its end and returns its exit code; output goes to out/err.
int runProgram(const QString &program, const QStringList &arguments, QString *out = nullptr,
               QString *err = nullptr, int timeoutMs = 30000, const QString &workingDir = QString());

// The same, but the event loop runs while the program does: for a client
// program whose server lives in the test's own thread (a server plugin).
int runProgramWithEvents(const QString &program, const QStringList &arguments, QString *out = nullptr,
                         QString *err = nullptr, int timeoutMs = 30000);

} // namespace tarntest
