// The runtime host: runs plugin instances as a service (-d) or with its
// window.
#include "definitions.h"
#include "ostrelcommandline.h"
#include "ostreldaemon.h"
#include "ostrelmainwindow.h"
#include "unixsignals.h"

#include <QApplication>
#include <QCoreApplication>
#include <QStringList>

#include <csignal>
#include <cstdio>

namespace {
// Arguments that neither the host nor the application object took (Qt takes
// its own options, such as "-platform", out of the arguments) are told, and
// otherwise ignored.
void tellUnknown(const OstrelCommandLine &line)
{
    const QStringList left = QCoreApplication::arguments().mid(1);
    for (const QString &argument : line.unknown) {
        if (left.contains(argument))
            std::fprintf(stderr, "%s\n", OstrelCommandLine::unknownText(argument).toLocal8Bit().constData());
    }
}

// The window mode. Closing the window, a quit signal and the end of a hidden
// window's run all leave the event loop and end in the window's one shut-down
// (run by closeEvent or, when the window was never closed, by its destructor).
int runWindowMode(int &argc, char **argv, const OstrelCommandLine &line)
{
    auto *app = new QApplication(argc, argv);
    tellUnknown(line);
    auto *window = new OstrelMainWindow(line.initialize, QStringLiteral("Ostrel"), nullptr);
    if (ShowDisplays())
        window->show();
    else
        window->hide();
    const int code = app->exec();
    delete window;
    delete app;
    return code;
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
    // A settings folder given but unusable ends the host here: it never runs
    // the plugins of another configuration.
    if (line.settingsGiven) {
        const QString refused = Definitions::UseSettingFolder(line.settingsPath, true);
        if (!refused.isEmpty()) {
            std::fprintf(stderr, "Ostrel: %s\n", refused.toLocal8Bit().constData());
            return 1;
        }
    }

    Definitions::CleanLockedInis(Definitions::GetJustApplicationPath());
    catchUnixSignals({SIGQUIT, SIGINT, SIGTERM, SIGHUP}, {});

    if (!line.daemon)
        return runWindowMode(argc, argv, line);

    auto *app = new QCoreApplication(argc, argv);
    tellUnknown(line);
    auto *daemon = new OstrelDaemon();
    const int code = app->exec();
    delete daemon;
    delete app;
    return code;
}
