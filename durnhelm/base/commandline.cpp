/*
 * Turns the arguments into a CommandLine in one pass, carrying a single flag from a bare "-c" to
 * the argument after it.
 */
#include "commandline.h"

const char *CommandLine::DefaultStartAddress = "qrc:/icons/durnhelm.html";
const char *CommandLine::RemoteDebuggingAddress = "127.0.0.1:23456";

CommandLine CommandLine::parse(const QStringList &arguments)
{
    CommandLine line;
    bool nextIsSettingsDir = false;
    for (const QString &argument : arguments) {
        if (nextIsSettingsDir) {
            nextIsSettingsDir = false;
            // Taken as the folder whatever it looks like, so "-c -p" names a folder "-p" and does
            // not switch protection on.
            line.settingsDir = argument;
            line.settingsDirGiven = true;
        } else if (argument.toUpper().startsWith(QLatin1String("--FULLSCREEN"))
                   || argument.startsWith(QLatin1String("-f"))) {
            line.fullScreen = true;
        } else if (argument.startsWith(QLatin1String("-p"))) {
            line.protection = true;
        } else if (argument.startsWith(QLatin1String("-debug"))) {
            line.debug = true;
        } else if (argument.startsWith(QLatin1String("-c"))) {
            // A "-c" with nothing after it names no folder (refused), never
            // the default folder.
            const QString rest = argument.mid(2);
            line.settingsDir = rest;
            line.settingsDirGiven = true;
            // "-c/data" gives "/data" at once; a bare "-c" leaves the folder empty and waits for
            // the next argument.
            nextIsSettingsDir = rest.isEmpty();
        } else {
            // When several addresses are given, the last one wins.
            line.startAddress = argument;
        }
    }
    return line;
}

QString CommandLine::startOrDefault() const
{
    return startAddress.isEmpty() ? QString::fromLatin1(DefaultStartAddress) : startAddress;
}

QString CommandLine::remoteDebugging() const
{
    // Protection overrides debugging, whichever of the two came first on the command line.
    if (!debug || protection)
        return QString();
    return QString::fromLatin1(RemoteDebuggingAddress);
}
