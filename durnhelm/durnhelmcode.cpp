// Sets the administrator code of the display browser: reads six digits
// (twice, without echo, on a terminal; one line otherwise) and stores their
// salted hash in the browser's settings file. It says "stored" only once the
// file was written and gives the stored form back; a settings folder that does
// not exist is made only with --create.
//
//   durnhelmcode [-c DIR | -cDIR] [--create]
#include "adminlock.h"
#include "browsersettings.h"
#include "commandline.h"
#include "definitions.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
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
    QStringList arguments = app.arguments().mid(1);
    const bool create = arguments.removeAll(QStringLiteral("--create")) > 0;
    const CommandLine line = CommandLine::parse(arguments);
    if (line.settingsDirGiven) {
        const QString refused = Definitions::UseSettingFolder(line.settingsDir, false);
        if (!refused.isEmpty()) {
            std::fprintf(stderr, "durnhelmcode: %s\n", refused.toLocal8Bit().constData());
            return 2;
        }
    }
    const QString path = BrowserSettings::path();
    const QFileInfo folder(QFileInfo(path).absolutePath());
    if (!folder.exists() && !create) {
        std::fprintf(stderr, "durnhelmcode: the settings folder %s does not exist; nothing stored "
                             "(--create makes it)\n",
                     qPrintable(folder.filePath()));
        return 1;
    }
    if (folder.exists() && !folder.isDir()) {
        std::fprintf(stderr, "durnhelmcode: %s is not a folder; nothing stored\n", qPrintable(folder.filePath()));
        return 1;
    }
    if (!folder.exists() && !QDir().mkpath(folder.filePath())) {
        std::fprintf(stderr, "durnhelmcode: the settings folder %s cannot be made; nothing stored\n",
                     qPrintable(folder.filePath()));
        return 1;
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
    if (!AdminLock::isValidCode(code)) {
        std::fprintf(stderr, "durnhelmcode: the code must be six decimal digits; nothing stored\n");
        return 1;
    }
    QString why;
    if (!AdminLock::storeCode(code, &why)) {
        std::fprintf(stderr, "durnhelmcode: the code could not be stored in %s: %s\n", qPrintable(path),
                     qPrintable(why));
        return 1;
    }
    std::printf("Administrator code stored in %s\n", qPrintable(path));
    return 0;
}
