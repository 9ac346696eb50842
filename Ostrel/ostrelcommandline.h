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
    QString settingsPath;    // the last settings path taken ("-c"), empty if none

    // Reads the arguments (without the program name). Settings paths go to
    // Definitions at once, "-q" to QT_PLUGIN_PATH, the show options to
    // ShowDisplays. Stops at the help option.
    static OstrelCommandLine read(const QStringList &arguments);

    // The usage text, its lines joined by newlines (no newline at the end).
    static QString usage();
};

// Whether the host window is shown: true until "--noshow".
bool ShowDisplays(bool show);
bool ShowDisplays();
