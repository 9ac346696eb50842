// Sets the administrator code of the display browser: reads six digits
// (twice, without echo, on a terminal; one line otherwise) and stores their
// salted hash in the browser's settings file.
//
//   durnhelmcode [-c DIR | -cDIR]
#include "adminlock.h"
#include "browsersettings.h"
#include "commandline.h"
#include "definitions.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>
#include <termios.h>
#include <unistd.h>

namespace {
QString readLine(bool echo)
{
    termios saved{};
    const bool terminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal && !echo) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    QTextStream in(stdin);
    const QString line = in.readLine();
    if (terminal && !echo) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fputs("\n", stderr);
    }
    return line.trimmed();
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    Definitions::SetConfigProjectName(QStringLiteral("durnhelm"));
    const CommandLine line = CommandLine::parse(app.arguments().mid(1));
    if (line.settingsDirGiven && !Definitions::SetSettingPathName(line.settingsDir)) {
        std::fprintf(stderr, "durnhelmcode: not a usable settings folder\n");
        return 2;
    }

    const bool terminal = isatty(STDIN_FILENO);
    if (terminal)
        std::fputs("Administrator code (six digits): ", stderr);
    const QString code = readLine(false);
    if (terminal) {
        std::fputs("Again: ", stderr);
        if (readLine(false) != code) {
            std::fprintf(stderr, "durnhelmcode: the two entries differ; nothing stored\n");
            return 1;
        }
    }
    if (!AdminLock::storeCode(code)) {
        std::fprintf(stderr, "durnhelmcode: the code must be six decimal digits; nothing stored\n");
        return 1;
    }
    std::printf("Administrator code stored in %s\n", qPrintable(BrowserSettings::path()));
    return 0;
}
