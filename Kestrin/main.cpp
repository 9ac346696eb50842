// Kestrin: edits the peer lists and the "threaded" flag in the settings file
// of an OPC server project.
#include "definitions.h"
#include "kestrin.h"
#include "kestrincommandline.h"

#include <QApplication>
#include <QStringList>

#include <cstdio>

// Exit code 0 follows a help request, 1 a refused project name or settings folder; otherwise the
// event loop's code is returned.
int main(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // Read before any QApplication exists, so that help and both refusals end the program without
    // a display.
    const KestrinCommandLine line = KestrinCommandLine::read(arguments);
    if (line.help) {
        std::fputs(KestrinCommandLine::usage().toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (line.projectRefused) {
        std::fprintf(stderr, "kestrin: project name \"%s\" refused: a name without \"/\", \"\\\", \"..\" or control "
                             "characters is needed\n",
                     line.project.toLocal8Bit().constData());
        return 1;
    }
    if (line.settingsGiven) {
        // An empty answer means the folder was accepted. This has to come before the window is
        // made, which shows its project's settings file from the start.
        const QString refused = Definitions::UseSettingFolder(line.settingsPath, false);
        if (!refused.isEmpty()) {
            std::fprintf(stderr, "kestrin: %s\n", refused.toLocal8Bit().constData());
            return 1;
        }
    }
    QApplication app(argc, argv);
    Kestrin window(line.project);
    window.show();
    return app.exec();
}
