#include "brennickcommandline.h"
#include "definitions.h"

BrennickCommandLine BrennickCommandLine::read(const QStringList &arguments)
{
    BrennickCommandLine line;
    bool pathPending = false;
    const auto takePath = [&line](const QString &path) {
        line.settingsPath = path;
        if (!Definitions::SetSettingPathName(path))
            line.settingsRefused = true;
    };
    for (const QString &argument : arguments) {
        if (pathPending) {
            // Taken whole, whatever it looks like.
            takePath(argument);
            pathPending = false;
        } else if (argument.startsWith(QLatin1String("-c"))) {
            const QString rest = argument.mid(2);
            if (rest.isEmpty())
                pathPending = true;
            else
                takePath(rest);
        } else if (argument.startsWith(QLatin1String("-d"))) {
            line.end = true;
        }
    }
    return line;
}
