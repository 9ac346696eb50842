#include "brennickcommandline.h"

BrennickCommandLine BrennickCommandLine::read(const QStringList &arguments)
{
    BrennickCommandLine line;
    bool pathPending = false;
    const auto takePath = [&line](const QString &path) {
        line.settingsGiven = true;
        line.settingsPath = path;
    };
    for (const QString &argument : arguments) {
        if (pathPending) {
            // Taken whole, whatever it looks like.
            takePath(argument);
            pathPending = false;
        } else if (argument.startsWith(QLatin1String("-c"))) {
            // A "-c" with nothing after it names no folder (refused).
            const QString rest = argument.mid(2);
            takePath(rest);
            pathPending = rest.isEmpty();
        } else if (argument.startsWith(QLatin1String("-d"))) {
            line.end = true;
        }
    }
    return line;
}
