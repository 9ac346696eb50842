#include "unixsignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QtDebug>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Self-pipe: the handler writes the signal number, the main thread reads it.
int s_pipe[2] = {-1, -1};

extern "C" void onQuitSignal(int sig)
{
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(sig);
    ssize_t written = ::write(s_pipe[1], &byte, 1);
    (void)written;
    errno = savedErrno;
}

std::function<void()> s_quitAction;

// Standard output and standard error lead to one file, terminal or pipe (a
// log that takes both, a terminal).
bool outputAndErrorShared()
{
    struct stat out = {};
    struct stat err = {};
    return ::fstat(STDOUT_FILENO, &out) == 0 && ::fstat(STDERR_FILENO, &err) == 0 && out.st_dev == err.st_dev
           && out.st_ino == err.st_ino;
}

void quitOnSignal(int sig)
{
    std::printf("\nquit the application (user request signal = %d).\n", sig);
    std::fflush(stdout);
    // The debug log says it too, unless it would only repeat the line above
    // in the same place.
    if (!outputAndErrorShared())
        qDebug().nospace() << "quit the application (user request signal " << sig;
    // Moved out first: the action may set another one.
    const std::function<void()> action = s_quitAction;
    if (action)
        action();
    else
        QCoreApplication::quit();
}

// Made with the application object: reads the pipe in the main thread.
void watchQuitSignals()
{
    QCoreApplication *app = QCoreApplication::instance();
    auto *notifier = new QSocketNotifier(s_pipe[0], QSocketNotifier::Read, app);
    QObject::connect(notifier, &QSocketNotifier::activated, app, [] {
        unsigned char bytes[16];
        const ssize_t n = ::read(s_pipe[0], bytes, sizeof bytes);
        // One quit is enough; further signals during the shut-down are
        // taken by the same handler and change nothing.
        if (n > 0)
            quitOnSignal(bytes[0]);
    });
}
} // namespace

void catchUnixSignals(const std::vector<int> &quitSignals, const std::vector<int> &ignoreSignals)
{
    for (int sig : ignoreSignals)
        ::signal(sig, SIG_IGN);
    if (s_pipe[0] < 0) {
        if (::pipe(s_pipe) != 0) {
            qWarning() << "Cannot catch the quit signals:" << std::strerror(errno);
            return;
        }
        for (int fd : s_pipe) {
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        }
        qAddPreRoutine(watchQuitSignals);
    }
    struct sigaction action = {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : quitSignals)
        ::sigaction(sig, &action, nullptr);
}

void setQuitAction(std::function<void()> action)
{
    s_quitAction = std::move(action);
}
