#pragma once
// The host's command line: the options are read in order from the first
// argument after the program name; each is a case-sensitive prefix test and
// the first that matches acts. A later argument overrides an earlier one.
#include <QString>
#include <QStringList>

struct OstrelCommandLine
{
    bool daemon = false;     // "-d": service mode; "-g": window mode (default)
    bool initialize = false; // "-i": the window starts with no plugins
    bool help = false;       // "-h" or "--help": print the usage text and end
    bool settingsGiven = false; // "-c" was given, also without a folder after it
    QString settingsPath;    // the last settings folder given ("-c"), as typed
    QStringList unknown;     // arguments that no option takes, in order

    // Reads the arguments (without the program name). "-q" goes to
    // QT_PLUGIN_PATH and the show options to ShowDisplays at once; the
    // settings folder is only recorded (main hands it to
    // Definitions::UseSettingFolder). Stops at the help option.
    static OstrelCommandLine read(const QStringList &arguments);

    // The line that tells an argument no option takes.
    static QString unknownText(const QString &argument);

    // The usage text, its lines joined by newlines (no newline at the end).
    static QString usage();
};

// Whether the host window is shown: true until "--noshow".
bool ShowDisplays(bool show);
bool ShowDisplays();
