// The runtime host: runs plugin instances as a service (-d) or with its
// window.
#include "definitions.h"
#include "ostrelcommandline.h"
#include "ostreldaemon.h"
#include "unixsignals.h"

#include <QCoreApplication>
#include <QStringList>

#include <csignal>
#include <cstdio>

namespace {
// The window mode. The host window is not part of this build yet; until it
// is, a start without -d says so and ends.
int runWindowMode(int &argc, char **argv, bool initialize)
{
    Q_UNUSED(argc)
    Q_UNUSED(argv)
    Q_UNUSED(initialize)
    std::fprintf(stderr, "Ostrel: the host window is not available yet; start the service mode with -d\n");
    return 2;
}
} // namespace

int main(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const OstrelCommandLine line = OstrelCommandLine::read(arguments);
    if (line.help) {
        std::printf("%s\n", OstrelCommandLine::usage().toLocal8Bit().constData());
        return 0;
    }

    Definitions::CleanLockedInis(Definitions::GetJustApplicationPath());
    catchUnixSignals({SIGQUIT, SIGINT, SIGTERM, SIGHUP}, {});

    if (!line.daemon)
        return runWindowMode(argc, argv, line.initialize);

    auto *app = new QCoreApplication(argc, argv);
    auto *daemon = new OstrelDaemon();
    const int code = app->exec();
    delete daemon;
    delete app;
    return code;
}
