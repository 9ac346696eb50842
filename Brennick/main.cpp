// The trending plugin host: runs plugin instances (chiefly the trend
// recorder) with its own window, settings, peers and retention store, once
// per computer.
#include "brennickcommandline.h"
#include "brennickmainwindow.h"
#include "definitions.h"
#include "singleinstance.h"
#include "unixsignals.h"

#include <QApplication>
#include <QMessageBox>
#include <QStringList>

#include <csignal>
#include <cstdio>

int main(int argc, char *argv[])
{
    Definitions::SetConfigProjectName(QStringLiteral("brennick"));
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const BrennickCommandLine line = BrennickCommandLine::read(arguments);
    if (line.end)
        return 0;
    if (line.settingsGiven) {
        const QString refused = Definitions::UseSettingFolder(line.settingsPath, true);
        if (!refused.isEmpty()) {
            std::fprintf(stderr, "Brennick: %s\n", refused.toLocal8Bit().constData());
            return 1;
        }
    }
    // A quit signal ends the window's instances from inside the event loop.
    catchUnixSignals({SIGQUIT, SIGINT, SIGTERM, SIGHUP}, {});

    QApplication app(argc, argv);
    // Before anything is loaded or mounted: a second copy starts nothing.
    SingleInstance instance(QStringLiteral("BrennickSingleInstanceIdentify"));
    if (!instance.claim()) {
        QMessageBox::information(nullptr, QStringLiteral("Warning"), QStringLiteral("Brennick alreadly running!"),
                                 QMessageBox::Ok);
        return 0;
    }
    auto *window = new BrennickMainWindow();
    window->show();
    const int code = app.exec();
    delete window;
    return code;
}
