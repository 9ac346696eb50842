#pragma once
#include <QString>
#include <QStringList>

// What the command line of the display browser asks for. The arguments after
// the program name are examined one by one; the first test that applies to an
// argument decides what it means (see docs/durnhelm-command-line.md).
struct CommandLine
{
    bool fullScreen = false;
    bool protection = false;
    bool debug = false;
    bool settingsDirGiven = false;
    QString settingsDir;
    QString startAddress; // empty: the built-in default address

    // Examines the arguments without the program name.
    static CommandLine parse(const QStringList &arguments);

    // The address the window starts on.
    QString startOrDefault() const;
    // What remote debugging of the web engine listens on: loopback only, and
    // nothing in protected mode (empty then).
    QString remoteDebugging() const;

    static const char *DefaultStartAddress;
    static const char *RemoteDebuggingAddress;
};
