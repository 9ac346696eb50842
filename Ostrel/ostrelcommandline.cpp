/*
 * Turns the arguments into an OstrelCommandLine in one pass, trying the prefixes in the order of
 * the if chain and collecting what none of them takes. Two effects go beyond the returned struct:
 * the show options change a flag shared by both ShowDisplays functions, and "-q" can set an
 * environment variable. The host's main reads the arguments before it creates the application
 * object, so both are in place by then.
 */
#include "ostrelcommandline.h"

#include <QtGlobal>

namespace {
bool s_showDisplays = true;

void takeSettingsPath(OstrelCommandLine &line, const QString &path)
{
    line.settingsGiven = true;
    line.settingsPath = path;
}
} // namespace

bool ShowDisplays(bool show)
{
    s_showDisplays = show;
    return s_showDisplays;
}

bool ShowDisplays()
{
    return s_showDisplays;
}

OstrelCommandLine OstrelCommandLine::read(const QStringList &arguments)
{
    OstrelCommandLine line;
    bool pathPending = false;
    for (const QString &argument : arguments) {
        if (pathPending) {
            // Taken whole, whatever it looks like.
            takeSettingsPath(line, argument);
            pathPending = false;
        } else if (argument.startsWith(QLatin1String("-d"))) {
            line.daemon = true;
        } else if (argument.startsWith(QLatin1String("-g"))) {
            line.daemon = false;
        } else if (argument.startsWith(QLatin1String("-i"))) {
            line.initialize = true;
        } else if (argument.startsWith(QLatin1String("-c"))) {
            const QString rest = argument.mid(2);
            // A "-c" with nothing after it names no folder: refused later,
            // never the default folder.
            takeSettingsPath(line, rest);
            // With "-c" "-h" an empty path is recorded first and "-h" replaces it in the next
            // round, without asking for help; "-c/srv/k" leaves nothing pending.
            pathPending = rest.isEmpty();
        } else if (argument.startsWith(QLatin1String("-q"))) {
            // A value already in the environment wins; otherwise "-q/opt/x" sets "/opt/x".
            if (!qEnvironmentVariableIsSet("QT_PLUGIN_PATH"))
                qputenv("QT_PLUGIN_PATH", argument.mid(2).toLatin1());
        } else if (argument.startsWith(QLatin1String("--noshow"))) {
            ShowDisplays(false);
        } else if (argument.startsWith(QLatin1String("--show"))) {
            ShowDisplays(true);
        } else if (argument.startsWith(QLatin1String("-h")) || argument.startsWith(QLatin1String("--help"))) {
            // Options read before this one keep their effect.
            line.help = true;
            return line;
        } else {
            line.unknown << argument;
        }
    }
    return line;
}

QString OstrelCommandLine::unknownText(const QString &argument)
{
    return QStringLiteral("Ostrel: unknown option \"%1\" ignored (Ostrel -h lists the options)").arg(argument);
}

QString OstrelCommandLine::usage()
{
    return QStringList{
        QStringLiteral("zent [options]"),
        QStringLiteral("   -d daemon run as root daemon or service"),
        QStringLiteral("   -g run with qui, note: this can be run as root too to configure"),
        QStringLiteral("   -c configPath  default is home/config   -i initialize with no plugins used with gui only"),
        QStringLiteral("   --noshow   does not show as gui frontend"),
        QStringLiteral("   -h this help menu"),
    }.join(QLatin1Char('\n'));
}
