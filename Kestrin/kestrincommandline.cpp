/*
 * Reads the arguments in a single pass into one record, where an option without an attached value
 * leaves a pending state that makes the next argument its value.
 */
#include "kestrincommandline.h"
#include "definitions.h"

KestrinCommandLine KestrinCommandLine::read(const QStringList &arguments)
{
    KestrinCommandLine line;
    enum class Pending { None, Settings, Project } pending = Pending::None;
    const auto takePath = [&line](const QString &path) {
        line.settingsGiven = true;
        line.settingsPath = path;
    };
    const auto takeProject = [&line](const QString &name) {
        line.project = name;
        // Set anew for each name, so the flag speaks only for the last one: a plain name after a
        // refused one clears it.
        line.projectRefused = !Definitions::isPlainName(name);
    };
    for (const QString &argument : arguments) {
        // Pending values come before option matching, so in "-p -h" the project becomes "-h" and
        // no help is asked for.
        if (pending == Pending::Settings) {
            takePath(argument);
            pending = Pending::None;
        } else if (pending == Pending::Project) {
            takeProject(argument);
            pending = Pending::None;
        } else if (argument.startsWith(QLatin1String("-p"))) {
            const QString rest = argument.mid(2);
            if (rest.isEmpty())
                pending = Pending::Project;
            else
                takeProject(rest);
        } else if (argument.startsWith(QLatin1String("-c"))) {
            // A "-c" with nothing after it names no folder (refused).
            const QString rest = argument.mid(2);
            // Recorded even when empty, so a final "-c" still sets settingsGiven; a following
            // argument then replaces the empty path.
            takePath(rest);
            if (rest.isEmpty())
                pending = Pending::Settings;
        } else if (argument.startsWith(QLatin1String("-h")) || argument.startsWith(QLatin1String("--help"))) {
            line.help = true;
            return line;
        }
    }
    // A final "-p" is still pending here and leaves the project unchanged.
    return line;
}

QString KestrinCommandLine::usage()
{
    return QStringLiteral("kestrin [options]\n"
                          "   -p project Default = quorvel\n"
                          "   -c configPath  default is home/config\n"
                          "   -h --help this help menu\n");
}
